// Search, web-address detection and link annotations over the text caches, and the search run.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <map>
#include <mutex>
#include <thread>
#include <tuple>

#include "core/FileProperty.h"
#include "core/PathUtils.h"
#include "engine/ImageLoader.h"
#include "engine/PDFData.h"
#include "engine/PDFPage.h"
#include "engine/PDFSearch.h"
#include "engine/TextEngineTestSupport.h"
#include "engine/TextPdf.h"
#include "fnd/Files.h"
#include "fnd/Log.h"
#include "fnd/Strings.h"

using korvane::PDFLink;
using korvane::PDFPage;
using korvane::PDFSearch;
using korvane::PDFSearchResult;

namespace pdfsearchtest {
namespace {

std::string hexUTF16(const std::u16string& s) {
    std::string out = "<";
    for (char16_t c : s) out += fnd::format("%04X", static_cast<unsigned>(c));
    return out + ">";
}

class Search : public kvtest::EngineTest {
protected:
    // One page per entry, each line of an entry shown on its own baseline in Helvetica (ASCII)
    // or, for lines starting with "!", in a Unicode-encoded CID font.
    std::string document(const std::vector<std::vector<std::u16string>>& pages, const std::string& pageExtra = "",
                         const std::string& name = "doc.pdf") {
        kvtest::TextPdf pdf;
        int helv = pdf.standardFont("Helvetica");
        int cjk = pdf.cidFont("Ryumin-Light", "/UniJIS-UTF16-H", "/FontDescriptor << /Ascent 880 /Descent -120 >>");
        for (const auto& lines : pages) {
            std::string content = "BT 12 TL 72 700 Td ";
            for (const std::u16string& line : lines) {
                if (!line.empty() && line[0] == u'!')
                    content += "/C 10 Tf " + hexUTF16(line.substr(1)) + " Tj T* ";
                else
                    content += "/F 10 Tf " +
                               kvtest::pdfLiteral(
                                   fnd::encodeString(fnd::utf16ToUtf8(line), fnd::StringEncoding::WindowsCP1252).value_or("")) +
                               " Tj T* ";
            }
            pdf.page(content + "ET", "/F " + std::to_string(helv) + " 0 R /C " + std::to_string(cjk) + " 0 R", "",
                     pageExtra);
        }
        std::string path = docs(name);
        kvtest::writeFile(path, pdf.build());
        return path;
    }
};

std::vector<int> locations(const std::vector<PDFSearchResult>& r) {
    std::vector<int> out;
    for (const auto& x : r) out.push_back(x.location);
    return out;
}

TEST_F(Search, FindsEveryOccurrence) {
    struct Case {
        std::vector<std::u16string> lines;
        std::string needle;
        std::vector<int> found;
    } cases[] = {
        {{u"WORD word"}, "word", {0, 5}},
        {{u"WORDword"}, "Word", {0, 4}},
        {{u"aaa"}, "aa", {0}},               // overlapping matches are not found
        {{u"Hello", u"World"}, "o\nw", {4}}, // the inserted line break takes part,
        {{u"Hello", u"World"}, "o w", {4}},  // as the gap between two words
        {{u"Hello", u"World"}, "HELLOWORLD", {}},
        {{u"caf\u00e9 CAF\u00c9"}, "caf\u00e9", {0, 5}},
        {{u"cafe"}, "caf\u00e9", {}},        // no folding of diacritics
        {{u"!\u65e5\u672c\u8a9e\u306e\u6587\u66f8", u"!\u6587\u66f8"}, "\u6587\u66f8", {4, 7}},
        {{u""}, "x", {}},
        {{u"x"}, "", {}},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.needle);
        // A document of its own each time: file dates may not tell two writes in a row apart.
        std::string path = document({c.lines}, "", "case" + std::to_string(n++) + ".pdf");
        EXPECT_EQ(locations(PDFPage::search(path, 0, c.needle)), c.found);
    }
}

TEST_F(Search, ResultsCarrySnippetsAndBoxes) {
    std::u16string line = u"0123456789 abc 0123456789012345678901234567890123456789 end";
    std::string path = document({{line}}, "/CropBox [5 6 500 600]");
    // A match at 5: the snippet starts at 0 and runs length + 40 characters.
    auto r = PDFPage::search(path, 0, "56789 a");
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].location, 5);
    EXPECT_EQ(r[0].length, 7);
    EXPECT_EQ(r[0].neighborText, line.substr(0, 47));
    EXPECT_EQ(r[0].page, 0);
    EXPECT_EQ(r[0].path, path);
    EXPECT_EQ(r[0].cropBox, gfx::Rect(5, 6, 495, 594));
    // One box per character, the boxes of the page text.
    PDFPage page(path, 0);
    ASSERT_TRUE(page.loadPageTextPropertyFromCacheIfNotLoaded());
    ASSERT_EQ(r[0].rects.size(), 7u);
    for (int i = 0; i < 7; ++i) EXPECT_EQ(r[0].rects[static_cast<std::size_t>(i)].rect(), page.textProperties()[static_cast<std::size_t>(5 + i)].rect());
    // Near the end the snippet is cut at the end of the text; it starts 20 characters early.
    auto end = PDFPage::search(path, 0, "end");
    ASSERT_EQ(end.size(), 1u);
    EXPECT_EQ(end[0].neighborText, line.substr(line.size() - 23));

    // A box list shorter than the text: the missing boxes are 10 by 10 at the origin.
    auto boxFile = *PDFPage::getPageTextPropertyCachePath(path, 0);
    std::string boxes = kvtest::readFile(boxFile);
    boxes.resize(24 + 20 * 3);
    boxes[20] = 3;
    boxes[21] = boxes[22] = boxes[23] = 0;
    kvtest::writeFile(boxFile, boxes);
    auto cut = PDFPage::search(path, 0, "234");
    ASSERT_FALSE(cut.empty());
    ASSERT_EQ(cut[0].rects.size(), 3u);
    EXPECT_EQ(cut[0].rects[0].rect(), page.textProperties()[2].rect());
    EXPECT_EQ(cut[0].rects[1].rect(), gfx::Rect(0, 0, 10, 10));
    EXPECT_FALSE(cut[0].rects[1].vertical());
}

