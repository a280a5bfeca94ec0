/*
 * Implements Label's setters, layout and drawing. Each setter that changes something ends in
 * changed(), which only requests a redraw; the layout is worked out again during each draw.
 * fontForLayout chooses the font, possibly shrunk to fit. textRectForBounds measures the text in
 * that font within the bounds and the line limit. drawTextInRect centres the measured block
 * vertically and draws an optional shadow pass before the text. sizeThatFits measures with the
 * label's own, unshrunk font.
 */
#include "ui/Label.h"

#include <algorithm>
#include <cmath>

namespace ui {

using gfx::LineBreakMode;
using gfx::Rect;
using gfx::Size;

namespace {

// Only the two wrap modes let text continue onto further lines. Any other mode with a one-line
// limit is measured and drawn as a single line.
bool isWrapping(LineBreakMode m) { return m == LineBreakMode::WordWrap || m == LineBreakMode::CharacterWrap; }

// Room for n lines of the font (with a little slack for rounding in the layout).
double linesHeight(const gfx::Font& font, int n) { return n * font.lineHeight() + 0.01; }

}  // namespace

Label::Label(const Rect& frame) : View(frame) {
    setUserInteractionEnabled(false);
    setBackgroundColor(gfx::Color::whiteColor());
    setContentMode(ContentMode::Redraw);
}

void Label::changed() {
    setNeedsDisplay();
}

void Label::setText(std::string text) {
    // Equal text returns early and does not redraw.
    if (text == text_) return;
    text_ = std::move(text);
    changed();
}

void Label::setFont(const gfx::Font& font) {
    font_ = font;
    changed();
}

void Label::setTextColor(const gfx::Color& color) {
    textColor_ = color;
    changed();
}

void Label::setHighlightedTextColor(std::optional<gfx::Color> color) {
    highlightedTextColor_ = color;
    changed();
}

void Label::setHighlighted(bool highlighted) {
    if (highlighted_ == highlighted) return;
    highlighted_ = highlighted;
    changed();
}

void Label::setEnabled(bool enabled) {
    if (enabled_ == enabled) return;
    enabled_ = enabled;
    changed();
}

void Label::setShadowColor(std::optional<gfx::Color> color) {
    shadowColor_ = color;
    changed();
}

void Label::setShadowOffset(Size offset) {
    shadowOffset_ = offset;
    changed();
}

void Label::setTextAlignment(gfx::TextAlignment alignment) {
    alignment_ = alignment;
    changed();
}

void Label::setLineBreakMode(LineBreakMode mode) {
    lineBreakMode_ = mode;
    changed();
}

void Label::setNumberOfLines(int lines) {
    // Negative counts become 0, which means no line limit.
    numberOfLines_ = std::max(0, lines);
    changed();
}

void Label::setAdjustsFontSizeToFitWidth(bool adjusts) {
    adjustsFontSize_ = adjusts;
    changed();
}

void Label::setMinimumFontSize(double size) {
    // NaN, infinities and negatives become 0. fontForLayout still never shrinks below 1 point.
    minimumFontSize_ = std::isfinite(size) ? std::max(0.0, size) : 0;
    changed();
}

void Label::setBaselineAdjustment(BaselineAdjustment b) {
    baselineAdjustment_ = b;
    changed();
}

// ---- layout ----

Size Label::measure(const gfx::Font& font, double width, int lines) const {
    // Empty text measures as zero. With a line limit, measureText is capped at that many lines;
    // with no limit, 0 is passed as the height cap.
    if (text_.empty()) return Size();
    if (lines == 1 && !isWrapping(lineBreakMode_)) return gfx::measureLine(text_, font, width, lineBreakMode_);
    double maxHeight = lines > 0 ? linesHeight(font, lines) : 0;
    return gfx::measureText(text_, font, width, lineBreakMode_, maxHeight);
}

gfx::Font Label::fontForLayout() const {
    // Shrinking applies only to a one-line label that adjusts its font, has text and has a
    // positive width. A NaN width fails the > test.
    if (!adjustsFontSize_ || numberOfLines_ != 1 || text_.empty()) return font_;
    double width = bounds().size.width;
    if (!(width > 0)) return font_;
    double natural = gfx::measureLine(text_, font_, 0).width;
    // Example: a 17-point font with a natural width of 200 in bounds 150 wide. The first guess is
    // floor(17·150/200·2)/2 = floor(25.5)/2 = 12.5. If that is still wider than 150, it steps to
    // 12, 11.5 and so on until the minimum.
    if (natural <= width) return font_;
    // The floor is the minimum size capped at the font's own size and never below 1, so a minimum
    // of 0 ends at 1 point.
    double minimum = std::max(1.0, std::min(minimumFontSize_, font_.size));
    gfx::Font f = font_;
    // Widths grow about in proportion with the size: start there, then step down to a fit.
    f.size = std::max(minimum, std::floor(font_.size * width / natural * 2) / 2);
    while (f.size > minimum && gfx::measureLine(text_, f, 0).width > width) f.size = std::max(minimum, f.size - 0.5);
    return f;
}

Rect Label::textRectForBounds(const Rect& b, int lines) const {
    gfx::Font font = fontForLayout();
    Size s;
    if (lines == 1 && !isWrapping(lineBreakMode_)) {
        s = text_.empty() ? Size() : gfx::measureLine(text_, font, b.size.width, lineBreakMode_);
    } else if (!text_.empty()) {
        double maxHeight = b.size.height;
        // The height cap is the rectangle's height, lowered to the line limit when there is one.
        // The 1e-3 floor keeps a zero-height rectangle from passing 0, which measure uses to mean
        // no limit.
        if (lines > 0) maxHeight = std::min(maxHeight, linesHeight(font, lines));
        s = gfx::measureText(text_, font, b.size.width, lineBreakMode_, std::max(maxHeight, 1e-3));
    }
    return Rect(b.origin, s);
}

Size Label::sizeThatFits(const Size& size) const {
    // A one-line label is measured at width 0, meaning its natural width, and ignores the offered
    // width. Other labels wrap at the offered width, with negatives taken as 0.
    double width = numberOfLines_ == 1 ? 0 : std::max(0.0, size.width);
    return measure(font_, width, numberOfLines_);
}

// ---- drawing ----

void Label::drawTextInRect(gfx::Context& context, const Rect& rect) {
    if (text_.empty()) return;
    gfx::Font font = fontForLayout();
    Rect textRect = textRectForBounds(rect, numberOfLines_);
    // Example: a rectangle 40 high with text 20 high gives y = minY + 10.
    double y = rect.minY() + (rect.size.height - textRect.size.height) / 2;
    gfx::Color color = highlighted_ && highlightedTextColor_ ? *highlightedTextColor_ : textColor_;
    // Disabled text is drawn at 45% of its colour's alpha. A highlighted label with no highlighted
    // colour keeps textColor_.
    if (!enabled_) color = color.withAlpha(color.alpha * 0.45);
    bool singleLine = numberOfLines_ == 1 && !isWrapping(lineBreakMode_);

    auto draw = [&](double dx, double dy, const gfx::Color& c) {
        context.setFillColor(c);
        // A single line is placed horizontally here by alignment and drawn at a point. More than
        // one line is given a rectangle of the measured height and aligned by drawText.
        if (singleLine) {
            double x = rect.minX();
            if (alignment_ == gfx::TextAlignment::Center) x += (rect.size.width - textRect.size.width) / 2;
            if (alignment_ == gfx::TextAlignment::Right) x = rect.maxX() - textRect.size.width;
            context.drawText(text_, gfx::Point(x + dx, y + dy), font, rect.size.width, lineBreakMode_);
        } else {
            context.drawText(text_, Rect(rect.minX() + dx, y + dy, rect.size.width, textRect.size.height), font,
                             lineBreakMode_, alignment_);
        }
    };
    context.save();
    // The shadow pass is skipped when there is no colour, when the colour is fully transparent or
    // when the offset is zero. It is drawn first so the text lies over it; save and restore
    // bracket the fill-colour changes.
    if (shadowColor_ && shadowColor_->alpha > 0 && !(shadowOffset_ == Size()))
        draw(shadowOffset_.width, shadowOffset_.height, *shadowColor_);
    draw(0, 0, color);
    context.restore();
}

// The dirty rectangle is ignored, and the whole text is drawn in the bounds every time.
void Label::drawRect(gfx::Context& context, const Rect&) { drawTextInRect(context, bounds()); }

}  // namespace ui
