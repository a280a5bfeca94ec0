#pragma once
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "fnd/Value.h"

namespace korvane {

class TealJsonValue;
class TealJsonDictionary;

// A number as the Teal SDK's JSON code sees it. Parsed numbers are decimals that keep their text
// exactly (no trip through floating point); numbers made by the program may also be
// integers or reals.
class TealJsonNumber {
public:
    enum class Kind { Decimal, Integer, Unsigned, Real };

    TealJsonNumber() : kind_(Kind::Integer) {}
    // The text must already be a JSON number; the parser only makes decimals of such text.
    static TealJsonNumber decimal(std::string text);
    static TealJsonNumber integer(std::int64_t v);
    static TealJsonNumber unsignedInteger(std::uint64_t v);
    static TealJsonNumber real(double v);

    Kind kind() const { return kind_; }
    // Decimal: the text as read. Integer kinds: their digits. Real: the shortest text that reads
    // back as the same double; nullopt for NaN and the infinities, which have no JSON form.
    std::optional<std::string> stringValue() const;
    // The value as a double: decimals out of range become +-infinity or 0.
    double doubleValue() const;
    // The value as a 64-bit integer when it is integral and fits; nullopt otherwise.
    std::optional<std::int64_t> int64Value() const;
    // Numeric equality: "1.0", "1" and 1 are equal; "-0" equals "0".
    bool operator==(const TealJsonNumber& o) const;

private:
    Kind kind_;
    std::string text_;
    std::int64_t i_ = 0;
    std::uint64_t u_ = 0;
    double d_ = 0;
};

// An object of the program that is not one of the JSON kinds (data, dates, URLs). The writer
// writes it as a string: its string value when it has one, else its description; an object
// with neither is refused.
class TealJsonObject {
public:
    virtual ~TealJsonObject() = default;
    virtual std::string className() const = 0;
    virtual std::optional<std::string> stringValue() const { return std::nullopt; }
    virtual std::optional<std::string> description() const { return std::nullopt; }
};

// A dictionary that keeps its own order: insertion order, with a later value for an equal key
// replacing the earlier one in its place. Keys are values so that the writer can meet (and
// refuse) keys that are not strings; parsed dictionaries only have string keys.
class TealJsonDictionary {
public:
    using Entry = std::pair<TealJsonValue, TealJsonValue>;

    TealJsonDictionary();
    TealJsonDictionary(const TealJsonDictionary&);
    TealJsonDictionary(TealJsonDictionary&&) noexcept;
    TealJsonDictionary& operator=(const TealJsonDictionary&);
    TealJsonDictionary& operator=(TealJsonDictionary&&) noexcept;
    ~TealJsonDictionary();

    void set(std::string key, TealJsonValue value);
    void set(TealJsonValue key, TealJsonValue value);
    const TealJsonValue* find(std::string_view key) const;
    TealJsonValue* find(std::string_view key);
    bool erase(std::string_view key);

    std::size_t size() const;
    bool empty() const;
    const std::vector<Entry>& entries() const { return entries_; }
    std::vector<Entry>::const_iterator begin() const;
    std::vector<Entry>::const_iterator end() const;

    // Same pairs, order ignored.
    bool operator==(const TealJsonDictionary& o) const;

private:
    static constexpr std::size_t kIndexedSize = 16;
    void reindex();
    std::vector<Entry> entries_;
    std::map<std::string, std::size_t, std::less<>> index_;  // string keys only
};

// One JSON value: null, boolean, number, string, array, dictionary, or another object.
class TealJsonValue {
public:
    enum class Type { Null, Bool, Number, String, Array, Dictionary, Object };
    using Array = std::vector<TealJsonValue>;
    using Dictionary = TealJsonDictionary;
    using ObjectPtr = std::shared_ptr<const TealJsonObject>;

    TealJsonValue() = default;
    TealJsonValue(std::nullptr_t) {}
    TealJsonValue(bool b) : v_(b) {}
    TealJsonValue(int i) : v_(TealJsonNumber::integer(i)) {}
    TealJsonValue(long i) : v_(TealJsonNumber::integer(i)) {}
    TealJsonValue(long long i) : v_(TealJsonNumber::integer(i)) {}
    TealJsonValue(unsigned i) : v_(TealJsonNumber::integer(i)) {}
    TealJsonValue(unsigned long i) : v_(TealJsonNumber::unsignedInteger(i)) {}
    TealJsonValue(unsigned long long i) : v_(TealJsonNumber::unsignedInteger(i)) {}
    TealJsonValue(double d) : v_(TealJsonNumber::real(d)) {}
    TealJsonValue(TealJsonNumber n) : v_(std::move(n)) {}
    TealJsonValue(const char* s) : v_(std::string(s ? s : "")) {}
    TealJsonValue(std::string_view s) : v_(std::string(s)) {}
    TealJsonValue(std::string s) : v_(std::move(s)) {}
    TealJsonValue(Array a);
    TealJsonValue(Dictionary d);
    TealJsonValue(ObjectPtr o) : v_(std::move(o)) {}

    static TealJsonValue makeArray(std::initializer_list<TealJsonValue> items = {});
    // Pairs of string keys and values, in order.
    static TealJsonValue makeDictionary(
        std::initializer_list<std::pair<std::string, TealJsonValue>> items = {});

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
    const TealJsonNumber* number() const { return std::get_if<TealJsonNumber>(&v_); }
    const std::string* string() const { return std::get_if<std::string>(&v_); }
    const Array* array() const;
    Array* array();
    const Dictionary* dictionary() const;
    Dictionary* dictionary();
    const ObjectPtr* object() const { return std::get_if<ObjectPtr>(&v_); }

    // Dictionary member by string key; a null value when absent or not a dictionary.
    const TealJsonValue& operator[](std::string_view key) const;
    // Array element; a null value when out of range or not an array.
    const TealJsonValue& at(std::size_t index) const;
    std::size_t size() const;  // elements of an array or dictionary, else 0

    bool operator==(const TealJsonValue& o) const;

    // To and from the platform's value tree. Going there, decimals become integers when they
    // are integral and fit in 64 bits and reals otherwise, keys that are not strings are left
    // out and other objects give the string the writer would write (or null). Coming here,
    // data and dates become objects described as the platform prints them ("<0102a0ff>",
    // "2001-01-01 00:00:00 +0000"), and reals that are integral stay reals.
    fnd::Value toValue() const;
    static TealJsonValue fromValue(const fnd::Value& v);

private:
    template <class T>
    struct Box {
        std::unique_ptr<T> p;
        Box() : p(std::make_unique<T>()) {}
        explicit Box(T t) : p(std::make_unique<T>(std::move(t))) {}
        Box(const Box& o) : p(std::make_unique<T>(*o.p)) {}
        Box(Box&&) noexcept = default;
        Box& operator=(const Box& o) {
            p = std::make_unique<T>(*o.p);
            return *this;
        }
        Box& operator=(Box&&) noexcept = default;
    };
    std::variant<std::monostate, bool, TealJsonNumber, std::string, Box<Array>, Box<Dictionary>, ObjectPtr>
        v_;
};

extern const TealJsonValue kTealJsonNull;

}  // namespace korvane
