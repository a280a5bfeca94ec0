#include "engine/ReadingOrder.h"

#include <unicode/ubidi.h>
#include <unicode/uchar.h>
#include <unicode/utf16.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>

#include "engine/CharacterTable.h"
#include "fnd/Strings.h"

namespace korvane {

namespace {

std::uint8_t askDirection(UChar32 c) { return static_cast<std::uint8_t>(u_charDirection(c)); }
std::uint8_t askType(UChar32 c) { return static_cast<std::uint8_t>(u_charType(c)); }
std::int8_t askStrongDirection(UChar32 c) {
    const UCharDirection d = u_charDirection(c);
    return d == U_LEFT_TO_RIGHT ? 1 : d == U_RIGHT_TO_LEFT || d == U_RIGHT_TO_LEFT_ARABIC ? -1 : 0;
}

// A character's bidirectional class and general category, asked of ICU once; these small
// look-ups are in line, as the passes over a line ask them of every character.
[[gnu::always_inline]] inline UCharDirection charDirection(UChar32 c) {
    return static_cast<UCharDirection>(CharacterTable<std::uint8_t, askDirection>::get(c));
}
[[gnu::always_inline]] inline std::int8_t charType(UChar32 c) {
    return static_cast<std::int8_t>(CharacterTable<std::uint8_t, askType>::get(c));
}

[[gnu::always_inline]] inline bool isRightToLeft(UChar32 c) {
    return CharacterTable<std::int8_t, askStrongDirection>::get(c) < 0;
}

// A character of the Basic Multilingual Plane with the bidirectional class of c, so that every
// glyph's text stands as one code unit in the reordering.
char16_t bidiStandIn(UChar32 c) {
    if (c <= 0xFFFF) return static_cast<char16_t>(c);
    switch (charDirection(c)) {
        case U_RIGHT_TO_LEFT: return u'\u05D0';
        case U_RIGHT_TO_LEFT_ARABIC: return u'\u0627';
        case U_EUROPEAN_NUMBER: return u'0';
        case U_ARABIC_NUMBER: return u'\u0660';
        case U_DIR_NON_SPACING_MARK: return u'\u0300';
        case U_BOUNDARY_NEUTRAL: return u'\u00AD';
        case U_OTHER_NEUTRAL: return u'!';
        default: return u'a';
    }
}

[[gnu::always_inline]] inline UChar32 codePointAt(const std::u16string& s, std::size_t i) {
    const char16_t c = s[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF)
        return 0x10000 + ((c - 0xD800) << 10) + (s[i + 1] - 0xDC00);
    return c;
}

[[gnu::always_inline]] inline bool isMark(UChar32 c) { return charType(c) == U_NON_SPACING_MARK; }

// ICU's u_isdigit (Nd) and u_isalnum (L or Nd), from the class asked once.
[[gnu::always_inline]] inline bool isDigit(UChar32 c) { return charType(c) == U_DECIMAL_DIGIT_NUMBER; }
[[gnu::always_inline]] inline bool isAlnum(UChar32 c) {
    return (U_MASK(charType(c)) & (U_GC_L_MASK | U_GC_ND_MASK)) != 0;
}

int sign(int v) { return v > 0 ? 1 : v < 0 ? -1 : 0; }

// A stable sort of a few elements in place: a line's runs, mostly in order already.
template <typename It, typename Less>
void insertionSort(It first, It last, Less less) {
    for (It i = first; i != last; ++i) {
        auto value = std::move(*i);
        It j = i;
        for (; j != first && less(value, *(j - 1)); --j) *j = std::move(*(j - 1));
        *j = std::move(value);
    }
}

// Where a point stands along a direction.
double along(const gfx::Point& p, const gfx::Point& dir) { return p.x * dir.x + p.y * dir.y; }

bool anyRightToLeft(const std::u16string& text, std::size_t from, std::size_t to) {
    for (std::size_t i = from; i < to; ++i)
        if (text[i] >= 0x0590 && isRightToLeft(codePointAt(text, i))) return true;
    return false;
}

// Punctuation that closes a sentence or a clause and takes the direction of its paragraph. The
// Arabic question mark, semicolon and full stop are right-to-left letters to the layout: they
// stand at the end of their own run, a quotation's in a left-to-right paragraph too.
bool closesSentence(UChar32 c) {
    static constexpr std::u16string_view kClosing = u".,;:!?\u060C\u2026";
    return c > 0 && c <= 0xFFFF && kClosing.find(static_cast<char16_t>(c)) != std::u16string_view::npos;
}

// A quote that stands inside a word: a Hebrew abbreviation's (ש"ח) or transliteration's (ג'ירפה),
// typed as ASCII or as geresh and gershayim, or an apostrophe.
bool inWord(char16_t c) {
    return c == u'"' || c == u'\'' || c == u'\u05F3' || c == u'\u05F4' || c == u'\u2019';
}

// The marks that open or close a quotation; the ASCII one stands inside an abbreviation too, which
// the letters on both sides of it tell apart.
bool isQuotationMark(UChar32 c) {
    static constexpr std::u16string_view kQuotes = u"\"\u00AB\u00BB\u201C\u201D\u201E\u2039\u203A";
    // Asked of letters mostly: none of them is among the few places the marks stand at.
    if (c != u'"' && c != 0xAB && c != 0xBB && (c < 0x201C || c > 0x203A)) return false;
    return kQuotes.find(static_cast<char16_t>(c)) != std::u16string_view::npos;
}

// The marks that start a list's item.
bool isBullet(UChar32 c) {
    static constexpr std::u16string_view kBullets = u"\u2022\u2023\u2043\u2219\u25A0\u25A1\u25AA\u25AB\u25C6\u25CB\u25CF\u25E6\u2713\u2714\u2756\u27A2";
    return c > 0 && c <= 0xFFFF && kBullets.find(static_cast<char16_t>(c)) != std::u16string_view::npos;
}

// 1 for a letter written left to right, -1 for one written right to left, 0 for the rest.
[[gnu::always_inline]] inline int strongDirection(UChar32 c) {
    return CharacterTable<std::int8_t, askStrongDirection>::get(c);
}

// A character's class as the passes over a line ask it: its strong direction, a mark (Mn), a
// decimal digit (Nd), a letter (L).
enum : std::uint8_t { kLeftToRight = 1, kRightToLeft = 2, kMark = 4, kDigit = 8, kLetter = 16 };

std::uint8_t classOf(UChar32 c) {
    const int d = strongDirection(c);
    const auto type = U_MASK(charType(c));
    int k = d > 0 ? kLeftToRight : d < 0 ? kRightToLeft : 0;
    if (type & U_GC_MN_MASK) k |= kMark;
    if (type & U_GC_ND_MASK) k |= kDigit;
    if (type & U_GC_L_MASK) k |= kLetter;
    return static_cast<std::uint8_t>(k);
}

// A sign a formula holds at one of its ends: a math sign of no direction that no mirror image
// stands for (a bar, an equals sign, an arrow; not a bracket).
bool formulaSign(UChar32 c) {
    return (charType(c) == U_MATH_SYMBOL && charDirection(c) == U_OTHER_NEUTRAL && !u_isMirrored(c)) || c == 0x2016;
}

// Such a sign, or a mark over a letter among them (the arrow of a vector), which takes the
// direction of the sign before it.
bool formulaSignOrMark(UChar32 c) { return formulaSign(c) || charDirection(c) == U_DIR_NON_SPACING_MARK; }

// A sign that joins the digits on both sides into one number: a decimal point or comma, a
// thousands separator, a time's colon, a date's slash (the Arabic ones too).
bool joinsDigits(UChar32 c) {
    return c == u'.' || c == u',' || c == u':' || c == u'/' || c == 0x066B || c == 0x066C;
}

// A Latin letter or a digit, which a formula's sign at its end stands against.
bool againstSign(UChar32 c) { return strongDirection(c) > 0 || charDirection(c) == U_EUROPEAN_NUMBER; }

// The marks a writer types opening first and closing last, which a right-to-left run draws as
// their mirror images: brackets, and guillemets as Arabic and French set them.
constexpr std::u16string_view kOpening = u"([{\u00AB\u2039", kClosing = u")]}\u00BB\u203A";

// Whether text holds Arabic letters.
bool anyArabic(std::u16string_view text) {
    return std::any_of(text.begin(), text.end(), [](char16_t c) {
        return (c >= 0x600 && c <= 0x6FF) || (c >= 0x750 && c <= 0x77F) || (c >= 0x8A0 && c <= 0x8FF);
    });
}

// One of them. Asked of every character of a right-to-left line, in line: letters leave at the
// first test, ASCII at one look-up.
[[gnu::always_inline]] inline bool pairMark(char16_t c) {
    static constexpr auto kAscii = [] {
        std::array<bool, 128> marks{};
        for (char16_t m : kOpening.substr(0, 3)) marks[m] = true;
        for (char16_t m : kClosing.substr(0, 3)) marks[m] = true;
        return marks;
    }();
    if (c < 128) return kAscii[c];
    return c == u'\u00AB' || c == u'\u00BB' || c == u'\u2039' || c == u'\u203A';
}

// Whether units of these bidirectional classes all take the level of a right-to-left paragraph:
// right-to-left letters and neutrals alone (marks, and separators with no number to join), with no
// Latin letter, number, embedding, isolate or break among them.
bool rightToLeftAlone(const std::vector<std::uint8_t>& classes) {
    constexpr std::uint32_t kTakeParagraphLevel =
        1u << U_RIGHT_TO_LEFT | 1u << U_RIGHT_TO_LEFT_ARABIC | 1u << U_OTHER_NEUTRAL | 1u << U_WHITE_SPACE_NEUTRAL |
        1u << U_DIR_NON_SPACING_MARK | 1u << U_EUROPEAN_NUMBER_SEPARATOR | 1u << U_EUROPEAN_NUMBER_TERMINATOR |
        1u << U_COMMON_NUMBER_SEPARATOR;
    return std::all_of(classes.begin(), classes.end(),
                       [](std::uint8_t c) { return c < 32 && ((kTakeParagraphLevel >> c) & 1) != 0; });
}

// The box of a space put into the gap of `width` after run a: along the baseline from its end,
// as high as its glyphs.
PDFTextProperty spaceAfter(const ReadingOrder::DrawnRun& a, double width) {
    const gfx::Point p0(a.foot.x + a.dir.x * a.hi, a.foot.y + a.dir.y * a.hi);
    const gfx::Point p1(p0.x + a.dir.x * width, p0.y + a.dir.y * width);
    const double x0 = std::min({p0.x, p1.x, p0.x + a.up.x, p1.x + a.up.x});
    const double x1 = std::max({p0.x, p1.x, p0.x + a.up.x, p1.x + a.up.x});
    const double y0 = std::min({p0.y, p1.y, p0.y + a.up.y, p1.y + a.up.y});
    const double y1 = std::max({p0.y, p1.y, p0.y + a.up.y, p1.y + a.up.y});
    return PDFTextProperty(gfx::Point(x0, y0), gfx::Size(x1 - x0, y1 - y0), false);
}

}  // namespace

// One glyph of a line as the line shows it from its left end: the characters [from, to), or a
// space put into a gap between words (`space`: the index of its box).
struct ReadingOrder::LineGlyph {
    std::size_t from = 0, to = 0;
    int space = -1;
    bool visual = false;  // of a right-to-left run drawn rightwards, in visual order
    const DrawnRun* run = nullptr;  // the run it was drawn in, when known
    bool joiner = false;  // of no text (from == to): a zero-width non-joiner where it stands
    // The marks the drawing order gives it from elsewhere in its run: Work::attached[marksFrom,
    // marksTo), each the text of one mark glyph.
    std::size_t marksFrom = 0, marksTo = 0;
};

// A run of a line as reading order takes it: its text, the middle of its span along the
// baseline, whether it reads against the way the line shows it (drawn leftwards), and the run
// drawn (none for a line taken whole as drawn).
struct ReadingOrder::Piece {
    std::size_t from = 0, to = 0;
    double place = 0;
    bool back = false;
    const DrawnRun* run = nullptr;
};

// A cell of a table's row: pieces of a line that a gap wider than any word space parts from the
// rest, the span they cover and the run that ends it, and their letters of each direction.
struct ReadingOrder::Cell {
    std::size_t pieceBegin = 0, pieceEnd = 0;
    double lo = 0, hi = 0;
    const DrawnRun* last = nullptr;
    int leftToRight = 0, rightToLeft = 0;
    // Not a code: it holds words apart (a number and its unit, "5 m"), or a run drawn leftwards,
    // as a producer draws what it set right to left ("−x" in a Hebrew cell).
    bool notCode = false;

    // The direction of its letters when all are of one, else 0; the direction it reads in by
    // itself, which one letter says little of: a sign or a number beside it reads as the row
    // does. A code of one Latin letter (a transliteration, ".d"; a code point, "U+0600") reads
    // left to right in any row (xelatex-letter-table).
    int letters() const { return rightToLeft == 0 ? (leftToRight > 0 ? 1 : 0) : leftToRight == 0 ? -1 : 0; }
    int own() const { return leftToRight + rightToLeft >= 2 || (rightToLeft == 0 && !notCode) ? letters() : 0; }
};

// A gap wider than any word space between two pieces of a line, before `piece`: where one cell of
// a table's row may end and the next start.
struct ReadingOrder::Gap {
    std::size_t piece = 0;
    double lo = 0, hi = 0, em = 0;
};

// A line of the page text on its way into reading order.
struct ReadingOrder::Line {
    std::size_t begin = 0, end = 0, next = 0;  // its text, and its break up to the next line
    std::size_t pieceBegin = 0, pieceEnd = 0;  // its pieces from its left end, when it has
                                               // right-to-left letters
    std::size_t gapBegin = 0, gapEnd = 0;      // its gaps wide enough to part cells
    std::size_t cellBegin = 0, cellEnd = 0;    // its cells from its left end, when it has two
    int leftToRight = 0, rightToLeft = 0;      // letters of each direction
    int leftEnd = 0, rightEnd = 0;             // the direction of the letter nearest each end
    // The way it reads as the punctuation that closes a sentence tells, when that stands
    // outermost at one end alone: 1 at its right end, -1 at its left one, else 0.
    int closes = 0;
    bool closesLabel = false;  // that punctuation closes a number alone, a list's label ("3.")
    // Where one end of it carries the end of a quotation in the other script, the direction of
    // the letters after the quotation's mark: letters of one direction from that end, a quotation
    // mark, then a letter of the other direction. 0 at an end that does not.
    int leftAfterQuote = 0, rightAfterQuote = 0;
    // The way it reads as a list's bullet tells, when one stands outermost at one end alone: 1 at
    // its left end, -1 at its right one, else 0.
    int bullet = 0;
    // The same for a list's number label ("3.") at one end, past which a letter reads from there.
    int numberLabel = 0;
    // Where it stands, when its runs tell: along the baseline's direction from lo to hi, the
    // descent line's place across it, the largest font size.
    bool placed = false;
    gfx::Point dir;
    double lo = 0, hi = 0, across = 0, em = 0;
    int direction = 0;  // of its paragraph: 1 left to right, -1 right to left, 0 not known
    bool endsParagraph = false;
    int rule = -1;      // the rule that decided it (in kRules)
    std::size_t paragraphBegin = 0, paragraphEnd = 0;
    double leftWord = 0, rightWord = 0;  // the widths of the words at its ends, when placed

    // A table's row, of two cells or more; a line with gaps that may part cells.
    bool row() const { return cellEnd - cellBegin >= 2; }
    bool wideGaps() const { return gapEnd > gapBegin; }

    // The direction its ends give when one of them fits it and the other does not fit the
    // other direction, else 0; the direction most of its letters have.
    int byEnds() const { return (leftEnd > 0) == (rightEnd < 0) ? 0 : leftEnd > 0 ? 1 : -1; }
    int byLetters() const { return rightToLeft > leftToRight ? -1 : 1; }
    // The direction of the letter a paragraph of `direction` reads first in it, or 0.
    int firstLetter(int direction) const {
        if (rightToLeft == 0) return leftToRight > 0 ? 1 : 0;
        return direction < 0 ? rightEnd : direction > 0 ? leftEnd : 0;
    }
    // The direction its own letters give when they tell it: its letters when all are of one
    // direction, else its ends, when they say right to left or most of its letters agree.
    int own() const {
        if (rightToLeft == 0) return 1;
        if (leftToRight == 0) return -1;
        return byEnds() < 0 || (byEnds() > 0 && byLetters() > 0) ? byEnds() : 0;
    }

