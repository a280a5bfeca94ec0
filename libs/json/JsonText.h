#pragma once
// JSON text to value trees and back, shared by the app's two strict JSON libraries (the online
// one and the ad SDK's). Each library keeps its own rules and passes itself in as the Host:
//
//   bool enterNesting();                  one level deeper; false (with error 7 added) when too deep
//   void leaveNesting();
//   unsigned depth() const;               the writer indents by it
//   void fail(int code, std::string m);   a failure with no cause
//   void wrap(int code, std::string m);   a failure caused by the last one
//
// and, for writing, what the library makes of objects of the program:
//
//   std::optional<bool> writeObject(const Value& object, std::string& into, JsonTextWriter&);
//                                         nullopt: the object has no JSON form (error 1)
//
// Error codes and messages are the libraries' common ones (1 to 12).
#include <algorithm>
#include <array>
#include <cstdint>
#include <numeric>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fnd/Log.h"
#include "fnd/Strings.h"
#include "json/JsonTree.h"

namespace korvane {

namespace jsontext {

// Bytes a string must escape, and that end a plain run inside a string being read: the quote,
// the backslash and the control bytes (the zero byte ends the text as well).
constexpr std::array<bool, 256> makeSpecialBytes() {
    std::array<bool, 256> t{};
    for (int b = 0; b < 32; ++b) t[b] = true;
    t['"'] = true;
    t['\\'] = true;
    return t;
}
inline constexpr std::array<bool, 256> kSpecialBytes = makeSpecialBytes();

// The C locale's white space.
inline bool isWhitespace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}
inline bool isDigit(char c) { return c >= '0' && c <= '9'; }

// The platform class name of a value, for the writers' messages.
template <class Value>
std::string classNameOf(const Value& v) {
    switch (v.type()) {
        case Value::Type::Null: return "NSNull";
        case Value::Type::Bool:
        case Value::Type::Number: return "NSNumber";
        case Value::Type::String: return "NSString";
        case Value::Type::Array: return "NSArray";
        case Value::Type::Dictionary: return "NSDictionary";
        case Value::Type::Object: return *v.object() ? (*v.object())->className() : "nil";
    }
    return "nil";
}

// A quoted JSON string; false for text that is not valid UTF-8, which has no JSON form.
bool appendString(std::string_view s, std::string& into);

}  // namespace jsontext

// Where the two libraries' readers differ.
struct JsonReadRules {
    // Containers test for the end of the text before they skip white space, so that text
    // ending in white space inside one reports the missing key or value.
    bool endBeforeWhitespace = false;
    // A string cut off by the end of the text (or by a zero byte) reports an unescaped control
    // character 0x0 rather than the end of the text.
    bool cutStringIsControl = false;
};

template <class Value, class Host>
class JsonTextReader {
public:
    JsonTextReader(Host& host, JsonReadRules rules) : host_(host), rules_(rules) {}

    // One value with only white space after it (error 10 "Garbage after JSON" otherwise).
    bool read(std::string_view text, Value& out) {
        c_ = text.data();
        end_ = text.data() + text.size();
        bool ok = scanValue(out);
        if (ok) {
            skipWhitespace();
            if (peek() != '\0') {
                host_.fail(10, "Garbage after JSON");
                ok = false;
            }
        }
        return ok;
    }

private:
    using Array = typename Value::Array;
    using Dictionary = typename Value::Dictionary;

    char peek() const { return c_ < end_ ? *c_ : '\0'; }
    char peekAt(std::size_t offset) const { return static_cast<std::size_t>(end_ - c_) > offset ? c_[offset] : '\0'; }
    void skipWhitespace() {
        while (c_ < end_ && jsontext::isWhitespace(*c_)) ++c_;
    }
    // Error reports kept out of line, so that the recursive scanners' frames stay small.
    [[gnu::noinline]] void fail(int code, const char* message) { host_.fail(code, message); }
    [[gnu::noinline]] void wrap(int code, const char* message) { host_.wrap(code, message); }
    [[gnu::noinline]] void wrapForKey(const std::string& key) { host_.wrap(3, "Object value expected for key: " + key); }
    [[gnu::noinline]] void failWithByte(int code, const char* format, char c) {
        host_.fail(code, fnd::format(format, static_cast<unsigned>(static_cast<unsigned char>(c))));
    }

