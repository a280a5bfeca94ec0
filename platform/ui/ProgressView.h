#pragma once
#include "ui/View.h"

namespace ui {

// The platform's numbering.
enum class ProgressViewStyle { Default = 0, Bar = 1 };

// A bar that fills from the left with the progress (0 to 1). Its height is the style's (9 points,
// 11 for the bar style) whatever frame it gets. Main thread only.
class ProgressView : public View {
public:
    explicit ProgressView(ProgressViewStyle style = ProgressViewStyle::Default);

    ProgressViewStyle progressViewStyle() const { return style_; }
    void setProgressViewStyle(ProgressViewStyle style);
    double progress() const { return progress_; }
    // Clamped to 0..1; not a number is ignored.
    void setProgress(double progress);
    static double heightForStyle(ProgressViewStyle style) { return style == ProgressViewStyle::Bar ? 11 : 9; }
    // The filled part's rectangle in the bounds (empty at 0).
    gfx::Rect filledRect() const;

    void setFrame(const gfx::Rect& frame) override;
    gfx::Size sizeThatFits(const gfx::Size& size) const override;
    void drawRect(gfx::Context& context, const gfx::Rect& rect) override;

private:
    ProgressViewStyle style_;
    double progress_ = 0;
};

}  // namespace ui
