// Search and link detection over a page's text caches.
#include <unicode/uchar.h>
#include <unicode/utf16.h>

#include <algorithm>

#include "core/PathUtils.h"
#include "engine/CharacterTable.h"
#include "engine/PDFPage.h"
#include "engine/PageTextFile.h"
#include "fnd/Files.h"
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

// Case folded for comparing, code point by code point: simple folding, and only where the folded
// character takes as many UTF-16 units as the character, so that every place in the folded text
// is the same place in the text. A line break is the gap between two words like a space: a
// phrase broken over two lines is still found.
UChar32 askFold(UChar32 c) {
    if (c <= 0xFFFF && isLineBreak(static_cast<char16_t>(c))) return ' ';
    const UChar32 f = u_foldCase(c, U_FOLD_CASE_DEFAULT);
    return U16_LENGTH(f) == U16_LENGTH(c) ? f : c;
}

// What the comparison needs of a unit of the Basic Multilingual Plane, in one answer: its folded
// unit, and that unit's canonical combining class above it when it is a mark (0 for a letter,
// and for a unit below U+0300, whose class never moves it).
std::uint32_t askFolding(UChar32 c) {
    const auto f = static_cast<char16_t>(askFold(c));
    const std::uint32_t order = f >= 0x0300 ? u_getCombiningClass(f) : 0;
    return f | order << 16;
}

// Every character of every page searched is folded: ICU is asked once for each.
std::uint32_t folding(char16_t c) {
    if (c < 0x80) return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c == '\n' || c == '\r' ? ' ' : c;
    return CharacterTable<std::uint32_t, askFolding>::get(c);
}

// Folds into a text being made, keeping a letter's marks in canonical order: fonts draw them in an
// order of their own and people type them in theirs. Only marks of one letter trade places, so a
// place in the text stays a place of the same letter.
class Folder {
public:
    explicit Folder(char16_t* out) : begin_(out), to_(out) {}
    void add(UChar32 c) {
        if (c > 0xFFFF) {
            const UChar32 f = askFold(c);
            *to_++ = U16_LEAD(f);
            *to_++ = U16_TRAIL(f);
            marks_ = 0;
            return;
        }
        const std::uint32_t f = folding(static_cast<char16_t>(c));
        const auto order = static_cast<std::uint8_t>(f >> 16);
        char16_t* at = to_++;
        if (order == 0) {
            *at = static_cast<char16_t>(f);
            marks_ = 0;
            return;
        }
        // After the marks before it of a higher class (few: a letter carries two or three).
        for (; marks_ > 0 && classOf(at[-1]) > order; --at) at[0] = at[-1];
        *at = static_cast<char16_t>(f);
        ++marks_;
    }
    std::size_t size() const { return static_cast<std::size_t>(to_ - begin_); }

private:
    static std::uint8_t classOf(char16_t c) { return static_cast<std::uint8_t>(folding(c) >> 16); }
    char16_t* begin_;
    char16_t* to_;
    std::size_t marks_ = 0;  // the marks just before to_, in order
};

// Folds the text into `out` (room for as many units); the units written.
std::size_t foldInto(std::u16string_view s, char16_t* out) {
    Folder folder(out);
    const std::int32_t n = static_cast<std::int32_t>(s.size());
    for (std::int32_t i = 0; i < n;) {
        UChar32 c;
        U16_NEXT(s.data(), i, n, c);
        folder.add(c);
    }
    return folder.size();
}

std::u16string fold(std::u16string_view s) {
    std::u16string out(s.size(), u'\0');
    out.resize(foldInto(s, out.data()));
    return out;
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

std::u16string PDFPage::foldedForSearch(std::u16string_view text) { return fold(text); }

std::vector<PDFSearchResult> PDFPage::search(const std::u16string& string) {
    if (string.empty() || !loadPageTextFromCacheIfNotLoaded() || text_.empty()) return {};
    // Loading the boxes may rebuild a damaged cache and with it the text: work on this copy.
    const std::u16string text = text_;
    return matches(text, fold(text), fold(string), nullptr);
}

std::vector<PDFSearchResult> PDFPage::matches(std::u16string_view text, std::u16string_view foldedText,
                                              const std::u16string& foldedString, const SearchRun* run) {
    std::vector<PDFSearchResult> results;
    if (foldedString.empty()) return results;
    const std::u16string_view hay = foldedText;
    const int textLength = static_cast<int>(text.size());
    const int length = static_cast<int>(foldedString.size());
    // Overlapping occurrences are not found.
    for (std::size_t at = hay.find(foldedString); at != std::u16string_view::npos;
         at = hay.find(foldedString, at + foldedString.size())) {
        PDFSearchResult& r = results.emplace_back();
        r.path = path_;
        r.page = page_;
        r.location = static_cast<int>(at);
        r.length = length;
        int from = std::max(r.location - kSnippetBefore, 0);
        int count = std::min(r.length + kSnippetExtra, textLength - from);
        r.neighborText = text.substr(static_cast<std::size_t>(from), static_cast<std::size_t>(count));
    }
    if (results.empty()) return results;
    // A page's box file is large, and the matches need few of its records.
    if (!run || !run->documentDate_ || !run->cacheFolder_ ||
        !readMatchBoxes(results, *run->documentDate_, *run->cacheFolder_, run->records_)) {
        for (PDFSearchResult& r : results) r.rects = boxesForRange(r.location, r.length);
    }
    for (PDFSearchResult& r : results) r.cropBox = cropBox_;
    return results;
}

PDFPage::SearchRun::SearchRun(std::string path, const std::string& string)
    : path_(std::move(path)), string_(fnd::utf8ToUtf16(string)), folded_(fold(string_)) {
    if (auto document = fnd::attributesOfItem(path_, true)) documentDate_ = document->modificationDate;
    cacheFolder_ = getCacheDirectoryOfPath(path_);
}

std::vector<PDFSearchResult> PDFPage::SearchRun::search(int page) const {
    if (folded_.empty()) return {};
    const fnd::Data* bytes =
        documentDate_ && cacheFolder_ && readValidPageText(*cacheFolder_, page, *documentDate_, bytes_) ? &bytes_
                                                                                                       : nullptr;
    const auto layout = bytes ? pagetext::layoutOf(*bytes) : std::nullopt;
    if (!layout) {
        // Missing, stale or damaged: the page's own way, which builds the caches.
        PDFPage p(path_, page);
        return p.search(string_);
    }
    // The buffers of the last page: made again, they would be filled with zeros page after page.
    const std::size_t length = layout->length;
    if (text_.size() < length) text_.resize(length);
    if (foldedText_.size() < length) foldedText_.resize(length);
    bool haveText = false;
    if (layout->foldedCurrent) {
        pagetext::copyFolded(*bytes, *layout, foldedText_.data());
    } else {
        // Folded under another Unicode version: as this process folds the word.
        pagetext::copyText(*bytes, *layout, text_.data());
        haveText = true;
        foldInto(std::u16string_view(text_.data(), length), foldedText_.data());
    }
    const std::u16string_view folded(foldedText_.data(), length);
    if (folded.find(folded_) == std::u16string_view::npos) return {};
    if (!haveText) pagetext::copyText(*bytes, *layout, text_.data());
    PDFPage p(path_, page);
    return p.matches(std::u16string_view(text_.data(), length), folded, folded_, this);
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
    return SearchRun(path, string).search(page);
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
