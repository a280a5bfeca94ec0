/*
 * A recursive-descent JSON parser that reads UTF-8 text through the cursor c_, up to end_, and
 * builds a TreeJsonValue tree. fragmentWithString validates the text, sets the cursor, resets
 * depth_ and calls scanValue. scanValue hands objects and arrays to their scanners, which wrap
 * their work in enterNesting and leaveNesting and call scanValue again for each member; everything
 * else goes to scanScalar. A scanner reports failure by returning false after recording an error,
 * and the cursor is cleared when the parse ends. objectWithString adds the rule that the top level
 * must be an object or an array.
 */
#include "online/JSON/TreeJsonParser.h"

#include <array>

#include "fnd/Log.h"
#include "fnd/Strings.h"

namespace korvane {

namespace {

// Bytes that end a plain run inside a string: the quote, the backslash and the control bytes
// (the zero byte ends the text and therefore the run as well).
constexpr std::array<bool, 256> makeStopBytes() {
    std::array<bool, 256> t{};
    for (int b = 0; b < 32; ++b) t[b] = true;
    t['"'] = true;
    t['\\'] = true;
    return t;
}
// Bytes 0x80 and above are not stops, so multi-byte UTF-8 sequences, already validated at entry,
// are copied within plain runs.
constexpr std::array<bool, 256> kStopBytes = makeStopBytes();

bool isWhitespace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// -1 marks a byte that is not a hex digit, which scanHexQuad then reports.
int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Encodes a code point as UTF-8. For example, 0xE9 gives 0xC3 0xA9 (0xC0 | 3, then 0x80 | 0x29),
// and 0x1F600 takes the four-byte branch.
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

}  // namespace

std::optional<TreeJsonValue> TreeJsonParser::objectWithString(std::optional<std::string_view> text) {
    auto value = fragmentWithString(text);
    if (!value) return std::nullopt;
    // Scalars such as "1" or "true" parse as fragments but are refused here.
    if (!value->isDictionary() && !value->isArray()) {
        addErrorWithCode(4, "Valid fragment, but not JSON");
        return std::nullopt;
    }
    return value;
}

std::optional<TreeJsonValue> TreeJsonParser::fragmentWithString(std::optional<std::string_view> text) {
    clearErrorTrace();
    // Absent text and invalid UTF-8 get the same error. clearErrorTrace runs first, so the trace
    // holds only this call's errors.
    if (!text || !fnd::isValidUTF8(*text)) {
        addErrorWithCode(12, "Input was 'nil'");
        return std::nullopt;
    }
    depth_ = 0;
    c_ = text->data();
    end_ = text->data() + text->size();
    TreeJsonValue value;
    bool ok = scanValue(value);
    // Only whitespace may follow the value, so "[1] x" fails here.
    if (ok && !scanIsAtEnd()) {
        addErrorWithCode(10, "Garbage after JSON");
        ok = false;
    }
    c_ = end_ = nullptr;
    // On failure the partly built value is dropped, and only the error trace remains.
    if (!ok) return std::nullopt;
    return value;
}

void TreeJsonParser::skipWhitespace() {
    while (c_ < end_ && isWhitespace(*c_)) ++c_;
}

bool TreeJsonParser::scanIsAtEnd() {
    skipWhitespace();
    return peek() == '\0';
}

// Containers recurse through here: what is not a container goes to scanScalar, so that this
// frame stays small.
bool TreeJsonParser::scanValue(TreeJsonValue& out) {
    skipWhitespace();
    const char ch = peek();
    // The first byte is consumed here, so each scanner starts just past it; at the end of input
    // the cursor does not move.
    if (c_ < end_) ++c_;
    if (ch == '{') return scanRestOfDictionary(out);
    if (ch == '[') return scanRestOfArray(out);
    return scanScalar(ch, out);
}

bool TreeJsonParser::scanScalar(char ch, TreeJsonValue& out) {
    switch (ch) {
        case '"': {
            std::string s;
            if (!scanRestOfString(s)) return false;
            out = TreeJsonValue(std::move(s));
            return true;
        }
        case 'n': return scanRestOfNull(out);
        case 't': return scanRestOfTrue(out);
        case 'f': return scanRestOfFalse(out);
        case '-':
        case '0': case '1': case '2': case '3': case '4':
        case '5': case '6': case '7': case '8': case '9':
            --c_;  // the number scanner reads its first byte itself
            return scanNumber(out);
        case '+':
            addError(2, "Leading + disallowed in number");
            return false;
        case '\0':
            addError(11, "Unexpected end of string");
            return false;
        default:
            addError(3, "Unrecognised leading character");
            return false;
    }
}

void TreeJsonParser::addError(unsigned code, const char* message) { addErrorWithCode(code, message); }

void TreeJsonParser::addKeyError(const std::string& key) {
    addErrorWithCode(3, "Object value expected for key: " + key);
}

// Matches the rest of the literal byte by byte with peekAt and moves the cursor only on a full
// match. "nul" at the end fails on its third letter and leaves c_ just after the 'n'.
bool TreeJsonParser::scanRestOfLiteral(const char* rest, const char* message) {
    std::size_t i = 0;
    for (; rest[i]; ++i) {
        if (peekAt(i) != rest[i]) {
            addErrorWithCode(3, message);
            return false;
        }
    }
    c_ += i;
    return true;
}

bool TreeJsonParser::scanRestOfNull(TreeJsonValue& out) {
    if (!scanRestOfLiteral("ull", "Expected 'null'")) return false;
    out = TreeJsonValue();
    return true;
}

bool TreeJsonParser::scanRestOfFalse(TreeJsonValue& out) {
    if (!scanRestOfLiteral("alse", "Expected 'false'")) return false;
    out = TreeJsonValue(false);
    return true;
}

bool TreeJsonParser::scanRestOfTrue(TreeJsonValue& out) {
    if (!scanRestOfLiteral("rue", "Expected 'true'")) return false;
    out = TreeJsonValue(true);
    return true;
}

// Reads exactly four hex digits, in either case, most significant first, so "00e9" gives 0x00E9. A
// byte that is not a hex digit stops it, with the cursor on that byte.
bool TreeJsonParser::scanHexQuad(std::uint16_t& unit) {
    unsigned v = 0;
    for (int i = 0; i < 4; ++i) {
        const int h = hexValue(peek());
        if (h < 0) {
            addErrorWithCode(6, "Missing hex digit in quad");
            return false;
        }
        ++c_;
        v = (v << 4) | static_cast<unsigned>(h);
    }
    unit = static_cast<std::uint16_t>(v);
    return true;
}

bool TreeJsonParser::scanUnicodeChar(char32_t& ch) {
    std::uint16_t hi = 0;
    if (!scanHexQuad(hi)) {
        addErrorWithCode(6, "Missing hex quad");
        return false;
    }
    // A low surrogate in first place is refused. A unit outside D800 to DFFF is a whole character
    // on its own.
    if (hi >= 0xDC00 && hi <= 0xDFFF) {
        addErrorWithCode(6, "Invalid high character in surrogate pair");
        return false;
    }
    if (hi < 0xD800 || hi >= 0xE000) {
        ch = hi;
        return true;
    }
    std::uint16_t lo = 0;
    if (peek() != '\\' || peekAt(1) != 'u') {
        addErrorWithCode(6, "Missing low character in surrogate pair");
        return false;
    }
    c_ += 2;
    if (!scanHexQuad(lo)) {
        addErrorWithCode(6, "Missing low character in surrogate pair");
        return false;
    }
    if (lo < 0xDC00 || lo > 0xDFFF) {
        addErrorWithCode(6, "Invalid low surrogate char");
        return false;
    }
    ch = 0x10000 + ((static_cast<char32_t>(hi) - 0xD800) << 10) + (static_cast<char32_t>(lo) - 0xDC00);
    return true;
}

bool TreeJsonParser::scanRestOfString(std::string& out) {
    out.clear();
    out.reserve(16);
    for (;;) {
        // The plain run up to the next stop byte, in one piece.
        const char* runStart = c_;
        while (c_ < end_ && !kStopBytes[static_cast<unsigned char>(*c_)]) ++c_;
        out.append(runStart, static_cast<std::size_t>(c_ - runStart));

        // The run stopped on a stop byte or at the end. A quote closes the string, a backslash
        // starts an escape, and anything else is an error.
        const char ch = peek();
        if (ch == '"') {
            ++c_;
            return true;
        }
        if (ch == '\\') {
            ++c_;
            // A backslash as the last byte leaves nothing to escape.
            if (c_ >= end_ || *c_ == '\0') {
                addErrorWithCode(11, "Unexpected EOF while parsing string");
                return false;
            }
            const char e = *c_++;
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
                        addErrorWithCode(6, "Broken unicode character");
                        return false;
                    }
                    appendUtf8(out, cp);
                    break;
                }
                default:
                    addErrorWithCode(8, fnd::format("Illegal escape sequence '0x%x'",
                                                    static_cast<unsigned>(static_cast<unsigned char>(e))));
                    return false;
            }
            continue;
        }
        // A control byte, or the zero byte that ends the text.
        addErrorWithCode(5, fnd::format("Unescaped control character '0x%x'",
                                        static_cast<unsigned>(static_cast<unsigned char>(ch))));
        return false;
    }
}

