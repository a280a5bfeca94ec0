#include "Teal_TreeJSON.h"

#include <algorithm>
#include <array>
#include <numeric>
#include <vector>

#include "fnd/Log.h"
#include "fnd/Strings.h"

namespace korvane {

const char* const TealJSONErrorDomain = "org.quillomer.JSON.ErrorDomain";

namespace {

// Characters a written string must escape: the quote, the backslash and the control
// characters (the zero character too: left raw it would make the text invalid JSON).
constexpr std::array<bool, 256> makeEscapeTable() {
    std::array<bool, 256> t{};
    for (int b = 0; b < 32; ++b) t[b] = true;
    t['"'] = true;
    t['\\'] = true;
    return t;
}
constexpr std::array<bool, 256> kEscapeTable = makeEscapeTable();

// The C locale's white space.
bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

void appendUtf8(std::string& s, char32_t cp) {
    if (cp < 0x80) {
        s.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        s.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        s.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        s.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        s.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        s.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        s.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        s.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        s.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        s.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

// An error of this domain; the cause, when given, is moved in underneath.
fnd::Error makeError(int code, std::string message, fnd::Error* cause = nullptr) {
    fnd::Dictionary info;
    info[fnd::kLocalizedDescriptionKey] = std::move(message);
    if (cause) {
        fnd::Dictionary under;
        under["domain"] = std::move(cause->domain);
        under["code"] = static_cast<long long>(cause->code);
        under["userInfo"] = fnd::Value(std::move(cause->userInfo));
        info[fnd::kUnderlyingErrorKey] = fnd::Value(std::move(under));
    }
    return fnd::Error(TealJSONErrorDomain, code, std::move(info));
}

// Replaces the error by one that has it as its cause; kept out of line so that the recursive
// scanners' frames do not hold the temporaries.
//
// Chains stop growing at kMaxErrorChain errors: beyond that the new error takes the place of
// the outermost one, keeping its causes, so a chain holds the outermost error and the
// innermost causes. Unbounded chains from deep input would be as deep to copy and destroy.
constexpr int kMaxErrorChain = 256;

int chainLength(const fnd::Error& error) {
    int n = 1;
    const fnd::Dictionary* info = &error.userInfo;
    for (;;) {
        auto it = info->find(fnd::kUnderlyingErrorKey);
        if (it == info->end() || !it->second.isDictionary()) return n;
        ++n;
        info = it->second["userInfo"].dictionary();
        if (!info || n >= kMaxErrorChain) return n;
    }
}

[[gnu::noinline]] void wrap(fnd::Error& error, int code, std::string message) {
    if (chainLength(error) < kMaxErrorChain) {
        error = makeError(code, std::move(message), &error);
        return;
    }
    fnd::Error replaced = makeError(code, std::move(message));
    auto it = error.userInfo.find(fnd::kUnderlyingErrorKey);
    if (it != error.userInfo.end()) replaced.userInfo[fnd::kUnderlyingErrorKey] = std::move(it->second);
    error = std::move(replaced);
}

[[gnu::noinline]] void wrapForKey(fnd::Error& error, const std::string& key) {
    wrap(error, 3, "Object value expected for key: " + key);
}

[[gnu::noinline]] void fail(fnd::Error& error, int code, const char* message) { error = makeError(code, message); }

std::string classNameOf(const TealJsonValue& v) {
    switch (v.type()) {
        case TealJsonValue::Type::Null: return "NSNull";
        case TealJsonValue::Type::Bool:
        case TealJsonValue::Type::Number: return "NSNumber";
        case TealJsonValue::Type::String: return "NSString";
        case TealJsonValue::Type::Array: return "NSArray";
        case TealJsonValue::Type::Dictionary: return "NSDictionary";
        case TealJsonValue::Type::Object: return *v.object() ? (*v.object())->className() : "nil";
    }
    return "nil";
}

}  // namespace

std::optional<fnd::Error> Teal_TreeJSON::underlyingError(const fnd::Error& error) {
    auto it = error.userInfo.find(fnd::kUnderlyingErrorKey);
    if (it == error.userInfo.end() || !it->second.isDictionary()) return std::nullopt;
    const fnd::Value& u = it->second;
    fnd::Error out;
    out.domain = u["domain"].toString().value_or("");
    out.code = u["code"].toInteger();
    if (const fnd::Dictionary* info = u["userInfo"].dictionary()) out.userInfo = *info;
    return out;
}

std::vector<fnd::Error> Teal_TreeJSON::errorChain(const fnd::Error& error) {
    std::vector<fnd::Error> out;
    auto strip = [](const fnd::Dictionary& info) {
        fnd::Dictionary copy;
        for (const auto& [k, v] : info) {
            if (k != fnd::kUnderlyingErrorKey) copy.emplace(k, v);
        }
        return copy;
    };
    out.emplace_back(error.domain, error.code, strip(error.userInfo));
    const fnd::Dictionary* info = &error.userInfo;
    for (;;) {
        auto it = info->find(fnd::kUnderlyingErrorKey);
        if (it == info->end() || !it->second.isDictionary()) break;
        const fnd::Value& u = it->second;
        const fnd::Dictionary* inner = u["userInfo"].dictionary();
        static const fnd::Dictionary kEmpty;
        out.emplace_back(u["domain"].toString().value_or(""), u["code"].toInteger(), strip(inner ? *inner : kEmpty));
        if (!inner) break;
        info = inner;
    }
    return out;
}

// ---- reading ----

std::optional<TealJsonValue> Teal_TreeJSON::objectWithString(std::optional<std::string_view> text,
                                                             fnd::Error* error) {
    return objectWithString(text, false, error);
}

std::optional<TealJsonValue> Teal_TreeJSON::fragmentWithString(std::optional<std::string_view> text,
                                                               fnd::Error* error) {
    return objectWithString(text, true, error);
}

std::optional<TealJsonValue> Teal_TreeJSON::objectWithString(std::optional<std::string_view> text,
                                                             bool allowScalar, fnd::Error* error) {
    fnd::Error failure;
    TealJsonValue value;
    bool ok = false;
    if (!text || !fnd::isValidUTF8(*text)) {
        failure = makeError(12, "Input was 'nil'");
    } else {
        depth_ = 0;
        c_ = text->data();
        end_ = text->data() + text->size();
        ok = scanValue(value, failure);
        if (ok) {
            skipWhitespace();
            if (peek() != '\0') {
                failure = makeError(10, "Garbage after JSON");
                ok = false;
            }
        }
        if (ok && !allowScalar && !value.isDictionary() && !value.isArray()) {
            failure = makeError(4, "Valid fragment, but not JSON");
            ok = false;
        }
        c_ = end_ = nullptr;
    }
    if (!ok) {
        if (error) *error = std::move(failure);
        return std::nullopt;
    }
    return value;
}

void Teal_TreeJSON::skipWhitespace() {
    while (c_ < end_ && isSpace(*c_)) ++c_;
}

bool Teal_TreeJSON::enterNesting(fnd::Error& error) {
    ++depth_;
    if (depth_ > maxDepth_ || depth_ > kNestingCeiling) {
        error = makeError(7, "Nested too deep");
        return false;
    }
    return true;
}

// Containers recurse through here: what is not a container goes to scanScalar, so that this
// frame stays small.
bool Teal_TreeJSON::scanValue(TealJsonValue& out, fnd::Error& error) {
    skipWhitespace();
    const char ch = peek();
    if (c_ < end_) ++c_;
    if (ch == '{') return scanRestOfDictionary(out, error);
    if (ch == '[') return scanRestOfArray(out, error);
    return scanScalar(ch, out, error);
}

bool Teal_TreeJSON::scanScalar(char ch, TealJsonValue& out, fnd::Error& error) {
    switch (ch) {
        case '"': {
            std::string s;
            if (!scanRestOfString(s, error)) return false;
            out = TealJsonValue(std::move(s));
            return true;
        }
        case 'f':
            if (!scanLiteral("alse", "Expected 'false'", error)) return false;
            out = TealJsonValue(false);
            return true;
        case 't':
            if (!scanLiteral("rue", "Expected 'true'", error)) return false;
            out = TealJsonValue(true);
            return true;
        case 'n':
            if (!scanLiteral("ull", "Expected 'null'", error)) return false;
            out = TealJsonValue();
            return true;
        case '-':
        case '0': case '1': case '2': case '3': case '4':
        case '5': case '6': case '7': case '8': case '9':
            --c_;
            return scanNumber(out, error);
        case '+':
            error = makeError(2, "Leading + disallowed in number");
            return false;
        case '\0':
            error = makeError(11, "Unexpected end of string");
            return false;
        default:
            error = makeError(3, "Unrecognised leading character");
            return false;
    }
}

bool Teal_TreeJSON::scanLiteral(const char* rest, const char* message, fnd::Error& error) {
    std::size_t i = 0;
    for (; rest[i]; ++i) {
        if (peekAt(i) != rest[i]) {
            error = makeError(3, message);
            return false;
        }
    }
    c_ += i;
    return true;
}

bool Teal_TreeJSON::scanHexQuad(std::uint16_t& unit, fnd::Error& error) {
    unsigned v = 0;
    for (int i = 0; i < 4; ++i) {
        const int h = hexValue(peek());
        if (h < 0) {
            error = makeError(6, "Missing hex digit in quad");
            return false;
        }
        ++c_;
        v = (v << 4) | static_cast<unsigned>(h);
    }
    unit = static_cast<std::uint16_t>(v);
    return true;
}

bool Teal_TreeJSON::scanUnicodeChar(char32_t& ch, fnd::Error& error) {
    std::uint16_t hi = 0;
    if (!scanHexQuad(hi, error)) {
        error = makeError(6, "Missing hex quad");
        return false;
    }
    if (hi >= 0xDC00 && hi <= 0xDFFF) {
        error = makeError(6, "Invalid high character in surrogate pair");
        return false;
    }
    if (hi < 0xD800 || hi >= 0xE000) {
        ch = hi;
        return true;
    }
    if (peek() != '\\' || peekAt(1) != 'u') {
        error = makeError(6, "Missing low character in surrogate pair");
        return false;
    }
    c_ += 2;
    std::uint16_t lo = 0;
    if (!scanHexQuad(lo, error)) {
        error = makeError(6, "Missing low character in surrogate pair", &error);
        return false;
    }
    if (lo < 0xDC00 || lo > 0xDFFF) {
        error = makeError(6, "Invalid low surrogate char");
        return false;
    }
    ch = 0x10000 + ((static_cast<char32_t>(hi) - 0xD800) << 10) + (static_cast<char32_t>(lo) - 0xDC00);
    return true;
}

bool Teal_TreeJSON::scanRestOfString(std::string& out, fnd::Error& error) {
    out.clear();
    for (;;) {
        const char* runStart = c_;
        while (c_ < end_ && !kEscapeTable[static_cast<unsigned char>(*c_)]) ++c_;
        out.append(runStart, static_cast<std::size_t>(c_ - runStart));

        const char ch = peek();
        if (ch == '\0') {
            error = makeError(11, "Unexpected EOF while parsing string");
            return false;
        }
        ++c_;
        if (ch == '"') return true;
        if (ch != '\\') {
            error = makeError(5, fnd::format("Unescaped control character '0x%x'",
                                             static_cast<unsigned>(static_cast<unsigned char>(ch))));
            return false;
        }
        const char e = peek();
        if (e == '\0') {
            error = makeError(11, "Unexpected EOF while parsing string");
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
                if (!scanUnicodeChar(cp, error)) {
                    error = makeError(6, "Broken unicode character", &error);
                    return false;
                }
                appendUtf8(out, cp);
                break;
            }
            default:
                error = makeError(8, fnd::format("Illegal escape sequence '0x%x'",
                                                 static_cast<unsigned>(static_cast<unsigned char>(e))));
                return false;
        }
    }
}

bool Teal_TreeJSON::scanNumber(TealJsonValue& out, fnd::Error& error) {
    const char* start = c_;
    if (peek() == '-') ++c_;
    if (peek() == '0') {
        ++c_;
        if (isDigit(peek())) {
            error = makeError(2, "Leading 0 disallowed in number");
            return false;
        }
    } else if (!isDigit(peek())) {
        error = makeError(2, "No digits after initial minus");
        return false;
    } else {
        while (isDigit(peek())) ++c_;
    }
    if (peek() == '.') {
        ++c_;
        if (!isDigit(peek())) {
            error = makeError(2, "No digits after decimal point");
            return false;
        }
        while (isDigit(peek())) ++c_;
    }
    if (peek() == 'e' || peek() == 'E') {
        ++c_;
        if (peek() == '-' || peek() == '+') ++c_;
        if (!isDigit(peek())) {
            error = makeError(2, "No digits after exponent");
            return false;
        }
        while (isDigit(peek())) ++c_;
    }
    // The decimal keeps the checked text as it is, so making it cannot fail.
    out = TealJsonValue(TealJsonNumber::decimal(std::string(start, static_cast<std::size_t>(c_ - start))));
    return true;
}

bool Teal_TreeJSON::scanRestOfDictionary(TealJsonValue& out, fnd::Error& error) {
    if (!enterNesting(error)) return false;
    TealJsonDictionary dict;
    for (;;) {
        skipWhitespace();
        const char ch = peek();
        if (ch == '\0') {
            fail(error, 11, "End of input while parsing object");
            return false;
        }
        if (ch == '}') {
            ++c_;
            --depth_;
            out = TealJsonValue(std::move(dict));
            return true;
        }
        if (ch != '"') {
            fail(error, 3, "Object key string expected");
            return false;
        }
        ++c_;
        std::string key;
        if (!scanRestOfString(key, error)) {
            wrap(error, 3, "Object key string expected");
            return false;
        }
        skipWhitespace();
        if (peek() != ':') {
            fail(error, 3, "Expected ':' separating key and value");
            return false;
        }
        ++c_;
        TealJsonValue value;
        if (!scanValue(value, error)) {
            wrapForKey(error, key);
            return false;
        }
        dict.set(std::move(key), std::move(value));
        skipWhitespace();
        if (peek() == ',') {
            ++c_;
            skipWhitespace();
            if (peek() == '}') {
                fail(error, 9, "Trailing comma disallowed in object");
                return false;
            }
        }
    }
}

bool Teal_TreeJSON::scanRestOfArray(TealJsonValue& out, fnd::Error& error) {
    if (!enterNesting(error)) return false;
    TealJsonValue::Array array;
    for (;;) {
        skipWhitespace();
        const char ch = peek();
        if (ch == '\0') {
            fail(error, 11, "End of input while parsing array");
            return false;
        }
        if (ch == ']') {
            ++c_;
            --depth_;
            out = TealJsonValue(std::move(array));
            return true;
        }
        TealJsonValue value;
        if (!scanValue(value, error)) {
            wrap(error, 3, "Expected value while parsing array");
            return false;
        }
        array.push_back(std::move(value));
        skipWhitespace();
        if (peek() == ',') {
            ++c_;
            skipWhitespace();
            if (peek() == ']') {
                fail(error, 9, "Trailing comma disallowed in array");
                return false;
            }
        }
    }
}

// ---- writing ----

std::optional<std::string> Teal_TreeJSON::stringWithObject(const TealJsonValue& value, fnd::Error* error) {
    return stringWithObject(value, false, error);
}

std::optional<std::string> Teal_TreeJSON::stringWithFragment(const TealJsonValue& value, fnd::Error* error) {
    return stringWithObject(value, true, error);
}

std::optional<std::string> Teal_TreeJSON::stringWithObject(const TealJsonValue& value, bool allowScalar,
                                                           fnd::Error* error) {
    depth_ = 0;
    fnd::Error failure;
    std::string out;
    bool ok = false;
    if (!allowScalar && !value.isDictionary() && !value.isArray()) {
        failure = makeError(4, "Not valid type for JSON");
    } else {
        ok = appendValue(value, out, failure);
    }
    if (!ok) {
        if (error) *error = std::move(failure);
        return std::nullopt;
    }
    return out;
}

void Teal_TreeJSON::indent(std::string& into) const {
    into.push_back('\n');
    into.append(static_cast<std::size_t>(depth_) * 2, ' ');
}

bool Teal_TreeJSON::appendValue(const TealJsonValue& value, std::string& into, fnd::Error& error) {
    switch (value.type()) {
        case TealJsonValue::Type::Dictionary: return appendDictionary(*value.dictionary(), into, error);
        case TealJsonValue::Type::Array: return appendArray(*value.array(), into, error);
        case TealJsonValue::Type::String:
            if (appendString(*value.string(), into)) return true;
            break;
        case TealJsonValue::Type::Bool:
            into += *value.boolean() ? "true" : "false";
            return true;
        case TealJsonValue::Type::Number:
            // NaN and the infinities have no JSON form.
            if (auto text = value.number()->stringValue()) {
                into += *text;
                return true;
            }
            break;
        case TealJsonValue::Type::Null:
            into += "null";
            return true;
        case TealJsonValue::Type::Object:
            if (const auto& obj = *value.object()) {
                auto text = obj->stringValue();
                if (!text) text = obj->description();
                if (text && appendString(*text, into)) return true;
            }
            break;
    }
    error = makeError(1, "JSON serialisation not supported for " + classNameOf(value));
    return false;
}

bool Teal_TreeJSON::appendDictionary(const TealJsonDictionary& dict, std::string& into, fnd::Error& error) {
    // Writing has no limit of its own; the ceiling keeps the stack safe.
    if (++depth_ > kNestingCeiling) {
        error = makeError(7, "Nested too deep");
        return false;
    }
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
                error = makeError(1, "JSON object key must be string");
                return false;
            }
            units[i] = fnd::utf8ToUtf16(*key);
        }
        std::stable_sort(order.begin(), order.end(),
                         [&](std::size_t a, std::size_t b) { return units[a] < units[b]; });
    }
    bool first = true;
    for (std::size_t i : order) {
        const auto& [key, value] = entries[i];
        if (!first) into.push_back(',');
        first = false;
        if (humanReadable_) indent(into);
        const std::string* keyString = key.string();
        if (!keyString || !appendString(*keyString, into)) {
            error = makeError(1, "JSON object key must be string");
            return false;
        }
        into += humanReadable_ ? " : " : ":";
        if (!appendValue(value, into, error)) {
            error = makeError(1, "Unsupported value for key " + *keyString + " in object");
            return false;
        }
    }
    --depth_;
    if (humanReadable_ && !entries.empty()) indent(into);
    into.push_back('}');
    return true;
}

