/*
 * Implements a single-line editable text control whose edit buffer holds the text, caret,
 * selection and input-method marked text; each change asks for a redraw. layoutText works out the
 * text rectangle, the font (shrunk to fit when asked), the line origin, a horizontal scroll kept
 * in scroll_ that keeps the caret in view, and the caret rectangle. Drawing, caret queries and
 * tap-to-caret all build on layoutText. Editing starts and ends through the first-responder calls,
 * which ask the delegate, send control events and tell the shared keyboard. Typing, deleting and
 * pasting go through edit, where the delegate can refuse a change before the buffer is touched.
 */
#include "ui/TextField.h"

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

// Side of the clear button's square; the grey circle is drawn 1.5 points inside it.
constexpr double kClearButtonSize = 19;
// Also reserved at the right edge when scrolling, so a caret after the last character stays
// visible.
constexpr double kCaretWidth = 2;
constexpr double kRoundedRadius = 7;
// Least height sizeThatFits reports for a rounded-rect field.
constexpr double kRoundedHeight = 31;

const gfx::Color kPlaceholderColor(0.7, 0.7, 0.7);
const gfx::Color kCaretColor(0.26, 0.42, 0.95);
const gfx::Color kSelectionColor(0.71, 0.82, 1.0);

// Padding between the bounds and the text on each side: 0 with no border, 8 for a rounded rect, 3
// for Line, Bezel and any other style.
double horizontalInset(TextBorderStyle style) {
    switch (style) {
        case TextBorderStyle::None: return 0;
        case TextBorderStyle::RoundedRect: return 8;
        default: return 3;
    }
}

double verticalInset(TextBorderStyle style) { return style == TextBorderStyle::None ? 0 : 2; }

// Pasted text goes on the field's one line.
std::string oneLine(std::string s) {
    // Each newline and each carriage return becomes one space, so a CR LF pair becomes two spaces.
    std::replace(s.begin(), s.end(), '\n', ' ');
    std::replace(s.begin(), s.end(), '\r', ' ');
    return s;
}

}  // namespace

TextField::TextField(const Rect& frame) : Control(frame) {
    setContentMode(ContentMode::Redraw);
}

TextField::~TextField() {
    // Destroyed while editing: the keyboard goes, the delegate is not asked.
    if (isFirstResponder()) {
        // endEditing is not used here because it takes a shared pointer to the field and sends
        // delegate calls and control events while the object is being destroyed.
        Responder::resignFirstResponder();
        Keyboard::shared().inputDidEnd();
    }
}

void TextField::setText(const std::string& text) {
    // Text set from code goes straight into the buffer: the delegate is not asked and
    // EditingChanged is not sent, unlike the path through edit.
    buffer_.setText(text);
    setNeedsDisplay();
}

void TextField::setPlaceholder(std::optional<std::string> placeholder) {
    placeholder_ = std::move(placeholder);
    setNeedsDisplay();
}

void TextField::setFont(const gfx::Font& font) {
    font_ = font;
    setNeedsDisplay();
}

void TextField::setTextColor(const gfx::Color& color) {
    textColor_ = color;
    setNeedsDisplay();
}

void TextField::setTextAlignment(gfx::TextAlignment alignment) {
    alignment_ = alignment;
    setNeedsDisplay();
}

void TextField::setBorderStyle(TextBorderStyle style) {
    borderStyle_ = style;
    setNeedsDisplay();
}

void TextField::setClearButtonMode(TextFieldViewMode mode) {
    clearButtonMode_ = mode;
    setNeedsDisplay();
}

void TextField::setAdjustsFontSizeToFitWidth(bool adjusts) {
    adjustsFontSize_ = adjusts;
    setNeedsDisplay();
}

void TextField::setMinimumFontSize(double size) {
    // A negative size becomes 0, and so does NaN or infinity; fontForLayout never goes below 1
    // point anyway.
    minimumFontSize_ = std::isfinite(size) ? std::max(0.0, size) : 0;
    setNeedsDisplay();
}