// Checks the JSON number grammar without converting the text. It takes an optional minus, then a
// single 0 or a run of digits, then an optional fraction and an optional exponent, each of which
// needs at least one digit. "-0.5e+3" passes whole, "01" fails on the leading zero, and "1." fails
// for want of a fraction digit.
bool TreeJsonParser::scanNumber(TreeJsonValue& out) {
    const char* start = c_;
    if (peek() == '-') ++c_;
    if (peek() == '0') {
        ++c_;
        if (isDigit(peek())) {
            addErrorWithCode(2, "Leading 0 disallowed in number");
            return false;
        }
    } else if (!isDigit(peek())) {
        addErrorWithCode(2, "No digits after initial minus");
        return false;
    } else {
        while (isDigit(peek())) ++c_;
    }
    if (peek() == '.') {
        ++c_;
        if (!isDigit(peek())) {
            addErrorWithCode(2, "No digits after decimal point");
            return false;
        }
        while (isDigit(peek())) ++c_;
    }
    if (peek() == 'e' || peek() == 'E') {
        ++c_;
        if (peek() == '-' || peek() == '+') ++c_;
        if (!isDigit(peek())) {
            addErrorWithCode(2, "No digits after exponent");
            return false;
        }
        while (isDigit(peek())) ++c_;
    }
    // The text is a JSON number by now; the decimal keeps it as it is, so making it cannot
    // fail ("Failed creating decimal instance" has no cause left here).
    out = TreeJsonValue(TreeJsonNumber::decimal(std::string(start, static_cast<std::size_t>(c_ - start))));
    return true;
}

