#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/PDFTextProperty.h"
#include "gfx/Geometry.h"

namespace korvane {

// The reading order of a page's right-to-left lines, from the text a page scan extracted, its
// boxes, and the runs its glyphs were drawn in. Each line with right-to-left letters takes the
// direction of its paragraph, which an ordered table of named rules decides (kRules in
// ReadingOrder.cpp); the line is then read back from the way it stands on the page with the
// inverse of the bidirectional algorithm in that direction. Boxes move with their characters.
class ReadingOrder {
public:
    // Glyphs drawn one after another without a separator between them (a word, or a space),
    // as they stand on the baseline: the text from `begin` up to the next run's begin, the span
    // its glyphs' widths cover along the baseline's direction, and the way it was drawn (1
    // onwards along the text direction, -1 against it, 0 not known: one glyph, or glyphs drawn
    // over each other). Marks take no room in it: their span is their letters'. A space the
    // engine inserted is a run of its own. The reading order of right-to-left lines is worked
    // out from them, and the spaces between their words from where they stand.
    struct DrawnRun {
        std::size_t begin = 0;
        double lo = 0, hi = 0;
        int direction = 0;
        bool inserted = false;
        bool marksOnly = false;  // marks drawn before their letter (visual order)
        bool apart = false;      // a number set below or above the line's words: a word apart
        // Where its first letter stands: the baseline's direction, the point of the descent line
        // at 0 along it, the way up from descent to ascent; and the font size across of the
        // glyphs at its two ends, lo and hi.
        gfx::Point dir{1, 0}, foot, up;
        double emLo = 0, emHi = 0;
    };

    // A mark of no width drawn at the pen and the glyphs that may carry it, by their places in
    // the text (npos for none): the glyph that left the pen where the mark stands, and the one
    // drawn next at that pen (glyphs of no width and no known text drawn between them skipped).
    // With one of the two the drawing order says whose the mark is; with both it says nothing.
    struct MarkOwners {
        std::size_t mark = 0;
        std::size_t before = std::string::npos, after = std::string::npos;
    };

    // What the scan of a page leaves for the reading order besides its text and boxes.
    struct Marks {
        // Where the text of one glyph has several characters: the places of all but its first.
        const std::vector<std::size_t>* joined = nullptr;
        // The places of marks drawn where the letter before them left the pen.
        const std::vector<std::size_t>* atPen = nullptr;
        // How many marks with an advance of their own the glyph after them was drawn back over.
        std::size_t onNext = 0;
        // Marks of no width drawn at the pen, with the glyphs the drawing order offers them to.
        const std::vector<MarkOwners>* owners = nullptr;
        // Where the font glyphs are drawn in changes: the place of the first glyph in the next
        // one, and that font's identity.
        const std::vector<std::pair<std::size_t, std::uintptr_t>>* fonts = nullptr;
        // Where each piece of text the producer set as one (a run it shaped, placed from one
        // origin, its glyphs drawn on at the pen) starts, in order.
        const std::vector<std::size_t>* settings = nullptr;
    };

    // Lines one after another, each within kBlockLeadRatio ems of the last across the baseline
    // and side by side along it, form a block; a line that reaches one side of it (within
    // kEdgeRatio) and stops short of the other by more than kIndentRatio (more than a
    // paragraph's indent) is aligned to that side. A line of a ragged or centred block goes on
    // into the next when the next one's first word and a space of kWrapSpaceRatio would not have
    // fit in the room it left. A gap wider than kWordSpaceRatio between two runs parts two words;
    // one wider than kCellGapRatio, wider than a justified line stretches its spaces, parts two
    // cells of a table's row.
    static constexpr double kBlockLeadRatio = 3.0;
    static constexpr double kEdgeRatio = 0.5;
    static constexpr double kIndentRatio = 2.5;
    static constexpr double kWrapSpaceRatio = 0.25;
    static constexpr double kWordSpaceRatio = 0.15;
    static constexpr double kCellGapRatio = 2.0;
    // Cells of a column whose ends lie within kColumnEdgeRatio ems of each other line up there.
    static constexpr double kColumnEdgeRatio = 0.1;
    // A run that starts more than kOverRatio before the end of the one on its left was drawn over
    // it.
    static constexpr double kOverRatio = 0.01;
    // A mark drawn as a glyph of its own within kMarkReachRatio of its height from the glyph
    // beside it stands over that glyph.
    static constexpr double kMarkReachRatio = 0.25;

    // Which rule decided one line's direction: the line (from 0), the first and end lines of its
    // paragraph, the direction (1 left to right, -1 right to left), the rule's name, and the
    // line's text in reading order.
    // A group of signs or digits a neutral rule gave the direction of the letters it goes with:
    // the rule's name and the group's text as the line shows it, from the left.
    struct Placed {
        std::string_view rule;
        std::u16string text;
    };
    struct Decision {
        std::size_t line = 0, paragraphBegin = 0, paragraphEnd = 0;
        int direction = 0;
        std::string_view rule;
        std::u16string text;
        std::vector<Placed> placed;  // the line's groups the neutral rules placed
    };

    ReadingOrder(std::u16string& text, std::vector<PDFTextProperty>& boxes, const std::vector<DrawnRun>& runs,
                 Marks marks);

    // The memory the reading order works in, for a caller that puts page after page in order
    // to keep: cleared from page to page, not freed, so that a page does not allocate it (and
    // fault its pages in) afresh. It holds at most what the largest page needed.
    class Buffers;

    // Puts every line with right-to-left letters into reading order, rewriting the text and the
    // boxes; a page without right-to-left letters is left as it is. With `trace`, it gets the
    // decision of every line with right-to-left letters; with `buffers`, it works in them.
    void apply(std::vector<Decision>* trace = nullptr, Buffers* buffers = nullptr);

