#pragma once
#include "gfx/Color.h"
#include "ui/View.h"

namespace korvane {

// A view filled top to bottom with a two-colour linear gradient, grey 0.6 to black unless set
// otherwise. Main thread only.
class GradientView : public ui::View {
public:
    explicit GradientView(const gfx::Rect& frame = gfx::Rect());

    const gfx::Color& startColor() const { return startColor_; }
    const gfx::Color& endColor() const { return endColor_; }
    // Opaque colours from their components (0 to 1).
    void setStartColorWithRed(double red, double green, double blue);
    void setEndColorWithRed(double red, double green, double blue);

    void drawRect(gfx::Context& context, const gfx::Rect& rect) override;

private:
    gfx::Color startColor_ = gfx::Color::white(0.6);
    gfx::Color endColor_ = gfx::Color::black();
};

}  // namespace korvane
