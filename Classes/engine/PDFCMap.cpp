/*
 * Turns CMap text into code spaces and mapping entries, then settles the entries into sorted,
 * disjoint runs that decoding looks up by binary search. File CMaps come through createPDFCMap,
 * which guards include chains with a per-thread list and hands the parse to the resource cache,
 * and named ones through createNamedCMap. parseCMap walks the text one line at a time, tracking
 * which begin/end block is open and passing lines to the matching reader, which calls addEntry and
 * addText. Include keywords go through includeNamed, which copies a parent CMap's state over this
 * one by setCMap. resolve must run after every parse because lookup, decodeCIDFromCharCodes and
 * decodeUnicodeFromCharCodes read only runs_ and codespaces_.
 */
#include "engine/PDFCMap.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>
#include <set>

#include "engine/ResourceCacheManager.h"
#include "fnd/Bundle.h"
#include "fnd/Files.h"
#include "fnd/Log.h"
#include "fnd/Strings.h"
#include "pdf/GlyphNames.h"

namespace korvane {

namespace {

// Hexadecimal operands longer than this are malformed.
constexpr std::size_t kMaxOperandDigits = 256;

// Ok means an operand was read; None means there is no operand here, which marks the end of a
// line's entries; Bad means a malformed operand, which ends the whole parse.
enum class Read { Ok, None, Bad };

// NUL counts as white space here, as in PDF syntax.
bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\f' || c == '\0' || c == '\r' || c == '\n'; }

// -1 marks a byte that is not a hexadecimal digit, which the callers treat as rejection.
int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

void skipSpaces(std::string_view s, std::size_t& pos) {
    while (pos < s.size() && isSpace(s[pos])) ++pos;
}

// The digits of the hexadecimal operand at pos ("<...>", white space inside ignored). None when
// the next thing on the line is not "<"; Bad when the operand is not closed or holds other bytes.
Read readHexDigits(std::string_view s, std::size_t& pos, std::string* digits) {
    // On None, pos is left on the first byte that is not a space, so the caller can try another
    // form at that spot, such as a glyph name or "[".
    skipSpaces(s, pos);
    if (pos >= s.size() || s[pos] != '<') return Read::None;
    ++pos;
    digits->clear();
    while (pos < s.size() && s[pos] != '>') {
        char c = s[pos++];
        if (isSpace(c)) continue;
        // The digit cap keeps a single operand from growing without bound.
        if (hexValue(c) < 0 || digits->size() >= kMaxOperandDigits) return Read::Bad;
        digits->push_back(c);
    }
    // The operand reached the end of the line without a ">". Operands never span lines, because
    // each reader is given one line.
    if (pos >= s.size()) return Read::Bad;
    ++pos;  // past ">"
    return Read::Ok;
}

// A code operand: at most eight digits, so it fits 32 bits.
Read readHexCode(std::string_view s, std::size_t& pos, std::uint32_t* value) {
    std::string digits;
    Read r = readHexDigits(s, pos, &digits);
    if (r != Read::Ok) return r;
    // "<>" and operands of more than eight digits are Bad. For example, "<0041>" gives 0x41.
    if (digits.empty() || digits.size() > 8) return Read::Bad;
    std::uint32_t v = 0;
    for (char c : digits) v = (v << 4) | static_cast<std::uint32_t>(hexValue(c));
    *value = v;
    return Read::Ok;
}

// UTF-16 units from hexadecimal digits: groups of four from the left.
std::u16string unitsFromDigits(const std::string& digits) {
    std::u16string out;
    for (std::size_t i = 0; i < digits.size(); i += 4) {
        std::uint32_t v = 0;
        for (std::size_t k = i; k < digits.size() && k < i + 4; ++k)
            v = (v << 4) | static_cast<std::uint32_t>(hexValue(digits[k]));
        out.push_back(static_cast<char16_t>(v));
    }
    return out;
}

// The value saturates: once it reaches 0xFFFFFFFF, further digits are consumed but not added, so
// "99999999999" gives 4294967295.
bool readDecimal(std::string_view s, std::size_t& pos, std::uint32_t* value) {
    skipSpaces(s, pos);
    std::size_t start = pos;
    std::uint64_t v = 0;
    while (pos < s.size() && s[pos] >= '0' && s[pos] <= '9') {
        if (v < 0xFFFFFFFFull) v = v * 10 + static_cast<std::uint64_t>(s[pos] - '0');
        ++pos;
    }
    if (pos == start) return false;
    *value = static_cast<std::uint32_t>(std::min<std::uint64_t>(v, 0xFFFFFFFFull));
    return true;
}

// A glyph name written as a destination ("/space"), as UTF-16.
bool readNameText(std::string_view s, std::size_t& pos, std::u16string* text) {
    // The name runs up to white space, "/", "<" or "[".
    skipSpaces(s, pos);
    if (pos >= s.size() || s[pos] != '/') return false;
    std::size_t start = ++pos;
    while (pos < s.size() && !isSpace(s[pos]) && s[pos] != '/' && s[pos] != '<' && s[pos] != '[') ++pos;
    int u = pdf::unicodeFromGlyphName(s.substr(start, pos - start));
    text->clear();
    // An unknown glyph name still succeeds, with empty text, so the entry stays and maps to empty
    // text.
    if (u <= 0) return true;
    // Values above the BMP become a surrogate pair. For example, 0x1F600 becomes D83D DE00.
    if (u >= 0x10000) {
        u -= 0x10000;
        text->push_back(static_cast<char16_t>(0xD800 + (u >> 10)));
        text->push_back(static_cast<char16_t>(0xDC00 + (u & 0x3FF)));
    } else {
        text->push_back(static_cast<char16_t>(u));
    }
    return true;
}

// Keeps at most kMaxRangeLength codes. For example, lo 0 and hi 0xFFFFFFFF give hi 0xFFFF. Both
// callers skip hi < lo before calling, so the unsigned subtraction never wraps.
std::uint32_t cutRange(std::uint32_t lo, std::uint32_t hi) {
    if (hi - lo >= PDFCMap::kMaxRangeLength) return lo + PDFCMap::kMaxRangeLength - 1;
    return hi;
}

// The part of a line between a keyword (when present) and the end keyword (when present).
std::string_view segment(std::string_view line, std::string_view begin, std::string_view end) {
    std::size_t from = 0;
    if (!begin.empty()) {
        std::size_t b = line.find(begin);
        if (b != std::string_view::npos) from = b + begin.size();
    }
    std::size_t to = line.find(end, from);
    if (to == std::string_view::npos) to = line.size();
    return line.substr(from, to - from);
}

// Include chains in progress on this thread (paths as cache keys), so a CMap that includes
// itself, directly or not, ends.
thread_local std::vector<std::string> tIncluding;

}  // namespace

PDFCMap::PDFCMap() = default;

// A leading "." shuts out "." and "..", and a name can never contain "/", so the path built from
// it stays inside the cmap folder.
bool PDFCMap::isSafeCMapName(std::string_view name) {
    if (name.empty() || name.size() > 128 || name.front() == '.') return false;
    for (char c : name) {
        bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' ||
                  c == '_' || c == '-';
        if (!ok) return false;
    }
    return true;
}

std::optional<std::string> PDFCMap::getCMapFilePath(std::string_view name) {
    if (!isSafeCMapName(name)) return std::nullopt;
    return fnd::appendingPathComponent(fnd::appendingPathComponent(fnd::Bundle::main().bundlePath(), "cmap"), name);
}

// The key is normalised, so different spellings of one path are seen as one link of the chain. The
// cycle and depth checks come before the cache, and the Pop guard removes the key again on every
// way out.
std::shared_ptr<const PDFCMap> PDFCMap::createPDFCMap(const std::string& path) {
    std::string key = ResourceCacheManager::normalizePath(path);
    if (std::find(tIncluding.begin(), tIncluding.end(), key) != tIncluding.end()) return nullptr;
    if (static_cast<int>(tIncluding.size()) >= kMaxIncludeDepth) return nullptr;
    tIncluding.push_back(key);
    struct Pop {
        ~Pop() { tIncluding.pop_back(); }
    } pop;
    return ResourceCacheManager::createResource<const PDFCMap>(
        ResourceKind::PDFCMap, path, true, [](const std::string& p) -> std::shared_ptr<const PDFCMap> {
            bool isDirectory = false;
            // Missing files, directories and unreadable files all give null instead of an empty
            // CMap.
            if (!fnd::fileExists(p, &isDirectory) || isDirectory) return nullptr;
            auto cmap = std::make_shared<PDFCMap>();
            if (!cmap->initWithPath(p)) return nullptr;
            return cmap;
        });
}

// A failure is reported against the folder. reportMissingFolder stays silent when the folder
// exists, so a single unknown name in a present folder logs nothing.
std::shared_ptr<const PDFCMap> PDFCMap::createNamedCMap(std::string_view name) {
    auto path = getCMapFilePath(name);
    if (!path) return nullptr;
    auto cmap = createPDFCMap(*path);
    if (!cmap) reportMissingFolder(fnd::deletingLastPathComponent(*path));
    return cmap;
}

// A folder that exists is not logged.
void PDFCMap::reportMissingFolder(const std::string& folder) {
    bool isDirectory = false;
    if (fnd::fileExists(folder, &isDirectory) && isDirectory) return;
    // Said once for each folder, so once per run for the package's own.
    static std::mutex lock;
    static std::set<std::string> reported;
    std::lock_guard guard(lock);
    if (!reported.insert(folder).second) return;
    fnd::logLine("PDFCMap: no CMap folder at " + folder +
                 ": text of CJK fonts without a ToUnicode map comes out empty");
}

// Reading is capped at kMaxFileBytes. Once the file is read the answer is true, even if its
// content parses to nothing.
bool PDFCMap::initWithPath(const std::string& path) {
    auto bytes = fnd::readFile(path, nullptr, kMaxFileBytes);
    if (!bytes) return false;
    initWithStream(bytes->data(), bytes->size());
    return true;
}

void PDFCMap::initWithStream(const void* bytes, std::size_t length) {
    // Null bytes are parsed as an empty stream, which only clears the state.
    parseCMap(static_cast<const char*>(bytes), bytes ? length : 0);
}

// Index n holds codes of n + 1 bytes, so only 0 to 3 are valid.
const std::vector<RangeMinMax>* PDFCMap::codespaces(int index) const {
    if (index < 0 || index > 3 || !codespaces_[static_cast<std::size_t>(index)]) return nullptr;
    return &*codespaces_[static_cast<std::size_t>(index)];
}

bool PDFCMap::hasCodespaces() const {
    for (const auto& list : codespaces_)
        if (list && !list->empty()) return true;
    return false;
}

// lastIncluded_ is not copied. The copied runs_ get rebuilt by resolve at the end of the parse.
void PDFCMap::setCMap(const PDFCMap& other) {
    codespaces_ = other.codespaces_;
    entries_ = other.entries_;
    texts_ = other.texts_;
    runs_ = other.runs_;
    notdefCID_ = other.notdefCID_;
    wMode_ = other.wMode_;
}

// ---- parsing ----

void PDFCMap::parseCMap(const char* bytes, std::size_t length) {
    // Everything a parse builds is cleared first, but wMode_ and notdefCID_ keep their values.
    entries_.clear();
    texts_.clear();
    runs_.clear();
    for (auto& list : codespaces_) list.reset();
    lastIncluded_.clear();
    if (!bytes) return;
    std::size_t n = 0;
    while (n < length && bytes[n] != '\0') ++n;
    // Any byte of 0x80 or more rejects the whole stream. This returns before resolve, leaving no
    // code spaces and no runs.
    for (std::size_t i = 0; i < n; ++i)
        if (static_cast<unsigned char>(bytes[i]) >= 0x80) return;  // not ASCII text: nothing

    // The on flag holds whether a block is open across lines, so lines between its keywords go to
    // its reader.
    struct Block {
        const char* begin;
        const char* end;
        bool (PDFCMap::*reader)(std::string_view);
        bool on = false;
    };
    // The first block whose begin or end keyword appears on a line takes that line.
    Block blocks[] = {
        {"begincodespacerange", "endcodespacerange", &PDFCMap::codespacerange},
        {"beginbfchar", "endbfchar", &PDFCMap::bfchar},
        {"beginbfrange", "endbfrange", &PDFCMap::bfrange},
        {"begincidchar", "endcidchar", &PDFCMap::cidchar},
        {"begincidrange", "endcidrange", &PDFCMap::cidrange},
    };

    std::string_view text(bytes, n);
    // About one entry a line: the CJK maps run to tens of thousands, which growing by doubling
    // would copy and touch again at every step.
    entries_.reserve(static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) + 1);
    std::size_t pos = 0;
    bool ok = true;
    // A reader's false ends the loop, but entries read so far are kept and resolved.
    while (ok && pos < text.size()) {
        // Both CR and LF end a line. CRLF leaves an empty line, which the next check skips.
        std::size_t eol = text.find_first_of("\r\n", pos);
        if (eol == std::string_view::npos) eol = text.size();
        std::string_view line = text.substr(pos, eol - pos);
        pos = eol + 1;
        if (line.empty()) continue;

        bool decided = false;
        for (Block& b : blocks) {
            if (line.find(b.begin) != std::string_view::npos) {
                b.on = true;
                std::string_view part = segment(line, b.begin, b.end);
                // A reader answers false when it finds no operand, so a bare keyword line is only
                // read when it holds a "<". Otherwise it would end the parse.
                if (part.find('<') != std::string_view::npos) ok = (this->*b.reader)(part);
                if (line.find(b.end) != std::string_view::npos) b.on = false;
                decided = true;
                break;
            }
            if (line.find(b.end) != std::string_view::npos) {
                // Entries written on the closing line still count.
                std::string_view part = segment(line, {}, b.end);
                // A closing line is read only when its block was open.
                if (b.on && part.find('<') != std::string_view::npos) ok = (this->*b.reader)(part);
                b.on = false;
                decided = true;
                break;
            }
        }
        if (decided) continue;
        // These keywords are checked only on lines that name no block keyword.
        if (line.find("/WMode") != std::string_view::npos) {
            ok = wmode(line);
        } else if (line.find("%%IncludeResource") != std::string_view::npos) {
            ok = includeResource(line);
        } else if (line.find("usecmap") != std::string_view::npos) {
            ok = usecmap(line);
        } else {
            // Any other line inside an open block goes to its reader. A line there with no operand
            // makes the reader answer false, which ends the parse.
            for (Block& b : blocks) {
                if (b.on) {
                    ok = (this->*b.reader)(line);
                    break;
                }
            }
        }
    }
    // Runs are rebuilt even after a parse that ended early.
    resolve();
}

