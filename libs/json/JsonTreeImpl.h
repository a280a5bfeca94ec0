/*
 * Implements an ordered dictionary whose entries live in a vector in insertion order. A
 * string-to-position map is kept only while the dictionary has at least kIndexedSize entries; set,
 * erase and reindex keep that map in step with the vector. Values wrap a variant whose arrays and
 * dictionaries sit in boxes. Missing members and out-of-range elements resolve to one shared null.
 * Conversion to and from fnd::Value recurses through the tree, handing objects to Traits::standIn
 * on the way out and platform data and dates to Traits::foreign on the way in.
 */
#pragma once
// The bodies of the JSON value tree's templates. Only the source file of each library that
// instantiates the tree for its Traits includes this.
#include <algorithm>

#include "json/JsonTree.h"

namespace korvane {

// ---- dictionaries ----

template <class T>
JsonTreeDictionary<T>::JsonTreeDictionary() = default;
template <class T>
JsonTreeDictionary<T>::JsonTreeDictionary(const JsonTreeDictionary&) = default;
template <class T>
JsonTreeDictionary<T>::JsonTreeDictionary(JsonTreeDictionary&&) noexcept = default;
template <class T>
JsonTreeDictionary<T>& JsonTreeDictionary<T>::operator=(const JsonTreeDictionary&) = default;
template <class T>
JsonTreeDictionary<T>& JsonTreeDictionary<T>::operator=(JsonTreeDictionary&&) noexcept = default;
template <class T>
JsonTreeDictionary<T>::~JsonTreeDictionary() = default;

// Small dictionaries are searched in order; from kIndexedSize entries on, string keys are
// indexed, so that hostile input with many keys stays fast.
template <class T>
void JsonTreeDictionary<T>::set(std::string key, Value value) {
    // Replacing in place keeps the key's position, so any index entry stays valid.
    if (Value* existing = find(key)) {
        *existing = std::move(value);
        return;
    }
    entries_.emplace_back(Value(std::move(key)), std::move(value));
    // With an index already built, only the new last position needs adding; otherwise the 16th
    // string entry (size 15 to 16) triggers a full build.
    if (!index_.empty()) {
        index_.emplace(*entries_.back().first.string(), entries_.size() - 1);
    } else if (entries_.size() >= kIndexedSize) {
        reindex();
    }
}

template <class T>
void JsonTreeDictionary<T>::set(Value key, Value value) {
    // String keys take the string path so they share its deduplication and index.
    if (const std::string* s = key.string()) {
        set(*s, std::move(value));
        return;
    }
    // Non-string keys are matched by value equality with a linear scan and never indexed, so
    // numeric keys 1 and 1.0 count as the same key.
    for (auto& e : entries_) {
        if (e.first == key) {
            e.second = std::move(value);
            return;
        }
    }
    entries_.emplace_back(std::move(key), std::move(value));
}

template <class T>
auto JsonTreeDictionary<T>::find(std::string_view key) const -> const Value* {
    // An empty index means fewer than kIndexedSize entries. Set keeps string keys unique, so the
    // first match is the only one.
    if (index_.empty()) {
        for (const auto& e : entries_) {
            if (const std::string* s = e.first.string(); s && *s == key) return &e.second;
        }
        return nullptr;
    }
    auto it = index_.find(key);
    // Index positions are only valid because every erase rebuilds the index after entries shift.
    return it == index_.end() ? nullptr : &entries_[it->second].second;
}

template <class T>
auto JsonTreeDictionary<T>::find(std::string_view key) -> Value* {
    // Forwards to the const lookup so both overloads share one search.
    return const_cast<Value*>(static_cast<const JsonTreeDictionary*>(this)->find(key));
}

template <class T>
bool JsonTreeDictionary<T>::erase(std::string_view key) {
    const Value* found = find(key);
    if (!found) return false;
    // Find yields a value pointer, not an iterator, so the entry is located by the address of its
    // value.
    const auto at = std::find_if(entries_.begin(), entries_.end(), [&](const Entry& e) { return &e.second == found; });
    entries_.erase(at);
    // Erasing shifts every later position, so the index is rebuilt. Dropping from 16 to 15 entries
    // clears it and returns to linear search.
    reindex();
    return true;
}

template <class T>
void JsonTreeDictionary<T>::reindex() {
    index_.clear();
    // Below the threshold the index stays empty, which is the signal find checks.
    if (entries_.size() < kIndexedSize) return;
    for (std::size_t i = 0; i < entries_.size(); ++i) {
        if (const std::string* s = entries_[i].first.string()) index_.emplace(*s, i);
    }
}

template <class T>
bool JsonTreeDictionary<T>::operator==(const JsonTreeDictionary& o) const {
    // Keys are unique within each dictionary, so equal sizes plus a match for every entry means
    // the same pairs in any order.
    if (entries_.size() != o.entries_.size()) return false;
    for (const auto& e : entries_) {
        const Value* other = nullptr;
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

template <class T>
JsonTreeValue<T>::JsonTreeValue(Array a) : v_(Box<Array>(std::move(a))) {}
template <class T>
JsonTreeValue<T>::JsonTreeValue(Dictionary d) : v_(Box<Dictionary>(std::move(d))) {}

template <class T>
JsonTreeValue<T> JsonTreeValue<T>::makeArray(std::initializer_list<JsonTreeValue> items) {
    return JsonTreeValue(Array(items));
}

template <class T>
JsonTreeValue<T> JsonTreeValue<T>::makeDictionary(std::initializer_list<std::pair<std::string, JsonTreeValue>> items) {
    Dictionary d;
    // Goes through set, so a repeated key keeps its first position with the later value.
    for (const auto& [k, v] : items) d.set(k, v);
    return JsonTreeValue(std::move(d));
}

template <class T>
const JsonTreeValue<T>& JsonTreeValue<T>::null() {
    // One static null gives the reference-returning accessors something to point at for the whole
    // program run.
    static const JsonTreeValue kNull;
    return kNull;
}

template <class T>
auto JsonTreeValue<T>::array() const -> const Array* {
    auto* b = std::get_if<Box<Array>>(&v_);
    return b ? b->p.get() : nullptr;
}

template <class T>
auto JsonTreeValue<T>::array() -> Array* {
    auto* b = std::get_if<Box<Array>>(&v_);
    return b ? b->p.get() : nullptr;
}

template <class T>
auto JsonTreeValue<T>::dictionary() const -> const Dictionary* {
    auto* b = std::get_if<Box<Dictionary>>(&v_);
    return b ? b->p.get() : nullptr;
}

template <class T>
auto JsonTreeValue<T>::dictionary() -> Dictionary* {
    auto* b = std::get_if<Box<Dictionary>>(&v_);
    return b ? b->p.get() : nullptr;
}

template <class T>
const JsonTreeValue<T>& JsonTreeValue<T>::operator[](std::string_view key) const {
    const Dictionary* d = dictionary();
    const JsonTreeValue* v = d ? d->find(key) : nullptr;
    // Returning the shared null lets callers chain lookups such as v["a"]["b"] without checking
    // each step.
    return v ? *v : null();
}

template <class T>
const JsonTreeValue<T>& JsonTreeValue<T>::at(std::size_t index) const {
    const Array* a = array();
    return a && index < a->size() ? (*a)[index] : null();
}

template <class T>
std::size_t JsonTreeValue<T>::size() const {
    if (const Array* a = array()) return a->size();
    if (const Dictionary* d = dictionary()) return d->size();
    return 0;
}

template <class T>
bool JsonTreeValue<T>::operator==(const JsonTreeValue& o) const {
    // The type comes from the variant index, so the enum order must match the variant's
    // alternatives. Values of different types, such as number 1 and string "1", are never equal.
    if (type() != o.type()) return false;
    switch (type()) {
        case Type::Null: return true;
        case Type::Bool: return *boolean() == *o.boolean();
        case Type::Number: return *number() == *o.number();
        case Type::String: return *string() == *o.string();
        case Type::Array: return *array() == *o.array();
        case Type::Dictionary: return *dictionary() == *o.dictionary();
        // Objects are equal only when they are the same object, not when their contents match.
        case Type::Object: return object()->get() == o.object()->get();
    }
    return false;
}

template <class T>
fnd::Value JsonTreeValue<T>::toValue() const {
    return toValue(0);
}

// An object may stand in for another: a bounded number of hops, so that a loop of stand-ins
// cannot recurse without end.
template <class T>
fnd::Value JsonTreeValue<T>::toValue(int standInHops) const {
    switch (type()) {
        case Type::Null: return fnd::Value();
        case Type::Bool: return fnd::Value(*boolean());
        case Type::Number: {
            const JsonNumber& n = *number();
            // Reals stay doubles; other kinds become integers when integral and in range, else
            // doubles. For example, decimal "3" gives 3, "3.5" gives 3.5, and unsigned 2^63 gives
            // a double.
            if (n.kind() == JsonNumber::Kind::Real) return fnd::Value(n.doubleValue());
            if (auto i = n.int64Value()) return fnd::Value(static_cast<long long>(*i));
            return fnd::Value(n.doubleValue());
        }
        case Type::String: return fnd::Value(*string());
        case Type::Array: {
            fnd::Array out;
            out.reserve(array()->size());
            for (const auto& e : *array()) out.push_back(e.toValue(standInHops));
            return fnd::Value(std::move(out));
        }
        case Type::Dictionary: {
            fnd::Dictionary out;
            for (const auto& [k, e] : *dictionary()) {
                // Entries whose key is not a string are dropped.
                if (const std::string* s = k.string()) out[*s] = e.toValue(standInHops);
            }
            return fnd::Value(std::move(out));
        }
        case Type::Object: {
            if (standInHops >= 64 || !*object()) return fnd::Value();
            auto standIn = T::standIn(**object());
            return standIn ? standIn->toValue(standInHops + 1) : fnd::Value();
        }
    }
    return fnd::Value();
}

template <class T>
JsonTreeValue<T> JsonTreeValue<T>::fromValue(const fnd::Value& v) {
    switch (v.type()) {
        case fnd::Value::Type::Null: return JsonTreeValue();
        case fnd::Value::Type::Bool: return JsonTreeValue(v.toBool());
        case fnd::Value::Type::Integer: return JsonTreeValue(static_cast<long long>(v.toInteger()));
        // A platform real stays Real even when integral, so 2.0 does not turn into an integer.
        case fnd::Value::Type::Real: return JsonTreeValue(v.toReal());
        case fnd::Value::Type::String: return JsonTreeValue(*v.string());
        case fnd::Value::Type::Data:
        // Data and dates have no JSON type, so the Traits wrap both as objects.
        case fnd::Value::Type::Date: return JsonTreeValue(ObjectPtr(T::foreign(v)));
        case fnd::Value::Type::Array: {
            Array out;
            out.reserve(v.size());
            for (const auto& e : *v.array()) out.push_back(fromValue(e));
            return JsonTreeValue(std::move(out));
        }
        case fnd::Value::Type::Dictionary: {
            Dictionary out;
            // Entries are added through set, in the platform dictionary's iteration order, and are
            // indexed once there are enough of them.
            for (const auto& [k, e] : *v.dictionary()) out.set(k, fromValue(e));
            return JsonTreeValue(std::move(out));
        }
    }
    // Reached only for a type outside those the switch lists.
    return JsonTreeValue();
}

}  // namespace korvane
