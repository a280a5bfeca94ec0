/*
 * Builds the progress panel once. progressPopupLayout() stacks the title, indicator and button in
 * a 280-point-wide panel, based on the indicator's size. The constructor applies those frames and
 * centres the panel in the popup. The button's touch-up calls onCancel(), which forwards to the
 * delegate if one is set.
 */
#include "dialogs/ProgressPopupView.h"

#include <cmath>

#include "core/ButtonUtils.h"
#include "fnd/Localization.h"
#include "gfx/NamedImages.h"
#include "ui/ActivityIndicatorView.h"
#include "ui/Button.h"
#include "ui/Label.h"

namespace korvane {

ProgressPopupLayout progressPopupLayout(gfx::Size indicator) {
    ProgressPopupLayout l;
    l.titleFrame = gfx::Rect(8, 8, 264, 40);
    // The indicator's centre sits 10 points below the 48-point title area; a 20 by 20 indicator
    // centres at y 68, giving the frame (130, 58, 20, 20).
    double centerY = std::trunc(8 + 40 + 10 + indicator.height / 2);
    l.indicatorFrame = gfx::Rect(140 - indicator.width / 2, centerY - indicator.height / 2, indicator.width,
                                 indicator.height);
    // The button sits 20 points below the indicator; in that example at y 98, which makes the
    // panel 98 + 46 + 8 = 152 tall.
    l.buttonFrame = gfx::Rect(8, l.indicatorFrame.maxY() + 20, 264, 46);
    l.panelFrame = gfx::Rect(0, 0, 280, l.buttonFrame.maxY() + 8);
    return l;
}

ProgressPopupView::ProgressPopupView(const std::string& title, ProgressPopupViewDelegate* delegate)
    : delegate_(delegate) {
    titleLabel_ = std::make_shared<ui::Label>();
    titleLabel_->setText(title);
    titleLabel_->setFont(gfx::Font::boldSystemFont(17));
    titleLabel_->setTextColor(gfx::Color::whiteColor());
    titleLabel_->setBackgroundColor(gfx::Color::clear());
    titleLabel_->setTextAlignment(gfx::TextAlignment::Center);
    titleLabel_->setAutoresizingMask(ui::kAutoresizingFlexibleWidth | ui::kAutoresizingFlexibleHeight);

    indicator_ = std::make_shared<ui::ActivityIndicatorView>(ui::ActivityIndicatorViewStyle::White);
    indicator_->startAnimating();

    cancelButton_ = buttonWithBackgroundImage(gfx::imageNamed("btn_bg_gray.png"));
    cancelButton_->setTitle(fnd::L("Cancel"));
    cancelButton_->addTarget(
        this, [this](ui::Control&, ui::Event*) { onCancel(); }, ui::kControlEventTouchUpInside);

    ProgressPopupLayout l = progressPopupLayout(indicator_->bounds().size);
    titleLabel_->setFrame(l.titleFrame);
    indicator_->setFrame(l.indicatorFrame);
    cancelButton_->setFrame(l.buttonFrame);

    ui::View& panel = *contentView();
    panel.setFrame(l.panelFrame);
    gfx::Rect b = bounds();
    // Centred in the popup's bounds, which were set from the orientation at construction.
    panel.setCenter(gfx::Point(b.midX(), b.midY()));
    panel.addSubview(titleLabel_);
    panel.addSubview(indicator_);
    panel.addSubview(cancelButton_);
}

void ProgressPopupView::onCancel() {
    // Without a delegate, a tap on Cancel does nothing.
    if (delegate_) delegate_->progressPopupViewCancel(*this);
}

}  // namespace korvane
