/*
 * Provides string helpers: strict UTF-8 decoding and conversion between UTF-8, UTF-16 and UTF-32;
 * slash-separated path manipulation; Unicode case folding and locale collation through ICU;
 * trimming, splitting and percent escaping; and conversion between UTF-8 and legacy charsets.
 * Every text helper decodes through nextUtf8, so ill-formed input is judged the same way
 * everywhere: validators reject it, and lenient converters turn each bad sequence into one U+FFFD.
 * The caseless comparisons first reduce both strings to caselessForm. The localized ones use a
 * per-thread cached ICU collator and fall back to the caseless order when ICU gives none.
 * decodeString and encodeString handle the Unicode forms and the escaped-ASCII form here and hand
 * every other charset to iconv.
 */
#include "fnd/Strings.h"

#include <iconv.h>
#include <unicode/coll.h>
#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstring>
#include <memory>

#include "fnd/Locale.h"

namespace fnd {

namespace {

// ---------------------------------------------------------------------------------------------
// UTF-8 / UTF-16 primitives.

constexpr char32_t kReplacement = 0xFFFD;

// Reads one code point at i and advances; -1 for an ill-formed sequence, after skipping its
// maximal well-formed prefix (so one bad sequence gives one replacement).
int32_t nextUtf8(const unsigned char* s, size_t n, size_t& i) {
    // The caller guarantees i < n. Lead bytes 0x80..0xC1 (continuations and overlong two-byte
    // starts) and 0xF5..0xFF can never begin a valid sequence, so they fail after consuming just
    // that one byte.
    unsigned c0 = s[i++];
    if (c0 < 0x80) return static_cast<int32_t>(c0);
    if (c0 < 0xC2 || c0 > 0xF4) return -1;
    int need = c0 < 0xE0 ? 1 : c0 < 0xF0 ? 2 : 3;
    // The lead byte keeps 7 - (need + 1) payload bits: 0xC3 is masked with 0x1F, 0xE2 with 0x0F,
    // 0xF0 with 0x07.
    uint32_t cp = c0 & (0x3Fu >> need);
    unsigned lower = 0x80, upper = 0xBF;
    // Narrowing the first continuation byte's range rejects overlong forms (E0 80..9F, F0 80..8F),
    // surrogates (ED A0..BF) and values above U+10FFFF (F4 90..BF) without decoding them first.
    if (c0 == 0xE0) lower = 0xA0;
    if (c0 == 0xED) upper = 0x9F;  // no surrogates
    if (c0 == 0xF0) lower = 0x90;
    if (c0 == 0xF4) upper = 0x8F;  // nothing above U+10FFFF
    for (int k = 0; k < need; ++k) {
        // On failure i already points past the bytes accepted so far, so the offending byte is
        // re-read as the start of the next sequence. E2 82 41 gives one -1, then 'A'.
        if (i >= n || s[i] < lower || s[i] > upper) return -1;
        // Worked example: E2 82 AC starts with cp = 2. After 82, cp becomes 0x82. After AC, cp
        // becomes 0x20AC (the euro sign).
        cp = (cp << 6) | (s[i] & 0x3Fu);
        ++i;
        // Only the first continuation byte has a narrowed range; the rest take the full 80..BF.
        lower = 0x80;
        upper = 0xBF;
    }
    return static_cast<int32_t>(cp);
}


std::u32string toCodePoints(std::string_view s) {
    std::u32string out;
    // Each code point takes at least one byte, so the byte count bounds the output length.
    out.reserve(s.size());
    auto p = reinterpret_cast<const unsigned char*>(s.data());
    size_t i = 0;
    while (i < s.size()) {
        int32_t c = nextUtf8(p, s.size(), i);
        out += c < 0 ? kReplacement : static_cast<char32_t>(c);
    }
    return out;
}

bool isSurrogate(uint32_t c) { return c >= 0xD800 && c <= 0xDFFF; }

// UTF-16 units -> UTF-8; strict: an unpaired surrogate fails instead of being replaced.
std::optional<std::string> utf16UnitsToUtf8Strict(const std::u16string& units) {
    std::string out;
    out.reserve(units.size());
    for (size_t i = 0; i < units.size(); ++i) {
        char32_t c = units[i];
        if (c >= 0xD800 && c <= 0xDBFF) {
            // A high surrogate must be followed at once by a low one. One at the end of the input,
            // or one followed by anything else, makes the whole conversion fail.
            if (i + 1 >= units.size() || units[i + 1] < 0xDC00 || units[i + 1] > 0xDFFF) return std::nullopt;
            // D83D followed by DE00 gives 0x10000 + (0x3D << 10) + 0x200 = U+1F600.
            c = 0x10000 + ((c - 0xD800) << 10) + (units[i + 1] - 0xDC00);
            ++i;
        } else if (c >= 0xDC00 && c <= 0xDFFF) {
            return std::nullopt;
        }
        appendUtf8(out, c);
    }
    return out;
}

icu::UnicodeString toICU(std::string_view s) {
    // ICU's UTF-8 reader replaces ill-formed bytes itself, so the result is always well-formed
    // UTF-16. The length cast assumes the input is shorter than 2^31 bytes.
    return icu::UnicodeString::fromUTF8(icu::StringPiece(s.data(), static_cast<int32_t>(s.size())));
}

std::string fromICU(const icu::UnicodeString& u) {
    std::string out;
    u.toUTF8String(out);
    return out;
}

std::string normalizeWith(const icu::Normalizer2* norm, const icu::UnicodeString& u) {
    // When no normalizer is available, or normalizing fails, the text comes back unnormalized
    // instead of failing.
    if (!norm) return fromICU(u);
    UErrorCode status = U_ZERO_ERROR;
    icu::UnicodeString r = norm->normalize(u, status);
    return U_SUCCESS(status) ? fromICU(r) : fromICU(u);
}

const icu::Normalizer2* nfc() {
    UErrorCode status = U_ZERO_ERROR;
    // ICU owns the returned singleton, so it is never deleted here.
    auto n = icu::Normalizer2::getNFCInstance(status);
    return U_SUCCESS(status) ? n : nullptr;
}

const icu::Normalizer2* nfd() {
    UErrorCode status = U_ZERO_ERROR;
    auto n = icu::Normalizer2::getNFDInstance(status);
    return U_SUCCESS(status) ? n : nullptr;
}

// The canonical caseless form: NFD(fold(NFD(s))).
icu::UnicodeString caselessForm(std::string_view s) {
    icu::UnicodeString u = toICU(s);
    const icu::Normalizer2* d = nfd();
    UErrorCode status = U_ZERO_ERROR;
    if (d) {
        // The first NFD pass decomposes, so precomposed and decomposed spellings fold to the same
        // units.
        icu::UnicodeString t = d->normalize(u, status);
        if (U_SUCCESS(status)) u = t;
    }
    u.foldCase(U_FOLD_CASE_DEFAULT);
    if (d) {
        status = U_ZERO_ERROR;
        // Folding can produce text that is no longer in NFD, so the folded result is decomposed
        // again. Both inputs of a comparison then end in one canonical form.
        icu::UnicodeString t = d->normalize(u, status);
        if (U_SUCCESS(status)) u = t;
    }
    return u;
}

int sign(int v) { return v < 0 ? -1 : v > 0 ? 1 : 0; }

// ---------------------------------------------------------------------------------------------
// Paths.

std::string_view stripTrailingSlashes(std::string_view p) {
    while (p.size() > 1 && p.back() == '/') p.remove_suffix(1);
    // The loop stops at length 1, so "///" becomes "/" and the root survives, while "" stays "".
    return p;
}

// Offset where the last component of an already stripped path starts.
size_t lastComponentStart(std::string_view p) {
    size_t slash = p.rfind('/');
    // No slash means the whole string is the component.
    return slash == std::string_view::npos ? 0 : slash + 1;
}

// Offset of the extension's dot in an already stripped path, or npos.
size_t extensionDot(std::string_view p) {
    // Rejecting a dot at or before the component start leaves ".bashrc" and "a.d/file" without an
    // extension. Rejecting a final dot does the same for "name.". "/x/a.tar.gz" gives the dot
    // before "gz".
    if (p == "/") return std::string_view::npos;
    size_t start = lastComponentStart(p);
    size_t dot = p.rfind('.');
    if (dot == std::string_view::npos || dot <= start || dot + 1 == p.size()) return std::string_view::npos;
    return dot;
}

}  // namespace

void appendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

int hexDigitValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::string lastPathComponent(std::string_view path) {
    std::string_view p = stripTrailingSlashes(path);
    // A bare root is its own last component; "a/b//" gives "b" and "" gives "".
    if (p == "/") return "/";
    return std::string(p.substr(lastComponentStart(p)));
}

std::string pathExtension(std::string_view path) {
    std::string_view p = stripTrailingSlashes(path);
    size_t dot = extensionDot(p);
    return dot == std::string_view::npos ? std::string() : std::string(p.substr(dot + 1));
}

std::string deletingPathExtension(std::string_view path) {
    std::string_view p = stripTrailingSlashes(path);
    size_t dot = extensionDot(p);
    // With no extension the stripped path is returned, so "dir/" comes back as "dir".
    return std::string(dot == std::string_view::npos ? p : p.substr(0, dot));
}

std::string deletingLastPathComponent(std::string_view path) {
    std::string_view p = stripTrailingSlashes(path);
    // "/" stays "/", "a" has no parent and gives "", and "/a" gives "/" once the head is found
    // empty.
    if (p == "/") return "/";
    size_t slash = p.rfind('/');
    if (slash == std::string_view::npos) return "";
    std::string_view head = p.substr(0, slash);
    while (head.size() > 1 && head.back() == '/') head.remove_suffix(1);
    if (head.empty()) return "/";
    return std::string(head);
}

std::string appendingPathComponent(std::string_view base, std::string_view component) {
    std::string_view b = base;
    while (!b.empty() && b.back() == '/') b.remove_suffix(1);
    std::string_view c = component;
    while (!c.empty() && c.front() == '/') c.remove_prefix(1);
    while (!c.empty() && c.back() == '/') c.remove_suffix(1);
    // An empty component (after stripping slashes) adds nothing: the base is returned without
    // trailing slashes, except that a root base stays "/".
    if (c.empty()) return base.empty() ? std::string() : std::string(stripTrailingSlashes(base));
    if (base.empty()) return std::string(c);
    // Here b may be empty for a root base, so "/" plus "x" gives "/x" rather than "//x".
    std::string out(b);
    out += '/';
    out += c;
    return out;
}

std::string appendingPathExtension(std::string_view path, std::string_view extension) {
    std::string out(stripTrailingSlashes(path));
    // An empty extension, empty path or root path is left unchanged, so a bare ".ext" is never
    // produced.
    if (extension.empty() || out.empty() || out == "/") return out;
    out += '.';
    out += extension;
    return out;
}

std::vector<std::string> pathComponents(std::string_view path) {
    std::vector<std::string> out;
    if (path.empty()) return out;
    // A leading slash becomes a "/" element. Empty pieces between repeated slashes are skipped, so
    // "a//b" gives "a" and "b".
    if (path.front() == '/') out.emplace_back("/");
    size_t i = 0;
    while (i < path.size()) {
        size_t j = path.find('/', i);
        if (j == std::string_view::npos) j = path.size();
        if (j > i) out.emplace_back(path.substr(i, j - i));
        i = j + 1;
    }
    // A trailing slash adds a final "/" element unless the path was only the root, so "/a/b/"
    // gives "/", "a", "b", "/" and "/" gives just "/".
    if (path.size() > 1 && path.back() == '/' && out.size() > 1) out.emplace_back("/");
    return out;
}

std::string standardizingPath(std::string_view path) {
    if (path.empty()) return "";
    bool absolute = path.front() == '/';
    std::vector<std::string_view> parts;
    size_t i = 0;
    // Using <= makes the piece after the last slash count too. For a trailing slash that piece is
    // empty and gets dropped.
    while (i <= path.size()) {
        size_t j = path.find('/', i);
        if (j == std::string_view::npos) j = path.size();
        std::string_view part = path.substr(i, j - i);
        if (part.empty() || part == ".") {
            // dropped
        } else if (part == "..") {
            // ".." removes a real preceding component but never another "..". A relative path
            // keeps leading "..", so "../a/../b" becomes "../b".
            if (!parts.empty() && parts.back() != "..") {
                parts.pop_back();
            } else if (!absolute) {
                parts.push_back(part);
            }  // "/.." stays at the root
        } else {
            parts.push_back(part);
        }
        i = j + 1;
    }
    std::string out = absolute ? "/" : "";
    for (size_t k = 0; k < parts.size(); ++k) {
        if (k) out += '/';
        out += parts[k];
    }
    // A path whose components all cancel becomes "/" when absolute and "." when relative, as
    // "a/.." does.
    if (out.empty()) return absolute ? "/" : ".";
    return out;
}

// ---- Case

std::string toLower(std::string_view s) {
    // The root locale applies no language-specific casing, so the result is the same whatever the
    // user's locale is.
    icu::UnicodeString u = toICU(s);
    u.toLower(icu::Locale::getRoot());
    return fromICU(u);
}

std::string toUpper(std::string_view s) {
    icu::UnicodeString u = toICU(s);
    u.toUpper(icu::Locale::getRoot());
    return fromICU(u);
}

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    // Identical bytes skip the ICU normalization and folding work.
    if (a == b) return true;
    return caselessForm(a) == caselessForm(b);
}