// Each pair goes to the list chosen by the value of hi. For example, "<00> <80> <8140> <9FFC>"
// adds 0x00 to 0x80 to the 1-byte list and 0x8140 to 0x9FFC to the 2-byte list.
bool PDFCMap::codespacerange(std::string_view line) {
    std::size_t pos = 0;
    for (int count = 0;; ++count) {
        std::uint32_t lo = 0, hi = 0;
        Read r = readHexCode(line, pos, &lo);
        if (r == Read::None) return count > 0;
        if (r == Read::Bad || readHexCode(line, pos, &hi) != Read::Ok) return false;
        // Codespace lists 0, 1 and 3 are the only ones filled here.
        int index = hi <= 0xFF ? 0 : hi <= 0xFFFF ? 1 : 3;
        auto& list = codespaces_[static_cast<std::size_t>(index)];
        if (!list) list.emplace();
        list->push_back(RangeMinMax{lo, hi});
    }
}

// The destination is either hexadecimal text or a glyph name. A single unit is stored inline as a
// Unit entry; any other length, including empty or a surrogate pair, is stored in texts_ as a Text
// entry.
bool PDFCMap::bfchar(std::string_view line) {
    std::size_t pos = 0;
    for (int count = 0;; ++count) {
        std::uint32_t code = 0;
        Read r = readHexCode(line, pos, &code);
        if (r == Read::None) return count > 0;
        if (r == Read::Bad) return false;
        std::string digits;
        std::u16string text;
        Read d = readHexDigits(line, pos, &digits);
        if (d == Read::Bad) return false;
        if (d == Read::Ok) {
            text = unitsFromDigits(digits);
        } else if (!readNameText(line, pos, &text)) {
            return false;
        }
        if (text.size() == 1) {
            addEntry(code, code, Entry::Kind::Unit, text[0]);
        } else {
            addEntry(code, code, Entry::Kind::Text, addText(std::move(text)));
        }
    }
}

