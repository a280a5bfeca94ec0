/*
 * Gives the text-engine tests reference data from outside tools and ways to score against it.
 * pdftotext and mutool run through runCommand to supply page texts and character boxes.
 * referenceChars reads mutool's structured text line by line and turns its y-down coordinates into
 * y-up page space, using the height from the page element that comes before the characters. The
 * multi-page helpers run each tool once and split its output by page. comparableText and
 * comparableWords reduce texts to symbol strings for lcsLength, and the cache writers put files
 * where PDFPage's paths point the engine.
 */
#include "engine/TextEngineTestSupport.h"

#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <unordered_map>

#include "engine/PDFPage.h"
#include "engine/PageTextFile.h"
#include "fnd/Strings.h"

namespace kvtest {

// The first call for a name stores false and then runs the check while still holding the mutex, so
// a second caller for the same name waits rather than probing again. Any nonzero exit from command
// -v counts as the tool being absent.
bool haveTool(const char* name) {
    // Asked before every page the tools read: a shell's start each time, for an answer that
    // stays the same through the run.
    static std::mutex mutex;
    static std::map<std::string, bool> known;
    std::lock_guard lock(mutex);
    auto [at, added] = known.try_emplace(name, false);
    if (added) at->second = runCommand(std::string("command -v ") + name + " >/dev/null 2>&1") == 0;
    return at->second;
}

void writePageTextCaches(const std::string& pdfPath, int page, const std::u16string& text) {
    // 24 header bytes plus 20 per UTF-16 unit, so 3 units give 84 bytes. The zero fill supplies
    // the header's leading u32 0, the first two crop-box values and each record's u32 vertical
    // flag.
    std::string boxes(24 + 20 * text.size(), '\0');
    // Little-endian whatever the host: byte i takes bits 8i to 8i+7 of v.
    auto put = [&boxes](std::size_t at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i) boxes[at + i] = static_cast<char>(v >> (8 * i));
    };
    // Copies the float's bit pattern with memcpy instead of reading it through a pointer cast.
    auto putFloat = [&put](std::size_t at, float f) {
        std::uint32_t bits;
        std::memcpy(&bits, &f, 4);
        put(at, bits);
    };
    putFloat(12, 612);
    putFloat(16, 792);
    put(20, static_cast<std::uint32_t>(text.size()));
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Character i gets x = 72 + 7i, a width of 7 and a height of 14 at y 700, so neighbours
        // touch without overlapping. The third character, for example, spans 86 to 93.
        putFloat(24 + 20 * i, 72.0f + 7.0f * static_cast<float>(i));
        putFloat(28 + 20 * i, 700);
        putFloat(32 + 20 * i, 7);
        putFloat(36 + 20 * i, 14);
    }
    writePageTextFile(pdfPath, page, text);
    writeFile(*korvane::PDFPage::getPageTextPropertyCachePath(pdfPath, page), boxes);
}

void writePageTextFile(const std::string& pdfPath, int page, const std::u16string& text) {
    // The encoder takes both the text and its search-folded form, and the same file stores both.
    const fnd::Data bytes = korvane::pagetext::encode(text, korvane::PDFPage::foldedForSearch(text));
    writeFile(*korvane::PDFPage::getPageTextCachePath(pdfPath, page), std::string(bytes.begin(), bytes.end()));
}

// Single quotes stop the shell from expanding anything. An embedded quote becomes '\'' (close,
// escaped quote, reopen), so it's becomes 'it'\''s'.
std::string shellQuote(const std::string& s) {
    std::string out = "'";
    for (char c : s) {
        if (c == '\'') out += "'\\''";
        else out += c;
    }
    return out + "'";
}

namespace {

// The leading space in the key stops a name such as c from matching the end of a longer attribute
// name. Returns empty when the attribute is absent or its closing quote is missing, and does no
// unescaping.
std::string attribute(const std::string& line, const std::string& name) {
    std::string key = " " + name + "=\"";
    std::size_t at = line.find(key);
    if (at == std::string::npos) return {};
    at += key.size();
    std::size_t end = line.find('"', at);
    return end == std::string::npos ? std::string() : line.substr(at, end - at);
}

// Decodes entities into UTF-8 first and only then splits the result into code points. Any text
// after an & that has no later ; is dropped.
std::u32string unescape(const std::string& s) {
    std::string utf8;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] != '&') {
            utf8 += s[i];
            continue;
        }
        std::size_t semi = s.find(';', i);
        if (semi == std::string::npos) break;
        std::string e = s.substr(i + 1, semi - i - 1);
        i = semi;
        char32_t cp = 0;
        if (e == "amp") cp = '&';
        else if (e == "lt") cp = '<';
        else if (e == "gt") cp = '>';
        else if (e == "quot") cp = '"';
        else if (e == "apos") cp = '\'';
        else if (e.size() > 2 && e[0] == '#' && e[1] == 'x') cp = static_cast<char32_t>(std::strtoul(e.c_str() + 2, nullptr, 16));
        else if (e.size() > 1 && e[0] == '#') cp = static_cast<char32_t>(std::strtoul(e.c_str() + 1, nullptr, 10));
        icu::UnicodeString u(static_cast<UChar32>(cp));
        std::string part;
        u.toUTF8String(part);
        utf8 += part;
    }
    std::u32string out;
    icu::UnicodeString u = icu::UnicodeString::fromUTF8(utf8);
    // moveIndex32 steps over surrogate pairs, so each supplementary character becomes one
    // char32_t.
    for (int32_t i = 0; i < u.length(); i = u.moveIndex32(i, 1)) out.push_back(static_cast<char32_t>(u.char32At(i)));
    return out;
}

}  // namespace