    // Containers recurse through here: what is not a container goes to scanScalar, so that this
    // frame stays small.
    bool scanValue(Value& out) {
        skipWhitespace();
        const char ch = peek();
        if (c_ < end_) ++c_;
        if (ch == '{') return scanRestOfDictionary(out);
        if (ch == '[') return scanRestOfArray(out);
        return scanScalar(ch, out);
    }

    bool scanScalar(char ch, Value& out) {
        switch (ch) {
            case '"': {
                std::string s;
                if (!scanRestOfString(s)) return false;
                out = Value(std::move(s));
                return true;
            }
            case 'n':
                if (!scanLiteral("ull", "Expected 'null'")) return false;
                out = Value();
                return true;
            case 't':
                if (!scanLiteral("rue", "Expected 'true'")) return false;
                out = Value(true);
                return true;
            case 'f':
                if (!scanLiteral("alse", "Expected 'false'")) return false;
                out = Value(false);
                return true;
            case '-':
            case '0': case '1': case '2': case '3': case '4':
            case '5': case '6': case '7': case '8': case '9':
                --c_;  // the number scanner reads its first byte itself
                return scanNumber(out);
            case '+': fail(2, "Leading + disallowed in number"); return false;
            case '\0': fail(11, "Unexpected end of string"); return false;
            default: fail(3, "Unrecognised leading character"); return false;
        }
    }

    bool scanLiteral(const char* rest, const char* message) {
        std::size_t i = 0;
        for (; rest[i]; ++i) {
            if (peekAt(i) != rest[i]) {
                fail(3, message);
                return false;
            }
        }
        c_ += i;
        return true;
    }

    bool scanHexQuad(std::uint16_t& unit) {
        unsigned v = 0;
        for (int i = 0; i < 4; ++i) {
            const int h = fnd::hexDigitValue(peek());
            if (h < 0) {
                fail(6, "Missing hex digit in quad");
                return false;
            }
            ++c_;
            v = (v << 4) | static_cast<unsigned>(h);
        }
        unit = static_cast<std::uint16_t>(v);
        return true;
    }

    bool scanUnicodeChar(char32_t& ch) {
        std::uint16_t hi = 0;
        if (!scanHexQuad(hi)) {
            fail(6, "Missing hex quad");
            return false;
        }
        if (hi >= 0xDC00 && hi <= 0xDFFF) {
            fail(6, "Invalid high character in surrogate pair");
            return false;
        }
        if (hi < 0xD800 || hi >= 0xE000) {
            ch = hi;
            return true;
        }
        if (peek() != '\\' || peekAt(1) != 'u') {
            fail(6, "Missing low character in surrogate pair");
            return false;
        }
        c_ += 2;
        std::uint16_t lo = 0;
        if (!scanHexQuad(lo)) {
            wrap(6, "Missing low character in surrogate pair");
            return false;
        }
        if (lo < 0xDC00 || lo > 0xDFFF) {
            fail(6, "Invalid low surrogate char");
            return false;
        }
        ch = 0x10000 + ((static_cast<char32_t>(hi) - 0xD800) << 10) + (static_cast<char32_t>(lo) - 0xDC00);
        return true;
    }