// Handles both forms: lo hi followed by a start text, or lo hi followed by an array with one text
// per code.
bool PDFCMap::bfrange(std::string_view line) {
    std::size_t pos = 0;
    for (int count = 0;; ++count) {
        std::uint32_t lo = 0, hi = 0;
        Read r = readHexCode(line, pos, &lo);
        if (r == Read::None) return count > 0;
        if (r == Read::Bad || readHexCode(line, pos, &hi) != Read::Ok) return false;
        skipSpaces(line, pos);
        if (pos < line.size() && line[pos] == '[') {
            // One text per code, in order.
            ++pos;
            std::uint32_t code = lo;
            for (;;) {
                std::string digits;
                Read d = readHexDigits(line, pos, &digits);
                if (d == Read::Bad) return false;
                if (d == Read::None) break;
                // Array items past hi, past kMaxRangeLength, or in a range with hi < lo are still
                // read but dropped, so the parse stays in step with the line.
                if (hi >= lo && code <= hi && code - lo < kMaxRangeLength) {
                    std::u16string text = unitsFromDigits(digits);
                    if (text.size() == 1)
                        addEntry(code, code, Entry::Kind::Unit, text[0]);
                    else
                        addEntry(code, code, Entry::Kind::Text, addText(std::move(text)));
                }
                ++code;
            }
            skipSpaces(line, pos);
            if (pos < line.size() && line[pos] == ']') ++pos;
            continue;
        }
        std::string digits;
        // "<>" as the start text is malformed.
        if (readHexDigits(line, pos, &digits) != Read::Ok || digits.empty()) return false;
        if (hi < lo) continue;
        hi = cutRange(lo, hi);
        std::u16string start = unitsFromDigits(digits);
        // For example, "<20> <7E> <0020>" makes one Unit entry, and lookup(0x41) gives 0x20 + 0x21
        // = 0x41.
        if (start.size() <= 1) {
            addEntry(lo, hi, Entry::Kind::Unit, start.empty() ? 0 : start[0]);
        } else {
            // A text of several units: its last unit counts up.
            addEntry(lo, hi, Entry::Kind::Text, addText(std::move(start)));
        }
    }
}

