// The reading order's direction rules: which one decides a line, on fixtures of each producer and
// on a line made by hand.
#include "engine/ReadingOrder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine/EngineTestSupport.h"
#include "engine/PDFPage.h"
#include "fnd/Strings.h"
#include "support/TestSupport.h"

using korvane::PDFPage;
using korvane::PDFTextProperty;
using korvane::ReadingOrder;

namespace {

class ReadingOrderRules : public kvtest::EngineTest {
protected:
    // The first page of a text fixture read with the trace on: its text and the trace; false
    // when it does not read.
    bool readTraced(const char* fixture, std::u16string& text, std::vector<ReadingOrder::Decision>& trace) {
        const std::string path = (home / (std::string(fixture) + ".pdf")).string();
        kvtest::writeFile(path, kvtest::readFixture(std::string("text/") + fixture + ".pdf"));
        PDFPage page(path, 0);
        page.traceReadingOrder();
        if (!page.parsePage(0, PDFPage::kParseFonts) || !page.scanPageContent(0)) return false;
        text = page.text();
        trace = page.readingOrderTrace();
        return true;
    }
};

// A line of each rule that decides one in the fixtures (tests/fixtures/text): the line (from 0),
// its direction and the rule.
TEST_F(ReadingOrderRules, TheTraceNamesTheRuleThatDecidedEachLine) {
    struct Case {
        const char* fixture;
        std::size_t line;
        int direction;
        const char* rule;
    };
    const Case cases[] = {
        {"cairo-justified-hebrew-then-english", 0, -1, "letters of one direction"},
        {"xelatex-columns", 7, -1, "first line without Latin"},
        {"libreoffice-hebrew-list", 0, -1, "bullet at one end"},
        {"xelatex-numbered-items", 1, -1, "number label at one end"},
        {"libreoffice-numbered-items", 0, -1, "number label at one end"},
        {"cairo-mixed-lines", 1, -1, "first line's ends"},
        {"libreoffice-latin-name-in-hebrew", 0, -1, "first line's ends, last line's close"},
        {"cairo-paragraph-directions", 1, 1, "first line's ends, last line's close"},
        {"cairo-justified-hebrew-then-english", 3, 1, "closing punctuation"},
        {"cairo-english-flush-right", 2, 1, "lines' letters vote"},
        {"cairo-mixed-lines", 5, -1, "side, block ragged both ways"},
        {"cairo-english-flush-right", 0, 1, "lines around"},
        {"xelatex-english-paragraphs", 5, 1, "Latin lines around"},
        {"cairo-hebrew-then-english", 0, -1, "side"},
        {"chromium-glossary-table", 2, 1, "one script's line above a table"},
        {"libreoffice-table-two-scripts", 0, -1, "columns of a table"},
        {"xelatex-font-table", 5, 1, "table above"},
        {"chromium-rtl-table-latin-ends", 2, -1, "flush right among right-to-left lines"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.fixture) + " line " + std::to_string(c.line));
        std::u16string text;
        std::vector<ReadingOrder::Decision> trace;
        ASSERT_TRUE(readTraced(c.fixture, text, trace));
        auto found =
            std::find_if(trace.begin(), trace.end(), [&](const ReadingOrder::Decision& d) { return d.line == c.line; });
        ASSERT_NE(found, trace.end()) << ReadingOrder::describe(trace);
        EXPECT_EQ(found->direction, c.direction) << ReadingOrder::describe(trace);
        EXPECT_EQ(found->rule, c.rule) << ReadingOrder::describe(trace);
        // The trace shows each line as the page text has it.
        EXPECT_NE(text.find(found->text), std::u16string::npos);
    }
}

