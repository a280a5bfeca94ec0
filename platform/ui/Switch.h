#pragma once
#include <memory>

#include "ui/Control.h"

namespace ui {

class View;

// An on/off switch of a fixed size (94 x 27 points, whatever frame it is given): a strip with
// an "ON" half and an "OFF" half that slides under a rounded window, the knob between them. A
// tap flips it; a drag moves the knob and the side it ends on wins. A change made by the finger
// sends value-changed (once, at touch-up); setOn sends nothing. Main thread only.
class Switch : public Control {
public:
    static constexpr gfx::Size kSize{94, 27};

    explicit Switch(const gfx::Rect& frame = gfx::Rect());

    bool isOn() const { return on_; }
    // With animated the strip slides there (0.2 s).
    void setOn(bool on, bool animated = false);

    void setFrame(const gfx::Rect& frame) override;
    void setBounds(const gfx::Rect& bounds) override;
    gfx::Size sizeThatFits(const gfx::Size&) const override { return kSize; }
    void layoutSubviews() override;

    bool beginTracking(const Touch& touch, Event* event) override;
    bool continueTracking(const Touch& touch, Event* event) override;
    void endTracking(const Touch* touch, Event* event) override;
    void cancelTracking(Event* event) override;

    // The strip's offset now: 0 when on, -(width - knob) when off (for tests).
    double stripOffset() const;

protected:
    void stateDidChange() override;

private:
    void placeStrip(double offset);

    bool on_ = false;
    bool dragged_ = false;
    double grabX_ = 0, grabOffset_ = 0;
    std::shared_ptr<View> strip_;
};

}  // namespace ui