void TextField::setSecureTextEntry(bool secure) {
    // The buffer's display text depends on this flag (masked or not), so the layout must be
    // redrawn.
    TextInputTraits::setSecureTextEntry(secure);
    setNeedsDisplay();
}

void TextField::setCaretPosition(std::size_t position) {
    buffer_.setCaret(position);
    setNeedsDisplay();
}

// ---- geometry ----

Rect TextField::borderRectForBounds(const Rect& b) const { return b; }

Rect TextField::clearButtonRectForBounds(const Rect& b) const {
    // Right margin of 0 with no border, 5 for a rounded rect and 2 otherwise. Example: a rounded
    // field 200 by 31 puts the button at x 176, y 6, 19 by 19.
    double right = borderStyle_ == TextBorderStyle::None ? 0 : borderStyle_ == TextBorderStyle::RoundedRect ? 5 : 2;
    return Rect(b.maxX() - right - kClearButtonSize, b.midY() - kClearButtonSize / 2, kClearButtonSize,
                kClearButtonSize);
}

bool TextField::isClearButtonShown() const {
    // Empty text never shows the button, whatever the mode.
    if (buffer_.text16().empty()) return false;
    switch (clearButtonMode_) {
        case TextFieldViewMode::Always: return true;
        case TextFieldViewMode::WhileEditing: return editing_;
        case TextFieldViewMode::UnlessEditing: return !editing_;
        // Never, and any other mode, hides it.
        default: return false;
    }
}

Rect TextField::textRectForBounds(const Rect& b) const {
    double h = horizontalInset(borderStyle_), v = verticalInset(borderStyle_);
    // Widths and heights stay at zero or above for small bounds. Example: rounded bounds
    // 0,0,200,31 give 8,2,184,27.
    Rect r(b.minX() + h, b.minY() + v, std::max(0.0, b.size.width - 2 * h), std::max(0.0, b.size.height - 2 * v));
    // The text stops 2 points before the clear button: with the button at 176, the width becomes
    // 176 − 2 − 8 = 166.
    if (isClearButtonShown()) r.size.width = std::max(0.0, clearButtonRectForBounds(b).minX() - 2 - r.minX());
    return r;
}

gfx::Font TextField::fontForLayout() const {
    if (!adjustsFontSize_) return font_;
    std::string shown = buffer_.display(isSecureTextEntry()).text;
    double width = textRectForBounds(bounds()).size.width;
    // The negated test also catches a NaN width.
    if (shown.empty() || !(width > 0)) return font_;
    double natural = gfx::measureLine(shown, font_).width;
    if (natural <= width) return font_;
    // The floor is kept between 1 point and the font's own size, so a minimum of 0 works as 1.
    double minimum = std::max(1.0, std::min(minimumFontSize_, font_.size));
    gfx::Font f = font_;
    // Widths grow about in proportion with the size: start there, then step down to a fit.
    f.size = std::max(minimum, std::floor(font_.size * width / natural * 2) / 2);
    while (f.size > minimum && gfx::measureLine(shown, f).width > width) f.size = std::max(minimum, f.size - 0.5);
    return f;
}

