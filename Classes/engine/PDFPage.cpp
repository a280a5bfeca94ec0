#include "engine/PDFPage.h"

#include <unicode/ubidi.h>
#include <unicode/uchar.h>
#include <unicode/utf16.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <string_view>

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

// A × B applies A first (the row-vector matrices of PDF).
gfx::AffineTransform times(const gfx::AffineTransform& a, const gfx::AffineTransform& b) {
    return gfx::AffineTransform::concat(a, b);
}

bool popMatrix(pdf::Scanner& s, gfx::AffineTransform* m) {
    double v[6];
    for (int i = 5; i >= 0; --i)
        if (!s.popNumber(&v[i]) || !std::isfinite(v[i])) return false;
    *m = gfx::AffineTransform(v[0], v[1], v[2], v[3], v[4], v[5]);
    return true;
}

bool popFinite(pdf::Scanner& s, double* v) { return s.popNumber(v) && std::isfinite(*v); }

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

bool isSeparator(char16_t c) { return c == u' ' || c == u'\n' || c == u'\t' || c == u'\r' || c == u'\u3000'; }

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
    marksOnNext_.clear();
    markWithAdvance_ = kNoMark;
    runs_.clear();
    {
        pdf::Scanner scanner(content_, table_);
        // A scan cut short by damage or the content limits keeps what it extracted.
        scanner.scan();
    }
    // A span never closed ends with the page.
    if (actualDepth_ >= 0) endActualText();
    table_.reset();
    reorderRightToLeftRuns();
    dropSpacesBesideBreaks();
    joined_.clear();
    marksAtPen_.clear();
    marksOnNext_.clear();
    runs_.clear();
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

void PDFPage::operatorBT(pdf::Scanner&) { ts_.Tm = ts_.Tlm = gfx::AffineTransform::identity(); }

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
    ts_.fontName = name;
    ts_.font = fontForName(s, name);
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
    auto it = fonts_.find(name);
    return it == fonts_.end() ? nullptr : it->second;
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
    if (popMatrix(s, &m)) ts_.Tm = ts_.Tlm = m;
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
    return trm.apply(r);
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
    m.leftLo = trm.apply(gfx::Point(0, descent));
    m.rightLo = trm.apply(gfx::Point(glyph.width, descent));
    m.rightHi = trm.apply(gfx::Point(glyph.width, ascent));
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
    m.origin = trm.apply(gfx::Point(0, 0));
    m.glyphEnd = trm.apply(gfx::Point(glyph.width, 0));
    return m;
}

