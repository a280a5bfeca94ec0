// Search and link detection over a page's text caches.
#include <unicode/uchar.h>

#include <algorithm>

#include "engine/PDFPage.h"
#include "fnd/Strings.h"

namespace korvane {

namespace {

constexpr int kSnippetBefore = 20;
constexpr int kSnippetExtra = 40;

bool isLineBreak(char16_t c) { return c == u'\n' || c == u'\r' || c == 0x0085 || c == 0x2028 || c == 0x2029; }

bool isAddressCharacter(char16_t c) {
    if ((c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9')) return true;
    static constexpr std::u16string_view kOthers = u"~!@#$%&_+-=:.?/";
    return kOthers.find(c) != std::u16string_view::npos || isLineBreak(c);
}

// Code points with simple case folding, each remembering where it starts in the UTF-16 text.
struct Folded {
    std::vector<UChar32> points;
    std::vector<int> starts;  // UTF-16 offset of each point; one more entry for the end
};

Folded fold(const std::u16string& s) {
    Folded f;
    f.points.reserve(s.size());
    f.starts.reserve(s.size() + 1);
    for (std::size_t i = 0; i < s.size();) {
        UChar32 c = s[i];
        std::size_t len = 1;
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (s[i + 1] - 0xDC00);
            len = 2;
        }
        // A line break is the gap between two words like a space: a phrase broken over two
        // lines is still found.
        f.points.push_back(isLineBreak(static_cast<char16_t>(c)) && len == 1 ? UChar32(u' ')
                                                                             : u_foldCase(c, U_FOLD_CASE_DEFAULT));
        f.starts.push_back(static_cast<int>(i));
        i += len;
    }
    f.starts.push_back(static_cast<int>(s.size()));
    return f;
}

}  // namespace

std::vector<PDFTextProperty> PDFPage::boxesForRange(int location, int length) {
    std::vector<PDFTextProperty> rects;
    loadPageTextPropertyFromCacheIfNotLoaded();
    rects.reserve(static_cast<std::size_t>(std::max(0, length)));
    for (int i = 0; i < length; ++i) {
        std::size_t k = static_cast<std::size_t>(location + i);
        if (k < textProperties_.size())
            rects.push_back(textProperties_[k]);
        else
            rects.emplace_back(gfx::Point(0, 0), gfx::Size(10, 10), false);
    }
    return rects;
}

std::vector<PDFSearchResult> PDFPage::search(const std::u16string& string) {
    std::vector<PDFSearchResult> results;
    if (string.empty() || !loadPageTextFromCacheIfNotLoaded() || text_.empty()) return results;
    // Loading the boxes may rebuild a damaged cache and with it the text: work on this copy.
    const std::u16string text = text_;
    const Folded hay = fold(text);
    const Folded needle = fold(string);
    const std::size_t n = needle.points.size();
    if (n == 0 || n > hay.points.size()) return results;
    const int textLength = static_cast<int>(text.size());
    std::size_t i = 0;
    while (i + n <= hay.points.size()) {
        auto it = std::search(hay.points.begin() + static_cast<std::ptrdiff_t>(i), hay.points.end(),
                              needle.points.begin(), needle.points.end());
        if (it == hay.points.end()) break;
        std::size_t at = static_cast<std::size_t>(it - hay.points.begin());
        PDFSearchResult r;
        r.path = path_;
        r.page = page_;
        r.location = hay.starts[at];
        r.length = hay.starts[at + n] - r.location;
        int from = std::max(r.location - kSnippetBefore, 0);
        int count = std::min(r.length + kSnippetExtra, textLength - from);
        r.neighborText = text.substr(static_cast<std::size_t>(from), static_cast<std::size_t>(count));
        r.rects = boxesForRange(r.location, r.length);
        r.cropBox = cropBox_;
        results.push_back(std::move(r));
        i = at + n;  // overlapping occurrences are not found
    }
    return results;
}

PDFPage::Range PDFPage::findURLInText(const std::u16string& text, Range range) {
    Range none;
    if (text.empty() || range.location == kNotFound || range.location < 0 || range.length <= 0) return none;
    const std::size_t end = std::min<std::size_t>(text.size(), static_cast<std::size_t>(range.location) +
                                                                   static_cast<std::size_t>(range.length));
    std::size_t from = static_cast<std::size_t>(range.location);
    while (from < end) {
        std::size_t mark = text.find(u"://", from);
        if (mark == std::u16string::npos || mark + 3 > end) return none;
        std::size_t start = std::u16string::npos;
        if (mark >= 4 && text.compare(mark - 4, 4, u"http") == 0 && mark - 4 >= static_cast<std::size_t>(range.location))
            start = mark - 4;
        else if (mark >= 5 && text.compare(mark - 5, 5, u"https") == 0 && mark - 5 >= static_cast<std::size_t>(range.location))
            start = mark - 5;
        if (start == std::u16string::npos) {
            // Any other scheme is no address: look on after it.
            from = mark + 3;
            continue;
        }
        std::size_t k = start;
        while (k < end && isAddressCharacter(text[k])) ++k;
        std::size_t length = k - start;
        std::u16string_view counted(text.data() + start, length);
        if (std::any_of(counted.begin(), counted.end(), isLineBreak)) {
            std::vector<std::u16string_view> pieces;
            std::size_t p = 0;
            for (std::size_t q = 0; q <= counted.size(); ++q) {
                if (q == counted.size() || isLineBreak(counted[q])) {
                    pieces.push_back(counted.substr(p, q - p));
                    p = q + 1;
                }
            }
            if (pieces.size() >= 2) {
                length = 0;
                int taken = 0;
                for (auto piece : pieces) {
                    if (piece.find(u'/') == std::u16string_view::npos && piece.find(u'.') == std::u16string_view::npos)
                        continue;
                    length += piece.size() + (taken > 0 ? 1 : 0);
                    ++taken;
                }
            }
        }
        while (length > 0 && text[start + length - 1] == u'.') --length;
        return Range{static_cast<int>(start), static_cast<int>(length)};
    }
    return none;
}

std::vector<PDFLink> PDFPage::findLinks() {
    std::vector<PDFLink> links;
    if (!loadPageTextFromCacheIfNotLoaded() || text_.empty()) return links;
    const std::u16string text = text_;  // as in search: boxes may rebuild the text
    const int textLength = static_cast<int>(text.size());
    int pos = 0;
    while (pos < textLength) {
        Range r = findURLInText(text, Range{pos, textLength - pos});
        if (!r.found()) break;
        if (r.length > 0) {
            std::u16string url;
            for (int i = 0; i < r.length; ++i) {
                char16_t c = text[static_cast<std::size_t>(r.location + i)];
                if (!isLineBreak(c)) url.push_back(c);
            }
            PDFLink link;
            link.URL = fnd::utf16ToUtf8(url);
            link.targetPage = -1;
            link.rects = boxesForRange(r.location, r.length);
            link.cropBox = cropBox_;
            links.push_back(std::move(link));
        }
        pos = r.location + std::max(r.length, 1);
    }
    return links;
}

std::vector<PDFLink> PDFPage::getLinks() {
    std::vector<PDFLink> links;
    if (!loadAnnotationFromCacheIfNotLoaded()) return links;
    for (const auto& a : annotations_) {
        if (a->type() != 0) continue;
        PDFLink link;
        if (a->action()) {
            link.URL = a->action()->URI();
            link.targetPage = a->action()->pageNumber();
        } else {
            link.targetPage = 0;
        }
        link.cropBox = cropBox_;
        link.rects.emplace_back(a->rect().origin, a->rect().size, false);
        links.push_back(std::move(link));
    }
    return links;
}

std::vector<PDFSearchResult> PDFPage::search(const std::string& path, int page, const std::string& string) {
    PDFPage p(path, page);
    return p.search(fnd::utf8ToUtf16(string));
}

std::vector<PDFLink> PDFPage::findLinks(const std::string& path, int page) {
    PDFPage p(path, page);
    return p.findLinks();
}

std::vector<PDFLink> PDFPage::getLinks(const std::string& path, int page) {
    PDFPage p(path, page);
    return p.getLinks();
}

}  // namespace korvane
