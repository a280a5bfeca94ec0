#include "TealJsonValue.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <ctime>
#include <limits>

#include "online/JSON/JsonNumberText.h"

namespace korvane {

const TealJsonValue kTealJsonNull;

// ---- numbers ----

TealJsonNumber TealJsonNumber::decimal(std::string text) {
    TealJsonNumber n;
    n.kind_ = Kind::Decimal;
    n.text_ = std::move(text);
    return n;
}

TealJsonNumber TealJsonNumber::integer(std::int64_t v) {
    TealJsonNumber n;
    n.kind_ = Kind::Integer;
    n.i_ = v;
    return n;
}

TealJsonNumber TealJsonNumber::unsignedInteger(std::uint64_t v) {
    TealJsonNumber n;
    n.kind_ = Kind::Unsigned;
    n.u_ = v;
    return n;
}

TealJsonNumber TealJsonNumber::real(double v) {
    TealJsonNumber n;
    n.kind_ = Kind::Real;
    n.d_ = v;
    return n;
}

std::optional<std::string> TealJsonNumber::stringValue() const {
    switch (kind_) {
        case Kind::Decimal: return text_;
        case Kind::Integer: return std::to_string(i_);
        case Kind::Unsigned: return std::to_string(u_);
        case Kind::Real: return jsonnum::realText(d_);
    }
    return std::nullopt;
}

double TealJsonNumber::doubleValue() const {
    switch (kind_) {
        case Kind::Decimal: return jsonnum::parseDouble(text_);
        case Kind::Integer: return static_cast<double>(i_);
        case Kind::Unsigned: return static_cast<double>(u_);
        case Kind::Real: return d_;
    }
    return 0;
}

std::optional<std::int64_t> TealJsonNumber::int64Value() const {
    switch (kind_) {
        case Kind::Decimal: return jsonnum::parseInt64(text_);
        case Kind::Integer: return i_;
        case Kind::Unsigned:
            if (u_ > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
            return static_cast<std::int64_t>(u_);
        case Kind::Real: return jsonnum::realToInt64(d_);
    }
    return std::nullopt;
}

bool TealJsonNumber::operator==(const TealJsonNumber& o) const {
    auto a = stringValue();
    auto b = o.stringValue();
    if (!a || !b) return kind_ == Kind::Real && o.kind_ == Kind::Real && d_ == o.d_;  // the infinities
    return jsonnum::canonical(*a) == jsonnum::canonical(*b);
}

// ---- dictionaries ----

TealJsonDictionary::TealJsonDictionary() = default;
TealJsonDictionary::TealJsonDictionary(const TealJsonDictionary&) = default;
TealJsonDictionary::TealJsonDictionary(TealJsonDictionary&&) noexcept = default;
TealJsonDictionary& TealJsonDictionary::operator=(const TealJsonDictionary&) = default;
TealJsonDictionary& TealJsonDictionary::operator=(TealJsonDictionary&&) noexcept = default;
TealJsonDictionary::~TealJsonDictionary() = default;

std::size_t TealJsonDictionary::size() const { return entries_.size(); }
bool TealJsonDictionary::empty() const { return entries_.empty(); }
std::vector<TealJsonDictionary::Entry>::const_iterator TealJsonDictionary::begin() const {
    return entries_.begin();
}
std::vector<TealJsonDictionary::Entry>::const_iterator TealJsonDictionary::end() const {
    return entries_.end();
}

// Small dictionaries are searched in order; from kIndexedSize entries on, string keys are
// indexed, so that hostile input with many keys stays fast.
void TealJsonDictionary::set(std::string key, TealJsonValue value) {
    if (TealJsonValue* existing = find(key)) {
        *existing = std::move(value);
        return;
    }
    entries_.emplace_back(TealJsonValue(std::move(key)), std::move(value));
    if (!index_.empty()) {
        index_.emplace(*entries_.back().first.string(), entries_.size() - 1);
    } else if (entries_.size() >= kIndexedSize) {
        reindex();
    }
}

void TealJsonDictionary::set(TealJsonValue key, TealJsonValue value) {
    if (const std::string* s = key.string()) {
        set(*s, std::move(value));
        return;
    }
    for (auto& e : entries_) {
        if (e.first == key) {
            e.second = std::move(value);
            return;
        }
    }
    entries_.emplace_back(std::move(key), std::move(value));
}

const TealJsonValue* TealJsonDictionary::find(std::string_view key) const {
    if (index_.empty()) {
        for (const auto& e : entries_) {
            if (const std::string* s = e.first.string(); s && *s == key) return &e.second;
        }
        return nullptr;
    }
    auto it = index_.find(key);
    return it == index_.end() ? nullptr : &entries_[it->second].second;
}

TealJsonValue* TealJsonDictionary::find(std::string_view key) {
    return const_cast<TealJsonValue*>(static_cast<const TealJsonDictionary*>(this)->find(key));
}

bool TealJsonDictionary::erase(std::string_view key) {
    const TealJsonValue* found = find(key);
    if (!found) return false;
    const auto at = std::find_if(entries_.begin(), entries_.end(), [&](const Entry& e) { return &e.second == found; });
    entries_.erase(at);
    reindex();
    return true;
}

void TealJsonDictionary::reindex() {
    index_.clear();
    if (entries_.size() < kIndexedSize) return;
    for (std::size_t i = 0; i < entries_.size(); ++i) {
        if (const std::string* s = entries_[i].first.string()) index_.emplace(*s, i);
    }
}

bool TealJsonDictionary::operator==(const TealJsonDictionary& o) const {
    if (entries_.size() != o.entries_.size()) return false;
    for (const auto& e : entries_) {
        const TealJsonValue* other = nullptr;
        if (const std::string* s = e.first.string()) {
            other = o.find(*s);
        } else {
            for (const auto& oe : o.entries_) {
                if (oe.first == e.first) other = &oe.second;
            }
        }
        if (!other || !(*other == e.second)) return false;
    }
    return true;
}

// ---- values ----

TealJsonValue::TealJsonValue(Array a) : v_(Box<Array>(std::move(a))) {}
TealJsonValue::TealJsonValue(Dictionary d) : v_(Box<Dictionary>(std::move(d))) {}

TealJsonValue TealJsonValue::makeArray(std::initializer_list<TealJsonValue> items) {
    return TealJsonValue(Array(items));
}

TealJsonValue TealJsonValue::makeDictionary(std::initializer_list<std::pair<std::string, TealJsonValue>> items) {
    Dictionary d;
    for (const auto& [k, v] : items) d.set(k, v);
    return TealJsonValue(std::move(d));
}

const TealJsonValue::Array* TealJsonValue::array() const {
    auto* b = std::get_if<Box<Array>>(&v_);
    return b ? b->p.get() : nullptr;
}

TealJsonValue::Array* TealJsonValue::array() {
    auto* b = std::get_if<Box<Array>>(&v_);
    return b ? b->p.get() : nullptr;
}

const TealJsonValue::Dictionary* TealJsonValue::dictionary() const {
    auto* b = std::get_if<Box<Dictionary>>(&v_);
    return b ? b->p.get() : nullptr;
}

TealJsonValue::Dictionary* TealJsonValue::dictionary() {
    auto* b = std::get_if<Box<Dictionary>>(&v_);
    return b ? b->p.get() : nullptr;
}

const TealJsonValue& TealJsonValue::operator[](std::string_view key) const {
    const Dictionary* d = dictionary();
    const TealJsonValue* v = d ? d->find(key) : nullptr;
    return v ? *v : kTealJsonNull;
}

const TealJsonValue& TealJsonValue::at(std::size_t index) const {
    const Array* a = array();
    return a && index < a->size() ? (*a)[index] : kTealJsonNull;
}

std::size_t TealJsonValue::size() const {
    if (const Array* a = array()) return a->size();
    if (const Dictionary* d = dictionary()) return d->size();
    return 0;
}

bool TealJsonValue::operator==(const TealJsonValue& o) const {
    if (type() != o.type()) return false;
    switch (type()) {
        case Type::Null: return true;
        case Type::Bool: return *boolean() == *o.boolean();
        case Type::Number: return *number() == *o.number();
        case Type::String: return *string() == *o.string();
        case Type::Array: return *array() == *o.array();
        case Type::Dictionary: return *dictionary() == *o.dictionary();
        case Type::Object: return object()->get() == o.object()->get();
    }
    return false;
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

std::string dateDescription(const fnd::Date& date) {
    const double unix = date.timeIntervalSince1970();
    std::time_t t = static_cast<std::time_t>(std::floor(unix));
    std::tm tm{};
    gmtime_r(&t, &tm);
    char buf[64];
    std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S +0000", &tm);
    return buf;
}

fnd::Value toValueImpl(const TealJsonValue& v) {
    switch (v.type()) {
        case TealJsonValue::Type::Null: return fnd::Value();
        case TealJsonValue::Type::Bool: return fnd::Value(*v.boolean());
        case TealJsonValue::Type::Number: {
            const TealJsonNumber& n = *v.number();
            if (n.kind() == TealJsonNumber::Kind::Real) return fnd::Value(n.doubleValue());
            if (auto i = n.int64Value()) return fnd::Value(static_cast<long long>(*i));
            return fnd::Value(n.doubleValue());
        }
        case TealJsonValue::Type::String: return fnd::Value(*v.string());
        case TealJsonValue::Type::Array: {
            fnd::Array out;
            out.reserve(v.array()->size());
            for (const auto& e : *v.array()) out.push_back(toValueImpl(e));
            return fnd::Value(std::move(out));
        }
        case TealJsonValue::Type::Dictionary: {
            fnd::Dictionary out;
            for (const auto& [k, e] : *v.dictionary()) {
                if (const std::string* s = k.string()) out[*s] = toValueImpl(e);
            }
            return fnd::Value(std::move(out));
        }
        case TealJsonValue::Type::Object: {
            const auto& obj = *v.object();
            if (!obj) return fnd::Value();
            if (auto s = obj->stringValue()) return fnd::Value(*s);
            if (auto d = obj->description()) return fnd::Value(*d);
            return fnd::Value();
        }
    }
    return fnd::Value();
}

}  // namespace

fnd::Value TealJsonValue::toValue() const { return toValueImpl(*this); }

TealJsonValue TealJsonValue::fromValue(const fnd::Value& v) {
    switch (v.type()) {
        case fnd::Value::Type::Null: return TealJsonValue();
        case fnd::Value::Type::Bool: return TealJsonValue(v.toBool());
        case fnd::Value::Type::Integer: return TealJsonValue(static_cast<long long>(v.toInteger()));
        case fnd::Value::Type::Real: return TealJsonValue(v.toReal());
        case fnd::Value::Type::String: return TealJsonValue(*v.string());
        case fnd::Value::Type::Data:
            return TealJsonValue(ObjectPtr(std::make_shared<ForeignObject>("NSData", dataDescription(*v.data()))));
        case fnd::Value::Type::Date:
            return TealJsonValue(ObjectPtr(std::make_shared<ForeignObject>("NSDate", dateDescription(*v.date()))));
        case fnd::Value::Type::Array: {
            Array out;
            out.reserve(v.size());
            for (const auto& e : *v.array()) out.push_back(fromValue(e));
            return TealJsonValue(std::move(out));
        }
        case fnd::Value::Type::Dictionary: {
            Dictionary out;
            for (const auto& [k, e] : *v.dictionary()) out.set(k, fromValue(e));
            return TealJsonValue(std::move(out));
        }
    }
    return TealJsonValue();
}

}  // namespace korvane