// The boxes of many matches on one page, read from the box file as the matches need them (near
// ones together, far ones apart), are the page's own, and each snippet is its text's.
TEST_F(Search, ManyMatchesGetTheirOwnBoxesAndSnippets) {
    std::vector<std::u16string> lines;
    for (int i = 0; i < 40; ++i) {
        // Matches a few characters apart, and lines of filler between some of them.
        lines.push_back(i % 3 == 0 ? u"key key, KEY" : i % 3 == 1 ? u"filler " + std::u16string(70, u'x') : u"Key");
    }
    const std::string path = document({lines});
    PDFPage page(path, 0);
    ASSERT_TRUE(page.loadPageTextFromCacheIfNotLoaded());
    ASSERT_TRUE(page.loadPageTextPropertyFromCacheIfNotLoaded());
    const auto found = PDFPage::search(path, 0, "key");
    ASSERT_EQ(found.size(), 14u * 3 + 13);
    const std::u16string& text = page.text();
    for (const PDFSearchResult& r : found) {
        SCOPED_TRACE(r.location);
        ASSERT_EQ(r.rects.size(), 3u);
        for (std::size_t i = 0; i < 3; ++i)
            EXPECT_EQ(r.rects[i].rect(), page.textProperties()[static_cast<std::size_t>(r.location) + i].rect());
        const std::size_t from = static_cast<std::size_t>(std::max(r.location - 20, 0));
        EXPECT_EQ(r.neighborText, text.substr(from, 43));
        EXPECT_EQ(fnd::toLower(fnd::utf16ToUtf8(text.substr(static_cast<std::size_t>(r.location), 3))), "key");
    }
}