// CIDs keep only their low 16 bits. For example, 70000 becomes 4464.
bool PDFCMap::cidchar(std::string_view line) {
    std::size_t pos = 0;
    for (int count = 0;; ++count) {
        std::uint32_t code = 0, cid = 0;
        Read r = readHexCode(line, pos, &code);
        if (r == Read::None) return count > 0;
        if (r == Read::Bad || !readDecimal(line, pos, &cid)) return false;
        addEntry(code, code, Entry::Kind::CID, cid & 0xFFFF);
    }
}

// For example, "<8140> <817E> 633" maps 0x8141 to CID 634 through lookup.
bool PDFCMap::cidrange(std::string_view line) {
    std::size_t pos = 0;
    for (int count = 0;; ++count) {
        std::uint32_t lo = 0, hi = 0, cid = 0;
        Read r = readHexCode(line, pos, &lo);
        if (r == Read::None) return count > 0;
        if (r == Read::Bad || readHexCode(line, pos, &hi) != Read::Ok || !readDecimal(line, pos, &cid)) return false;
        if (hi < lo) continue;
        addEntry(lo, cutRange(lo, hi), Entry::Kind::CID, cid & 0xFFFF);
    }
}

// Any value above 1 counts as 1. A /WMode with no number leaves the mode unchanged.
bool PDFCMap::wmode(std::string_view line) {
    std::size_t pos = line.find("/WMode");
    if (pos == std::string_view::npos) return true;
    pos += 6;
    std::uint32_t v = 0;
    if (readDecimal(line, pos, &v)) wMode_ = static_cast<int>(std::min<std::uint32_t>(v, 1));
    return true;
}

