/*
 * Reads and writes property lists, binary through plistdetail and XML through libplist, converting
 * between libplist trees and Value. Reading caps the size and pre-scans XML nesting before
 * libplist sees the bytes. It then converts the tree under a depth limit and a node budget shared
 * by the whole walk. Writing builds a libplist tree from the Value, refusing a top-level null,
 * invalid UTF-8 and NUL characters, and renders it as XML. Failures become Cocoa-domain errors
 * carrying a reason, and the file helpers add the path to them.
 */
#include "fnd/PropertyList.h"

#include <plist/plist.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "fnd/Files.h"
#include "fnd/PropertyListBinary.h"
#include "fnd/Strings.h"

namespace fnd {

namespace {

Error plistError(std::int64_t code, const std::string& reason) {
    Dictionary info;
    info[kLocalizedDescriptionKey] = reason;
    return Error(kCocoaErrorDomain, code, std::move(info));
}

// Both failure helpers accept a null error pointer and only fill it when one is given.
bool readFail(Error* error, const std::string& reason) {
    if (error) *error = plistError(kPropertyListReadCorruptError, "The data couldn\u2019t be read: " + reason + ".");
    return false;
}

bool writeFail(Error* error, const std::string& reason) {
    if (error) *error = plistError(kPropertyListWriteInvalidError, "The property list couldn\u2019t be written: " + reason + ".");
    return false;
}

struct PlistDeleter {
    // unique_ptr calls this, so an early return in the middle of a conversion frees the whole
    // partial tree.
    void operator()(void* p) const { plist_free(p); }
};
using PlistPtr = std::unique_ptr<void, PlistDeleter>;

// ---- XML depth guard --------------------------------------------------------------------
// libplist recurses over nesting when it frees and converts a tree, so nesting is measured
// before the bytes are handed to it. Comments, CDATA, processing instructions and the
// DOCTYPE are skipped no further than their first terminator, so the count can only err
// high.

bool startsWith(const char* p, const char* end, const char* lit) {
    size_t n = std::strlen(lit);
    // The remaining length is checked before memcmp, so a literal is never compared past end.
    return static_cast<size_t>(end - p) >= n && std::memcmp(p, lit, n) == 0;
}

const char* skipPast(const char* p, const char* end, const char* terminator) {
    size_t n = std::strlen(terminator);
    for (; static_cast<size_t>(end - p) >= n; ++p)
        if (std::memcmp(p, terminator, n) == 0) return p + n;
    // An unterminated construct consumes the rest of the input.
    return end;
}

bool isNameEnd(const char* p, const char* end) {
    // A tag name ends at '>', '/' or whitespace, so a tag such as <arrayx> is not counted as
    // array.
    return p == end || *p == '>' || *p == '/' || *p == ' ' || *p == '\t' || *p == '\r' || *p == '\n';
}

// Counts opening array and dict tags minus closing ones and fails as soon as the depth exceeds
// limit. Example with limit 2: <dict><array><dict> reaches depth 3 and returns false.
// <dict><array/> stays at depth 1, since a self-closing tag is not counted.
bool xmlNestingWithin(const char* p, const char* end, int limit) {
    int depth = 0;
    while (p < end) {
        // Jumps from one '<' to the next, so text between tags is never examined.
        p = static_cast<const char*>(std::memchr(p, '<', static_cast<size_t>(end - p)));
        if (!p) break;
        if (startsWith(p, end, "<!--")) { p = skipPast(p + 4, end, "-->"); continue; }
        if (startsWith(p, end, "<![CDATA[")) { p = skipPast(p + 9, end, "]]>"); continue; }
        if (startsWith(p, end, "<?")) { p = skipPast(p + 2, end, "?>"); continue; }
        if (startsWith(p, end, "<!")) { p = skipPast(p + 2, end, ">"); continue; }
        bool closing = p + 1 < end && p[1] == '/';
        const char* name = p + (closing ? 2 : 1);
        bool container = false;
        for (const char* tag : {"array", "dict"}) {
            size_t n = std::strlen(tag);
            if (static_cast<size_t>(end - name) >= n && std::memcmp(name, tag, n) == 0 &&
                isNameEnd(name + n, end))
                container = true;
        }
        const char* close = static_cast<const char*>(std::memchr(name, '>', static_cast<size_t>(end - name)));
        const char* next = close ? close + 1 : end;
        if (container) {
            // A tag is self-closing when the character just before its '>' is '/'.
            bool selfClosing = close && close > name && close[-1] == '/';
            if (closing) {
                // Stray closing tags never push the depth below zero.
                if (depth > 0) --depth;
            } else if (!selfClosing && ++depth > limit) {
                return false;
            }
        }
        p = next;
    }
    return true;
}

// ---- libplist trees <-> Value -----------------------------------------------------------

bool fromPlist(plist_t node, int depth, Value* out, std::uint64_t* budget, std::string* why) {
    // The root is depth 1, so a node at exactly kMaxPropertyListDepth is still accepted.
    if (depth > kMaxPropertyListDepth) { *why = "nested too deeply"; return false; }
    // The budget is shared by the whole recursion and decremented for each node, so it bounds the
    // total object count, not just one container's size.
    if (*budget == 0) { *why = "too many objects"; return false; }
    --*budget;
    switch (plist_get_node_type(node)) {
    case PLIST_BOOLEAN: {
        uint8_t b = 0;
        plist_get_bool_val(node, &b);
        *out = b != 0;
        return true;
    }
    case PLIST_UINT: {
        uint64_t u = 0;
        plist_get_uint_val(node, &u);
        *out = static_cast<std::int64_t>(u);  // libplist keeps negatives as two's complement
        return true;
    }
    case PLIST_REAL: {
        double d = 0;
        plist_get_real_val(node, &d);
        *out = d;
        return true;
    }
    case PLIST_STRING:
    case PLIST_KEY: {
        uint64_t len = 0;
        const char* s = plist_get_string_ptr(node, &len);
        // libplist passes XML text through unchecked; keep strings UTF-8 so they can be written back.
        *out = plistdetail::sanitizeUTF8(std::string_view(s ? s : "", s ? static_cast<size_t>(len) : 0));
        return true;
    }
    case PLIST_DATE: {
        int32_t sec = 0, usec = 0;
        plist_get_date_val(node, &sec, &usec);
        *out = Date(static_cast<double>(sec) + static_cast<double>(usec) * 1e-6);
        return true;
    }
    case PLIST_DATA: {
        uint64_t len = 0;
        const char* p = plist_get_data_ptr(node, &len);
        Data d;
        if (p && len) d.assign(reinterpret_cast<const std::uint8_t*>(p), reinterpret_cast<const std::uint8_t*>(p) + len);
        *out = std::move(d);
        return true;
    }
    case PLIST_UID: {
        uint64_t u = 0;
        plist_get_uid_val(node, &u);
        Dictionary d;
        // A UID has no Value type of its own, so it becomes a one-key dictionary holding the
        // number under CF$UID.
        d["CF$UID"] = static_cast<std::int64_t>(u);
        *out = std::move(d);
        return true;
    }
    case PLIST_ARRAY: {
        Array a;
        plist_array_iter it = nullptr;
        plist_array_new_iter(node, &it);
        for (;;) {
            plist_t item = nullptr;
            plist_array_next_item(node, it, &item);
            if (!item) break;
            Value v;
            // The iterator is freed on every exit path, including a failed child.
            if (!fromPlist(item, depth + 1, &v, budget, why)) { std::free(it); return false; }
            a.push_back(std::move(v));
        }
        std::free(it);
        *out = std::move(a);
        return true;
    }
    case PLIST_DICT: {
        Dictionary d;
        plist_dict_iter it = nullptr;
        plist_dict_new_iter(node, &it);
        for (;;) {
            char* key = nullptr;
            plist_t item = nullptr;
            plist_dict_next_item(node, it, &key, &item);
            if (!item) { std::free(key); break; }
            Value v;
            bool ok = fromPlist(item, depth + 1, &v, budget, why);
            // Keys are sanitized like strings. A value that fails to convert is not stored, and it
            // ends the walk.
            if (ok) d[plistdetail::sanitizeUTF8(key ? key : "")] = std::move(v);
            std::free(key);
            if (!ok) { std::free(it); return false; }
        }
        std::free(it);
        *out = std::move(d);
        return true;
    }
    default:
        *why = "unknown object type";
        return false;
    }
}

bool checkXMLString(std::string_view s, std::string* why) {
    // Writing refuses a NUL, which would cut short the c_str() handed to libplist, and refuses
    // invalid UTF-8.
    if (s.find('\0') != std::string_view::npos) { *why = "a string holds a NUL character"; return false; }
    if (!isValidUTF8(s)) { *why = "a string is not valid UTF-8"; return false; }
    return true;
}

plist_t toPlist(const Value& v, int depth, std::string* why) {
    if (depth > kMaxPropertyListDepth) { *why = "nested too deeply"; return nullptr; }
    switch (v.type()) {
    // A null fails only when it reaches here, at the top level. Nulls inside arrays and
    // dictionaries are skipped before this call.
    case Value::Type::Null: *why = "a null value has no property-list form"; return nullptr;
    case Value::Type::Bool: return plist_new_bool(v.toBool() ? 1 : 0);
    // Integers go out through libplist's unsigned type by a two's-complement cast, the inverse of
    // the read side.
    case Value::Type::Integer: return plist_new_uint(static_cast<uint64_t>(v.toInteger()));
    case Value::Type::Real: return plist_new_real(v.toReal());
    case Value::Type::String:
        if (!checkXMLString(*v.string(), why)) return nullptr;
        return plist_new_string(v.string()->c_str());
    case Value::Type::Data:
        return plist_new_data(reinterpret_cast<const char*>(v.data()->data()), v.data()->size());
    case Value::Type::Date: {
        // Dates are floored to whole seconds and clamped to the int32 range, and NaN becomes 0.
        // For example, 12.7 gives 12 and 1e12 gives INT32_MAX.
        double t = std::floor(v.date()->timeIntervalSinceReferenceDate());
        if (std::isnan(t)) t = 0;
        t = std::fmax(t, static_cast<double>(INT32_MIN));
        t = std::fmin(t, static_cast<double>(INT32_MAX));
        return plist_new_date(static_cast<int32_t>(t), 0);
    }
    case Value::Type::Array: {
        PlistPtr a(plist_new_array());
        for (const Value& item : *v.array()) {
            if (item.isNull()) continue;
            plist_t child = toPlist(item, depth + 1, why);
            // On failure the partial container is freed by its PlistPtr, and why already holds the
            // child's reason.
            if (!child) return nullptr;
            plist_array_append_item(a.get(), child);
        }
        return a.release();
    }
    case Value::Type::Dictionary: {
        PlistPtr d(plist_new_dict());
        for (const auto& [key, item] : *v.dictionary()) {
            if (item.isNull()) continue;
            if (!checkXMLString(key, why)) return nullptr;
            plist_t child = toPlist(item, depth + 1, why);
            if (!child) return nullptr;
            plist_dict_set_item(d.get(), key.c_str(), child);
        }
        return d.release();
    }
    }
    return nullptr;
}

// Binary is recognised by the bplist magic at the start; anything else is tried as XML.
bool looksBinary(const std::uint8_t* b, size_t n) { return n >= 6 && std::memcmp(b, "bplist", 6) == 0; }

}  // namespace

std::optional<Value> parsePropertyList(const void* bytes, size_t n, PlistFormat* formatOut, Error* error) {
    const auto* b = static_cast<const std::uint8_t*>(bytes);
    if (n == 0 || !b) {
        readFail(error, "the data is empty");
        return std::nullopt;
    }
    // The size cap applies to both formats.
    if (n > kMaxPropertyListBytes) {
        readFail(error, "the data is too large");
        return std::nullopt;
    }
    std::string why;
    if (looksBinary(b, n)) {
        auto v = plistdetail::readBinary(b, n, &why);
        if (!v) {
            readFail(error, why);
            return std::nullopt;
        }
        if (formatOut) *formatOut = PlistFormat::Binary;
        return v;
    }
    const char* text = reinterpret_cast<const char*>(b);
    if (!xmlNestingWithin(text, text + n, kMaxPropertyListDepth)) {
        readFail(error, "nested too deeply");
        return std::nullopt;
    }
    plist_t root = nullptr;
    plist_from_xml(text, static_cast<uint32_t>(n), &root);
    if (!root) {
        readFail(error, "not a property list");
        return std::nullopt;
    }
    // The tree is owned from here on, so every later exit frees it.
    PlistPtr owner(root);
    Value v;
    // Each parse starts with a fresh node budget.
    std::uint64_t budget = plistdetail::kMaxNodes;
    if (!fromPlist(root, 1, &v, &budget, &why)) {
        readFail(error, why);
        return std::nullopt;
    }
    if (formatOut) *formatOut = PlistFormat::XML;
    return v;
}

std::optional<Value> parsePropertyList(const Data& data, PlistFormat* formatOut, Error* error) {
    return parsePropertyList(data.data(), data.size(), formatOut, error);
}

Data serializePropertyList(const Value& value, PlistFormat format, Error* error) {
    std::string why;
    Data out;
    if (format == PlistFormat::Binary) {
        if (!plistdetail::writeBinary(value, &out, &why)) {
            writeFail(error, why);
            return {};
        }
        return out;
    }
    plist_t root = toPlist(value, 1, &why);
    if (!root) {
        writeFail(error, why);
        return {};
    }
    PlistPtr owner(root);
    char* xml = nullptr;
    uint32_t len = 0;
    plist_to_xml(root, &xml, &len);
    if (!xml) {
        writeFail(error, "libplist produced nothing");
        return {};
    }
    out.assign(reinterpret_cast<const std::uint8_t*>(xml), reinterpret_cast<const std::uint8_t*>(xml) + len);
    // The XML buffer is copied out and then released with libplist's own free function.
    plist_to_xml_free(xml);
    return out;
}

std::string propertyListXML(const Value& value) {
    Data d = serializePropertyList(value, PlistFormat::XML);
    // No error is requested here, so a failure shows only as an empty string.
    return std::string(d.begin(), d.end());
}

std::optional<Value> readPropertyListFile(const std::string& path, PlistFormat* formatOut, Error* error) {
    // readFile is given the same size cap that parsing enforces.
    auto bytes = readFile(path, error, kMaxPropertyListBytes);
    if (!bytes) return std::nullopt;
    Error parseError;
    auto v = parsePropertyList(*bytes, formatOut, &parseError);
    if (!v && error) {
        // A parse error gains the file path; errors from readFile are passed through unchanged.
        parseError.userInfo[kFilePathErrorKey] = path;
        *error = std::move(parseError);
    }
    return v;
}

bool writePropertyListFile(const std::string& path, const Value& value, PlistFormat format, Error* error) {
    Error serializeError;
    Data bytes = serializePropertyList(value, format, &serializeError);
    if (bytes.empty()) {
        if (error) {
            serializeError.userInfo[kFilePathErrorKey] = path;
            *error = std::move(serializeError);
        }
        return false;
    }
    // Serialization completes before this call, so a serialization failure returns earlier and
    // never reaches the file write.
    return writeFileAtomically(path, bytes, error);
}

}  // namespace fnd
