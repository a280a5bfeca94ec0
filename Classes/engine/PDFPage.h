#pragma once
#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/PDFFont.h"
#include "engine/PDFLink.h"
#include "engine/PDFLinkAnnotation.h"
#include "engine/PDFSearchResult.h"
#include "engine/PDFTextProperty.h"
#include "engine/ReadingOrder.h"
#include "fnd/Date.h"
#include "fnd/Value.h"
#include "gfx/Geometry.h"
#include "pdf/Object.h"
#include "pdf/Scanner.h"

namespace pdf {
class ContentStream;
class Document;
class OperatorTable;
class Page;
class Scanner;
}  // namespace pdf

namespace korvane {

class PDFData;

// The text engine of one page of one PDF file. It runs the page's content stream through an
// operator table of the text operators and produces the page text and one character box per
// character of it, in page space; it also reads the page's link annotations. The results go to
// three per-page cache files in the book's cache folder, which search and link detection read.
//
// A page object is made per request and used on one thread. Every build of any page's caches
// in the process runs under one class-wide lock; reading cache files takes no lock.
class PDFPage {
public:
    // The revision of the text and boxes this extraction writes to a page's caches. Raise it
    // with every change to extraction that changes a page's text or boxes: a book's text caches
    // made under another revision are then made again when its pages are next read.
    static constexpr int kTextRevision = 33;
    // Mask bits of parsePage.
    static constexpr int kParseFonts = 1;
    static constexpr int kParseAnnotations = 2;
    // A page's text stops growing at this many characters (hostile content).
    static constexpr std::size_t kMaxPageCharacters = 1u << 20;
    // Separators the text engine inserts, in ems of the larger of the two glyphs' font sizes:
    // a baseline that moves by more than kSameLineRatio starts another line (a break when it goes
    // down, or up so far that the next glyph stands wholly above the last with the pen gone back
    // for it or up by more than kLineUpRatio, as a running head drawn after the body; else a
    // space when it goes up); on one line, a gap wider than kWordSpaceRatio, or a step
    // back of more than kBackStepRatio, parts two words. Gaps are measured along the way the
    // word runs: from the end of its glyphs' widths to where the pen puts the next glyph, or,
    // in a word drawn glyph by glyph leftwards (right-to-left text from cairo or Ghostscript),
    // from the next glyph's end to the word's start. Character and word spacing and TJ offsets
    // all count; a glyph drawn back over the word leaves none.
    // A mark (a vowel point, a cantillation mark) is never parted from the right-to-left letter
    // before it, wherever the font puts it within kMarkReachRatio of it; within kAtPenRatio of
    // where that letter left the pen, the pen was not moved for it.
    static constexpr double kSameLineRatio = 0.5;
    static constexpr double kWordSpaceRatio = ReadingOrder::kWordSpaceRatio;
    static constexpr double kBackStepRatio = 1.0;
    static constexpr double kLineUpRatio = 3.0;
    static constexpr double kMarkReachRatio = 1.0;
    static constexpr double kAtPenRatio = 0.01;
    // Letters this near (in em) on either side of a space glyph: the space took no room.
    static constexpr double kNoAdvanceRatio = 0.05;
    // A mark of no width within kMarkAtPenRatio of where the letter before it left the pen was
    // drawn at the pen, unplaced: where it stands tells which letter it belongs to.
    static constexpr double kMarkAtPenRatio = 0.001;
    // A number in type no larger than kApartSizeRatio of the right-to-left word drawn before it,
    // set below or above that word by less than kApartReachRatio of its font size and drawn back
    // over it (a word's number in a list of a verse's words), is a word apart on the word's line.
    static constexpr double kApartSizeRatio = 0.8;
    static constexpr double kApartReachRatio = 1.0;
    // A glyph further than kSettingJumpRatio from where the one before it left the pen was placed
    // on its own, not set on with it (cairo draws each right-to-left run glyph by glyph).
    static constexpr double kSettingJumpRatio = 0.1;
    // The platform's "not found" location.
    static constexpr int kNotFound = 2147483647;