// The line is taken only when "CMap" comes before the "(", and the name is the text between the
// parentheses. Failure to include is ignored.
bool PDFCMap::includeResource(std::string_view line) {
    std::size_t open = line.find('(');
    if (open == std::string_view::npos) return true;
    if (line.substr(0, open).find("CMap") == std::string_view::npos) return true;
    std::size_t close = line.find(')', open + 1);
    if (close == std::string_view::npos) return true;
    includeNamed(line.substr(open + 1, close - open - 1), true);
    return true;
}

// The name is the word after the first "/" ahead of "usecmap", so "/Base usecmap" gives "Base".
// The answer of includeNamed is ignored here as well.
bool PDFCMap::usecmap(std::string_view line) {
    std::size_t slash = line.find('/');
    std::size_t use = line.find("usecmap");
    if (slash == std::string_view::npos || slash > use) return true;
    std::size_t end = slash + 1;
    while (end < line.size() && !isSpace(line[end])) ++end;
    // usecmap stands after the CMap's own /WMode: the parent brings mappings, not the mode.
    includeNamed(line.substr(slash + 1, end - slash - 1), false);
    return true;
}

// Everything read so far is replaced by the parent's state. Entries read afterwards come after the
// parent's in entries_, so resolve lets them win.
bool PDFCMap::includeNamed(std::string_view name, bool withWMode) {
    // CMap files name their parent twice (an include comment and usecmap): take it once.
    if (name.empty() || name == lastIncluded_) return true;
    auto included = createNamedCMap(name);
    if (!included) return false;
    int wMode = wMode_;
    setCMap(*included);
    // The mode saved before the copy is put back when the parent must not bring its mode.
    if (!withWMode) wMode_ = wMode;
    lastIncluded_ = std::string(name);
    return true;
}

