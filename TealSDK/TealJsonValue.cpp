/*
 * Instantiates the JSON tree templates for TealJsonTraits and supplies the two traits hooks.
 * standIn picks the string the writer uses for a program object, and foreign wraps platform data
 * and dates as objects whose description follows the platform's printed form.
 */
#include "TealJsonValue.h"

#include <cmath>
#include <ctime>

#include "json/JsonTreeImpl.h"

namespace korvane {

template class JsonTreeDictionary<TealJsonTraits>;
template class JsonTreeValue<TealJsonTraits>;

const TealJsonValue kTealJsonNull;

// The string value is preferred over the description; with neither, the result is nullopt.
std::optional<TealJsonValue> TealJsonTraits::standIn(const TealJsonObject& object) {
    if (auto s = object.stringValue()) return TealJsonValue(std::move(*s));
    if (auto d = object.description()) return TealJsonValue(std::move(*d));
    return std::nullopt;
}

namespace {

// The platform's data and dates, carried through the JSON tree as objects with a description.
class ForeignObject : public TealJsonObject {
public:
    ForeignObject(std::string cls, std::string description)
        : cls_(std::move(cls)), description_(std::move(description)) {}
    std::string className() const override { return cls_; }
    std::optional<std::string> description() const override { return description_; }

private:
    std::string cls_;
    std::string description_;
};

// Lower-case hex with a space after every fourth byte. Example: bytes 01 02 a0 ff 10 give
// "<0102a0ff 10>".
std::string dataDescription(const fnd::Data& data) {
    static const char* hex = "0123456789abcdef";
    std::string out = "<";
    for (std::size_t i = 0; i < data.size(); ++i) {
        if (i > 0 && i % 4 == 0) out.push_back(' ');
        out.push_back(hex[data[i] >> 4]);
        out.push_back(hex[data[i] & 15]);
    }
    out.push_back('>');
    return out;
}

// Rounded down to whole seconds, so -0.5 becomes -1, and always printed in UTC.
std::string dateDescription(const fnd::Date& date) {
    const double unix = date.timeIntervalSince1970();
    std::time_t t = static_cast<std::time_t>(std::floor(unix));
    std::tm tm{};
    gmtime_r(&t, &tm);
    char buf[64];
    std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S +0000", &tm);
    return buf;
}

}  // namespace

// Any value that is not data takes the date path.
std::shared_ptr<const TealJsonObject> TealJsonTraits::foreign(const fnd::Value& value) {
    if (value.isData()) return std::make_shared<ForeignObject>("NSData", dataDescription(*value.data()));
    return std::make_shared<ForeignObject>("NSDate", dateDescription(*value.date()));
}

}  // namespace korvane