// A letter's marks compare in canonical order, those of one class in the order they stand, and
// case goes, in the page text as in the word searched.
TEST_F(Search, MarksCompareInCanonicalOrder) {
    const std::string path = document({{u"placeholder"}});
    ASSERT_TRUE(PDFPage(path, 0).generatePageTextCache());
    // What a page's text file holds: an accented letter with three marks, a pointed Hebrew word,
    // a letter beyond the Basic Multilingual Plane between marks.
    kvtest::writePageTextFile(path, 0,
                              u"E\u0301\u0300\u0323 \u05E9\u05B8\u05C1\u05DC\u05D5\u05B9\u05DD "
                              u"a\u0301\U0001D49C\u0323\u0301");
    struct Case {
        std::u16string typed;
        std::vector<int> found;
    } cases[] = {
        {u"e\u0323\u0301\u0300", {0}},
        {u"E\u0301\u0323\u0300", {0}},
        {u"e\u0300\u0301\u0323", {}},  // one class's marks keep their order
        {u"\u05E9\u05C1\u05B8\u05DC\u05D5\u05B9\u05DD", {5}},
        {u"\u05E9\u05B8\u05C1\u05DC", {5}},
        {u"A\u0301\U0001D49C\u0323\u0301", {13}},
        {u"\U0001D49C\u0301\u0323", {15}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(fnd::utf16ToUtf8(c.typed));
        EXPECT_EQ(locations(PDFPage::search(path, 0, fnd::utf16ToUtf8(c.typed))), c.found);
    }
}

TEST_F(Search, WebAddressesInText) {
    struct Case {
        std::u16string text;
        std::vector<std::u16string> urls;
    } cases[] = {
        {u"see http://example.com/a. Next", {u"http://example.com/a"}},
        {u"at http://x.org.. and", {u"http://x.org"}},
        {u"https://secure.example/p?q=1&r=2#top", {u"https://secure.example/p?q=1&r=2#top"}},
        {u"HTTP://caps.example ftp://files.example", {}},
        {u"ftp://a.example then http://b.example", {u"http://b.example"}},
        {u"://lonely", {}},
        {u"(http://paren.example)", {u"http://paren.example"}},
        {u"http://one.example http://two.example", {u"http://one.example", u"http://two.example"}},
        {u"http://a.com\nNext line", {u"http://a.com"}},
        {u"http://a.com/path\nmore/rest then", {u"http://a.com/pathmore/rest"}},
        {u"", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(fnd::utf16ToUtf8(c.text));
        std::vector<std::u16string> found;
        int pos = 0;
        const int n = static_cast<int>(c.text.size());
        while (pos < n || (n == 0 && pos == 0)) {
            PDFPage::Range r = PDFPage::findURLInText(c.text, {pos, n - pos});
            if (!r.found()) break;
            std::u16string url;
            for (char16_t ch : c.text.substr(static_cast<std::size_t>(r.location), static_cast<std::size_t>(r.length)))
                if (ch != u'\n') url += ch;
            found.push_back(url);
            pos = r.location + std::max(r.length, 1);
        }
        EXPECT_EQ(found, c.urls);
    }
    PDFPage::Range none = PDFPage::findURLInText(u"", {0, 0});
    EXPECT_EQ(none.location, PDFPage::kNotFound);
    EXPECT_EQ(none.length, 0);
    // The scheme must lie inside the range asked about.
    EXPECT_FALSE(PDFPage::findURLInText(u"xhttp://a.b", {2, 9}).found());
}

TEST_F(Search, LinksFoundInPageText) {
    std::string path = document({{u"Visit http://example.com/", u"docs/index.html today."}});
    auto links = PDFPage::findLinks(path, 0);
    ASSERT_EQ(links.size(), 1u);
    EXPECT_EQ(links[0].URL, "http://example.com/docs/index.html");
    EXPECT_EQ(links[0].targetPage, -1);
    // Boxes for every character of both lines and the break between them.
    ASSERT_EQ(links[0].rects.size(), std::string("http://example.com/\ndocs/index.html").size());
    EXPECT_NEAR(links[0].rects.front().pos().y, 700 - 2.07, 1e-3);
    EXPECT_NEAR(links[0].rects.back().pos().y, 688 - 2.07, 1e-3);
    EXPECT_EQ(links[0].rects[19].size().width, 0);  // the line break
    EXPECT_TRUE(links[0].canOpenURL());
    EXPECT_TRUE(PDFPage::findLinks(document({{u"no address here"}}, "", "other.pdf"), 0).empty());
}

TEST_F(Search, LinkAnnotations) {
    kvtest::TextPdf pdf;
    int f = pdf.standardFont("Helvetica");
    int page2 = pdf.builder().reserve();
    std::string annots =
        "/Annots [<< /Subtype /Link /Rect [10 20 110 40] /A << /S /URI /URI (https://example.org/x) >> >> "
        "<< /Subtype /Link /Rect [0 0 5 5] /A << /S /URI /URI (www.example.org) >> >> "
        "<< /Subtype /Link /Rect [1 1 2 2] /A << /S /URI /URI (javascript:alert\\(1\\)) >> >> "
        "<< /Subtype /Link /Rect [1 1 2 2] /A << /S /GoTo /D [" + std::to_string(page2) + " 0 R /Fit] >> >> "
        "<< /Subtype /Link /Rect [3 3 4 4] /Dest [" + std::to_string(page2) + " 0 R /XYZ 0 0 0] >> "
        "<< /Subtype /Link /Rect [3 3 4 4] /Dest (nowhere) >> "
        "<< /Subtype /Link /Rect [3 3 4 4] /A << /S /Launch /F (x.exe) >> >> "
        "<< /Subtype /Link /Rect [3 3 4 4] >> << /Subtype /Widget /Rect [3 3 4 4] /A << /S /URI /URI (http://w) >> >> "
        "<< /Subtype /Link /Rect [5 5 6 6] /A << /S /URI /URI (MAILTO:someone@example.org) >> >>]";
    pdf.page("", "/F1 " + std::to_string(f) + " 0 R", "", annots);
    pdf.page("", "/F1 " + std::to_string(f) + " 0 R", "", "", "[0 0 612 792]", page2);
    std::string bytes = pdf.build();
    std::string path = docs("links.pdf");
    kvtest::writeFile(path, bytes);

    auto links = PDFPage::getLinks(path, 0);
    ASSERT_EQ(links.size(), 7u);
    EXPECT_EQ(links[0].URL, "https://example.org/x");
    EXPECT_EQ(links[0].targetPage, 0);
    ASSERT_EQ(links[0].rects.size(), 1u);
    EXPECT_EQ(links[0].rects[0].rect(), gfx::Rect(10, 20, 100, 20));
    EXPECT_EQ(links[1].URL, "http://www.example.org");
    EXPECT_EQ(links[2].URL, "http://javascript:alert(1)");
    // Only web addresses may be opened.
    EXPECT_TRUE(links[0].canOpenURL());
    EXPECT_TRUE(PDFLink::isOpenableURL("HTTP://EXAMPLE"));
    EXPECT_FALSE(PDFLink::isOpenableURL("javascript:alert(1)"));
    EXPECT_FALSE(PDFLink::isOpenableURL("file:///etc/passwd"));
    EXPECT_FALSE(PDFLink::isOpenableURL("http://"));
    EXPECT_FALSE(links[3].URL);
    EXPECT_EQ(links[3].targetPage, 1);
    EXPECT_FALSE(links[4].URL);
    EXPECT_EQ(links[4].targetPage, 1);
    EXPECT_FALSE(links[5].URL);
    EXPECT_EQ(links[5].targetPage, -1) << "a destination that leads nowhere makes no link area";
    EXPECT_EQ(links[6].URL, "MAILTO:someone@example.org") << "a mail address is no web address";
    EXPECT_TRUE(PDFPage::getLinks(path, 1).empty());
}

// Records the calls of a run; lets a test hold the run at the start of a page.
class Recorder : public korvane::PDFSearchDelegate {
public:
    void pdfSearchBegin(PDFSearch&, int page) override {
        std::unique_lock lock(mutex_);
        events_.push_back("begin " + std::to_string(page));
        changed_.notify_all();
        changed_.wait(lock, [&] { return holdAt_ != page; });
    }
    void pdfSearchResult(PDFSearch&, const std::vector<PDFSearchResult>& results) override {
        std::lock_guard lock(mutex_);
        events_.push_back("results " + std::to_string(results.size()) + " on " + std::to_string(results[0].page));
        changed_.notify_all();
    }
    void pdfSearchLinks(PDFSearch&, const std::vector<PDFLink>& links) override {
        std::lock_guard lock(mutex_);
        events_.push_back("links " + *links[0].URL);
        changed_.notify_all();
    }
    void pdfSearchEnd(PDFSearch&) override { record("end"); }
    void pdfSearchCancelled(PDFSearch&) override { record("cancelled"); }

    void record(const std::string& e) {
        std::lock_guard lock(mutex_);
        events_.push_back(e);
        changed_.notify_all();
    }
    void holdAt(int page) {
        std::lock_guard lock(mutex_);
        holdAt_ = page;
        changed_.notify_all();
    }
    bool waitFor(const std::string& event) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, kvtest::kHangBound,
                                 [&] { return std::find(events_.begin(), events_.end(), event) != events_.end(); });
    }
    std::vector<std::string> events() {
        std::lock_guard lock(mutex_);
        return events_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::string> events_;
    int holdAt_ = -1;
};

TEST_F(Search, RunsWrapAroundFromTheStartPage) {
    std::string path = document({{u"one"}, {u"two key"}, {u"three"}, {u"four KEY key"}, {u"five"}});
    for (int from : {3, 0}) {
        auto recorder = std::make_shared<Recorder>();
        auto search = PDFSearch::create(path, recorder);
        search->search("key", from);
        ASSERT_TRUE(recorder->waitFor("end"));
        std::vector<std::string> expected;
        for (int i = 0; i < 5; ++i) {
            int page = (from + i) % 5;
            expected.push_back("begin " + std::to_string(page));
            if (page == 1) expected.push_back("results 1 on 1");
            if (page == 3) expected.push_back("results 2 on 3");
        }
        expected.push_back("end");
        EXPECT_EQ(recorder->events(), expected) << "from " << from;
    }
    // An empty string searches nothing; a document that does not open has no pages.
    auto recorder = std::make_shared<Recorder>();
    auto search = PDFSearch::create(path, recorder);
    search->search("", 0);
    ASSERT_TRUE(recorder->waitFor("end"));
    auto broken = std::make_shared<Recorder>();
    kvtest::writeFile(docs("broken.pdf"), "not a pdf");
    auto search2 = PDFSearch::create(docs("broken.pdf"), broken);
    search2->search("x", 0);
    ASSERT_TRUE(broken->waitFor("end"));
    EXPECT_EQ(recorder->events(), std::vector<std::string>{"end"});
    EXPECT_EQ(broken->events(), std::vector<std::string>{"end"});
}

// A TeX-made manual places its words by moving the pen, with no space characters: a phrase
// search still finds the page that holds the phrase, and only that one.
TEST_F(Search, PhrasesOfPositionedWordsFindTheirPage) {
    kvtest::TextPdf pdf;
    int f = pdf.standardFont("Times-Roman");
    const std::string font = "/F1 " + std::to_string(f) + " 0 R";
    pdf.page("BT /F1 10 Tf 72 700 Td [(This)-333(pac)20(k)-30(age)-333(con)30(tains)] TJ ET", font);
    pdf.page("BT /F1 10 Tf 72 700 Td [(the)-333(basic)-333(functions:)] TJ 0 -12 Td "
             "[(a)-333(Numeric)-333(V)80(ector)-333(of)-333(length)-333(n)] TJ ET", font);
    // The words on two lines: the line break between them is a word gap like a space.
    pdf.page("BT /F1 10 Tf 72 700 Td [(Numeric)] TJ 0 -12 Td [(V)80(ector)] TJ ET", font);
    std::string path = docs("manual.pdf");
    kvtest::writeFile(path, pdf.build());
    auto recorder = std::make_shared<Recorder>();
    auto search = PDFSearch::create(path, recorder);
    search->search("numeric vector", 0);
    ASSERT_TRUE(recorder->waitFor("end"));
    EXPECT_EQ(recorder->events(), (std::vector<std::string>{"begin 0", "begin 1", "results 1 on 1", "begin 2",
                                                            "results 1 on 2", "end"}));
    auto found = PDFPage::search(path, 1, "Numeric Vector");
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].neighborText, u" basic functions:\na Numeric Vector of length n");
    // Across the lines the match takes in the break, with its box; a break is still a gap.
    found = PDFPage::search(path, 2, "numeric vector");
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].location, 0);
    EXPECT_EQ(found[0].length, 14);
    EXPECT_EQ(found[0].rects.size(), 14u);
    EXPECT_TRUE(PDFPage::search(path, 2, "numericvector").empty());
}