    struct Range {
        int location = kNotFound;
        int length = 0;
        bool found() const { return location != kNotFound; }
    };

    PDFPage(std::string path, int page);
    ~PDFPage();
    PDFPage(const PDFPage&) = delete;
    PDFPage& operator=(const PDFPage&) = delete;

    // ---- extraction ----

    // Reads the crop box, and with kParseFonts the page's fonts, with kParseAnnotations its link
    // annotations. False when the document cannot be opened or the page does not exist.
    bool parsePage(int page, int parseMask);
    // Runs the content stream; needs parsePage with kParseFonts first.
    bool scanPageContent(int page);
    void initGraphicsStates();
    void initTextStates();

    // ---- cache files ----

    static std::optional<std::string> getPageTextCachePath(const std::string& path, int page);
    static std::optional<std::string> getPageTextPropertyCachePath(const std::string& path, int page);
    static std::optional<std::string> getAnnotationCachePath(const std::string& path, int page);
    // Whether the file is the temporary of a text, box or annotation cache file, or of a book's
    // revision file, written whole (fnd::writeFileAtomically) when a process was killed.
    static bool isCacheFileTemporary(const std::string& path);
    // The cache file exists, is not older than the document and not older than the version
    // file (a missing version date counts as valid).
    static bool isCacheNewer(const std::optional<std::string>& cachePath, const std::string& pdfPath,
                             const std::optional<fnd::Date>& versionDate);
    // Also false while the book's text caches are of another revision than kTextRevision (the
    // revision a book's caches were made under is read once per process).
    static bool pageTextCacheExists(const std::string& path, int page);
    static bool annotationCacheExists(const std::string& path, int page);
    // The revisions read are read again, as by a new process.
    static void forgetTextRevisionsForTesting();

    bool generatePageTextCache();
    bool generateAnnotationCache();
    bool savePageTextCache();
    bool savePageTextPropertyCache();
    bool saveAnnotationCache();
    bool loadPageTextFromCache();
    bool loadPageTextPropertyFromCache();
    bool loadAnnotationFromCache();
    bool loadPageTextFromCacheIfNotLoaded();
    bool loadPageTextPropertyFromCacheIfNotLoaded();
    bool loadAnnotationFromCacheIfNotLoaded();

    // ---- search and links ----

    // Matches of the string in the page's text, compared ignoring case; empty when none.
    static std::vector<PDFSearchResult> search(const std::string& path, int page, const std::string& string);
    // The text as search compares it (case folded, each letter's marks in canonical order),
    // place for place: what a page's text file keeps beside its text.
    static std::u16string foldedForSearch(std::u16string_view text);
    // Web addresses in the page's text.
    static std::vector<PDFLink> findLinks(const std::string& path, int page);
    // The page's link annotations.
    static std::vector<PDFLink> getLinks(const std::string& path, int page);

    std::vector<PDFSearchResult> search(const std::u16string& string);
    std::vector<PDFLink> findLinks();
    std::vector<PDFLink> getLinks();
    // The next web address ("http://" or "https://") in the range of the text.
    static Range findURLInText(const std::u16string& text, Range range);

    // ---- results ----

    const std::string& path() const { return path_; }
    int page() const { return page_; }
    const std::u16string& text() const { return text_; }
    std::string textUTF8() const;
    const std::vector<PDFTextProperty>& textProperties() const { return textProperties_; }
    const std::vector<std::shared_ptr<PDFLinkAnnotation>>& annotations() const { return annotations_; }
    // Which rule decided the direction of each line with right-to-left letters in the next scans
    // (readingOrderTrace()). KV_TEXT_TRACE=1 in the environment traces every page and prints it
    // to the standard error.
    void traceReadingOrder() { traceReadingOrder_ = true; }
    const std::vector<ReadingOrder::Decision>& readingOrderTrace() const { return readingOrderTrace_; }
    gfx::Rect cropBox() const { return cropBox_; }
    const std::map<std::string, std::shared_ptr<PDFFont>>& fonts() const { return fonts_; }
    PDFData* pdfData() const { return pdfData_.get(); }
    void releaseFont() {
        pageFonts_ = {};
        fonts_.clear();
        formFonts_.clear();
    }
    void releaseStacks() { stackGraphicsState_.clear(); }