// Computed again for each draw, caret query and tap. Although const, it updates scroll_, so the
// scroll offset carries from one call to the next.
TextField::TextLayout TextField::layoutText() const {
    TextLayout l;
    l.textRect = textRectForBounds(bounds());
    l.font = fontForLayout();
    l.display = buffer_.display(isSecureTextEntry());
    const std::string& shown = l.display.text;
    // Characters from fallback fonts (Japanese in a Latin font) can make the line taller.
    l.lineHeight = shown.empty() ? l.font.lineHeight() : gfx::measureLine(shown, l.font).height;
    const Rect& r = l.textRect;
    switch (contentVerticalAlignment()) {
        case ControlContentVerticalAlignment::Top: l.origin.y = r.minY(); break;
        case ControlContentVerticalAlignment::Bottom: l.origin.y = r.maxY() - l.lineHeight; break;
        // Centred by default. Example: a rect at y 2 with height 27 and a 21-point line gives
        // origin y 2 + 3 = 5.
        default: l.origin.y = r.minY() + (r.size.height - l.lineHeight) / 2; break;
    }
    // The width is taken from the caret position after the last byte, so it uses the same
    // coordinates as the caret below.
    double width = shown.empty() ? 0 : gfx::caretRectInText(shown, l.font, shown.size()).minX();
    Rect caret = gfx::caretRectInText(shown, l.font, l.display.caretByte);
    // Text that fits never scrolls; alignment then places it in the free space.
    if (width <= r.size.width) {
        scroll_ = 0;
        double free = r.size.width - width;
        l.origin.x = r.minX() + (alignment_ == gfx::TextAlignment::Center ? free / 2
                                 : alignment_ == gfx::TextAlignment::Right ? free
                                                                            : 0);
    } else {
        // Wider than the field: scrolled just enough to keep the caret in view while editing,
        // the start shown otherwise.
        double room = std::max(0.0, r.size.width - kCaretWidth);
        // Outside editing, a long text always shows its start.
        if (!editing_) scroll_ = 0;
        // Caret past the right edge: scroll just enough to bring it in. Example: room 164 and
        // caret at 300 give a scroll of 136.
        if (caret.minX() - scroll_ > room) scroll_ = caret.minX() - room;
        // Caret left of the visible part: scroll back so the caret sits at the left edge.
        if (caret.minX() < scroll_) scroll_ = caret.minX();
        // The scroll can never pass the end of the text. Example: text 400 wide with room 164
        // allows at most 236.
        scroll_ = std::clamp(scroll_, 0.0, std::max(0.0, width - room));
        l.origin.x = r.minX() - scroll_;
    }
    // The caret is kCaretWidth wide and as tall as the caret rectangle for the glyph, moved by the
    // origin (and so by the scroll).
    l.caret = Rect(l.origin.x + caret.minX(), l.origin.y + caret.minY(), kCaretWidth, caret.size.height);
    return l;
}

Rect TextField::caretRect() const {
    // A null rect means no caret; drawRect and caretRectOnScreen both use this.
    if (!editing_) return Rect::null();
    Rect c = layoutText().caret;
    // Only x is rounded to a whole point; y keeps the line origin.
    c.origin.x = std::round(c.origin.x);
    return c;
}

gfx::Rect TextField::caretRectOnScreen() const {
    Rect r = caretRect();
    if (r.isNull()) return r;
    Rect inWindow = convertRectTo(r, nullptr);
    Window* w = window();
    // With no window, the rect comes back in window space unchanged.
    if (!w) return inWindow;
    gfx::Point a = w->convertPointToScreen(inWindow.origin);
    // Both corners are converted and the rect is rebuilt with min and abs, so its size stays
    // positive even if the screen flips an axis.
    gfx::Point b = w->convertPointToScreen(gfx::Point(inWindow.maxX(), inWindow.maxY()));
    return Rect(std::min(a.x, b.x), std::min(a.y, b.y), std::abs(b.x - a.x), std::abs(b.y - a.y));
}

gfx::Size TextField::sizeThatFits(const gfx::Size&) const {
    // The 1e-9 stops a line height a rounding error above a whole number from going up a full
    // point. Example: 20.3 becomes 21, plus 4 for a border, giving 25; a rounded rect raises that
    // to 31.
    double line = std::ceil(font_.lineHeight() - 1e-9) + 2 * verticalInset(borderStyle_);
    double height = borderStyle_ == TextBorderStyle::RoundedRect ? std::max(kRoundedHeight, line) : line;
    return gfx::Size(bounds().size.width, height);
}

// ---- drawing ----

