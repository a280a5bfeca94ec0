#include "engine/PDFPage.h"

#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf16.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string_view>

#include "engine/CharacterTable.h"
#include "engine/PDFData.h"
#include "engine/ResourceCGPDFDocument.h"
#include "fnd/Log.h"
#include "fnd/Strings.h"
#include "pdf/ContentStream.h"
#include "pdf/Document.h"
#include "pdf/OperatorTable.h"
#include "pdf/Page.h"
#include "pdf/Scanner.h"

namespace korvane {

namespace {

// Link annotations beyond this many on one page are not read.
constexpr std::size_t kMaxAnnotations = 10000;

gfx::AffineTransform translation(double tx, double ty) { return gfx::AffineTransform(1, 0, 0, 1, tx, ty); }

// A × B applies A first (the row-vector matrices of PDF): gfx::AffineTransform::concat, in
// line, as every glyph asks it twice.
gfx::AffineTransform times(const gfx::AffineTransform& a, const gfx::AffineTransform& b) {
    return gfx::AffineTransform(a.a * b.a + a.b * b.c, a.a * b.b + a.b * b.d, a.c * b.a + a.d * b.c,
                                a.c * b.b + a.d * b.d, a.tx * b.a + a.ty * b.c + b.tx, a.tx * b.b + a.ty * b.d + b.ty);
}

bool popMatrix(pdf::Scanner& s, gfx::AffineTransform* m) {
    double v[6];
    for (int i = 5; i >= 0; --i)
        if (!s.popNumber(&v[i]) || !std::isfinite(v[i])) return false;
    *m = gfx::AffineTransform(v[0], v[1], v[2], v[3], v[4], v[5]);
    return true;
}

bool popFinite(pdf::Scanner& s, double* v) { return s.popNumber(v) && std::isfinite(*v); }

// A point under a matrix, worked out as gfx::AffineTransform::apply does, in line: the glyph loop
// asks it several times of every glyph.
gfx::Point applied(const gfx::AffineTransform& m, double x, double y) {
    return gfx::Point(m.a * x + m.c * y + m.tx, m.b * x + m.d * y + m.ty);
}

// The bounding box of a rectangle under a matrix, as gfx::AffineTransform::apply works it out
// (the same corners in the same order), in line for a rectangle of finite sides.
gfx::Rect appliedBox(const gfx::AffineTransform& m, const gfx::Rect& r) {
    const double w = r.size.width, h = r.size.height;
    if (!std::isfinite(r.origin.x) || !std::isfinite(r.origin.y) || !std::isfinite(w) || !std::isfinite(h) ||
        (r.origin.x == -std::numeric_limits<double>::max() / 2 && r.isInfinite()))
        return m.apply(r);
    const double minX = w < 0 ? r.origin.x + w : r.origin.x, maxX = w < 0 ? r.origin.x : r.origin.x + w;
    const double minY = h < 0 ? r.origin.y + h : r.origin.y, maxY = h < 0 ? r.origin.y : r.origin.y + h;
    const gfx::Point pts[4] = {applied(m, minX, minY), applied(m, maxX, minY), applied(m, minX, maxY),
                               applied(m, maxX, maxY)};
    double x0 = pts[0].x, x1 = pts[0].x, y0 = pts[0].y, y1 = pts[0].y;
    for (const gfx::Point& p : pts) {
        x0 = std::min(x0, p.x);
        x1 = std::max(x1, p.x);
        y0 = std::min(y0, p.y);
        y1 = std::max(y1, p.y);
    }
    return gfx::Rect(x0, y0, x1 - x0, y1 - y0);
}

double dot(const gfx::Point& a, const gfx::Point& b) { return a.x * b.x + a.y * b.y; }
gfx::Point minus(const gfx::Point& a, const gfx::Point& b) { return gfx::Point(a.x - b.x, a.y - b.y); }

// A vowel point, cantillation mark or accent drawn as a glyph of its own.
bool isCombining(const std::u16string& text) {
    if (text.empty() || text[0] < 0x0300) return false;
    UChar32 c;
    U16_GET(text.data(), 0, 0, text.size(), c);
    const std::int8_t type = u_charType(c);
    return type == U_NON_SPACING_MARK || type == U_ENCLOSING_MARK;
}

bool isSeparator(char16_t c) { return ReadingOrder::isSeparator(c); }

std::uint8_t askAlphabetic(UChar32 c) { return u_isalpha(c) ? 1 : 0; }

// A letter, which a mark may sit on: asked of every glyph drawn.
bool isLetter(UChar32 c) {
    if (c < 0x80) return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    return CharacterTable<std::uint8_t, askAlphabetic>::get(c) != 0;
}

// A glyph's text as people type it, which is what search is given. A tab a producer maps its
// space glyph to (Qt) and a no-break space (Typst's word spaces) are word spaces. A
// presentation form stands as the letters and marks it is made of: a Hebrew letter with its
// marks (a font's "betdagesh", U+FB31), an Arabic letter's initial, medial or final form, a
// lam-alef ligature; so search finds it, and the marks go with their letter.
void typeGlyphText(std::u16string& text) {
    if (text.size() != 1) return;
    const char16_t c = text[0];
    // Only the tab: other controls come from fonts whose codes are no characters (TeX's 0x0C
    // is its fi ligature) and mark no word's end.
    if (c == 0x0009 || c == 0x00A0) {
        text[0] = u' ';
        return;
    }
    if (c < 0xFB1D || (c > 0xFDFF && c < 0xFE70) || c > 0xFEFF) return;
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfkc = icu::Normalizer2::getNFKCInstance(status);
    if (U_FAILURE(status)) return;
    icu::UnicodeString typed = nfkc->normalize(icu::UnicodeString(static_cast<UChar>(c)), status);
    // A vowel's spacing form (U+FE70 and on) is a space and the vowel: the vowel alone.
    if (typed.length() > 1 && typed[0] == u' ') typed.remove(0, 1);
    if (U_FAILURE(status) || typed.isEmpty()) return;
    text.assign(reinterpret_cast<const char16_t*>(typed.getBuffer()), static_cast<std::size_t>(typed.length()));
}

// Part i of n of a glyph's box, for a glyph whose text has n characters (a ligature, a span's
// text): along the way the glyph runs.
gfx::Rect sharedBox(const gfx::Rect& box, std::size_t n, std::size_t i, bool vertical) {
    if (n <= 1) return box;
    gfx::Rect part = box;
    if (vertical) {
        part.size.height = box.size.height / static_cast<double>(n);
        part.origin.y = box.origin.y + box.size.height - part.size.height * static_cast<double>(i + 1);
    } else {
        part.size.width = box.size.width / static_cast<double>(n);
        part.origin.x = box.origin.x + part.size.width * static_cast<double>(i);
    }
    return part;
}

}  // namespace

PDFPage::PDFPage(std::string path, int page) : path_(std::move(path)), page_(page) {}

PDFPage::~PDFPage() { releaseStacks(); }

std::string PDFPage::textUTF8() const { return fnd::utf16ToUtf8(text_); }

std::mutex& PDFPage::buildLock() {
    static std::mutex* lock = new std::mutex;  // lives until exit
    return *lock;
}

// ---- the document ----

bool PDFPage::openDocument() {
    if (!pdfData_) pdfData_ = run_ ? runDocument(*run_) : std::make_shared<PDFData>(path_);
    return pdfData_ && pdfData_->pdfDocument() && pdfData_->pdfDocument()->cgPDFDocument();
}

void PDFPage::closeDocument() {
    content_.reset();
    pdfPage_.reset();
    pdfData_.reset();
}

bool PDFPage::parsePage(int page, int parseMask) {
    if (!openDocument()) return false;
    const auto& document = pdfData_->pdfDocument()->cgPDFDocument();
    if (page < 0 || page >= pdfData_->numOfPages()) return false;
    pdfPage_ = document->page(page + 1);
    if (!pdfPage_) return false;
    if (parseMask & kParseFonts) {
        content_ = pdf::ContentStream::create(*pdfPage_);
        // Resources inherited from the page tree count as the page's own.
        if (content_) parseResource(content_->resources());
    }
    if (parseMask & kParseAnnotations) {
        pdf::Array annots;
        if (pdfPage_->dictionary().getArray("Annots", &annots)) parseAnnots(annots);
    }
    cropBox_ = pdfPage_->boxRect(pdf::Box::Crop);
    return true;
}

void PDFPage::parseResource(const pdf::Dictionary& resources) {
    pdf::Dictionary fonts;
    if (resources.getDictionary("Font", &fonts)) parseFont(fonts);
}

void PDFPage::parseFont(const pdf::Dictionary& fonts) {
    pageFonts_ = {};
    fonts.applyFunction([this](const std::string& key, const pdf::Object& value) {
        pdf::Dictionary d;
        if (!value.getDictionary(&d)) return;
        fonts_[key] = makeFont(d);
    });
}

void PDFPage::parseAnnots(const pdf::Array& annots) {
    std::size_t n = std::min(annots.count(), kMaxAnnotations);
    if (n == 0) return;
    annotations_.clear();
    for (std::size_t i = 0; i < n; ++i) {
        pdf::Dictionary d;
        if (!annots.getDictionary(i, &d)) continue;
        if (auto a = parseAnnot(d)) annotations_.push_back(std::move(a));
    }
}

std::shared_ptr<PDFLinkAnnotation> PDFPage::parseAnnot(const pdf::Dictionary& annot) {
    std::string subtype;
    if (!annot.getName("Subtype", &subtype) || subtype != "Link") return nullptr;
    auto link = std::make_shared<PDFLinkAnnotation>();
    link->setType(0);
    pdf::Array r;
    double v[4] = {0, 0, 0, 0};
    if (annot.getArray("Rect", &r)) {
        for (std::size_t i = 0; i < 4 && i < r.count(); ++i)
            if (!r.getNumber(i, &v[i]) || !std::isfinite(v[i])) v[i] = 0;
    }
    link->setRect(gfx::Rect(v[0], v[1], v[2] - v[0], v[3] - v[1]));
    pdf::Dictionary actionDict;
    pdf::Object dest;
    if (annot.getDictionary("A", &actionDict)) {
        link->setAction(parseAction(actionDict));
    } else if (annot.getObject("Dest", &dest)) {
        // A destination that leads to no page (a name the tree lacks) stays -1: no link area,
        // rather than one that takes the reader to the first page.
        auto action = std::make_shared<PDFAction>();
        action->setPageNumber(destinationPage(dest));
        link->setAction(std::move(action));
    }
    if (!link->action()) return nullptr;
    return link;
}

std::shared_ptr<PDFAction> PDFPage::parseAction(const pdf::Dictionary& action) {
    std::string s;
    if (!action.getName("S", &s)) return nullptr;
    if (s == "URI") {
        auto a = std::make_shared<PDFAction>();
        pdf::String uri;
        if (action.getString("URI", &uri)) {
            // ASCII text; other bytes are escaped so the address stays one valid string.
            std::string text;
            for (unsigned char c : uri.bytes()) {
                if (c == 0) break;
                if (c < 0x80 && c >= 0x20) text.push_back(static_cast<char>(c));
                else text += fnd::format("%%%02X", c);
            }
            // A mail address stays one: it goes to the mail program, not to the browser.
            const bool mail = fnd::hasPrefix(fnd::toLower(text), "mailto:");
            if (!mail && text.find("://") == std::string::npos) text = "http://" + text;
            a->setURI(std::move(text));
        }
        return a;
    }
    if (s == "GoTo") {
        auto a = std::make_shared<PDFAction>();
        pdf::Object d;
        a->setPageNumber(action.getObject("D", &d) ? destinationPage(d) : -1);
        return a;
    }
    return nullptr;
}

int PDFPage::destinationPage(const pdf::Object& destination) {
    if (!pdfData_) return -1;
    fnd::Dictionary resolved;
    pdfData_->parseDestination(destination, resolved);
    auto it = resolved.find("PageNumber");
    if (it == resolved.end() || !it->second.isNumber()) return -1;
    return static_cast<int>(it->second.toInteger(-1));
}

// ---- scanning ----

void PDFPage::initGraphicsStates() {
    CTM_ = gfx::AffineTransform::identity();
    stackGraphicsState_.clear();
}

void PDFPage::initTextStates() { ts_ = TextState(); }

std::shared_ptr<pdf::OperatorTable> PDFPage::makeOperatorTable() {
    auto table = std::make_shared<pdf::OperatorTable>();
    auto add = [&](const char* op, void (PDFPage::*fn)(pdf::Scanner&)) {
        table->setCallback(op, [this, fn](pdf::Scanner& s) { (this->*fn)(s); });
    };
    add("q", &PDFPage::operatorq);
    add("Q", &PDFPage::operatorQ);
    add("cm", &PDFPage::operatorcm);
    add("BT", &PDFPage::operatorBT);
    add("ET", &PDFPage::operatorET);
    add("TL", &PDFPage::operatorTL);
    add("Tc", &PDFPage::operatorTc);
    add("Tw", &PDFPage::operatorTw);
    add("Tz", &PDFPage::operatorTz);
    add("Tf", &PDFPage::operatorTf);
    add("Ts", &PDFPage::operatorTs);
    add("Td", &PDFPage::operatorTd);
    add("TD", &PDFPage::operatorTD);
    add("Tm", &PDFPage::operatorTm);
    add("T*", &PDFPage::operatorTasterisk);
    add("Tj", &PDFPage::operatorTj);
    add("'", &PDFPage::operatorSingleQuotation);
    add("\"", &PDFPage::operatorDoubleQuotation);
    add("TJ", &PDFPage::operatorTJ);
    add("Do", &PDFPage::operatorDo);
    add("BMC", &PDFPage::operatorBMC);
    add("BDC", &PDFPage::operatorBDC);
    add("EMC", &PDFPage::operatorEMC);
    return table;
}

bool PDFPage::scanPageContent(int page) {
    (void)page;
    if (!content_ && pdfPage_) content_ = pdf::ContentStream::create(*pdfPage_);
    if (!content_) return false;
    table_ = makeOperatorTable();
    initGraphicsStates();
    initTextStates();
    text_.clear();
    text_.reserve(1000);
    textProperties_.clear();
    textProperties_.reserve(1000);
    formPath_.clear();
    truncated_ = false;
    markedDepth_ = 0;
    markedFloor_ = 0;
    actualDepth_ = -1;
    actualCount_ = 0;
    last_ = GlyphMark();
    tail_ = GlyphMark();
    joined_.clear();
    marksAtPen_.clear();
    fontChanges_.clear();
    settings_.clear();
    settingPending_ = true;
    marksOnNext_.clear();
    markWithAdvance_ = kNoMark;
    markOwners_.clear();
    marksWaiting_.clear();
    beforeApart_ = GlyphMark();
    nextRunApart_ = false;
    lastBase_ = MarkBase();
    lastBaseAt_ = kNoMark;
    spaceAt_ = kNoMark;
    beforeSpace_ = GlyphMark();
    ScanBuffers* kept = scanBuffers();
    runs_.clear();
    if (kept) runs_.swap(kept->runs);
    {
        pdf::Scanner scanner(content_, table_);
        // A scan cut short by damage or the content limits keeps what it extracted.
        scanner.scan();
    }
    // A span never closed ends with the page.
    if (actualDepth_ >= 0) endActualText();
    settleWaitingMarks(nullptr, kNoMark);
    table_.reset();
    reorderRightToLeftRuns(kept ? &kept->readingOrder : nullptr);
    dropSpacesBesideBreaks();
    joined_.clear();
    marksAtPen_.clear();
    fontChanges_.clear();
    settings_.clear();
    marksOnNext_.clear();
    markOwners_.clear();
    runs_.clear();
    if (kept)
        runs_.swap(kept->runs);
    else
        runs_.shrink_to_fit();
    return true;
}

void PDFPage::operatorq(pdf::Scanner&) {
    // Hostile content can push without end; the stack is bounded like the scanner's operands.
    if (stackGraphicsState_.size() < 4096) stackGraphicsState_.push_back(SavedState{CTM_, ts_});
}

void PDFPage::operatorQ(pdf::Scanner&) {
    if (stackGraphicsState_.empty()) return;
    SavedState& saved = stackGraphicsState_.back();
    CTM_ = saved.CTM;
    saved.text.Tm = ts_.Tm;
    saved.text.Tlm = ts_.Tlm;
    ts_ = std::move(saved.text);
    stackGraphicsState_.pop_back();
}

void PDFPage::operatorcm(pdf::Scanner& s) {
    gfx::AffineTransform m;
    if (popMatrix(s, &m)) CTM_ = times(m, CTM_);
}

void PDFPage::operatorBT(pdf::Scanner&) {
    ts_.Tm = ts_.Tlm = gfx::AffineTransform::identity();
    settingPending_ = true;
}

void PDFPage::operatorET(pdf::Scanner&) { ts_.Tm = ts_.Tlm = gfx::AffineTransform::identity(); }

void PDFPage::operatorTL(pdf::Scanner& s) {
    double v;
    if (popFinite(s, &v)) ts_.Tl = v;
}

void PDFPage::operatorTc(pdf::Scanner& s) {
    double v;
    if (popFinite(s, &v)) ts_.Tc = v;
}

void PDFPage::operatorTw(pdf::Scanner& s) {
    double v;
    if (popFinite(s, &v)) ts_.Tw = v;
}

void PDFPage::operatorTz(pdf::Scanner& s) {
    double v;
    if (popFinite(s, &v)) ts_.Tz = v;
}

void PDFPage::operatorTs(pdf::Scanner& s) {
    double v;
    if (popFinite(s, &v)) ts_.Ts = v;
}

void PDFPage::operatorTf(pdf::Scanner& s) {
    double size;
    std::string name;
    if (!popFinite(s, &size) || !s.popName(&name)) return;
    ts_.font = fontForName(s, name);
    ts_.fontName = std::move(name);
    ts_.Tfs = size;
}

std::shared_ptr<PDFFont> PDFPage::fontForName(pdf::Scanner& s, const std::string& name) {
    // A form's own resources come first; the page's fonts were read by parsePage.
    for (const pdf::ContentStream* cs = s.contentStream().get(); cs; cs = cs->parent().get()) {
        if (cs->depth() == 0) break;
        pdf::Dictionary fonts, fd;
        if (!cs->resources().getDictionary("Font", &fonts) || !fonts.getDictionary(name, &fd)) continue;
        std::string key;
        for (int i = 0; i < cs->depth() && i < static_cast<int>(formPath_.size()); ++i) key += "/" + formPath_[static_cast<std::size_t>(i)];
        key += "#" + name;
        auto it = formFonts_.find(key);
        if (it == formFonts_.end()) it = formFonts_.emplace(key, makeFont(fd)).first;
        return it->second;
    }
    // Producers that shape glyph by glyph select the page's fonts again and again, taking turns
    // between two (a script's font and the spaces' one): the last two found are looked at first.
    for (const auto* entry : pageFonts_)
        if (entry && std::string_view(entry->first) == name) return entry->second;
    auto it = fonts_.find(name);
    if (it == fonts_.end()) return nullptr;
    pageFonts_[1] = std::exchange(pageFonts_[0], &*it);
    return it->second;
}

void PDFPage::operatorTd(pdf::Scanner& s) {
    double tx, ty;
    if (!popFinite(s, &ty) || !popFinite(s, &tx)) return;
    ts_.Tlm = times(translation(tx, ty), ts_.Tlm);
    ts_.Tm = ts_.Tlm;
}

void PDFPage::operatorTD(pdf::Scanner& s) {
    double tx, ty;
    if (!popFinite(s, &ty) || !popFinite(s, &tx)) return;
    ts_.Tl = -ty;
    ts_.Tlm = times(translation(tx, ty), ts_.Tlm);
    ts_.Tm = ts_.Tlm;
}

void PDFPage::operatorTm(pdf::Scanner& s) {
    gfx::AffineTransform m;
    if (!popMatrix(s, &m)) return;
    ts_.Tm = ts_.Tlm = m;
    settingPending_ = true;
}

void PDFPage::nextLine() {
    ts_.Tlm = times(translation(0, -ts_.Tl), ts_.Tlm);
    ts_.Tm = ts_.Tlm;
}

void PDFPage::operatorTasterisk(pdf::Scanner&) { nextLine(); }

void PDFPage::operatorTj(pdf::Scanner& s) {
    std::string_view bytes;
    if (s.popStringBytes(&bytes)) convertPDFString(bytes, true);
}

void PDFPage::operatorSingleQuotation(pdf::Scanner& s) {
    std::string_view bytes;
    if (!s.popStringBytes(&bytes)) return;
    nextLine();
    convertPDFString(bytes, true);
}

void PDFPage::operatorDoubleQuotation(pdf::Scanner& s) {
    std::string_view bytes;
    double aw, ac;
    if (!s.popStringBytes(&bytes) || !popFinite(s, &ac) || !popFinite(s, &aw)) return;
    ts_.Tw = aw;
    ts_.Tc = ac;
    nextLine();
    convertPDFString(bytes, true);
}

void PDFPage::operatorTJ(pdf::Scanner& s) {
    // The elements as read, with no engine object per string and number.
    std::vector<pdf::Scanner::ArrayElement>& elements = arrayElements_;
    if (!s.popArrayElements(&elements)) return;
    bool firstString = true;
    for (const pdf::Scanner::ArrayElement& element : elements) {
        if (element.kind == pdf::Scanner::ArrayElement::Kind::String) {
            convertPDFString(element.bytes, firstString);
            firstString = false;
        } else if (element.kind == pdf::Scanner::ArrayElement::Kind::Number && std::isfinite(element.number)) {
            double move = -element.number / 1000.0 * ts_.Tfs * ts_.Tz / 100.0;
            bool vertical = ts_.font && ts_.font->isVertical();
            ts_.Tm = times(vertical ? translation(0, move) : translation(move, 0), ts_.Tm);
        }
        // Other elements are skipped.
    }
}

void PDFPage::operatorDo(pdf::Scanner& s) {
    std::string name;
    if (!s.popName(&name) || !table_) return;
    pdf::Object object;
    pdf::Stream stream;
    if (!s.contentStream()->getResource("XObject", name, &object) || !object.getStream(&stream)) return;
    pdf::Dictionary dict = stream.dictionary();
    std::string subtype;
    if (!dict.getName("Subtype", &subtype) || subtype != "Form") return;
    gfx::AffineTransform matrix;
    pdf::Array m;
    if (dict.getArray("Matrix", &m) && m.count() >= 6) {
        double v[6];
        bool ok = true;
        for (std::size_t i = 0; i < 6; ++i) ok = ok && m.getNumber(i, &v[i]) && std::isfinite(v[i]);
        if (ok) matrix = gfx::AffineTransform(v[0], v[1], v[2], v[3], v[4], v[5]);
    }
    auto form = pdf::ContentStream::create(stream, pdf::Dictionary(), s.contentStream());
    if (!form) return;
    // A form runs in a saved graphics state and leaves the text state as it found it.
    gfx::AffineTransform savedCTM = CTM_;
    std::size_t savedStack = stackGraphicsState_.size();
    TextState savedText = ts_;
    CTM_ = times(matrix, CTM_);
    formPath_.resize(static_cast<std::size_t>(std::max(0, form->depth() - 1)));
    formPath_.push_back(name);
    // Marked content opened in the form ends with it, and its EMCs end none opened outside.
    const int savedDepth = markedDepth_, savedFloor = markedFloor_;
    markedFloor_ = markedDepth_;
    {
        pdf::Scanner inner(form, table_);
        inner.scan();
    }
    if (actualDepth_ >= savedDepth) endActualText();
    markedDepth_ = savedDepth;
    markedFloor_ = savedFloor;
    formPath_.pop_back();
    CTM_ = savedCTM;
    stackGraphicsState_.resize(std::min(savedStack, stackGraphicsState_.size()));
    ts_ = std::move(savedText);
}

void PDFPage::operatorBMC(pdf::Scanner& s) {
    std::string tag;
    s.popName(&tag);
    ++markedDepth_;
}

void PDFPage::operatorBDC(pdf::Scanner& s) {
    pdf::Object properties;
    std::string tag, name;
    pdf::Dictionary dict;
    if (s.popObject(&properties) && actualDepth_ < 0) {
        // Inline, or named in the resources' Properties.
        pdf::Object named;
        bool found = properties.getDictionary(&dict);
        if (!found && properties.getName(&name) && s.contentStream()->getResource("Properties", name, &named))
            found = named.getDictionary(&dict);
        pdf::String text;
        if (found && dict.getString("ActualText", &text)) {
            actualDepth_ = markedDepth_;
            actualText_ = fnd::utf8ToUtf16(text.textString());
            actualShown_ = false;
            actualCount_ = 0;
        }
    }
    s.popName(&tag);
    ++markedDepth_;
}

void PDFPage::operatorEMC(pdf::Scanner&) {
    if (markedDepth_ <= markedFloor_) return;
    if (--markedDepth_ == actualDepth_) endActualText();
}

void PDFPage::endActualText() {
    actualDepth_ = -1;
    // The span's characters share the box of all its glyphs on its line.
    if (actualCount_ == 0 || actualFrom_ + actualCount_ > textProperties_.size()) return;
    for (std::size_t i = 0; i < actualCount_; ++i) {
        PDFTextProperty& p = textProperties_[actualFrom_ + i];
        const gfx::Rect part = sharedBox(actualBox_, actualCount_, i, p.vertical());
        p = PDFTextProperty(part.origin, part.size, p.vertical());
    }
    actualCount_ = 0;
}

// ---- text and boxes ----

gfx::AffineTransform PDFPage::textRenderingMatrix() const {
    gfx::AffineTransform size(ts_.Tfs * ts_.Tz / 100.0, 0, 0, ts_.Tfs, 0, ts_.Ts);
    return times(times(size, ts_.Tm), CTM_);
}

gfx::Point PDFPage::pen() const { return textRenderingMatrix().apply(gfx::Point(0, 0)); }

gfx::Rect PDFPage::calcCharRect(const gfx::AffineTransform& trm, const PDFFont& font, const gfx::Size& glyph,
                                bool vertical) const {
    gfx::Rect r;
    if (vertical) {
        r = gfx::Rect(-glyph.width / 2, -glyph.height, glyph.width, glyph.height);
    } else {
        double s = font.glyphScale();
        r = gfx::Rect(0, font.descent() * s, glyph.width, (font.ascent() - font.descent()) * s);
    }
    return appliedBox(trm, r);
}

gfx::Size PDFPage::calcCharSize(const gfx::Size& glyph, bool vertical, bool wordSpace) {
    double tw = wordSpace ? ts_.Tw : 0;
    double tx = 0, ty = 0;
    if (vertical) {
        ty = -(glyph.height * ts_.Tfs + ts_.Tc + tw);
    } else {
        tx = (glyph.width * ts_.Tfs + ts_.Tc + tw) * ts_.Tz / 100.0;
    }
    ts_.Tm = times(translation(tx, ty), ts_.Tm);
    return gfx::Size(tx, ty);
}

PDFPage::GlyphMark PDFPage::markGlyph(const gfx::AffineTransform& trm, const PDFFont& font, const gfx::Size& glyph,
                                      bool vertical) {
    const double s = font.glyphScale();
    const double descent = font.descent() * s, ascent = font.ascent() * s;
    GlyphMark m;
    m.valid = true;
    m.vertical = vertical;
    m.leftLo = applied(trm, 0, descent);
    m.rightLo = applied(trm, glyph.width, descent);
    m.rightHi = applied(trm, glyph.width, ascent);
    // The pen moves, the rest of the matrix seldom changes: the baseline's direction and the em
    // sizes are worked out again only when it does (compared bit for bit, signs of zero too).
    Axes& axes = axes_;
    const double linear[4] = {trm.a, trm.b, trm.c, trm.d};
    if (!axes.valid || std::memcmp(axes.linear, linear, sizeof linear) != 0) {
        std::memcpy(axes.linear, linear, sizeof linear);
        axes.valid = true;
        const gfx::Size along = trm.apply(gfx::Size(1, 0)), up = trm.apply(gfx::Size(0, 1));
        axes.emAlong = std::hypot(along.width, along.height);
        axes.emUp = std::hypot(up.width, up.height);
        axes.dir = gfx::Point(1, 0);
        if (axes.emAlong > 0) axes.dir = gfx::Point(along.width / axes.emAlong, along.height / axes.emAlong);
        // The normal of the baseline, on the side the glyphs stand.
        axes.normal = gfx::Point(-axes.dir.y, axes.dir.x);
        if (axes.normal.x * up.width + axes.normal.y * up.height < 0) axes.normal = gfx::Point(axes.dir.y, -axes.dir.x);
    }
    m.emAlong = axes.emAlong;
    m.emUp = axes.emUp;
    m.dir = axes.dir;
    m.normal = axes.normal;
    m.origin = applied(trm, 0, 0);
    m.glyphEnd = applied(trm, glyph.width, 0);
    return m;
}

void PDFPage::convertPDFString(std::string_view bytes, bool newToken) {
    (void)newToken;  // separators come from the pen's position, whichever string a glyph is in
    if (!ts_.font) return;
    const PDFFont& font = *ts_.font;
    const bool vertical = font.isVertical();
    const auto* p = reinterpret_cast<const std::uint8_t*>(bytes.data());
    const auto* end = p + bytes.size();
    // Kept from string to string: a glyph's text mostly takes the place of the last one's.
    PDFFont::Glyph& glyph = glyph_;
    // The matrix a glyph leaves is the next one's: worked out once a glyph.
    gfx::AffineTransform trm = textRenderingMatrix();
    while (p < end) {
        p = font.nextGlyph(p, end, &glyph);
        const gfx::Size size = font.getGlyphSize(glyph.metric);
        gfx::Rect box = calcCharRect(trm, font, size, vertical);
        GlyphMark mark = markGlyph(trm, font, size, vertical);
        // Word spacing belongs to the single-byte code 32 only.
        calcCharSize(size, vertical, glyph.byteCount == 1 && glyph.code == 32);
        trm = textRenderingMatrix();
        if (actualDepth_ >= 0) {
            if (actualShown_) {
                // The rest of the span's glyphs show what the first one carries.
                showSpanGlyph(mark, box);
                continue;
            }
            glyph.text = actualText_;
            actualShown_ = true;
            actualCount_ = 0;
            actualBox_ = box;
        }
        if (glyph.text.empty()) {
            coverGlyph(mark, false);
            continue;
        }
        if (actualDepth_ >= 0) settleWaitingMarks(nullptr, kNoMark);
        typeGlyphText(glyph.text);
        if (text_.size() + glyph.text.size() > kMaxPageCharacters) {
            truncated_ = true;
            return;
        }
        const bool combining = isCombining(glyph.text);
        const bool onTail = tail_.valid && carriesOnSpanTail(mark, glyph.text.front());
        int flow = 0;
        if (!onTail) {
            flow = appendSpaceOrLineBreak(mark, glyph.text.front(), combining);
            addToRun(mark, flow, text_.size(), combining);
        }
        // One box per character: a code whose text has several (a ligature) shares its box out.
        const std::size_t n = glyph.text.size();
        if (actualDepth_ >= 0) {
            actualFrom_ = textProperties_.size();
            actualCount_ = n;
        }
        for (std::size_t i = 0; i < n; ++i) {
            const gfx::Rect part = sharedBox(box, n, i, vertical);
            textProperties_.emplace_back(part.origin, part.size, vertical);
        }
        for (std::size_t i = 1; i < n; ++i) joined_.push_back(text_.size() + i);
        const std::size_t at = text_.size();
        if (const auto f = reinterpret_cast<std::uintptr_t>(ts_.font.get());
            fontChanges_.empty() || fontChanges_.back().second != f)
            fontChanges_.emplace_back(at, f);
        noteSetting(mark, at);
        text_ += glyph.text;
        if (spaceAt_ != kNoMark) settleSpace(mark, at);
        if (n == 1 && glyph.text[0] == u' ' && !onTail && last_.valid) {
            spaceAt_ = at;
            beforeSpace_ = last_;
        }
        // Known before the glyph is kept as a mark's letter: a mark may stand where its pen ends.
        mark.penAfter = applied(trm, 0, 0);
        if (actualDepth_ < 0) ownMarkByDrawingOrder(mark, at, combining);
        if (onTail) {
            tailHi_ = std::max(tailHi_, dot(mark.glyphEnd, tail_.dir));
            tail_ = mark;
        } else if (!combining || flow == 0) {
            // A mark on its letter leaves the next glyph to be measured from the letter.
            last_ = mark;
        }
    }
}

void PDFPage::noteSetting(const GlyphMark& mark, std::size_t at) {
    // A producer that shapes a line's runs one by one places each (and each font of one) in a
    // text object of its own, or from a text matrix of its own; one that draws a whole line at
    // once moves the pen from glyph to glyph for the runs it set apart.
    bool starts = std::exchange(settingPending_, false) || settings_.empty();
    if (!starts && last_.valid) {
        const gfx::Point moved = minus(mark.origin, last_.penAfter);
        const double reach = kSettingJumpRatio * std::max(mark.emUp, last_.emUp);
        // Mostly drawn at the pen: well within the reach on both axes needs no distance.
        const double x = std::abs(moved.x), y = std::abs(moved.y);
        starts = x + y <= reach / 2 ? false : std::hypot(moved.x, moved.y) > reach;
    }
    if (starts) settings_.push_back(at);
}

void PDFPage::settleSpace(const GlyphMark& next, std::size_t at) {
    const std::size_t space = std::exchange(spaceAt_, kNoMark);
    const GlyphMark before = std::exchange(beforeSpace_, GlyphMark());
    if (space + 1 != at || text_[space] != u' ' || space == 0 || before.vertical || next.vertical) return;
    const double em = std::max(before.emUp, next.emUp);
    if (std::abs(dot(minus(next.origin, before.glyphEnd), before.normal)) > kSameLineRatio * em) return;
    // The letters on either side touch (or overlap): the space took no room.
    double b0 = dot(before.origin, before.dir), b1 = dot(before.glyphEnd, before.dir);
    double n0 = dot(next.origin, before.dir), n1 = dot(next.glyphEnd, before.dir);
    if (b1 < b0) std::swap(b0, b1);
    if (n1 < n0) std::swap(n0, n1);
    if (std::max(n0 - b1, b0 - n1) > kNoAdvanceRatio * em) return;
    // Between letters that join (Arabic script) it keeps them from joining: a zero-width
    // non-joiner. Elsewhere nothing tells what it was.
    if (ReadingOrder::joinsAcross(text_, space, at)) text_[space] = u'\u200C';
}

void PDFPage::ownMarkByDrawingOrder(const GlyphMark& glyph, std::size_t at, bool combining) {
    // Every glyph passes here, and nearly every page holds no mark: only a mark and a glyph of
    // unknown text ask how much room they take, and marks are settled only when some wait.
    const auto noRoom = [&] {
        const gfx::Point width = minus(glyph.glyphEnd, glyph.origin);
        return std::hypot(width.x, width.y) <= kAtPenRatio * glyph.emUp;
    };
    if (combining) {
        if (!glyph.vertical && noRoom()) marksWaiting_.emplace_back(at, glyph);
        return;
    }
    // A glyph of unknown text that takes no room (a font's word-end or joiner glyph) carries no
    // mark when a letter is drawn at the same pen.
    const bool unknown = text_[at] == PDFFont::kReplacementCharacter && at + 1 == text_.size();
    if (unknown && noRoom()) return;
    // Marks sit on letters, or on glyphs of unknown text that take room; not on punctuation.
    UChar32 c;
    U16_GET(text_.data(), 0, at, text_.size(), c);
    if (!unknown && !isLetter(c)) {
        if (!marksWaiting_.empty()) settleWaitingMarks(nullptr, kNoMark);
        lastBase_.valid = false;
        lastBaseAt_ = kNoMark;
        return;
    }
    if (!marksWaiting_.empty()) settleWaitingMarks(&glyph, at);
    lastBase_ =
        MarkBase{glyph.valid, glyph.vertical, glyph.emUp, glyph.glyphEnd, glyph.penAfter, glyph.dir, glyph.normal};
    lastBaseAt_ = at;
}

void PDFPage::settleWaitingMarks(const GlyphMark* next, std::size_t nextAt) {
    // A mark of no width drawn just where the letter before it left the pen may be that
    // letter's; one drawn where the pen then draws the next letter may be that one's. Only one
    // of the two tells whose it is; with both the page's way decides. A mark the producer placed
    // itself (off the pen, however little) tells nothing by where the letter before it ended,
    // and belongs to the next letter only if drawn just where that one is.
    for (const auto& [at, mark] : marksWaiting_) {
        ReadingOrder::MarkOwners owners;
        owners.mark = at;
        bool atPen = false, onwards = true;
        if (lastBase_.valid && !lastBase_.vertical) {
            const double em = std::max(lastBase_.emUp, mark.emUp);
            const gfx::Point end = minus(mark.origin, lastBase_.glyphEnd), pen = minus(mark.origin, lastBase_.penAfter);
            atPen = std::min(std::hypot(end.x, end.y), std::hypot(pen.x, pen.y)) <= kMarkAtPenRatio * em;
            // Drawn back from the letter before (a producer drawing leftwards, or placing the
            // mark over that letter), where the next glyph starts says nothing either.
            onwards = std::abs(dot(end, lastBase_.normal)) > kSameLineRatio * em ||
                      dot(end, lastBase_.dir) >= -kMarkAtPenRatio * em;
        }
        if (atPen) owners.before = lastBaseAt_;
        if (next && !next->vertical && onwards) {
            // The letter drawn next may be moved a little for itself (joined to the one before).
            const double em = std::max(next->emUp, mark.emUp);
            const gfx::Point moved = minus(next->origin, mark.origin);
            if (std::abs(dot(moved, mark.dir)) <= (atPen ? kAtPenRatio : kMarkAtPenRatio) * em &&
                std::abs(dot(moved, mark.normal)) <= kSameLineRatio * em)
                owners.after = nextAt;
        }
        if (owners.before != std::string::npos || owners.after != std::string::npos) markOwners_.push_back(owners);
    }
    marksWaiting_.clear();
}

void PDFPage::showSpanGlyph(const GlyphMark& mark, const gfx::Rect& box) {
    if (actualText_.empty()) {
        coverGlyph(mark, false);
        return;
    }
    if (coverGlyph(mark, true)) {
        actualBox_ = actualBox_.unionWith(box);
        return;
    }
    if (mark.vertical || !last_.valid) return;
    const double end = dot(mark.glyphEnd, mark.dir);
    const double across = dot(minus(mark.origin, tail_.glyphEnd), tail_.normal);
    if (tail_.valid && std::abs(across) <= kSameLineRatio * std::max(tail_.emUp, mark.emUp)) {
        tailHi_ = std::max(tailHi_, end);
    } else if (dot(minus(mark.origin, last_.glyphEnd), last_.normal) < 0) {
        // Below: the span broken over two lines (a word hyphenated at a line's end), or what
        // stands below the line (a denominator), which the glyph after the span tells apart.
        tailHi_ = end;
    } else {
        return;
    }
    tail_ = mark;
    tail_.penAfter = pen();
}

bool PDFPage::carriesOnSpanTail(const GlyphMark& next, char16_t nextCharacter) {
    const GlyphMark tail = std::exchange(tail_, GlyphMark());
    if (next.vertical) return false;
    const auto onLineOf = [&](const GlyphMark& a) {
        const double across = dot(minus(next.origin, a.glyphEnd), a.normal);
        return std::abs(across) <= kSameLineRatio * std::max(a.emUp, next.emUp);
    };
    // Back on the line the span started from: what stood below it was a denominator.
    if (onLineOf(last_)) return false;
    if (!onLineOf(tail)) {
        // Another line again: it is measured from the span's end.
        last_ = tail;
        return false;
    }
    const double em = std::max(tail.emUp, next.emUp);
    const double gap = dot(next.origin, tail.dir) - tailHi_;
    if (!isSeparator(nextCharacter) && gap <= kWordSpaceRatio * em && gap >= -kBackStepRatio * em) {
        tail_ = tail;
        return true;
    }
    // The first gap on the line the span went on to is where that line starts.
    if (text_.back() != u'\n' && nextCharacter != u'\n') {
        ReadingOrder::foldLeftToRightLine(text_, runs_);
        text_.push_back(u'\n');
        textProperties_.emplace_back(tail.rightLo, gfx::Size(0, 0), false);
    }
    last_ = tail;
    return false;
}

bool PDFPage::coverGlyph(const GlyphMark& mark, bool ofText) {
    if (!last_.valid || runs_.empty()) return false;
    // A glyph on another line (a column over in vertical text) leaves the line as it was.
    const bool vertical = mark.vertical;
    const gfx::Point moved = minus(mark.origin, vertical ? last_.origin : last_.glyphEnd);
    const double across = dot(moved, vertical ? last_.dir : last_.normal);
    const double em = vertical ? std::max(last_.emAlong, mark.emAlong) : std::max(last_.emUp, mark.emUp);
    if (std::abs(across) > kSameLineRatio * em) return false;
    // One of no text carries the word on only when drawn on from where the pen stood along the
    // line, raised or lowered as it may be (a footnote mark, a subscript); one the pen was moved
    // for (set after a word space, hung back into one) stands apart.
    if (!ofText && !vertical && std::abs(dot(minus(mark.origin, last_.penAfter), last_.dir)) > kAtPenRatio * em)
        return false;
    // It widens the run it stands in, wherever it lies: a glyph drawn back over the others ends
    // the run no sooner.
    DrawnRun& run = runs_.back();
    double n0 = dot(mark.origin, last_.dir), n1 = dot(mark.glyphEnd, last_.dir);
    if (n1 < n0) std::swap(n0, n1);
    run.lo = std::min(run.lo, n0);
    run.hi = std::max(run.hi, n1);
    last_.glyphEnd = mark.glyphEnd;
    last_.penAfter = pen();
    return true;
}

int PDFPage::appendSpaceOrLineBreak(const GlyphMark& next, char16_t nextCharacter, bool combining) {
    if (!last_.valid || textProperties_.empty() || runs_.empty()) return 0;
    const bool besideSeparator = isSeparator(text_.back()) || isSeparator(nextCharacter);
    // Vertical text takes no separators.
    if (next.vertical) return besideSeparator ? 0 : 1;
    const gfx::Point moved = minus(next.origin, last_.glyphEnd);
    const double across = dot(moved, last_.normal);
    // Gaps count in the font size, as other readers measure them, not in its horizontally
    // scaled width (Tz).
    const double emUp = std::max(last_.emUp, next.emUp);
    const PDFTextProperty& last = textProperties_.back();
    const bool lastVertical = last.vertical();
    bool otherLine = std::abs(across) > kSameLineRatio * emUp;
    // Up so far that the next glyph stands wholly above the last one is another line too, when
    // the pen went back for it (a running head drawn after the body, a line above) or up by
    // more than kLineUpRatio; a glyph that hangs from a raised pen (TeX's large delimiters) or a
    // limit set over the sum that follows is not.
    const bool above = otherLine && across > 0 &&
                       across + dot(minus(next.leftLo, next.origin), last_.normal) >
                           dot(minus(last_.rightHi, last_.glyphEnd), last_.normal) &&
                       (dot(moved, last_.dir) < 0 || across > kLineUpRatio * emUp);
    // A number set off a right-to-left word, starting inside the word's span (a word's number
    // under its start), and the line again after it: words apart on one line.
    const auto nearerLine = [&] {
        const double back = dot(minus(next.origin, beforeApart_.glyphEnd), beforeApart_.normal);
        return beforeApart_.valid && !next.vertical &&
               std::abs(back) <= kSameLineRatio * std::max(beforeApart_.emUp, next.emUp) &&
               std::abs(back) < std::abs(across);
    };
    if (runs_.back().apart && !otherLine && !u_isdigit(nextCharacter) && !nearerLine()) {
        // More than a number goes on there (a footnote's mark and its text, a code with letters
        // in it): the line it starts is a line of its own after all.
        runs_.back().apart = false;
        const std::size_t at = apartSpaceAt_;
        if (at < text_.size() && text_[at] == u' ') {
            text_[at] = u'\n';
            textProperties_[at] = PDFTextProperty(beforeApart_.rightLo, gfx::Size(0, 0), false);
            std::erase_if(runs_, [at](const DrawnRun& r) { return r.inserted && r.begin == at; });
        }
        beforeApart_ = GlyphMark();
    }
    const DrawnRun& lastRun = runs_.back();
    bool apart = false;
    if (otherLine && !lastVertical && u_isdigit(nextCharacter) && !lastRun.apart &&
        next.emUp <= kApartSizeRatio * last_.emUp && std::abs(across) <= kApartReachRatio * last_.emUp) {
        // On a line of right-to-left words or Arabic digits (as its last few hundred characters tell).
        bool rightToLeft = false;
        const std::size_t stop = text_.size() > 256 ? text_.size() - 256 : 0;
        for (std::size_t i = text_.size(); i > stop && text_[i - 1] != u'\n' && !rightToLeft; --i) {
            const UCharDirection d = u_charDirection(text_[i - 1]);
            rightToLeft = d == U_RIGHT_TO_LEFT || d == U_RIGHT_TO_LEFT_ARABIC || d == U_ARABIC_NUMBER;
        }
        double n0 = dot(next.origin, last_.dir), n1 = dot(next.glyphEnd, last_.dir);
        if (n1 < n0) std::swap(n0, n1);
        if (rightToLeft && n0 >= lastRun.lo && n0 < lastRun.hi) {
            apart = true;
            beforeApart_ = last_;
            nextRunApart_ = true;
            apartSpaceAt_ = text_.size();
        }
    } else if (lastRun.apart) {
        // Nearer the line than the number (a mark may hang between the two).
        apart = nearerLine();
    }
    if (otherLine && !apart && (across < 0 || above)) {
        // Down to another line, or up above the last, drawn spaces or not: a break with no
        // size at the right edge of the last glyph.
        if (text_.back() == u'\n' || nextCharacter == u'\n') return 0;
        ReadingOrder::foldLeftToRightLine(text_, runs_);
        text_.push_back(u'\n');
        textProperties_.emplace_back(last_.rightLo, gfx::Size(0, 0), lastVertical);
        return 0;
    }
    if (besideSeparator) return 0;
    // Along the way the last glyph's run goes, or, for a run of one glyph, the side the next
    // one stands on: onwards from its end, or back from its start.
    const DrawnRun& run = lastRun;
    double n0 = dot(next.origin, last_.dir), n1 = dot(next.glyphEnd, last_.dir);
    if (n1 < n0) std::swap(n0, n1);
    otherLine = otherLine || apart;
    // Fonts put marks off their letter's middle, even outside its advance, and a producer that
    // draws in visual order puts them before their letter: on the line and near, a mark and its
    // letter hold together whichever way the pen stepped.
    if (!otherLine && (combining || run.marksOnly)) {
        // Left-to-right text keeps its word gaps: TeX draws a negating slash before the sign it
        // strikes.
        std::size_t letter = text_.size();
        while (letter > 0 && u_charType(text_[letter - 1]) == U_NON_SPACING_MARK) --letter;
        const UCharDirection d = letter > 0 ? u_charDirection(text_[letter - 1]) : U_LEFT_TO_RIGHT;
        const bool rightToLeft = d == U_RIGHT_TO_LEFT || d == U_RIGHT_TO_LEFT_ARABIC;
        const double reach = (run.marksOnly || rightToLeft ? kMarkReachRatio : kWordSpaceRatio) * emUp;
        if (n1 >= run.lo - reach && n0 <= run.hi + reach) return run.direction != 0 ? run.direction : 1;
    }
    const double onwards = n0 - run.hi, back = run.lo - n1;
    const int flow = run.direction != 0 ? run.direction : back > onwards ? -1 : 1;
    const double gap = flow > 0 ? onwards : back;
    if (!otherLine && gap <= kWordSpaceRatio * emUp && gap >= -kBackStepRatio * emUp) return flow;
    // A space whose box spans the gap along the baseline between the run and the next glyph, as
    // high as the last glyph.
    gfx::Point a;
    double width = 0;
    if (flow > 0) {
        const double end = dot(last_.glyphEnd, last_.dir);
        a = gfx::Point(last_.rightLo.x + last_.dir.x * (run.hi - end), last_.rightLo.y + last_.dir.y * (run.hi - end));
        width = std::max(0.0, dot(minus(next.leftLo, a), last_.dir));
    } else {
        a = next.rightLo;
        width = std::max(0.0, back);
    }
    const gfx::Point up = minus(last_.rightHi, last_.rightLo);
    const gfx::Point shift(last_.dir.x * width, last_.dir.y * width);
    const gfx::Point b(a.x + up.x, a.y + up.y), c(a.x + shift.x, a.y + shift.y), d(b.x + shift.x, b.y + shift.y);
    const double x0 = std::min({a.x, b.x, c.x, d.x}), x1 = std::max({a.x, b.x, c.x, d.x});
    const double y0 = std::min({a.y, b.y, c.y, d.y}), y1 = std::max({a.y, b.y, c.y, d.y});
    runs_.emplace_back();
    runs_.back().begin = text_.size();
    runs_.back().inserted = true;
    text_.push_back(u' ');
    textProperties_.emplace_back(gfx::Point(x0, y0), gfx::Size(x1 - x0, y1 - y0), lastVertical);
    return 0;
}

void PDFPage::addToRun(const GlyphMark& mark, int flow, std::size_t begin, bool combining) {
    const gfx::Point& axis = flow != 0 ? last_.dir : mark.dir;
    double n0 = dot(mark.origin, axis), n1 = dot(mark.glyphEnd, axis);
    if (n1 < n0) std::swap(n0, n1);
    // Where the letter stands, for the spaces a line put into reading order gets between words.
    auto place = [&](DrawnRun& run) {
        const double along = dot(mark.leftLo, mark.dir);
        run.dir = mark.dir;
        run.foot = gfx::Point(mark.leftLo.x - mark.dir.x * along, mark.leftLo.y - mark.dir.y * along);
        run.up = minus(mark.rightHi, mark.rightLo);
        run.emLo = run.emHi = mark.emUp;
    };
    if (flow == 0 || runs_.empty()) {
        DrawnRun& run = runs_.emplace_back();
        run.begin = begin;
        run.lo = n0;
        run.hi = n1;
        run.marksOnly = combining;
        run.apart = std::exchange(nextRunApart_, false);
        place(run);
        return;
    }
    DrawnRun& run = runs_.back();
    // A mark takes no room in the run: its span is its letter's. One that the pen was not moved
    // for sits where the letter before it left the pen, as marks of no width do unless a
    // producer places them.
    const double em = std::max(mark.emUp, last_.emUp);
    const std::size_t markWithAdvance = std::exchange(markWithAdvance_, kNoMark);
    if (combining) {
        const gfx::Point moved = minus(mark.origin, last_.glyphEnd);
        if (std::hypot(moved.x, moved.y) <= kAtPenRatio * em) {
            marksAtPen_.push_back(begin);
            if (n1 - n0 > kAtPenRatio * em) {
                markWithAdvance_ = begin;
                markWithAdvanceAt_ = n0;
            }
        }
        return;
    }
    if (markWithAdvance != kNoMark && std::abs(n0 - markWithAdvanceAt_) <= kAtPenRatio * em)
        marksOnNext_.push_back(markWithAdvance);
    if (run.marksOnly) {
        run.lo = n0;
        run.hi = n1;
        run.marksOnly = false;
        place(run);
        return;
    }
    // A glyph that carries the run on by most of its width tells the way it runs; one drawn over
    // it (a mark, an accent) does not.
    const double half = (n1 - n0) / 2;
    if (run.direction == 0 && (flow > 0 ? n1 - run.hi > half && n0 >= run.lo : run.lo - n0 > half && n1 <= run.hi))
        run.direction = flow;
    if (n0 < run.lo) {
        run.lo = n0;
        run.emLo = mark.emUp;
    }
    if (n1 > run.hi) {
        run.hi = n1;
        run.emHi = mark.emUp;
    }
}

// ---- reading order ----

namespace {

// KV_TEXT_TRACE=1 prints which rule decided each right-to-left line's direction, page by page.
bool traceRequested() {
    static const bool on = [] {
        const char* v = std::getenv("KV_TEXT_TRACE");
        return v && std::strcmp(v, "1") == 0;
    }();
    return on;
}

}  // namespace

void PDFPage::reorderRightToLeftRuns(ReadingOrder::Buffers* buffers) {
    readingOrderTrace_.clear();
    const bool print = traceRequested();
    ReadingOrder(text_, textProperties_, runs_,
                 ReadingOrder::Marks{&joined_, &marksAtPen_, marksOnNext_.size(), &markOwners_, &fontChanges_, &settings_})
        .apply(print || traceReadingOrder_ ? &readingOrderTrace_ : nullptr, buffers);
    if (print && !readingOrderTrace_.empty())
        std::fprintf(stderr, "%s page %d\n%s", path_.c_str(), page_ + 1,
                     ReadingOrder::describe(readingOrderTrace_).c_str());
}

void PDFPage::dropSpacesBesideBreaks() {
    if (text_.size() != textProperties_.size()) return;
    std::size_t out = 0;
    for (std::size_t i = 0; i < text_.size();) {
        std::size_t j = i;
        std::size_t lineBreak = std::u16string::npos;
        while (j < text_.size() && (text_[j] == u' ' || text_[j] == u'\n')) {
            if (text_[j] == u'\n' && lineBreak == std::u16string::npos) lineBreak = j;
            ++j;
        }
        if (lineBreak != std::u16string::npos) {
            text_[out] = u'\n';
            textProperties_[out++] = textProperties_[lineBreak];
            i = j;
            continue;
        }
        // The spaces, and the word up to the next space or break, move as one; they stay where
        // they are until a break took the place of more than one character.
        while (j < text_.size() && text_[j] != u' ' && text_[j] != u'\n') ++j;
        if (out != i) {
            std::copy(text_.begin() + static_cast<std::ptrdiff_t>(i), text_.begin() + static_cast<std::ptrdiff_t>(j),
                      text_.begin() + static_cast<std::ptrdiff_t>(out));
            std::copy(textProperties_.begin() + static_cast<std::ptrdiff_t>(i),
                      textProperties_.begin() + static_cast<std::ptrdiff_t>(j),
                      textProperties_.begin() + static_cast<std::ptrdiff_t>(out));
        }
        out += j - i;
        i = j;
    }
    text_.resize(out);
    textProperties_.resize(out);
}

}  // namespace korvane