    // The lock every cache build holds.
    static std::mutex& buildLock();

    // One string searched page after page of one document (what search() does for one page), on
    // one thread: the string's case is folded once, the document's date and cache folder found
    // once, and each page's text file read once, its folded copy compared. Only a page with a
    // match copies its text and loads its boxes; a page whose text file is missing, stale or damaged goes the way of search(), which
    // builds it.
    class SearchRun {
    public:
        SearchRun(std::string path, const std::string& string);
        std::vector<PDFSearchResult> search(int page) const;

    private:
        std::string path_;
        std::u16string string_;
        std::u16string folded_;
        std::optional<fnd::Date> documentDate_;
        std::optional<std::string> cacheFolder_;
        // The last page's text and its folded form, its text file's bytes and the box records
        // read for its matches, kept from page to page (a run is used on one thread).
        mutable std::u16string text_, foldedText_;
        mutable fnd::Data bytes_, records_;
        friend class PDFPage;
    };

    // Keeps one document open, with the fonts of its pages, while the caches of its pages are
    // built one after another (the cache generator over a book, a search over a document):
    // every build of that document's pages meanwhile, on any thread, uses them instead of
    // opening the file and reading its fonts again. The document opens at the first build and
    // opens again should the file change. Runs of the same file may nest.
    class BuildRun {
    public:
        explicit BuildRun(const std::string& path);
        ~BuildRun();
        BuildRun(const BuildRun&) = delete;
        BuildRun& operator=(const BuildRun&) = delete;

        struct State;

    private:
        std::string key_;
    };

private:
    // How a cache file read went.
    enum class Load { Ok, Missing, Damaged };
    // Where a shown glyph sits on the page, for the separators between glyphs.
    struct GlyphMark {
        bool valid = false;
        bool vertical = false;
        gfx::Point origin;           // the pen before the glyph, on the baseline
        gfx::Point glyphEnd;         // the pen after the glyph's own width (no spacing)
        gfx::Point penAfter;         // the pen after the glyph, spacing and all (once shown)
        gfx::Point leftLo;           // the box's left edge at the descent
        gfx::Point rightLo, rightHi; // the box's right edge at the descent and the ascent
        gfx::Point dir{1, 0};        // the baseline's direction, a unit vector
        gfx::Point normal{0, 1};     // perpendicular to it, towards the ascent
        double emAlong = 0, emUp = 0;  // the font size along the baseline and across it
    };
    using DrawnRun = ReadingOrder::DrawnRun;
    // What markGlyph derives from the linear part of the text rendering matrix.
    struct Axes {
        bool valid = false;
        double linear[4] = {0, 0, 0, 0};  // a b c d
        double emAlong = 0, emUp = 0;
        gfx::Point dir, normal;
    };
    struct TextState {
        gfx::AffineTransform Tm, Tlm;
        double Tl = 0, Tc = 0, Tw = 0, Tz = 100, Tfs = 1, Ts = 0;
        std::string fontName;
        std::shared_ptr<PDFFont> font;
    };
    // What q saves: the CTM and the text state (all of it but the text matrices, which belong
    // to the text object).
    struct SavedState {
        gfx::AffineTransform CTM;
        TextState text;
    };

    bool openDocument();
    void closeDocument();
    void parseResource(const pdf::Dictionary& resources);
    void parseFont(const pdf::Dictionary& fonts);
    void parseAnnots(const pdf::Array& annots);
    std::shared_ptr<PDFLinkAnnotation> parseAnnot(const pdf::Dictionary& annot);
    std::shared_ptr<PDFAction> parseAction(const pdf::Dictionary& action);
    int destinationPage(const pdf::Object& destination);

