#include "json/TreeJsonValue.h"

#include "json/JsonTreeImpl.h"

namespace korvane {

template class JsonTreeDictionary<TreeJsonTraits>;
template class JsonTreeValue<TreeJsonTraits>;

const TreeJsonValue kTreeJsonNull;

std::optional<TreeJsonValue> TreeJsonObject::proxyForJson() const { return std::nullopt; }

std::optional<TreeJsonValue> TreeJsonTraits::standIn(const TreeJsonObject& object) { return object.proxyForJson(); }

namespace {

// The platform's data and dates, carried through the JSON tree as objects without a JSON form.
class ForeignObject : public TreeJsonObject {
public:
    explicit ForeignObject(std::string cls) : cls_(std::move(cls)) {}
    std::string className() const override { return cls_; }

private:
    std::string cls_;
};

}  // namespace

std::shared_ptr<const TreeJsonObject> TreeJsonTraits::foreign(const fnd::Value& value) {
    return std::make_shared<ForeignObject>(value.isData() ? "NSData" : "NSDate");
}

}  // namespace korvane