// Hebrew and Arabic drawn left to right as they stand on the page: a word typed in reading
// order is found, and its highlight boxes lie over its own glyphs, first letter rightmost.
TEST_F(Search, RightToLeftWordsAreFoundInReadingOrder) {
    kvtest::TextPdf pdf;
    const int font = pdf.scriptsFont();
    // "shalom olam" and "kitab jamil", each line drawn from its left end.
    pdf.page("BT /F1 16 Tf 20 TL 72 700 Td " + kvtest::scriptsString(u"\u05DD\u05DC\u05D5\u05E2 \u05DD\u05D5\u05DC\u05E9") +
                 " Tj T* " + kvtest::scriptsString(u"\u0644\u064A\u0645\u062C \u0628\u0627\u062A\u0643") + " Tj ET",
             "/F1 " + std::to_string(font) + " 0 R");
    const std::string path = docs("rtl.pdf");
    kvtest::writeFile(path, pdf.build());
    auto shalom = PDFPage::search(path, 0, "\u05E9\u05DC\u05D5\u05DD");
    ASSERT_EQ(shalom.size(), 1u);
    EXPECT_EQ(shalom[0].location, 0);
    ASSERT_EQ(shalom[0].rects.size(), 4u);
    // The first letter is the glyph drawn last of the word, right of the others.
    PDFPage page(path, 0);
    ASSERT_TRUE(page.parsePage(0, PDFPage::kParseFonts) && page.scanPageContent(0));
    for (std::size_t i = 0; i + 1 < 4; ++i) EXPECT_GT(shalom[0].rects[i].pos().x, shalom[0].rects[i + 1].pos().x);
    EXPECT_NEAR(shalom[0].rects[0].pos().x, page.textProperties()[0].pos().x, 1e-3);
    auto kitab = PDFPage::search(path, 0, "\u0643\u062A\u0627\u0628 \u062C\u0645\u064A\u0644");
    ASSERT_EQ(kitab.size(), 1u);
    EXPECT_EQ(kitab[0].location, 10);
    EXPECT_NEAR(kitab[0].rects[8].pos().x, 72, 1e-3) << "the last letter is the glyph drawn first";
}