bool hasPrefixIgnoringCase(std::string_view s, std::string_view prefix) {
    if (prefix.empty()) return true;
    // The prefix test runs on folded units, so a prefix that folds to part of a character's
    // folding can match.
    return caselessForm(s).startsWith(caselessForm(prefix));
}

// Each side is converted back to UTF-8 and compared bytewise, and sign() turns the compare()
// result into -1, 0 or 1.
int caseInsensitiveCompare(std::string_view a, std::string_view b) {
    // UTF-8 byte order is code-point order.
    return sign(fromICU(caselessForm(a)).compare(fromICU(caselessForm(b))));
}

namespace {

// The current locale's collator ignoring case, one per thread and kind (no shared mutable ICU
// state); remade when the locale may have changed. Null when ICU has none for the locale.
icu::Collator* userCollator(bool numeric) {
    // The made flag tells a never-built cache from one built with a null collator, so a locale ICU
    // cannot serve is not retried until the generation changes.
    struct Cached {
        unsigned generation = 0;
        std::unique_ptr<icu::Collator> collator;
        bool made = false;
    };
    // Index 0 holds the plain collator, index 1 the one with numeric collation.
    thread_local Cached caches[2];
    Cached& cache = caches[numeric ? 1 : 0];
    // The environment's locale is fixed for the process; only the testing override moves it.
    const unsigned generation = currentLocaleGeneration();
    if (!cache.made || cache.generation != generation) {
        std::string id = currentLocale().identifier;
        UErrorCode status = U_ZERO_ERROR;
        cache.collator.reset(icu::Collator::createInstance(icu::Locale(id.c_str()), status));
        cache.generation = generation;
        cache.made = true;
        if (U_FAILURE(status)) cache.collator.reset();
        if (cache.collator) {
            // Secondary strength counts differences in base letters and accents but ignores case.
            cache.collator->setStrength(icu::Collator::SECONDARY);  // case-insensitive
            // Numeric collation compares digit runs by value, so "file2" sorts before "file10".
            if (numeric) cache.collator->setAttribute(UCOL_NUMERIC_COLLATION, UCOL_ON, status);
            // A failure to enable numeric ordering drops the collator, so callers use the caseless
            // fallback and never a half-configured collator.
            if (U_FAILURE(status)) cache.collator.reset();
        }
    }
    return cache.collator.get();
}

// -1, 0 or 1 by the collator; nullopt when it cannot compare.
std::optional<int> collate(icu::Collator* collator, std::string_view a, std::string_view b) {
    if (!collator) return std::nullopt;
    UErrorCode status = U_ZERO_ERROR;
    // Both string lengths are cast to int32_t, so each input must be shorter than 2^31 bytes.
    UCollationResult r = collator->compareUTF8(icu::StringPiece(a.data(), static_cast<int32_t>(a.size())),
                                               icu::StringPiece(b.data(), static_cast<int32_t>(b.size())), status);
    if (U_FAILURE(status)) return std::nullopt;
    return r == UCOL_LESS ? -1 : r == UCOL_GREATER ? 1 : 0;
}

}  // namespace