bool Teal_TreeJSON::appendArray(const TealJsonValue::Array& array, std::string& into, fnd::Error& error) {
    if (++depth_ > kNestingCeiling) {
        error = makeError(7, "Nested too deep");
        return false;
    }
    into.push_back('[');
    bool first = true;
    for (const auto& element : array) {
        if (!first) into.push_back(',');
        first = false;
        if (humanReadable_) indent(into);
        if (!appendValue(element, into, error)) return false;
    }
    --depth_;
    if (humanReadable_ && !array.empty()) indent(into);
    into.push_back(']');
    return true;
}

bool Teal_TreeJSON::appendString(std::string_view s, std::string& into) {
    // A string the platform could not hold has no JSON form either.
    if (!fnd::isValidUTF8(s)) return false;
    into.push_back('"');
    const bool plain = std::none_of(s.begin(), s.end(),
                                    [](char c) { return kEscapeTable[static_cast<unsigned char>(c)]; });
    if (plain) {
        into.append(s);
    } else {
        for (char c : s) {
            switch (c) {
                case '"': into += "\\\""; break;
                case '\\': into += "\\\\"; break;
                case '\t': into += "\\t"; break;
                case '\n': into += "\\n"; break;
                case '\r': into += "\\r"; break;
                case '\b': into += "\\b"; break;
                case '\f': into += "\\f"; break;
                default:
                    if (static_cast<unsigned char>(c) < 32) {
                        into += fnd::format("\\u%04x", static_cast<unsigned>(c));
                    } else {
                        into.push_back(c);
                    }
            }
        }
    }
    into.push_back('"');
    return true;
}

}  // namespace korvane