    std::shared_ptr<pdf::OperatorTable> makeOperatorTable();
    void operatorq(pdf::Scanner& s);
    void operatorQ(pdf::Scanner& s);
    void operatorcm(pdf::Scanner& s);
    void operatorBT(pdf::Scanner& s);
    void operatorET(pdf::Scanner& s);
    void operatorTL(pdf::Scanner& s);
    void operatorTc(pdf::Scanner& s);
    void operatorTw(pdf::Scanner& s);
    void operatorTz(pdf::Scanner& s);
    void operatorTf(pdf::Scanner& s);
    void operatorTs(pdf::Scanner& s);
    void operatorTd(pdf::Scanner& s);
    void operatorTD(pdf::Scanner& s);
    void operatorTm(pdf::Scanner& s);
    void operatorTasterisk(pdf::Scanner& s);
    void operatorTj(pdf::Scanner& s);
    void operatorSingleQuotation(pdf::Scanner& s);
    void operatorDoubleQuotation(pdf::Scanner& s);
    void operatorTJ(pdf::Scanner& s);
    void operatorDo(pdf::Scanner& s);
    void operatorBMC(pdf::Scanner& s);
    void operatorBDC(pdf::Scanner& s);
    void operatorEMC(pdf::Scanner& s);
    // The ActualText span ends.
    void endActualText();

    std::shared_ptr<PDFFont> fontForName(pdf::Scanner& s, const std::string& name);
    void nextLine();
    // Shows one string: its text goes to the page text, its boxes to the box list.
    void convertPDFString(std::string_view bytes, bool newToken);
    // The glyph's box, its place and the pen's advance, from the text rendering matrix and the
    // glyph's size worked out once per glyph.
    gfx::Rect calcCharRect(const gfx::AffineTransform& trm, const PDFFont& font, const gfx::Size& glyph,
                           bool vertical) const;
    gfx::Size calcCharSize(const gfx::Size& glyph, bool vertical, bool wordSpace);
    GlyphMark markGlyph(const gfx::AffineTransform& trm, const PDFFont& font, const gfx::Size& glyph,
                        bool vertical);
    // A space or a line break before the next glyph when its place says a word or a line ends.
    // Answers the way the glyph carries on the last glyph's run (1 or -1), or 0 when it starts
    // a run of its own.
    int appendSpaceOrLineBreak(const GlyphMark& next, char16_t nextCharacter, bool combining);
    // A glyph that shows no text of its own (an empty mapping, or one of an ActualText span's
    // glyphs after the first) widens the last run, on the last glyph's line, and the next glyph
    // is measured from its end. One that is no text at all (ofText false) does so only when
    // drawn where the pen stood (a hyphen drawn on from its word): one the pen was moved for
    // stands apart, and the gap it stands in still parts two words. False when it covers
    // nothing.
    bool coverGlyph(const GlyphMark& mark, bool ofText);
    // An ActualText span's glyph after its first: on the span's line, or below it (the span
    // broken over two lines, or a formula's denominator).
    void showSpanGlyph(const GlyphMark& mark, const gfx::Rect& box);
    // Whether the glyph is drawn on from the end of a span broken over two lines: it joins the
    // span's text, on the line where the span starts, and that line ends at the first gap on the
    // next one. A glyph back on the span's first line tells it was not broken.
    bool carriesOnSpanTail(const GlyphMark& next, char16_t nextCharacter);
    // The pen now, in page space.
    gfx::Point pen() const;
    // Adds the glyph just placed to the last run (flow 1 or -1) or starts a run with it.
    void addToRun(const GlyphMark& mark, int flow, std::size_t begin, bool combining);
    gfx::AffineTransform textRenderingMatrix() const;
    // Puts every line with right-to-left letters into reading order (ReadingOrder), in `buffers`
    // when given.
    void reorderRightToLeftRuns(ReadingOrder::Buffers* buffers);
    // Spaces on either side of a line break go: the break alone parts the lines (a line drawn
    // with a space at its end or its start, or a right-to-left line whose runs' spaces fell at
    // its ends).
    void dropSpacesBesideBreaks();