int localizedCaseInsensitiveCompare(std::string_view a, std::string_view b) {
    // With no collator, or a failed comparison, the locale-independent caseless order is used.
    if (auto r = collate(userCollator(false), a, b)) return *r;
    return caseInsensitiveCompare(a, b);
}

int localizedNumericCompare(std::string_view a, std::string_view b) {
    if (auto c = collate(userCollator(true), a, b)) return *c;
    return caseInsensitiveCompare(a, b);
}

int localizedNaturalCompare(std::string_view a, std::string_view b) {
    // The numeric collator alone can treat "01" and "1" as equal. The byte compare then puts "01"
    // first because '0' < '1'.
    if (int r = localizedNumericCompare(a, b)) return r;
    // Names that read the same ("a.jpg" and "A.jpg", "01" and "1") still get one fixed order.
    return sign(a.compare(b));
}

std::optional<size_t> findIgnoringCase(std::string_view haystack, std::string_view needle,
                                       size_t* matchLength) {
    // An empty needle never matches, and the function returns nullopt rather than offset 0.
    if (needle.empty()) return std::nullopt;
    // Folding is context-free, so each haystack character folds on its own and every folded
    // unit remembers which source bytes it came from.
    std::u32string folded;
    std::vector<size_t> from;   // source byte offset per folded unit
    std::vector<bool> first;    // the unit begins a source character
    auto p = reinterpret_cast<const unsigned char*>(haystack.data());
    size_t i = 0;
    while (i < haystack.size()) {
        size_t start = i;
        int32_t c = nextUtf8(p, haystack.size(), i);
        // An ill-formed sequence folds as U+FFFD, keeping one folded unit per bad sequence,
        // matching the toCodePoints decoding used for the needle.
        icu::UnicodeString u(c < 0 ? static_cast<UChar32>(kReplacement) : static_cast<UChar32>(c));
        u.foldCase(U_FOLD_CASE_DEFAULT);
        bool isFirst = true;
        for (int32_t k = 0; k < u.length();) {
            UChar32 fc = u.char32At(k);
            folded += static_cast<char32_t>(fc);
            from.push_back(start);
            first.push_back(isFirst);
            isFirst = false;
            k += U16_LENGTH(fc);
        }
    }
    // The needle goes through UTF-8 once more so its folded units are code points, like the
    // haystack's.
    std::u32string n = toCodePoints(fromICU(toICU(needle).foldCase(U_FOLD_CASE_DEFAULT)));
    if (n.empty() || n.size() > folded.size()) return std::nullopt;
    for (size_t s = 0; s + n.size() <= folded.size(); ++s) {
        // A match must start and end on source-character boundaries. Folding "Straße" gives
        // s,t,r,a,s,s,e, where the two s units from ß share one source offset; "s" alone cannot
        // match half of ß.
        if (!first[s]) continue;
        size_t e = s + n.size();
        if (e < folded.size() && !first[e]) continue;
        if (std::equal(n.begin(), n.end(), folded.begin() + static_cast<std::ptrdiff_t>(s))) {
            // The length is in source bytes. Searching "Straße" for "SS" returns offset 4 with
            // matchLength 2, the two UTF-8 bytes of ß.
            if (matchLength) *matchLength = (e < folded.size() ? from[e] : haystack.size()) - from[s];
            return from[s];
        }
    }
    return std::nullopt;
}