std::vector<ReferenceChar> referenceChars(const std::string& pdfPath, int pageNumber) {
    std::vector<ReferenceChar> chars;
    std::string out;
    // A nonzero exit, including the case where mutool is missing, returns the empty list.
    if (runCommand("mutool draw -q -F stext -o - " + shellQuote(pdfPath) + " " + std::to_string(pageNumber) +
                       " 2>/dev/null",
                   &out) != 0)
        return chars;
    double height = 0;
    std::size_t pos = 0;
    while (pos < out.size()) {
        std::size_t eol = out.find('\n', pos);
        if (eol == std::string::npos) eol = out.size();
        std::string line = out.substr(pos, eol - pos);
        pos = eol + 1;
        // The page line comes before its char lines, so height is set before any character is
        // converted.
        if (line.rfind("<page ", 0) == 0) height = std::atof(attribute(line, "height").c_str());
        if (line.rfind("<char ", 0) != 0) continue;
        double q[8] = {};
        std::string quad = attribute(line, "quad");
        char* p = quad.data();
        // strtod moves p past each number in turn, reading the quad's four corners as x,y pairs.
        for (double& v : q) v = std::strtod(p, &p);
        ReferenceChar c;
        c.c = unescape(attribute(line, "c"));
        // The quad may be rotated, so the box is taken from the extremes of its four corners.
        double xs[4] = {q[0], q[2], q[4], q[6]}, ys[4] = {q[1], q[3], q[5], q[7]};
        c.x0 = *std::min_element(xs, xs + 4);
        c.x1 = *std::max_element(xs, xs + 4);
        // Subtracting from the page height flips y, so the largest mutool y becomes the bottom
        // edge. With height 792 and corner ys of 100 and 112, y0 is 680 and y1 is 692.
        c.y0 = height - *std::max_element(ys, ys + 4);
        c.y1 = height - *std::min_element(ys, ys + 4);
        c.originX = std::atof(attribute(line, "x").c_str());
        c.originY = height - std::atof(attribute(line, "y").c_str());
        chars.push_back(c);
    }
    return chars;
}

std::string pdftotextPage(const std::string& pdfPath, int pageNumber, bool raw) {
    std::string out;
    std::string n = std::to_string(pageNumber);
    // The exit status is ignored; a failed run leaves out empty.
    runCommand(std::string("pdftotext -q ") + (raw ? "-raw " : "") + "-enc UTF-8 -f " + n + " -l " + n + " " + shellQuote(pdfPath) + " - 2>/dev/null", &out);
    return out;
}

std::string mutoolTextPage(const std::string& pdfPath, int pageNumber) {
    std::string out;
    runCommand("mutool draw -q -F txt -o - " + shellQuote(pdfPath) + " " + std::to_string(pageNumber) + " 2>/dev/null",
               &out);
    return out;
}

std::map<int, std::string> pdftotextPages(const std::string& pdfPath, const std::vector<int>& pageNumbers) {
    std::map<int, std::string> pages;
    if (pageNumbers.empty()) return pages;
    // pdftotext ends every page with a form feed: the range's run, cut after each.
    const int first = pageNumbers.front(), last = pageNumbers.back();
    std::string out;
    runCommand("pdftotext -q -raw -enc UTF-8 -f " + std::to_string(first) + " -l " + std::to_string(last) + " " +
                   shellQuote(pdfPath) + " - 2>/dev/null",
               &out);
    std::vector<std::string> range;
    // Each piece keeps its trailing form feed, as the one-page run ends with one. Any text after
    // the last form feed is dropped.
    for (std::size_t at = 0, end; (end = out.find('\f', at)) != std::string::npos; at = end + 1)
        range.push_back(out.substr(at, end + 1 - at));
    // Pieces are indexed by offset from first, so {3,5} takes range[0] and range[2]. A page beyond
    // the pieces found gets an empty string.
    for (int n : pageNumbers) pages[n] = n - first < int(range.size()) ? range[std::size_t(n - first)] : std::string();
    return pages;
}