// ---- entries and runs ----

void PDFCMap::addEntry(std::uint32_t lo, std::uint32_t hi, Entry::Kind kind, std::uint32_t value) {
    entries_.push_back(Entry{lo, hi, kind, value});
}

// The answer is the text's index in texts_, which goes into Entry::value.
std::uint32_t PDFCMap::addText(std::u16string text) {
    texts_.push_back(std::move(text));
    return static_cast<std::uint32_t>(texts_.size() - 1);
}

// In the common case entries are sorted and disjoint, so each becomes one run with its values
// unchanged. Overlaps are settled by the slower walk below.
void PDFCMap::resolve() {
    runs_.clear();
    runs_.reserve(entries_.size());
    for (const Entry& e : entries_) runs_.push_back(Run{e.lo, e.hi, e.kind, e.value, 0});
    // Map files list their codes in order: then there is nothing to sort (nor a buffer to sort in).
    auto byLo = [](const Run& a, const Run& b) { return a.lo < b.lo; };
    // stable_sort keeps entries with equal lo in file order.
    if (!std::is_sorted(runs_.begin(), runs_.end(), byLo)) std::stable_sort(runs_.begin(), runs_.end(), byLo);
    bool overlap = false;
    // After sorting by lo, checking neighbours is enough: any overlap also shows between some pair
    // of neighbours.
    for (std::size_t i = 1; i < runs_.size() && !overlap; ++i) overlap = runs_[i].lo <= runs_[i - 1].hi;
    if (!overlap) return;

    // Later entries win: walk them from the last, keeping only the codes no later entry took.
    runs_.clear();
    // covered holds disjoint code ranges already taken by later entries. Each uncovered gap of an
    // entry becomes a run, with its value moved by the gap's offset from the entry's lo.
    std::map<std::uint32_t, std::uint32_t> covered;  // disjoint lo -> hi
    for (auto it = entries_.rbegin(); it != entries_.rend(); ++it) {
        const Entry& e = *it;
        // cur is 64-bit, so stepping past 0xFFFFFFFF cannot wrap.
        std::uint64_t cur = e.lo;
        auto c = covered.upper_bound(e.lo);
        if (c != covered.begin()) {
            auto p = std::prev(c);
            // A covered range that starts before lo and reaches into it pushes the start past its
            // end.
            if (p->second >= cur) cur = std::uint64_t(p->second) + 1;
        }
        while (cur <= e.hi) {
            auto next = covered.lower_bound(static_cast<std::uint32_t>(cur));
            // For example, with 0x14 to 0x15 covered, an entry from 0x10 to 0x1F with CID 100
            // yields runs 0x10 to 0x13 with CID 100 and 0x16 to 0x1F with CID 106.
            std::uint64_t gapEnd = (next == covered.end() || next->first > e.hi) ? e.hi : std::uint64_t(next->first) - 1;
            if (gapEnd >= cur) {
                auto off = static_cast<std::uint32_t>(cur - e.lo);
                Run r{static_cast<std::uint32_t>(cur), static_cast<std::uint32_t>(gapEnd), e.kind, e.value, 0};
                // Text runs keep their text index and record the offset instead, so the last unit
                // still counts from the entry's lo.
                if (e.kind == Entry::Kind::Text)
                    r.textOffset = off;
                else
                    r.value = e.value + off;
                runs_.push_back(r);
            }
            if (next == covered.end() || next->first > e.hi) break;
            cur = std::uint64_t(next->second) + 1;
        }
        // Mark lo...hi covered, merging with the neighbours it touches.
        std::uint32_t lo = e.lo, hi = e.hi;
        auto first = covered.upper_bound(lo);
        // The range just before lo is merged when it overlaps lo or ends right before it. The lo
        // == 0 case avoids lo - 1 wrapping.
        if (first != covered.begin() && std::prev(first)->second >= (lo == 0 ? 0 : lo - 1)) --first;
        auto last = first;
        // When hi is 0xFFFFFFFF, hi + 1 would wrap, so every following range is swallowed.
        while (last != covered.end() && (hi == 0xFFFFFFFFu || last->first <= hi + 1)) {
            lo = std::min(lo, last->first);
            hi = std::max(hi, last->second);
            ++last;
        }
        covered.erase(first, last);
        covered[lo] = hi;
    }
    // Runs come out in reverse entry order, so they are sorted again to allow binary search. They
    // are disjoint by construction.
    std::sort(runs_.begin(), runs_.end(), [](const Run& a, const Run& b) { return a.lo < b.lo; });
}