// "shalom olam, zehu mivchan." and "marhaban bil-alam, hadha ikhtibar." drawn as cairo and
// Ghostscript draw them, glyph by glyph leftwards in reading order, and the eight words a user
// types to find them.
const std::u16string kDrawnLeftwardsLines[] = {
    u"\u05E9\u05DC\u05D5\u05DD \u05E2\u05D5\u05DC\u05DD, \u05D6\u05D4\u05D5 \u05DE\u05D1\u05D7\u05DF.",
    u"\u0645\u0631\u062D\u0628\u0627 \u0628\u0627\u0644\u0639\u0627\u0644\u0645\u060C \u0647\u0630\u0627 "
    u"\u0627\u062E\u062A\u0628\u0627\u0631."};
const char* const kDrawnLeftwardsWords[] = {"\u05E9\u05DC\u05D5\u05DD",
                                            "\u05E2\u05D5\u05DC\u05DD",
                                            "\u05D6\u05D4\u05D5",
                                            "\u05DE\u05D1\u05D7\u05DF",
                                            "\u0645\u0631\u062D\u0628\u0627",
                                            "\u0628\u0627\u0644\u0639\u0627\u0644\u0645",
                                            "\u0647\u0630\u0627",
                                            "\u0627\u062E\u062A\u0628\u0627\u0631"};

std::string drawnLeftwardsDocument(const std::string& path) {
    kvtest::TextPdf pdf;
    kvtest::GlyphByGlyphText drawn;
    const std::string content =
        drawn.line(kDrawnLeftwardsLines[0], 540, 700, 14) + drawn.line(kDrawnLeftwardsLines[1], 540, 676, 14);
    pdf.page(content, "/G " + std::to_string(drawn.font(pdf)) + " 0 R");
    kvtest::writeFile(path, pdf.build());
    return path;
}

// Each word typed is found once, and its first letter is its rightmost glyph.
TEST_F(Search, RightToLeftWordsDrawnLeftwardsAreFound) {
    const std::string path = drawnLeftwardsDocument(docs("leftwards.pdf"));
    for (const char* word : kDrawnLeftwardsWords) {
        SCOPED_TRACE(word);
        auto found = PDFPage::search(path, 0, word);
        ASSERT_EQ(found.size(), 1u);
        const auto& rects = found[0].rects;
        for (std::size_t i = 0; i + 1 < rects.size(); ++i) EXPECT_GT(rects[i].pos().x, rects[i + 1].pos().x) << i;
    }
}

// Every file of the home with its size and modification date, by its path below the home.
std::map<std::string, std::pair<std::uintmax_t, double>> filesOf(const kvtest::TempDir& home) {
    std::map<std::string, std::pair<std::uintmax_t, double>> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(home.path())) {
        if (!entry.is_regular_file()) continue;
        auto date = fnd::attributesOfItem(entry.path().string(), true)->modificationDate;
        files[std::filesystem::relative(entry.path(), home.path()).string()] = {entry.file_size(),
                                                                                date.timeIntervalSinceReferenceDate()};
    }
    return files;
}

// A home kept from the build before, which read the book with an extraction that knew nothing
// of right-to-left text: its text caches hold the letters in the order they stand on the page.
// Searching with this build finds every word, and of the home only those caches change.
TEST_F(Search, TextMadeByAnOlderEngineIsMadeAgainBeforeItIsSearched) {
    korvane::resetCachedVersionDatesForTesting();
    const std::string path = drawnLeftwardsDocument(docs("leftwards.pdf"));
    const fnd::Date launched(700000000);  // the old build's start-up, long ago
    const std::pair<const char*, const char*> versions[] = {{korvane::kCacheVersionFile, "1.4"},
                                                            {korvane::kPageTextCacheVersionFile, "1.1"},
                                                            {korvane::kPageTextPropertyCacheVersionFile, "1.0"},
                                                            {korvane::kAnnotationCacheVersionFile, "1.1"}};
    for (const auto& [file, version] : versions) {
        kvtest::writeFile(home / file, version);
        ASSERT_TRUE(fnd::setModificationDate((home / file).string(), launched));
    }
    ASSERT_TRUE(fnd::setModificationDate(path, launched.addingTimeInterval(3600)));
    // The old text: each line's characters as they stand from left to right.
    std::u16string oldText;
    for (const std::u16string& line : kDrawnLeftwardsLines)
        oldText += (oldText.empty() ? u"" : u"\n") + std::u16string(line.rbegin(), line.rend());
    kvtest::writePageTextCaches(path, 0, oldText);
    const std::string textFile = *PDFPage::getPageTextCachePath(path, 0);
    const std::string boxFile = *PDFPage::getPageTextPropertyCachePath(path, 0);
    // What else the old build kept of the book: its page image, its links and its record.
    ASSERT_TRUE(PDFPage(path, 0).generateAnnotationCache());
    auto image = korvane::ImageLoader::initWithPath(path, 0, korvane::ImageLoader::kSizeFullPage);
    ASSERT_TRUE(image && image->makeCacheFiles());
    korvane::FileProperty record(path);
    record.setLastPage(0);
    ASSERT_TRUE(record.save());
    const std::string imageFile = *korvane::ImageLoader::getCachePath(path, 0, korvane::ImageLoader::kSizeFullPage);
    for (const std::string& file : {textFile, boxFile, imageFile, *PDFPage::getAnnotationCachePath(path, 0)})
        ASSERT_TRUE(fnd::setModificationDate(file, launched.addingTimeInterval(7200)));
    const auto before = filesOf(home);

    int found = 0;
    for (const char* word : kDrawnLeftwardsWords) {
        auto recorder = std::make_shared<Recorder>();
        auto search = PDFSearch::create(path, recorder);
        search->search(word, 0);
        ASSERT_TRUE(recorder->waitFor("end"));
        const auto events = recorder->events();
        found += static_cast<int>(std::count(events.begin(), events.end(), "results 1 on 0"));
    }
    EXPECT_EQ(found, 8) << "of the 8 words typed";

    const auto after = filesOf(home);
    const std::string cacheFolder =
        std::filesystem::relative(*korvane::getCacheDirectoryOfPath(path), home.path()).string();
    for (const auto& [file, facts] : before) {
        SCOPED_TRACE(file);
        const bool text = fnd::hasPrefix(file, cacheFolder + "/t/") || fnd::hasPrefix(file, cacheFolder + "/tp/");
        ASSERT_TRUE(after.count(file));
        EXPECT_EQ(after.at(file) != facts, text) << "only the text caches are made again";
    }
    for (const auto& entry : after) {
        if (before.count(entry.first)) continue;
        EXPECT_TRUE(fnd::hasPrefix(entry.first, cacheFolder + "/")) << entry.first;
    }
    EXPECT_TRUE(image->existCacheImage());
    korvane::resetCachedVersionDatesForTesting();
}