void TextField::drawRect(gfx::Context& ctx, const Rect&) {
    Rect border = borderRectForBounds(bounds());
    ctx.save();
    switch (borderStyle_) {
        case TextBorderStyle::RoundedRect:
            ctx.setFillColor(gfx::Color::whiteColor());
            ctx.beginPath();
            // Inset by half a point so the centred one-point stroke lies inside the bounds.
            ctx.addRoundedRect(border.insetBy(0.5, 0.5), kRoundedRadius);
            ctx.fillPath();
            ctx.setStrokeColor(gfx::Color(0.6, 0.6, 0.6));
            ctx.setLineWidth(1);
            ctx.beginPath();
            ctx.addRoundedRect(border.insetBy(0.5, 0.5), kRoundedRadius);
            ctx.strokePath();
            break;
        case TextBorderStyle::Line:
        case TextBorderStyle::Bezel:
            ctx.setStrokeColor(borderStyle_ == TextBorderStyle::Line ? gfx::Color::black() : gfx::Color(0.45, 0.45, 0.45));
            ctx.strokeRect(border.insetBy(0.5, 0.5), 1);
            break;
        case TextBorderStyle::None: break;
    }
    ctx.restore();

    TextLayout l = layoutText();
    const std::string& shown = l.display.text;
    ctx.save();
    // The clip spans only the text rect's width but the full height, so scrolled text is cut at
    // the insets while tall glyphs are not cut top or bottom.
    ctx.clipToRect(Rect(l.textRect.minX(), bounds().minY(), l.textRect.size.width, bounds().size.height));
    if (shown.empty()) {
        if (placeholder_ && !placeholder_->empty()) {
            ctx.setFillColor(kPlaceholderColor);
            // The placeholder is measured within the rect's width, so it is aligned by its
            // truncated width and drawn with its tail cut.
            double w = gfx::measureLine(*placeholder_, l.font, l.textRect.size.width).width;
            double free = std::max(0.0, l.textRect.size.width - w);
            double x = l.textRect.minX() + (alignment_ == gfx::TextAlignment::Center ? free / 2
                                            : alignment_ == gfx::TextAlignment::Right ? free
                                                                                       : 0);
            ctx.drawText(*placeholder_, gfx::Point(x, l.origin.y), l.font, l.textRect.size.width,
                         gfx::LineBreakMode::TailTruncation);
        }
    } else {
        // The selection is filled before the text, so the glyphs sit on top of it.
        if (l.display.selectedEnd > l.display.selectedBegin) {
            double from = gfx::caretRectInText(shown, l.font, l.display.selectedBegin).minX();
            double to = gfx::caretRectInText(shown, l.font, l.display.selectedEnd).minX();
            ctx.setFillColor(kSelectionColor);
            ctx.fillRect(Rect(l.origin.x + from, l.origin.y, to - from, l.lineHeight));
        }
        ctx.setFillColor(textColor_);
        ctx.drawText(shown, l.origin, l.font);
        if (l.display.markedEnd > l.display.markedBegin) {
            double from = gfx::caretRectInText(shown, l.font, l.display.markedBegin).minX();
            double to = gfx::caretRectInText(shown, l.font, l.display.markedEnd).minX();
            // The marked text's underline is one point high at the bottom of the line, in the text
            // colour that is still set.
            ctx.fillRect(Rect(l.origin.x + from, std::round(l.origin.y + l.lineHeight) - 1, to - from, 1));
        }
    }
    ctx.restore();
    // Drawn after the restore, so the caret is not clipped; caretRect runs layoutText again.
    if (editing_) {
        ctx.setFillColor(kCaretColor);
        ctx.fillRect(caretRect());
    }
    // A grey circle with a white X whose arms reach 3.5 points from the centre.
    if (isClearButtonShown()) {
        Rect c = clearButtonRectForBounds(bounds());
        ctx.save();
        ctx.setFillColor(gfx::Color(0.7, 0.7, 0.7));
        ctx.fillEllipseInRect(c.insetBy(1.5, 1.5));
        ctx.setStrokeColor(gfx::Color::whiteColor());
        ctx.setLineWidth(1.5);
        gfx::Point m(c.midX(), c.midY());
        double k = 3.5;
        ctx.strokeLineSegments({{m.x - k, m.y - k}, {m.x + k, m.y + k}, {m.x - k, m.y + k}, {m.x + k, m.y - k}});
        ctx.restore();
    }
}

