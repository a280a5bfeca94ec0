/*
 * Builds RAR 4 and RAR 5 archives in memory for tests, optionally compressing entry data with a
 * small greedy LZ encoder and a Huffman coder. makeRar4 and makeRar5 write the marker, a main
 * header, one file header plus data per entry, and an end header; the volume builders split each
 * entry's data over volumes with a fixed amount of data room. Compressed data flows from LzParser,
 * which turns bytes into literal, match and repeat tokens, through each format's codeToken into
 * table symbols. writeBlock then builds canonical Huffman tables for each block of tokens. A solid
 * archive shares one LzParser across entries, so later entries can match into earlier ones;
 * otherwise each entry gets its own.
 */
#include "support/RarWriter.h"

#include <algorithm>
#include <array>
#include <queue>

namespace kvtest {
namespace {

void put8(std::string& s, unsigned v) { s.push_back(static_cast<char>(v & 0xff)); }
// Multi-byte fields are written little-endian, low byte first.
void put16(std::string& s, unsigned v) {
    put8(s, v);
    put8(s, v >> 8);
}
void put32(std::string& s, std::uint32_t v) {
    put16(s, v & 0xffff);
    put16(s, v >> 16);
}

// Decides whether a name needs the Unicode name form.
bool isAscii(const std::string& s) {
    return std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// Decodes UTF-8 by its lead byte: the lead byte's low bits start the code point and each
// continuation byte adds six bits. A code point at or above 0x10000 becomes a surrogate pair, e.g.
// U+1F600 becomes 0xD83D 0xDE00.
std::u16string utf8ToUtf16(const std::string& s) {
    std::u16string out;
    for (std::size_t i = 0; i < s.size();) {
        unsigned char c = s[i];
        char32_t cp;
        int n;
        if (c < 0x80) { cp = c; n = 0; }
        else if ((c & 0xe0) == 0xc0) { cp = c & 0x1f; n = 1; }
        else if ((c & 0xf0) == 0xe0) { cp = c & 0x0f; n = 2; }
        else { cp = c & 0x07; n = 3; }
        // Stops at the end of the string, so a truncated sequence gives a shorter code point
        // instead of reading past the end.
        for (int k = 1; k <= n && i + k < s.size(); ++k) cp = (cp << 6) | (s[i + k] & 0x3f);
        i += n + 1;
        if (cp >= 0x10000) {
            cp -= 0x10000;
            out.push_back(char16_t(0xd800 + (cp >> 10)));
            out.push_back(char16_t(0xdc00 + (cp & 0x3ff)));
        } else {
            out.push_back(char16_t(cp));
        }
    }
    return out;
}

// The name field with a packed Unicode part: 8-bit name, zero, high byte, then groups of four
// characters each written whole (two bytes) under a flags byte.
std::string packedUnicodeName(const std::string& utf8) {
    std::u16string u = utf8ToUtf16(utf8);
    std::string field;
    // The 8-bit part puts '_' in place of each non-ASCII character.
    for (char16_t c : u) field.push_back(c < 0x80 ? static_cast<char>(c) : '_');
    field.push_back('\0');
    field.push_back('\0');  // high byte
    for (std::size_t i = 0; i < u.size(); i += 4) {
        // The flags byte marks all characters of its group as written whole; a last group of fewer
        // than four still gets its own flags byte.
        field.push_back(static_cast<char>(0xaa));
        for (std::size_t k = i; k < std::min(u.size(), i + 4); ++k) put16(field, u[k]);
    }
    return field;
}

// Builds a RAR 4 block: two-byte check, type, flags, then a head size that counts the 7 fixed
// bytes, so an empty rest gives 7. The check is the low 16 bits of CRC-32 over everything after
// it.
std::string block4(unsigned type, unsigned flags, const std::string& rest) {
    std::string body;
    put8(body, type);
    put16(body, flags);
    put16(body, static_cast<unsigned>(rest.size() + 7));
    body += rest;
    std::string out;
    put16(out, crc32(body) & 0xffff);
    return out + body;
}

// Six zero bytes follow the fixed part, so the main header's head size is 13.
std::string mainHeader4(unsigned flags) {
    std::string rest;
    put16(rest, 0);
    put32(rest, 0);
    return block4(0x73, flags, rest);
}

std::string fileHeader4(const RarEntry& e, const Rar4Options& o, unsigned extraFlags, std::uint32_t packSize,
                        std::uint32_t unpSize, std::uint32_t crc, bool packed) {
    // Flag 0x8000 marks data after the header, sized by the packed-size field, which is how
    // cloneRar4Entry reads it.
    unsigned flags = 0x8000 | extraFlags;
    // A directory takes 0xe0 in the same bit field where 0xc0 gives the dictionary size.
    if (e.directory) flags |= 0xe0;
    else if (packed) flags |= 0xc0;  // 4 MB dictionary
    if (e.encrypted) flags |= 0x04;
    std::string name = e.name;
    // Only non-ASCII names switch to the Unicode form, and only when the option asks for it; flag
    // 0x200 says the name field holds a packed part after a zero.
    if (o.unicodeNames && !isAscii(name)) {
        flags |= 0x200;
        name = packedUnicodeName(name);
    }
    std::string rest;
    put32(rest, packSize);
    put32(rest, unpSize);
    // Host byte 2 when writing as Windows, 3 otherwise; the same option picks the attribute style
    // below.
    put8(rest, o.windowsHost ? 2 : 3);
    put32(rest, crc);
    put32(rest, 0x5a210000);  // 2025-01-01 00:00
    put8(rest, 29);
    put8(rest, packed ? 0x33 : 0x30);  // normal compression, or stored
    put16(rest, static_cast<unsigned>(name.size()));
    // Windows hosts get small attribute flags, others octal Unix modes.
    if (o.windowsHost) put32(rest, e.directory ? 0x10 : 0x20);
    else put32(rest, e.directory ? 040755 : 0100644);
    rest += name;
    return block4(0x74, flags, rest);
}

// Flag 0x4000 is always set; volume writers add 0x01 when another volume follows.
std::string endBlock4(unsigned flags) { return block4(0x7b, 0x4000 | flags, {}); }

// The explicit zero in each literal is part of the marker, so the markers are copied with explicit
// lengths, 7 and 8 bytes.
const char kMarker4[] = "Rar!\x1a\x07\x00";
const char kMarker5[] = "Rar!\x1a\x07\x01\x00";

// RAR 5 variable integer: 7 bits per byte, low group first, with the high bit set on every byte
// but the last; e.g. 300 gives 0xAC 0x02, and 0 gives one zero byte.
std::string vint(std::uint64_t v) {
    std::string b;
    for (;;) {
        unsigned c = v & 0x7f;
        v >>= 7;
        b.push_back(static_cast<char>(c | (v ? 0x80 : 0)));
        if (!v) return b;
    }
}

// Flags 0x01 and 0x02 are set here from whether extra and a data size are given, so callers never
// pass them. dataSize arrives already encoded as a vint.
std::string hdr5(std::uint64_t type, std::uint64_t flags, const std::string& fields, const std::string& extra,
                 const std::string* dataSize) {
    if (!extra.empty()) flags |= 0x01;
    if (dataSize) flags |= 0x02;
    std::string h = vint(type) + vint(flags);
    if (!extra.empty()) h += vint(extra.size());
    if (dataSize) h += *dataSize;
    h += fields + extra;
    // The size counts only what follows it, so it is prepended once the rest is built; the CRC-32
    // in front then covers the size too.
    h = vint(h.size()) + h;
    std::string out;
    put32(out, crc32(h));
    return out + h;
}

// ---- the LZ encoders ----

// Bits go out most significant first, as both formats read them.
class BitWriter {
public:
    // Feeds the low `bits` bits of value, highest first, into an accumulator that flushes each
    // full byte; e.g. put(5, 3) then put(1, 5) gives the byte 0xA1.
    void put(std::uint32_t value, int bits) {
        for (int i = bits - 1; i >= 0; --i) {
            acc_ = static_cast<unsigned>((acc_ << 1) | ((value >> i) & 1));
            if (++n_ == 8) {
                out_.push_back(static_cast<char>(acc_));
                acc_ = 0;
                n_ = 0;
            }
        }
    }
    // Pads with zero bits to the next byte boundary, and does nothing when already aligned.
    void align() {
        if (n_) put(0, 8 - n_);
    }
    // Counts the bits written so far, including the partial byte, before any padding.
    std::size_t bitCount() const { return out_.size() * 8 + static_cast<std::size_t>(n_); }
    // Pads the last byte, then moves the bytes out.
    std::string take() {
        align();
        return std::move(out_);
    }

private:
    std::string out_;
    unsigned acc_ = 0;
    int n_ = 0;
};

// Code lengths (at most maxBits) from symbol counts. At least two symbols get a code, so every
// table is a complete prefix code.
std::vector<std::uint8_t> huffmanLengths(std::vector<std::uint32_t> counts, int maxBits) {
    // Forcing two used symbols keeps the tree from being a lone root of depth 0; with no symbol
    // used, the first two symbols get count 1.
    std::size_t used = 0;
    for (auto c : counts) used += c != 0;
    for (std::size_t i = 0; used < 2 && i < counts.size(); ++i)
        if (!counts[i]) {
            counts[i] = 1;
            ++used;
        }
    // Builds the tree by repeatedly merging the two lightest nodes, so each leaf's depth is its
    // code length.
    for (;;) {
        // Nodes: leaves first, then the merged ones; parent links give each leaf's depth.
        struct Node {
            std::uint64_t weight;
            int parent;
        };
        std::vector<Node> nodes;
        std::vector<int> leafOf(counts.size(), -1);
        using Item = std::pair<std::uint64_t, int>;
        // A min-heap on (weight, node index), so equal weights merge in index order and the
        // lengths come out the same on every run.
        std::priority_queue<Item, std::vector<Item>, std::greater<>> queue;
        for (std::size_t s = 0; s < counts.size(); ++s)
            if (counts[s]) {
                leafOf[s] = static_cast<int>(nodes.size());
                queue.push({counts[s], static_cast<int>(nodes.size())});
                nodes.push_back({counts[s], -1});
            }
        while (queue.size() > 1) {
            auto [wa, a] = queue.top();
            queue.pop();
            auto [wb, b] = queue.top();
            queue.pop();
            const int parent = static_cast<int>(nodes.size());
            nodes.push_back({wa + wb, -1});
            nodes[static_cast<std::size_t>(a)].parent = parent;
            nodes[static_cast<std::size_t>(b)].parent = parent;
            queue.push({wa + wb, parent});
        }
        std::vector<std::uint8_t> lengths(counts.size(), 0);
        int longest = 0;
        for (std::size_t s = 0; s < counts.size(); ++s) {
            if (leafOf[s] < 0) continue;
            int depth = 0;
            // Climbs the parent links to the root, counting edges.
            for (int n = leafOf[s]; nodes[static_cast<std::size_t>(n)].parent >= 0; n = nodes[static_cast<std::size_t>(n)].parent)
                ++depth;
            lengths[s] = static_cast<std::uint8_t>(depth);
            longest = std::max(longest, depth);
        }
        // Each retry maps a count c to (c >> 1) | 1, e.g. 7 to 3, 2 to 1 and 1 to 1, so every used
        // symbol keeps a code while the ratios flatten and the tree gets shallower.
        if (longest <= maxBits) return lengths;
        for (auto& c : counts)  // too deep: flatten the counts and build again
            if (c) c = (c >> 1) | 1;
    }
}

// Canonical codes: shorter codes first, then by symbol.
std::vector<std::uint32_t> canonicalCodes(const std::vector<std::uint8_t>& lengths) {
    // Handles lengths up to 16; zero lengths are counted and then cleared so unused symbols get no
    // code. next[b] is the first code of length b; e.g. lengths {1, 2, 2} give codes 0, 10 and 11.
    std::array<std::uint32_t, 17> count{}, next{};
    for (auto l : lengths) ++count[l];
    count[0] = 0;
    std::uint32_t code = 0;
    for (int bits = 1; bits <= 16; ++bits) {
        code = (code + count[static_cast<std::size_t>(bits - 1)]) << 1;
        next[static_cast<std::size_t>(bits)] = code;
    }
    std::vector<std::uint32_t> codes(lengths.size(), 0);
    for (std::size_t s = 0; s < lengths.size(); ++s)
        if (lengths[s]) codes[s] = next[lengths[s]]++;
    return codes;
}

// Pairs a table's lengths with its canonical codes; a default-built one stays empty until it is
// assigned.
struct Huffman {
    std::vector<std::uint8_t> lengths;
    std::vector<std::uint32_t> codes;
    Huffman() = default;
    Huffman(const std::vector<std::uint32_t>& counts, int maxBits)
        : lengths(huffmanLengths(counts, maxBits)), codes(canonicalCodes(lengths)) {}
    // Writes the symbol's code in its length, most significant bit first.
    void put(BitWriter& bw, std::size_t symbol) const { bw.put(codes[symbol], lengths[symbol]); }
};

// The code lengths of all tables, as both formats write them: 20 lengths of a table for the
// lengths (4 bits each), then the lengths through it, with runs (16/17 repeat the previous
// length, 18/19 write zeros).
void writeCodeLengths(BitWriter& bw, const std::vector<std::uint8_t>& lengths) {
    struct Sym {
        unsigned symbol, extra;
        int extraBits;
    };
    std::vector<Sym> syms;
    // Splits the lengths into runs of equal values.
    for (std::size_t i = 0; i < lengths.size();) {
        std::size_t run = 1;
        while (i + run < lengths.size() && lengths[i + run] == lengths[i]) ++run;
        if (lengths[i] == 0) {
            std::size_t left = run;
            // Zero runs: 19 covers 11 to 138 with 7 extra bits, 18 covers 3 to 10 with 3 bits, and
            // shorter leftovers are written one by one; e.g. 145 zeros give 19 with extra 127,
            // then 18 with extra 4.
            while (left >= 11) {
                const std::size_t n = std::min<std::size_t>(left, 138);
                syms.push_back({19, static_cast<unsigned>(n - 11), 7});
                left -= n;
            }
            if (left >= 3) syms.push_back({18, static_cast<unsigned>(left - 3), 3});
            else
                for (std::size_t k = 0; k < left; ++k) syms.push_back({0, 0, 0});
        } else {
            // A nonzero length is written once, then its repeats: 17 for 11 to 138 more, 16 for 3
            // to 10 more, the rest one by one; e.g. a length 5 seen 6 times gives 5, then 16 with
            // extra 2.
            syms.push_back({lengths[i], 0, 0});
            std::size_t left = run - 1;
            while (left >= 3) {
                const std::size_t n = std::min<std::size_t>(left, 138);
                if (n >= 11) syms.push_back({17, static_cast<unsigned>(n - 11), 7});
                else syms.push_back({16, static_cast<unsigned>(n - 3), 3});
                left -= n;
            }
            for (std::size_t k = 0; k < left; ++k) syms.push_back({lengths[i], 0, 0});
        }
        i += run;
    }
    std::vector<std::uint32_t> counts(20, 0);
    for (const Sym& s : syms) ++counts[s.symbol];
    // The table for the lengths is built from the counts of these run symbols and capped at 15, so
    // each of its 20 lengths fits in 4 bits.
    const Huffman bc(counts, 15);
    for (auto l : bc.lengths) {
        bw.put(l, 4);
        if (l == 15) bw.put(0, 4);  // 15 itself is followed by a zero count
    }
    for (const Sym& s : syms) {
        bc.put(bw, s.symbol);
        if (s.extraBits) bw.put(s.extra, s.extraBits);
    }
}

// One step of the greedy parse.
struct Token {
    // LastRepeat repeats both the most recent distance and the previous match's length; Repeat
    // reuses one of the four last distances with a length of its own.
    enum Kind : std::uint8_t { Literal, Match, Repeat, LastRepeat } kind;
    std::uint8_t literal = 0;
    std::uint8_t rep = 0;  // which of the last distances
    std::uint32_t length = 0, distance = 0;
};

// What one format allows a match.
struct LzRules {
    std::uint32_t (*minLength)(std::uint32_t distance);  // of a match with a new distance; 0: never
    // Longest match the format can code: 255 for RAR 2.9 and 0x1001 for RAR 5, as set in the
    // kRules values below.
    std::uint32_t maxLength;
    std::uint32_t maxDistance;
};

// Greedy matching over a 3-byte hash with chains. Kept across the entries of a solid archive,
// whose later entries match into the earlier ones. The four last distances are only used once
// this entry has set them, so the stream reads the same whether a decoder keeps them from the
// entry before or not.
class LzParser {
public:
    // head_ holds, for each 16-bit hash, the last position inserted, or -1.
    explicit LzParser(const LzRules& rules) : rules_(rules), head_(1u << 16, -1) {}

    // Appends data to the history, so positions and distances run over everything parsed so far;
    // prev_ grows to match. The last length is reset for each call.
    std::vector<Token> parse(const std::string& data) {
        const std::size_t start = buf_.size();
        buf_ += data;
        prev_.resize(buf_.size(), -1);
        fresh_ = 0;
        lastLength_ = 0;
        std::vector<Token> tokens;
        std::size_t p = start;
        while (p < buf_.size()) {
            Token t = choose(p);
            tokens.push_back(t);
            const std::size_t n = t.kind == Token::Literal ? 1 : t.length;
            // Every covered position goes into the hash chains, including those inside a match, so
            // later matches can start anywhere.
            for (std::size_t k = 0; k < n; ++k) insert(p + k);
            p += n;
        }
        return tokens;
    }

private:
    // Mixes three bytes into 16 bits; callers keep p + 2 inside the buffer.
    std::uint32_t hashAt(std::size_t p) const {
        const auto b = [&](std::size_t i) { return static_cast<std::uint32_t>(static_cast<unsigned char>(buf_[i])); };
        return ((b(p) << 10) ^ (b(p + 1) << 5) ^ b(p + 2)) & 0xffff;
    }
    void insert(std::size_t p) {
        // Positions with fewer than three bytes left can't be hashed and stay out of the chains.
        if (p + 2 >= buf_.size()) return;
        const std::uint32_t h = hashAt(p);
        prev_[p] = head_[h];
        head_[h] = static_cast<std::int64_t>(p);
    }
    // Counts equal bytes from p and from the earlier position, up to limit and the end of the
    // buffer. The source may overlap p, e.g. from = p - 1 over a run of one byte matches the whole
    // rest.
    std::uint32_t matchLength(std::size_t p, std::size_t from, std::uint32_t limit) const {
        std::uint32_t n = 0;
        const std::size_t room = buf_.size() - p;
        limit = static_cast<std::uint32_t>(std::min<std::size_t>(limit, room));
        while (n < limit && buf_[from + n] == buf_[p + n]) ++n;
        return n;
    }

    // Tries the known last distances and up to 48 hash-chain candidates, then prefers a repeat of
    // at least 2 bytes unless a new match is at least 2 bytes longer; e.g. a repeat of 4 beats a
    // new match of 5 but not one of 6.
    Token choose(std::size_t p) {
        Token t{Token::Literal};
        t.literal = static_cast<std::uint8_t>(buf_[p]);
        // Repeated distances.
        std::uint32_t repLen = 0;
        int rep = -1;
        for (int i = 0; i < fresh_; ++i) {
            const std::uint32_t d = old_[static_cast<std::size_t>(i)];
            // A distance reaching before the start of the buffer is skipped.
            if (d > p) continue;
            const std::uint32_t n = matchLength(p, p - d, rules_.maxLength);
            if (n > repLen) {
                repLen = n;
                rep = i;
            }
        }
        // New distances along the chain.
        std::uint32_t newLen = 0, newDist = 0;
        // Chains need three bytes to hash, so the last two positions only get literals or repeats.
        if (p + 2 < buf_.size()) {
            int chain = 48;
            for (std::int64_t c = head_[hashAt(p)]; c >= 0 && chain-- > 0; c = prev_[static_cast<std::size_t>(c)]) {
                const std::uint64_t d = p - static_cast<std::size_t>(c);
                // Chain entries come newest first, so once one is too far, all later ones are too.
                if (d > rules_.maxDistance) break;
                const std::uint32_t n = matchLength(p, static_cast<std::size_t>(c), rules_.maxLength);
                // A new distance is kept only if its match is longer than the best so far and long
                // enough for that distance; among equal lengths the nearest wins.
                if (n > newLen && n >= rules_.minLength(static_cast<std::uint32_t>(d))) {
                    newLen = n;
                    newDist = static_cast<std::uint32_t>(d);
                }
            }
        }
        if (repLen >= 2 && repLen + 1 >= newLen) {
            const std::uint32_t d = old_[static_cast<std::size_t>(rep)];
            // The chosen distance moves to the front and the ones before it shift down one place,
            // e.g. d0 d1 d2 with rep 2 become d2 d0 d1.
            for (int i = rep; i > 0; --i) old_[static_cast<std::size_t>(i)] = old_[static_cast<std::size_t>(i - 1)];
            old_[0] = d;
            t.kind = rep == 0 && repLen == lastLength_ ? Token::LastRepeat : Token::Repeat;
            t.rep = static_cast<std::uint8_t>(rep);
            t.length = repLen;
            t.distance = d;
            lastLength_ = repLen;
            return t;
        }
        if (newLen) {
            // A new distance goes to the front and the oldest of the four drops out; fresh_ counts
            // how many this entry has filled.
            for (int i = 3; i > 0; --i) old_[static_cast<std::size_t>(i)] = old_[static_cast<std::size_t>(i - 1)];
            old_[0] = newDist;
            fresh_ = std::min(fresh_ + 1, 4);
            t.kind = Token::Match;
            t.length = newLen;
            t.distance = newDist;
            lastLength_ = newLen;
        }
        // With no usable match, the literal set at the start is returned.
        return t;
    }

    LzRules rules_;
    std::string buf_;  // every entry parsed so far, this one last
    // prev_[p] links p to the previous position with the same hash, forming chains from head_.
    std::vector<std::int64_t> head_, prev_;
    // The four last distances, most recent first.
    std::array<std::uint32_t, 4> old_{};
    int fresh_ = 0;
    // Length of the last match or repeat, checked for LastRepeat.
    std::uint32_t lastLength_ = 0;
};

constexpr std::uint32_t kMaxDistance = 4u << 20;  // the 4 MB dictionary both formats' headers name
constexpr std::size_t kTokensPerBlock = 12000;   // a new set of tables after this many

// Tallies token kinds and the farthest distance used; a null stats pointer turns it off.
void count(RarPackStats* stats, const Token& t) {
    if (!stats) return;
    switch (t.kind) {
        case Token::Literal: ++stats->literals; break;
        case Token::Match: ++stats->matches; break;
        case Token::Repeat: ++stats->repeats; break;
        case Token::LastRepeat: ++stats->lastRepeats; break;
    }
    if (t.kind != Token::Literal) stats->longestDistance = std::max(stats->longestDistance, t.distance);
}

// A value split into a slot of a base table and the bits above its base.
struct Slot {
    unsigned slot, extra;
    int bits;
};
// Scans down from the top slot to the last one whose base is not above value, relying on base[0]
// being 0; e.g. with the RAR 2.9 length table, 11 falls in slot 9 (base 10) with extra 1 in 1 bit.
template <std::size_t N>
Slot slotOf(std::uint32_t value, const std::array<std::uint32_t, N>& base, const std::array<int, N>& bits) {
    unsigned s = N - 1;
    while (base[s] > value) --s;
    return {s, value - base[s], bits[s]};
}

// A symbol of one of a block's four tables (main, distance, low distance bits, repeat length;
// 4: none), with the bits that follow it.
struct Coded {
    std::size_t table;
    unsigned symbol;
    std::uint32_t extra = 0;
    int extraBits = 0;
};

// One block's tables, built from its own counts, their code lengths, then its symbols.
void writeBlock(BitWriter& bw, const std::vector<Coded>& coded, const std::array<std::size_t, 4>& sizes) {
    // Counts come only from this block's symbols, so each block's tables fit its own data; table 4
    // entries add raw bits only.
    std::array<std::vector<std::uint32_t>, 4> counts;
    for (std::size_t k = 0; k < 4; ++k) counts[k].assign(sizes[k], 0);
    for (const Coded& c : coded)
        if (c.table < 4) ++counts[c.table][c.symbol];
    std::array<Huffman, 4> huff;
    std::vector<std::uint8_t> all;
    for (std::size_t k = 0; k < 4; ++k) {
        huff[k] = Huffman(counts[k], 15);
        all.insert(all.end(), huff[k].lengths.begin(), huff[k].lengths.end());
    }
    // The four tables' lengths are joined and written as one run-coded sequence, so a zero run can
    // cross from one table into the next.
    writeCodeLengths(bw, all);
    // The symbols follow in order, each code directly followed by its extra bits.
    for (const Coded& c : coded) {
        if (c.table < 4) huff[c.table].put(bw, c.symbol);
        if (c.extraBits) bw.put(c.extra, c.extraBits);
    }
}

// RAR 2.9: main table 299 symbols (256 literals, 256 new table or file end, 257 filter, 258 last
// match again, 259-262 last distances, 263-270 short matches, 271-298 lengths), distances 60,
// low distance bits 17, repeat lengths 28.
namespace v29 {

constexpr std::size_t kNC = 299, kDC = 60, kLDC = 17, kRC = 28;
// Length slots, each a base and a count of extra bits, shared by long matches and repeat lengths.
constexpr std::array<std::uint32_t, 28> kLengthBase = {0,  1,  2,  3,  4,  5,  6,  7,  8,   10,  12,  14,  16,  20,
                                                       24, 28, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224};
constexpr std::array<int, 28> kLengthBits = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2,
                                             2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5};
// Length-2 matches code distance minus 1 with these slots, up to 255, so they reach distance 256
// at most, the limit minLength keeps.
constexpr std::array<std::uint32_t, 8> kShortBase = {0, 4, 8, 16, 32, 64, 128, 192};
constexpr std::array<int, 8> kShortBits = {2, 2, 3, 4, 5, 6, 6, 6};

struct DistTable {
    std::array<std::uint32_t, kDC> base{};
    std::array<int, kDC> bits{};
};
// Built once: perBits[b] slots take b extra bits each, and each slot's base is 1 << b past the one
// before. The first four slots have bases 0 to 3 with no bits, and slots 4 and 5 have bases 4 and
// 6 with 1 bit, 60 slots in all.
const DistTable& distTable() {
    static const DistTable t = [] {
        DistTable d;
        const int perBits[] = {4, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 14, 0, 12};
        std::uint32_t dist = 0;
        std::size_t slot = 0;
        for (int b = 0; b < 19; ++b)
            for (int k = 0; k < perBits[b]; ++k, dist += 1u << b) {
                d.base[slot] = dist;
                d.bits[slot] = b;
                ++slot;
            }
        return d;
    }();
    return t;
}

// Long distances need longer matches, one more byte from 0x2000 and another from 0x40000, and the
// length is coded minus this bonus.
std::uint32_t bonus(std::uint32_t d) { return (d >= 0x2000) + (d >= 0x40000); }
// Length 2 is allowed only up to distance 256; farther matches need 3 plus the bonus.
std::uint32_t minLength(std::uint32_t d) { return d <= 256 ? 2 : 3 + bonus(d); }
const LzRules kRules{minLength, 255, kMaxDistance};

void codeToken(const Token& t, std::vector<Coded>& out) {
    switch (t.kind) {
        case Token::Literal: out.push_back({0, t.literal}); return;
        case Token::LastRepeat: out.push_back({0, 258}); return;
        case Token::Repeat: {
            // Repeat lengths are coded minus 2 in their own table.
            const Slot l = slotOf(t.length - 2, kLengthBase, kLengthBits);
            out.push_back({0, 259u + t.rep});
            out.push_back({3, l.slot, l.extra, l.bits});
            return;
        }
        case Token::Match: break;
    }
    if (t.length == 2) {
        const Slot s = slotOf(t.distance - 1, kShortBase, kShortBits);
        out.push_back({0, 263 + s.slot, s.extra, s.bits});
        return;
    }
    // Longer matches code length minus 3 minus the bonus, e.g. length 10 at distance 0x3000 codes
    // 6 in slot 6, symbol 277.
    const Slot l = slotOf(t.length - bonus(t.distance) - 3, kLengthBase, kLengthBits);
    out.push_back({0, 271 + l.slot, l.extra, l.bits});
    const Slot d = slotOf(t.distance - 1, distTable().base, distTable().bits);
    // Above slot 9 the low 4 extra bits go through the low-distance table, with any higher bits
    // written raw before it; slots up to 9 write all their extra bits raw.
    if (d.slot > 9) {
        out.push_back({1, d.slot});
        if (d.bits > 4) out.push_back({4, 0, d.extra >> 4, d.bits - 4});
        out.push_back({2, d.extra & 15});
    } else {
        out.push_back({1, d.slot, d.extra, d.bits});
    }
}

}  // namespace v29

// Tokens are cut into blocks of kTokensPerBlock, and each block gets fresh tables.
std::string packV29(LzParser& parser, const std::string& data, RarPackStats* stats) {
    using namespace v29;
    const std::vector<Token> tokens = parser.parse(data);
    BitWriter bw;
    const std::array<std::size_t, 4> sizes = {kNC, kDC, kLDC, kRC};
    for (std::size_t from = 0; from < tokens.size(); from += kTokensPerBlock) {
        const std::size_t to = std::min(tokens.size(), from + kTokensPerBlock);
        // last picks the bits after the closing 256: the single bit 1 between blocks, the two bits
        // 01 at the end.
        const bool last = to == tokens.size();
        std::vector<Coded> coded;
        for (std::size_t i = from; i < to; ++i) {
            codeToken(tokens[i], coded);
            count(stats, tokens[i]);
        }
        // Each block ends in 256: "new table" between blocks, "new file, new table" at the end.
        coded.push_back({0, 256, 1, last ? 2 : 1});
        // The table header: byte aligned, LZ (not PPM), lengths not relative to the old ones.
        bw.align();
        bw.put(0, 2);
        writeBlock(bw, coded, sizes);
        if (stats) ++stats->blocks;
    }
    // Empty data gives no tokens and no blocks, so the result is empty.
    return bw.take();
}

// RAR 5: main table 306 symbols (256 literals, 256 filter, 257 last match again, 258-261 last
// distances, 262-305 length slots), distance slots 64, low distance bits 16, repeat lengths 44.
namespace v5 {

constexpr std::size_t kNC = 306, kDC = 64, kLDC = 16, kRC = 44;

// Here the bonus steps start past 0x100, giving a minimum of 2 plus up to 3.
std::uint32_t bonus(std::uint32_t d) { return (d > 0x100) + (d > 0x2000) + (d > 0x40000); }
std::uint32_t minLength(std::uint32_t d) { return 2 + bonus(d); }
const LzRules kRules{minLength, 0x1001, kMaxDistance};

// Values (length minus 2) below 8 are their own slot; above that a slot's base is (4 + slot mod 4)
// << (slot / 4 - 1), taking the highest slot that fits. E.g. length 14 gives 12: slot 10, base 12,
// extra 0 in 1 bit.
Slot lengthSlot(std::uint32_t length) {
    const std::uint32_t v = length - 2;
    if (v < 8) return {v, 0, 0};
    for (unsigned slot = 43; slot >= 8; --slot) {
        const int bits = static_cast<int>(slot / 4 - 1);
        const std::uint32_t base = (4u | (slot & 3)) << bits;
        if (base <= v) return {slot, v - base, bits};
    }
    return {0, 0, 0};
}

void codeToken(const Token& t, std::vector<Coded>& out) {
    switch (t.kind) {
        case Token::Literal: out.push_back({0, t.literal}); return;
        case Token::LastRepeat: out.push_back({0, 257}); return;
        case Token::Repeat: {
            const Slot l = lengthSlot(t.length);
            out.push_back({0, 258u + t.rep});
            out.push_back({3, l.slot, l.extra, l.bits});
            return;
        }
        case Token::Match: break;
    }
    // New matches code their length minus the bonus, e.g. length 5 at distance 0x1000 has bonus 1
    // and codes length 4: slot 2, symbol 264.
    const Slot l = lengthSlot(t.length - bonus(t.distance));
    out.push_back({0, 262 + l.slot, l.extra, l.bits});
    const std::uint32_t v = t.distance - 1;
    // Distances minus 1 below 4 are their own slot, with no extra bits.
    if (v < 4) {
        out.push_back({1, v});
        return;
    }
    // Otherwise the slot is twice the top bit's position plus the bit below it, and the bits under
    // those two are extra; e.g. 100 (1100100) has top 6, slot 13, and 5 extra bits holding 4.
    int top = 31;
    while (!(v >> top)) --top;
    const int bits = top - 1;
    const unsigned slot = 2 * static_cast<unsigned>(top) + ((v >> bits) & 1);
    const std::uint32_t extra = v - ((2u | (slot & 1)) << bits);
    // As in RAR 2.9, slots with 4 or more extra bits send the low 4 through the low-distance
    // table.
    if (bits >= 4) {
        out.push_back({1, slot});
        if (bits > 4) out.push_back({4, 0, extra >> 4, bits - 4});
        out.push_back({2, extra & 15});
    } else {
        out.push_back({1, slot, extra, bits});
    }
}

}  // namespace v5

// Each block is coded into its own BitWriter, so its byte size is known before its header goes in
// front.
std::string packV5(LzParser& parser, const std::string& data, RarPackStats* stats) {
    using namespace v5;
    const std::vector<Token> tokens = parser.parse(data);
    const std::array<std::size_t, 4> sizes = {kNC, kDC, kLDC, kRC};
    std::string out;
    for (std::size_t from = 0; from < tokens.size(); from += kTokensPerBlock) {
        const std::size_t to = std::min(tokens.size(), from + kTokensPerBlock);
        std::vector<Coded> coded;
        for (std::size_t i = from; i < to; ++i) {
            codeToken(tokens[i], coded);
            count(stats, tokens[i]);
        }
        BitWriter bw;
        writeBlock(bw, coded, sizes);
        // The block header: flags (bits used in the last byte, size field width, last block,
        // tables present), a check byte, the size.
        const std::size_t bits = bw.bitCount();
        const std::string body = bw.take();
        const std::uint32_t size = static_cast<std::uint32_t>(body.size());
        // The size field takes 1 to 3 bytes, depending on the body size.
        const unsigned sizeBytes = size < 0x100 ? 1 : size < 0x10000 ? 2 : 3;
        // E.g. 83 bits pad to 11 bytes and give (83 - 80 - 1) & 7 = 2 in the low bits; a body that
        // ends exactly on a byte gives 7.
        const unsigned flags = static_cast<unsigned>((bits - (body.size() - 1) * 8 - 1) & 7) |
                               ((sizeBytes - 1) << 3) | (to == tokens.size() ? 0x40 : 0) | 0x80;
        put8(out, flags);
        // 0x5a XORed with the flags and the three low size bytes; put8 keeps only the low 8 bits.
        put8(out, 0x5a ^ flags ^ size ^ (size >> 8) ^ (size >> 16));
        for (unsigned k = 0; k < sizeBytes; ++k) put8(out, size >> (8 * k));
        out += body;
        if (stats) ++stats->blocks;
    }
    return out;
}

// Only entries marked compressed that are not directories and hold some data go through the
// encoder.
bool packs(const RarEntry& e) { return e.compressed && !e.directory && !e.data.empty(); }

// RAR 4 marks an empty file compressed too, with no packed bytes: libunarr starts its window
// again after a stored entry, so one in the middle of a solid stream would break the next.
bool packs4(const RarEntry& e) { return e.compressed && !e.directory; }

// RAR 5's compression field: method 3 ("normal"), the 4 MB dictionary (128 KB << 5), the solid mark.
std::uint64_t compInfo5(bool packed, bool solid) {
    if (!packed) return 0;
    // E.g. a solid compressed entry gets 0x1580 | 0x40 = 0x15C0.
    return (3u << 7) | (5u << 10) | (solid ? 0x40u : 0u);
}

}  // namespace

// Byte-at-a-time reflected table CRC-32; the inversions at both ends let a result be passed back
// as crc to extend the checksum over more bytes.
std::uint32_t crc32(const std::string& bytes, std::uint32_t crc) {
    static const std::array<std::uint32_t, 256> table = [] {
        std::array<std::uint32_t, 256> t{};
        for (std::uint32_t i = 0; i < 256; ++i) {
            std::uint32_t c = i;
            for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xedb88320u ^ (c >> 1) : c >> 1;
            t[i] = c;
        }
        return t;
    }();
    crc = ~crc;
    for (unsigned char b : bytes) crc = table[(crc ^ b) & 0xff] ^ (crc >> 8);
    return ~crc;
}

// A solid archive packs every entry with the shared parser, so entries may refer back into earlier
// ones; otherwise each gets a fresh parser.
std::string makeRar4(const std::vector<RarEntry>& entries, const Rar4Options& o) {
    std::string out(kMarker4, 7);
    unsigned mainFlags = (o.solid ? 0x08 : 0) | (o.encryptedHeaders ? 0x80 : 0);
    out += mainHeader4(mainFlags);
    bool first = true;
    LzParser solidStream(v29::kRules);
    for (const auto& e : entries) {
        // In a solid archive each entry after the first gets 0x10, the bit cloneRar4Entry reads as
        // solid.
        unsigned extra = (o.solid && !first) ? 0x10 : 0;
        // packed sets the header's method and can be true for an empty file whose data stays
        // empty, as packs4 explains.
        const bool packed = packs4(e);
        std::string data = e.data;
        if (packs(e)) {
            LzParser own(v29::kRules);
            data = packV29(o.solid ? solidStream : own, e.data, o.stats);
        }
        const std::uint32_t size = static_cast<std::uint32_t>(data.size());
        // A declaredSize of ~0 means the real size; any other value is written as given.
        const std::uint32_t unp = static_cast<std::uint32_t>(e.declaredSize == ~0ull ? e.data.size() : e.declaredSize);
        // The CRC is always over the unpacked data.
        out += fileHeader4(e, o, extra, size, unp, crc32(e.data), packed);
        out += data;
        first = false;
    }
    // Without endBlock the archive ends right after the last entry's data.
    if (o.endBlock) out += endBlock4(0);
    return out;
}

// Cuts each entry's data into pieces that fill the current volume's remaining room, e.g. with 100
// bytes of room a 250-byte entry takes pieces of 100, 100 and 50 over three volumes.
std::vector<std::string> makeRar4Volumes(const std::vector<RarEntry>& entries, std::size_t volumeDataSize,
                                         bool newNaming) {
    std::vector<std::string> volumes;
    std::string cur;
    std::size_t room = 0;
    auto startVolume = [&] {
        cur.assign(kMarker4, 7);
        // Every volume sets 0x01, the first also 0x100, and newNaming adds 0x10.
        unsigned flags = 0x01 | (newNaming ? 0x10 : 0) | (volumes.empty() ? 0x100 : 0);
        cur += mainHeader4(flags);
        room = volumeDataSize;
    };
    auto endVolume = [&](bool more) {
        cur += endBlock4(more ? 0x01 : 0);
        volumes.push_back(cur);
    };
    startVolume();
    Rar4Options o;
    for (const auto& e : entries) {
        const bool packed = packs(e);
        // Each entry gets its own parser, so no entry refers back into another.
        LzParser parser(v29::kRules);
        const std::string data = packed ? packV29(parser, e.data, nullptr) : e.data;
        std::size_t done = 0;
        bool firstPiece = true;
        // The do-while gives an empty entry one header with no data.
        do {
            // A volume is closed only when the next piece needs room, so one filled exactly by an
            // entry's end stays open for the next entry or the final end block.
            if (room == 0) {
                endVolume(true);
                startVolume();
            }
            std::size_t take = std::min(room, data.size() - done);
            bool last = done + take == data.size();
            std::string piece = data.substr(done, take);
            // 0x01 marks a piece continuing from the previous volume and 0x02 one that goes on in
            // the next.
            unsigned flags = (firstPiece ? 0 : 0x01) | (last ? 0 : 0x02);
            // Only the last piece carries the whole file's CRC; earlier ones carry the CRC of
            // their own bytes.
            std::uint32_t crc = last ? crc32(e.data) : crc32(piece);
            cur += fileHeader4(e, o, flags, static_cast<std::uint32_t>(take),
                               static_cast<std::uint32_t>(e.data.size()), crc, packed);
            cur += piece;
            done += take;
            room -= take;
            firstPiece = false;
        } while (done < data.size());
    }
    endVolume(false);
    return volumes;
}

std::string makeRar5(const std::vector<RarEntry>& entries, const Rar5Options& o) {
    std::string out(kMarker5, 8);
    // With encrypted headers only a fixed type 4 header and 64 constant bytes are written, and
    // entries are ignored.
    if (o.encryptedHeaders) {
        std::string fields = vint(0) + vint(0) + std::string(1, '\x0f') + std::string(16, '\x5a');
        out += hdr5(4, 0, fields, {}, nullptr);
        out += std::string(64, '\x33');
        return out;
    }
    // The main header's archive flags field is 0x04 when solid.
    out += hdr5(1, 0, vint(o.solid ? 0x04 : 0), {}, nullptr);
    LzParser solidStream(v5::kRules);
    bool firstPacked = true;
    for (const auto& e : entries) {
        // Directories use 0x01 and carry no CRC; files use 0x04 and get the CRC below.
        std::uint64_t fileFlags = e.directory ? 0x01 : 0x04;
        const std::uint64_t unp = e.declaredSize == ~0ull ? e.data.size() : e.declaredSize;
        // The fields run: flags, unpacked size, attributes, CRC, compression info, a constant 1,
        // name length and name.
        std::string f = vint(fileFlags) + vint(unp) + vint(e.directory ? 040755 : 0100644);
        if (!e.directory) put32(f, crc32(e.data));
        const bool packed = packs(e);
        std::string data = e.data;
        if (packed) {
            LzParser own(v5::kRules);
            data = packV5(o.solid ? solidStream : own, e.data, o.stats);
        }
        // Only a compressed entry after another one says it continues the solid stream.
        f += vint(compInfo5(packed, o.solid && packed && !firstPacked)) + vint(1) + vint(e.name.size()) + e.name;
        if (packed) firstPacked = false;
        std::string extra;
        // An encrypted entry gets an extra record of type 0x01 with constant fields; its data is
        // written as it is.
        if (e.encrypted) {
            std::string rec = vint(0x01) + vint(0) + vint(0) + std::string(1, '\x0f') + std::string(16, '\x11') +
                              std::string(16, '\x22');
            // Each extra record is prefixed by its own size.
            extra = vint(rec.size()) + rec;
        }
        // Passing the data size as a vint makes hdr5 set flag 0x02.
        std::string size = vint(data.size());
        out += hdr5(2, 0, f, extra, &size);
        out += data;
    }
    // The end header's flags are 0, which the volume writer uses to say no volume follows.
    return out + hdr5(5, 0, vint(0), {}, nullptr);
}

// Splits like makeRar4Volumes; each piece's header sets 0x08 when it continues from the previous
// volume and 0x10 when it goes on in the next.
std::vector<std::string> makeRar5Volumes(const std::vector<RarEntry>& entries, std::size_t volumeDataSize) {
    std::vector<std::string> volumes;
    std::string cur;
    std::size_t room = 0;
    auto startVolume = [&] {
        cur.assign(kMarker5, 8);
        // Every volume after the first says its number.
        const std::string fields = volumes.empty() ? vint(0x01) : vint(0x01 | 0x02) + vint(volumes.size());
        cur += hdr5(1, 0, fields, {}, nullptr);
        room = volumeDataSize;
    };
    auto endVolume = [&](bool more) {
        cur += hdr5(5, 0, vint(more ? 0x01 : 0), {}, nullptr);
        volumes.push_back(cur);
    };
    startVolume();
    for (const auto& e : entries) {
        const bool packed = packs(e);
        // Each entry gets its own parser, so no piece is marked solid.
        LzParser parser(v5::kRules);
        const std::string data = packed ? packV5(parser, e.data, nullptr) : e.data;
        std::size_t done = 0;
        bool firstPiece = true;
        do {
            if (room == 0) {
                endVolume(true);
                startVolume();
            }
            const std::size_t take = std::min(room, data.size() - done);
            const bool last = done + take == data.size();
            const std::string piece = data.substr(done, take);
            // The last piece carries the CRC of the whole file.
            std::string f = vint(0x04) + vint(e.data.size()) + vint(0100644);
            put32(f, last ? crc32(e.data) : crc32(piece));
            f += vint(compInfo5(packed, false)) + vint(1) + vint(e.name.size()) + e.name;
            const std::string size = vint(take);
            cur += hdr5(2, (firstPiece ? 0 : 0x08) | (last ? 0 : 0x10), f, {}, &size);
            cur += piece;
            done += take;
            room -= take;
            firstPiece = false;
        } while (done < data.size());
    }
    endVolume(false);
    return volumes;
}

}  // namespace kvtest
