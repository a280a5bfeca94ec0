#pragma once
#include <array>

#include "ui/View.h"

namespace korvane {

// A small drawn lightning bolt (16 by 16) for settings-bundle pages, optionally mirrored.
class PrefPanelLightningBolt : public ui::View {
public:
    explicit PrefPanelLightningBolt(const gfx::Rect& frame = gfx::Rect());

    bool flip() const { return flip_; }
    void setFlip(bool flip);

    // The bolt's corners in order.
    static std::array<gfx::Point, 7> points(bool flip);

    void drawRect(gfx::Context& context, const gfx::Rect& rect) override;

private:
    bool flip_ = false;
};

}  // namespace korvane
