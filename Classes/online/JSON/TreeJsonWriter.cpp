/*
 * Turns a value tree into JSON text, compact or indented, with keys sorted on request.
 * stringWithObject accepts only a dictionary or an array at the top, or an object whose proxy
 * chain leads to one; stringWithFragment writes any value. appendValue dispatches on the value's
 * type to the dictionary, array and string writers, which recurse back into it. depth_ and
 * proxyChain_ are shared by the whole recursion. On failure, each level adds its error on the way
 * out, so the innermost reason is added first.
 */
#include "online/JSON/TreeJsonWriter.h"

#include <algorithm>
#include <array>
#include <numeric>

#include "fnd/Log.h"
#include "fnd/Strings.h"

namespace korvane {

namespace {

// Characters a written string must escape: the control characters, the quote and the backslash.
constexpr std::array<bool, 256> makeEscapeSet() {
    std::array<bool, 256> t{};
    // Only bytes below 32, the quote and the backslash are marked; bytes from 128 up (UTF-8
    // sequences) and DEL pass through unescaped.
    for (int b = 0; b < 32; ++b) t[b] = true;
    t['"'] = true;
    t['\\'] = true;
    return t;
}
constexpr std::array<bool, 256> kEscapeSet = makeEscapeSet();

// A proxy that stands for itself (directly or through a few others) would never end.
constexpr unsigned kProxyChainLimit = 64;

std::string classNameOf(const TreeJsonValue& v) {
    switch (v.type()) {
        case TreeJsonValue::Type::Null: return "NSNull";
        case TreeJsonValue::Type::Bool:
        case TreeJsonValue::Type::Number: return "NSNumber";
        case TreeJsonValue::Type::String: return "NSString";
        case TreeJsonValue::Type::Array: return "NSArray";
        case TreeJsonValue::Type::Dictionary: return "NSDictionary";
        // Objects report their own class name; a null pointer reports "nil".
        case TreeJsonValue::Type::Object: return *v.object() ? (*v.object())->className() : "nil";
    }
    return "nil";
}

}  // namespace

std::optional<std::string> TreeJsonWriter::stringWithObject(const TreeJsonValue& value) {
    if (value.isDictionary() || value.isArray()) return stringWithFragment(value);
    // Other objects are replaced by their proxy, up to kProxyChainLimit hops; any other scalar
    // gets error 4.
    if (const auto* obj = value.object(); obj && *obj && proxyChain_ < kProxyChainLimit) {
        if (auto proxy = (*obj)->proxyForJson()) {
            ++proxyChain_;
            auto out = stringWithObject(*proxy);
            --proxyChain_;
            return out;
        }
    }
    // The trace is cleared first, so after this refusal error 4 is its only entry.
    clearErrorTrace();
    addErrorWithCode(4, "Not valid type for JSON");
    return std::nullopt;
}

std::optional<std::string> TreeJsonWriter::stringWithFragment(const TreeJsonValue& value) {
    clearErrorTrace();
    // Reset on each call because a failed nested write returns before leaveNesting, which would
    // leave depth_ raised.
    depth_ = 0;
    std::string out;
    out.reserve(128);
    // Saved and restored so that the write leaves proxyChain_ as it found it, whichever path
    // appendValue returns by; the count from stringWithObject's hops stays in effect during the
    // write.
    const unsigned savedChain = proxyChain_;
    const bool ok = appendValue(value, out);
    proxyChain_ = savedChain;
    if (!ok) return std::nullopt;
    return out;
}

bool TreeJsonWriter::appendValue(const TreeJsonValue& value, std::string& into) {
    switch (value.type()) {
        case TreeJsonValue::Type::Dictionary: return appendDictionary(*value.dictionary(), into);
        case TreeJsonValue::Type::Array: return appendArray(*value.array(), into);
        case TreeJsonValue::Type::String:
            // Invalid UTF-8 in a string, and numbers without text (NaN and the infinities), break
            // to the shared error naming the class.
            if (appendString(*value.string(), into)) return true;
            break;
        case TreeJsonValue::Type::Bool:
            into += *value.boolean() ? "true" : "false";
            return true;
        case TreeJsonValue::Type::Number:
            if (auto text = value.number()->stringValue()) {
                into += *text;
                return true;
            }
            break;
        case TreeJsonValue::Type::Null:
            into += "null";
            return true;
        case TreeJsonValue::Type::Object: {
            const auto& obj = *value.object();
            std::optional<TreeJsonValue> proxy;
            // A null object, or a chain already 64 hops long, leaves proxy empty and falls through
            // to the error.
            if (obj && proxyChain_ < kProxyChainLimit) proxy = obj->proxyForJson();
            if (!proxy) break;
            // The proxy is written in the object's place; its failure is its own.
            ++proxyChain_;
            const bool ok = appendValue(*proxy, into);
            --proxyChain_;
            return ok;
        }
    }
    // Added after any inner error, so the trace reads from the innermost failure outward.
    addErrorWithCode(1, "JSON serialisation not supported for " + classNameOf(value));
    return false;
}

void TreeJsonWriter::indent(std::string& into) const {
    into.push_back('\n');
    // Two spaces per nesting level, e.g. depth 3 gives a newline and six spaces.
    into.append(static_cast<std::size_t>(depth_) * 2, ' ');
}

bool TreeJsonWriter::appendDictionary(const TreeJsonDictionary& dict, std::string& into) {
    if (!enterNesting()) return false;
    into.push_back('{');
    const char* separator = humanReadable_ ? " : " : ":";

    const auto& entries = dict.entries();
    std::vector<std::size_t> order(entries.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    if (sortKeys_) {
        // Literal order of the keys' UTF-16 units, as the platform's strings compare.
        std::vector<std::u16string> units(entries.size());
        for (std::size_t i = 0; i < entries.size(); ++i) {
            const std::string* key = entries[i].first.string();
            // Every key is checked before sorting, so the comparator never meets a missing key.
            if (!key) {
                addErrorWithCode(1, "JSON object key must be string");
                return false;
            }
            units[i] = fnd::utf8ToUtf16(*key);
        }
        // Stable, so keys that compare equal keep their insertion order.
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
        // Checked again here because unsorted output skips the check above.
        if (!keyString) {
            addErrorWithCode(1, "JSON object key must be string");
            return false;
        }
        if (!appendString(*keyString, into)) {
            addErrorWithCode(1, "JSON object key must be string");
            return false;
        }
        into += separator;
        if (!appendValue(value, into)) {
            addErrorWithCode(1, "Unsupported value for key " + *keyString + " in object");
            return false;
        }
    }
    // Nesting is left before the closing indent, so the bracket lines up with the parent's level;
    // an empty dictionary stays "{}" without a newline.
    leaveNesting();
    if (humanReadable_ && !entries.empty()) indent(into);
    into.push_back('}');
    return true;
}

bool TreeJsonWriter::appendArray(const TreeJsonValue::Array& array, std::string& into) {
    if (!enterNesting()) return false;
    into.push_back('[');
    bool first = true;
    for (const auto& element : array) {
        if (!first) into.push_back(',');
        first = false;
        if (humanReadable_) indent(into);
        if (!appendValue(element, into)) return false;
    }
    leaveNesting();
    if (humanReadable_ && !array.empty()) indent(into);
    into.push_back(']');
    return true;
}

bool TreeJsonWriter::appendString(std::string_view s, std::string& into) {
    // A string the platform could not hold has no JSON form either.
    if (!fnd::isValidUTF8(s)) return false;
    into.push_back('"');
    const bool needsEscape = std::any_of(s.begin(), s.end(),
                                         [](char c) { return kEscapeSet[static_cast<unsigned char>(c)]; });
    // Fast path: a string with nothing to escape is appended in one piece.
    if (!needsEscape) {
        into.append(s);
    } else {
        for (char c : s) {
            switch (c) {
                case '"': into += "\\\""; break;
                case '\\': into += "\\\\"; break;
                case '\b': into += "\\b"; break;
                case '\t': into += "\\t"; break;
                case '\n': into += "\\n"; break;
                case '\f': into += "\\f"; break;
                case '\r': into += "\\r"; break;
                default:
                    if (static_cast<unsigned char>(c) < 32) {
                        into += fnd::format("\\u%04x", static_cast<unsigned>(c));
                    } else {
                        into.push_back(c);  // the slash and non-ASCII characters stay as they are
                    }
            }
        }
    }
    into.push_back('"');
    return true;
}

}  // namespace korvane
