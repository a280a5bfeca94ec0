#pragma once
#include <memory>
#include <optional>
#include <string>

#include "ui/View.h"

namespace ui {
class Label;
}

namespace korvane {

// The notice's arithmetic. The text's size in the notice font, wrapped within the superview less
// 48 points each way; (10, 10) for no text.
gfx::Size notificationTextSize(const std::string& text, gfx::Size superviewSize);
// The notice's frame in its superview: the text grown by 12 on every side, centred (truncated).
gfx::Rect notificationFrame(gfx::Size textSize, gfx::Size superviewSize);

// A short notice that needs no answer: white text (up to ten lines) in a rounded, half
// transparent black box centred over its superview. show() fades it in over 0.3 s, holds it
// for 2 s and fades it out over 0.3 s; it stays in its superview, transparent, for the next
// notice. Owners change the text through titleLabel(). Main thread only.
class NotificationView : public ui::View {
public:
    explicit NotificationView(const std::optional<std::string>& text = std::nullopt);
    ~NotificationView() override;

    const std::shared_ptr<ui::Label>& titleLabel() const { return titleLabel_; }
    void setTitleLabel(std::shared_ptr<ui::Label> label);

    // The rectangle the text needs, at the origin.
    gfx::Rect boundsSubviews() const;
    // Sizes the box to the text and centres it in the superview.
    void layout();
    // Fades the notice in from wherever it is now, then out again two seconds later. A new notice
    // during an earlier one's hold starts its own fade-in; the earlier fade-out still comes when
    // its hold ends. The duration is not used.
    void show(double duration = 0);

    void layoutSubviews() override;

private:
    std::shared_ptr<ui::Label> titleLabel_;
};

}  // namespace korvane
