#pragma once
#include <cstdint>
#include <initializer_list>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "fnd/Date.h"
#include "fnd/DeepBox.h"

namespace fnd {

using Data = std::vector<std::uint8_t>;
class Value;
using Array = std::vector<Value>;
using Dictionary = std::map<std::string, Value, std::less<>>;  // keys sorted

// The one tree for property lists, JSON, user defaults, notification user info and archives:
// null, bool, integer, real, string, data, date, array, dictionary.
class Value {
public:
    enum class Type { Null, Bool, Integer, Real, String, Data, Date, Array, Dictionary };

    Value() = default;
    Value(std::nullptr_t) {}
    Value(bool b) : v_(b) {}
    Value(int i) : v_(static_cast<std::int64_t>(i)) {}
    Value(long i) : v_(static_cast<std::int64_t>(i)) {}
    Value(long long i) : v_(static_cast<std::int64_t>(i)) {}
    Value(unsigned i) : v_(static_cast<std::int64_t>(i)) {}
    Value(unsigned long i) : v_(static_cast<std::int64_t>(i)) {}
    Value(unsigned long long i) : v_(static_cast<std::int64_t>(i)) {}
    Value(float d) : v_(static_cast<double>(d)) {}
    Value(double d) : v_(d) {}
    Value(const char* s) : v_(std::string(s ? s : "")) {}
    Value(std::string_view s) : v_(std::string(s)) {}
    Value(std::string s) : v_(std::move(s)) {}
    Value(Data d) : v_(std::move(d)) {}
    Value(Date d) : v_(d) {}
    Value(Array a) : v_(Box<Array>(std::move(a))) {}
    Value(Dictionary d) : v_(Box<Dictionary>(std::move(d))) {}

    static Value makeArray(std::initializer_list<Value> items = {}) { return Value(Array(items)); }
    static Value makeDictionary() { return Value(Dictionary{}); }

    Type type() const { return static_cast<Type>(v_.index()); }
    bool isNull() const { return type() == Type::Null; }
    bool isBool() const { return type() == Type::Bool; }
    bool isInteger() const { return type() == Type::Integer; }
    bool isReal() const { return type() == Type::Real; }
    bool isNumber() const { return isBool() || isInteger() || isReal(); }
    bool isString() const { return type() == Type::String; }
    bool isData() const { return type() == Type::Data; }
    bool isDate() const { return type() == Type::Date; }
    bool isArray() const { return type() == Type::Array; }
    bool isDictionary() const { return type() == Type::Dictionary; }

    // Typed access: nullptr when the value holds another type.
    const std::string* string() const { return std::get_if<std::string>(&v_); }
    const Data* data() const { return std::get_if<Data>(&v_); }
    const Date* date() const { return std::get_if<Date>(&v_); }
    const Array* array() const;
    const Dictionary* dictionary() const;
    Array* array();
    Dictionary* dictionary();

    // Number conversions in the platform's manner: bools, integers and reals convert into
    // each other; strings are parsed ("YES"/"true" are true; numbers by their leading text);
    // anything else gives the fallback.
    bool toBool(bool fallback = false) const;
    std::int64_t toInteger(std::int64_t fallback = 0) const;
    double toReal(double fallback = 0.0) const;
    std::optional<std::string> toString() const;  // strings only

    // Dictionary access. The const form answers a null value for a missing key or a non-dictionary.
    const Value& operator[](std::string_view key) const;
    Value& operator[](std::string_view key);  // makes this a dictionary when it is null
    const Value* find(std::string_view key) const;
    bool contains(std::string_view key) const { return find(key) != nullptr; }
    bool erase(std::string_view key);

    // Array access.
    size_t size() const;  // elements of an array or dictionary, else 0
    const Value& at(size_t index) const;  // null value when out of range
    void push_back(Value v);  // makes this an array when it is null

    bool operator==(const Value& other) const;

    // Text for logs and test failures (not a file format).
    std::string debugDescription() const;

private:
    template <class T>
    using Box = fnd::DeepBox<T>;
    std::variant<std::monostate, bool, std::int64_t, double, std::string, Data, Date, Box<Array>,
                 Box<Dictionary>>
        v_;
};

extern const Value kNullValue;

}  // namespace fnd