void PDFPage::convertPDFString(std::string_view bytes, bool newToken) {
    (void)newToken;  // separators come from the pen's position, whichever string a glyph is in
    if (!ts_.font) return;
    const PDFFont& font = *ts_.font;
    const bool vertical = font.isVertical();
    const auto* p = reinterpret_cast<const std::uint8_t*>(bytes.data());
    const auto* end = p + bytes.size();
    PDFFont::Glyph glyph;
    while (p < end) {
        p = font.nextGlyph(p, end, &glyph);
        const gfx::Size size = font.getGlyphSize(glyph.metric);
        const gfx::AffineTransform trm = textRenderingMatrix();
        gfx::Rect box = calcCharRect(trm, font, size, vertical);
        GlyphMark mark = markGlyph(trm, font, size, vertical);
        // Word spacing belongs to the single-byte code 32 only.
        calcCharSize(size, vertical, glyph.byteCount == 1 && glyph.code == 32);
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
        text_ += glyph.text;
        mark.penAfter = pen();
        if (onTail) {
            tailHi_ = std::max(tailHi_, dot(mark.glyphEnd, tail_.dir));
            tail_ = mark;
        } else if (!combining || flow == 0) {
            // A mark on its letter leaves the next glyph to be measured from the letter.
            last_ = mark;
        }
    }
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
        foldLeftToRightLine();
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
    const bool otherLine = std::abs(across) > kSameLineRatio * emUp;
    // Up so far that the next glyph stands wholly above the last one is another line too, when
    // the pen went back for it (a running head drawn after the body, a line above) or up by
    // more than kLineUpRatio; a glyph that hangs from a raised pen (TeX's large delimiters) or a
    // limit set over the sum that follows is not.
    const bool above = otherLine && across > 0 &&
                       across + dot(minus(next.leftLo, next.origin), last_.normal) >
                           dot(minus(last_.rightHi, last_.glyphEnd), last_.normal) &&
                       (dot(moved, last_.dir) < 0 || across > kLineUpRatio * emUp);
    if (otherLine && (across < 0 || above)) {
        // Down to another line, or up above the last, drawn spaces or not: a break with no
        // size at the right edge of the last glyph.
        if (text_.back() == u'\n' || nextCharacter == u'\n') return 0;
        foldLeftToRightLine();
        text_.push_back(u'\n');
        textProperties_.emplace_back(last_.rightLo, gfx::Size(0, 0), lastVertical);
        return 0;
    }
    if (besideSeparator) return 0;
    // Along the way the last glyph's run goes, or, for a run of one glyph, the side the next
    // one stands on: onwards from its end, or back from its start.
    const DrawnRun& run = runs_.back();
    double n0 = dot(next.origin, last_.dir), n1 = dot(next.glyphEnd, last_.dir);
    if (n1 < n0) std::swap(n0, n1);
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

bool isRightToLeft(UChar32 c) {
    const UCharDirection d = u_charDirection(c);
    return d == U_RIGHT_TO_LEFT || d == U_RIGHT_TO_LEFT_ARABIC;
}

// A character of the Basic Multilingual Plane with the bidirectional class of c, so that every
// glyph's text stands as one code unit in the reordering.
char16_t bidiStandIn(UChar32 c) {
    if (c <= 0xFFFF) return static_cast<char16_t>(c);
    switch (u_charDirection(c)) {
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

UChar32 codePointAt(const std::u16string& s, std::size_t i) {
    const char16_t c = s[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF)
        return 0x10000 + ((c - 0xD800) << 10) + (s[i + 1] - 0xDC00);
    return c;
}

bool isMark(UChar32 c) { return u_charType(c) == U_NON_SPACING_MARK; }

// Punctuation that closes a sentence or a clause and takes the direction of its paragraph. The
// Arabic question mark, semicolon and full stop are right-to-left letters to the layout: they
// stand at the end of their own run, a quotation's in a left-to-right paragraph too.
bool closesSentence(UChar32 c) {
    static constexpr std::u16string_view kClosing = u".,;:!?\u060C\u2026";
    return c > 0 && c <= 0xFFFF && kClosing.find(static_cast<char16_t>(c)) != std::u16string_view::npos;
}

// 1 for a letter written left to right, -1 for one written right to left, 0 for the rest.
int strongDirection(UChar32 c) {
    const UCharDirection d = u_charDirection(c);
    return d == U_LEFT_TO_RIGHT ? 1 : d == U_RIGHT_TO_LEFT || d == U_RIGHT_TO_LEFT_ARABIC ? -1 : 0;
}

}  // namespace

// One glyph of a line as the line shows it from its left end: the characters [from, to), or a
// space put into a gap between words (`space`: the index of its box).
struct PDFPage::LineGlyph {
    std::size_t from = 0, to = 0;
    int space = -1;
    bool visual = false;  // of a right-to-left run drawn rightwards, in visual order
};

// A run of a line as reading order takes it: its text, the middle of its span along the
// baseline, whether it reads against the way the line shows it (drawn leftwards), and the run
// drawn (none for a line taken whole as drawn).
struct PDFPage::Piece {
    std::size_t from = 0, to = 0;
    double place = 0;
    bool back = false;
    const DrawnRun* run = nullptr;
};

// A line of the page text on its way into reading order.
struct PDFPage::Line {
    std::size_t begin = 0, end = 0, next = 0;  // its text, and its break up to the next line
    std::size_t pieceBegin = 0, pieceEnd = 0;  // its pieces from its left end, when it has
                                               // right-to-left letters
    int leftToRight = 0, rightToLeft = 0;      // letters of each direction
    int leftEnd = 0, rightEnd = 0;             // the direction of the letter nearest each end
    // The way it reads as the punctuation that closes a sentence tells, when that stands
    // outermost at one end alone: 1 at its right end, -1 at its left one, else 0.
    int closes = 0;
    // Where it stands, when its runs tell: along the baseline's direction from lo to hi, the
    // descent line's place across it, the largest font size.
    bool placed = false;
    gfx::Point dir;
    double lo = 0, hi = 0, across = 0, em = 0;
    int direction = 0;                   // of its paragraph: 1 left to right, -1 right to left, 0 not known
    double leftWord = 0, rightWord = 0;  // the widths of the words at its ends, when placed

    // The direction its ends give when one of them fits it and the other does not fit the
    // other direction, else 0; the direction most of its letters have.
    int byEnds() const { return (leftEnd > 0) == (rightEnd < 0) ? 0 : leftEnd > 0 ? 1 : -1; }
    int byLetters() const { return rightToLeft > leftToRight ? -1 : 1; }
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
struct PDFPage::ReadingOrder {
    std::vector<Line> lines;
    std::vector<Piece> pieces;
    std::vector<bool> continues;  // the character belongs to the glyph before it
    std::vector<bool> atPen;      // a mark drawn where the letter before it left the pen
    bool marksAfter = false;      // marks drawn in visual order follow their letter
    std::vector<LineGlyph> glyphs;
    std::vector<PDFTextProperty> spaces;
    std::u16string units;
    std::vector<std::int32_t> visualMap;
    std::u16string text;  // the page again, line by line
    std::vector<PDFTextProperty> boxes;
};

void PDFPage::reorderRightToLeftRuns() {
    if (text_.size() != textProperties_.size()) return;
    // Nothing to do for a page without right-to-left letters, nearly every page.
    bool any = false;
    for (std::size_t i = 0; i < text_.size() && !any; ++i) any = text_[i] >= 0x0590 && isRightToLeft(codePointAt(text_, i));
    if (!any) return;
    ReadingOrder order;
    measureLines(order);
    decideLineDirections(order.lines);
    order.marksAfter = marksFollowTheirLetters(order);
    order.text.reserve(text_.size());
    order.boxes.reserve(text_.size());
    for (const Line& line : order.lines) appendInReadingOrder(line, order);
    text_ = std::move(order.text);
    textProperties_ = std::move(order.boxes);
}

void PDFPage::foldLeftToRightLine() {
    const std::size_t end = text_.size();
    const std::size_t lastBreak = text_.rfind(u'\n');
    const std::size_t begin = lastBreak == std::u16string::npos ? 0 : lastBreak + 1;
    for (std::size_t i = begin; i < end; ++i)
        if (text_[i] >= 0x0590 && isRightToLeft(codePointAt(text_, i))) return;
    std::size_t first = runs_.size();
    while (first > 0 && runs_[first - 1].begin >= begin) --first;
    if (first == runs_.size()) return;
    // The line placed as measureLines places it, by its runs drawn when a run starts it; one run
    // that stands where they stood together places it the same.
    Line line;
    const DrawnRun* firstDrawn = nullptr;
    const bool covered = runs_[first].begin == begin;
    for (std::size_t r = first; covered && r < runs_.size(); ++r) {
        if (runs_[r].inserted) continue;
        if (!firstDrawn) firstDrawn = &runs_[r];
        line.place(runs_[r]);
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
    runs_.resize(first);
    if (firstDrawn) runs_.push_back(folded);
}

void PDFPage::measureLines(ReadingOrder& order) const {
    order.continues.assign(text_.size(), false);
    for (std::size_t at : joined_)
        if (at < text_.size()) order.continues[at] = true;
    order.atPen.assign(text_.size(), false);
    for (std::size_t at : marksAtPen_)
        if (at < text_.size()) order.atPen[at] = true;
    // One right-to-left letter with its marks after it was drawn in reading order (a run drawn
    // leftwards would have turned it round), whichever way the pen went.
    auto baseThenMarks = [&](std::size_t from, std::size_t to) {
        if (from >= to || !isRightToLeft(codePointAt(text_, from))) return false;
        std::size_t i = from + 1;
        while (i < to && order.continues[i]) ++i;
        if (i == to) return false;
        for (; i < to; ++i)
            if (!order.continues[i] && !isMark(codePointAt(text_, i))) return false;
        return true;
    };
    // The direction of the letter nearest one end of the line, as its pieces show their text.
    auto strongEnd = [&](const Line& line, bool left) {
        for (std::size_t k = 0; k < line.pieceEnd - line.pieceBegin; ++k) {
            const Piece& p = order.pieces[left ? line.pieceBegin + k : line.pieceEnd - 1 - k];
            for (std::size_t j = 0; j < p.to - p.from; ++j) {
                const int d = strongDirection(codePointAt(text_, left != p.back ? p.from + j : p.to - 1 - j));
                if (d != 0) return d;
            }
        }
        return 0;
    };
    // The character outermost at one end of the line, past spaces and marks.
    auto outermost = [&](const Line& line, bool left) -> UChar32 {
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
            const int d = strongDirection(codePointAt(text_, i));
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
        std::stable_sort(order.pieces.begin() + static_cast<std::ptrdiff_t>(line.pieceBegin), order.pieces.end(),
                         [](const Piece& a, const Piece& b) { return a.place < b.place; });
        line.leftEnd = strongEnd(line, true);
        line.rightEnd = strongEnd(line, false);
        line.closes = closingEnd(line);
        measureEndWords(line);
        order.lines.push_back(line);
    }
}

// A block of lines one under another (each within kBlockLeadRatio of the last, side by side along
// the baseline): its sides, and what they say of the paragraphs in it.
struct PDFPage::LineBlock {
    std::vector<Line>& lines;
    std::size_t first = 0, last = 0;
    double lo = 0, hi = 0;
    bool justified = false;  // two lines or more reach both sides
    bool bothSides = false;  // lines stop short of the left side and lines of the right one
    bool centred = false;    // lines stop short of both sides alike, and none of one alone

    LineBlock(std::vector<Line>& all, std::size_t from, std::size_t to) : lines(all), first(from), last(to) {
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
        justified = full >= 2;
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
    // letter of its direction, or closes the way it reads.
    static bool runsOnInto(const Line& line, const Line& next) {
        const auto most = [](const Line& l) { return l.rightToLeft > l.leftToRight ? -1 : 1; };
        const int d = most(line);
        return most(next) == d || (d > 0 ? next.leftEnd : next.rightEnd) == d || next.closes == d;
    }
    // Whether line i goes on into the next one in the same paragraph; `starts` when it starts
    // one. In a justified block a line that reaches both sides goes on, and so does a first line
    // set in by an indent and a line of a hanging indent with one below set in as far; a line
    // that reaches neither side (a centred one, a hanging last line) goes on as the next wraps
    // from it; the other lines end their paragraphs. In a ragged or centred block, a line the
    // next wraps from, unless the two are set flush to different sides.
    bool goesOn(std::size_t i, bool starts) const {
        if (i + 1 >= last || !lines[i].placed || !lines[i + 1].placed) return false;
        const Line &line = lines[i], &next = lines[i + 1];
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
            if (i == first || !goesOn(i - 1, starts.back() == i - 1)) starts.push_back(i);
        starts.push_back(last);
        for (std::size_t p = 0; p + 1 < starts.size(); ++p) {
            const std::size_t begin = starts[p], end = starts[p + 1];
            if (end - begin < 2) continue;
            const int d = paragraphDirection(*this, begin, end);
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
};

void PDFPage::measureEndWords(Line& line) const {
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
            const gfx::Rect r = textProperties_[i].rect();
            for (const gfx::Point& p : {r.origin, gfx::Point(r.origin.x + r.size.width, r.origin.y),
                                        gfx::Point(r.origin.x, r.origin.y + r.size.height),
                                        gfx::Point(r.origin.x + r.size.width, r.origin.y + r.size.height)}) {
                lo = std::min(lo, dot(p, line.dir));
                hi = std::max(hi, dot(p, line.dir));
            }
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

void PDFPage::decideLineDirections(std::vector<Line>& lines) const {
    std::vector<std::size_t> starts;  // of the paragraphs of every block, and the end
    for (std::size_t first = 0; first < lines.size();) {
        std::size_t last = first + 1;
        while (last < lines.size() && sameBlock(lines[last - 1], lines[last])) ++last;
        const LineBlock block(lines, first, last);
        block.paragraphs(starts);
        for (std::size_t p = 0; p + 1 < starts.size(); ++p) {
            const int d = paragraphDirection(block, starts[p], starts[p + 1]);
            for (std::size_t i = starts[p]; i < starts[p + 1]; ++i) lines[i].direction = d;
        }
        directionsByBlock(block, starts);
        first = last;
    }
}

bool PDFPage::sameBlock(const Line& a, const Line& b) {
    const double em = std::max(a.em, b.em);
    return a.placed && b.placed && dot(a.dir, b.dir) > 0.999 && std::abs(a.across - b.across) <= kBlockLeadRatio * em &&
           a.lo < b.hi && b.lo < a.hi;
}

int PDFPage::paragraphDirection(const LineBlock& block, std::size_t begin, std::size_t end) {
    const std::vector<Line>& lines = block.lines;
    // A paragraph reads in the direction of its first strong letter, which stands at the end of
    // its first line that the paragraph starts from: the letters at the ends of that line say
    // which direction it has when one of them fits that and the other does not fit the other
    // direction. A right-to-left paragraph often starts or ends a line with Latin letters (a
    // name, a formula), and a producer that sets the direction itself may start one with a whole
    // line of them: ends that say left to right decide at once only when most of the letters
    // agree. Else, for a paragraph of two lines or more: in a justified block, the side it is
    // aligned to; then its lines vote, each with the direction most of its letters have. A line
    // of Latin letters alone in a paragraph whose first line has right-to-left letters may be a
    // title set in it, and does not vote; where the first line is such a line, all vote.
    int leftToRight = 0, rightToLeft = 0;
    for (std::size_t i = begin; i < end; ++i) {
        leftToRight += lines[i].leftToRight;
        rightToLeft += lines[i].rightToLeft;
    }
    if (rightToLeft == 0) return 1;
    if (leftToRight == 0) return -1;
    const Line& line = lines[begin];
    if (line.leftToRight == 0) return -1;
    const int letters = rightToLeft > leftToRight ? -1 : 1;
    if (line.rightToLeft > 0) {
        const int ends = line.byEnds();
        if (ends < 0 || (ends > 0 && (letters > 0 || line.byLetters() > 0))) return ends;
    }
    if (end - begin < 2) return 0;
    if (lines[end - 1].closes == letters) return letters;
    const bool latinFirst = line.rightToLeft == 0;
    if (!latinFirst && block.justified)
        if (const int side = block.aligned(begin, end); side != 0) return side;
    int vote = 0;
    for (std::size_t i = begin; i < end; ++i)
        if (lines[i].leftToRight + lines[i].rightToLeft > 0 && (latinFirst || lines[i].rightToLeft > 0))
            vote += lines[i].byLetters();
    return vote > 0 ? 1 : vote < 0 ? -1 : 0;
}

void PDFPage::directionsByBlock(const LineBlock& block, const std::vector<std::size_t>& starts) {
    // The paragraphs the letters leave open, by the block they stand in: the side they are
    // aligned to, and the lines around them. The side first where paragraphs of both directions
    // stand side by side, else the lines around first; where all the lines that stop short stop
    // on one side, that side is the block's style (English set flush right; Hebrew set flush
    // left by a producer that turns the alignment round for right-to-left paragraphs).
    std::vector<Line>& lines = block.lines;
    std::vector<int> said;
    for (std::size_t i = block.first; i < block.last; ++i) said.push_back(lines[i].direction);
    auto decide = [&](auto&& by) {
        for (std::size_t p = 0; p + 1 < starts.size(); ++p) {
            if (lines[starts[p]].direction != 0) continue;
            const int d = by(starts[p], starts[p + 1]);
            for (std::size_t i = starts[p]; i < starts[p + 1]; ++i) lines[i].direction = d;
        }
    };
    // A paragraph by the lines around each of its lines, as most of its letters say.
    auto byNeighbours = [&](bool latin) {
        return [&, latin](std::size_t begin, std::size_t end) {
            int vote = 0;
            for (std::size_t i = begin; i < end; ++i)
                vote += block.neighbours(i, latin, said) * (lines[i].leftToRight + lines[i].rightToLeft + 1);
            return vote > 0 ? 1 : vote < 0 ? -1 : 0;
        };
    };
    auto aligned = [&](std::size_t begin, std::size_t end) { return block.aligned(begin, end); };
    if (block.bothSides) decide(aligned);
    decide(byNeighbours(false));
    if (!block.justified) decide(byNeighbours(true));
    if (!block.bothSides) decide(aligned);
    // Else, for a line alone in its block, what its ends say; else each line takes the
    // direction most of its letters have.
    const bool alone = block.last == block.first + 1;
    for (std::size_t p = 0; p + 1 < starts.size(); ++p) {
        if (lines[starts[p]].direction != 0) continue;
        for (std::size_t i = starts[p]; i < starts[p + 1]; ++i)
            lines[i].direction = alone && lines[i].byEnds() != 0 ? lines[i].byEnds() : lines[i].byLetters();
    }
}

bool PDFPage::marksFollowTheirLetters(const ReadingOrder& order) const {
    // Text shaped left to right and set in visual order by the typesetter has each mark after its
    // letter, where the letter left the pen; a producer that shapes right to left and places the
    // marks itself moves the pen for them and draws them before their letter. A page holds the
    // one or the other. Older XeTeX drew each mark before its letter and at the pen as well, where
    // the letter before it ended and its own starts: a word drawn in visual order that ends with
    // a mark has its marks after their letters, one that starts with a mark before them, and a
    // mark with an advance that the next glyph is drawn back over stands on that glyph.
    std::size_t marks = 0, atPen = 0, after = 0, before = marksOnNext_.size();
    for (const Piece& piece : order.pieces) {
        if (piece.back || !piece.run) continue;
        std::size_t first = piece.to, last = piece.to;
        for (std::size_t i = piece.from; i < piece.to; ++i) {
            if (order.continues[i]) continue;
            if (first == piece.to) first = i;
            last = i;
            if (!isMark(codePointAt(text_, i))) continue;
            ++marks;
            atPen += order.atPen[i];
        }
        if (first == piece.to) continue;
        before += isMark(codePointAt(text_, first));
        after += isMark(codePointAt(text_, last));
    }
    return marks > 0 && atPen == marks && after >= before;
}

void PDFPage::layOutGlyphs(const Line& line, ReadingOrder& order) const {
    order.glyphs.clear();
    order.spaces.clear();
    const Piece* before = nullptr;
    for (std::size_t p = line.pieceBegin; p < line.pieceEnd; ++p) {
        const Piece& piece = order.pieces[p];
        // A space in the gap between two words that stand apart. A glyph with no letter, digit or
        // space drawn over the end of a word (a piece of a large delimiter) is no word of its own.
        const bool over = before && before->run && piece.run && piece.run->lo < before->run->hi;
        bool letters = false;
        for (std::size_t i = piece.from; i < piece.to && !letters; ++i)
            letters = u_isalnum(codePointAt(text_, i)) || isSeparator(text_[i]);
        if (before && before->run && piece.run && !over && !isSeparator(text_[before->to - 1]) &&
            !isSeparator(text_[piece.from])) {
            const DrawnRun &a = *before->run, &b = *piece.run;
            const double width = b.lo - a.hi;
            if (width > kWordSpaceRatio * std::max(a.emHi, b.emLo)) {
                const gfx::Point p0(a.foot.x + a.dir.x * a.hi, a.foot.y + a.dir.y * a.hi);
                const gfx::Point p1(p0.x + a.dir.x * width, p0.y + a.dir.y * width);
                const double x0 = std::min({p0.x, p1.x, p0.x + a.up.x, p1.x + a.up.x});
                const double x1 = std::max({p0.x, p1.x, p0.x + a.up.x, p1.x + a.up.x});
                const double y0 = std::min({p0.y, p1.y, p0.y + a.up.y, p1.y + a.up.y});
                const double y1 = std::max({p0.y, p1.y, p0.y + a.up.y, p1.y + a.up.y});
                order.spaces.emplace_back(gfx::Point(x0, y0), gfx::Size(x1 - x0, y1 - y0), false);
                // Drawn in visual order, marks come before their letter: those at the end of a
                // word belong to the letter after the space.
                std::size_t at = order.glyphs.size();
                while (at > 0 && order.glyphs[at - 1].visual && isMark(codePointAt(text_, order.glyphs[at - 1].from)))
                    --at;
                order.glyphs.insert(order.glyphs.begin() + static_cast<std::ptrdiff_t>(at),
                                    LineGlyph{0, 0, static_cast<int>(order.spaces.size() - 1), false});
            }
        }
        if (!over || letters) before = &piece;
        bool visual = false;
        for (std::size_t i = piece.from; i < piece.to && !piece.back; ++i) {
            if (const int d = strongDirection(codePointAt(text_, i)); d != 0) {
                visual = d < 0;
                break;
            }
        }
        // One glyph with its characters, and the marks that follow it in reading order: in a run
        // drawn leftwards, and in one drawn rightwards when marks follow their letter.
        const bool marksFollow = piece.back || order.marksAfter;
        const std::size_t first = order.glyphs.size();
        for (std::size_t i = piece.from; i < piece.to;) {
            std::size_t next = i + 1;
            while (next < piece.to && (order.continues[next] || (marksFollow && isMark(codePointAt(text_, next)))))
                ++next;
            order.glyphs.push_back(LineGlyph{i, next, -1, visual});
            i = next;
        }
        if (piece.back) std::reverse(order.glyphs.begin() + static_cast<std::ptrdiff_t>(first), order.glyphs.end());
    }
}

void PDFPage::appendInReadingOrder(const Line& line, ReadingOrder& order) const {
    auto append = [&](std::size_t from, std::size_t to) {
        order.text.append(text_, from, to - from);
        order.boxes.insert(order.boxes.end(), textProperties_.begin() + static_cast<std::ptrdiff_t>(from),
                           textProperties_.begin() + static_cast<std::ptrdiff_t>(to));
    };
    if (line.rightToLeft == 0) {
        append(line.begin, line.next);
        return;
    }
    layOutGlyphs(line, order);
    order.units.clear();
    for (const LineGlyph& g : order.glyphs)
        order.units.push_back(g.space >= 0 ? u' ' : bidiStandIn(codePointAt(text_, g.from)));
    // The line is what the page shows: the inverse algorithm gives the order it is read in.
    const auto n = static_cast<std::int32_t>(order.units.size());
    UErrorCode status = U_ZERO_ERROR;
    UBiDi* bidi = ubidi_openSized(n, 0, &status);
    ubidi_setReorderingMode(bidi, UBIDI_REORDER_INVERSE_LIKE_DIRECT);
    ubidi_setPara(bidi, order.units.data(), n, line.direction < 0 ? 1 : 0, nullptr, &status);
    order.visualMap.assign(order.units.size(), -1);
    if (U_SUCCESS(status) && ubidi_getResultLength(bidi) == n)
        ubidi_getVisualMap(bidi, order.visualMap.data(), &status);
    ubidi_close(bidi);
    const bool whole = U_SUCCESS(status) && std::all_of(order.visualMap.begin(), order.visualMap.end(),
                                                        [n](std::int32_t k) { return k >= 0 && k < n; });
    if (!whole) {
        append(line.begin, line.next);
        return;
    }
    for (std::int32_t k : order.visualMap) {
        const LineGlyph& g = order.glyphs[static_cast<std::size_t>(k)];
        if (g.space < 0) {
            append(g.from, g.to);
        } else {
            order.text.push_back(u' ');
            order.boxes.push_back(order.spaces[static_cast<std::size_t>(g.space)]);
        }
    }
    append(line.end, line.next);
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
        if (j == i) ++j;
        for (; i < j; ++i, ++out) {
            text_[out] = text_[i];
            textProperties_[out] = textProperties_[i];
        }
    }
    text_.resize(out);
    textProperties_.resize(out);
}

}  // namespace korvane