    bool scanRestOfString(std::string& out) {
        out.clear();
        for (;;) {
            // The plain run up to the next special byte, in one piece.
            const char* runStart = c_;
            while (c_ < end_ && !jsontext::kSpecialBytes[static_cast<unsigned char>(*c_)]) ++c_;
            out.append(runStart, static_cast<std::size_t>(c_ - runStart));

            const char ch = peek();
            if (ch == '\0' && !rules_.cutStringIsControl) {
                fail(11, "Unexpected EOF while parsing string");
                return false;
            }
            if (ch == '"') {
                ++c_;
                return true;
            }
            if (ch != '\\') {
                failWithByte(5, "Unescaped control character '0x%x'", ch);
                return false;
            }
            ++c_;
            const char e = peek();
            if (e == '\0') {
                fail(11, "Unexpected EOF while parsing string");
                return false;
            }
            ++c_;
            switch (e) {
                case '"':
                case '\\':
                case '/': out.push_back(e); break;
                case 'b': out.push_back('\b'); break;
                case 'f': out.push_back('\f'); break;
                case 'n': out.push_back('\n'); break;
                case 'r': out.push_back('\r'); break;
                case 't': out.push_back('\t'); break;
                case 'u': {
                    char32_t cp = 0;
                    if (!scanUnicodeChar(cp)) {
                        wrap(6, "Broken unicode character");
                        return false;
                    }
                    fnd::appendUtf8(out, cp);
                    break;
                }
                default: failWithByte(8, "Illegal escape sequence '0x%x'", e); return false;
            }
        }
    }

    bool scanNumber(Value& out) {
        const char* start = c_;
        if (peek() == '-') ++c_;
        if (peek() == '0') {
            ++c_;
            if (jsontext::isDigit(peek())) {
                fail(2, "Leading 0 disallowed in number");
                return false;
            }
        } else if (!jsontext::isDigit(peek())) {
            fail(2, "No digits after initial minus");
            return false;
        } else {
            while (jsontext::isDigit(peek())) ++c_;
        }
        if (peek() == '.') {
            ++c_;
            if (!jsontext::isDigit(peek())) {
                fail(2, "No digits after decimal point");
                return false;
            }
            while (jsontext::isDigit(peek())) ++c_;
        }
        if (peek() == 'e' || peek() == 'E') {
            ++c_;
            if (peek() == '-' || peek() == '+') ++c_;
            if (!jsontext::isDigit(peek())) {
                fail(2, "No digits after exponent");
                return false;
            }
            while (jsontext::isDigit(peek())) ++c_;
        }
        // The text is a JSON number by now; the decimal keeps it as it is, so making it cannot fail.
        out = Value(JsonNumber::decimal(std::string(start, static_cast<std::size_t>(c_ - start))));
        return true;
    }

    // The end of the text inside a container, tested where the library's rules say.
    bool atEndInContainer(const char* message) {
        if (rules_.endBeforeWhitespace) {
            if (peek() == '\0') {
                fail(11, message);
                return true;
            }
            skipWhitespace();
            return false;
        }
        skipWhitespace();
        if (peek() == '\0') {
            fail(11, message);
            return true;
        }
        return false;
    }

    bool scanRestOfDictionary(Value& out) {
        if (!host_.enterNesting()) return false;
        Dictionary dict;
        for (;;) {
            if (atEndInContainer("End of input while parsing object")) return false;
            if (peek() == '}') {
                ++c_;
                host_.leaveNesting();
                out = Value(std::move(dict));
                return true;
            }
            if (peek() != '"') {
                fail(3, "Object key string expected");
                return false;
            }
            ++c_;
            std::string key;
            if (!scanRestOfString(key)) {
                wrap(3, "Object key string expected");
                return false;
            }
            skipWhitespace();
            if (peek() != ':') {
                fail(3, "Expected ':' separating key and value");
                return false;
            }
            ++c_;
            Value value;
            if (!scanValue(value)) {
                wrapForKey(key);
                return false;
            }
            dict.set(std::move(key), std::move(value));
            skipWhitespace();
            if (peek() == ',') {
                ++c_;
                skipWhitespace();
                if (peek() == '}') {
                    fail(9, "Trailing comma disallowed in object");
                    return false;
                }
            }
        }
    }

