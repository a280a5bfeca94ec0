/*
 * Holds the value tree that the JSON parser fills and the writer reads. Each value is a variant;
 * arrays and dictionaries sit in boxes that copy deeply, so copying a value copies its whole
 * subtree. Numbers remember which kind made them and convert between kinds on request.
 * Dictionaries keep entries in a vector in insertion order and add a string-key index once they
 * reach 16 entries. The functions at the end convert to and from the platform's fnd::Value tree in
 * both directions, recursing through arrays and dictionaries.
 */
#include "online/JSON/TreeJsonValue.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

#include "online/JSON/JsonNumberText.h"

namespace korvane {

// Default-constructed, so it holds the monostate and reads as Null; operator[] and at return a
// reference to it when nothing is found, so lookups such as v["a"]["b"] can be chained without
// checks.
const TreeJsonValue kTreeJsonNull;

// ---- numbers ----

TreeJsonNumber TreeJsonNumber::decimal(std::string text) {
    // Each factory sets the kind and only the matching field; the other fields keep their zero
    // defaults and are never read for that kind.
    TreeJsonNumber n;
    n.kind_ = Kind::Decimal;
    n.text_ = std::move(text);
    return n;
}

TreeJsonNumber TreeJsonNumber::integer(std::int64_t v) {
    TreeJsonNumber n;
    n.kind_ = Kind::Integer;
    n.i_ = v;
    return n;
}

TreeJsonNumber TreeJsonNumber::unsignedInteger(std::uint64_t v) {
    TreeJsonNumber n;
    n.kind_ = Kind::Unsigned;
    n.u_ = v;
    return n;
}

TreeJsonNumber TreeJsonNumber::real(double v) {
    TreeJsonNumber n;
    n.kind_ = Kind::Real;
    n.d_ = v;
    return n;
}

std::optional<std::string> TreeJsonNumber::stringValue() const {
    switch (kind_) {
        case Kind::Decimal: return text_;
        case Kind::Integer: return std::to_string(i_);
        case Kind::Unsigned: return std::to_string(u_);
        case Kind::Real: return jsonnum::realText(d_);
    }
    // Reached only if kind_ holds a value outside the enum.
    return std::nullopt;
}

double TreeJsonNumber::doubleValue() const {
    switch (kind_) {
        case Kind::Decimal: return jsonnum::parseDouble(text_);
        case Kind::Integer: return static_cast<double>(i_);
        case Kind::Unsigned: return static_cast<double>(u_);
        case Kind::Real: return d_;
    }
    return 0;
}

std::optional<std::int64_t> TreeJsonNumber::int64Value() const {
    switch (kind_) {
        case Kind::Decimal: return jsonnum::parseInt64(text_);
        case Kind::Integer: return i_;
        case Kind::Unsigned:
            // Values above the int64 maximum are refused rather than wrapped, e.g.
            // 9223372036854775808 gives nullopt instead of a negative number.
            if (u_ > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
            return static_cast<std::int64_t>(u_);
        case Kind::Real: return jsonnum::realToInt64(d_);
    }
    return std::nullopt;
}

bool TreeJsonNumber::operator==(const TreeJsonNumber& o) const {
    // Kinds compare through their text, so an Integer can equal a Decimal once both pass through
    // jsonnum::canonical.
    auto a = stringValue();
    auto b = o.stringValue();
    // When either side has no text, the only match left is two reals with equal doubles; NaN never
    // equals itself here because NaN != NaN.
    if (!a || !b) return kind_ == Kind::Real && o.kind_ == Kind::Real && d_ == o.d_;  // the infinities
    return jsonnum::canonical(*a) == jsonnum::canonical(*b);
}

// ---- other objects ----

std::optional<TreeJsonValue> TreeJsonObject::proxyForJson() const { return std::nullopt; }

// ---- dictionaries ----

TreeJsonDictionary::TreeJsonDictionary() = default;
TreeJsonDictionary::TreeJsonDictionary(const TreeJsonDictionary&) = default;
TreeJsonDictionary::TreeJsonDictionary(TreeJsonDictionary&&) noexcept = default;
TreeJsonDictionary& TreeJsonDictionary::operator=(const TreeJsonDictionary&) = default;
TreeJsonDictionary& TreeJsonDictionary::operator=(TreeJsonDictionary&&) noexcept = default;
TreeJsonDictionary::~TreeJsonDictionary() = default;

std::size_t TreeJsonDictionary::size() const { return entries_.size(); }
bool TreeJsonDictionary::empty() const { return entries_.empty(); }
std::vector<TreeJsonDictionary::Entry>::const_iterator TreeJsonDictionary::begin() const {
    return entries_.begin();
}
std::vector<TreeJsonDictionary::Entry>::const_iterator TreeJsonDictionary::end() const {
    return entries_.end();
}

// Small dictionaries are searched in order; from kIndexedSize entries on, string keys are
// indexed, so that hostile input with many keys stays fast.
void TreeJsonDictionary::set(std::string key, TreeJsonValue value) {
    // Replacing an existing key keeps the entry where it was, so a repeated key does not move to
    // the end.
    if (TreeJsonValue* existing = find(key)) {
        *existing = std::move(value);
        return;
    }
    entries_.emplace_back(TreeJsonValue(std::move(key)), std::move(value));
    // Once an index exists, only the new entry is added at its position; earlier positions do not
    // move because entries are only appended.
    if (!index_.empty()) {
        index_.emplace(*entries_.back().first.string(), entries_.size() - 1);
    } else if (entries_.size() >= kIndexedSize) {
        reindex();
    }
}

void TreeJsonDictionary::set(TreeJsonValue key, TreeJsonValue value) {
    // String keys take the indexed path, so the same key stored as a string value and as a
    // std::string lands on the same entry.
    if (const std::string* s = key.string()) {
        set(*s, std::move(value));
        return;
    }
    // Keys that are not strings are matched with value equality by a linear scan and are never put
    // in the index, which holds only string keys.
    for (auto& e : entries_) {
        if (e.first == key) {
            e.second = std::move(value);
            return;
        }
    }
    entries_.emplace_back(std::move(key), std::move(value));
}

const TreeJsonValue* TreeJsonDictionary::find(std::string_view key) const {
    // The index is empty below 16 entries, and also when no key is a string, so those cases use
    // the linear scan.
    if (index_.empty()) {
        for (const auto& e : entries_) {
            if (const std::string* s = e.first.string(); s && *s == key) return &e.second;
        }
        return nullptr;
    }
    // The map's transparent comparator lets the string_view be looked up without building a
    // std::string.
    auto it = index_.find(key);
    return it == index_.end() ? nullptr : &entries_[it->second].second;
}

TreeJsonValue* TreeJsonDictionary::find(std::string_view key) {
    // Reuses the const lookup; the const_cast is sound because this overload is only reached
    // through a non-const dictionary.
    return const_cast<TreeJsonValue*>(static_cast<const TreeJsonDictionary*>(this)->find(key));
}

bool TreeJsonDictionary::erase(std::string_view key) {
    const TreeJsonValue* found = find(key);
    if (!found) return false;
    // The entry is located by the address of the value that find returned, so the search by key is
    // not repeated.
    const auto at = std::find_if(entries_.begin(), entries_.end(), [&](const Entry& e) { return &e.second == found; });
    entries_.erase(at);
    // Erasing shifts every later position down by one, so the index is rebuilt; this also drops
    // the index when the count falls below 16.
    reindex();
    return true;
}

void TreeJsonDictionary::reindex() {
    index_.clear();
    if (entries_.size() < kIndexedSize) return;
    for (std::size_t i = 0; i < entries_.size(); ++i) {
        if (const std::string* s = entries_[i].first.string()) index_.emplace(*s, i);
    }
}

bool TreeJsonDictionary::operator==(const TreeJsonDictionary& o) const {
    // Order is ignored, so {"a":1,"b":2} equals {"b":2,"a":1}: sizes match and each key is looked
    // up in the other dictionary.
    if (entries_.size() != o.entries_.size()) return false;
    for (const auto& e : entries_) {
        const TreeJsonValue* other = nullptr;
        if (const std::string* s = e.first.string()) {
            other = o.find(*s);
        } else {
            for (const auto& oe : o.entries_) {
                // The scan does not stop at a match, so the last equal key in the other dictionary
                // is the one compared.
                if (oe.first == e.first) other = &oe.second;
            }
        }
        if (!other || !(*other == e.second)) return false;
    }
    return true;
}

// ---- values ----

TreeJsonValue::TreeJsonValue(Array a) : v_(Box<Array>(std::move(a))) {}
TreeJsonValue::TreeJsonValue(Dictionary d) : v_(Box<Dictionary>(std::move(d))) {}

TreeJsonValue TreeJsonValue::makeArray(std::initializer_list<TreeJsonValue> items) {
    return TreeJsonValue(Array(items));
}

TreeJsonValue TreeJsonValue::makeDictionary(std::initializer_list<std::pair<std::string, TreeJsonValue>> items) {
    Dictionary d;
    // Goes through set, so a repeated key keeps its first position and takes the later value.
    for (const auto& [k, v] : items) d.set(k, v);
    return TreeJsonValue(std::move(d));
}

const TreeJsonValue::Array* TreeJsonValue::array() const {
    auto* b = std::get_if<Box<Array>>(&v_);
    return b ? b->p.get() : nullptr;
}

TreeJsonValue::Array* TreeJsonValue::array() {
    auto* b = std::get_if<Box<Array>>(&v_);
    return b ? b->p.get() : nullptr;
}

const TreeJsonValue::Dictionary* TreeJsonValue::dictionary() const {
    auto* b = std::get_if<Box<Dictionary>>(&v_);
    return b ? b->p.get() : nullptr;
}

TreeJsonValue::Dictionary* TreeJsonValue::dictionary() {
    auto* b = std::get_if<Box<Dictionary>>(&v_);
    return b ? b->p.get() : nullptr;
}

const TreeJsonValue& TreeJsonValue::operator[](std::string_view key) const {
    const Dictionary* d = dictionary();
    const TreeJsonValue* v = d ? d->find(key) : nullptr;
    return v ? *v : kTreeJsonNull;
}

const TreeJsonValue& TreeJsonValue::at(std::size_t index) const {
    const Array* a = array();
    return a && index < a->size() ? (*a)[index] : kTreeJsonNull;
}

std::size_t TreeJsonValue::size() const {
    if (const Array* a = array()) return a->size();
    if (const Dictionary* d = dictionary()) return d->size();
    return 0;
}

bool TreeJsonValue::operator==(const TreeJsonValue& o) const {
    // type() is the variant index cast to Type, so this depends on the enum listing its members in
    // the same order as the variant's alternatives.
    if (type() != o.type()) return false;
    switch (type()) {
        case Type::Null: return true;
        case Type::Bool: return *boolean() == *o.boolean();
        case Type::Number: return *number() == *o.number();
        case Type::String: return *string() == *o.string();
        case Type::Array: return *array() == *o.array();
        case Type::Dictionary: return *dictionary() == *o.dictionary();
        // Objects are equal only when both point to the same instance; their contents are not
        // compared.
        case Type::Object: return object()->get() == o.object()->get();
    }
    return false;
}

namespace {

// The platform's data and dates, carried through the JSON tree as objects without a JSON form.
class ForeignObject : public TreeJsonObject {
public:
    // Records only a class name and inherits the proxy that returns nullopt, so the writer refuses
    // it and toValue turns it into null.
    explicit ForeignObject(std::string cls) : cls_(std::move(cls)) {}
    std::string className() const override { return cls_; }

private:
    std::string cls_;
};

fnd::Value toValueImpl(const TreeJsonValue& v, int proxyHops) {
    switch (v.type()) {
        case TreeJsonValue::Type::Null: return fnd::Value();
        case TreeJsonValue::Type::Bool: return fnd::Value(*v.boolean());
        case TreeJsonValue::Type::Number: {
            const TreeJsonNumber& n = *v.number();
            // Reals stay doubles. Other kinds try int64 first and fall back to double, e.g. an
            // unsigned 18446744073709551615 fails int64Value and becomes a double.
            if (n.kind() == TreeJsonNumber::Kind::Real) return fnd::Value(n.doubleValue());
            if (auto i = n.int64Value()) return fnd::Value(static_cast<long long>(*i));
            return fnd::Value(n.doubleValue());
        }
        case TreeJsonValue::Type::String: return fnd::Value(*v.string());
        case TreeJsonValue::Type::Array: {
            fnd::Array out;
            out.reserve(v.array()->size());
            for (const auto& e : *v.array()) out.push_back(toValueImpl(e, proxyHops));
            return fnd::Value(std::move(out));
        }
        case TreeJsonValue::Type::Dictionary: {
            fnd::Dictionary out;
            for (const auto& [k, e] : *v.dictionary()) {
                // Entries whose key is not a string are left out, since the platform dictionary is
                // keyed by strings.
                if (const std::string* s = k.string()) out[*s] = toValueImpl(e, proxyHops);
            }
            return fnd::Value(std::move(out));
        }
        case TreeJsonValue::Type::Object: {
            // Stops after 64 proxy hops or at a null pointer, so a proxy that leads back to itself
            // yields null instead of recursing forever.
            if (proxyHops >= 64 || !*v.object()) return fnd::Value();
            auto proxy = (*v.object())->proxyForJson();
            return proxy ? toValueImpl(*proxy, proxyHops + 1) : fnd::Value();
        }
    }
    return fnd::Value();
}

}  // namespace

fnd::Value TreeJsonValue::toValue() const { return toValueImpl(*this, 0); }

TreeJsonValue TreeJsonValue::fromValue(const fnd::Value& v) {
    switch (v.type()) {
        case fnd::Value::Type::Null: return TreeJsonValue();
        case fnd::Value::Type::Bool: return TreeJsonValue(v.toBool());
        // Integers come in through the long long constructor as the Integer kind, while reals stay
        // the Real kind even when they are integral.
        case fnd::Value::Type::Integer: return TreeJsonValue(static_cast<long long>(v.toInteger()));
        case fnd::Value::Type::Real: return TreeJsonValue(v.toReal());
        case fnd::Value::Type::String: return TreeJsonValue(*v.string());
        case fnd::Value::Type::Data:
            // Data and dates have no JSON form; they become named objects without a proxy so that
            // the writer reports their class name.
            return TreeJsonValue(ObjectPtr(std::make_shared<ForeignObject>("NSData")));
        case fnd::Value::Type::Date:
            return TreeJsonValue(ObjectPtr(std::make_shared<ForeignObject>("NSDate")));
        case fnd::Value::Type::Array: {
            Array out;
            out.reserve(v.size());
            for (const auto& e : *v.array()) out.push_back(fromValue(e));
            return TreeJsonValue(std::move(out));
        }
        case fnd::Value::Type::Dictionary: {
            Dictionary out;
            for (const auto& [k, e] : *v.dictionary()) out.set(k, fromValue(e));
            return TreeJsonValue(std::move(out));
        }
    }
    return TreeJsonValue();
}

}  // namespace korvane