// A group of signs or digits of each neutral rule that places one in the fixtures: the line (from
// 0), the group as the line shows it, and the rule. Every neutral rule has a case.
TEST_F(ReadingOrderRules, TheTraceNamesTheRuleThatPlacedEachSignOrNumber) {
    struct Case {
        const char* fixture;
        std::size_t line;
        const char* group;
        const char* rule;
    };
    const Case cases[] = {
        {"cairo-latin-heavy-hebrew-wrapped", 0, ",", "line-end punctuation after the next line's words"},
        {"xelatex-quoted-signs", 0, "\u2018\u2014\u2019", "quoted signs set left to right"},
        {"cairo-formulas-in-rtl", 1, "10", "numbers of a formula"},
        {"chromium-numbers-beside-latin", 0, "16", "numbers set with a Latin word"},
        {"cairo-signs-at-both-ends", 0, "=", "signs at both ends of a word"},
        {"cairo-signs-at-both-ends", 3, "|", "signs at a formula's ends"},
        {"typst-mirrored-signs", 1, "(עמוד 12)", "brackets that read closing first"},
        {"wkhtmltopdf-mirrored-signs", 6, "{3}", "brackets that read closing first"},
        {"context-times-and-dates", 0, ":", "number pieces drawn leftwards"},
    };
    std::vector<std::string_view> covered;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.fixture) + " line " + std::to_string(c.line));
        std::u16string text;
        std::vector<ReadingOrder::Decision> trace;
        ASSERT_TRUE(readTraced(c.fixture, text, trace));
        auto line =
            std::find_if(trace.begin(), trace.end(), [&](const ReadingOrder::Decision& d) { return d.line == c.line; });
        ASSERT_NE(line, trace.end()) << ReadingOrder::describe(trace);
        const bool found = std::any_of(line->placed.begin(), line->placed.end(), [&](const ReadingOrder::Placed& p) {
            return p.rule == c.rule && fnd::utf16ToUtf8(p.text) == c.group;
        });
        EXPECT_TRUE(found) << ReadingOrder::describe(trace);
        EXPECT_NE(ReadingOrder::describe(trace).find(std::string("\"") + c.group + "\" by " + c.rule),
                  std::string::npos);
        covered.push_back(c.rule);
    }
    for (std::string_view name : ReadingOrder::neutralRuleNames())
        EXPECT_NE(std::find(covered.begin(), covered.end(), name), covered.end()) << name;
}

// A line made by hand, without a page: "OS" and, to its right, "שלום" drawn leftwards, a gap
// between them. Most of its letters are right to left, and nothing else tells: it reads right to
// left, the Hebrew word first, a space put into the gap with the box of the gap.
TEST_F(ReadingOrderRules, ALineOfRunsAloneReadsAsMostOfItsLettersSay) {
    std::u16string text = u"OS\u05E9\u05DC\u05D5\u05DD";
    std::vector<PDFTextProperty> boxes;
    const double xs[] = {0, 10, 60, 50, 40, 30};
    for (double x : xs) boxes.emplace_back(gfx::Point(x, 100), gfx::Size(10, 12), false);
    std::vector<ReadingOrder::DrawnRun> runs(2);
    for (ReadingOrder::DrawnRun& run : runs) {
        run.foot = gfx::Point(0, 100);
        run.up = gfx::Point(0, 12);
        run.emLo = run.emHi = 12;
    }
    runs[0].begin = 0, runs[0].lo = 0, runs[0].hi = 20, runs[0].direction = 1;
    runs[1].begin = 2, runs[1].lo = 30, runs[1].hi = 70, runs[1].direction = -1;
    std::vector<ReadingOrder::Decision> trace;
    ReadingOrder(text, boxes, runs, ReadingOrder::Marks{}).apply(&trace);
    EXPECT_EQ(fnd::utf16ToUtf8(text), "\u05E9\u05DC\u05D5\u05DD OS");
    ASSERT_EQ(boxes.size(), text.size());
    EXPECT_EQ(boxes[4].pos().x, 20);  // the space fills the gap
    EXPECT_EQ(boxes[4].size().width, 10);
    ASSERT_EQ(trace.size(), 1u);
    EXPECT_EQ(trace[0].rule, "line's letters");
    EXPECT_EQ(trace[0].direction, -1);
}

}  // namespace

namespace {

// An Arabic paragraph ending with its sentence on a full line, then an English one whose first
// line ends with the start of an Arabic quotation (pango): the full line ends its paragraph, and
// the English lines read left to right, the quotation's words at their end.
TEST_F(ReadingOrderRules, AParagraphClosedOnAFullLineEndsBeforeAQuotationInItsScript) {
    const std::string name = "cairo-arabic-then-english-quote";
    const std::string path = (home / (name + ".pdf")).string();
    kvtest::writeFile(path, kvtest::readFixture("text/" + name + ".pdf"));
    std::string expected;
    for (char c : kvtest::readFixture("text/" + name + ".txt"))
        if (c != '\n' || (!expected.empty() && expected.back() != '\n')) expected.push_back(c);
    while (!expected.empty() && expected.back() == '\n') expected.pop_back();
    PDFPage page(path, 0);
    ASSERT_TRUE(page.parsePage(0, PDFPage::kParseFonts) && page.scanPageContent(0));
    EXPECT_EQ(page.textUTF8(), expected);
}

}  // namespace