    Load readPageText();
    Load readPageTextProperties();
    Load readAnnotations();
    bool loadIfNotLoaded(bool& loaded, bool (PDFPage::*valid)() const, bool (PDFPage::*build)(),
                         Load (PDFPage::*read)(), const std::vector<std::optional<std::string>>& files);
    bool textCachesValid() const { return pageTextCacheExists(path_, page_); }
    bool annotationCacheValid() const { return annotationCacheExists(path_, page_); }
    std::vector<PDFTextProperty> boxesForRange(int location, int length);
    // The matches of a folded string in the page text, given the text folded the same way. In a
    // search run, the boxes of the matches alone are read when the box file is valid.
    std::vector<PDFSearchResult> matches(std::u16string_view text, std::u16string_view foldedText,
                                         const std::u16string& foldedString, const SearchRun* run);
    // The boxes of the results' characters (and the crop box) straight from a valid box file in
    // the book's cache folder, read through `records` (kept from page to page); false when it is
    // missing, stale or damaged.
    bool readMatchBoxes(std::vector<PDFSearchResult>& results, const fnd::Date& documentDate,
                        const std::string& cacheFolder, std::vector<std::uint8_t>& records);
    // The page text file's bytes, into `bytes`, in the book's cache folder when it is valid
    // against the document's date read beforehand; false when it is missing, stale or unreadable.
    static bool readValidPageText(const std::string& cacheFolder, int page, const fnd::Date& documentDate,
                                  fnd::Data& bytes);

    // The font of a font dictionary: one shared by the pages of a build run, else a new one.
    std::shared_ptr<PDFFont> makeFont(const pdf::Dictionary& dict);
    // The run of this page's document, if one is on; call with the build lock held.
    static std::shared_ptr<BuildRun::State> currentRun(const std::string& path);
    // The run's document model, opened again when the file changed.
    static std::shared_ptr<PDFData> runDocument(BuildRun::State& run);
    // The memory a page's scan works in that a run keeps from page to page, cleared: pages one
    // after another need much the same, and memory allocated afresh is faulted in afresh.
    struct ScanBuffers {
        std::vector<ReadingOrder::DrawnRun> runs;
        ReadingOrder::Buffers readingOrder;
    };
    // The run's, or null outside a run; call with the build lock held.
    ScanBuffers* scanBuffers();

    std::string path_;
    int page_ = 0;
    // The document model, made for the length of one build (or shared by a build run).
    std::shared_ptr<PDFData> pdfData_;
    // The run this page's build takes part in; null outside builds or without one.
    std::shared_ptr<BuildRun::State> run_;
    std::shared_ptr<pdf::Page> pdfPage_;
    std::shared_ptr<pdf::ContentStream> content_;
    std::map<std::string, std::shared_ptr<PDFFont>> fonts_;
    // The entries of fonts_ the page's content selected last, the latest first (null: none yet,
    // or fonts_ changed).
    std::array<const std::pair<const std::string, std::shared_ptr<PDFFont>>*, 2> pageFonts_{};
    // Fonts of form XObjects, by the path of form names that leads to their resources.
    std::map<std::string, std::shared_ptr<PDFFont>> formFonts_;
    std::vector<std::string> formPath_;
    std::shared_ptr<pdf::OperatorTable> table_;
    std::vector<pdf::Scanner::ArrayElement> arrayElements_;  // TJ's, kept for their room
    // The glyph a shown string's bytes are read into, kept for its text's room: a producer that
    // shows each glyph in a string of its own would have its text copied whole every time.
    PDFFont::Glyph glyph_;

    std::u16string text_;
    std::vector<PDFTextProperty> textProperties_;
    std::vector<ReadingOrder::Decision> readingOrderTrace_;
    bool traceReadingOrder_ = false;
    std::vector<std::shared_ptr<PDFLinkAnnotation>> annotations_;
    gfx::Rect cropBox_;