// Finds the last run starting at or before code, then checks that code is within its hi.
const PDFCMap::Run* PDFCMap::findRun(std::uint32_t code) const {
    auto it = std::upper_bound(runs_.begin(), runs_.end(), code,
                               [](std::uint32_t c, const Run& r) { return c < r.lo; });
    if (it == runs_.begin()) return nullptr;
    --it;
    return code <= it->hi ? &*it : nullptr;
}

PDFCMap::Mapping PDFCMap::lookup(std::uint32_t code) const {
    Mapping m;
    const Run* r = findRun(code);
    if (!r) return m;
    std::uint32_t off = code - r->lo;
    switch (r->kind) {
        case Entry::Kind::CID:
            m.kind = Mapping::Kind::CID;
            m.cid = r->value + off;
            break;
        case Entry::Kind::Unit:
            m.kind = Mapping::Kind::Text;
            m.text.assign(1, static_cast<char16_t>((r->value + off) & 0xFFFF));
            break;
        case Entry::Kind::Text:
            m.kind = Mapping::Kind::Text;
            m.text = texts_[r->value];
            // For example, a Text run starting at 0x10 with text "fa" gives "fc" for code 0x12.
            if (!m.text.empty()) m.text.back() = static_cast<char16_t>(m.text.back() + off + r->textOffset);
            break;
    }
    return m;
}