// ---- Unicode forms

std::string normalizeNFC(std::string_view s) { return normalizeWith(nfc(), toICU(s)); }

std::string normalizeNFD(std::string_view s) { return normalizeWith(nfd(), toICU(s)); }

bool isValidUTF8(std::string_view s) {
    auto p = reinterpret_cast<const unsigned char*>(s.data());
    size_t i = 0;
    while (i < s.size()) {
        // Any sequence nextUtf8 rejects makes the string invalid: a truncated sequence, an
        // overlong form, an encoded surrogate or a value above U+10FFFF.
        if (nextUtf8(p, s.size(), i) < 0) return false;
    }
    return true;
}

std::u16string utf8ToUtf16(std::string_view s) {
    std::u16string out;
    out.reserve(s.size());
    auto p = reinterpret_cast<const unsigned char*>(s.data());
    size_t i = 0;
    while (i < s.size()) {
        int32_t c = nextUtf8(p, s.size(), i);
        // Ill-formed bytes become U+FFFD, so the result is always well-formed UTF-16.
        char32_t cp = c < 0 ? kReplacement : static_cast<char32_t>(c);
        if (cp >= 0x10000) {
            cp -= 0x10000;
            // U+1F600 minus 0x10000 is 0xF600. The high unit is D800 + 0x3D = D83D, the low unit
            // DC00 + 0x200 = DE00.
            out += static_cast<char16_t>(0xD800 + (cp >> 10));
            out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
        } else {
            out += static_cast<char16_t>(cp);
        }
    }
    return out;
}

std::string utf16ToUtf8(std::u16string_view s) {
    std::string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size(); ++i) {
        char32_t c = s[i];
        // Only a high surrogate directly followed by a low one forms a pair. Any other surrogate
        // becomes U+FFFD, unlike the strict conversion, which fails.
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (s[i + 1] - 0xDC00);
            ++i;
        } else if (isSurrogate(c)) {
            c = kReplacement;
        }
        appendUtf8(out, c);
    }
    return out;
}