std::map<int, std::string> mutoolTextPages(const std::string& pdfPath, const std::vector<int>& pageNumbers) {
    std::map<int, std::string> pages;
    if (pageNumbers.empty()) return pages;
    // One file a page: "%d" in the output name is the page's number.
    TempDir dir;
    std::string list;
    for (int n : pageNumbers) list += (list.empty() ? "" : ",") + std::to_string(n);
    // mutool replaces %d with each page number, so page 7 lands in page7.txt. The page list is
    // comma-separated, for example 2,4,9.
    runCommand("mutool draw -q -F txt -o " + shellQuote((dir / "page%d.txt").string()) + " " + shellQuote(pdfPath) +
               " " + list + " 2>/dev/null");
    for (int n : pageNumbers) {
        const auto file = dir / ("page" + std::to_string(n) + ".txt");
        // A page whose file mutool did not write comes back empty.
        pages[n] = std::filesystem::exists(file) ? readFile(file) : std::string();
    }
    return pages;
}

std::u32string comparableText(const std::string& utf8) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfkc = icu::Normalizer2::getNFKCInstance(status);
    icu::UnicodeString u = icu::UnicodeString::fromUTF8(utf8);
    // If the NFKC instance cannot be loaded, the text is compared without normalization.
    if (U_SUCCESS(status)) u = nfkc->normalize(u, status);
    std::u32string out;
    for (int32_t i = 0; i < u.length(); i = u.moveIndex32(i, 1)) {
        UChar32 c = u.char32At(i);
        // Skipping spacing, byte-order marks, form feeds and controls makes extractions that
        // differ only in layout compare equal.
        if (u_isUWhiteSpace(c) || c == 0xFEFF || c == 0x0C || u_charType(c) == U_CONTROL_CHAR) continue;
        out.push_back(static_cast<char32_t>(c));
    }
    return out;
}

std::u32string comparableWords(const std::string& utf8, std::map<std::u32string, char32_t>& vocabulary) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfkc = icu::Normalizer2::getNFKCInstance(status);
    icu::UnicodeString u = icu::UnicodeString::fromUTF8(utf8);
    if (U_SUCCESS(status)) u = nfkc->normalize(u, status);
    std::u32string out, word;
    auto endWord = [&] {
        if (word.empty()) return;
        // The symbol size()+1 is computed before the insert, so symbols start at 1 in first-seen
        // order. An existing word keeps its symbol. Because the vocabulary is shared across calls,
        // "a b a" then "b" give 1,2,1 and 2.
        auto it = vocabulary.emplace(word, static_cast<char32_t>(vocabulary.size() + 1)).first;
        out.push_back(it->second);
        word.clear();
    };
    for (int32_t i = 0; i < u.length(); i = u.moveIndex32(i, 1)) {
        UChar32 c = u.char32At(i);
        if (u_isUWhiteSpace(c)) {
            endWord();
        } else if (c != 0xFEFF && c != 0xFFFD && u_charType(c) != U_CONTROL_CHAR &&
                   !u_hasBinaryProperty(c, UCHAR_BIDI_CONTROL)) {
            word.push_back(static_cast<char32_t>(c));
        }
    }
    endWord();
    return out;
}

std::size_t lcsLength(const std::u32string& a, const std::u32string& b) {
    // Bit-parallel LCS: one bit per character of a.
    if (a.empty() || b.empty()) return 0;
    // The number of 64-bit words needed for one bit per character of a; 70 characters need 2.
    const std::size_t words = (a.size() + 63) / 64;
    std::unordered_map<char32_t, std::vector<std::uint64_t>> masks;
    for (std::size_t i = 0; i < a.size(); ++i) {
        // masks[c] has bit i set wherever a[i] == c.
        auto& m = masks[a[i]];
        if (m.empty()) m.assign(words, 0);
        m[i / 64] |= std::uint64_t(1) << (i % 64);
    }
    // v starts as all ones. After all of b is processed, each cleared bit within a's length adds
    // one to the LCS length.
    std::vector<std::uint64_t> v(words, ~std::uint64_t(0));
    const std::vector<std::uint64_t> none(words, 0);
    for (char32_t c : b) {
        auto it = masks.find(c);
        const std::vector<std::uint64_t>& m = it == masks.end() ? none : it->second;
        std::uint64_t carry = 0;
        for (std::size_t w = 0; w < words; ++w) {
            // The words are added as one long integer. c1 and c2 catch the overflow from the two
            // additions, and carry moves it into the next word; v - u clears the bits that
            // matched.
            std::uint64_t u = v[w] & m[w];
            std::uint64_t sum = v[w] + u;
            std::uint64_t c1 = sum < v[w];
            std::uint64_t sum2 = sum + carry;
            std::uint64_t c2 = sum2 < sum;
            carry = c1 | c2;
            v[w] = sum2 | (v[w] - u);
        }
    }
    std::size_t zeros = 0;
    for (std::size_t w = 0; w < words; ++w) {
        std::uint64_t bits = ~v[w];
        // Bits past a's end in the last word are masked out, so only a's positions are counted.
        if (w == words - 1 && a.size() % 64) bits &= (std::uint64_t(1) << (a.size() % 64)) - 1;
        zeros += static_cast<std::size_t>(__builtin_popcountll(bits));
    }
    return zeros;
}

}  // namespace kvtest
