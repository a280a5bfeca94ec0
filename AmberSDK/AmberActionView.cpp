/*
 * Shows one translucent panel over a given view, with a progress bar and a centred message, and
 * pops it in by fading in while scaling down from three times its size. A file-level weak pointer
 * records the panel that shows now. Setting up a new panel first removes the old one, and
 * showing() and removeShowingView() read or clear that record. Because the pointer is weak, a
 * panel its owner has dropped reads back as none.
 */
#include "AmberActionView.h"

#include "gfx/Font.h"

namespace korvane {
namespace {

std::weak_ptr<ui::View> gShowing;

}  // namespace

AmberActionView::AmberActionView() : ui::View(gfx::Rect()) {}

AmberActionView::~AmberActionView() {
    if (spinner_) spinner_->removeFromSuperview();
}

AmberActionView* AmberActionView::showing() { return static_cast<AmberActionView*>(gShowing.lock().get()); }

void AmberActionView::removeShowingView() {
    if (auto v = gShowing.lock()) v->removeFromSuperview();
    gShowing.reset();
}

std::shared_ptr<AmberActionView> AmberActionView::errorViewForView(ui::View& view, const std::string& text) {
    auto panel = std::make_shared<AmberActionView>();
    panel->setUp(view, text);
    return panel;
}

void AmberActionView::setUp(ui::View& view, const std::string& text) {
    // This runs before the new panel is recorded, because removeShowingView resets the record and
    // would otherwise take this panel away.
    removeShowingView();
    // weak_from_this needs the panel to be owned by a shared_ptr already, which errorViewForView
    // ensures by making it with make_shared.
    gShowing = weak_from_this();
    setOpaque(false);
    setBackgroundColor(gfx::Color::white(0, 0.75));
    layer().setCornerRadius(10);
    setUserInteractionEnabled(false);
    spinner_ = std::make_shared<AmberProgress>(gfx::Rect(20, 50, 160, 40));
    addSubview(spinner_);
    textLabel().setText(text);
    view.addSubview(sharedFromThis());
    // The frame fixes the 200 x 154 size, the centre then moves the panel to the middle of the
    // view, and layoutSubviews places the label under the bar.
    setFrame(gfx::Rect(60, 96, 200, 154));
    setCenter(view.center());
    layoutSubviews();
    setAlpha(0);
    setTransform(gfx::AffineTransform::makeScale(3, 3));
    ui::View::animate(0.2, [this] {
        setAlpha(1);
        setTransform(gfx::AffineTransform::identity());
    });
}

ui::Label& AmberActionView::textLabel() {
    if (!textLabel_) {
        textLabel_ = std::make_shared<ui::Label>();
        textLabel_->setFont(gfx::Font::systemFont(17));
        textLabel_->setNumberOfLines(0);
        textLabel_->setTextAlignment(gfx::TextAlignment::Center);
        textLabel_->setTextColor(gfx::Color::whiteColor());
        textLabel_->setBackgroundColor(gfx::Color::clear());
        addSubview(textLabel_);
    }
    return *textLabel_;
}

void AmberActionView::layoutSubviews() {
    if (auto* parent = superview()) {
        gfx::Rect pb = parent->bounds();
        setBounds(gfx::Rect(0, 0, 200, 154));
        setCenter(gfx::Point(pb.origin.x + pb.size.width / 2, pb.origin.y + pb.size.height / 2));
    }
    if (textLabel_) textLabel_->setFrame(gfx::Rect(20, 87, 160, 60));
}

void AmberActionView::removeView() {
    // The completion holds only a weak pointer. It removes the showing panel only if this panel
    // still exists and is still the recorded one, so a newer panel shown during the fade stays.
    std::weak_ptr<ui::View> self = weak_from_this();
    ui::View::animate(0.5, [this] { setAlpha(0); }, [self](bool) {
        if (self.lock() && self.lock() == gShowing.lock()) removeShowingView();
    });
}

}  // namespace korvane