// ---- first responder ----

bool TextField::canBecomeFirstResponder() const { return isEnabled(); }

bool TextField::becomeFirstResponder() {
    if (isFirstResponder()) return true;
    if (!canBecomeFirstResponder()) return false;
    // Holds the field alive while delegate callbacks and actions run, in case they drop the last
    // other owner.
    std::shared_ptr<View> keep = sharedFromThis();
    if (delegate_ && !delegate_->textFieldShouldBeginEditing(*this)) return false;
    if (!Responder::becomeFirstResponder()) return false;
    editing_ = true;
    // Any old composition is thrown away, not inserted; the caret moves to the end of the text
    // with nothing selected.
    buffer_.clearMarkedText();
    buffer_.setCaret(buffer_.text16().size());
    scroll_ = 0;
    setNeedsDisplay();
    if (delegate_) delegate_->textFieldDidBeginEditing(*this);
    sendActionsForControlEvents(kControlEventEditingDidBegin);
    // Checked again because the delegate or an action may have already resigned the field, in
    // which case the keyboard is not told.
    if (isFirstResponder()) Keyboard::shared().inputDidBegin();
    return true;
}

bool TextField::resignFirstResponder() {
    // A field that is not editing gives up at once without asking the delegate.
    if (!isFirstResponder()) return true;
    std::shared_ptr<View> keep = sharedFromThis();
    if (delegate_ && !delegate_->textFieldShouldEndEditing(*this)) return false;
    endEditing();
    return true;
}

void TextField::endEditing() {
    std::shared_ptr<View> keep = sharedFromThis();
    // What the input method was composing goes in as it stands.
    if (buffer_.hasMarkedText()) unmarkText();
    // The base version is called, because this class's override would ask
    // textFieldShouldEndEditing again.
    Responder::resignFirstResponder();
    editing_ = false;
    scroll_ = 0;
    setNeedsDisplay();
    // Editing state is cleared before the delegate and the EditingDidEnd targets see it; the
    // keyboard is told last.
    if (delegate_) delegate_->textFieldDidEndEditing(*this);
    sendActionsForControlEvents(kControlEventEditingDidEnd);
    Keyboard::shared().inputDidEnd();
}

void TextField::didMoveToWindow() {
    // Taken off the screen while editing: editing ends, unasked.
    if (!window() && isFirstResponder()) endEditing();
}

// ---- typing ----

bool TextField::edit(TextRange range, const std::u16string& replacement) {
    std::shared_ptr<View> keep = sharedFromThis();
    // On refusal the buffer stays as it was, but a redraw is still asked for, because insertTyped
    // has already cleared marked text.
    if (delegate_ &&
        !delegate_->textFieldShouldChangeCharactersInRange(*this, range, fnd::utf16ToUtf8(replacement))) {
        setNeedsDisplay();
        return false;
    }
    buffer_.replace(range, replacement);
    setNeedsDisplay();
    // EditingChanged is sent only for changes the delegate allowed.
    sendActionsForControlEvents(kControlEventEditingChanged);
    return true;
}

void TextField::insertTyped(const std::string& text) {
    // Converted before the marked text is cleared, because unmarkText passes the buffer's own
    // marked text in here.
    std::u16string typed = fnd::utf8ToUtf16(text);
    buffer_.clearMarkedText();
    // Empty input only removes the composition.
    if (typed.empty()) {
        setNeedsDisplay();
        return;
    }
    // Typed text replaces the selection, or goes in at the caret when nothing is selected.
    edit(buffer_.selection(), typed);
}

void TextField::insertText(const std::string& text) {
    if (!editing_) return;
    // Only a lone newline or carriage return counts as Return, after any composition is committed;
    // longer text has its line breaks turned into spaces.
    if (text == "\n" || text == "\r") {
        if (buffer_.hasMarkedText()) unmarkText();
        pressReturn();
        return;
    }
    insertTyped(oneLine(text));
}

