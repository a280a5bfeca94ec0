/*
 * Builds and drives a modal progress screen. A builder registered under the name
 * "ProgressViewController" creates the views, stores them in the controller's public outlets and
 * wires the button to onButton. The controller's ProgressDelegate calls then fill those outlets:
 * didStart starts the indicator, updateWithTitle sets the texts and the bar, and didFinish sets
 * finished_. That flag later decides whether the button reports OK or Cancel to the delegate.
 * Every outlet is checked for null before use.
 */
#include "dialogs/ProgressViewController.h"

#include <cmath>

#include "fnd/Localization.h"
#include "fnd/Log.h"
#include "ui/ActivityIndicatorView.h"
#include "ui/Button.h"
#include "ui/Interface.h"
#include "ui/Label.h"
#include "ui/ProgressView.h"
#include "ui/Screen.h"

namespace korvane {

namespace {

// Makes one of the screen's white, centred texts on a clear background; it widens with the screen.
std::shared_ptr<ui::Label> label(const gfx::Rect& frame, const gfx::Font& font) {
    auto l = std::make_shared<ui::Label>(frame);
    l->setFont(font);
    l->setTextColor(gfx::Color::whiteColor());
    l->setBackgroundColor(gfx::Color::clear());
    l->setTextAlignment(gfx::TextAlignment::Center);
    l->setAutoresizingMask(ui::kAutoresizingFlexibleWidth);
    return l;
}

// The screen's interface file: the parts in a column over a dark background.
void buildProgressScreen(ProgressViewController& owner) {
    // Every frame comes from the application frame's width w. For w = 320: the title is (20, 60,
    // 280, 24), the bar is (20, 130, 220, 9), and the percentage is (245, 122, 55, 24), ending 20
    // points from the right. The indicator is centred at x = 160 and the button is (20, 240, 280,
    // 44).
    gfx::Rect area = ui::Screen::mainScreen().applicationFrame();
    double w = area.size.width;
    auto view = std::make_shared<ui::View>(gfx::Rect(0, 0, w, area.size.height));
    view->setBackgroundColor(gfx::Color::white(0.15));
    view->setAutoresizingMask(ui::kAutoresizingFlexibleWidth | ui::kAutoresizingFlexibleHeight);

    owner.titleLabel = label(gfx::Rect(20, 60, w - 40, 24), gfx::Font::boldSystemFont(17));
    owner.detailLabel = label(gfx::Rect(20, 90, w - 40, 20), gfx::Font::systemFont(14));
    owner.progressView = std::make_shared<ui::ProgressView>(ui::ProgressViewStyle::Default);
    owner.progressView->setFrame(gfx::Rect(20, 130, w - 100, 9));
    owner.progressView->setAutoresizingMask(ui::kAutoresizingFlexibleWidth);
    owner.percentageLabel = label(gfx::Rect(w - 75, 122, 55, 24), gfx::Font::systemFont(14));
    owner.percentageLabel->setTextAlignment(gfx::TextAlignment::Right);
    owner.percentageLabel->setAutoresizingMask(ui::kAutoresizingFlexibleLeftMargin);
    owner.indicator = std::make_shared<ui::ActivityIndicatorView>(ui::ActivityIndicatorViewStyle::WhiteLarge);
    owner.indicator->setCenter(gfx::Point(std::trunc(w / 2), 190));
    owner.indicator->setAutoresizingMask(ui::kAutoresizingFlexibleLeftMargin | ui::kAutoresizingFlexibleRightMargin);
    owner.button = ui::Button::buttonWithType(ui::ButtonType::RoundedRect);
    owner.button->setFrame(gfx::Rect(20, 240, w - 40, 44));
    owner.button->setTitle(fnd::L("Cancel"));
    owner.button->setAutoresizingMask(ui::kAutoresizingFlexibleWidth);
    // The action holds the controller only weakly. The controller owns the view, the view owns the
    // button, and the button owns the action, so a strong capture would keep all of them alive.
    std::weak_ptr<ui::ViewController> weakOwner = owner.weak_from_this();
    owner.button->addTarget(
        &owner,
        [weakOwner](ui::Control&, ui::Event*) {
            if (auto o = std::static_pointer_cast<ProgressViewController>(weakOwner.lock())) o->onButton();
        },
        ui::kControlEventTouchUpInside);
    // The order of this list is the order in which the parts are added as subviews.
    for (const std::shared_ptr<ui::View>& part :
         std::initializer_list<std::shared_ptr<ui::View>>{owner.titleLabel, owner.detailLabel, owner.progressView,
                                                          owner.percentageLabel, owner.indicator, owner.button})
        view->addSubview(part);
    owner.setView(view);
}

// A static object made at load time; it ties the interface name passed by the constructor to the
// builder above.
ui::InterfaceRegistration registration("ProgressViewController", &buildProgressScreen);

}  // namespace

// For example, 0.5 becomes 50, which "%3.0f" pads to " 50" and then gives " 50 %"; 1.0 gives "100
// %". The value is not clamped.
std::string progressPercentageText(float progress) { return fnd::format("%3.0f %%", double(progress) * 100); }

ProgressViewController::ProgressViewController() : ui::ViewController("ProgressViewController") {}

void ProgressViewController::didStart() {
    // view() is called first so the screen, and with it the outlets, is loaded before any of them
    // is touched.
    view();
    if (indicator) indicator->startAnimating();
}

void ProgressViewController::updateWithTitle(const std::string& title, const std::string& detail, float progress) {
    view();
    if (titleLabel) titleLabel->setText(title);
    if (detailLabel) detailLabel->setText(detail);
    if (progressView) progressView->setProgress(progress);
    if (percentageLabel) percentageLabel->setText(progressPercentageText(progress));
}

void ProgressViewController::didFinish() {
    view();
    // After this call the same button stays on screen, and onButton reports OK instead of Cancel.
    if (button) button->setTitle(fnd::L("Done"));
    if (indicator) indicator->stopAnimating();
    finished_ = true;
    if (delegate_) delegate_->progressViewDelegateDidFinish(*this);
}

void ProgressViewController::onButton() {
    // The presenter may hold the last reference.
    auto keep = shared_from_this();
    // The screen is closed before the delegate hears of it, so the delegate sees it already on its
    // way out.
    dismissModalViewController(true);
    if (!delegate_) return;
    if (finished_)
        delegate_->progressViewDelegateOnOK(*this);
    else
        delegate_->progressViewDelegateOnCancel(*this);
}

}  // namespace korvane