// The sum is kept in 64 bits. The runs are disjoint, so no code is counted twice.
std::uint64_t PDFCMap::mappedCodeCount() const {
    std::uint64_t n = 0;
    for (const Run& r : runs_) n += std::uint64_t(r.hi) - r.lo + 1;
    return n;
}

// ---- decoding ----

int PDFCMap::matchCodeLength(const std::uint8_t* p, const std::uint8_t* end, std::uint32_t* code) const {
    std::uint32_t v = 0;
    for (int n = 1; n <= 4 && p + n <= end; ++n) {
        v = (v << 8) | p[n - 1];
        const auto& list = codespaces_[static_cast<std::size_t>(n - 1)];
        if (!list) continue;
        for (const RangeMinMax& r : *list) {
            if (r.contains(v)) {
                if (code) *code = v;
                return n;
            }
        }
    }
    return 0;
}

// Compares the first byte with the leading byte of each range of 2 to 4 bytes, and clamps the
// length to the bytes left. For example, range 8140 to 9FFC spans 0x81 to 0x9F, so the byte 0x85
// gives 2.
int PDFCMap::partialCodeLength(const std::uint8_t* p, const std::uint8_t* end) const {
    if (p >= end) return 0;
    for (int n = 2; n <= 4; ++n) {
        const auto& list = codespaces_[static_cast<std::size_t>(n - 1)];
        if (!list) continue;
        const int shift = 8 * (n - 1);
        for (const RangeMinMax& r : *list) {
            const std::uint32_t lo = r.minValue >> shift;
            const std::uint32_t hi = r.maxValue >> shift;
            if (*p >= lo && *p <= hi) return static_cast<int>(std::min<std::ptrdiff_t>(n, end - p));
        }
    }
    return 0;
}

const std::uint8_t* PDFCMap::decodeCIDFromCharCodes(const std::uint8_t* p, const std::uint8_t* end,
                                                    std::uint32_t* cid) const {
    if (p >= end) {
        *cid = notdefCID_;
        return end;
    }
    std::uint32_t code = 0;
    int n = matchCodeLength(p, end, &code);
    if (n == 0) {
        *cid = notdefCID_;
        // Unmatched bytes are skipped up to four at a time, so a caller's decoding loop always
        // moves forward.
        return p + std::min<std::ptrdiff_t>(4, end - p);
    }
    Mapping m = lookup(code);
    *cid = m.kind == Mapping::Kind::CID ? m.cid : notdefCID_;
    return p + n;
}

const std::uint8_t* PDFCMap::decodeUnicodeFromCharCodes(const std::uint8_t* p, const std::uint8_t* end,
                                                        std::u16string* unicode, std::uint32_t* code) const {
    // The default " " means callers always get a text, even for unmatched codes or codes that map
    // to CIDs.
    unicode->assign(1, u' ');
    if (p >= end) {
        *code = 0;
        return end;
    }
    std::uint32_t c = 0;
    int n = matchCodeLength(p, end, &c);
    if (n == 0) {
        // An unmatched code is still given back, built from up to four bytes, and those bytes are
        // consumed.
        std::ptrdiff_t take = std::min<std::ptrdiff_t>(4, end - p);
        c = 0;
        for (std::ptrdiff_t i = 0; i < take; ++i) c = (c << 8) | p[i];
        *code = c;
        return p + take;
    }
    *code = c;
    Mapping m = lookup(c);
    if (m.kind == Mapping::Kind::Text) *unicode = std::move(m.text);
    return p + n;
}

}  // namespace korvane