    bool scanRestOfArray(Value& out) {
        if (!host_.enterNesting()) return false;
        Array array;
        array.reserve(8);
        for (;;) {
            if (atEndInContainer("End of input while parsing array")) return false;
            if (peek() == ']') {
                ++c_;
                host_.leaveNesting();
                out = Value(std::move(array));
                return true;
            }
            Value value;
            if (!scanValue(value)) {
                wrap(3, "Expected value while parsing array");
                return false;
            }
            array.push_back(std::move(value));
            skipWhitespace();
            if (peek() == ',') {
                ++c_;
                skipWhitespace();
                if (peek() == ']') {
                    fail(9, "Trailing comma disallowed in array");
                    return false;
                }
            }
        }
    }

    Host& host_;
    JsonReadRules rules_;
    const char* c_ = nullptr;  // read position in the text's UTF-8 bytes
    const char* end_ = nullptr;
};

template <class Value, class Host>
class JsonTextWriter {
public:
    JsonTextWriter(Host& host, bool humanReadable, bool sortKeys)
        : host_(host), humanReadable_(humanReadable), sortKeys_(sortKeys) {}

    bool appendValue(const Value& value, std::string& into) {
        switch (value.type()) {
            case Value::Type::Dictionary: return appendDictionary(*value.dictionary(), into);
            case Value::Type::Array: return appendArray(*value.array(), into);
            case Value::Type::String:
                if (jsontext::appendString(*value.string(), into)) return true;
                break;
            case Value::Type::Bool: into += *value.boolean() ? "true" : "false"; return true;
            case Value::Type::Number:
                // NaN and the infinities have no JSON form.
                if (auto text = value.number()->stringValue()) {
                    into += *text;
                    return true;
                }
                break;
            case Value::Type::Null: into += "null"; return true;
            case Value::Type::Object:
                if (auto written = host_.writeObject(value, into, *this)) return *written;
                break;
        }
        host_.fail(1, "JSON serialisation not supported for " + jsontext::classNameOf(value));
        return false;
    }

private:
    void indent(std::string& into) const {
        into.push_back('\n');
        into.append(static_cast<std::size_t>(host_.depth()) * 2, ' ');
    }

    bool appendDictionary(const typename Value::Dictionary& dict, std::string& into) {
        if (!host_.enterNesting()) return false;
        into.push_back('{');
        const auto& entries = dict.entries();
        std::vector<std::size_t> order(entries.size());
        std::iota(order.begin(), order.end(), std::size_t{0});
        if (sortKeys_) {
            // Literal order of the keys' UTF-16 units, as the platform's strings compare.
            std::vector<std::u16string> units(entries.size());
            for (std::size_t i = 0; i < entries.size(); ++i) {
                const std::string* key = entries[i].first.string();
                if (!key) {
                    host_.fail(1, "JSON object key must be string");
                    return false;
                }
                units[i] = fnd::utf8ToUtf16(*key);
            }
            std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return units[a] < units[b]; });
        }
        bool first = true;
        for (std::size_t i : order) {
            const auto& [key, value] = entries[i];
            if (!first) into.push_back(',');
            first = false;
            if (humanReadable_) indent(into);
            const std::string* keyString = key.string();
            if (!keyString || !jsontext::appendString(*keyString, into)) {
                host_.fail(1, "JSON object key must be string");
                return false;
            }
            into += humanReadable_ ? " : " : ":";
            if (!appendValue(value, into)) {
                host_.fail(1, "Unsupported value for key " + *keyString + " in object");
                return false;
            }
        }
        host_.leaveNesting();
        if (humanReadable_ && !entries.empty()) indent(into);
        into.push_back('}');
        return true;
    }

    bool appendArray(const typename Value::Array& array, std::string& into) {
        if (!host_.enterNesting()) return false;
        into.push_back('[');
        bool first = true;
        for (const auto& element : array) {
            if (!first) into.push_back(',');
            first = false;
            if (humanReadable_) indent(into);
            if (!appendValue(element, into)) return false;
        }
        host_.leaveNesting();
        if (humanReadable_ && !array.empty()) indent(into);
        into.push_back(']');
        return true;
    }

    Host& host_;
    bool humanReadable_;
    bool sortKeys_;
};

}  // namespace korvane