    gfx::AffineTransform CTM_;
    std::vector<SavedState> stackGraphicsState_;
    TextState ts_;
    GlyphMark last_;  // the last glyph whose text was appended
    Axes axes_;
    // Where the text of one glyph has several characters: the places of all but its first.
    std::vector<std::size_t> joined_;
    // The places of marks drawn where the letter before them left the pen.
    std::vector<std::size_t> marksAtPen_;
    // Where the font glyphs are drawn in changes: the place of the first glyph in the next one,
    // and that font's identity.
    std::vector<std::pair<std::size_t, std::uintptr_t>> fontChanges_;
    // Where a piece of text the producer set as one starts: the first glyph of a text object or
    // after a Tm, or a glyph that does not stand where the one before it left the pen; and
    // whether the next glyph starts one.
    std::vector<std::size_t> settings_;
    bool settingPending_ = true;
    // The places of marks with an advance of their own, drawn at the pen, that the glyph after
    // them was drawn back over: they stand on that glyph. The last mark at the pen with an
    // advance, and where along the baseline it starts, until the next glyph tells.
    std::vector<std::size_t> marksOnNext_;
    std::size_t markWithAdvance_ = kNoMark;
    double markWithAdvanceAt_ = 0;
    static constexpr std::size_t kNoMark = static_cast<std::size_t>(-1);
    // Marks of no width drawn at the pen and the glyphs the drawing order offers them to; the
    // marks still waiting for the glyph drawn after them, where they stand; and the last glyph
    // a mark may stand on (a letter, or a glyph of unknown text that takes room), with its place.
    // The glyph on the line that the number set apart from it was drawn after, while that
    // number is the last run.
    GlyphMark beforeApart_;
    bool nextRunApart_ = false;
    std::size_t apartSpaceAt_ = kNoMark;  // the space put before that number
    std::vector<ReadingOrder::MarkOwners> markOwners_;
    std::vector<std::pair<std::size_t, GlyphMark>> marksWaiting_;
    // Of that last glyph, what a mark's place is measured against: kept for every letter drawn.
    struct MarkBase {
        bool valid = false;
        bool vertical = false;
        double emUp = 0;
        gfx::Point glyphEnd, penAfter, dir{1, 0}, normal{0, 1};
    };
    MarkBase lastBase_;
    std::size_t lastBaseAt_ = kNoMark;
    // The last glyph read as a word space, and the glyph drawn before it, until the glyph after
    // it tells whether it took room: Typst draws a zero-width non-joiner as a space glyph with
    // no advance.
    std::size_t spaceAt_ = kNoMark;
    GlyphMark beforeSpace_;
    // The glyph `next`, appended at `at`, settles the space glyph waiting before it.
    void settleSpace(const GlyphMark& next, std::size_t at);
    // Notes where a piece of text set as one starts, at the glyph `mark` whose text goes at `at`.
    // Both are asked of every glyph drawn: in line.
    [[gnu::always_inline]] inline void noteSetting(const GlyphMark& mark, std::size_t at);
    // Notes a glyph whose text was appended at `at` for the ownership of marks of no width.
    [[gnu::always_inline]] inline void ownMarkByDrawingOrder(const GlyphMark& glyph, std::size_t at, bool combining);
    // The waiting marks learn whether `next` (appended at nextAt; none: nothing) was drawn at
    // their pen.
    void settleWaitingMarks(const GlyphMark* next, std::size_t nextAt);
    // The runs of the page being scanned, in the order they were drawn.
    std::vector<DrawnRun> runs_;
    // Marked content open, and the span among it whose ActualText stands for its glyphs (cairo
    // writes one where a font's glyphs do not map to characters one by one): the first glyph
    // shown in it carries the text, the others none. Marked content a form opens ends with it;
    // markedFloor_ is the depth the form found.
    int markedDepth_ = 0;
    int markedFloor_ = 0;
    int actualDepth_ = -1;
    std::u16string actualText_;
    bool actualShown_ = false;
    // The boxes of the span's characters, and the box of its glyphs they share when it ends.
    std::size_t actualFrom_ = 0, actualCount_ = 0;
    gfx::Rect actualBox_;
    // The last glyph of a span on a line below the one it starts on, and how far along that
    // line its glyphs and those drawn on from them reach, until the glyph after the span tells
    // whether the span was broken over two lines.
    GlyphMark tail_;
    double tailHi_ = 0;
    bool truncated_ = false;

    bool loadedPageText_ = false;
    bool loadedPageTextProperty_ = false;
    bool loadedAnnotation_ = false;
};

}  // namespace korvane