// ---- Plain text

namespace {

bool isNewlineChar(char32_t c) {
    // 0x0A..0x0D covers LF, VT, FF and CR; 0x85 is NEL, 0x2028 and 0x2029 are the line and
    // paragraph separators.
    return (c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029;
}

bool isSpaceOrNewline(char32_t c) {
    return isNewlineChar(c) || c == 0x09 || u_isUWhiteSpace(static_cast<UChar32>(c));
}

template <class Pred>
std::string trimWith(std::string_view s, Pred pred) {
    auto p = reinterpret_cast<const unsigned char*>(s.data());
    // Front: skip matching characters.
    size_t begin = 0;
    while (begin < s.size()) {
        size_t j = begin;
        int32_t c = nextUtf8(p, s.size(), j);
        // An ill-formed sequence stops the front scan, so invalid bytes are kept rather than
        // trimmed.
        if (c < 0 || !pred(static_cast<char32_t>(c))) break;
        begin = j;
    }
    // Back: remember the end of the last non-matching character.
    size_t end = begin;
    size_t i = begin;
    while (i < s.size()) {
        int32_t c = nextUtf8(p, s.size(), i);
        // A single forward pass records the end of each character that does not match, so the
        // trailing matching run is cut. If every character from begin on matches, end stays at
        // begin and the result is empty.
        if (c < 0 || !pred(static_cast<char32_t>(c))) end = i;
    }
    return std::string(s.substr(begin, end - begin));
}

}  // namespace

std::string trim(std::string_view s) { return trimWith(s, isSpaceOrNewline); }

std::string trimNewlines(std::string_view s) { return trimWith(s, isNewlineChar); }

std::vector<std::string> split(std::string_view s, std::string_view separator) {
    std::vector<std::string> out;
    if (separator.empty()) {
        // An empty separator returns the whole string as one element instead of splitting between
        // characters.
        out.emplace_back(s);
        return out;
    }
    size_t i = 0;
    while (true) {
        size_t j = s.find(separator, i);
        if (j == std::string_view::npos) {
            // Separators at the ends or in a row give empty elements: "a,,b" splits into "a", "",
            // "b", and "" gives one empty element.
            out.emplace_back(s.substr(i));
            return out;
        }
        out.emplace_back(s.substr(i, j - i));
        i = j + separator.size();
    }
}

// substr clamps to the string's length, so a prefix longer than s compares unequal.
bool hasPrefix(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

bool hasSuffix(std::string_view s, std::string_view suffix) {
    return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

std::string replaceAll(std::string_view s, std::string_view from, std::string_view to) {
    if (from.empty()) return std::string(s);
    std::string out;
    out.reserve(s.size());
    size_t i = 0;
    while (true) {
        // Matches are found left to right without overlap, so replacing "aa" with "b" in "aaa"
        // gives "ba".
        size_t j = s.find(from, i);
        if (j == std::string_view::npos) break;
        out.append(s.substr(i, j - i));
        out.append(to);
        i = j + from.size();
    }
    out.append(s.substr(i));
    return out;
}

// ---- Percent escaping

std::string percentEscape(std::string_view utf8, std::string_view alsoEscape, std::string_view keep) {
    // Precedence runs from keep (ASCII bytes only), to alsoEscape and every non-ASCII byte, to
    // this default set of unreserved and reserved characters. '%' and space are not in it, so they
    // become %25 and %20.
    static constexpr std::string_view kLegalPunctuation = "-._~!*'();:@&=+$,/?#[]";
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(utf8.size() * 3 / 2);
    for (char ch : utf8) {
        auto b = static_cast<unsigned char>(ch);
        bool leave;
        if (b < 0x80 && keep.find(ch) != std::string_view::npos) {
            leave = true;
        } else if (b >= 0x80 || alsoEscape.find(ch) != std::string_view::npos) {
            leave = false;
        } else {
            leave = (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || (b >= '0' && b <= '9') ||
                    kLegalPunctuation.find(ch) != std::string_view::npos;
        }
        if (leave) {
            out += ch;
        } else {
            out += '%';
            out += kHex[b >> 4];
            out += kHex[b & 0xF];
        }
    }
    return out;
}

std::optional<std::string> percentUnescape(std::string_view s) {
    auto hexValue = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    std::string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size(); ++i) {
        // A '%' not followed by two hex digits is copied unchanged, so "%zz" and a trailing "%4"
        // come through as written.
        if (s[i] == '%' && i + 2 < s.size() && hexValue(s[i + 1]) >= 0 && hexValue(s[i + 2]) >= 0) {
            out += static_cast<char>(hexValue(s[i + 1]) * 16 + hexValue(s[i + 2]));
            i += 2;
        } else {
            out += s[i];
        }
    }
    // Decoded bytes that do not form valid UTF-8, such as "%FF", make the whole result nullopt.
    if (!isValidUTF8(out)) return std::nullopt;
    return out;
}

// ---- Encodings

namespace {

// One conversion through iconv; nullopt on any invalid or incomplete input. A converter is
// opened per call because iconv descriptors carry state and are not thread-safe.
std::optional<std::string> iconvConvert(const char* to, const char* from, const char* in, size_t n) {
    iconv_t cd = iconv_open(to, from);
    if (cd == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
    std::string out;
    // The initial buffer is a guess. E2BIG doubles it and the call resumes, because iconv has
    // already advanced past the input it converted.
    out.resize(n * 2 + 16);
    char* inp = const_cast<char*>(in);
    size_t inLeft = n;
    size_t used = 0;
    bool ok = true;
    while (true) {
        char* outp = out.data() + used;
        size_t outLeft = out.size() - used;
        // A null input flushes the shift state (ISO-2022-JP ends in ASCII mode).
        size_t r = inLeft ? iconv(cd, &inp, &inLeft, &outp, &outLeft) : iconv(cd, nullptr, nullptr, &outp, &outLeft);
        // used is updated after every call, including a failing one, so output written before an
        // E2BIG stays in place when the buffer grows.
        used = out.size() - outLeft;
        if (r == static_cast<size_t>(-1)) {
            if (errno == E2BIG) {
                out.resize(out.size() * 2);
                continue;
            }
            // Invalid or truncated input fails the whole conversion; no partial result is
            // returned.
            ok = false;  // EILSEQ or EINVAL
            break;
        }
        // After the input is used up, one more pass with null input flushes shift state. The next
        // round sees inp null and stops, and an E2BIG during that flush grows the buffer and
        // retries it.
        if (inLeft == 0 && inp != nullptr) {
            // Input done; flush once more through the null-input branch.
            inp = nullptr;
            continue;
        }
        break;
    }
    iconv_close(cd);
    if (!ok) return std::nullopt;
    out.resize(used);
    return out;
}

bool iconvHas(const char* name) {
    // Support for a charset is tested by opening a converter from it to UTF-8.
    iconv_t cd = iconv_open("UTF-8", name);
    if (cd == reinterpret_cast<iconv_t>(-1)) return false;
    iconv_close(cd);
    return true;
}

const char* eucJPName() {
    // The probe runs once, on first use, and the chosen name is kept for the process.
    static const char* name = iconvHas("EUC-JP-MS") ? "EUC-JP-MS" : "EUC-JP";
    return name;
}

// iconv names for the table-driven encodings; nullptr for the ones handled here.
const char* iconvName(StringEncoding e) {
    // Encodings not listed here get nullptr, so decodeString and encodeString return nullopt for
    // them.
    switch (e) {
        case StringEncoding::ASCII: return "ASCII";
        case StringEncoding::JapaneseEUC: return eucJPName();
        case StringEncoding::ISOLatin1: return "ISO-8859-1";
        case StringEncoding::ShiftJIS: return "CP932";  // has U+FF5E and the NEC specials
        case StringEncoding::ISOLatin2: return "ISO-8859-2";
        case StringEncoding::WindowsCP1250: return "WINDOWS-1250";
        case StringEncoding::WindowsCP1251: return "WINDOWS-1251";
        case StringEncoding::WindowsCP1252: return "WINDOWS-1252";
        case StringEncoding::WindowsCP1253: return "WINDOWS-1253";
        case StringEncoding::WindowsCP1254: return "WINDOWS-1254";
        case StringEncoding::ISO2022JP: return "ISO-2022-JP";
        case StringEncoding::MacOSRoman: return "MACINTOSH";
        default: return nullptr;
    }
}

constexpr bool kHostLittle = std::endian::native == std::endian::little;

std::optional<std::string> decodeUtf16(const unsigned char* p, size_t n, bool little, bool honourBOM) {
    // An odd byte count cannot be UTF-16 and fails at once.
    if (n % 2) return std::nullopt;
    size_t i = 0;
    if (honourBOM && n >= 2) {
        // A byte order mark overrides the given byte order and is dropped from the output. Without
        // one, the given order applies.
        if (p[0] == 0xFE && p[1] == 0xFF) { little = false; i = 2; }
        else if (p[0] == 0xFF && p[1] == 0xFE) { little = true; i = 2; }
    }
    std::u16string units;
    units.reserve((n - i) / 2);
    for (; i < n; i += 2) {
        units += static_cast<char16_t>(little ? (p[i] | (p[i + 1] << 8)) : ((p[i] << 8) | p[i + 1]));
    }
    return utf16UnitsToUtf8Strict(units);
}

std::optional<std::string> decodeUtf32(const unsigned char* p, size_t n, bool little, bool honourBOM) {
    if (n % 4) return std::nullopt;
    size_t i = 0;
    if (honourBOM && n >= 4) {
        if (p[0] == 0 && p[1] == 0 && p[2] == 0xFE && p[3] == 0xFF) { little = false; i = 4; }
        else if (p[0] == 0xFF && p[1] == 0xFE && p[2] == 0 && p[3] == 0) { little = true; i = 4; }
    }
    std::string out;
    out.reserve(n - i);
    for (; i < n; i += 4) {
        uint32_t c = little ? (uint32_t(p[i]) | uint32_t(p[i + 1]) << 8 | uint32_t(p[i + 2]) << 16 | uint32_t(p[i + 3]) << 24)
                            : (uint32_t(p[i]) << 24 | uint32_t(p[i + 1]) << 16 | uint32_t(p[i + 2]) << 8 | uint32_t(p[i + 3]));
        // Values above U+10FFFF and surrogate values are not Unicode scalar values, so they fail
        // the whole decode.
        if (c > 0x10FFFF || isSurrogate(c)) return std::nullopt;
        appendUtf8(out, c);
    }
    return out;
}

void putUnit(std::string& out, uint32_t v, int bytes, bool little) {
    for (int k = 0; k < bytes; ++k) {
        // putUnit(out, 0xFEFF, 2, true) writes FF FE; with little false it writes FE FF.
        int shift = little ? 8 * k : 8 * (bytes - 1 - k);
        out += static_cast<char>((v >> shift) & 0xFF);
    }
}

std::string encodeUtf16(std::string_view utf8, bool little, bool bom) {
    std::string out;
    if (bom) putUnit(out, 0xFEFF, 2, little);
    // encodeString has already validated the UTF-8, so utf8ToUtf16 inserts no replacement
    // characters here.
    for (char16_t u : utf8ToUtf16(utf8)) putUnit(out, u, 2, little);
    return out;
}

std::string encodeUtf32(std::string_view utf8, bool little, bool bom) {
    std::string out;
    if (bom) putUnit(out, 0xFEFF, 4, little);
    for (char32_t c : toCodePoints(utf8)) putUnit(out, c, 4, little);
    return out;
}

// ASCII with "\uXXXX" for UTF-16 units outside ASCII and "\\" for a backslash.
std::string encodeNonLossy(std::string_view utf8) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    for (char16_t u : utf8ToUtf16(utf8)) {
        if (u == '\\') {
            out += "\\\\";
        } else if (u < 0x80) {
            out += static_cast<char>(u);
        } else {
            out += "\\u";
            for (int shift = 12; shift >= 0; shift -= 4) out += kHex[(u >> shift) & 0xF];
        }
    }
    return out;
}

std::optional<std::string> decodeNonLossy(const unsigned char* p, size_t n) {
    auto hexValue = [](unsigned char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    std::u16string units;
    for (size_t i = 0; i < n; ++i) {
        unsigned char c = p[i];
        // Any byte outside ASCII makes the input invalid for this encoding.
        if (c >= 0x80) return std::nullopt;
        // A backslash as the last byte is kept as a literal backslash.
        if (c != '\\' || i + 1 >= n) {
            units += static_cast<char16_t>(c);
            continue;
        }
        unsigned char d = p[i + 1];
        if (d == '\\') {
            units += u'\\';
            ++i;
        } else if ((d == 'u' || d == 'U') && i + 5 < n) {
            int v = 0;
            for (size_t k = i + 2; k < i + 6; ++k) {
                int h = hexValue(p[k]);
                if (h < 0) return std::nullopt;
                v = v * 16 + h;
            }
            units += static_cast<char16_t>(v);
            i += 5;
        } else if (d >= '0' && d <= '7' && i + 3 < n && p[i + 2] >= '0' && p[i + 2] <= '7' && p[i + 3] >= '0' &&
                   p[i + 3] <= '7') {
            int v = (d - '0') * 64 + (p[i + 2] - '0') * 8 + (p[i + 3] - '0');
            if (v > 0xFF) return std::nullopt;
            units += static_cast<char16_t>(v);
            i += 3;
        } else {
            // Any other backslash is kept, and the byte after it is handled on the next round.
            units += u'\\';
        }
    }
    return utf16UnitsToUtf8Strict(units);
}

}  // namespace

std::optional<std::string> decodeString(const void* bytes, size_t n, StringEncoding encoding) {
    auto p = static_cast<const unsigned char*>(bytes);
    static const unsigned char kEmpty = 0;
    // A null pointer is allowed only with zero length. It is replaced by a static byte so the
    // decoders below always get a valid pointer.
    if (!p) {
        if (n) return std::nullopt;
        p = &kEmpty;
    }
    switch (encoding) {
        case StringEncoding::UTF8: {
            std::string s(reinterpret_cast<const char*>(p), n);
            if (!isValidUTF8(s)) return std::nullopt;
            return s;
        }
        // Unicode and UTF32 honour a byte order mark and default to host order. The
        // endian-specific forms treat FEFF as an ordinary character.
        case StringEncoding::Unicode: return decodeUtf16(p, n, kHostLittle, true);
        case StringEncoding::UTF16BigEndian: return decodeUtf16(p, n, false, false);
        case StringEncoding::UTF16LittleEndian: return decodeUtf16(p, n, true, false);
        case StringEncoding::UTF32: return decodeUtf32(p, n, kHostLittle, true);
        case StringEncoding::UTF32BigEndian: return decodeUtf32(p, n, false, false);
        case StringEncoding::UTF32LittleEndian: return decodeUtf32(p, n, true, false);
        case StringEncoding::NonLossyASCII: return decodeNonLossy(p, n);
        default: break;
    }
    const char* name = iconvName(encoding);
    if (!name) return std::nullopt;
    // Empty input decodes to an empty string without opening a converter.
    if (n == 0) return std::string();
    // Reading ISO-2022-JP accepts the wider family (half-width katakana, JIS X 0212), as mail
    // writers use it. iconv passes unknown escape sequences through; an ESC left in the text
    // means the input was not ISO-2022-JP.
    bool jis = encoding == StringEncoding::ISO2022JP;
    auto out = iconvConvert("UTF-8", jis ? "ISO-2022-JP-2" : name, reinterpret_cast<const char*>(p), n);
    // The UTF-8 check rejects anything the converter produced that is not valid UTF-8. An ESC left
    // in the text marks an escape sequence that ISO-2022-JP-2 did not understand.
    if (out && (!isValidUTF8(*out) || (jis && out->find('\x1b') != std::string::npos))) return std::nullopt;
    return out;
}

std::optional<std::string> encodeString(std::string_view utf8, StringEncoding encoding) {
    // Ill-formed input is rejected before any encoder runs, so the hand-written encoders only see
    // valid text.
    if (!isValidUTF8(utf8)) return std::nullopt;
    switch (encoding) {
        case StringEncoding::UTF8: return std::string(utf8);
        // Unicode and UTF32 write a byte order mark in host order; the endian-specific forms write
        // none.
        case StringEncoding::Unicode: return encodeUtf16(utf8, kHostLittle, true);
        case StringEncoding::UTF16BigEndian: return encodeUtf16(utf8, false, false);
        case StringEncoding::UTF16LittleEndian: return encodeUtf16(utf8, true, false);
        case StringEncoding::UTF32: return encodeUtf32(utf8, kHostLittle, true);
        case StringEncoding::UTF32BigEndian: return encodeUtf32(utf8, false, false);
        case StringEncoding::UTF32LittleEndian: return encodeUtf32(utf8, true, false);
        case StringEncoding::NonLossyASCII: return encodeNonLossy(utf8);
        default: break;
    }
    const char* name = iconvName(encoding);
    if (!name) return std::nullopt;
    if (utf8.empty()) return std::string();
    // Any iconv error gives nullopt rather than a partial string.
    return iconvConvert(name, "UTF-8", utf8.data(), utf8.size());
}

std::optional<StringEncoding> encodingFromIANACharsetName(std::string_view name) {
    std::string_view n = name;
    // Surrounding spaces, tabs and quote marks are stripped, so "\"Shift_JIS\"" is looked up as
    // shift_jis.
    auto blankOrQuote = [](char c) { return c == ' ' || c == '\t' || c == '"' || c == '\''; };
    while (!n.empty() && blankOrQuote(n.front())) n.remove_prefix(1);
    while (!n.empty() && blankOrQuote(n.back())) n.remove_suffix(1);
    std::string key;
    // Only ASCII letters are lowered, so the lookup does not depend on the current locale.
    for (char c : n) key += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);

    struct Entry {
        const char* name;
        StringEncoding encoding;
    };
    static constexpr Entry kNames[] = {
        {"utf-8", StringEncoding::UTF8},
        {"utf8", StringEncoding::UTF8},
        {"unicode-1-1-utf-8", StringEncoding::UTF8},
        {"us-ascii", StringEncoding::ASCII},
        {"ascii", StringEncoding::ASCII},
        {"ansi_x3.4-1968", StringEncoding::ASCII},
        {"iso646-us", StringEncoding::ASCII},
        {"shift_jis", StringEncoding::ShiftJIS},
        {"shift-jis", StringEncoding::ShiftJIS},
        {"sjis", StringEncoding::ShiftJIS},
        {"x-sjis", StringEncoding::ShiftJIS},
        {"ms_kanji", StringEncoding::ShiftJIS},
        {"csshiftjis", StringEncoding::ShiftJIS},
        {"windows-31j", StringEncoding::ShiftJIS},
        {"cp932", StringEncoding::ShiftJIS},
        {"euc-jp", StringEncoding::JapaneseEUC},
        {"x-euc-jp", StringEncoding::JapaneseEUC},
        {"cseucpkdfmtjapanese", StringEncoding::JapaneseEUC},
        {"iso-2022-jp", StringEncoding::ISO2022JP},
        {"csiso2022jp", StringEncoding::ISO2022JP},
        {"iso-8859-1", StringEncoding::ISOLatin1},
        {"iso_8859-1", StringEncoding::ISOLatin1},
        {"iso8859-1", StringEncoding::ISOLatin1},
        {"latin1", StringEncoding::ISOLatin1},
        {"l1", StringEncoding::ISOLatin1},
        {"iso-8859-2", StringEncoding::ISOLatin2},
        {"iso_8859-2", StringEncoding::ISOLatin2},
        {"latin2", StringEncoding::ISOLatin2},
        {"l2", StringEncoding::ISOLatin2},
        {"windows-1250", StringEncoding::WindowsCP1250},
        {"cp1250", StringEncoding::WindowsCP1250},
        {"windows-1251", StringEncoding::WindowsCP1251},
        {"cp1251", StringEncoding::WindowsCP1251},
        {"windows-1252", StringEncoding::WindowsCP1252},
        {"cp1252", StringEncoding::WindowsCP1252},
        {"windows-1253", StringEncoding::WindowsCP1253},
        {"cp1253", StringEncoding::WindowsCP1253},
        {"windows-1254", StringEncoding::WindowsCP1254},
        {"cp1254", StringEncoding::WindowsCP1254},
        {"macintosh", StringEncoding::MacOSRoman},
        {"mac", StringEncoding::MacOSRoman},
        {"x-mac-roman", StringEncoding::MacOSRoman},
        {"csmacintosh", StringEncoding::MacOSRoman},
        {"utf-16", StringEncoding::Unicode},
        {"utf-16be", StringEncoding::UTF16BigEndian},
        {"utf-16le", StringEncoding::UTF16LittleEndian},
        {"utf-32", StringEncoding::UTF32},
        {"utf-32be", StringEncoding::UTF32BigEndian},
        {"utf-32le", StringEncoding::UTF32LittleEndian},
        {"x-nextstep", StringEncoding::NEXTSTEP},
        {"x-mac-symbol", StringEncoding::Symbol},
    };
    for (const Entry& e : kNames) {
        // Lookup is an exact match against the lowered key, and an unknown name gives nullopt.
        if (key == e.name) return e.encoding;
    }
    return std::nullopt;
}

}  // namespace fnd