// Pointed and vocalised words drawn with their marks where fonts put them, leftwards in reading
// order and rightwards in visual order: each word typed is found once, whatever order the font
// drew a letter's marks in or the user typed them in.
TEST_F(Search, MarkedRightToLeftWordsAreFoundAsTyped) {
    const std::u16string hebrew =
        u"\u05E9\u05B8\u05C1\u05DC\u05D5\u05B9\u05DD \u05D4\u05B7\u05D9\u05BC\u05D5\u05B9\u05DD?";
    const std::u16string arabic =
        u"\u0627\u0644\u0644\u0651\u064E\u0647\u0650 \u0627\u0644\u0652\u062D\u064E\u0645\u0652\u062F\u064F";
    const kvtest::GlyphStyle styles[] = {{.fontMarks = true, .overlap = 0.3},
                                         {.visualOrder = true, .fontMarks = true, .overlap = 0.3}};
    const char* const typed[] = {
        "\u05E9\u05B8\u05C1\u05DC\u05D5\u05B9\u05DD", "\u05E9\u05C1\u05B8\u05DC\u05D5\u05B9\u05DD",  // marks either way
        "\u05D4\u05B7\u05D9\u05BC\u05D5\u05B9\u05DD", "\u0627\u0644\u0644\u0651\u064E\u0647\u0650",
        "\u0627\u0644\u0644\u064E\u0651\u0647\u0650", "\u0627\u0644\u0652\u062D\u064E\u0645\u0652\u062F\u064F"};
    for (const kvtest::GlyphStyle& style : styles) {
        SCOPED_TRACE(style.visualOrder ? "visual order" : "leftwards");
        kvtest::TextPdf pdf;
        kvtest::GlyphByGlyphText drawn;
        const std::string content = drawn.line(hebrew, 540, 700, 16, style) + drawn.line(arabic, 540, 670, 16, style);
        pdf.page(content, "/G " + std::to_string(drawn.font(pdf)) + " 0 R");
        const std::string path = docs(style.visualOrder ? "visual.pdf" : "leftwards.pdf");
        kvtest::writeFile(path, pdf.build());
        for (const char* word : typed) {
            SCOPED_TRACE(word);
            EXPECT_EQ(PDFPage::search(path, 0, word).size(), 1u);
        }
    }
}

// The page, location and length of each hit.
std::vector<std::tuple<int, int, int>> placesOf(const std::vector<PDFSearchResult>& found) {
    std::vector<std::tuple<int, int, int>> out;
    for (const PDFSearchResult& r : found) out.emplace_back(r.page, r.location, r.length);
    return out;
}

// Each hit of a run is the page's own: its snippet from the page text, one box per character from
// the page's boxes (the stand-in past their end) and the page's crop box.
void expectHitsOfThePages(const std::string& path, const std::vector<PDFSearchResult>& found) {
    for (const PDFSearchResult& r : found) {
        SCOPED_TRACE(testing::Message() << "page " << r.page << " at " << r.location);
        PDFPage page(path, r.page);
        ASSERT_TRUE(page.loadPageTextFromCacheIfNotLoaded());
        ASSERT_TRUE(page.loadPageTextPropertyFromCacheIfNotLoaded());
        const std::size_t from = static_cast<std::size_t>(std::max(r.location - 20, 0));
        EXPECT_EQ(r.neighborText, page.text().substr(from, static_cast<std::size_t>(r.length) + 40));
        EXPECT_EQ(r.cropBox, page.cropBox());
        ASSERT_EQ(r.rects.size(), static_cast<std::size_t>(r.length));
        for (std::size_t i = 0; i < r.rects.size(); ++i) {
            const std::size_t k = static_cast<std::size_t>(r.location) + i;
            const korvane::PDFTextProperty stand(gfx::Point(0, 0), gfx::Size(10, 10), false);
            const korvane::PDFTextProperty& box = k < page.textProperties().size() ? page.textProperties()[k] : stand;
            EXPECT_EQ(r.rects[i].rect(), box.rect()) << i;
            EXPECT_EQ(r.rects[i].vertical(), box.vertical()) << i;
        }
    }
}