    // Where one of its runs drawn stands, the first one first.
    void place(const DrawnRun& run) {
        if (!placed) {
            placed = true;
            dir = run.dir;
            lo = run.lo;
            hi = run.hi;
            across = run.dir.x * run.foot.y - run.dir.y * run.foot.x;
        }
        lo = std::min(lo, run.lo);
        hi = std::max(hi, run.hi);
        em = std::max({em, run.emLo, run.emHi});
    }
};

// What putting a page's lines into reading order works with, kept from line to line.
struct ReadingOrder::Work {
    std::vector<Line> lines;
    std::vector<Piece> pieces;
    std::vector<Gap> gaps;
    std::vector<Cell> cells;
    std::vector<Cell> parts;      // a row's cells split at all its wide gaps, as it reads them
    // By character, as bytes: read for every character of a line, several times.
    std::vector<std::uint8_t> continues;           // the character belongs to the glyph before it
    std::vector<std::uint8_t> atPen;               // a mark drawn where the letter before it left the pen
    // By character, when the page has marks with owners: its entry in marks_.owners, plus one (0
    // for none).
    std::vector<std::uint32_t> ownersOf;
    std::vector<std::uintptr_t> font;              // the font each character was drawn in
    std::vector<std::uintptr_t> rightToLeftFonts;  // a line's fonts of its right-to-left letters
    std::vector<std::size_t> stretch;  // by run: the first run of its stretch
    std::vector<std::uint8_t> latinStretch;  // by a stretch's first run: of Latin letters alone
    bool marksAfter = false;      // marks drawn in visual order follow their letter
    std::vector<LineGlyph> glyphs;
    std::vector<std::pair<std::size_t, std::size_t>> attached;  // marks' text given to glyphs
    std::vector<std::pair<std::size_t, std::size_t>> owned;     // a line's marks: owner, mark
    std::vector<std::size_t> byText;                            // a line's glyphs by their text
    std::vector<PDFTextProperty> spaces;
    std::u16string units;
    std::vector<std::uint8_t> formula;  // a line's glyph of a formula, by its unit
    std::vector<std::pair<std::ptrdiff_t, std::ptrdiff_t>> waitingNumbers;  // in brackets not yet closed
    bool tracing = false;
    std::vector<int> placedBy;  // by unit: the neutral rule that placed it, -1 none (tracing)
    std::vector<Placed> placed;  // a line's units placed by neutral rules, group by group
    std::vector<std::int32_t> visualMap;
    // By character, the piece of text set as one it was drawn in (marks_.settings): the index
    // of the first piece that starts after it. Filled once a page where the page has pieces.
    std::vector<std::uint32_t> setting;
    // By unit of a line, its bidirectional class: the neutral rules ask it again and again, and
    // it changes only where a rule places the unit.
    std::vector<std::uint8_t> unitClass;
    std::u16string text;  // the page again, line by line
    // Its lines with right-to-left letters: where each stands in text, its direction, and its
    // decision in the trace (npos when not tracing).
    struct TextLine {
        std::size_t from = 0, to = 0;
        int direction = 0;
        std::size_t decision = std::string::npos;
    };
    std::vector<TextLine> rightToLeftLines;
    // Where text holds a bracket or guillemet, and whether the reading order read it in a
    // right-to-left run; the levels of a line's units while it is appended.
    std::vector<std::pair<std::size_t, bool>> mirrored;
    std::vector<UBiDiLevel> levels;
    // ICU's reordering, its memory kept from line to line.
    struct CloseBidi {
        void operator()(UBiDi* bidi) const { ubidi_close(bidi); }
    };
    std::unique_ptr<UBiDi, CloseBidi> bidi;
    std::vector<PDFTextProperty> boxes;
    // By character of the page, its class (kLeftToRight...), asked of ICU's tables once a page:
    // the passes over a line read it for every character, several times.
    std::vector<std::uint8_t> classes;
    int direction(std::size_t i) const {
        return (classes[i] & kLeftToRight) ? 1 : (classes[i] & kRightToLeft) ? -1 : 0;
    }
    bool mark(std::size_t i) const { return (classes[i] & kMark) != 0; }
    bool digit(std::size_t i) const { return (classes[i] & kDigit) != 0; }
    bool alnum(std::size_t i) const { return (classes[i] & (kLetter | kDigit)) != 0; }
    bool alpha(std::size_t i) const { return (classes[i] & kLetter) != 0; }
    // Empty again for the next page, its memory kept: every member but ICU's object (which
    // takes each line afresh) starts as a new Work's.
    void clear() {
        lines.clear();
        pieces.clear();
        gaps.clear();
        cells.clear();
        parts.clear();
        continues.clear();
        atPen.clear();
        ownersOf.clear();
        font.clear();
        rightToLeftFonts.clear();
        stretch.clear();
        latinStretch.clear();
        marksAfter = false;
        glyphs.clear();
        attached.clear();
        owned.clear();
        byText.clear();
        spaces.clear();
        units.clear();
        formula.clear();
        waitingNumbers.clear();
        tracing = false;
        placedBy.clear();
        placed.clear();
        visualMap.clear();
        setting.clear();
        unitClass.clear();
        text.clear();
        rightToLeftLines.clear();
        mirrored.clear();
        levels.clear();
        boxes.clear();
        classes.clear();
    }
};

ReadingOrder::Buffers::Buffers() = default;
ReadingOrder::Buffers::~Buffers() = default;

ReadingOrder::ReadingOrder(std::u16string& text, std::vector<PDFTextProperty>& boxes, const std::vector<DrawnRun>& runs,
                           Marks marks)
    : text_(text), textProperties_(boxes), runs_(runs), marks_(marks) {}

void ReadingOrder::foldLeftToRightLine(const std::u16string& text, std::vector<DrawnRun>& runs) {
    const std::size_t end = text.size();
    const std::size_t lastBreak = text.rfind(u'\n');
    const std::size_t begin = lastBreak == std::u16string::npos ? 0 : lastBreak + 1;
    if (anyRightToLeft(text, begin, end)) return;
    std::size_t first = runs.size();
    while (first > 0 && runs[first - 1].begin >= begin) --first;
    if (first == runs.size()) return;
    // The line placed as measureLines places it, by its runs drawn when a run starts it; one run
    // that stands where they stood together places it the same.
    Line line;
    const DrawnRun* firstDrawn = nullptr;
    const bool covered = runs[first].begin == begin;
    for (std::size_t r = first; covered && r < runs.size(); ++r) {
        if (runs[r].inserted) continue;
        if (!firstDrawn) firstDrawn = &runs[r];
        line.place(runs[r]);
    }
    DrawnRun folded;
    if (firstDrawn) {
        folded.begin = begin;
        folded.lo = line.lo;
        folded.hi = line.hi;
        folded.dir = firstDrawn->dir;
        folded.foot = firstDrawn->foot;
        folded.emLo = folded.emHi = line.em;
    }
    runs.resize(first);
    if (firstDrawn) runs.push_back(folded);
}

void ReadingOrder::measureLines(Work& order) const {
    order.classes.resize(text_.size());
    for (std::size_t i = 0; i < text_.size(); ++i)
        order.classes[i] = CharacterTable<std::uint8_t, classOf>::get(codePointAt(text_, i));
    order.continues.assign(text_.size(), 0);
    if (marks_.joined)
        for (std::size_t at : *marks_.joined)
            if (at < text_.size()) order.continues[at] = 1;
    if (marks_.settings && !marks_.settings->empty()) {
        // The pieces start in the order their glyphs were appended: each character's is the
        // number of pieces that start at or before it.
        order.setting.assign(text_.size(), 0);
        const std::vector<std::size_t>& settings = *marks_.settings;
        for (std::size_t k = 0; k < settings.size(); ++k) {
            const std::size_t from = std::min(settings[k], text_.size());
            const std::size_t to = k + 1 < settings.size() ? std::min(settings[k + 1], text_.size()) : text_.size();
            if (from < to)
                std::fill(order.setting.begin() + static_cast<std::ptrdiff_t>(from),
                          order.setting.begin() + static_cast<std::ptrdiff_t>(to), static_cast<std::uint32_t>(k + 1));
        }
    }
    order.ownersOf.clear();
    if (marks_.owners && !marks_.owners->empty()) {
        order.ownersOf.assign(text_.size(), 0);
        const std::vector<MarkOwners>& owners = *marks_.owners;
        for (std::size_t k = owners.size(); k-- > 0;)
            if (owners[k].mark < text_.size()) order.ownersOf[owners[k].mark] = static_cast<std::uint32_t>(k + 1);
    }
    order.atPen.assign(text_.size(), 0);
    if (marks_.atPen)
        for (std::size_t at : *marks_.atPen)
            if (at < text_.size()) order.atPen[at] = 1;
    order.font.assign(text_.size(), 0);
    if (marks_.fonts)
        for (std::size_t k = 0; k < marks_.fonts->size(); ++k) {
            const auto [at, font] = (*marks_.fonts)[k];
            const std::size_t to = k + 1 < marks_.fonts->size() ? (*marks_.fonts)[k + 1].first : text_.size();
            if (at < std::min(to, text_.size()))
                std::fill(order.font.begin() + static_cast<std::ptrdiff_t>(at),
                          order.font.begin() + static_cast<std::ptrdiff_t>(std::min(to, text_.size())), font);
        }
    // One right-to-left letter with its marks after it was drawn in reading order (a run drawn
    // leftwards would have turned it round), whichever way the pen went.
    auto baseThenMarks = [&](std::size_t from, std::size_t to) {
        if (from >= to || order.direction(from) >= 0) return false;
        std::size_t i = from + 1;
        while (i < to && order.continues[i]) ++i;
        if (i == to) return false;
        for (; i < to; ++i)
            if (!order.continues[i] && !order.mark(i)) return false;
        return true;
    };
    // The direction of the letter nearest one end of the line, as its pieces show their text.
    auto strongEnd = [&](const Line& line, bool left) {
        for (std::size_t k = 0; k < line.pieceEnd - line.pieceBegin; ++k) {
            const Piece& p = order.pieces[left ? line.pieceBegin + k : line.pieceEnd - 1 - k];
            for (std::size_t j = 0; j < p.to - p.from; ++j) {
                const int d = order.direction(left != p.back ? p.from + j : p.to - 1 - j);
                if (d != 0) return d;
            }
        }
        return 0;
    };
    // The character outermost at one end of the line, past spaces and marks. A line without
    // right-to-left letters has no pieces: its text stands as drawn, from the left.
    auto outermost = [&](const Line& line, bool left) -> UChar32 {
        if (line.rightToLeft == 0) {
            for (std::size_t k = 0; k < line.end - line.begin; ++k) {
                const std::size_t at = left ? line.begin + k : line.end - 1 - k;
                const UChar32 c = codePointAt(text_, at);
                if (!isSeparator(text_[at]) && !isMark(c) && !order.continues[at] && (c < 0xDC00 || c > 0xDFFF))
                    return c;
            }
            return 0;
        }
        for (std::size_t k = 0; k < line.pieceEnd - line.pieceBegin; ++k) {
            const Piece& p = order.pieces[left ? line.pieceBegin + k : line.pieceEnd - 1 - k];
            for (std::size_t j = 0; j < p.to - p.from; ++j) {
                const std::size_t at = left != p.back ? p.from + j : p.to - 1 - j;
                const UChar32 c = codePointAt(text_, at);
                if (!isSeparator(text_[at]) && !isMark(c) && !order.continues[at]) return c;
            }
        }
        return 0;
    };
    // From one end: letters of one direction, a quotation mark, then a letter of the other.
    auto afterQuotation = [&](const Line& line, bool left) {
        // Only a line with letters of both directions has one.
        if (line.leftToRight == 0 || line.rightToLeft == 0) return 0;
        int outer = 0;
        bool quote = false;
        for (std::size_t k = 0; k < line.pieceEnd - line.pieceBegin; ++k) {
            const Piece& p = order.pieces[left ? line.pieceBegin + k : line.pieceEnd - 1 - k];
            for (std::size_t j = 0; j < p.to - p.from; ++j) {
                const std::size_t at = left != p.back ? p.from + j : p.to - 1 - j;
                if (outer != 0 && isQuotationMark(text_[at])) quote = true;
                const int d = order.direction(at);
                if (d == 0) continue;
                if (outer == 0) outer = d;
                else if (d != outer) return quote ? d : 0;
                else if (quote) return 0;
            }
        }
        return 0;
    };
    auto bulletEnd = [&](const Line& line) {
        const bool left = isBullet(outermost(line, true)), right = isBullet(outermost(line, false));
        return left == right ? 0 : left ? 1 : -1;
    };
    // Whether the word at one end is a number closed by punctuation, as a list's label ("3.")
    // stands where its item starts: the punctuation outermost, as XeTeX sets the label left to
    // right, or with `numberOutermost` the number, and a full stop, as a label typed or Writer's
    // numbering is laid out in a right-to-left line.
    auto labelAt = [&](const Line& line, bool left, bool numberOutermost) {
        std::size_t digits = 0;
        bool closed = false;
        const Piece* last = nullptr;
        for (std::size_t k = 0; k < line.pieceEnd - line.pieceBegin; ++k) {
            const Piece& p = order.pieces[left ? line.pieceBegin + k : line.pieceEnd - 1 - k];
            // Runs a word space apart part words, whether a space was drawn between them or not.
            if (last && last->run && p.run && (closed || digits > 0)) {
                const DrawnRun &a = left ? *last->run : *p.run, &b = left ? *p.run : *last->run;
                if (b.lo - a.hi > kWordSpaceRatio * std::max(a.emHi, b.emLo)) return closed && digits > 0;
            }
            last = &p;
            for (std::size_t j = 0; j < p.to - p.from; ++j) {
                const std::size_t at = left != p.back ? p.from + j : p.to - 1 - j;
                const UChar32 c = codePointAt(text_, at);
                if (isSeparator(text_[at])) {
                    if (closed || digits > 0) return closed && digits > 0;
                    continue;
                }
                if (numberOutermost ? !closed && isDigit(c) : isDigit(c)) ++digits;
                else if (!closed && (numberOutermost ? digits > 0 && c == u'.' : digits == 0 && closesSentence(c)))
                    closed = true;
                else return false;
            }
        }
        return closed && digits > 0;
    };
    // The end a list's number label stands at, the side its item starts from, where the letter
    // past the label reads from there: 1 left, -1 right, else 0. A stop outermost at the left
    // end closes a right-to-left sentence that ends with a number ("עמוד 3.").
    auto numberLabelEnd = [&](const Line& line) {
        if (line.rightToLeft == 0) return 0;
        const bool left = line.leftEnd > 0 && labelAt(line, true, true);
        const bool right = line.rightEnd < 0 && (labelAt(line, false, true) ||
                                                 (outermost(line, false) == u'.' && labelAt(line, false, false)));
        return left == right ? 0 : left ? 1 : -1;
    };
    auto closingEnd = [&](const Line& line) {
        const bool left = closesSentence(outermost(line, true)), right = closesSentence(outermost(line, false));
        return left == right ? 0 : right ? 1 : -1;
    };
    std::size_t run = 0;
    for (std::size_t begin = 0; begin < text_.size();) {
        Line line;
        line.begin = begin;
        line.end = std::min(text_.find(u'\n', begin), text_.size());
        line.next = std::min(line.end + 1, text_.size());
        begin = line.end + 1;
        for (std::size_t i = line.begin; i < line.end; ++i) {
            const int d = order.direction(i);
            line.leftToRight += d > 0;
            line.rightToLeft += d < 0;
        }
        // The line's runs as they stand on the baseline. A line whose runs do not cover it all
        // is taken as drawn left to right.
        while (run < runs_.size() && runs_[run].begin < line.begin) ++run;
        const bool covered = run < runs_.size() && runs_[run].begin == line.begin;
        line.pieceBegin = order.pieces.size();
        for (std::size_t r = run; covered && r < runs_.size() && runs_[r].begin < line.end; ++r) {
            const DrawnRun& d = runs_[r];
            // The spaces the engine put between runs go: the runs' places say where words part.
            if (d.inserted) continue;
            line.place(d);
            if (line.rightToLeft == 0) continue;
            const std::size_t to = r + 1 < runs_.size() ? std::min(runs_[r + 1].begin, line.end) : line.end;
            order.pieces.push_back(Piece{d.begin, to, (d.lo + d.hi) / 2,
                                         d.direction < 0 || (d.direction == 0 && baseThenMarks(d.begin, to)), &d});
        }
        if (line.rightToLeft > 0 && !covered) order.pieces.push_back(Piece{line.begin, line.end, 0, false, nullptr});
        line.pieceEnd = order.pieces.size();
        // Most lines' runs come from the left already, or from the right, each further left.
        const auto pieces = order.pieces.begin() + static_cast<std::ptrdiff_t>(line.pieceBegin);
        const auto byPlace = [](const Piece& a, const Piece& b) { return a.place < b.place; };
        const auto notLeftOf = [](const Piece& a, const Piece& b) { return !(b.place < a.place); };
        if (std::adjacent_find(pieces, order.pieces.end(), notLeftOf) == order.pieces.end())
            std::reverse(pieces, order.pieces.end());
        else if (order.pieces.end() - pieces <= 32)
            insertionSort(pieces, order.pieces.end(), byPlace);  // stable too, and no buffer to take
        else if (!std::is_sorted(pieces, order.pieces.end(), byPlace))
            std::stable_sort(pieces, order.pieces.end(), byPlace);
        findGaps(line, order);
        line.leftEnd = strongEnd(line, true);
        line.rightEnd = strongEnd(line, false);
        line.closes = closingEnd(line);
        line.closesLabel = line.closes != 0 && line.rightToLeft > 0 && labelAt(line, line.closes < 0, false);
        line.bullet = bulletEnd(line);
        line.numberLabel = numberLabelEnd(line);
        line.leftAfterQuote = afterQuotation(line, true);
        line.rightAfterQuote = afterQuotation(line, false);
        measureEndWords(line);
        order.lines.push_back(line);
    }
    findCells(order);
    measureStretches(order);
}

void ReadingOrder::measureStretches(Work& order) const {
    // A producer that draws each run of one direction on its own, from its left end (Writer),
    // leaves a stretch of left-to-right text between jumps of the pen; one that draws the line in
    // visual order draws all of it in one stretch, right-to-left words and all.
    order.stretch.assign(runs_.size(), 0);
    order.latinStretch.assign(runs_.size(), 0);
    const DrawnRun* last = nullptr;
    std::size_t first = 0;
    std::uint8_t letters = 0;  // the stretch's letters' classes, or'ed: of which directions it has
    int way = 0;  // the way the stretch's runs were drawn, while one of them tells
    const auto across = [](const DrawnRun& r) { return r.dir.x * r.foot.y - r.dir.y * r.foot.x; };
    for (std::size_t r = 0; r < runs_.size(); ++r) {
        const DrawnRun& run = runs_[r];
        if (run.inserted) continue;
        const double em = last ? std::max(last->emHi, run.emLo) : 0;
        // The pen goes on from where the last run left it, the way the stretch goes (rightwards
        // while none of its runs tells): a run drawn leftwards starts at its right end, and one
        // drawn against that way starts anew. A glyph alone goes the way its letter reads.
        const int drawn = run.direction != 0 || run.begin >= text_.size()
                              ? run.direction
                              : order.direction(run.begin);
        const int goes = way != 0 ? way : drawn != 0 ? drawn : 1;
        const double start = goes < 0 ? run.hi : run.lo;
        const double stop = !last ? 0 : goes < 0 ? last->lo : last->hi;
        const double step = goes < 0 ? stop - start : start - stop;
        const bool goesOn = last && along(last->dir, run.dir) > 0.999 &&
                            std::abs(across(*last) - across(run)) <= kEdgeRatio * em && (drawn == 0 || drawn == goes) &&
                            step >= -kWordSpaceRatio * em && step <= kCellGapRatio * em;
        if (!goesOn) {
            first = r;
            letters = 0;
        }
        way = goesOn ? goes : drawn;
        last = &run;
        order.stretch[r] = first;
        const std::size_t end = r + 1 < runs_.size() ? std::min(runs_[r + 1].begin, text_.size()) : text_.size();
        for (std::size_t i = run.begin; i < end; ++i) letters |= order.classes[i];
        order.latinStretch[first] = (letters & (kLeftToRight | kRightToLeft)) == kLeftToRight;
    }
}

// A block of lines one under another (each within kBlockLeadRatio of the last, side by side along
// the baseline): its sides, and what they say of the paragraphs in it.
struct ReadingOrder::LineBlock {
    std::vector<Line>& lines;
    const std::vector<Cell>& cells;
    std::size_t first = 0, last = 0;
    double lo = 0, hi = 0;
    bool justified = false;  // two lines or more reach both sides, by more than chance
    bool bothSides = false;  // lines stop short of the left side and lines of the right one
    bool centred = false;    // lines stop short of both sides alike, and none of one alone

