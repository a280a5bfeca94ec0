/*
 * Writes fnd::Value trees as compact JSON bytes. Each serialize entry point builds a std::string
 * through append, appendNumber or appendString, then copies it into fnd::Data. append dispatches
 * on the value's type and recurses into arrays and dictionaries with a depth count. Booleans go
 * through appendNumber, and data is written as a string only when it is valid UTF-8. Dates,
 * non-finite reals, invalid UTF-8 data and nesting that is too deep throw std::invalid_argument,
 * so no bytes are returned.
 */
#include "Mediator/internal/PlainJSONDataSerializer.h"

#include <charconv>
#include <cmath>
#include <stdexcept>
#include <string>

#include "fnd/Log.h"
#include "fnd/Strings.h"

namespace korvane {

namespace {

// Made once per process (thread-safe statics stand in for the class-named lock).
const std::string& nullText() {
    static const std::string s = "null";
    return s;
}
const std::string& trueText() {
    static const std::string s = "true";
    return s;
}
const std::string& falseText() {
    static const std::string s = "false";
    return s;
}

// A value nested deeper than this would exhaust the stack.
constexpr unsigned kMaxNesting = 4096;

// Copies the text byte for byte, with no terminator.
fnd::Data bytesOf(const std::string& s) { return fnd::Data(s.begin(), s.end()); }

}  // namespace

fnd::Data PlainJSONDataSerializer::serializeObject(const fnd::Value& value) const {
    std::string out;
    // The top value counts as depth 0.
    append(value, out, 0);
    return bytesOf(out);
}

fnd::Data PlainJSONDataSerializer::serializeNull() const { return bytesOf(nullText()); }

fnd::Data PlainJSONDataSerializer::serializeNumber(const fnd::Value& number) const {
    std::string out;
    appendNumber(number, out);
    return bytesOf(out);
}

fnd::Data PlainJSONDataSerializer::serializeString(std::string_view string) const {
    std::string out;
    appendString(string, out);
    return bytesOf(out);
}

fnd::Data PlainJSONDataSerializer::serializeArray(const fnd::Array& array) const {
    // Wrapped in a Value so arrays share append's depth check; serializeDictionary below does the
    // same.
    return serializeObject(fnd::Value(array));
}

fnd::Data PlainJSONDataSerializer::serializeDictionary(const fnd::Dictionary& dictionary) const {
    return serializeObject(fnd::Value(dictionary));
}

void PlainJSONDataSerializer::append(const fnd::Value& value, std::string& out, unsigned depth) const {
    switch (value.type()) {
        case fnd::Value::Type::Null: out += nullText(); return;
        case fnd::Value::Type::Bool:
        case fnd::Value::Type::Integer:
        case fnd::Value::Type::Real: appendNumber(value, out); return;
        case fnd::Value::Type::String: appendString(*value.string(), out); return;
        case fnd::Value::Type::Data: {
            const fnd::Data& d = *value.data();
            // The error message gives only the byte count, never the bytes themselves.
            std::string text(d.begin(), d.end());
            if (!fnd::isValidUTF8(text)) {
                throw std::invalid_argument(fnd::format("Could not serialize object '<%zu bytes>'", d.size()));
            }
            appendString(text, out);
            return;
        }
        case fnd::Value::Type::Date: throw std::invalid_argument("Cannot serialize data of type 'Date'");
        case fnd::Value::Type::Array: {
            // Depth is checked before the bracket is written. The outermost container is at depth
            // 0, so 4096 nested levels pass and a 4097th throws.
            if (depth >= kMaxNesting) throw std::invalid_argument("Could not serialize object '<nested too deep>'");
            out.push_back('[');
            bool first = true;
            for (const auto& e : *value.array()) {
                if (!first) out.push_back(',');
                first = false;
                append(e, out, depth + 1);
            }
            out.push_back(']');
            return;
        }
        case fnd::Value::Type::Dictionary: {
            if (depth >= kMaxNesting) throw std::invalid_argument("Could not serialize object '<nested too deep>'");
            out.push_back('{');
            bool first = true;
            // Entries are written in the dictionary's own iteration order, with no sorting here.
            for (const auto& [k, e] : *value.dictionary()) {
                if (!first) out.push_back(',');
                first = false;
                appendString(k, out);
                out.push_back(':');
                append(e, out, depth + 1);
            }
            out.push_back('}');
            return;
        }
    }
}

void PlainJSONDataSerializer::appendNumber(const fnd::Value& number, std::string& out) const {
    switch (number.type()) {
        // Booleans come out as true or false, not as 1 or 0.
        case fnd::Value::Type::Bool: out += number.toBool() ? trueText() : falseText(); return;
        case fnd::Value::Type::Integer: out += std::to_string(number.toInteger()); return;
        case fnd::Value::Type::Real: {
            const double d = number.toReal();
            if (!std::isfinite(d)) {
                throw std::invalid_argument(std::string("Could not serialize object '") +
                                            (std::isnan(d) ? "nan" : d > 0 ? "inf" : "-inf") + "'");
            }
            char buf[64];
            // Without a format argument, to_chars writes the shortest text that reads back to the
            // same double, so 0.1 becomes "0.1".
            auto r = std::to_chars(buf, buf + sizeof buf, d);
            // "1e21", not "1e+21": the reader's number characters have no "+".
            for (const char* p = buf; p != r.ptr; ++p) {
                if (*p == '+' && p > buf && p[-1] == 'e') continue;
                out.push_back(*p);
            }
            return;
        }
        // Any other type, such as a string handed to serializeNumber, throws.
        default: throw std::invalid_argument("Cannot serialize data of type 'not a number'");
    }
}

void PlainJSONDataSerializer::appendString(std::string_view s, std::string& out) const {
    out.push_back('"');
    for (char c : s) {
        switch (c) {
            case '\\': out += "\\\\"; break;
            case '"': out += "\\\""; break;
            // Slashes are written as \/, which JSON readers decode back to '/'.
            case '/': out += "\\/"; break;
            case '\b': out += "\\b"; break;
            case '\f': out += "\\f"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                if (static_cast<unsigned char>(c) < 32) {
                    out += fnd::format("\\u%04x", static_cast<unsigned>(c));
                } else {
                    out.push_back(c);
                }
        }
    }
    out.push_back('"');
}

}  // namespace korvane