// Words typed as people type them, in documents as their producers made them: a run over pages
// it builds the caches of and a run over those caches find the same hits, at the same places,
// each with its page's boxes and snippet.
TEST_F(Search, TypedWordsFindThePagesOwnHits) {
    const struct Case {
        const char* fixture;  // none: Latin accents in a standard font
        const char* word;
        std::vector<std::tuple<int, int, int>> hits;  // page, location, length
    } cases[] = {
        // pointed Hebrew, the marks typed in another order, and the letters alone
        {"cairo-hebrew-points", "\u05E9\u05B8\u05C1\u05DC\u05D5\u05B9\u05DD", {{0, 0, 7}}},
        {"cairo-hebrew-points", "\u05E9\u05C1\u05B8\u05DC\u05D5\u05B9\u05DD", {{0, 0, 7}}},
        {"xelatex-hebrew-points", "\u05D4\u05B7\u05D9\u05BC\u05D5\u05B9\u05DD", {{0, 123, 7}, {0, 299, 7}}},
        {"xelatex-english-paragraphs", "\u05E9\u05DC\u05D5\u05DD \u05E2\u05DC\u05D9\u05DB\u05DD", {{0, 81, 10}, {0, 257, 10}}},
        // Arabic with its vowels
        {"cairo-arabic-vowels", "\u0627\u0644\u0637\u0651\u064E\u0627\u0644\u0650\u0628\u064F", {{0, 84, 10}}},
        {"cairo-arabic-vowels", "\u0644\u0650\u0644\u0651\u064E\u0647\u0650", {{0, 49, 7}}},
        // Latin in any case, an accent, a ligature's letters, a word broken at the line's end
        {"xelatex-english-paragraphs", "ENGLISH", {{0, 18, 7}, {0, 135, 7}, {0, 204, 7}}},
        {"xelatex-english-paragraphs", "justified", {{0, 30, 9}}},
        {nullptr, "caf\u00E9", {{0, 0, 4}, {0, 14, 4}}},
        {nullptr, "\u00C9t\u00C9", {{0, 28, 3}}},
        {"pdflatex-actualtext-across-lines", "korvane", {{0, 24, 7}}},
        {"pdflatex-actualtext-across-lines", "long korvane", {{0, 19, 12}}},
        {"pdflatex-actualtext-across-lines", "chapter two, which", {{0, 58, 18}}},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.fixture ? c.fixture : "accents") + ": " + c.word);
        const std::string name = "typed" + std::to_string(n++) + ".pdf";
        const std::string path =
            c.fixture ? docs(name) : document({{u"Caf\u00E9 au lait, CAF\u00C9, cafe;", u"l'\u00E9t\u00E9 et l'ETE"}}, "", name);
        if (c.fixture) kvtest::writeFile(path, kvtest::readFixture(std::string("text/") + c.fixture + ".pdf"));
        const int pages = korvane::PDFData::getNumPages(path);
        auto search = PDFSearch::create(path, {});
        search->setSearchString(c.word);
        const std::vector<PDFSearchResult> building = search->searchStringFrom(0, pages);
        const std::vector<PDFSearchResult> cached = search->searchStringFrom(0, pages);
        EXPECT_EQ(placesOf(cached), c.hits);
        EXPECT_EQ(placesOf(building), placesOf(cached));
        expectHitsOfThePages(path, building);
        expectHitsOfThePages(path, cached);
    }
}

// Hits near the start of a page's boxes, near one another, far apart and past the last box: each
// gets its own boxes, whatever reads of the box file they take.
TEST_F(Search, HitsFarApartGetTheirOwnBoxes) {
    const std::u16string filler(90, u'x');
    std::vector<std::vector<std::u16string>> pages(3, std::vector<std::u16string>(60, filler));
    pages[0][0] = u"key " + filler;  // at the start, then every 25 lines (over 2,000 characters)
    pages[0][25] = pages[0][50] = filler + u" key";
    pages[0][51] = u"key key";
    pages[1][40] = u"first key far from the start";
    pages[1][59] = u"key";
    pages[2][30] = u"key at the end";
    const std::string path = document(pages);
    auto search = PDFSearch::create(path, {});
    search->setSearchString("key");
    ASSERT_EQ(search->searchStringFrom(0, 3).size(), 8u);  // builds the caches
    // A box file one box short of its text: the last hit's last character gets the stand-in. One
    // whose header counts a box more than it holds is damaged: built again, with every box.
    PDFPage last(path, 2);
    ASSERT_TRUE(last.loadPageTextFromCacheIfNotLoaded());
    const std::size_t endOfHit = last.text().find(u"key at") + 3;
    const std::string boxFile = *PDFPage::getPageTextPropertyCachePath(path, 2);
    for (const std::size_t counted : {endOfHit - 1, endOfHit}) {
        SCOPED_TRACE(counted);
        std::string boxes = kvtest::readFile(boxFile);
        boxes.resize(24 + 20 * (endOfHit - 1));
        for (int i = 0; i < 4; ++i) boxes[20 + i] = static_cast<char>(counted >> (8 * i));
        kvtest::writeFile(boxFile, boxes);
        const std::vector<PDFSearchResult> found = search->searchStringFrom(0, 3);
        ASSERT_EQ(found.size(), 8u);
        expectHitsOfThePages(path, found);
        EXPECT_EQ(found.back().rects.back().rect() == gfx::Rect(0, 0, 10, 10), counted < endOfHit);
    }
}