// Entered just after '{'. Each pass reads a key string, a ':' and a value, then steps past a comma
// if one follows; a comma followed by '}' is refused. Every key read is handed to dict.set.
bool TreeJsonParser::scanRestOfDictionary(TreeJsonValue& out) {
    if (!enterNesting()) return false;
    TreeJsonDictionary dict;
    for (;;) {
        if (peek() == '\0') {
            addError(11, "End of input while parsing object");
            return false;
        }
        skipWhitespace();
        if (peek() == '}') {
            ++c_;
            leaveNesting();
            out = TreeJsonValue(std::move(dict));
            return true;
        }
        std::string key;
        if (peek() != '"') {
            addError(3, "Object key string expected");
            return false;
        }
        ++c_;
        if (!scanRestOfString(key)) {
            addError(3, "Object key string expected");
            return false;
        }
        skipWhitespace();
        if (peek() != ':') {
            addError(3, "Expected ':' separating key and value");
            return false;
        }
        ++c_;
        TreeJsonValue value;
        // A failed value also records its key, so the trace shows where parsing stopped.
        if (!scanValue(value)) {
            addKeyError(key);
            return false;
        }
        dict.set(std::move(key), std::move(value));
        skipWhitespace();
        if (peek() == ',') {
            ++c_;
            skipWhitespace();
            if (peek() == '}') {
                addError(9, "Trailing comma disallowed in object");
                return false;
            }
        }
    }
}

// Entered just after '['. It runs the same loop as for objects, without keys, and reserves room
// for eight elements up front.
bool TreeJsonParser::scanRestOfArray(TreeJsonValue& out) {
    if (!enterNesting()) return false;
    TreeJsonValue::Array array;
    array.reserve(8);
    for (;;) {
        if (peek() == '\0') {
            addError(11, "End of input while parsing array");
            return false;
        }
        skipWhitespace();
        if (peek() == ']') {
            ++c_;
            leaveNesting();
            out = TreeJsonValue(std::move(array));
            return true;
        }
        TreeJsonValue value;
        if (!scanValue(value)) {
            addError(3, "Expected value while parsing array");
            return false;
        }
        array.push_back(std::move(value));
        skipWhitespace();
        if (peek() == ',') {
            ++c_;
            skipWhitespace();
            // "[1,]" fails here, while "[]" closes at once in the check above.
            if (peek() == ']') {
                addError(9, "Trailing comma disallowed in array");
                return false;
            }
        }
    }
}

}  // namespace korvane
