#pragma once
#include <cstdint>
#include <initializer_list>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "fnd/DeepBox.h"
#include "fnd/Value.h"

namespace korvane {

// The value tree both JSON libraries of the app build on (the online one and the ad SDK's).
// They differ only in the objects of the program a tree may carry, which their Traits name:
//   using Object = ...;                      the base class of such objects
//   static std::optional<JsonTreeValue<Traits>> standIn(const Object&);
//                                            what the object is as JSON, when anything
//   static std::shared_ptr<const Object> foreign(const fnd::Value&);
//                                            a platform data or date value as an object

// A number as the JSON libraries see it. Parsed numbers are decimals that keep their text
// exactly (no trip through floating point); numbers made by the program may also be
// integers or reals.
class JsonNumber {
public:
    enum class Kind { Decimal, Integer, Unsigned, Real };

    JsonNumber() : kind_(Kind::Integer) {}
    // The text must already be a JSON number; the parsers only make decimals of such text.
    static JsonNumber decimal(std::string text);
    static JsonNumber integer(std::int64_t v);
    static JsonNumber unsignedInteger(std::uint64_t v);
    static JsonNumber real(double v);

    Kind kind() const { return kind_; }
    // Decimal: the text as read. Integer kinds: their digits. Real: the shortest text that reads
    // back as the same double; nullopt for NaN and the infinities, which have no JSON form.
    std::optional<std::string> stringValue() const;
    // The value as a double: decimals out of range become +-infinity or 0.
    double doubleValue() const;
    // The value as a 64-bit integer when it is integral and fits; nullopt otherwise.
    std::optional<std::int64_t> int64Value() const;
    // Numeric equality: "1.0", "1" and 1 are equal; "-0" equals "0".
    bool operator==(const JsonNumber& o) const;

private:
    Kind kind_;
    std::string text_;
    std::int64_t i_ = 0;
    std::uint64_t u_ = 0;
    double d_ = 0;
};

template <class Traits>
class JsonTreeValue;

// A dictionary that keeps its own order: insertion order, with a later value for an equal key
// replacing the earlier one in its place. Keys are values so that the writers can meet (and
// refuse) keys that are not strings; parsed dictionaries only have string keys.
template <class Traits>
class JsonTreeDictionary {
public:
    using Value = JsonTreeValue<Traits>;
    using Entry = std::pair<Value, Value>;

    JsonTreeDictionary();
    JsonTreeDictionary(const JsonTreeDictionary&);
    JsonTreeDictionary(JsonTreeDictionary&&) noexcept;
    JsonTreeDictionary& operator=(const JsonTreeDictionary&);
    JsonTreeDictionary& operator=(JsonTreeDictionary&&) noexcept;
    ~JsonTreeDictionary();

    void set(std::string key, Value value);
    void set(Value key, Value value);
    const Value* find(std::string_view key) const;
    Value* find(std::string_view key);
    bool erase(std::string_view key);

    std::size_t size() const { return entries_.size(); }
    bool empty() const { return entries_.empty(); }
    const std::vector<Entry>& entries() const { return entries_; }
    typename std::vector<Entry>::const_iterator begin() const { return entries_.begin(); }
    typename std::vector<Entry>::const_iterator end() const { return entries_.end(); }

    // Same pairs, order ignored.
    bool operator==(const JsonTreeDictionary& o) const;

private:
    static constexpr std::size_t kIndexedSize = 16;
    void reindex();
    std::vector<Entry> entries_;
    std::map<std::string, std::size_t, std::less<>> index_;  // string keys only
};

// One JSON value: null, boolean, number, string, array, dictionary, or another object.
template <class Traits>
class JsonTreeValue {
public:
    enum class Type { Null, Bool, Number, String, Array, Dictionary, Object };
    using Array = std::vector<JsonTreeValue>;
    using Dictionary = JsonTreeDictionary<Traits>;
    using ObjectPtr = std::shared_ptr<const typename Traits::Object>;

    JsonTreeValue() = default;
    JsonTreeValue(std::nullptr_t) {}
    JsonTreeValue(bool b) : v_(b) {}
    JsonTreeValue(int i) : v_(JsonNumber::integer(i)) {}
    JsonTreeValue(long i) : v_(JsonNumber::integer(i)) {}
    JsonTreeValue(long long i) : v_(JsonNumber::integer(i)) {}
    JsonTreeValue(unsigned i) : v_(JsonNumber::integer(i)) {}
    JsonTreeValue(unsigned long i) : v_(JsonNumber::unsignedInteger(i)) {}
    JsonTreeValue(unsigned long long i) : v_(JsonNumber::unsignedInteger(i)) {}
    JsonTreeValue(double d) : v_(JsonNumber::real(d)) {}
    JsonTreeValue(JsonNumber n) : v_(std::move(n)) {}
    JsonTreeValue(const char* s) : v_(std::string(s ? s : "")) {}
    JsonTreeValue(std::string_view s) : v_(std::string(s)) {}
    JsonTreeValue(std::string s) : v_(std::move(s)) {}
    JsonTreeValue(Array a);
    JsonTreeValue(Dictionary d);
    JsonTreeValue(ObjectPtr o) : v_(std::move(o)) {}

    static JsonTreeValue makeArray(std::initializer_list<JsonTreeValue> items = {});
    // Pairs of string keys and values, in order.
    static JsonTreeValue makeDictionary(std::initializer_list<std::pair<std::string, JsonTreeValue>> items = {});

    Type type() const { return static_cast<Type>(v_.index()); }
    bool isNull() const { return type() == Type::Null; }
    bool isBool() const { return type() == Type::Bool; }
    bool isNumber() const { return type() == Type::Number; }
    bool isString() const { return type() == Type::String; }
    bool isArray() const { return type() == Type::Array; }
    bool isDictionary() const { return type() == Type::Dictionary; }
    bool isObject() const { return type() == Type::Object; }

    // Typed access: nullptr when the value is of another type.
    const bool* boolean() const { return std::get_if<bool>(&v_); }
    const JsonNumber* number() const { return std::get_if<JsonNumber>(&v_); }
    const std::string* string() const { return std::get_if<std::string>(&v_); }
    const Array* array() const;
    Array* array();
    const Dictionary* dictionary() const;
    Dictionary* dictionary();
    const ObjectPtr* object() const { return std::get_if<ObjectPtr>(&v_); }

    // Dictionary member by string key; a null value when absent or not a dictionary.
    const JsonTreeValue& operator[](std::string_view key) const;
    // Array element; a null value when out of range or not an array.
    const JsonTreeValue& at(std::size_t index) const;
    std::size_t size() const;  // elements of an array or dictionary, else 0

    bool operator==(const JsonTreeValue& o) const;

    // To and from the platform's value tree. Going there, decimals become integers when they
    // are integral and fit in 64 bits and reals otherwise, keys that are not strings are left
    // out and other objects become what they stand in for (or null). Coming here, data and
    // dates become the objects the Traits make of them, and reals that are integral stay reals.
    fnd::Value toValue() const;
    static JsonTreeValue fromValue(const fnd::Value& v);

    static const JsonTreeValue& null();

private:
    fnd::Value toValue(int standInHops) const;

    template <class T>
    using Box = fnd::DeepBox<T>;
    std::variant<std::monostate, bool, JsonNumber, std::string, Box<Array>, Box<Dictionary>, ObjectPtr> v_;
};

}  // namespace korvane