TEST_F(Search, CancelStopsAtOnce) {
    std::string path = document({{u"key"}, {u"key"}, {u"key"}, {u"key"}});
    auto recorder = std::make_shared<Recorder>();
    recorder->holdAt(1);
    std::weak_ptr<PDFSearch> weak;
    {
        auto search = PDFSearch::create(path, recorder);
        weak = search;
        search->search("key", 0);
        ASSERT_TRUE(recorder->waitFor("begin 1"));
        EXPECT_TRUE(search->threadRunning());
        search->cancel();
        // Reported at once on this thread; the owner may let go during the run.
        EXPECT_EQ(recorder->events().back(), "cancelled");
        EXPECT_FALSE(search->threadRunning());
    }
    recorder->holdAt(-1);
    // The run keeps itself alive until it has stopped, then goes.
    while (!weak.expired()) std::this_thread::yield();
    EXPECT_EQ(recorder->events(),
              (std::vector<std::string>{"begin 0", "results 1 on 0", "begin 1", "cancelled"}));
}

TEST_F(Search, GoneDelegatesAreNeverCalled) {
    std::string path = document({{u"key"}, {u"key"}});
    auto recorder = std::make_shared<Recorder>();
    std::weak_ptr<Recorder> watch = recorder;
    auto search = PDFSearch::create(path, recorder);
    recorder.reset();  // the only owner lets go before the run
    EXPECT_TRUE(watch.expired());
    std::weak_ptr<PDFSearch> weak = search;
    search->search("key", 0);
    search.reset();
    while (!weak.expired()) std::this_thread::yield();
    SUCCEED();  // no call reached a destroyed delegate (the sanitizer build checks this)
}

TEST_F(Search, DetectionOnCachedPagesRunsOnTheCaller) {
    std::string path = document({{u"go to https://example.net/x now"}});
    ASSERT_TRUE(PDFPage(path, 0).generatePageTextCache());
    auto recorder = std::make_shared<Recorder>();
    auto search = PDFSearch::create(path, recorder);
    search->detectStrings(PDFSearch::kDetectURL, 0);
    // Done before detectStrings returned.
    EXPECT_EQ(recorder->events(),
              (std::vector<std::string>{"begin 0", "links https://example.net/x", "end"}));
    EXPECT_FALSE(search->threadRunning());

    // Without caches it runs on its own thread and builds them.
    std::string other = document({{u"http://a.example"}}, "", "other.pdf");
    auto r2 = std::make_shared<Recorder>();
    auto s2 = PDFSearch::create(other, r2);
    s2->detectStrings(PDFSearch::kDetectURL, 0);
    ASSERT_TRUE(r2->waitFor("end"));
    EXPECT_TRUE(PDFPage::pageTextCacheExists(other, 0));
}

// A page's text file cut short (as a full disk or a copy stopped half way leaves it) or grown is
// a damaged one: the search run builds it again and finds every hit, where they were.
TEST_F(Search, ATextFileCutShortOrGrownIsBuiltAgain) {
    const std::vector<std::vector<std::u16string>> pages(3, std::vector<std::u16string>(8, u"the kernel, the KERNEL"));
    const std::string path = document(pages);
    auto search = PDFSearch::create(path, {});
    search->setSearchString("kernel");
    const std::vector<PDFSearchResult> expected = search->searchStringFrom(0, 3);
    ASSERT_EQ(expected.size(), 48u);
    const std::string file = *PDFPage::getPageTextCachePath(path, 1);
    const std::string whole = kvtest::readFile(file);
    const struct {
        const char* name;
        std::string bytes;
    } damages[] = {
        {"cut to half", whole.substr(0, whole.size() / 2)},
        {"one byte short", whole.substr(0, whole.size() - 1)},
        {"grown", whole + whole.substr(0, whole.size() / 3)},
    };
    for (const auto& d : damages) {
        SCOPED_TRACE(d.name);
        kvtest::writeFile(file, d.bytes);
        const std::vector<PDFSearchResult> found = search->searchStringFrom(0, 3);
        ASSERT_EQ(found.size(), expected.size());
        for (std::size_t i = 0; i < found.size(); ++i) {
            EXPECT_EQ(found[i].page, expected[i].page);
            EXPECT_EQ(found[i].location, expected[i].location);
            EXPECT_EQ(found[i].neighborText, expected[i].neighborText);
        }
        EXPECT_EQ(kvtest::readFile(file), whole);
    }
}

TEST_F(Search, TamperedCachesNeverBreakASearch) {
    // A text cache that no longer fits its damaged box cache: loading the boxes rebuilds both
    // and the text under the search changes; results still come from the text searched.
    std::string path = document({{u"short"}});
    ASSERT_TRUE(PDFPage(path, 0).generatePageTextCache());
    std::u16string longText(300, u'x');
    longText += u" http://late.example/ key";
    kvtest::writePageTextFile(path, 0, longText);
    for (int round = 0; round < 2; ++round) {
        kvtest::writeFile(*PDFPage::getPageTextPropertyCachePath(path, 0), "damaged");
        if (round == 0) {
            auto r = PDFPage::search(path, 0, "key");
            ASSERT_EQ(r.size(), 1u);
            EXPECT_EQ(r[0].location, 322);
            EXPECT_EQ(r[0].neighborText.size(), 23u);
        } else {
            kvtest::writePageTextFile(path, 0, longText);
            auto links = PDFPage::findLinks(path, 0);
            ASSERT_EQ(links.size(), 1u);
            EXPECT_EQ(links[0].URL, "http://late.example/");
        }
    }
}

}  // namespace

}  // namespace pdfsearchtest
