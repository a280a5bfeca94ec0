/*
 * Implements the multi-line text view: a Content subview, sized to the wrapped text's full height,
 * draws the text, the marked-text underlines and the caret, while the surrounding scroll view
 * scrolls it and receives taps. Every change to the text, font, width or secure entry goes through
 * textChanged, which measures the wrapped display text again, sets the content size and redraws.
 * The user's edits (typing, deletion, paste, committed marked text) go through insertTyped and
 * edit, which ask the delegate, replace the range in the buffer, lay out, scroll the caret into
 * view and then report textViewDidChange. Focus goes through becomeFirstResponder and endEditing,
 * which tell the shared Keyboard that input began or ended.
 */
#include "ui/TextView.h"

#include <algorithm>
#include <cmath>

#include "fnd/Strings.h"
#include "gfx/TextPositions.h"
#include "ui/Keyboard.h"
#include "ui/Pasteboard.h"
#include "ui/Touch.h"
#include "ui/Window.h"

namespace ui {

using gfx::Rect;

namespace {

// The caret is drawn 2 points wide, its x rounded to a whole point in caretRect.
constexpr double kTextViewCaretWidth = 2;
const gfx::Color kTextViewCaretColor(0.26, 0.42, 0.95);

}  // namespace

// The text, drawn at its full height inside the scrolling view; touches go to the view.
class TextView::Content : public View {
public:
    // Not opaque, so the view's own background shows around and behind the text.
    explicit Content(TextView* owner) : owner_(owner) {
        setUserInteractionEnabled(false);
        setOpaque(false);
        setContentMode(ContentMode::Redraw);
    }
    void drawRect(gfx::Context& context, const Rect&) override {
        if (owner_) owner_->drawText(context);
    }
    // Cleared by the TextView's destructor, so a later drawRect draws nothing.
    TextView* owner_;
};

TextView::TextView(const Rect& frame) : ScrollView(frame) {
    setBackgroundColor(gfx::Color::whiteColor());
    setShowsHorizontalScrollIndicator(false);
    content_ = std::make_shared<Content>(this);
    addSubview(content_);
    // Sizes the content for the empty text; textChanged measures " " then, so the caret has one
    // line's height from the start.
    textChanged();
}

TextView::~TextView() {
    // content_ is held by shared pointer and may outlive this view, so its pointer back to the
    // view is cleared first.
    content_->owner_ = nullptr;
    if (isFirstResponder()) {
        // Calls the base Responder directly, so neither the delegate nor endEditing is involved
        // during destruction.
        Responder::resignFirstResponder();
        Keyboard::shared().inputDidEnd();
    }
}

void TextView::setText(const std::string& text) {
    // Not asked of the delegate and not reported by textViewDidChange.
    buffer_.setText(text);
    textChanged();
}

void TextView::setFont(const gfx::Font& font) {
    font_ = font;
    textChanged();
}

void TextView::setTextColor(const gfx::Color& color) {
    textColor_ = color;
    // Colour and alignment leave the wrapped height as it is, so only a repaint is needed.
    content_->setNeedsDisplay();
}

void TextView::setTextAlignment(gfx::TextAlignment alignment) {
    alignment_ = alignment;
    content_->setNeedsDisplay();
}

void TextView::setEditable(bool editable) {
    editable_ = editable;
    // Ends editing without asking textViewShouldEndEditing.
    if (!editable && editing_) endEditing();
}

void TextView::setSecureTextEntry(bool secure) {
    TextInputTraits::setSecureTextEntry(secure);
    // Secure entry draws bullets instead of characters, which can change the wrapped height.
    textChanged();
}

void TextView::setDelegate(TextViewDelegate* delegate) {
    delegate_ = delegate;
    // Kept twice: typed for the editing calls, and handed to the scroll view for its scrolling
    // calls.
    ScrollView::setDelegate(delegate);
}

void TextView::setCaretPosition(std::size_t position) {
    buffer_.setCaret(position);
    content_->setNeedsDisplay();
}

// ---- layout ----

double TextView::textWidth() const { return std::max(1.0, bounds().size.width - 2 * kTextInset); }

Rect TextView::caretInText(std::size_t displayByte) const {
    // displayByte is a byte offset in the display text (bullets when secure); the result is in
    // content coordinates.
    Rect r = gfx::caretRectInText(buffer_.display(isSecureTextEntry()).text, font_, displayByte, textWidth(), alignment_);
    return r.offsetBy(kTextInset, kTextInset);
}

void TextView::textChanged() {
    std::string shown = buffer_.display(isSecureTextEntry()).text;
    double height = gfx::measureText(shown.empty() ? " " : shown, font_, textWidth()).height;
    // A line break at the end starts a line that the caret can stand on.
    if (!shown.empty() && shown.back() == '\n') height = std::max(height, caretInText(shown.size()).maxY() - kTextInset);
    // The content is the text's height plus both insets, rounded up: text 30 high gives 46; the
    // content view's frame is at least the view's height, e.g. 200.
    gfx::Size size(bounds().size.width, std::ceil(height + 2 * kTextInset));
    setContentSize(size);
    content_->setFrame(Rect(0, 0, size.width, std::max(size.height, bounds().size.height)));
    content_->setNeedsDisplay();
}

void TextView::layoutSubviews() {
    gfx::Size content(bounds().size.width, std::max(contentSize().height, bounds().size.height));
    // A new width wraps the text differently, and a new height changes the content view's minimum
    // height.
    if (contentSize().width != bounds().size.width || content_->frame().size != content) textChanged();
    ScrollView::layoutSubviews();
}

Rect TextView::caretRect() const {
    if (!editing_) return Rect::null();
    Rect c = caretInText(buffer_.display(isSecureTextEntry()).caretByte);
    // Only the x is rounded, so the caret lands on whole points.
    return Rect(std::round(c.minX()), c.minY(), kTextViewCaretWidth, c.size.height);
}

gfx::Rect TextView::caretRectOnScreen() const {
    Rect r = caretRect();
    if (r.isNull()) return r;
    Rect inWindow = convertRectTo(r, nullptr);
    Window* w = window();
    if (!w) return inWindow;
    gfx::Point a = w->convertPointToScreen(inWindow.origin);
    gfx::Point b = w->convertPointToScreen(gfx::Point(inWindow.maxX(), inWindow.maxY()));
    // Taking the minimum corner and the absolute size gives a proper rectangle whichever way the
    // screen's axes run against the window's.
    return Rect(std::min(a.x, b.x), std::min(a.y, b.y), std::abs(b.x - a.x), std::abs(b.y - a.y));
}

void TextView::scrollRangeToVisible(TextRange range) {
    // Works on a copy, so the real caret and marked text stay as they are; clearing the copy's
    // marked text makes the location count in committed text.
    detail::TextBuffer at = buffer_;
    at.clearMarkedText();
    at.setCaret(range.location);
    detail::TextBuffer::Display d = at.display(isSecureTextEntry());
    Rect r = gfx::caretRectInText(d.text, font_, d.caretByte, textWidth(), alignment_).offsetBy(kTextInset, kTextInset);
    // A 1-point-wide rectangle at the range's start, scrolled without animation.
    scrollRectToVisible(Rect(r.minX(), r.minY(), 1, r.size.height), false);
}

void TextView::keepCaretInView() {
    Rect c = caretRect();
    if (c.isNull()) return;
    // Grown 2 points above and below, so the caret is not left flush against an edge.
    scrollRectToVisible(c.insetBy(0, -2), false);
}

// ---- drawing ----

void TextView::drawText(gfx::Context& ctx) {
    detail::TextBuffer::Display d = buffer_.display(isSecureTextEntry());
    double width = textWidth();
    if (!d.text.empty()) {
        ctx.setFillColor(textColor_);
        ctx.drawText(d.text, Rect(kTextInset, kTextInset, width, contentSize().height), font_,
                     gfx::LineBreakMode::WordWrap, alignment_);
    }
    // Marked text is underlined character by character, as it may wrap.
    for (std::size_t i = d.markedBegin; i < d.markedEnd;) {
        // Steps over UTF-8 continuation bytes (10xxxxxx) so each pass underlines one whole
        // character.
        std::size_t next = i + 1;
        while (next < d.markedEnd && (static_cast<unsigned char>(d.text[next]) & 0xC0) == 0x80) ++next;
        Rect from = caretInText(i), to = caretInText(next);
        // When the next caret is on the same line the underline reaches it; otherwise the
        // character ends its line (e.g. from.minY 0, to.minY 18) and its own width is measured.
        double right = std::abs(to.minY() - from.minY()) < 0.5
                           ? to.minX()
                           : from.minX() + gfx::measureLine(d.text.substr(i, next - i), font_).width;
        // A 1-point line at the bottom of the character's line, never of negative width.
        ctx.fillRect(Rect(from.minX(), std::round(from.maxY()) - 1, std::max(0.0, right - from.minX()), 1));
        i = next;
    }
    if (editing_) {
        ctx.setFillColor(kTextViewCaretColor);
        ctx.fillRect(caretRect());
    }
}

// ---- first responder ----

bool TextView::becomeFirstResponder() {
    // Already editing: succeeds without asking the delegate again.
    if (isFirstResponder()) return true;
    if (!canBecomeFirstResponder()) return false;
    // Holds the view alive while delegate calls run, even if one removes it from its superview.
    std::shared_ptr<View> keep = sharedFromThis();
    if (delegate_ && !delegate_->textViewShouldBeginEditing(*this)) return false;
    if (!Responder::becomeFirstResponder()) return false;
    editing_ = true;
    buffer_.clearMarkedText();
    // Each new editing session starts with the caret at the end of the text.
    buffer_.setCaret(buffer_.text16().size());
    content_->setNeedsDisplay();
    if (delegate_) delegate_->textViewDidBeginEditing(*this);
    // The delegate may have resigned the view in textViewDidBeginEditing, so the keyboard is told
    // only if it is still first responder.
    if (isFirstResponder()) Keyboard::shared().inputDidBegin();
    return true;
}

bool TextView::resignFirstResponder() {
    if (!isFirstResponder()) return true;
    std::shared_ptr<View> keep = sharedFromThis();
    if (delegate_ && !delegate_->textViewShouldEndEditing(*this)) return false;
    endEditing();
    return true;
}

void TextView::endEditing() {
    std::shared_ptr<View> keep = sharedFromThis();
    // Marked text is committed before the focus goes, asked of the delegate like typing.
    if (buffer_.hasMarkedText()) unmarkText();
    Responder::resignFirstResponder();
    editing_ = false;
    content_->setNeedsDisplay();
    if (delegate_) delegate_->textViewDidEndEditing(*this);
    Keyboard::shared().inputDidEnd();
}

// Leaving the window ends editing without asking the delegate.
void TextView::didMoveToWindow() {
    if (!window() && isFirstResponder()) endEditing();
}

// ---- typing ----

bool TextView::edit(TextRange range, const std::u16string& replacement) {
    std::shared_ptr<View> keep = sharedFromThis();
    if (delegate_ && !delegate_->textViewShouldChangeTextInRange(*this, range, fnd::utf16ToUtf8(replacement))) {
        // Redraws even when refused, because insertTyped has already cleared the marked text.
        content_->setNeedsDisplay();
        return false;
    }
    buffer_.replace(range, replacement);
    textChanged();
    keepCaretInView();
    if (delegate_) delegate_->textViewDidChange(*this);
    return true;
}

void TextView::insertTyped(const std::string& text) {
    std::u16string typed = fnd::utf8ToUtf16(text);
    // Committed or typed text replaces any marked text, so the marked text is cleared before the
    // insert.
    buffer_.clearMarkedText();
    if (typed.empty()) {
        // Nothing to insert, but clearing marked text may still have changed the display.
        textChanged();
        return;
    }
    edit(TextRange{buffer_.caret(), 0}, typed);
}

void TextView::insertText(const std::string& text) {
    if (!editing_) return;
    // The return key's "\r" becomes a line break in the text.
    insertTyped(text == "\r" ? std::string("\n") : text);
}

void TextView::deleteBackward() {
    // Ignored while composing; at the start of the text the range is empty and nothing happens.
    if (!editing_ || buffer_.hasMarkedText()) return;
    TextRange range = buffer_.characterBeforeCaret();
    if (range.length > 0) edit(range, u"");
}

void TextView::setMarkedText(const std::string& text, TextRange selection) {
    if (!editing_) return;
    // Marked text is not asked of the delegate until it is committed.
    buffer_.setMarkedText(text, selection);
    textChanged();
    keepCaretInView();
}

void TextView::unmarkText() {
    if (!buffer_.hasMarkedText()) return;
    // Commits through insertTyped; if the delegate refuses, the marked text is dropped all the
    // same.
    insertTyped(buffer_.markedText());
}

void TextView::moveCaret(CaretMovement movement) {
    if (!editing_ || buffer_.hasMarkedText()) return;
    buffer_.moveCaret(movement);
    content_->setNeedsDisplay();
    keepCaretInView();
}

// The pasteboard's string goes in at the caret as a single edit; a missing or empty string does
// nothing.
void TextView::paste() {
    if (!editing_) return;
    std::optional<std::string> s = Pasteboard::general().string();
    if (s && !s->empty()) insertTyped(*s);
}

// ---- touches: a touch that ends without becoming a drag is a tap ----

void TextView::touchesBegan(const TouchSet& touches, Event*) {
    // Follows one touch at a time, and only one that began alone.
    if (!tap_ && touches.size() == 1) tap_ = touches.front().get();
}

void TextView::touchesMoved(const TouchSet&, Event*) {}

void TextView::touchesEnded(const TouchSet& touches, Event*) {
    const Touch* t = nullptr;
    for (const auto& touch : touches)
        if (touch.get() == tap_) t = touch.get();
    // Ends of touches other than the followed one are ignored.
    if (!t) return;
    tap_ = nullptr;
    gfx::Point p = t->locationInView(this);
    // Not editable, or lifted outside the view: no tap.
    if (!editable_ || !bounds().contains(p)) return;
    std::shared_ptr<View> keep = sharedFromThis();
    // The first tap begins editing and then also places the caret.
    if (!editing_ && !becomeFirstResponder()) return;
    if (buffer_.hasMarkedText()) return;
    detail::TextBuffer::Display d = buffer_.display(isSecureTextEntry());
    // The point is moved into text coordinates by removing the inset; the display index maps back
    // to a buffer caret, bullets included.
    std::size_t index = gfx::textIndexAtPoint(d.text, font_, gfx::Point(p.x - kTextInset, p.y - kTextInset), textWidth(),
                                              alignment_);
    buffer_.setCaret(buffer_.caretForDisplayIndex(index, isSecureTextEntry()));
    content_->setNeedsDisplay();
}

void TextView::touchesCancelled(const TouchSet& touches, Event*) {
    // A cancelled touch is no longer a possible tap.
    for (const auto& touch : touches)
        if (touch.get() == tap_) tap_ = nullptr;
}

}  // namespace ui