    LineBlock(std::vector<Line>& all, const std::vector<Cell>& allCells, std::size_t from, std::size_t to)
        : lines(all), cells(allCells), first(from), last(to) {
        lo = lines[first].lo;
        hi = lines[first].hi;
        for (std::size_t i = first; i < last; ++i) {
            lo = std::min(lo, lines[i].lo);
            hi = std::max(hi, lines[i].hi);
        }
        int full = 0;
        bool shortOfLeft = false, shortOfRight = false, shortOfBoth = false;
        centred = true;
        for (std::size_t i = first; i < last; ++i) {
            const Line& line = lines[i];
            full += reachesBoth(line);
            shortOfLeft = shortOfLeft || (line.placed && reaches(line, false) && !reaches(line, true));
            shortOfRight = shortOfRight || (line.placed && reaches(line, true) && !reaches(line, false));
            shortOfBoth = shortOfBoth || (line.placed && !reaches(line, true) && !reaches(line, false));
            centred = centred && line.placed && std::abs(gap(line, 1) - gap(line, -1)) <= kEdgeRatio * line.em;
        }
        // In a block of paragraphs of both directions, ragged each on its own side, the widest
        // line of each direction may reach both sides by chance. Its lines that stop short of one
        // side wrap into the next where that one's first word would not have fit; a justified
        // block's do so only where a paragraph ends on a nearly full line, seldom as often as its
        // lines reach both sides. A table's rows say nothing of it. A block ragged on one side
        // alone keeps two full lines as justified while a short line of it stops where the next
        // one's first word would have fit: a code listing's lines "wrap" by this measure too, but
        // some stop short anywhere. Where every short line wraps, it is one ragged paragraph.
        int shortLines = 0, wrapsFromShort = 0;
        for (std::size_t i = first; i + 1 < last; ++i) {
            const Line &line = lines[i], &next = lines[i + 1];
            if (!line.placed || !next.placed || line.row() || next.row() || setIn(line) == 0) continue;
            ++shortLines;
            wrapsFromShort += wraps(i);
        }
        justified =
            full >= 2 && (wrapsFromShort < full || (!(shortOfLeft && shortOfRight) && wrapsFromShort < shortLines));
        centred = centred && shortOfBoth;
        bothSides = shortOfLeft && shortOfRight;
    }
    bool reaches(const Line& line, bool left) const {
        return (left ? line.lo - lo : hi - line.hi) <= kEdgeRatio * line.em;
    }
    bool reachesBoth(const Line& line) const { return reaches(line, true) && reaches(line, false); }
    // The side a line is set in from while it reaches the other one: 1 left, -1 right, else 0.
    int setIn(const Line& line) const {
        if (!line.placed || reachesBoth(line)) return 0;
        return reaches(line, false) ? 1 : reaches(line, true) ? -1 : 0;
    }
    double gap(const Line& line, int side) const { return side > 0 ? line.lo - lo : hi - line.hi; }

    // Whether line i went on into the next one, which a typesetter breaks to when the next line's
    // first word would not have fit in the space the line left. That word stands at the next
    // line's left end or its right one as its paragraph reads: when only one of the two would
    // have fit, the direction most of the two lines' letters have tells which.
    bool wraps(std::size_t i) const {
        const Line &line = lines[i], &next = lines[i + 1];
        const double room = (hi - lo) - (line.hi - line.lo) - kWrapSpaceRatio * next.em;
        const bool left = next.leftWord <= room, right = next.rightWord <= room;
        if (left == right) return !left;
        const bool leftToRight = line.leftToRight + next.leftToRight >= line.rightToLeft + next.rightToLeft;
        return left != leftToRight;
    }
    // Whether a line that left no room goes on into the next by their letters: a next line read
    // mostly the other way does so only when it starts, at the side the line reads from, with a
    // letter of its direction or with the end of a quotation in the other script that a letter of
    // its direction follows, or closes the way it reads.
    static bool runsOnInto(const Line& line, const Line& next) {
        const auto most = [](const Line& l) { return l.rightToLeft > l.leftToRight ? -1 : 1; };
        const int d = most(line);
        return most(next) == d || (d > 0 ? next.leftEnd : next.rightEnd) == d ||
               (d > 0 ? next.leftAfterQuote : next.rightAfterQuote) == d || next.closes == d;
    }
    // Whether line i ends its paragraph (from line `start`) where it closes a sentence at the end
    // the paragraph's letters read to, and the next line reads mostly the other way without
    // closing that way: a paragraph ending on a full line, then one of the other direction that
    // opens with the start of a quotation in this one's script.
    bool closesBefore(std::size_t start, std::size_t i) const {
        int leftToRight = 0, rightToLeft = 0;
        for (std::size_t k = start; k <= i; ++k) {
            leftToRight += lines[k].leftToRight;
            rightToLeft += lines[k].rightToLeft;
        }
        const Line &line = lines[i], &next = lines[i + 1];
        const int d = rightToLeft > leftToRight ? -1 : 1;
        return line.closes == d && next.leftToRight + next.rightToLeft > 0 && next.byLetters() != d && next.closes != d;
    }
    // Whether line i goes on into the next one in the same paragraph (from line `start`). In a justified block a line
    // that reaches both sides goes on, and so does a first line set in by an indent and a line of a hanging indent with
    // one below set in as far; a line that reaches neither side (a centred one, a hanging last line) goes on as the
    // next wraps from it; the other lines end their paragraphs. In a ragged or centred block, a line the next wraps
    // from, unless the two are set flush to different sides.
    bool goesOn(std::size_t i, std::size_t start) const {
        const bool starts = start == i;
        if (i + 1 >= last || !lines[i].placed || !lines[i + 1].placed) return false;
        const Line &line = lines[i], &next = lines[i + 1];
        if (closesBefore(start, i)) return false;
        if (!justified) {
            // The widest line leaves no room, so it seems to wrap into whatever follows it: a
            // next line read mostly the other way goes on its paragraph only when it starts, at
            // the side that paragraph reads from, with a letter of its direction, or closes
            // the way it reads.
            if (reachesBoth(line) && !runsOnInto(line, next)) return false;
            return setIn(line) * setIn(next) >= 0 && wraps(i);
        }
        // A centred block whose widest lines reach both sides is no justified one: there a full
        // line of letters of one direction goes on into a shorter one as their letters say.
        if (reachesBoth(line)) {
            const bool mixed = line.leftToRight > 0 && line.rightToLeft > 0;
            return !centred || mixed || reaches(next, true) || reaches(next, false) || runsOnInto(line, next);
        }
        if (!reaches(line, true) && !reaches(line, false)) return wraps(i);
        const int side = setIn(line);
        if (starts) return gap(line, side) <= kIndentRatio * line.em;
        return setIn(next) == side && std::abs(gap(next, side) - gap(line, side)) <= kEdgeRatio * line.em;
    }

    // The first line of each paragraph, and the block's end. A paragraph's last line ends the
    // way the paragraph reads: the punctuation closing it stands at that end, and in a justified
    // block the line starts from the side its first one does. A paragraph whose first line
    // reads the one way and whose last line ends the other is two, the last lines read mostly
    // the other way (a paragraph that ended on a nearly full line, then one of the other
    // direction). Else a short justified line aligned to the other side, of the direction its
    // first line gives or of none, is a paragraph of its own.
    void paragraphs(std::vector<std::size_t>& starts) const {
        starts.clear();
        for (std::size_t i = first; i < last; ++i)
            if (i == first || !goesOn(i - 1, starts.back())) starts.push_back(i);
        starts.push_back(last);
        for (std::size_t p = 0; p + 1 < starts.size(); ++p) {
            const std::size_t begin = starts[p], end = starts[p + 1];
            if (end - begin < 2) continue;
            const int d = decide(*this, begin, end, nullptr, nullptr);
            if (d == 0) continue;
            auto other = [&](const Line& line) {
                return line.leftToRight + line.rightToLeft > 0 && line.byLetters() == -d;
            };
            std::size_t from = end - 1;
            if (lines[end - 1].closes == -d)
                while (from > begin + 1 && other(lines[from - 1])) --from;
            if (from < end - 1 || (justified && aligned(end - 1, end) == -d && lines[end - 1].own() != d))
                starts.insert(starts.begin() + static_cast<std::ptrdiff_t>(p + 1), from);
        }
    }

    // The side the paragraph of lines [begin, end) is aligned to, or 0. In a ragged block with
    // lines short of each side, the side all its lines reach when it has two or more; else the
    // side its first line reaches when it stops short of the other by more than an indent. In
    // a justified one, the side its last line starts from: that line stops short at its end by
    // more than any indent at its start (a hanging indent).
    int aligned(std::size_t begin, std::size_t end) const {
        if (!justified && bothSides && end - begin >= 2) {
            bool left = true, right = true;
            for (std::size_t i = begin; i < end; ++i) {
                left = left && reaches(lines[i], true);
                right = right && reaches(lines[i], false);
            }
            if (left != right) return left ? 1 : -1;
        }
        for (std::size_t i = justified ? end - 1 : begin; i < end; ++i) {
            const Line& line = lines[i];
            if (!line.placed) return 0;
            const double left = line.lo - lo, right = hi - line.hi, indent = kIndentRatio * line.em;
            if (justified) return right - left > indent ? 1 : left - right > indent ? -1 : 0;
            if (reaches(line, false) && left > indent) return -1;
            if (reaches(line, true) && right > indent) return 1;
        }
        return 0;
    }

    // The nearest lines above and below that speak for line i, when they agree; they speak with
    // the direction `said` gives them. In a justified block, its full lines and, below, its
    // paragraph's last line. In a ragged block, the lines with right-to-left letters, else
    // (`latin`) those without: a formula or a name set apart in Latin letters says little of
    // the paragraphs around it. Lines of the other direction than most of a line's letters speak
    // for it only when it reaches the side they start at: the widest line of a block reaches
    // both sides, whatever the block's paragraphs are. A line of Latin letters alone may stand
    // in a right-to-left paragraph (a title): it speaks only for a line of mostly Latin letters.
    int neighbours(std::size_t i, bool latin, const std::vector<int>& said) const {
        const Line& line = lines[i];
        auto says = [&](std::size_t k, bool paragraphEnd) {
            const Line& other = lines[k];
            const int d = said[k - first];
            if (justified ? !reachesBoth(other) && !paragraphEnd : (other.rightToLeft == 0) != latin) return 0;
            if (other.rightToLeft == 0 && line.byLetters() < 0) return 0;
            if (d != 0 && d != line.byLetters() && !reaches(line, d > 0)) return 0;
            return d;
        };
        int above = 0, below = 0;
        for (std::size_t k = i; k > first && above == 0; --k) above = says(k - 1, false);
        bool inParagraph = true;
        for (std::size_t k = i + 1; k < last && below == 0; ++k) {
            below = says(k, inParagraph);
            inParagraph = inParagraph && reachesBoth(lines[k]);
        }
        return above == 0 || below == 0 || above == below ? above != 0 ? above : below : 0;
    }
    // Whether row r goes on the grid of the row above: as many cells, each over the one above.
    bool continuesGrid(std::size_t r) const {
        const Line &above = lines[r - 1], &row = lines[r];
        if (!above.row() || !row.row() || row.cellEnd - row.cellBegin != above.cellEnd - above.cellBegin) return false;
        for (std::size_t c = 0; c < row.cellEnd - row.cellBegin; ++c) {
            const Cell &a = cells[above.cellBegin + c], &b = cells[row.cellBegin + c];
            if (a.hi <= b.lo || b.hi <= a.lo) return false;
        }
        return true;
    }
    // The direction of the table of rows [begin, end), a grid: its columns vote, each as most of
    // its cells whose letters are all of one direction say; 0 when they tie. A table of one row
    // does not vote: its cells may be gaps that only look like a table's.
    int columnsSay(std::size_t begin, std::size_t end) const {
        if (end - begin < 2) return 0;
        int vote = 0;
        for (std::size_t c = 0; c < lines[begin].cellEnd - lines[begin].cellBegin; ++c) {
            int column = 0;
            for (std::size_t r = begin; r < end; ++r) column += cells[lines[r].cellBegin + c].letters();
            vote += sign(column);
        }
        return sign(vote);
    }

    // Whether the nearest lines of text above and below the table of rows [begin, end) in the
    // block, past other tables' rows, hold right-to-left letters alone, one of them at least,
    // and the table's text ends at the right where one of those does, but for its cells'
    // padding (within an indent).
    bool flushRightAmongRightToLeftLines(std::size_t begin, std::size_t end) const {
        double right = lines[begin].hi, em = 0;
        for (std::size_t r = begin; r < end; ++r) {
            right = std::max(right, lines[r].hi);
            em = std::max(em, lines[r].em);
        }
        bool flush = false;
        const auto says = [&](const Line& line) {
            if (line.leftToRight > 0) return 1;
            flush = flush || (line.placed && std::abs(line.hi - right) <= kIndentRatio * std::max(em, line.em));
            return -1;
        };
        int above = 0, below = 0;
        for (std::size_t i = begin; i > first && above == 0; --i)
            if (const Line& line = lines[i - 1]; !line.row() && line.leftToRight + line.rightToLeft > 0)
                above = says(line);
        for (std::size_t i = end; i < last && below == 0; ++i)
            if (const Line& line = lines[i]; !line.row() && line.leftToRight + line.rightToLeft > 0)
                below = says(line);
        return above <= 0 && below <= 0 && flush;
    }

    // Whether every column of the table of rows [begin, end) lines its cells up at their right
    // ends, within kColumnEdgeRatio ems, and some column not at their left ones: its cells start
    // at the right, as a right-to-left table sets them. Its first row may be headings set
    // otherwise (wkhtmltopdf centres a heading cell whatever the cells' alignment) when two rows
    // or more under it do so.
    bool flushRight(std::size_t begin, std::size_t end) const {
        return flushRightRows(begin, end) || (end - begin >= 3 && flushRightRows(begin + 1, end));
    }
    bool flushRightRows(std::size_t begin, std::size_t end) const {
        if (end - begin < 2) return false;
        bool raggedLeft = false;
        for (std::size_t c = 0; c < lines[begin].cellEnd - lines[begin].cellBegin; ++c) {
            const Cell& top = cells[lines[begin].cellBegin + c];
            for (std::size_t r = begin + 1; r < end; ++r) {
                if (lines[r].cellEnd - lines[r].cellBegin != lines[begin].cellEnd - lines[begin].cellBegin) return false;
                const Cell& cell = cells[lines[r].cellBegin + c];
                const double edge = kColumnEdgeRatio * std::max(lines[begin].em, lines[r].em);
                if (std::abs(cell.hi - top.hi) > edge) return false;
                raggedLeft = raggedLeft || std::abs(cell.lo - top.lo) > edge;
            }
        }
        return raggedLeft;
    }


