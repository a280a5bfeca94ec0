#pragma once
#include <optional>
#include <string>

#include "gfx/Color.h"
#include "gfx/Font.h"
#include "ui/View.h"

namespace ui {

enum class BaselineAdjustment { AlignBaselines = 0, AlignCenters = 1, None = 2 };

// Read-only text, laid out by pango: lines broken as the line-break mode says (wrapping, clipping
// or truncation at the head, middle or tail), at most numberOfLines of them (0: as many as fit),
// centred vertically in the bounds. A one-line label may shrink its font down to the minimum
// size so that the text fits its width. Labels ignore touches by default.
class Label : public View {
public:
    explicit Label(const gfx::Rect& frame = gfx::Rect());

    const std::string& text() const { return text_; }
    void setText(std::string text);
    const gfx::Font& font() const { return font_; }
    void setFont(const gfx::Font& font);
    const gfx::Color& textColor() const { return textColor_; }
    void setTextColor(const gfx::Color& color);
    const std::optional<gfx::Color>& highlightedTextColor() const { return highlightedTextColor_; }
    void setHighlightedTextColor(std::optional<gfx::Color> color);
    bool isHighlighted() const { return highlighted_; }
    void setHighlighted(bool highlighted);
    bool isEnabled() const { return enabled_; }
    void setEnabled(bool enabled);
    const std::optional<gfx::Color>& shadowColor() const { return shadowColor_; }
    void setShadowColor(std::optional<gfx::Color> color);
    gfx::Size shadowOffset() const { return shadowOffset_; }
    void setShadowOffset(gfx::Size offset);  // y down
    gfx::TextAlignment textAlignment() const { return alignment_; }
    void setTextAlignment(gfx::TextAlignment alignment);
    gfx::LineBreakMode lineBreakMode() const { return lineBreakMode_; }
    void setLineBreakMode(gfx::LineBreakMode mode);
    int numberOfLines() const { return numberOfLines_; }
    void setNumberOfLines(int lines);
    bool adjustsFontSizeToFitWidth() const { return adjustsFontSize_; }
    void setAdjustsFontSizeToFitWidth(bool adjusts);
    double minimumFontSize() const { return minimumFontSize_; }
    void setMinimumFontSize(double size);
    BaselineAdjustment baselineAdjustment() const { return baselineAdjustment_; }
    void setBaselineAdjustment(BaselineAdjustment b);

    // The font the text is drawn in at the current width: the label's font, or a smaller one
    // when the label shrinks its text to fit.
    gfx::Font fontForLayout() const;
    // Where the text goes within the rectangle with at most that many lines (0: no limit): the
    // size the text takes, at the rectangle's origin.
    virtual gfx::Rect textRectForBounds(const gfx::Rect& bounds, int numberOfLines) const;
    // Draws the text centred vertically in the rectangle.
    virtual void drawTextInRect(gfx::Context& context, const gfx::Rect& rect);

    void drawRect(gfx::Context& context, const gfx::Rect& rect) override;
    gfx::Size sizeThatFits(const gfx::Size& size) const override;

private:
    void changed();
    gfx::Size measure(const gfx::Font& font, double width, int lines) const;

    std::string text_;
    gfx::Font font_ = gfx::Font::systemFont(17);
    gfx::Color textColor_ = gfx::Color::black();
    std::optional<gfx::Color> highlightedTextColor_;
    bool highlighted_ = false;
    bool enabled_ = true;
    std::optional<gfx::Color> shadowColor_;
    gfx::Size shadowOffset_{0, -1};
    gfx::TextAlignment alignment_ = gfx::TextAlignment::Left;
    gfx::LineBreakMode lineBreakMode_ = gfx::LineBreakMode::TailTruncation;
    int numberOfLines_ = 1;
    bool adjustsFontSize_ = false;
    double minimumFontSize_ = 0;
    BaselineAdjustment baselineAdjustment_ = BaselineAdjustment::AlignBaselines;
};

}  // namespace ui
