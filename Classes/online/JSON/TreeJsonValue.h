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

class TreeJsonValue;
class TreeJsonDictionary;

// A number as the JSON library sees it. Parsed numbers are decimals that keep their text
// exactly (no trip through floating point); numbers made by the program may also be
// integers or reals.
class TreeJsonNumber {
public:
    enum class Kind { Decimal, Integer, Unsigned, Real };

    TreeJsonNumber() : kind_(Kind::Integer) {}
    // The text must already be a JSON number; the parser only makes decimals of such text.
    static TreeJsonNumber decimal(std::string text);
    static TreeJsonNumber integer(std::int64_t v);
    static TreeJsonNumber unsignedInteger(std::uint64_t v);
    static TreeJsonNumber real(double v);

    Kind kind() const { return kind_; }
    // Decimal: the text as read. Integer kinds: their digits. Real: the shortest text that reads
    // back as the same double; nullopt for NaN and the infinities, which have no JSON form.
    std::optional<std::string> stringValue() const;
    // The value as a double: decimals out of range become +-infinity or 0.
    double doubleValue() const;
    // The value as a 64-bit integer when it is integral and fits; nullopt otherwise.
    std::optional<std::int64_t> int64Value() const;
    // Numeric equality: "1.0", "1" and 1 are equal; "-0" equals "0".
    bool operator==(const TreeJsonNumber& o) const;

private:
    Kind kind_;
    std::string text_;
    std::int64_t i_ = 0;
    std::uint64_t u_ = 0;
    double d_ = 0;
};

// An object of the program that is not one of the JSON kinds (data, dates, records). The
// writer writes its proxy in its place when it gives one, and refuses it otherwise.
class TreeJsonObject {
public:
    virtual ~TreeJsonObject() = default;
    virtual std::string className() const = 0;
    virtual std::optional<TreeJsonValue> proxyForJson() const;
};

// A dictionary that keeps its own order: insertion order, with a later value for an equal key
// replacing the earlier one in its place. Keys are values so that the writer can meet (and
// refuse) keys that are not strings; parsed dictionaries only have string keys.
class TreeJsonDictionary {
public:
    using Entry = std::pair<TreeJsonValue, TreeJsonValue>;

    TreeJsonDictionary();
    TreeJsonDictionary(const TreeJsonDictionary&);
    TreeJsonDictionary(TreeJsonDictionary&&) noexcept;
    TreeJsonDictionary& operator=(const TreeJsonDictionary&);
    TreeJsonDictionary& operator=(TreeJsonDictionary&&) noexcept;
    ~TreeJsonDictionary();

    void set(std::string key, TreeJsonValue value);
    void set(TreeJsonValue key, TreeJsonValue value);
    const TreeJsonValue* find(std::string_view key) const;
    TreeJsonValue* find(std::string_view key);
    bool erase(std::string_view key);

    std::size_t size() const;
    bool empty() const;
    const std::vector<Entry>& entries() const { return entries_; }
    std::vector<Entry>::const_iterator begin() const;
    std::vector<Entry>::const_iterator end() const;

    // Same pairs, order ignored.
    bool operator==(const TreeJsonDictionary& o) const;

private:
    static constexpr std::size_t kIndexedSize = 16;
    void reindex();
    std::vector<Entry> entries_;
    std::map<std::string, std::size_t, std::less<>> index_;  // string keys only
};

// One JSON value: null, boolean, number, string, array, dictionary, or another object.
class TreeJsonValue {
public:
    enum class Type { Null, Bool, Number, String, Array, Dictionary, Object };
    using Array = std::vector<TreeJsonValue>;
    using Dictionary = TreeJsonDictionary;
    using ObjectPtr = std::shared_ptr<const TreeJsonObject>;

    TreeJsonValue() = default;
    TreeJsonValue(std::nullptr_t) {}
    TreeJsonValue(bool b) : v_(b) {}
    TreeJsonValue(int i) : v_(TreeJsonNumber::integer(i)) {}
    TreeJsonValue(long i) : v_(TreeJsonNumber::integer(i)) {}
    TreeJsonValue(long long i) : v_(TreeJsonNumber::integer(i)) {}
    TreeJsonValue(unsigned i) : v_(TreeJsonNumber::integer(i)) {}
    TreeJsonValue(unsigned long i) : v_(TreeJsonNumber::unsignedInteger(i)) {}
    TreeJsonValue(unsigned long long i) : v_(TreeJsonNumber::unsignedInteger(i)) {}
    TreeJsonValue(double d) : v_(TreeJsonNumber::real(d)) {}
    TreeJsonValue(TreeJsonNumber n) : v_(std::move(n)) {}
    TreeJsonValue(const char* s) : v_(std::string(s ? s : "")) {}
    TreeJsonValue(std::string_view s) : v_(std::string(s)) {}
    TreeJsonValue(std::string s) : v_(std::move(s)) {}
    TreeJsonValue(Array a);
    TreeJsonValue(Dictionary d);
    TreeJsonValue(ObjectPtr o) : v_(std::move(o)) {}

    static TreeJsonValue makeArray(std::initializer_list<TreeJsonValue> items = {});
    // Pairs of string keys and values, in order.
    static TreeJsonValue makeDictionary(
        std::initializer_list<std::pair<std::string, TreeJsonValue>> items = {});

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
    const TreeJsonNumber* number() const { return std::get_if<TreeJsonNumber>(&v_); }
    const std::string* string() const { return std::get_if<std::string>(&v_); }
    const Array* array() const;
    Array* array();
    const Dictionary* dictionary() const;
    Dictionary* dictionary();
    const ObjectPtr* object() const { return std::get_if<ObjectPtr>(&v_); }

    // Dictionary member by string key; a null value when absent or not a dictionary.
    const TreeJsonValue& operator[](std::string_view key) const;
    // Array element; a null value when out of range or not an array.
    const TreeJsonValue& at(std::size_t index) const;
    std::size_t size() const;  // elements of an array or dictionary, else 0

    bool operator==(const TreeJsonValue& o) const;

    // To and from the platform's value tree. Going there, decimals become integers when they
    // are integral and fit in 64 bits and reals otherwise, keys that are not strings are left
    // out and other objects give their proxy (or null). Coming here, data and dates become
    // objects (classes "NSData" and "NSDate") that the writer refuses, and reals that are
    // integral stay reals.
    fnd::Value toValue() const;
    static TreeJsonValue fromValue(const fnd::Value& v);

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
    std::variant<std::monostate, bool, TreeJsonNumber, std::string, Box<Array>, Box<Dictionary>, ObjectPtr>
        v_;
};

extern const TreeJsonValue kTreeJsonNull;

}  // namespace korvane