    // Whether rows a and b are rows of one table: each gap between cells of the one with fewer
    // (a cell left empty joins two columns) lines up with a gap of the other.
    bool sameColumns(std::size_t a, std::size_t b) const {
        const Line* x = &lines[a];
        const Line* y = &lines[b];
        if (!x->row() || !y->row()) return false;
        if (x->cellEnd - x->cellBegin > y->cellEnd - y->cellBegin) std::swap(x, y);
        auto gapLo = [&](const Line& l, std::size_t c) { return cells[l.cellBegin + c - 1].hi; };
        auto gapHi = [&](const Line& l, std::size_t c) { return cells[l.cellBegin + c].lo; };
        for (std::size_t c = 1; c < x->cellEnd - x->cellBegin; ++c) {
            bool lined = false;
            for (std::size_t d = 1; d < y->cellEnd - y->cellBegin && !lined; ++d)
                lined = std::min(gapHi(*x, c), gapHi(*y, d)) > std::max(gapLo(*x, c), gapLo(*y, d));
            if (!lined) return false;
        }
        return true;
    }

    // A paragraph by the lines around each of its lines, as most of its letters say.
    int neighboursSay(std::size_t begin, std::size_t end, bool latin, const std::vector<int>& said) const {
        int vote = 0;
        for (std::size_t i = begin; i < end; ++i)
            vote += neighbours(i, latin, said) * (lines[i].leftToRight + lines[i].rightToLeft + 1);
        return vote > 0 ? 1 : vote < 0 ? -1 : 0;
    }
};

void ReadingOrder::findGaps(Line& line, Work& order) const {
    line.gapBegin = line.gapEnd = order.gaps.size();
    double hi = 0, em = 0;
    bool first = true;
    for (std::size_t p = line.pieceBegin; p < line.pieceEnd; ++p) {
        const Piece& piece = order.pieces[p];
        if (!piece.run) {
            order.gaps.resize(line.gapBegin);
            return;
        }
        // A space drawn on its own neither opens a cell nor ends one.
        bool blank = true;
        for (std::size_t i = piece.from; i < piece.to && blank; ++i) blank = isSeparator(text_[i]);
        if (blank) continue;
        const DrawnRun& run = *piece.run;
        if (!first && run.lo - hi > kCellGapRatio * std::max(em, run.emLo))
            order.gaps.push_back(Gap{p, hi, run.lo, std::max(em, run.emLo)});
        if (first || run.hi > hi) {
            hi = run.hi;
            em = run.emHi;
        }
        first = false;
    }
    line.gapEnd = order.gaps.size();
}

void ReadingOrder::findCells(Work& order) const {
    std::vector<Line>& lines = order.lines;
    // Whether a gap of a line has one of the line k beside it to match, open over as much.
    auto matched = [&](const Gap& gap, std::size_t k) {
        for (std::size_t g = lines[k].gapBegin; g < lines[k].gapEnd; ++g)
            if (std::min(gap.hi, order.gaps[g].hi) - std::max(gap.lo, order.gaps[g].lo) > kCellGapRatio * gap.em)
                return true;
        return false;
    };
    for (std::size_t i = 0; i < lines.size(); ++i) {
        Line& line = lines[i];
        line.cellBegin = line.cellEnd = order.cells.size();
        if (line.gapBegin == line.gapEnd) continue;
        auto cellFrom = [&](std::size_t p) { order.cells.emplace_back().pieceBegin = p; };
        cellFrom(line.pieceBegin);
        for (std::size_t g = line.gapBegin; g < line.gapEnd; ++g) {
            const Gap& gap = order.gaps[g];
            if ((i > 0 && sameBlock(lines[i - 1], line) && matched(gap, i - 1)) ||
                (i + 1 < lines.size() && sameBlock(line, lines[i + 1]) && matched(gap, i + 1)))
                cellFrom(gap.piece);
        }
        line.cellEnd = order.cells.size();
        // A line of one cell is no table's row.
        if (line.cellEnd - line.cellBegin < 2) {
            order.cells.resize(line.cellBegin);
            line.cellEnd = line.cellBegin;
            continue;
        }
        for (std::size_t c = line.cellBegin; c < line.cellEnd; ++c)
            measureCell(order.cells[c], c + 1 < line.cellEnd ? order.cells[c + 1].pieceBegin : line.pieceEnd, order);
    }
}

void ReadingOrder::measureCell(Cell& cell, std::size_t pieceEnd, const Work& order) const {
    cell.pieceEnd = pieceEnd;
    cell.lo = order.pieces[cell.pieceBegin].run->lo;
    const DrawnRun* inkedRun = nullptr;
    for (std::size_t p = cell.pieceBegin; p < cell.pieceEnd; ++p) {
        const Piece& piece = order.pieces[p];
        if (!cell.last || piece.run->hi > cell.hi) {
            cell.hi = piece.run->hi;
            cell.last = piece.run;
        }
        cell.notCode |= piece.run->direction < 0;
        bool blank = true;
        for (std::size_t k = piece.from; k < piece.to; ++k) {
            const int d = order.direction(k);
            cell.leftToRight += d > 0;
            cell.rightToLeft += d < 0;
            blank = blank && isSeparator(text_[k]);
        }
        // Runs a word space apart hold words apart, whether the space is a glyph drawn between
        // them or none.
        if (blank) continue;
        cell.notCode |=
            inkedRun && piece.run->lo - inkedRun->hi > kWordSpaceRatio * std::max(inkedRun->emHi, piece.run->emLo);
        inkedRun = piece.run;
    }
}

void ReadingOrder::measureEndWords(Line& line) const {
    if (!line.placed) return;
    // Words as the text parts them, each where its characters' boxes stand along the baseline.
    double leftmost = std::numeric_limits<double>::max(), rightmost = std::numeric_limits<double>::lowest();
    for (std::size_t i = line.begin; i < line.end;) {
        if (isSeparator(text_[i])) {
            ++i;
            continue;
        }
        double lo = std::numeric_limits<double>::max(), hi = std::numeric_limits<double>::lowest();
        for (; i < line.end && !isSeparator(text_[i]); ++i) {
            // The nearest and farthest of the box's corners: rounding keeps a sum's order, so the
            // smallest products on each axis give the smallest of the four sums, bit for bit.
            const gfx::Rect r = textProperties_[i].rect();
            const double x0 = r.origin.x * line.dir.x, x1 = (r.origin.x + r.size.width) * line.dir.x;
            const double y0 = r.origin.y * line.dir.y, y1 = (r.origin.y + r.size.height) * line.dir.y;
            lo = std::min(lo, std::min(x0, x1) + std::min(y0, y1));
            hi = std::max(hi, std::max(x0, x1) + std::max(y0, y1));
        }
        if (lo < leftmost) {
            leftmost = lo;
            line.leftWord = hi - lo;
        }
        if (hi > rightmost) {
            rightmost = hi;
            line.rightWord = hi - lo;
        }
    }
}

// ---- the direction rules ----

// What a rule looks at: the paragraph of the block's lines [begin, end), its letters of each
// direction, and, for the rules of the block, the directions the paragraphs' own rules gave the
// block's lines (`said`, from the block's first line); `line`, for the rules of a line.
struct ReadingOrder::Rule {
    struct Ask {
        const LineBlock& block;
        std::size_t begin, end;
        int leftToRight = 0, rightToLeft = 0;
        const std::vector<int>* said = nullptr;
        std::size_t line = 0;

        const std::vector<Line>& lines() const { return block.lines; }
        const Line& first() const { return block.lines[begin]; }
        // The direction most of the paragraph's letters have.
        int letters() const { return rightToLeft > leftToRight ? -1 : 1; }
        bool twoLines() const { return end - begin >= 2; }
        // Whether a line holds a Latin letter: a table of rows [begin, end) of both scripts.
        bool anyLatin() const {
            return std::any_of(lines().begin() + static_cast<std::ptrdiff_t>(begin),
                               lines().begin() + static_cast<std::ptrdiff_t>(end),
                               [](const Line& row) { return row.leftToRight > 0; });
        }
    };
    // Whom a rule decides for: a paragraph by its own lines, a paragraph its own lines left open
    // by the block around it, or each line of a paragraph still open; or the rows of a table
    // [begin, end), whatever the rules of their paragraphs said.
    enum class Of { Paragraph, Block, Line, Table };

