/*
 * Text helpers that work on UTF-8 one code point at a time. fold turns a string into simple
 * case-folded code points with their byte offsets, and the path comparisons and the
 * case-insensitive search match on those before mapping a hit back to bytes. The remaining helpers
 * split text into plain and other runs for URL escaping, measure text, hash it and form
 * double-resolution image names.
 */
#include "core/StringUtils.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include "crypto/Crypto.h"
#include "fnd/Strings.h"

namespace korvane {

namespace {

struct FoldedText {
    std::vector<UChar32> chars;   // simple case folding, one per code point
    std::vector<size_t> offsets;  // byte offset of each code point, plus the end
};

FoldedText fold(std::string_view s) {
    FoldedText f;
    const auto* bytes = reinterpret_cast<const uint8_t*>(s.data());
    int32_t i = 0;
    const auto n = static_cast<int32_t>(s.size());
    while (i < n) {
        f.offsets.push_back(static_cast<size_t>(i));
        UChar32 c;
        U8_NEXT(bytes, i, n, c);
        // A malformed byte sequence becomes U+FFFD, still as one entry per U8_NEXT step, so chars
        // and offsets stay aligned.
        f.chars.push_back(c < 0 ? 0xFFFD : u_foldCase(c, U_FOLD_CASE_DEFAULT));
    }
    // The closing offset lets a match that ends at the last code point take its byte end from
    // offsets[i + length].
    f.offsets.push_back(s.size());
    return f;
}

// The plain range runs from space through "}" and adds U+203E; "~" (126) and control bytes count
// as other.
bool isPlainCharacter(UChar32 c) { return (c >= 32 && c <= 125) || c == 0x203E; }

}  // namespace

std::optional<std::pair<size_t, size_t>> rangeOfStringIgnoringCase(std::string_view haystack,
                                                                   std::string_view needle) {
    FoldedText h = fold(haystack);
    FoldedText n = fold(needle);
    if (n.chars.size() > h.chars.size()) return std::nullopt;
    // Example: haystack "aBc" with needle "BC" has offsets 0,1,2,3, and the match at i = 1 returns
    // (1, 2). An empty needle matches at once and returns (0, 0).
    for (size_t i = 0; i + n.chars.size() <= h.chars.size(); ++i) {
        if (std::equal(n.chars.begin(), n.chars.end(), h.chars.begin() + static_cast<ptrdiff_t>(i)))
            return std::make_pair(h.offsets[i], h.offsets[i + n.chars.size()] - h.offsets[i]);
    }
    return std::nullopt;
}

bool isEqualToPath(std::string_view a, std::string_view b) { return fold(a).chars == fold(b).chars; }

bool containsPath(std::string_view path, std::string_view base) {
    // The appended "/" makes the prefix end on a component boundary: "A/" is not a prefix of
    // "AB/x/", but it is a prefix of "A/" and "A/b/".
    FoldedText p = fold(std::string(path) + "/");
    FoldedText b = fold(std::string(base) + "/");
    return b.chars.size() <= p.chars.size() && std::equal(b.chars.begin(), b.chars.end(), p.chars.begin());
}

std::string stringByEncodingURIComponent(std::string_view text) {
    return fnd::percentEscape(text, "!*'();:@&=+$,/?%#[]");
}

std::vector<std::string> splitASCII(std::string_view text) {
    std::vector<std::string> runs;
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    const auto n = static_cast<int32_t>(text.size());
    int32_t i = 0, runStart = 0;
    int runKind = -1;
    while (i < n) {
        int32_t start = i;
        UChar32 c;
        U8_NEXT(bytes, i, n, c);
        int kind = isPlainCharacter(c) ? 1 : 0;
        if (kind != runKind) {
            // A run ends where the kind changes, so "ab日本c" gives "ab", "日本" and "c".
            if (start > runStart) runs.emplace_back(text.substr(static_cast<size_t>(runStart), static_cast<size_t>(start - runStart)));
            runStart = start;
            runKind = kind;
        }
    }
    if (n > runStart) runs.emplace_back(text.substr(static_cast<size_t>(runStart)));
    return runs;
}

std::string stringByEncodingURIComponentWithSplitASCII(std::string_view text) {
    std::string out;
    bool first = true;
    for (const auto& run : splitASCII(text)) {
        // Runs are joined with an escaped space even where the text had none, so "ab日本c" comes out
        // as "ab", the escaped "日本" and "c" separated by "%20".
        if (!first) out += "%20";
        out += stringByEncodingURIComponent(run);
        first = false;
    }
    return out;
}

gfx::Size calcSizeLines(std::string_view text, int lines, double width, const gfx::Font& font,
                        gfx::LineBreakMode mode) {
    // The height cap is lines times the height of " ", so 3 lines at 14 points allow 42.
    const double lineHeight = gfx::measureText(" ", font).height;
    return gfx::measureText(std::string(text), font, width, mode, lines * lineHeight);
}

std::string getMD5(std::string_view text) {
    auto digest = crypto::md5(text.data(), text.size());
    return crypto::hexString(digest.data(), digest.size(), true);
}

std::string stringByAppending2x(std::string_view name) {
    std::string stem = fnd::deletingPathExtension(name);
    std::string ext = fnd::pathExtension(name);
    // The "@2x" check looks at the name without its extension and is case-sensitive.
    if (stem.size() >= 3 && stem.compare(stem.size() - 3, 3, "@2x") == 0) return std::string(name);
    // A name without an extension gets no trailing dot.
    return ext.empty() ? stem + "@2x" : stem + "@2x." + ext;
}

}  // namespace korvane