void TextField::pressReturn() {
    std::shared_ptr<View> keep = sharedFromThis();
    if (delegate_ && !delegate_->textFieldShouldReturn(*this)) return;
    sendActionsForControlEvents(kControlEventEditingDidEndOnExit);
    // The field resigns only when some target listens for EditingDidEndOnExit, and the delegate
    // can still refuse.
    if (hasActions(kControlEventEditingDidEndOnExit)) resignFirstResponder();
}

void TextField::deleteBackward() {
    // Ignored while composing, so the input method keeps its marked text.
    if (!editing_ || buffer_.hasMarkedText()) return;
    TextRange range = buffer_.selection();
    // With nothing selected, the character before the caret is removed; at the start of the text
    // the range is empty and nothing happens.
    if (range.length == 0) range = buffer_.characterBeforeCaret();
    if (range.length > 0) edit(range, u"");
}

void TextField::setMarkedText(const std::string& text, TextRange selection) {
    if (!editing_) return;
    // Composition goes into the buffer without asking the delegate or sending EditingChanged;
    // those come when it is committed.
    buffer_.setMarkedText(text, selection);
    setNeedsDisplay();
}

void TextField::unmarkText() {
    if (!buffer_.hasMarkedText()) return;
    // Committed through insertTyped, so the delegate can still refuse it.
    insertTyped(buffer_.markedText());
}

void TextField::moveCaret(CaretMovement movement) {
    if (!editing_ || buffer_.hasMarkedText()) return;
    buffer_.moveCaret(movement);
    setNeedsDisplay();
}

void TextField::selectAll() {
    if (!editing_ || buffer_.hasMarkedText()) return;
    buffer_.selectAll();
    setNeedsDisplay();
}

void TextField::paste() {
    if (!editing_) return;
    std::optional<std::string> s = Pasteboard::general().string();
    // A missing or empty pasteboard string is ignored; line breaks become spaces and the paste
    // replaces the selection.
    if (s && !s->empty()) insertTyped(oneLine(*s));
}

void TextField::clearText() {
    std::shared_ptr<View> keep = sharedFromThis();
    if (delegate_ && !delegate_->textFieldShouldClear(*this)) return;
    // Marked text counts as content, so clearing only a composition still sends EditingChanged.
    bool had = !buffer_.text16().empty() || buffer_.hasMarkedText();
    buffer_.setText("");
    setNeedsDisplay();
    if (had) sendActionsForControlEvents(kControlEventEditingChanged);
}

// ---- touches ----

void TextField::endTracking(const Touch* touch, Event* event) {
    Control::endTracking(touch, event);
    // The base tracking ends first; a missing touch or a release outside the bounds does nothing
    // more.
    if (!touch) return;
    gfx::Point p = touch->locationInView(this);
    if (!bounds().contains(p)) return;
    std::shared_ptr<View> keep = sharedFromThis();
    // The clear button's hit area grows by 6 points on each side, from 19 to 31 points square.
    if (isClearButtonShown() && clearButtonRectForBounds(bounds()).insetBy(-6, -6).contains(p)) {
        clearText();
        // Clearing a field that is not editing also starts editing.
        if (!editing_) becomeFirstResponder();
        return;
    }
    if (!editing_) {
        // The first tap only starts editing, and that puts the caret at the end.
        becomeFirstResponder();
        return;
    }
    // Taps are ignored while the input method is composing.
    if (buffer_.hasMarkedText()) return;
    TextLayout l = layoutText();
    // y is set to mid-line so only x matters; x is taken relative to the text origin, which
    // includes the scroll.
    std::size_t index = gfx::textIndexAtPoint(l.display.text, l.font, gfx::Point(p.x - l.origin.x, l.lineHeight / 2));
    // The index is in the display string, which is masked when secure, so it is mapped back to a
    // buffer position.
    buffer_.setCaret(buffer_.caretForDisplayIndex(index, isSecureTextEntry()));
    setNeedsDisplay();
}

}  // namespace ui