    std::string_view name;
    Of of;
    // 1 left to right, -1 right to left, 0 undecided: the next rule is asked.
    int (*decide)(const Ask& ask);
};

// The rules, asked in this order. A paragraph reads in the direction of its first strong letter,
// which stands at the end of its first line that the paragraph starts from; where its letters
// do not tell, the block it stands in does: the side it is aligned to, and the lines around it.
// Each rule names the fixtures (tests/fixtures/text) whose lines it decides.
const ReadingOrder::Rule ReadingOrder::kRules[] = {
    // All its letters of one direction. Nearly every page: cairo-hebrew-points, libreoffice-arabic,
    // xelatex-hebrew-points, xelatex-polyglossia-points.
    {"letters of one direction", Rule::Of::Paragraph,
     [](const Rule::Ask& a) { return a.rightToLeft == 0   ? 1
                                     : a.leftToRight == 0 ? -1
                                                          : 0; }},
    // A first line without a Latin letter starts right to left. That is the first line with a
    // letter: rows of signs and digits alone (a symbol chart's first rows) say nothing, and the
    // chart's one Hebrew letter (gimel) further down does not turn it round.
    // cairo-centred-arabic-title, pdflatex-symbol-chart, xelatex-columns, xelatex-paragraphs,
    // xelatex-wrapped-title.
    {"first line without Latin", Rule::Of::Paragraph,
     [](const Rule::Ask& a) {
         for (std::size_t i = a.begin; i < a.end; ++i) {
             const Line& line = a.lines()[i];
             if (line.leftToRight + line.rightToLeft > 0) return line.leftToRight == 0 ? -1 : 0;
         }
         return 0;
     }},
    // A list's item reads from the end its first line's bullet stands at, the side of the page it
    // starts from (LibreOffice's right-to-left lists whose items start with a Latin name).
    // libreoffice-hebrew-list, libreoffice-arabic-list.
    {"bullet at one end", Rule::Of::Paragraph, [](const Rule::Ask& a) { return a.first().bullet; }},
    // So does one its first line's number label starts ("2. לחצו על Save"), where the letter past
    // the label reads from that end: an item ending in Latin words may hold more Latin letters
    // than Hebrew ones. XeTeX sets the label left to right, its stop outermost; a label typed and
    // Writer's numbering stand as the line's way lays them out, the number outermost.
    // cairo-numbered-items, libreoffice-numbered-items, xelatex-numbered-items.
    {"number label at one end", Rule::Of::Paragraph, [](const Rule::Ask& a) { return a.first().numberLabel; }},
    // The letters at the ends of its first line say which direction it has when one of them fits
    // that and the other does not fit the other direction. A right-to-left paragraph often starts
    // or ends a line with Latin letters (a name, a formula), and a producer that sets the
    // direction itself may start one with a whole line of them: ends that say left to right
    // decide at once only when most of the letters agree. cairo-hebrew-then-english,
    // cairo-latin-in-rtl, cairo-mixed-lines, cairo-paragraph-directions, xelatex-ltr-paragraph,
    // xelatex-mixed-lines, cairo-centred-english-then-hebrew.
    {"first line's ends", Rule::Of::Paragraph,
     [](const Rule::Ask& a) {
         const Line& line = a.first();
         if (line.rightToLeft == 0) return 0;
         const int ends = line.byEnds();
         return ends < 0 || (ends > 0 && (a.letters() > 0 || line.byLetters() > 0)) ? ends : 0;
     }},
    // A first line whose ends each fit their own direction (a right-to-left word at its right end, a
    // Latin one at its left) leaves it open: the punctuation that closes its last line says which
    // end it reads to, whatever most of its letters are (a Hebrew paragraph of Latin titles). Not
    // where a gap wider than a word space parts them: a table's row reads apart (".b" of a code
    // column beside its glyph). Nor a full stop that closes a number alone: XeTeX sets a
    // right-to-left list's label "3." left to right, its stop outermost at the item's start.
    // cairo-english-then-hebrew-quote, cairo-latin-heavy-hebrew-flush-right, cairo-mixed-lines,
    // libreoffice-latin-name-in-hebrew, xelatex-mixed-lines.
    {"first line's ends, last line's close", Rule::Of::Paragraph,
     [](const Rule::Ask& a) {
         const Line &line = a.first(), &last = a.lines()[a.end - 1];
         return line.leftEnd > 0 && line.rightEnd < 0 && !line.wideGaps() && !last.wideGaps() && !last.closesLabel
                    ? last.closes
                    : 0;
     }},
    // Of two lines or more, the punctuation that closes its last line, when it stands at the end
    // the direction of most of its letters reads to. cairo-justified-hebrew-then-english,
    // libreoffice-justified, xdvipdfmx-2009-fontwrap, xelatex-english-paragraphs, xelatex-paragraphs.
    {"closing punctuation", Rule::Of::Paragraph,
     [](const Rule::Ask& a) { return a.twoLines() && a.lines()[a.end - 1].closes == a.letters() ? a.letters() : 0; }},
    // Of two lines or more in a justified block, whose first line has right-to-left letters: the
    // side its last line starts from. luatex-2018-dad-user-guide.
    {"justified side", Rule::Of::Paragraph,
     [](const Rule::Ask& a) {
         return a.twoLines() && a.first().rightToLeft > 0 && a.block.justified ? a.block.aligned(a.begin, a.end) : 0;
     }},
    // Of two lines or more, its lines vote, each with the direction most of its letters have. A
    // line of Latin letters alone in a paragraph whose first line has right-to-left letters may
    // be a title set in it, and does not vote; where the first line is such a line, all vote.
    // cairo-english-flush-right, cairo-english-into-arabic, cairo-hebrew-flush-left.
    {"lines' letters vote", Rule::Of::Paragraph,
     [](const Rule::Ask& a) {
         if (!a.twoLines()) return 0;
         const bool latinFirst = a.first().rightToLeft == 0;
         int vote = 0;
         for (std::size_t i = a.begin; i < a.end; ++i) {
             const Line& line = a.lines()[i];
             if (line.leftToRight + line.rightToLeft > 0 && (latinFirst || line.rightToLeft > 0))
                 vote += line.byLetters();
         }
         return sign(vote);
     }},
    // The paragraphs the letters leave open, by the block they stand in. The side first where
    // paragraphs of both directions stand side by side, else the lines around first; where all
    // the lines that stop short stop on one side, that side is the block's style (English set
    // flush right; Hebrew set flush left by a producer that turns the alignment round for
    // right-to-left paragraphs). cairo-mixed-lines.
    {"side, block ragged both ways", Rule::Of::Block,
     [](const Rule::Ask& a) { return a.block.bothSides ? a.block.aligned(a.begin, a.end) : 0; }},
    // The lines around each of its lines with right-to-left letters, as most of its letters say.
    // cairo-english-flush-right, cairo-hebrew-flush-left, xelatex-mixed-lines.
    {"lines around", Rule::Of::Block,
     [](const Rule::Ask& a) { return a.block.neighboursSay(a.begin, a.end, false, *a.said); }},
    // In a ragged block, the lines around of Latin letters alone. xelatex-english-paragraphs.
    {"Latin lines around", Rule::Of::Block,
     [](const Rule::Ask& a) { return a.block.justified ? 0 : a.block.neighboursSay(a.begin, a.end, true, *a.said); }},
    // The side it is aligned to. cairo-english-then-hebrew, cairo-hebrew-then-english.
    {"side", Rule::Of::Block,
     [](const Rule::Ask& a) { return a.block.bothSides ? 0 : a.block.aligned(a.begin, a.end); }},
    // Else each line by itself: a line alone in its block by what its ends say. No fixture
    // decides by it yet.
    {"line alone: its ends", Rule::Of::Line,
     [](const Rule::Ask& a) { return a.block.last == a.block.first + 1 ? a.lines()[a.line].byEnds() : 0; }},
    // Else the direction most of its letters have. luatex-2018-dad-user-guide.
    {"line's letters", Rule::Of::Line, [](const Rule::Ask& a) { return a.lines()[a.line].byLetters(); }},
    // A table reads one way in all its rows, which its cells' letters alone seldom tell (a row of a
    // Hebrew table may hold more Latin cells than Hebrew ones, and LibreOffice sets its cells
    // flush left). Rows under a part of the same table read as that part: the rows of the same
    // table above them in the block, past a row across the table or one of other columns
    // (arabi's font table), not as another table set above. xelatex-font-table.
    {"table above", Rule::Of::Table,
     [](const Rule::Ask& a) {
         for (std::size_t i = a.begin; i > a.block.first; --i) {
             const Line& line = a.lines()[i - 1];
             if (line.rule >= 0 && kRules[line.rule].of == Rule::Of::Table && a.block.sameColumns(i - 1, a.begin))
                 return line.direction;
         }
         return 0;
     }},
    // A table of both scripts reads as its heading: the line right above it in its block, past
    // its own rows, when that line reaches over its first and last columns and its letters are
    // all of one direction. A glossary "English | Hebrew | Arabic" under English headings reads
    // from its left, though most of its columns are right to left. A table of right-to-left
    // letters and numbers alone keeps to its columns, whatever its heading: an English document
    // sets a table of Arabic names right to left under English headings (quran-doc).
    // chromium-glossary-table, libreoffice-glossary-table.
    {"one script's line above a table", Rule::Of::Table,
     [](const Rule::Ask& a) {
         if (!a.anyLatin()) return 0;
         for (std::size_t i = a.begin; i > a.block.first; --i) {
             if (a.block.sameColumns(i - 1, a.begin)) continue;
             const Line &line = a.lines()[i - 1], &row = a.first();
             if (!line.placed || line.lo >= a.block.cells[row.cellBegin].hi ||
                 line.hi <= a.block.cells[row.cellEnd - 1].lo)
                 return 0;
             return line.leftToRight > 0 && line.rightToLeft == 0   ? 1
                    : line.rightToLeft > 0 && line.leftToRight == 0 ? -1
                                                                    : 0;
         }
         return 0;
     }},
    // Else a table of both scripts between lines of right-to-left letters alone, right above
    // and below it in its block (or one of them), that ends at the right where one of those
    // does, its cells starting at their right ends, reads right to left: a browser sets a
    // right-to-left page's table so, whatever script its cells hold ("Linux | מערכת הפעלה |
    // GPL"), and its columns may tie or say left to right. A left-to-right table in such a page
    // stands at its right too, but its cells start at their left ends. Latin lines around say
    // nothing (a right-to-left page sets formulas and units on lines of their own), nor do
    // Hebrew headings or a table set apart from the text's right side: TeX sets a table of
    // Latin commands under Persian headings left to right, centred (lshort-persian).
    // chromium-rtl-table-latin-ends, chromium-rtl-table-rows.
    {"flush right among right-to-left lines", Rule::Of::Table,
     [](const Rule::Ask& a) {
         return a.anyLatin() && a.block.flushRightAmongRightToLeftLines(a.begin, a.end) &&
                        a.block.flushRight(a.begin, a.end)
                    ? -1
                    : 0;
     }},
    // Else most of its columns say it; columns that tie (two Latin ones beside two Arabic ones)
    // say nothing. libreoffice-table-two-scripts.
    {"columns of a table", Rule::Of::Table, [](const Rule::Ask& a) { return a.block.columnsSay(a.begin, a.end); }},
};

int ReadingOrder::decide(const LineBlock& block, std::size_t begin, std::size_t end, const std::vector<int>* said,
                         int* rule) {
    Rule::Ask ask{block, begin, end};
    for (std::size_t i = begin; i < end; ++i) {
        ask.leftToRight += block.lines[i].leftToRight;
        ask.rightToLeft += block.lines[i].rightToLeft;
    }
    ask.said = said;
    const Rule::Of of = said ? Rule::Of::Block : Rule::Of::Paragraph;
    for (std::size_t r = 0; r < std::size(kRules); ++r) {
        if (kRules[r].of != of) continue;
        if (const int d = kRules[r].decide(ask); d != 0) {
            if (rule) *rule = static_cast<int>(r);
            return d;
        }
    }
    return 0;
}

void ReadingOrder::decideLineDirections(std::vector<Line>& lines, const std::vector<Cell>& cells) {
    std::vector<std::size_t> starts;  // of the paragraphs of every block, and the end
    std::vector<int> said;
    for (std::size_t first = 0; first < lines.size();) {
        std::size_t last = first + 1;
        while (last < lines.size() && sameBlock(lines[last - 1], lines[last])) ++last;
        const LineBlock block(lines, cells, first, last);
        block.paragraphs(starts);
        // Each paragraph by its own lines, then those left open by the block, then each line of
        // one still open by itself.
        auto set = [&](std::size_t begin, std::size_t end, int d, int rule) {
            for (std::size_t i = begin; i < end; ++i) {
                lines[i].direction = d;
                lines[i].rule = rule;
                lines[i].paragraphBegin = begin;
                lines[i].paragraphEnd = end;
                lines[i].endsParagraph = i + 1 == end;
            }
        };
        for (std::size_t p = 0; p + 1 < starts.size(); ++p) {
            int rule = -1;
            const int d = decide(block, starts[p], starts[p + 1], nullptr, &rule);
            set(starts[p], starts[p + 1], d, rule);
        }
        said.clear();
        for (std::size_t i = first; i < last; ++i) said.push_back(lines[i].direction);
        for (std::size_t p = 0; p + 1 < starts.size(); ++p) {
            const std::size_t begin = starts[p], end = starts[p + 1];
            if (lines[begin].direction != 0) continue;
            int rule = -1;
            if (const int d = decide(block, begin, end, &said, &rule); d != 0) {
                set(begin, end, d, rule);
                continue;
            }
            Rule::Ask ask{block, begin, end};
            for (std::size_t i = begin; i < end; ++i) {
                ask.line = i;
                for (std::size_t r = 0; r < std::size(kRules) && lines[i].direction == 0; ++r) {
                    if (kRules[r].of != Rule::Of::Line) continue;
                    lines[i].direction = kRules[r].decide(ask);
                    lines[i].rule = static_cast<int>(r);
                }
            }
        }
        // The rows of each table, a grid of cells, whatever their paragraphs said. A chart whose
        // rows hold cells in some of its columns is none.
        for (std::size_t begin = first; begin < last;) {
            std::size_t end = begin + 1;
            while (end < last && block.continuesGrid(end)) ++end;
            if (!lines[begin].row()) {
                ++begin;
                continue;
            }
            const Rule::Ask ask{block, begin, end};
            for (std::size_t r = 0; r < std::size(kRules); ++r) {
                if (kRules[r].of != Rule::Of::Table) continue;
                if (const int d = kRules[r].decide(ask); d != 0) {
                    for (std::size_t i = begin; i < end; ++i) set(i, i + 1, d, static_cast<int>(r));
                    break;
                }
            }
            begin = end;
        }
        first = last;
    }
}

void ReadingOrder::apply(std::vector<Decision>* trace, Buffers* buffers) {
    if (text_.size() != textProperties_.size()) return;
    // Nothing to do for a page without right-to-left letters, nearly every page.
    if (!anyRightToLeft(text_, 0, text_.size())) return;
    std::unique_ptr<Work> own;
    if (buffers && buffers->work_)
        buffers->work_->clear();
    else
        (buffers ? buffers->work_ : own) = std::make_unique<Work>();
    Work& order = buffers ? *buffers->work_ : *own;
    order.tracing = trace != nullptr;
    measureLines(order);
    decideLineDirections(order.lines, order.cells);
    order.marksAfter = marksFollowTheirLetters(order);
    order.text.reserve(text_.size());
    order.boxes.reserve(text_.size());
    for (std::size_t i = 0; i < order.lines.size(); ++i) {
        const Line& line = order.lines[i];
        const std::size_t from = order.text.size();
        const int goesOnWith =
            line.endsParagraph || i + 1 == order.lines.size() ? 0 : order.lines[i + 1].firstLetter(line.direction);
        order.placed.clear();
        appendInReadingOrder(line, goesOnWith, order);
        if (line.rightToLeft == 0) continue;
        const std::size_t to = order.text.size() - (line.next > line.end);
        order.rightToLeftLines.push_back({from, to, line.direction, trace ? trace->size() : std::string::npos});
        if (trace)
            trace->push_back(Decision{i, line.paragraphBegin, line.paragraphEnd, line.direction,
                                      line.rule >= 0 ? kRules[line.rule].name : std::string_view("none"),
                                      order.text.substr(from, to - from), std::move(order.placed)});
    }
    readMirroredPairsAsTyped(order, trace);
    // The page's text as it was drawn stays behind as room for the next page's.
    text_.swap(order.text);
    textProperties_.swap(order.boxes);
}

std::vector<std::string_view> ReadingOrder::ruleNames() {
    std::vector<std::string_view> names;
    for (const Rule& rule : kRules) names.push_back(rule.name);
    return names;
}

std::string ReadingOrder::describe(const std::vector<Decision>& trace) {
    std::string out;
    for (const Decision& d : trace) {
        out += "line " + std::to_string(d.line) + " (paragraph " + std::to_string(d.paragraphBegin) + "-" +
               std::to_string(d.paragraphEnd - 1) + ") " + (d.direction < 0 ? "rtl" : "ltr") + " by " +
               std::string(d.rule) + ": " + fnd::utf16ToUtf8(d.text) + "\n";
        for (const Placed& p : d.placed)
            out += "  \"" + fnd::utf16ToUtf8(p.text) + "\" by " + std::string(p.rule) + "\n";
    }
    return out;
}

bool ReadingOrder::sameBlock(const Line& a, const Line& b) {
    const double em = std::max(a.em, b.em);
    return a.placed && b.placed && along(a.dir, b.dir) > 0.999 &&
           std::abs(a.across - b.across) <= kBlockLeadRatio * em && a.lo < b.hi && b.lo < a.hi;
}

bool ReadingOrder::marksFollowTheirLetters(const Work& order) const {
    // Text shaped left to right and set in visual order by the typesetter has each mark after its
    // letter, where the letter left the pen; a producer that shapes right to left and places the
    // marks itself moves the pen for them and draws them before their letter. A page holds the
    // one or the other. Older XeTeX drew each mark before its letter and at the pen as well, where
    // the letter before it ended and its own starts: a word drawn in visual order that ends with
    // a mark has its marks after their letters, one that starts with a mark before them, and a
    // mark with an advance that the next glyph is drawn back over stands on that glyph.
    std::size_t marks = 0, atPen = 0, after = 0, before = marks_.onNext;
    for (const Piece& piece : order.pieces) {
        if (piece.back || !piece.run) continue;
        std::size_t first = piece.to, last = piece.to;
        for (std::size_t i = piece.from; i < piece.to; ++i) {
            if (order.continues[i]) continue;
            if (first == piece.to) first = i;
            last = i;
            if (!order.mark(i)) continue;
            ++marks;
            atPen += order.atPen[i];
        }
        if (first == piece.to) continue;
        before += order.mark(first);
        after += order.mark(last);
    }
    return marks > 0 && atPen == marks && after > before;
}

bool ReadingOrder::joinsAcross(const std::u16string& text, std::size_t from, std::size_t to) {
    if (from == 0 || to >= text.size()) return false;
    const auto joins = [](UChar32 c) {
        const auto type = u_getIntPropertyValue(c, UCHAR_JOINING_TYPE);
        return type == U_JT_DUAL_JOINING || type == U_JT_RIGHT_JOINING || type == U_JT_LEFT_JOINING ||
               type == U_JT_JOIN_CAUSING;
    };
    std::size_t letter = from;
    UChar32 c = 0;
    do {
        U16_PREV(text.data(), 0, letter, c);
    } while (letter > 0 && u_getIntPropertyValue(c, UCHAR_JOINING_TYPE) == U_JT_TRANSPARENT);
    UChar32 after;
    U16_GET(text.data(), 0, to, text.size(), after);
    return joins(c) && joins(after);
}

bool ReadingOrder::overdrawnSpace(const Piece* before, std::size_t p, std::size_t pieceEnd, const Work& order) const {
    const Piece& piece = order.pieces[p];
    if (!before || !before->run || !piece.run || p + 1 >= pieceEnd || !order.pieces[p + 1].run) return false;
    for (std::size_t i = piece.from; i < piece.to; ++i)
        if (!isSeparator(text_[i])) return false;
    // A glyph of unknown text beside a lone space (a font's final form with no Unicode) hides
    // whether the letters join: XeTeX kerns a word space away before such a final yeh just as it
    // draws a non-joiner, so the page alone cannot tell them apart, and the space stays.
    if (piece.to == piece.from + 1 && piece.from > 0 && piece.to < text_.size()) {
        const char16_t left = text_[piece.from - 1], right = text_[piece.to];
        if ((left == u'\uFFFD' && !isSeparator(right)) || (right == u'\uFFFD' && !isSeparator(left))) return false;
    }
    const DrawnRun &space = *piece.run, &left = *before->run, &right = *order.pieces[p + 1].run;
    const double reach = kOverRatio * std::max({left.emHi, space.emLo, right.emLo});
    return space.hi - space.lo > kWordSpaceRatio * space.emLo && std::abs(left.hi - space.lo) <= reach &&
           std::abs(right.lo - space.lo) <= reach;
}

void ReadingOrder::layOutGlyphs(std::size_t pieceBegin, std::size_t pieceEnd, Work& order) const {
    // The text the pieces cover (a line, or one cell of a table's row): marks find owners in it.
    std::size_t spanBegin = std::string::npos, spanEnd = 0;
    for (std::size_t p = pieceBegin; p < pieceEnd; ++p) {
        spanBegin = std::min(spanBegin, order.pieces[p].from);
        spanEnd = std::max(spanEnd, order.pieces[p].to);
    }
    order.glyphs.clear();
    order.attached.clear();
    order.owned.clear();
    order.spaces.clear();
    const Piece* before = nullptr;
    for (std::size_t p = pieceBegin; p < pieceEnd; ++p) {
        const Piece& piece = order.pieces[p];
        // It still parts the pieces for the line's order (each piece of such a number is read
        // where it stands), but holds no text.
        // Only a piece of spaces may be one: most are words, which leave at their first character.
        if ((piece.to == piece.from || isSeparator(text_[piece.from])) && overdrawnSpace(before, p, pieceEnd, order)) {
            order.glyphs.push_back(LineGlyph{piece.from, piece.from, -1, false});
            order.glyphs.back().joiner = joinsAcross(text_, piece.from, piece.to);
            continue;
        }
        // A space in the gap between two words that stand apart. A glyph with no letter, digit or
        // space drawn over the end of a word (a piece of a large delimiter) is no word of its own.
        // Runs that meet end to end may overlap by a rounding of their places (Writer).
        const bool over = before && before->run && piece.run &&
                          piece.run->lo < before->run->hi - kOverRatio * std::max(before->run->emHi, piece.run->emLo);
        bool letters = false;
        for (std::size_t i = piece.from; i < piece.to && !letters; ++i)
            letters = order.alnum(i) || isSeparator(text_[i]) || inWord(text_[i]);
        // A number set below or above the words stands apart from the word it stands under or
        // over, and from the next one, however close they come along the line.
        const bool apart = before && before->run && piece.run && before->run->apart != piece.run->apart;
        if (before && before->run && piece.run && (!over || apart) && !isSeparator(text_[before->to - 1]) &&
            !isSeparator(text_[piece.from])) {
            const DrawnRun &a = *before->run, &b = *piece.run;
            const double width = std::max(0.0, b.lo - a.hi);
            if (apart || width > kWordSpaceRatio * std::max(a.emHi, b.emLo)) {
                order.spaces.push_back(spaceAfter(a, width));
                // Drawn in visual order, marks come before their letter: those at the end of a
                // word belong to the letter after the space.
                std::size_t at = order.glyphs.size();
                while (at > 0 && order.glyphs[at - 1].visual && order.mark(order.glyphs[at - 1].from))
                    --at;
                order.glyphs.insert(order.glyphs.begin() + static_cast<std::ptrdiff_t>(at),
                                    LineGlyph{0, 0, static_cast<int>(order.spaces.size() - 1), false});
            }
        }
        if (!over || letters) before = &piece;
        bool visual = false;
        for (std::size_t i = piece.from; i < piece.to && !piece.back; ++i) {
            if (const int d = order.direction(i); d != 0) {
                visual = d < 0;
                break;
            }
        }
        // One glyph with its characters, and the marks that follow it in reading order: in a run
        // drawn leftwards, and in one drawn rightwards when marks follow their letter.
        const bool marksFollow = piece.back || order.marksAfter;
        // A mark of no width drawn at the pen goes to the glyph the drawing order gives it to in
        // this run: the one that left the pen there, or the one drawn next at it; where both
        // were, the page's way decides.
        auto ownerOf = [&](std::size_t i) {
            if (order.ownersOf.empty() || order.continues[i] || !order.mark(i) || order.ownersOf[i] == 0)
                return std::string::npos;
            const MarkOwners* o = &(*marks_.owners)[order.ownersOf[i] - 1];
            std::size_t owner = o->before != std::string::npos ? o->before : o->after;
            if (o->before != std::string::npos && o->after != std::string::npos && !marksFollow) owner = o->after;
            if (owner < spanBegin || owner >= spanEnd) return std::string::npos;
            // Where the page's way puts the mark on the same letter anyway, it stays in its place.
            const std::size_t from = std::min(owner, i) + 1, to = std::max(owner, i);
            bool besideIt = owner >= piece.from && owner < piece.to;
            for (std::size_t k = from; k < to && besideIt; ++k)
                besideIt = order.continues[k] || order.mark(k);
            return besideIt && (owner < i) == marksFollow ? std::string::npos : owner;
        };
        const std::size_t first = order.glyphs.size();
        // A number set off the line reads as it stands, whatever the line's way.
        if (piece.run && piece.run->apart) {
            order.glyphs.push_back(LineGlyph{piece.from, piece.to, -1, false});
            order.glyphs.back().run = piece.run;
            continue;
        }
        for (std::size_t i = piece.from; i < piece.to;) {
            std::size_t next = i + 1;
            while (next < piece.to && order.continues[next]) ++next;
            if (const std::size_t owner = ownerOf(i); owner != std::string::npos) {
                order.owned.emplace_back(owner, i);
                i = next;
                continue;
            }
            while (next < piece.to && (order.continues[next] || (marksFollow && order.mark(next) &&
                                                                 ownerOf(next) == std::string::npos)))
                ++next;
            order.glyphs.push_back(LineGlyph{i, next, -1, visual});
            order.glyphs.back().run = piece.run;
            i = next;
        }
        if (piece.back) std::reverse(order.glyphs.begin() + static_cast<std::ptrdiff_t>(first), order.glyphs.end());
        // A space drawn on its own parts the words where it stands: the letters and marks laid
        // out before it that stand past its middle go after it (not leaders drawn over it). Writer/Web draws a line's spaces first, then
        // its glyphs from the left, each mark before its letter: a word's final vowel, drawn over
        // the word's last letter, comes right after the word on its left, and a letter may stand
        // over the space's start (a narrow space of the letters' font, drawn in another one).
        if (piece.run && first < order.glyphs.size() &&
            std::all_of(text_.begin() + static_cast<std::ptrdiff_t>(piece.from),
                        text_.begin() + static_cast<std::ptrdiff_t>(piece.to), [](char16_t c) { return isSeparator(c); })) {
            const double middle = (piece.run->lo + piece.run->hi) / 2;
            std::size_t at = first;
            while (at > 0 && order.glyphs[at - 1].space < 0 && order.glyphs[at - 1].visual) {
                if (!order.alpha(order.glyphs[at - 1].from) && !order.mark(order.glyphs[at - 1].from)) break;
                const gfx::Rect box = textProperties_[order.glyphs[at - 1].from].rect();
                const gfx::Point centre(box.origin.x + box.size.width / 2, box.origin.y + box.size.height / 2);
                if (along(centre, piece.run->dir) <= middle) break;
                --at;
            }
            std::rotate(order.glyphs.begin() + static_cast<std::ptrdiff_t>(at),
                        order.glyphs.begin() + static_cast<std::ptrdiff_t>(first), order.glyphs.end());
        }
    }
    // Each mark given to a glyph elsewhere on the line follows that glyph's characters; owners
    // are glyph starts, so each lies in one glyph (or else the nearest before it takes the mark).
    if (order.owned.empty()) return;
    // A glyph's marks read in the order drawn, those drawn before it first.
    std::stable_sort(order.owned.begin(), order.owned.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<std::size_t>& byText = order.byText;
    byText.clear();
    for (std::size_t u = 0; u < order.glyphs.size(); ++u)
        if (order.glyphs[u].space < 0) byText.push_back(u);
    if (byText.empty()) return;
    const auto textOrder = [&](std::size_t a, std::size_t b) { return order.glyphs[a].from < order.glyphs[b].from; };
    std::sort(byText.begin(), byText.end(), textOrder);
    std::size_t k = 0;
    for (std::size_t n = 0; n < byText.size(); ++n) {
        LineGlyph& g = order.glyphs[byText[n]];
        g.marksFrom = order.attached.size();
        const std::size_t until = n + 1 < byText.size() ? order.glyphs[byText[n + 1]].from : spanEnd;
        for (; k < order.owned.size() && (order.owned[k].first < until || n + 1 == byText.size()); ++k) {
            std::size_t end = order.owned[k].second + 1;
            while (end < spanEnd && order.continues[end]) ++end;
            order.attached.emplace_back(order.owned[k].second, end);
        }
        g.marksTo = order.attached.size();
    }
}

void ReadingOrder::append(std::size_t from, std::size_t to, Work& order) const {
    // Most glyphs are one character: no range to copy.
    if (to == from + 1) {
        order.text.push_back(text_[from]);
        order.boxes.push_back(textProperties_[from]);
        return;
    }
    order.text.append(text_, from, to - from);
    order.boxes.insert(order.boxes.end(), textProperties_.begin() + static_cast<std::ptrdiff_t>(from),
                       textProperties_.begin() + static_cast<std::ptrdiff_t>(to));
}

// A glyph's characters, then the marks the drawing order gives it from elsewhere. In line: it is
// asked of every glyph of a right-to-left line.
[[gnu::always_inline]] inline void ReadingOrder::appendGlyph(const LineGlyph& g, Work& order) const {
    if (g.joiner) {
        order.text.push_back(u'\u200C');
        order.boxes.push_back(textProperties_[g.from]);
        return;
    }
    // Most glyphs are one character with no mark given from elsewhere.
    if (g.to == g.from + 1 && g.marksFrom == g.marksTo) {
        order.text.push_back(text_[g.from]);
        order.boxes.push_back(textProperties_[g.from]);
        return;
    }
    append(g.from, g.to, order);
    for (std::size_t m = g.marksFrom; m < g.marksTo; ++m) append(order.attached[m].first, order.attached[m].second, order);
}

void ReadingOrder::appendInReadingOrder(const Line& line, int goesOnWith, Work& order) const {
    auto append = [&](std::size_t from, std::size_t to) { this->append(from, to, order); };
    if (line.pieceBegin == line.pieceEnd) {
        // A line of Latin letters alone stands as drawn; where it ends a right-to-left paragraph,
        // the punctuation at its left end, against the word it closes, closes that paragraph and
        // goes last (not a row of leader dots).
        std::size_t from = line.begin;
        while (from < line.end && isSeparator(text_[from])) ++from;
        const std::size_t closing = from;
        while (from < line.end && closesSentence(text_[from])) ++from;
        if (line.direction >= 0 || !line.endsParagraph || line.closes >= 0 || from == line.end ||
            !order.alnum(from))
            from = closing;
        append(line.begin, closing);
        append(from, line.end);
        append(closing, from);
        append(line.end, line.next);
        return;
    }
    if (line.row()) {
        // A table's row: its cells one after the other in the row's direction, each read in its
        // own, a space in the gap between two. Every wide gap of a row parts what it reads apart,
        // also one no row beside it matches (a code in a first column the row above leaves
        // empty): only the columns the rows share make its grid. xelatex-letter-table.
        std::vector<Cell>& parts = order.parts;
        parts.clear();
        parts.emplace_back().pieceBegin = line.pieceBegin;
        for (std::size_t g = line.gapBegin; g < line.gapEnd; ++g) parts.emplace_back().pieceBegin = order.gaps[g].piece;
        for (std::size_t c = 0; c < parts.size(); ++c)
            measureCell(parts[c], c + 1 < parts.size() ? parts[c + 1].pieceBegin : line.pieceEnd, order);
        const std::size_t n = parts.size();
        for (std::size_t k = 0; k < n; ++k) {
            const Cell& cell = parts[line.direction < 0 ? n - 1 - k : k];
            // The space between two cells, unless one of them brings its own.
            std::size_t space = std::u16string::npos;
            if (k > 0 && !order.text.empty() && !isSeparator(order.text.back())) {
                const Cell& left = line.direction < 0 ? cell : parts[k - 1];
                const Cell& right = line.direction < 0 ? parts[n - k] : cell;
                space = order.text.size();
                order.text.push_back(u' ');
                order.boxes.push_back(spaceAfter(*left.last, right.lo - left.hi));
            }
            layOutGlyphs(cell.pieceBegin, cell.pieceEnd, order);
            if (!appendGlyphsInReadingOrder(cell.own() != 0 ? cell.own() : line.direction, 0, order)) {
                for (const LineGlyph& g : order.glyphs) appendGlyph(g, order);
            }
            // Only a space put in here is taken back (none before a row's first cell).
            if (space != std::u16string::npos && space + 1 < order.text.size() &&
                isSeparator(order.text[space + 1])) {
                order.text.erase(space, 1);
                order.boxes.erase(order.boxes.begin() + static_cast<std::ptrdiff_t>(space));
            }
        }
        append(line.end, line.next);
        return;
    }
    layOutGlyphs(line.pieceBegin, line.pieceEnd, order);
    if (!appendGlyphsInReadingOrder(line.direction, goesOnWith, order)) {
        append(line.begin, line.next);
        return;
    }
    append(line.end, line.next);
}

// A line laid out (order.units, one for each of order.glyphs, from the left) whose neutrals the
// neutral rules settle, and the rule at work, which each unit it places is traced to.
struct ReadingOrder::Settle {
    const ReadingOrder& self;
    int direction, goesOnWith;
    Work& order;
    std::ptrdiff_t n;
    int rule = -1;
    mutable int leftToRight = -1;  // whether a unit reads left to right, -1 not known

    char16_t& at(std::ptrdiff_t k) const { return order.units[static_cast<std::size_t>(k)]; }
    // The first run of the stretch the glyph at k was drawn in (npos for a glyph of no run).
    std::size_t stretchOf(std::ptrdiff_t k) const {
        const DrawnRun* run = order.glyphs[static_cast<std::size_t>(k)].run;
        return run ? order.stretch[static_cast<std::size_t>(run - self.runs_.data())] : std::string::npos;
    }
    // The piece of text the producer set as one (marks_.settings) the glyph at u was drawn in: the
    // index of the first piece that starts after its text.
    std::size_t settingOf(std::ptrdiff_t u) const {
        return order.setting[order.glyphs[static_cast<std::size_t>(u)].from];
    }
    // The strong direction of the unit at k (strongDirection).
    int strong(std::ptrdiff_t k) const {
        const auto c = order.unitClass[static_cast<std::size_t>(k)];
        return c == U_LEFT_TO_RIGHT ? 1 : c == U_RIGHT_TO_LEFT || c == U_RIGHT_TO_LEFT_ARABIC ? -1 : 0;
    }
    // Whether a unit has the class c: the rules that place only digits, or signs, have nothing to
    // do on a line without one.
    bool any(UCharDirection c) const {
        return std::find(order.unitClass.begin(), order.unitClass.end(), c) != order.unitClass.end();
    }
    // Gives the unit at k the class of `unit`, by the rule at work or the one given.
    void place(std::ptrdiff_t k, char16_t unit, int by = -1) {
        if (strongDirection(unit) > 0) leftToRight = 1;
        else if (strong(k) > 0) leftToRight = -1;
        at(k) = unit;
        order.unitClass[static_cast<std::size_t>(k)] = static_cast<std::uint8_t>(charDirection(unit));
        if (!order.placedBy.empty()) order.placedBy[static_cast<std::size_t>(k)] = by >= 0 ? by : rule;
    }
    // Whether a unit reads left to right: the rules of a formula's or a Latin word's numbers and
    // signs place nothing on a line without one.
    // Asked again only after a unit that did was placed otherwise.
    bool anyLeftToRight() const {
        if (leftToRight < 0) leftToRight = any(U_LEFT_TO_RIGHT);
        return leftToRight != 0;
    }
    bool digit(std::ptrdiff_t k) const {
        return k >= 0 && k < n && order.glyphs[static_cast<std::size_t>(k)].space < 0 &&
               charDirection(at(k)) == U_EUROPEAN_NUMBER;
    }
    // Whether the glyph at k is a space the glyph after it was drawn back over: it took no room.
    bool roomlessSpace(std::ptrdiff_t k) const {
        if (k < 0 || k + 1 >= n) return false;
        const LineGlyph &g = order.glyphs[static_cast<std::size_t>(k)], &next = order.glyphs[static_cast<std::size_t>(k + 1)];
        if (g.space >= 0 || next.space >= 0 || self.text_[g.from] != u' ') return false;
        const gfx::Rect space = self.textProperties_[g.from].rect();
        const gfx::Rect over = space.intersection(self.textProperties_[next.from].rect());
        // Most of it: a glyph's box reaches a little back over the space before it anyway.
        return !over.isNull() && over.size.width > space.size.width / 2 && over.size.height > 0;
    }
    // The number whose digit is at k, [first, end): its digits with the signs that join them, and
    // whether a space that took no room stands among them (a producer that laid the number out
    // piece by piece, as XeTeX sets a Persian decimal in a right-to-left line).
    struct Number {
        std::ptrdiff_t first, end;
        bool piecewise;
    };
    Number numberAt(std::ptrdiff_t k) const {
        Number number{k, k + 1, false};
        // The digit after the one at d on its side `step` that joins it, or -1: the next glyph,
        // or the one after a joining sign, spaces that took no room aside.
        const auto joined = [&](std::ptrdiff_t d, std::ptrdiff_t step, bool& roomless) -> std::ptrdiff_t {
            std::ptrdiff_t q = d + step;
            bool sign = false;
            for (; q >= 0 && q < n && !digit(q); q += step) {
                if (roomlessSpace(q)) {
                    roomless = true;
                } else if (!sign && order.glyphs[static_cast<std::size_t>(q)].space < 0 &&
                           joinsDigits(codePointAt(self.text_, order.glyphs[static_cast<std::size_t>(q)].from))) {
                    sign = true;
                } else {
                    return -1;
                }
            }
            return digit(q) ? q : -1;
        };
        for (const std::ptrdiff_t step : {-1, 1}) {
            std::ptrdiff_t d = k;
            for (bool roomless = false;;) {
                const std::ptrdiff_t q = joined(d, step, roomless);
                if (q < 0) break;
                number.piecewise = number.piecewise || roomless;
                d = q;
            }
            (step < 0 ? number.first : number.end) = step < 0 ? d : d + 1;
        }
        return number;
    }
};

// A rule that settles neutrals of a line the letters beside them leave to the paragraph; each
// places units as the letters they go with, asked in the order of kNeutralRules.
struct ReadingOrder::NeutralRule {
    std::string_view name;
    void (ReadingOrder::*settle)(Settle& s) const;
    bool rightToLeftOnly;
};

namespace {
// The index in kNeutralRules of the rule whose signs the one before it settles, word by word.
constexpr int kFormulaEndSigns = 5;
// The index of the rule that turns pairs of mirrored brackets round.
constexpr int kClosingFirst = 6;
}  // namespace

const ReadingOrder::NeutralRule ReadingOrder::kNeutralRules[] = {
    {"line-end punctuation after the next line's words", &ReadingOrder::settleLineEndPunctuation, false},
    {"quoted signs set left to right", &ReadingOrder::settleQuotedSigns, true},
    {"numbers of a formula", &ReadingOrder::settleFormulaNumbers, true},
    {"numbers set with a Latin word", &ReadingOrder::settleNumbersSetWithLatin, true},
    {"signs at both ends of a word", &ReadingOrder::settleSignsAtWordEnds, true},
    // Settled by the rule before it, word by word: a word is one or the other.
    {"signs at a formula's ends", nullptr, true},
    // Settled once the lines are read (readMirroredPairsAsTyped).
    {"brackets that read closing first", nullptr, true},
    {"number pieces drawn leftwards", &ReadingOrder::settleNumberPiecesDrawnLeftwards, true},
};

std::vector<std::string_view> ReadingOrder::neutralRuleNames() {
    std::vector<std::string_view> names;
    for (const NeutralRule& rule : kNeutralRules) names.push_back(rule.name);
    return names;
}

void ReadingOrder::settleNeutrals(int direction, int goesOnWith, Work& order) const {
    Settle s{*this, direction, goesOnWith, order, static_cast<std::ptrdiff_t>(order.units.size())};
    if (order.tracing) order.placedBy.assign(order.units.size(), -1);
    for (std::size_t r = 0; r < std::size(kNeutralRules); ++r) {
        const NeutralRule& rule = kNeutralRules[r];
        if (!rule.settle || (rule.rightToLeftOnly && direction >= 0)) continue;
        s.rule = static_cast<int>(r);
        (this->*rule.settle)(s);
    }
}

void ReadingOrder::settleLineEndPunctuation(Settle& s) const {
    const auto n = s.n;
    auto at = [&](std::ptrdiff_t k) -> char16_t& { return s.at(k); };
    const int direction = s.direction;
    // The letters around a neutral decide its direction, and the next line's first letter is one
    // of them: punctuation that closes the last word of a run of the other direction at the
    // line's end, before a space, reads with that run when the paragraph goes on in its
    // direction (a comma after a Latin title that a Hebrew paragraph's next line goes on with).
    if (direction != 0 && s.goesOnWith == -direction) {
        const std::ptrdiff_t step = direction < 0 ? 1 : -1;  // inwards from the end the line reads to
        std::ptrdiff_t last = -1;                            // the innermost letter of that run
        for (std::ptrdiff_t k = direction < 0 ? 0 : n - 1; k >= 0 && k < n; k += step) {
            const int d = s.strong(k);
            if (d == direction) break;
            if (d != 0) last = k;
        }
        std::ptrdiff_t p = last + step;
        while (last >= 0 && p >= 0 && p < n && closesSentence(at(p))) p += step;
        if (last >= 0 && p != last + step && p >= 0 && p < n && isSeparator(at(p)))
            for (std::ptrdiff_t q = last + step; q != p; q += step) s.place(q, direction < 0 ? u'a' : u'\u05D0');
    }
}

void ReadingOrder::settleQuotedSigns(Settle& s) const {
    Work& order = s.order;
    const auto n = s.n;
    auto at = [&](std::ptrdiff_t k) -> char16_t& { return s.at(k); };
    const auto stretchOf = [&](std::ptrdiff_t k) { return s.stretchOf(k); };
    // A sign in quotation marks that stand opening at its left and closing at its right in a
    // right-to-left line was set left to right, as a group of Latin words is: read back as the
    // paragraph's, its marks would change places. Such a group is drawn from its left, in the
    // font of its Latin words (XeTeX's \lr{`---' em-dash}), or in a run of its own (Writer, the
    // group marked left to right). Marks drawn from the right (pango draws right-to-left text in
    // its order) or with the line's right-to-left letters in their font (Writer draws a line
    // from its left in one font) stand as their writer typed them: a Hebrew writer's ”+“.
    for (std::ptrdiff_t k = 0; k < n; ++k) {
        const char16_t open = at(k);
        if (open != u'\u2018' && open != u'\u201C') continue;
        const char16_t close = open == u'\u2018' ? u'\u2019' : u'\u201D';
        std::ptrdiff_t e = k + 1;
        while (e < n && s.strong(e) == 0 && !isSeparator(at(e)) && !isQuotationMark(at(e)) &&
               at(e) != u'\u2019')
            ++e;
        if (e == k + 1 || e == n || at(e) != close) continue;
        const LineGlyph &left = order.glyphs[static_cast<std::size_t>(k)],
                        &right = order.glyphs[static_cast<std::size_t>(e)];
        const auto rightToLeftLetter = [&](const LineGlyph& g) {
            return g.space < 0 && order.direction(g.from) < 0;
        };
        const bool lettersFont = std::any_of(order.glyphs.begin(), order.glyphs.end(), [&](const LineGlyph& g) {
            return rightToLeftLetter(g) && order.font[g.from] == order.font[left.from];
        });
        bool withLetters = false;
        if (const std::size_t stretch = stretchOf(k); stretch != std::string::npos)
            for (std::ptrdiff_t u = 0; u < n && !withLetters; ++u)
                withLetters = stretchOf(u) == stretch && rightToLeftLetter(order.glyphs[static_cast<std::size_t>(u)]);
        // Between the paragraph's own letters, with no Latin word beside it to be set with, a
        // group drawn with those letters in the font of the sentence's spaces is the sentence's,
        // whatever font its marks come from (a browser takes them from the first font of its
        // list, a Latin one).
        const auto nearestLetter = [&](std::ptrdiff_t from, std::ptrdiff_t step) {
            for (std::ptrdiff_t u = from; u >= 0 && u < n; u += step)
                if (const int d = s.strong(u); d != 0) return d;
            return 0;
        };
        const bool amongOwnLetters = nearestLetter(k - 1, -1) <= 0 && nearestLetter(e + 1, 1) <= 0;
        // Whether the marks' font is the one the sentence's spaces or punctuation between its
        // own letters were drawn in, as a browser draws them in the first font of its list.
        // XeTeX draws no spaces and its sentence's punctuation in the letters' font: a group it
        // set left to right between right-to-left words (\lr{“-”}) keeps its marks' order.
        bool sentenceFont = false;
        for (std::ptrdiff_t u = 0; u < n && amongOwnLetters && !sentenceFont; ++u) {
            const LineGlyph& g = order.glyphs[static_cast<std::size_t>(u)];
            sentenceFont = (u < k || u > e) && g.space < 0 && order.font[g.from] == order.font[left.from] &&
                           (isSeparator(text_[g.from]) || closesSentence(text_[g.from])) &&
                           nearestLetter(u - 1, -1) <= 0 && nearestLetter(u + 1, 1) <= 0;
        }
        // A producer that draws a right-to-left line's runs one by one draws a group set left to
        // right after the words on its right and before those on its left, one that draws in
        // visual order after those on its left; one drawn after the words on both sides came
        // with the other glyphs of its font (Writer draws a line font by font).
        const auto neighbour = [&](std::ptrdiff_t from, std::ptrdiff_t step) -> const LineGlyph* {
            for (std::ptrdiff_t u = from; u >= 0 && u < n; u += step)
                if (order.glyphs[static_cast<std::size_t>(u)].space < 0 && !isSeparator(at(u)))
                    return &order.glyphs[static_cast<std::size_t>(u)];
            return nullptr;
        };
        const LineGlyph *onLeft = neighbour(k - 1, -1), *onRight = neighbour(e + 1, 1);
        const bool afterBoth = onLeft && onRight && std::max(onLeft->from, onRight->from) < std::min(left.from, right.from);
        if (right.from < left.from || (lettersFont && withLetters) ||
            (amongOwnLetters && ((withLetters && sentenceFont) || (!lettersFont && afterBoth)))) {
            k = e;
            continue;
        }
        for (std::ptrdiff_t q = k; q <= e; ++q) s.place(q, u'a');
        k = e;
    }
}

void ReadingOrder::settleFormulaNumbers(Settle& s) const {
    if (!s.anyLeftToRight() || !s.any(U_EUROPEAN_NUMBER)) return;
    Work& order = s.order;
    const auto n = s.n;
    auto at = [&](std::ptrdiff_t k) -> char16_t& { return s.at(k); };
    const auto stretchOf = [&](std::ptrdiff_t k) { return s.stretchOf(k); };
    // A number a math sign parts from a formula's Latin letters on either side ("x = 1",
    // "1 < x") is the formula's own, and reads in its order: a sign drawn in a font none of the
    // line's right-to-left letters is in makes a formula (TeX sets formulas in fonts of their
    // own; a producer that gives each direction its font gives the sign the one of the way it
    // took), and so do numbers taken into it. So is a number drawn in one word with the letters
    // ("U+0669", "columns=4"), or in one stretch of left-to-right text alone, as a producer draws
    // a run of that direction ("Windows 10 ~ 3"). Not a number of the sentence a sign in the
    // sentence's font parts from a Latin word ("פרק 3 = Genesis"), nor one beside a letter alone:
    // a unit set after its number in a right-to-left line stands left of it ("5 m").
    const auto latinStretch = [&](std::ptrdiff_t k) {
        const std::size_t first = stretchOf(k);
        return first != std::string::npos && order.latinStretch[first] ? first : std::string::npos;
    };
    // The fonts of the line's right-to-left letters, gathered at the first sign that asks.
    std::vector<std::uintptr_t>& fonts = order.rightToLeftFonts;
    fonts.clear();
    bool fontsGathered = false;
    const auto inOtherFont = [&](std::size_t u) {
        if (!std::exchange(fontsGathered, true))
            for (const LineGlyph& g : order.glyphs)
                if (g.space < 0 && order.direction(g.from) < 0 &&
                    std::find(fonts.begin(), fonts.end(), order.font[g.from]) == fonts.end())
                    fonts.push_back(order.font[g.from]);
        const std::uintptr_t font = order.font[order.glyphs[u].from];
        return !fonts.empty() && std::find(fonts.begin(), fonts.end(), font) == fonts.end();
    };
    // A sign drawn right after the glyph on its right and right before the one on its left was
    // drawn in a run of the sentence's way, whatever its font (pango sets a sign a Latin font
    // has in that font, and the right-to-left letters in a fallback one).
    const auto drawnLeftwards = [&](std::size_t u) {
        if (u == 0 || u + 1 >= order.glyphs.size()) return false;
        const LineGlyph& left = order.glyphs[u - 1];
        const LineGlyph& right = order.glyphs[u + 1];
        return left.space < 0 && right.space < 0 && right.to == order.glyphs[u].from && order.glyphs[u].to == left.from;
    };
    // A sign the producer set in a piece of no letter or digit, with a space it drew beside it
    // in such a piece, was set apart from the words on both sides: the bidirectional algorithm
    // sets the spaces and sign between a number typed after a right-to-left letter and a Latin
    // word as a run of their own ("פרק 3 = Genesis"), whatever font a stack gives them. TeX
    // draws no spaces, and a formula typed left to right is one run with its spaces ("x = 5").
    // The pieces holding a letter or digit, gathered once a line at the first sign that asks:
    // a line of many signs would walk the line for each otherwise.
    std::vector<std::size_t> lettered;
    bool letteredGathered = false;
    const auto setApart = [&](std::size_t u) {
        const std::vector<std::size_t>* settings = marks_.settings;
        if (!settings || settings->empty()) return false;
        const auto settingOf = [&](std::size_t v) { return s.settingOf(static_cast<std::ptrdiff_t>(v)); };
        if (!std::exchange(letteredGathered, true)) {
            for (std::size_t v = 0; v < order.glyphs.size(); ++v)
                if (order.glyphs[v].space < 0 && order.alnum(order.glyphs[v].from) &&
                    (lettered.empty() || lettered.back() != settingOf(v)))
                    lettered.push_back(settingOf(v));
            std::ranges::sort(lettered);
        }
        const auto bare = [&](std::size_t setting) { return !std::ranges::binary_search(lettered, setting); };
        const auto drawnSpace = [&](std::size_t v) {
            return v < order.glyphs.size() && order.glyphs[v].space < 0 && text_[order.glyphs[v].from] == u' ' &&
                   bare(settingOf(v));
        };
        return bare(settingOf(u)) && ((u > 0 && drawnSpace(u - 1)) || drawnSpace(u + 1));
    };
    std::vector<std::uint8_t>& formula = order.formula;  // a number taken into a formula
    formula.assign(order.units.size(), 0);
    for (const std::ptrdiff_t step : {1, -1}) {
        // After a Latin letter (or a number taken into a formula): whether a formula's sign came
        // since, or the number was one, the run and stretch it was drawn in, and whether a sign
        // came since.
        bool latin = false, ofFormula = false, afterSign = false;
        const DrawnRun* run = nullptr;
        std::size_t stretch = std::string::npos;
        for (std::ptrdiff_t k = step > 0 ? 0 : n - 1; k >= 0 && k < n; k += step) {
            const auto u = static_cast<std::size_t>(k);
            if (const int d = s.strong(k); d != 0) {
                latin = d > 0;
                ofFormula = latin && formula[u];
                run = latin ? order.glyphs[u].run : nullptr;
                stretch = latin ? latinStretch(k) : std::string::npos;
                afterSign = false;
            } else if (charType(at(k)) == U_MATH_SYMBOL) {
                afterSign = latin;
                ofFormula = ofFormula || (latin && inOtherFont(u) && !drawnLeftwards(u) && !setApart(u));
            } else if (afterSign && s.digit(k)) {
                // A number goes whole, its digits with the signs that join them, or not at all.
                const Settle::Number number = s.numberAt(k);
                bool taken = true;
                for (std::ptrdiff_t q = number.first; q < number.end && taken; ++q)
                    taken = !s.digit(q) || ofFormula || (run && order.glyphs[static_cast<std::size_t>(q)].run == run) ||
                            (stretch != std::string::npos && latinStretch(q) == stretch);
                for (std::ptrdiff_t q = number.first; q < number.end && taken; ++q) {
                    s.place(q, u'a');
                    formula[static_cast<std::size_t>(q)] = ofFormula;
                }
                k = step > 0 ? number.end - 1 : number.first;
            }
        }
    }
}

void ReadingOrder::settleNumbersSetWithLatin(Settle& s) const {
    const std::vector<std::size_t>* settings = marks_.settings;
    if (!settings || settings->empty() || s.n == 0 || !s.anyLeftToRight() || !s.any(U_EUROPEAN_NUMBER)) return;
    Work& order = s.order;
    const auto n = s.n;
    auto at = [&](std::ptrdiff_t k) -> char16_t& { return s.at(k); };
    // A number right of a Latin word, with signs and spaces between them, reads in the word's
    // order where the producer set them as one left-to-right run ("PostgreSQL 16", "x = 5"):
    // the bidirectional algorithm sets a number typed after a right-to-left letter, and the
    // spaces beside it, as runs of their own ("פרק 3 = Genesis", "16 GB" typed number first),
    // which draw the same picture. A run shaped in several fonts is set piece by piece; a
    // space or sign at the end of a piece with a Latin letter or digit in it, or at the start
    // of one, was set in that piece's run. Pieces with right-to-left letters on the line say
    // nothing (a producer that sets a whole line as one).
    std::size_t lineFrom = text_.size(), lineTo = 0;
    for (const LineGlyph& g : order.glyphs)
        if (g.space < 0) {
            lineFrom = std::min(lineFrom, g.from);
            lineTo = std::max(lineTo, g.to);
        }
    if (lineFrom >= lineTo) return;
    const auto settingAt = [&](std::size_t i) {
        return static_cast<std::size_t>(std::upper_bound(settings->begin(), settings->end(), i) - settings->begin());
    };
    const std::size_t first = settingAt(lineFrom);
    if (first == 0) return;
    // By setting (from `first`): 1 right-to-left letters on the line, 2 a Latin letter or a
    // digit and none of those, 0 neither; -1 not yet asked.
    std::vector<std::int8_t> holds(settingAt(lineTo - 1) - first + 1, -1);
    const auto what = [&](std::size_t k) {
        std::int8_t& h = holds[k - first];
        if (h >= 0) return h;
        const std::size_t from = std::max((*settings)[k - 1], lineFrom);
        const std::size_t to = std::min(k < settings->size() ? (*settings)[k] : text_.size(), lineTo);
        h = 0;
        for (std::size_t i = from; i < to && h != 1; ++i) {
            if (order.direction(i) < 0) h = 1;
            else if (order.direction(i) > 0 || order.digit(i)) h = 2;
        }
        return h;
    };
    const auto settingOf = [&](std::ptrdiff_t u) { return s.settingOf(u); };
    const auto neutral = [&](std::ptrdiff_t k) {
        return s.strong(k) == 0 && charDirection(at(k)) != U_EUROPEAN_NUMBER;
    };
    // Whether the glyphs at a and a + 1 were set in one run.
    const auto together = [&](std::ptrdiff_t a) {
        const std::size_t sa = settingOf(a), sb = settingOf(a + 1);
        if (what(sa) == 1 || what(sb) == 1) return false;
        return sa == sb || (neutral(a) && what(sa) == 2) || (neutral(a + 1) && what(sb) == 2);
    };
    // From the last Latin letter (or number placed with one): whether every glyph since was
    // drawn, and set in one run with the one before it, and whether a sign or space came since.
    // Digits right against a Latin letter read with it anyway. A number goes whole, its digits
    // with the signs that join them, or not at all: one the producer laid out piece by piece
    // was not set with the word. So do the numbers in brackets opened since the word: with the
    // bracket that closes them where it was set with them ("v(2;0;2)"), else none ("v(2; 0; 2)",
    // where the next number is drawn apart). A bracket that does not close before the next
    // right-to-left letter is no such group ("f(2 מחזירה"): its numbers go with the word.
    bool set = false, parted = false;
    int open = 0;
    std::vector<std::pair<std::ptrdiff_t, std::ptrdiff_t>>& waiting = order.waitingNumbers;
    waiting.clear();
    const auto closesLater = [&](std::ptrdiff_t from) {
        int depth = open;
        for (std::ptrdiff_t q = from; q < n; ++q) {
            if (order.glyphs[static_cast<std::size_t>(q)].space >= 0) continue;
            if (s.strong(q) < 0) return false;
            const auto bracket = u_getIntPropertyValue(at(q), UCHAR_BIDI_PAIRED_BRACKET_TYPE);
            if (bracket == U_BPT_OPEN) ++depth;
            else if (bracket == U_BPT_CLOSE && --depth == 0) return true;
        }
        return false;
    };
    // At a break at k (n: the line's end).
    const auto broken = [&](std::ptrdiff_t k) {
        if (!waiting.empty() && !closesLater(k))
            for (const auto& [first, end] : waiting)
                for (std::ptrdiff_t q = first; q < end; ++q) s.place(q, u'a');
        open = 0;
        waiting.clear();
    };
    for (std::ptrdiff_t k = 0; k < n; ++k) {
        if (order.glyphs[static_cast<std::size_t>(k)].space >= 0) {
            set = false;
            broken(k);
            continue;
        }
        if (const int d = s.strong(k); d != 0) {
            if (!set || d < 0) broken(k);
            set = d > 0;
            parted = false;
            continue;
        }
        set = set && together(k - 1);
        if (!set) broken(k);
        if (!s.digit(k)) {
            parted = true;
            if (!set) continue;
            const auto bracket = u_getIntPropertyValue(at(k), UCHAR_BIDI_PAIRED_BRACKET_TYPE);
            if (bracket == U_BPT_OPEN) ++open;
            if (bracket != U_BPT_CLOSE || open == 0 || --open > 0 || waiting.empty()) continue;
            for (const auto& [first, end] : waiting)
                for (std::ptrdiff_t q = first; q < end; ++q) s.place(q, u'a');
            s.place(k, u'a');
            waiting.clear();
            continue;
        }
        const Settle::Number number = s.numberAt(k);
        // Its own digits and signs may each be a piece of their own (a separator a font list takes
        // from another font, Writer's pieces of a time): only right-to-left letters part them.
        for (std::ptrdiff_t q = k + 1; q < number.end; ++q)
            set = set && what(settingOf(q - 1)) != 1 && what(settingOf(q)) != 1;
        if (set && parted && !number.piecewise) {
            if (open > 0) waiting.emplace_back(k, number.end);
            else
                for (std::ptrdiff_t q = k; q < number.end; ++q) s.place(q, u'a');
        }
        if (!set) broken(number.end);
        k = number.end - 1;
    }
    broken(n);
}

void ReadingOrder::settleNumberPiecesDrawnLeftwards(Settle& s) const {
    // ConTeXt lays a number out in a right-to-left line piece by piece, leftwards in the order
    // typed ("192", ".", "168", ".", "1", ".", "1"), each piece's digits drawn rightwards: the page
    // shows "1.1.168.192", but the drawing order tells how it was typed. A number drawn so whole
    // has its signs part the pieces as the line's letters do, once a piece of two digits or more
    // drawn rightwards on the line shows the way: pieces of one digit alone ("2.4.1") tell
    // nothing, as a line drawn glyph by glyph from its right end draws them the same.
    if (!s.any(U_EUROPEAN_NUMBER)) return;
    const auto& glyphs = s.order.glyphs;
    const auto from = [&](std::ptrdiff_t k) { return glyphs[static_cast<std::size_t>(k)].from; };
    // Whether a number so drawn has a piece of two digits or more; with `place`, its signs placed.
    const auto drawnLeftwards = [&](bool place) {
        bool shown = false;
        for (std::ptrdiff_t k = 0; k < s.n; ++k) {
            if (!s.digit(k)) continue;
            const Settle::Number number = s.numberAt(k);
            k = number.end - 1;
            if (number.piecewise) continue;
            // From the right: each piece or sign drawn after the one on its right.
            bool leftwards = true, signs = false, rightwardsPiece = false;
            std::size_t drawnBefore = 0;  // past the last glyph of the pieces on the right
            for (std::ptrdiff_t q = number.end; q > number.first && leftwards;) {
                std::ptrdiff_t piece = q - 1;
                if (s.digit(piece))
                    while (piece > number.first && s.digit(piece - 1)) --piece;
                else
                    signs = true;
                for (std::ptrdiff_t d = piece; d + 1 < q && leftwards; ++d) leftwards = from(d) < from(d + 1);
                leftwards = leftwards && (q == number.end || from(piece) >= drawnBefore);
                rightwardsPiece = rightwardsPiece || q - piece > 1;
                drawnBefore = from(q - 1) + 1;
                q = piece;
            }
            if (!leftwards || !signs) continue;
            shown = shown || rightwardsPiece;
            if (!place) continue;
            for (std::ptrdiff_t q = number.first; q < number.end; ++q)
                if (!s.digit(q)) s.place(q, u'\u05D0');
        }
        return shown;
    };
    if (drawnLeftwards(false)) drawnLeftwards(true);
}

void ReadingOrder::settleSignsAtWordEnds(Settle& s) const {
    const auto maySign = [](char16_t u) { return charType(u) == U_MATH_SYMBOL || u == 0x2016; };  // formulaSign
    if (!s.anyLeftToRight() || std::none_of(s.order.units.begin(), s.order.units.end(), maySign)) return;
    Work& order = s.order;
    const auto n = s.n;
    auto at = [&](std::ptrdiff_t k) -> char16_t& { return s.at(k); };
    const auto stretchOf = [&](std::ptrdiff_t k) { return s.stretchOf(k); };
    // A formula set left to right keeps the signs at its ends that stand against its own letters
    // or digits (the bars of a norm, "||i|| = 1cm"): read as the paragraph's, they would go to its
    // other end. The sentence's punctuation, brackets and quotes are not such signs, nor one drawn
    // apart from the word it stands against: a producer that lays a sign of the paragraph's way
    // out on its side of a Latin word ("=DEBUG" set "DEBUG=") draws it with the words of that way.
    const auto sameRun = [&](std::ptrdiff_t a, std::ptrdiff_t b) {
        const DrawnRun* r = order.glyphs[static_cast<std::size_t>(a)].run;
        return r && r == order.glyphs[static_cast<std::size_t>(b)].run;
    };
    // The same signs at both ends of a word of Latin letters and digits alone, the left ones
    // mirrored at the right ("|a|", "||v||").
    const auto pairedEnds = [&](std::ptrdiff_t b, std::ptrdiff_t l, std::ptrdiff_t r, std::ptrdiff_t e) {
        if (l == b || r == e || l >= r || e - r != l - b) return false;
        for (std::ptrdiff_t q = 0; q < l - b; ++q)
            if (!formulaSign(at(b + q)) || at(b + q) != at(e - 1 - q)) return false;
        for (std::ptrdiff_t q = l; q < r; ++q)
            if (!againstSign(at(q)) && !isMark(at(q))) return false;
        return true;
    };
    // Whether the glyph at k was drawn in a stretch that holds no letter or digit of the line
    // outside the word [b, e). A sign drawn with a word of a longer Latin stretch ("|a|, |b|") is
    // that stretch's, and the one at the word's other end another word's.
    const auto drawnAlone = [&](std::ptrdiff_t k, std::ptrdiff_t b, std::ptrdiff_t e) {
        const std::size_t stretch = stretchOf(k);
        if (stretch == std::string::npos) return false;
        for (std::ptrdiff_t u = 0; u < n; ++u)
            if ((u < b || u >= e) && isAlnum(at(u)) && stretchOf(u) == stretch) return false;
        return true;
    };
    for (std::ptrdiff_t b = 0; b < n;) {
        if (isSeparator(at(b))) {
            ++b;
            continue;
        }
        std::ptrdiff_t e = b;
        bool latin = false, rightToLeft = false;
        for (; e < n && !isSeparator(at(e)); ++e) {
            latin = latin || s.strong(e) > 0;
            rightToLeft = rightToLeft || s.strong(e) < 0;
        }
        if (latin && !rightToLeft) {
            std::ptrdiff_t l = b, r = e;
            while (l < e && formulaSignOrMark(at(l))) ++l;
            while (r > l && formulaSignOrMark(at(r - 1))) --r;
            // Signs at both ends of one word ("=x=", "|a|."; the sentence's punctuation after or
            // before them) go with it together, when both were drawn with it, or one was and the
            // word was drawn on its own: a producer may draw one end with the word, the other
            // apart.
            std::ptrdiff_t pb = b, pe = e;
            while (pb < e && closesSentence(at(pb))) ++pb;
            while (pe > pb && closesSentence(at(pe - 1))) --pe;
            std::ptrdiff_t pl = pb, pr = pe;
            while (pl < pe && formulaSign(at(pl))) ++pl;
            while (pr > pl && formulaSign(at(pr - 1))) --pr;
            bool left = false, right = false;
            if (pairedEnds(pb, pl, pr, pe)) {
                for (std::ptrdiff_t q = pb; q < pl; ++q) left = left || sameRun(q, pl);
                for (std::ptrdiff_t q = pr; q < pe; ++q) right = right || sameRun(q, pr - 1);
            }
            if ((left && right) || (left != right && drawnAlone(left ? pl : pr - 1, pb, pe))) {
                for (std::ptrdiff_t q = pb; q < pe; ++q)
                    if (q < pl || q >= pr) s.place(q, u'a');
                b = e;
                continue;
            }
            for (std::ptrdiff_t q = b; q < e; ++q)
                if (formulaSign(at(q)) && ((q < l && l < e && againstSign(at(l)) && sameRun(q, l)) ||
                                           (q >= r && r > l && againstSign(at(r - 1)) && sameRun(q, r - 1))))
                    s.place(q, u'a', kFormulaEndSigns);
        }
        b = e;
    }
}

void ReadingOrder::readMirroredPairsAsTyped(Work& order, std::vector<Decision>* trace) {
    // A right-to-left run draws a sign with a mirror image (a bracket, "«", "<", "≤") as that
    // image. Most producers map the glyph drawn to the sign typed; Typst, ConTeXt, XeTeX and Qt
    // map it to the image's own character, so a pair of brackets reads closing first
    // (")עמוד 12(", "ו-}3{", "»مرحبا«"): a closing one that closes nothing, then an opening
    // one closing the words after it, is one pair turned round. A sign alone says nothing of
    // it ("3 < 5", "א)"): ConTeXt draws such signs unmirrored, the others mirrored, each glyph
    // mapped to its own character, and the page shows no difference.
    std::u16string& text = order.text;
    // Whether the mark at i was read in a right-to-left run.
    const auto turned = [&](std::size_t i) {
        const auto m = std::ranges::lower_bound(order.mirrored, i, {}, [](const auto& p) { return p.first; });
        return m != order.mirrored.end() && m->first == i && m->second;
    };
    const auto traceGroup = [&](const Work::TextLine& line, int rule, std::u16string group) {
        if (trace && line.decision < trace->size())
            (*trace)[line.decision].placed.push_back(Placed{kNeutralRules[rule].name, std::move(group)});
    };
    int open[std::size(kOpening)];
    std::vector<bool> lineTurned(order.rightToLeftLines.size(), false);
    for (std::size_t l = 0; l < order.rightToLeftLines.size(); ++l) {
        const Work::TextLine& line = order.rightToLeftLines[l];
        if (std::none_of(text.begin() + static_cast<std::ptrdiff_t>(line.from),
                         text.begin() + static_cast<std::ptrdiff_t>(line.to), pairMark))
            continue;
        std::fill(std::begin(open), std::end(open), 0);
        for (std::size_t i = line.from; i < line.to; ++i) {
            const char16_t c = text[i];
            if (!pairMark(c)) continue;  // most of a line
            if (const std::size_t k = kOpening.find(c); k != std::u16string_view::npos) {
                ++open[k];
                continue;
            }
            const std::size_t kind = kClosing.find(c);
            if (kind == std::u16string_view::npos) continue;
            if (open[kind] > 0) {
                --open[kind];
                continue;
            }
            // A closing bracket that closes nothing, at a word's start or after a sign, and an
            // opening one at the end of a word after it, nothing of their kind between: one
            // pair, each read as the glyph it was mirrored to. Past a sign or a right-to-left
            // letter (a space drawn over before it left no room: XeTeX), and for guillemets, only
            // in a right-to-left run.
            const bool wordStart = i == line.from || isSeparator(text[i - 1]);
            if ((!wordStart && isAlnum(text[i - 1]) && strongDirection(text[i - 1]) >= 0) || i + 1 >= line.to ||
                isSeparator(text[i + 1]))
                continue;
            std::size_t j = i + 2;
            while (j < line.to && text[j] != kOpening[kind] && text[j] != kClosing[kind]) ++j;
            if (j >= line.to || text[j] != kOpening[kind] || isSeparator(text[j - 1])) continue;
            if (j + 1 < line.to && u_isalnum(text[j + 1])) continue;
            const bool guillemet = kind >= 3;  // past the brackets in kOpening
            if ((!wordStart || guillemet) && !(turned(i) && turned(j))) continue;
            // A German writer quotes »so«, in a Hebrew line too, and the page gives the same text
            // for it: only in an Arabic or Persian line, which quotes «so» alone, are they turned.
            if (guillemet && !anyArabic(std::u16string_view(text).substr(line.from, line.to - line.from))) continue;
            text[i] = kOpening[kind];
            text[j] = kClosing[kind];
            lineTurned[l] = true;
            traceGroup(line, kClosingFirst, text.substr(i, j + 1 - i));
            i = j;
        }
    }
    if (!trace) return;
    for (std::size_t l = 0; l < order.rightToLeftLines.size(); ++l) {
        const Work::TextLine& line = order.rightToLeftLines[l];
        if (lineTurned[l] && line.decision < trace->size())
            (*trace)[line.decision].text = text.substr(line.from, line.to - line.from);
    }
}

void ReadingOrder::keepMarksOnTheirLetters(Work& order) const {
    // A mark drawn as a glyph of its own stands over the Latin letter beside it that it overlaps
    // or ends by (an arrow over a formula's letter, which TeX draws before it): it reads right
    // after that letter, wherever the order of the line's runs takes it, or a search for the
    // letter with its mark misses it. Right-to-left letters keep their marks as the line's
    // order reads them.
    const auto n = static_cast<std::ptrdiff_t>(order.glyphs.size());
    std::vector<std::int32_t>& read = order.visualMap;
    for (std::ptrdiff_t m = 0; m < n; ++m) {
        const LineGlyph& mark = order.glyphs[static_cast<std::size_t>(m)];
        if (mark.space >= 0 || !order.mark(mark.from)) continue;
        const gfx::Rect box = textProperties_[mark.from].rect();
        // A mark of no advance is drawn back from where it was placed: it stands over the glyph
        // that ends about there.
        // The glyph before is the letter under the marks stacked before this one ("n̥̄").
        std::ptrdiff_t before = m - 1;
        while (before >= 0 && order.glyphs[static_cast<std::size_t>(before)].space < 0 &&
               order.mark(order.glyphs[static_cast<std::size_t>(before)].from))
            --before;
        std::ptrdiff_t base = -1;
        bool baseUnder = false;
        double nearest = kMarkReachRatio * box.size.height;
        const double centre = box.midX(), slack = 1e-3 * box.size.height;
        for (const std::ptrdiff_t b : {before, m + 1}) {
            if (b < 0 || b >= n) continue;
            const LineGlyph& g = order.glyphs[static_cast<std::size_t>(b)];
            if (g.space >= 0 || order.direction(g.from) <= 0) continue;
            gfx::Rect other = textProperties_[g.from].rect();
            for (std::size_t i = g.from + 1; i < g.to; ++i) other = other.unionWith(textProperties_[i].rect());
            const double dx = std::max({0.0, other.minX() - box.maxX(), box.minX() - other.maxX()});
            const double dy = std::max({0.0, other.minY() - box.maxY(), box.minY() - other.maxY()});
            const double d = std::hypot(dx, dy);
            // One of no width where two glyphs meet is over the one that ends there (the pen's
            // rounding aside).
            const bool under = other.minX() + slack < centre && centre <= other.maxX() + slack;
            // Touching both, it is the one under its centre.
            if (d > nearest || (d == nearest && baseUnder && !under)) continue;
            nearest = d;
            base = b;
            baseUnder = under;
        }
        if (base < 0) continue;
        const auto markAt = std::find(read.begin(), read.end(), m);
        auto after = std::find(read.begin(), read.end(), base);
        if (markAt == read.end() || after == read.end()) continue;
        // Past the marks that already follow the glyph.
        for (++after; after != read.end() && after != markAt; ++after)
            if (const LineGlyph& g = order.glyphs[static_cast<std::size_t>(*after)];
                g.space >= 0 || !order.mark(g.from))
                break;
        if (after == markAt) continue;
        // Where it goes once taken out of its place.
        const std::ptrdiff_t to = (after - read.begin()) - (markAt < after ? 1 : 0);
        read.erase(markAt);
        read.insert(read.begin() + to, static_cast<std::int32_t>(m));
    }
}

bool ReadingOrder::appendGlyphsInReadingOrder(int direction, int goesOnWith, Work& order) const {
    order.units.resize(order.glyphs.size());
    order.unitClass.resize(order.glyphs.size());
    for (std::size_t u = 0; u < order.glyphs.size(); ++u) {
        const LineGlyph& g = order.glyphs[u];
        order.units[u] = g.space >= 0 ? u' ' : bidiStandIn(codePointAt(text_, g.from));
        order.unitClass[u] = static_cast<std::uint8_t>(charDirection(order.units[u]));
    }
    settleNeutrals(direction, goesOnWith, order);
    // Each run of units one rule placed is a group the trace names it for.
    for (std::size_t u = 0; order.tracing && u < order.placedBy.size();) {
        const int by = order.placedBy[u];
        if (by < 0) {
            ++u;
            continue;
        }
        Placed group{kNeutralRules[by].name, {}};
        for (; u < order.placedBy.size() && order.placedBy[u] == by; ++u) {
            const LineGlyph& g = order.glyphs[u];
            if (g.space >= 0) group.text.push_back(u' ');
            else group.text.append(text_, g.from, g.to - g.from);
        }
        order.placed.push_back(std::move(group));
    }
    // The line is what the page shows: the inverse algorithm gives the order it is read in.
    const auto n = static_cast<std::int32_t>(order.units.size());
    UErrorCode status = U_ZERO_ERROR;
    order.levels.clear();
    if (direction < 0 && n > 0 && rightToLeftAlone(order.unitClass)) {
        // Every unit takes the paragraph's level: the line reads from its right end.
        order.visualMap.resize(order.units.size());
        for (std::int32_t k = 0; k < n; ++k) order.visualMap[static_cast<std::size_t>(k)] = n - 1 - k;
        if (std::any_of(order.units.begin(), order.units.end(), pairMark)) order.levels.assign(order.units.size(), 1);
    } else {
        if (!order.bidi) {
            order.bidi.reset(ubidi_open());
            ubidi_setReorderingMode(order.bidi.get(), UBIDI_REORDER_INVERSE_LIKE_DIRECT);
        }
        UBiDi* bidi = order.bidi.get();
        ubidi_setPara(bidi, order.units.data(), n, direction < 0 ? 1 : 0, nullptr, &status);
        order.visualMap.assign(order.units.size(), -1);
        if (U_SUCCESS(status) && ubidi_getResultLength(bidi) == n)
            ubidi_getVisualMap(bidi, order.visualMap.data(), &status);
        if (U_SUCCESS(status) && std::any_of(order.units.begin(), order.units.end(), pairMark))
            if (const UBiDiLevel* levels = ubidi_getLevels(bidi, &status); levels && U_SUCCESS(status))
                order.levels.assign(levels, levels + n);
    }
    const bool whole = U_SUCCESS(status) && std::all_of(order.visualMap.begin(), order.visualMap.end(),
                                                        [n](std::int32_t k) { return k >= 0 && k < n; });
    if (!whole) return false;
    keepMarksOnTheirLetters(order);
    // The line's characters are written in place, into room made for all of them at once.
    std::size_t room = 0;
    for (const LineGlyph& g : order.glyphs) {
        room += g.space >= 0 || g.joiner ? 1 : g.to - g.from;
        for (std::size_t m = g.marksFrom; m < g.marksTo && !g.joiner; ++m)
            room += order.attached[m].second - order.attached[m].first;
    }
    std::size_t at = order.text.size();
    order.text.resize(at + room);
    order.boxes.resize(at + room);
    char16_t* const text = order.text.data();
    PDFTextProperty* const boxes = order.boxes.data();
    const auto put = [&](std::size_t from, std::size_t to) {
        for (std::size_t i = from; i < to; ++i, ++at) {
            text[at] = text_[i];
            boxes[at] = textProperties_[i];
        }
    };
    for (std::int32_t k : order.visualMap) {
        const LineGlyph& g = order.glyphs[static_cast<std::size_t>(k)];
        if (g.space >= 0) {
            text[at] = u' ';
            boxes[at++] = order.spaces[static_cast<std::size_t>(g.space)];
            continue;
        }
        if (!order.levels.empty() && pairMark(text_[g.from]))
            order.mirrored.emplace_back(at, (order.levels[static_cast<std::size_t>(k)] & 1) != 0);
        if (g.joiner) {
            text[at] = u'\u200C';
            boxes[at++] = textProperties_[g.from];
            continue;
        }
        put(g.from, g.to);
        for (std::size_t m = g.marksFrom; m < g.marksTo; ++m) put(order.attached[m].first, order.attached[m].second);
    }
    return true;
}

}  // namespace korvane
