#pragma once
#include "ui/View.h"

namespace korvane {

// A rounded progress bar drawn by hand: a translucent track with a white outline and the filled
// part inset inside it.
class AmberProgress : public ui::View {
public:
    explicit AmberProgress(const gfx::Rect& frame = gfx::Rect());

    double minValue() const { return minValue_; }
    void setMinValue(double v) { minValue_ = v; setNeedsDisplay(); }
    double maxValue() const { return maxValue_; }
    void setMaxValue(double v) { maxValue_ = v; setNeedsDisplay(); }
    double currentValue() const { return currentValue_; }
    void setCurrentValue(double v) { currentValue_ = v; setNeedsDisplay(); }
    const gfx::Color& lineColor() const { return lineColor_; }
    void setLineColor(const gfx::Color& c) { lineColor_ = c; setNeedsDisplay(); }
    const gfx::Color& progressRemainingColor() const { return progressRemainingColor_; }
    void setProgressRemainingColor(const gfx::Color& c) { progressRemainingColor_ = c; setNeedsDisplay(); }
    const gfx::Color& progressColor() const { return progressColor_; }
    void setProgressColor(const gfx::Color& c) { progressColor_ = c; setNeedsDisplay(); }
    void setNewRect(const gfx::Rect& frame) { setFrame(frame); setNeedsDisplay(); }

    // The filled length for a width: (current - min) / (max - min) x width, 0 for an empty range.
    double progressLength(double width) const;
    void drawRect(gfx::Context& context, const gfx::Rect& rect) override;

private:
    double minValue_ = 0, maxValue_ = 1, currentValue_ = 0;
    gfx::Color lineColor_ = gfx::Color::whiteColor();
    gfx::Color progressRemainingColor_ = gfx::Color::white(2.0 / 3);
    gfx::Color progressColor_ = gfx::Color::white(1.0 / 3);
};

}  // namespace korvane