    // The names of the direction rules, in the order they are asked.
    static std::vector<std::string_view> ruleNames();
    // The names of the neutral rules, in the order they are asked.
    static std::vector<std::string_view> neutralRuleNames();
    // A trace as lines of text: "line 3 (paragraph 2-5) rtl by <rule>: <text>", each followed by
    // the groups the neutral rules placed in it: "  "x = 1" by <rule>".
    static std::string describe(const std::vector<Decision>& trace);

    // A line about to end (the text from the last line break on) that has no right-to-left
    // letter is never put into reading order: of its runs only where the line stands counts, so
    // they fold into one that says it (its baseline, its span, its largest font size). A page
    // keeps one run per such line, not one per word.
    static void foldLeftToRightLine(const std::u16string& text, std::vector<DrawnRun>& runs);

    // Whether the letters on either side of text [from, to) join (Arabic script): the last before
    // it, marks aside, and the one at `to`. A space of no room there keeps them from joining.
    static bool joinsAcross(const std::u16string& text, std::size_t from, std::size_t to);

    static bool isSeparator(char16_t c) {
        return c == u' ' || c == u'\n' || c == u'\t' || c == u'\r' || c == u'\u3000';
    }

    struct Line;
    struct LineBlock;
    struct Rule;
    struct Cell;
    struct Gap;

private:
    struct Work;
    struct Piece;
    struct LineGlyph;
    struct Settle;
    struct NeutralRule;
    static const NeutralRule kNeutralRules[];

    void measureLines(Work& order) const;
    // The stretches of runs each drawn where the one drawn before it ended, and which of them are
    // of Latin letters alone.
    void measureStretches(Work& order) const;
    void measureEndWords(Line& line) const;
    // The gaps wider than kCellGapRatio between the line's pieces.
    void findGaps(Line& line, Work& order) const;
    // Parts each line's pieces into the cells of a table's row at its gaps that a gap of the line
    // above or below in its block matches: a column's side runs down the rows.
    void findCells(Work& order) const;
    // The span, last run and letters of the cell's pieces up to `pieceEnd`.
    void measureCell(Cell& cell, std::size_t pieceEnd, const Work& order) const;
    // Every line takes the direction of its paragraph: the paragraphs of each block first, then
    // each one's direction by its own letters and sides, else by the block around it.
    // A table's rows (lines of two cells or more one under another) read as most of its columns.
    static void decideLineDirections(std::vector<Line>& lines, const std::vector<Cell>& cells);
    static bool sameBlock(const Line& a, const Line& b);
    // The direction of the paragraph of the block's lines [begin, end) by the rules of a
    // paragraph, or with `said` by those of its block; 0 when they leave it open. `rule` gets
    // the index of the rule that decided.
    static int decide(const LineBlock& block, std::size_t begin, std::size_t end, const std::vector<int>* said,
                      int* rule);
    static const Rule kRules[];
    bool marksFollowTheirLetters(const Work& order) const;
    // The glyphs of the pieces [pieceBegin, pieceEnd) as they stand from the left, with spaces in
    // the gaps between words.
    void layOutGlyphs(std::size_t pieceBegin, std::size_t pieceEnd, Work& order) const;
    // Whether piece p is a space glyph with an advance that the piece after it is drawn back over,
    // from where the piece before it ends (XeTeX sets a right-to-left number piece by piece so):
    // no room is left between the two, so no reader sees a word space there (between letters that
    // join, it kept them from joining: a zero-width non-joiner).
    bool overdrawnSpace(const Piece* before, std::size_t p, std::size_t pieceEnd, const Work& order) const;
    // Appends the glyphs laid out in the order a paragraph of `direction` reads them; false when
    // they cannot be put in order (nothing appended).
    void append(std::size_t from, std::size_t to, Work& order) const;
    void appendGlyph(const LineGlyph& g, Work& order) const;
    // `goesOnWith`: the direction of the first letter of the next line of the paragraph, 0 where
    // it ends.
    bool appendGlyphsInReadingOrder(int direction, int goesOnWith, Work& order) const;
    void appendInReadingOrder(const Line& line, int goesOnWith, Work& order) const;
    // Gives the neutrals of a line laid out (order.units, one for each of order.glyphs, from the
    // left) whose direction the letters beside them on the line do not tell the class of the
    // letters they go with.
    void settleNeutrals(int direction, int goesOnWith, Work& order) const;
    // The neutral rules (kNeutralRules).
    void settleLineEndPunctuation(Settle& s) const;
    void settleQuotedSigns(Settle& s) const;
    void settleFormulaNumbers(Settle& s) const;
    void settleNumbersSetWithLatin(Settle& s) const;
    void settleSignsAtWordEnds(Settle& s) const;
    void settleNumberPiecesDrawnLeftwards(Settle& s) const;
    // Moves a mark drawn as a glyph of its own that the line's reading order (order.visualMap)
    // parts from the glyph it stands over right after that glyph.
    void keepMarksOnTheirLetters(Work& order) const;
    // Turns pairs of brackets a producer mapped to the glyphs mirrored for a right-to-left run
    // round (order.text, each line with right-to-left letters by its place there), tracing each.
    static void readMirroredPairsAsTyped(Work& order, std::vector<Decision>* trace);

    std::u16string& text_;
    std::vector<PDFTextProperty>& textProperties_;
    const std::vector<DrawnRun>& runs_;
    Marks marks_;
};

class ReadingOrder::Buffers {
public:
    Buffers();
    ~Buffers();
    Buffers(const Buffers&) = delete;
    Buffers& operator=(const Buffers&) = delete;

private:
    friend class ReadingOrder;
    std::unique_ptr<Work> work_;
};

}  // namespace korvane
