/*
 * Implements access and conversion for the value tree, whose arrays and dictionaries sit behind
 * DeepBox wrappers in v_. The pointer accessors unwrap the box and give nullptr for every other
 * alternative; the other members build on them. The number conversions switch on type() and return
 * the caller's fallback for null, data, date, array and dictionary. The mutating dictionary and
 * array calls turn a null value into an empty container on first use. Reads of a missing key or
 * index return the shared kNullValue and insert nothing.
 */
#include "fnd/Value.h"

#include <cmath>
#include <cstdlib>
#include <sstream>
#include <strings.h>

namespace fnd {

// Default-constructed, so it holds std::monostate. The const lookups return it by reference, so it
// stands for every missing entry.
const Value kNullValue;

// Returns the boxed pointer only when v_ holds Box<Array>; null, a string or a dictionary give
// nullptr. The three forms below work the same way.
const Array* Value::array() const {
    auto* b = std::get_if<Box<Array>>(&v_);
    return b ? b->p.get() : nullptr;
}
const Dictionary* Value::dictionary() const {
    auto* b = std::get_if<Box<Dictionary>>(&v_);
    return b ? b->p.get() : nullptr;
}
Array* Value::array() {
    auto* b = std::get_if<Box<Array>>(&v_);
    return b ? b->p.get() : nullptr;
}
Dictionary* Value::dictionary() {
    auto* b = std::get_if<Box<Dictionary>>(&v_);
    return b ? b->p.get() : nullptr;
}

namespace {
// Leading whitespace, optional sign, digits: the way the platform reads numbers from text.
double parseLeadingReal(const std::string& s) { return std::strtod(s.c_str(), nullptr); }
}  // namespace

// Strings decide by their first non-blank character, then by their leading number: " yes" is true,
// "False" is false, "2.5x" is true, and "0" or "abc" are false because strtod gives 0.
bool Value::toBool(bool fallback) const {
    switch (type()) {
    case Type::Bool: return std::get<bool>(v_);
    case Type::Integer: return std::get<std::int64_t>(v_) != 0;
    case Type::Real: return std::get<double>(v_) != 0.0;
    case Type::String: {
        const std::string& s = std::get<std::string>(v_);
        size_t i = s.find_first_not_of(" \t\n\r");
        // Empty or all-blank text is false, not the fallback.
        if (i == std::string::npos) return false;
        char c = s[i];
        if (c == 'Y' || c == 'y' || c == 'T' || c == 't') return true;
        if (c == 'N' || c == 'n' || c == 'F' || c == 'f') return false;
        return parseLeadingReal(s) != 0.0;
    }
    default: return fallback;
    }
}

// Strings go through strtoll in base 10, not through toBool's letters, so "true" gives 0 while
// "42abc" gives 42 and "3.9" gives 3.
std::int64_t Value::toInteger(std::int64_t fallback) const {
    switch (type()) {
    case Type::Bool: return std::get<bool>(v_) ? 1 : 0;
    case Type::Integer: return std::get<std::int64_t>(v_);
    case Type::Real: {
        double d = std::get<double>(v_);
        // NaN has no integer value and reads as 0. The next two lines saturate at 2^63 in
        // magnitude, because the cast would overflow there. So 1e19 gives INT64_MAX, and -3.7
        // truncates toward zero to -3.
        if (std::isnan(d)) return 0;
        if (d >= 9.2233720368547758e18) return INT64_MAX;
        if (d <= -9.2233720368547758e18) return INT64_MIN;
        return static_cast<std::int64_t>(d);
    }
    case Type::String: {
        const std::string& s = std::get<std::string>(v_);
        return std::strtoll(s.c_str(), nullptr, 10);
    }
    default: return fallback;
    }
}

double Value::toReal(double fallback) const {
    switch (type()) {
    case Type::Bool: return std::get<bool>(v_) ? 1.0 : 0.0;
    case Type::Integer: return static_cast<double>(std::get<std::int64_t>(v_));
    case Type::Real: return std::get<double>(v_);
    case Type::String: return parseLeadingReal(std::get<std::string>(v_));
    default: return fallback;
    }
}

// Performs no conversion: numbers and every other non-string give nullopt, and only the String
// alternative is copied out.
std::optional<std::string> Value::toString() const {
    if (auto* s = string()) return *s;
    return std::nullopt;
}

// The pointer goes into the map's node. It stays valid until that entry is erased or this value is
// reassigned.
const Value* Value::find(std::string_view key) const {
    const Dictionary* d = dictionary();
    if (!d) return nullptr;
    auto it = d->find(key);
    return it == d->end() ? nullptr : &it->second;
}

// A present key holding null and an absent key look the same here; use find or contains to tell
// them apart.
const Value& Value::operator[](std::string_view key) const {
    const Value* v = find(key);
    return v ? *v : kNullValue;
}

// Only a null value becomes a dictionary. Any other type gets a thread-local scratch value that is
// reset to null on each such call. Writes to it are lost, and a reference kept from an earlier
// call on the same thread sees them overwritten.
Value& Value::operator[](std::string_view key) {
    if (isNull()) v_ = Box<Dictionary>();
    Dictionary* d = dictionary();
    if (!d) {
        static thread_local Value scratch;
        scratch = Value();
        return scratch;  // writing into a non-dictionary goes nowhere
    }
    auto it = d->find(key);
    // A missing key is inserted as null, so even a read through the mutable operator adds the
    // entry.
    if (it == d->end()) it = d->emplace(std::string(key), Value()).first;
    return it->second;
}

// Returns false both for a non-dictionary and for an absent key; true only when an entry was
// removed.
bool Value::erase(std::string_view key) {
    Dictionary* d = dictionary();
    if (!d) return false;
    auto it = d->find(key);
    if (it == d->end()) return false;
    d->erase(it);
    return true;
}

size_t Value::size() const {
    if (auto* a = array()) return a->size();
    if (auto* d = dictionary()) return d->size();
    return 0;
}

// Returns kNullValue for a non-array or an index at or past size(), so a dictionary's entries are
// never reached by index.
const Value& Value::at(size_t index) const {
    const Array* a = array();
    if (!a || index >= a->size()) return kNullValue;
    return (*a)[index];
}

// Only a null value becomes an array. Pushing onto a string, number or dictionary drops v with no
// sign.
void Value::push_back(Value v) {
    if (isNull()) v_ = Box<Array>();
    if (Array* a = array()) a->push_back(std::move(v));
}

// Different alternatives never compare equal, so Integer 1 differs from Real 1.0. Reals use ==, so
// NaN differs from itself. Arrays and dictionaries compare their contents, which recurses into
// this operator.
bool Value::operator==(const Value& o) const {
    if (type() != o.type()) return false;
    switch (type()) {
    case Type::Null: return true;
    case Type::Bool: return std::get<bool>(v_) == std::get<bool>(o.v_);
    case Type::Integer: return std::get<std::int64_t>(v_) == std::get<std::int64_t>(o.v_);
    case Type::Real: return std::get<double>(v_) == std::get<double>(o.v_);
    case Type::String: return *string() == *o.string();
    case Type::Data: return *data() == *o.data();
    case Type::Date: return *date() == *o.date();
    case Type::Array: return *array() == *o.array();
    case Type::Dictionary: return *dictionary() == *o.dictionary();
    }
    return false;
}

// String text is not escaped, Data shows only its byte count, and Date shows its seconds since the
// reference date. Dictionary keys print in the map's sorted order.
std::string Value::debugDescription() const {
    std::ostringstream os;
    switch (type()) {
    case Type::Null: os << "null"; break;
    case Type::Bool: os << (std::get<bool>(v_) ? "true" : "false"); break;
    case Type::Integer: os << std::get<std::int64_t>(v_); break;
    case Type::Real: os << std::get<double>(v_); break;
    case Type::String: os << '"' << *string() << '"'; break;
    case Type::Data: os << "<" << data()->size() << " bytes>"; break;
    case Type::Date: os << "@" << date()->timeIntervalSinceReferenceDate(); break;
    case Type::Array: {
        os << "[";
        bool first = true;
        for (auto& v : *array()) { os << (first ? "" : ", ") << v.debugDescription(); first = false; }
        os << "]";
        break;
    }
    case Type::Dictionary: {
        os << "{";
        bool first = true;
        for (auto& [k, v] : *dictionary()) {
            os << (first ? "" : ", ") << '"' << k << "\": " << v.debugDescription();
            first = false;
        }
        os << "}";
        break;
    }
    }
    return os.str();
}

}  // namespace fnd
