/*
 * Reads and writes the binary property-list form: an 8-byte header, then the objects, then an
 * offset table giving each object's start, then a 32-byte trailer. The trailer holds the table's
 * entry widths, the object count, the root's index and the table's position. Reader checks the
 * trailer first, then walks recursively from the root through object references, bounding depth,
 * visited nodes and expanded bytes. Writer flattens the value tree in pre-order into a list of
 * objects, sharing equal strings. It then emits the objects, the offset table and the trailer,
 * choosing the narrowest widths that fit. The UTF-8 helpers serve both directions and
 * sanitizeUTF8.
 */
#include "fnd/PropertyListBinary.h"

#include <cstring>
#include <unordered_map>
#include <vector>

#include "fnd/Log.h"
#include "fnd/PropertyList.h"
#include "fnd/Strings.h"

namespace fnd::plistdetail {

namespace {

// Key of the one-entry dictionary that stands for a keyed-archive reference: the reader builds it
// and the writer recognises it.
constexpr const char* kUIDKey = "CF$UID";

// Picks 1 to 4 bytes by range. For example, U+00E9 gives 0xC3 (0xC0|3) and 0xA9 (0x80|0x29). No
// range check is done here: callers pass bytes below 256, combined surrogate pairs, or U+FFFD.
void appendUTF8(std::string& out, std::uint32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// Decodes one code point at s[i]; false on malformed input.
bool nextCodePoint(std::string_view s, size_t& i, std::uint32_t& cp) {
    // Precondition: i < s.size(). The lead byte gives the payload bits, the number of continuation
    // bytes and the smallest value that length may encode.
    auto c = static_cast<unsigned char>(s[i]);
    int extra;
    std::uint32_t min;
    if (c < 0x80) { cp = c; i += 1; return true; }
    if ((c & 0xE0) == 0xC0) { cp = c & 0x1F; extra = 1; min = 0x80; }
    else if ((c & 0xF0) == 0xE0) { cp = c & 0x0F; extra = 2; min = 0x800; }
    else if ((c & 0xF8) == 0xF0) { cp = c & 0x07; extra = 3; min = 0x10000; }
    else return false;
    // The continuation bytes must all lie inside s; i < s.size() keeps the subtraction from
    // wrapping.
    if (static_cast<size_t>(extra) > s.size() - i - 1) return false;
    for (int k = 1; k <= extra; ++k) {
        auto cc = static_cast<unsigned char>(s[i + k]);
        if ((cc & 0xC0) != 0x80) return false;
        cp = (cp << 6) | (cc & 0x3F);
    }
    // Rejects overlong forms (C0 80 for U+0000 fails the 0x80 minimum), values past U+10FFFF and
    // UTF-16 surrogate values.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    // i moves only on success, so a caller can step one byte past a bad lead itself.
    i += extra + 1;
    return true;
}

// ---- reading ----------------------------------------------------------------------------

class Reader {
public:
    // Only the pointer is kept, so the bytes must outlive the Reader.
    Reader(const std::uint8_t* b, size_t n) : b_(b), n_(n) {}

    // The trailer must be read first, because it locates the offset table and the root. The root
    // is parsed at depth 1. A null root is refused because null has no property-list form. why
    // must be non-null.
    std::optional<Value> run(std::string* why) {
        if (!readTrailer()) {
            *why = why_;
            return std::nullopt;
        }
        Value root;
        if (!parse(top_, 1, &root)) {
            *why = why_;
            return std::nullopt;
        }
        if (root.isNull()) {
            *why = "the root object is null";
            return std::nullopt;
        }
        return root;
    }

private:
    // Keeps only the first reason. The innermost failure is recorded, and the outer frames just
    // return false. Returns false so callers can write return bad(...).
    bool bad(const char* reason) {
        if (why_.empty()) why_ = reason;
        return false;
    }

    // Big-endian unsigned of size bytes; callers check bounds first. For example, bytes 01 02 with
    // size 2 give 258.
    std::uint64_t be(size_t pos, unsigned size) const {
        std::uint64_t v = 0;
        for (unsigned k = 0; k < size; ++k) v = (v << 8) | b_[pos + k];
        return v;
    }

    // The trailer is the last 32 bytes: two width bytes at 6 and 7, then three 8-byte big-endian
    // fields. At least 40 bytes are needed, for the header and the trailer.
    bool readTrailer() {
        if (n_ < 8 + 32 || std::memcmp(b_, "bplist00", 8) != 0) return bad("not a binary property list");
        size_t t = n_ - 32;
        offSize_ = b_[t + 6];
        refSize_ = b_[t + 7];
        numObjects_ = be(t + 8, 8);
        top_ = be(t + 16, 8);
        tableOff_ = be(t + 24, 8);
        auto okSize = [](unsigned s) { return s == 1 || s == 2 || s == 4 || s == 8; };
        if (!okSize(offSize_) || !okSize(refSize_)) return bad("bad trailer sizes");
        if (numObjects_ == 0 || top_ >= numObjects_) return bad("bad object count");
        // The table must start after the header plus at least one object byte, and must not
        // overlap the trailer.
        if (tableOff_ < 9 || tableOff_ > t) return bad("bad offset table position");
        // Division keeps numObjects_ * offSize_ from overflowing. For example, 10 table bytes with
        // 4-byte entries allow at most 2 objects.
        if (numObjects_ > (t - tableOff_) / offSize_) return bad("offset table runs past the end");
        return true;
    }

    // The object's start; objects lie between the header and the offset table.
    bool objectStart(std::uint64_t index, size_t* pos) {
        // index is below numObjects_ (checked by the trailer and by readRef), so the entry lies
        // inside the table. Requiring off < tableOff_ guarantees the marker byte is readable.
        std::uint64_t off = be(static_cast<size_t>(tableOff_ + index * offSize_), offSize_);
        if (off < 8 || off >= tableOff_) return bad("object offset out of range");
        *pos = static_cast<size_t>(off);
        return true;
    }

    // count bytes from pos stay before the offset table.
    bool fits(size_t pos, std::uint64_t count) const { return count <= tableOff_ - pos; }

    // A low nibble of 0..14 is the count itself. 0xF means an integer object of 1 << n bytes (n at
    // most 3) follows with the count. For example, 5F 10 14 is a 20-byte ASCII string. pos ends
    // past the length.
    bool readCount(size_t& pos, unsigned info, std::uint64_t* count) {
        if (info != 0xF) {
            *count = info;
            return true;
        }
        if (!fits(pos, 1)) return bad("truncated length");
        unsigned marker = b_[pos++];
        if ((marker >> 4) != 0x1 || (marker & 0xF) > 3) return bad("bad length marker");
        unsigned size = 1u << (marker & 0xF);
        if (!fits(pos, size)) return bad("truncated length");
        *count = be(pos, size);
        pos += size;
        return true;
    }

    // Charges one budget for the whole parse. A shared object is charged again on each visit,
    // which bounds what repeated references can expand to.
    bool spend(std::uint64_t bytes) {
        if (bytes > bytesLeft_) return bad("expands past the size budget");
        bytesLeft_ -= bytes;
        return true;
    }

    // Callers have already bounded the reference block by the table position, so the refSize_
    // bytes at pos are in range.
    bool readRef(size_t pos, std::uint64_t* index) {
        *index = be(pos, refSize_);
        if (*index >= numObjects_) return bad("object reference out of range");
        return true;
    }

    // Depth and node budget are checked before anything else, and every visit counts. An array
    // whose entries all point at one large object pays for that object each time.
    bool parse(std::uint64_t index, int depth, Value* out) {
        if (depth > kMaxPropertyListDepth) return bad("nested too deeply");
        if (nodesLeft_ == 0) return bad("expands past the object budget");
        --nodesLeft_;
        size_t pos;
        if (!objectStart(index, &pos)) return false;
        unsigned marker = b_[pos++];
        unsigned info = marker & 0xF;
        switch (marker >> 4) {
        case 0x0:
            // Null yields Value(): containers drop it and run() refuses it as root.
            if (info == 0x0) { *out = Value(); return true; }
            if (info == 0x8) { *out = false; return true; }
            if (info == 0x9) { *out = true; return true; }
            return bad("unknown simple object");
        case 0x1: {
            // info 0..4 selects 1, 2, 4, 8 or 16 bytes.
            if (info > 4) return bad("bad integer size");
            unsigned size = 1u << info;
            if (!fits(pos, size)) return bad("truncated integer");
            // 1, 2 and 4 bytes are unsigned, 8 signed; 16 holds values past INT64_MAX, of
            // which the low 64 bits are kept.
            std::uint64_t v = size == 16 ? be(pos + 8, 8) : be(pos, size);
            *out = static_cast<std::int64_t>(v);
            return true;
        }
        case 0x2: {
            // info 2 is a 4-byte float widened to double. info 3 falls through to the 8-byte path
            // shared with dates.
            if (info == 2) {
                if (!fits(pos, 4)) return bad("truncated real");
                auto bits = static_cast<std::uint32_t>(be(pos, 4));
                float f;
                std::memcpy(&f, &bits, 4);
                *out = static_cast<double>(f);
                return true;
            }
            if (info != 3) return bad("bad real size");
            [[fallthrough]];
        }
        case 0x3: {
            if (info != 3 || !fits(pos, 8)) return bad("bad real or date");
            std::uint64_t bits = be(pos, 8);
            double d;
            std::memcpy(&d, &bits, 8);
            // Dates use the same 8-byte double, taken as seconds from the reference date that the
            // writer also uses.
            if ((marker >> 4) == 0x3) *out = Date(d);
            else *out = d;
            return true;
        }
        case 0x4: {
            std::uint64_t len;
            if (!readCount(pos, info, &len)) return false;
            // The bounds check comes before the budget check, so a truncated object reports
            // truncation. The bytes are copied into the Data.
            if (!fits(pos, len)) return bad("truncated data");
            if (!spend(len)) return false;
            *out = Data(b_ + pos, b_ + pos + len);
            return true;
        }
        case 0x5: {  // ASCII; stray high bytes are taken as Latin-1 so the result stays UTF-8
            std::uint64_t len;
            if (!readCount(pos, info, &len)) return false;
            if (!fits(pos, len)) return bad("truncated string");
            if (!spend(len)) return false;
            std::string s;
            // This is a lower bound: bytes of 0x80 and above take two UTF-8 bytes each.
            s.reserve(static_cast<size_t>(len));
            for (size_t k = 0; k < len; ++k) appendUTF8(s, b_[pos + k]);
            *out = std::move(s);
            return true;
        }
        case 0x6: {
            std::uint64_t units;
            if (!readCount(pos, info, &units)) return false;
            // Compares unit counts rather than units * 2, so a huge count cannot overflow.
            if (units > (tableOff_ - pos) / 2) return bad("truncated string");
            if (!spend(units * 2)) return false;
            std::string s;
            s.reserve(static_cast<size_t>(units));
            for (size_t k = 0; k < units; ++k) {
                std::uint32_t u = static_cast<std::uint32_t>(be(pos + 2 * k, 2));
                // A high surrogate followed by a low one is combined. For example, D83D DE00 gives
                // 0x10000 + 0xF400 + 0x200 = U+1F600.
                if (u >= 0xD800 && u <= 0xDBFF && k + 1 < units) {
                    auto lo = static_cast<std::uint32_t>(be(pos + 2 * (k + 1), 2));
                    if (lo >= 0xDC00 && lo <= 0xDFFF) {
                        appendUTF8(s, 0x10000 + ((u - 0xD800) << 10) + (lo - 0xDC00));
                        ++k;
                        continue;
                    }
                }
                if (u >= 0xD800 && u <= 0xDFFF) u = 0xFFFD;  // lone surrogate
                appendUTF8(s, u);
            }
            *out = std::move(s);
            return true;
        }
        case 0x7: {  // UTF-8 string, as some writers emit
            std::uint64_t len;
            if (!readCount(pos, info, &len)) return false;
            if (!fits(pos, len)) return bad("truncated string");
            if (!spend(len)) return false;
            std::string s(reinterpret_cast<const char*>(b_ + pos), static_cast<size_t>(len));
            // Unlike the ASCII form, invalid bytes here are refused, not converted.
            if (!isValidUTF8(s)) return bad("string is not UTF-8");
            *out = std::move(s);
            return true;
        }
        case 0x8: {
            // The reference value takes info+1 bytes, so 0x80 0x05 reads as {"CF$UID": 5}.
            unsigned size = info + 1;
            if (size > 8 || !fits(pos, size)) return bad("bad reference object");
            Dictionary d;
            d[kUIDKey] = static_cast<std::int64_t>(be(pos, size));
            *out = std::move(d);
            return true;
        }
        case 0xA:
        case 0xC: {  // arrays; sets read as arrays
            std::uint64_t count;
            if (!readCount(pos, info, &count)) return false;
            // The count may not claim more references than fit before the table. The reserve is
            // also capped by the remaining node budget, so a huge claimed count cannot force a
            // large allocation.
            if (count > (tableOff_ - pos) / refSize_) return bad("truncated array");
            Array a;
            a.reserve(static_cast<size_t>(std::min<std::uint64_t>(count, nodesLeft_)));
            for (std::uint64_t k = 0; k < count; ++k) {
                std::uint64_t child;
                if (!readRef(pos + k * refSize_, &child)) return false;
                Value v;
                if (!parse(child, depth + 1, &v)) return false;
                // Null elements are dropped, so the array can be shorter than count.
                if (!v.isNull()) a.push_back(std::move(v));
            }
            *out = std::move(a);
            return true;
        }
        case 0xD: {
            std::uint64_t count;
            if (!readCount(pos, info, &count)) return false;
            // The block is count key references followed by count value references, hence the
            // halving.
            if (count > (tableOff_ - pos) / refSize_ / 2) return bad("truncated dictionary");
            Dictionary d;
            for (std::uint64_t k = 0; k < count; ++k) {
                std::uint64_t keyIndex, valueIndex;
                if (!readRef(pos + k * refSize_, &keyIndex)) return false;
                if (!readRef(pos + (count + k) * refSize_, &valueIndex)) return false;
                Value key, v;
                if (!parse(keyIndex, depth + 1, &key)) return false;
                // The key is parsed and checked before its value. A repeated key keeps the last
                // value, and null values are left out.
                if (!key.isString()) return bad("dictionary key is not a string");
                if (!parse(valueIndex, depth + 1, &v)) return false;
                if (!v.isNull()) d[*key.string()] = std::move(v);
            }
            *out = std::move(d);
            return true;
        }
        default:
            return bad("unknown object type");
        }
    }

    const std::uint8_t* b_;
    size_t n_;
    unsigned offSize_ = 0, refSize_ = 0;
    std::uint64_t numObjects_ = 0, top_ = 0, tableOff_ = 0;
    std::uint64_t nodesLeft_ = kMaxNodes;
    std::uint64_t bytesLeft_ = kMaxExpandedBytes;
    std::string why_;
};

// ---- writing ----------------------------------------------------------------------------

class Writer {
public:
    // add() builds the object list. The reference width fits the largest index, count-1: 300
    // objects need index 299, so 2 bytes. Each object's offset is recorded as it is written. The
    // trailer holds six zero bytes, both widths, the count, the root index and the table position.
    bool run(const Value& root, Data* out, std::string* why) {
        if (root.isNull()) {
            *why = "a null value has no property-list form";
            return false;
        }
        std::uint64_t top;
        if (!add(root, 1, &top)) {
            *why = why_;
            return false;
        }
        std::uint64_t count = objects_.size();
        // count is at least 1 here, since a non-null root has been added.
        refSize_ = byteWidth(count - 1);

        Data& b = *out;
        static const char kMagic[] = "bplist00";
        b.assign(kMagic, kMagic + 8);
        std::vector<std::uint64_t> offsets;
        offsets.reserve(objects_.size());
        for (const Obj& o : objects_) {
            offsets.push_back(b.size());
            if (!writeObject(o, b)) {
                *why = why_;
                return false;
            }
        }
        std::uint64_t tableOff = b.size();
        // Offsets only grow, so the last one sets the width.
        unsigned offSize = byteWidth(offsets.empty() ? 0 : offsets.back());
        for (std::uint64_t off : offsets) putBE(b, off, offSize);
        for (int k = 0; k < 6; ++k) b.push_back(0);
        b.push_back(static_cast<std::uint8_t>(offSize));
        b.push_back(static_cast<std::uint8_t>(refSize_));
        putBE(b, count, 8);
        putBE(b, top, 8);
        putBE(b, tableOff, 8);
        return true;
    }

private:
    // Text covers strings and dictionary keys, UID the reference dictionary, and Value everything
    // else.
    enum class Kind { Value, Text, UID };
    struct Obj {
        Kind kind;
        // Points into the caller's tree, as text does, so the root must outlive run().
        const Value* value = nullptr;      // Kind::Value
        std::string_view text;             // Kind::Text (strings and keys)
        std::uint64_t uid = 0;             // Kind::UID
        std::vector<std::uint64_t> refs;   // containers: children (dicts: keys then values)
    };

    // Smallest of 1, 2, 4 or 8 bytes that holds v.
    static unsigned byteWidth(std::uint64_t v) {
        if (v <= 0xFF) return 1;
        if (v <= 0xFFFF) return 2;
        if (v <= 0xFFFFFFFFu) return 4;
        return 8;
    }

    static void putBE(Data& b, std::uint64_t v, unsigned size) {
        for (int k = static_cast<int>(size) - 1; k >= 0; --k) b.push_back(static_cast<std::uint8_t>(v >> (8 * k)));
    }

    // Counts below 15 go in the low nibble. Larger counts use nibble 0xF and an integer object
    // whose second nibble is log2 of its width. For example, 20 gives xF 10 14.
    static void putMarker(Data& b, unsigned type, std::uint64_t count) {
        if (count < 15) {
            b.push_back(static_cast<std::uint8_t>((type << 4) | count));
            return;
        }
        b.push_back(static_cast<std::uint8_t>((type << 4) | 0xF));
        unsigned w = byteWidth(count);
        unsigned log = w == 1 ? 0 : w == 2 ? 1 : w == 4 ? 2 : 3;
        b.push_back(static_cast<std::uint8_t>(0x10 | log));
        putBE(b, count, w);
    }

    // Keeps the first reason; always returns false.
    bool fail(std::string reason) {
        if (why_.empty()) why_ = std::move(reason);
        return false;
    }

    // Equal strings, whether values or keys, share one object through strings_. Its views point
    // into the tree, which stays alive for the whole run. UTF-8 validity is checked only the first
    // time.
    bool addText(std::string_view s, std::uint64_t* index) {
        if (auto it = strings_.find(s); it != strings_.end()) {
            *index = it->second;
            return true;
        }
        if (!isValidUTF8(s)) return fail("a string is not valid UTF-8");
        *index = objects_.size();
        objects_.push_back(Obj{Kind::Text, nullptr, s, 0, {}});
        strings_.emplace(s, *index);
        return true;
    }

    // Only a dictionary with the single key CF$UID holding a non-negative integer qualifies.
    // {"CF$UID": 5} is written as a reference; {"CF$UID": -1}, or one with a second key, stays an
    // ordinary dictionary.
    static bool isUIDDictionary(const Value& v, std::uint64_t* uid) {
        const Dictionary* d = v.dictionary();
        if (!d || d->size() != 1) return false;
        auto it = d->find(kUIDKey);
        if (it == d->end() || !it->second.isInteger()) return false;
        std::int64_t n = it->second.toInteger();
        if (n < 0) return false;
        *uid = static_cast<std::uint64_t>(n);
        return true;
    }

    // Pre-order: a container gets its index before its children.
    bool add(const Value& v, int depth, std::uint64_t* index) {
        if (depth > kMaxPropertyListDepth) return fail("nested too deeply");
        if (const std::string* s = v.string()) return addText(*s, index);
        std::uint64_t uid;
        if (isUIDDictionary(v, &uid)) {
            *index = objects_.size();
            objects_.push_back(Obj{Kind::UID, nullptr, {}, uid, {}});
            return true;
        }
        *index = objects_.size();
        objects_.push_back(Obj{Kind::Value, &v, {}, 0, {}});
        std::vector<std::uint64_t> refs;
        if (const Array* a = v.array()) {
            for (const Value& item : *a) {
                // Null elements are skipped, matching what reading drops.
                if (item.isNull()) continue;
                std::uint64_t child;
                if (!add(item, depth + 1, &child)) return false;
                refs.push_back(child);
            }
        } else if (const Dictionary* d = v.dictionary()) {
            // A dictionary's refs become all key indices followed by all value indices, the layout
            // the reader expects.
            std::vector<std::uint64_t> values;
            for (const auto& [key, item] : *d) {
                if (item.isNull()) continue;
                std::uint64_t k, child;
                if (!addText(key, &k)) return false;
                if (!add(item, depth + 1, &child)) return false;
                refs.push_back(k);
                values.push_back(child);
            }
            refs.insert(refs.end(), values.begin(), values.end());
        }
        // objects_ may reallocate during the recursive add() calls, so the entry is found again by
        // index, not held by reference.
        objects_[*index].refs = std::move(refs);
        return true;
    }

    void putDouble(Data& b, unsigned marker, double d) {
        std::uint64_t bits;
        std::memcpy(&bits, &d, 8);
        b.push_back(static_cast<std::uint8_t>(marker));
        putBE(b, bits, 8);
    }

    // Pure ASCII text is written as raw bytes. Anything else becomes big-endian UTF-16, with the
    // count in units. Supplementary code points split into surrogate pairs: U+1F600 gives D83D
    // DE00.
    bool writeObject(const Obj& o, Data& b) {
        if (o.kind == Kind::Text) {
            bool ascii = true;
            for (char c : o.text) ascii = ascii && static_cast<unsigned char>(c) < 0x80;
            if (ascii) {
                putMarker(b, 0x5, o.text.size());
                b.insert(b.end(), o.text.begin(), o.text.end());
                return true;
            }
            std::vector<std::uint16_t> units;
            size_t i = 0;
            while (i < o.text.size()) {
                std::uint32_t cp = 0;
                nextCodePoint(o.text, i, cp);  // validated when added
                if (cp >= 0x10000) {
                    cp -= 0x10000;
                    units.push_back(static_cast<std::uint16_t>(0xD800 + (cp >> 10)));
                    units.push_back(static_cast<std::uint16_t>(0xDC00 + (cp & 0x3FF)));
                } else {
                    units.push_back(static_cast<std::uint16_t>(cp));
                }
            }
            putMarker(b, 0x6, units.size());
            for (std::uint16_t u : units) putBE(b, u, 2);
            return true;
        }
        if (o.kind == Kind::UID) {
            unsigned w = byteWidth(o.uid);
            b.push_back(static_cast<std::uint8_t>(0x80 | (w - 1)));
            putBE(b, o.uid, w);
            return true;
        }
        const Value& v = *o.value;
        switch (v.type()) {
        case Value::Type::Bool: b.push_back(v.toBool() ? 0x09 : 0x08); return true;
        case Value::Type::Integer: {
            std::int64_t n = v.toInteger();
            if (n < 0) {  // negative numbers are 8-byte two's complement
                b.push_back(0x13);
                putBE(b, static_cast<std::uint64_t>(n), 8);
                return true;
            }
            auto u = static_cast<std::uint64_t>(n);
            unsigned w = byteWidth(u);
            // Non-negative values use the smallest width. For example, 300 gives 11 01 2C.
            b.push_back(static_cast<std::uint8_t>(0x10 | (w == 1 ? 0 : w == 2 ? 1 : w == 4 ? 2 : 3)));
            putBE(b, u, w);
            return true;
        }
        // Reals are always written as 8-byte doubles. Dates use the same layout under type 3, as
        // seconds from the reference date.
        case Value::Type::Real: putDouble(b, 0x23, v.toReal()); return true;
        case Value::Type::Date: putDouble(b, 0x33, v.date()->timeIntervalSinceReferenceDate()); return true;
        case Value::Type::Data:
            putMarker(b, 0x4, v.data()->size());
            b.insert(b.end(), v.data()->begin(), v.data()->end());
            return true;
        case Value::Type::Array:
            putMarker(b, 0xA, o.refs.size());
            for (std::uint64_t r : o.refs) putBE(b, r, refSize_);
            return true;
        case Value::Type::Dictionary:
            // refs holds both keys and values, so the entry count is half its size.
            putMarker(b, 0xD, o.refs.size() / 2);
            for (std::uint64_t r : o.refs) putBE(b, r, refSize_);
            return true;
        // Null members are skipped or refused, and strings become Text objects, so neither type
        // arrives here as a Value object.
        case Value::Type::Null:
        case Value::Type::String:
            break;
        }
        return fail("internal: unexpected object");
    }

    std::vector<Obj> objects_;
    std::unordered_map<std::string_view, std::uint64_t> strings_;
    unsigned refSize_ = 1;
    std::string why_;
};

}  // namespace

// Valid input is returned copied. Otherwise valid sequences are copied as they are, and each byte
// that cannot start one becomes a single U+FFFD, with scanning resuming at the next byte. For
// example, "a\xFFb" gives a, U+FFFD, b.
std::string sanitizeUTF8(std::string_view s) {
    if (isValidUTF8(s)) return std::string(s);
    std::string out;
    size_t i = 0;
    while (i < s.size()) {
        size_t start = i;
        std::uint32_t cp = 0;
        if (nextCodePoint(s, i, cp)) {
            out.append(s.substr(start, i - start));
        } else {
            appendUTF8(out, 0xFFFD);
            i = start + 1;
        }
    }
    return out;
}

// A new Reader per call, so each input gets fresh budgets.
std::optional<Value> readBinary(const std::uint8_t* bytes, size_t n, std::string* why) {
    return Reader(bytes, n).run(why);
}

bool writeBinary(const Value& root, Data* out, std::string* why) {
    return Writer().run(root, out, why);
}

}  // namespace fnd::plistdetail
