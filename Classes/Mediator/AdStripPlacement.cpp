#include "Mediator/AdStripPlacement.h"

#include <iterator>

#include "Mediator/AdView.h"
#include "Mediator/MediatorView.h"
#include "core/DeviceUtils.h"
#include "core/Preferences.h"

namespace korvane {

namespace {

// Every strip keeps to its parent's bottom-right corner as the parent resizes.
constexpr unsigned kAdStripCornerMask = ui::kAutoresizingFlexibleLeftMargin | ui::kAutoresizingFlexibleTopMargin;

// In the order of AdStripHost. The reader's strip is made with any of the reader's settings on
// and shows past the first or last page by that end's own setting.
const AdStripPlacement kAdStripPlacements[] = {
    {AdStripHost::Reader,
     {Preferences::kShowAdOnMenuKey, Preferences::kShowAdOnFirstPageKey, Preferences::kShowAdOnLastPageKey},
     false,
     AdView::kPhoneStrip,
     AdView::kTabletStrip,
     kAdStripCornerMask,
     AdView::kMediator,
     AdStripAnchor::BottomRight},
    {AdStripHost::ReaderMenu,
     {Preferences::kShowAdOnMenuKey, nullptr, nullptr},
     false,
     AdView::kPhoneStrip,
     AdView::kTabletStrip,
     kAdStripCornerMask,
     AdView::kMediator,
     AdStripAnchor::Host},
    {AdStripHost::Shelf,
     {Preferences::kShowAdOnFileListKey, nullptr, nullptr},
     true,
     AdView::kPhoneStrip,
     AdView::kPhoneStrip,
     kAdStripCornerMask,
     AdView::kMediator | AdView::kCoral,
     AdStripAnchor::BelowBottom},
    {AdStripHost::FileList,
     {Preferences::kShowAdOnFileListKey, nullptr, nullptr},
     false,
     AdView::kPhoneStrip,
     AdView::kPhoneStrip,
     kAdStripCornerMask,
     AdView::kMediator | AdView::kCoral,
     AdStripAnchor::BelowBottom},
    {AdStripHost::Browser,
     {Preferences::kShowAdOnFileListKey, nullptr, nullptr},
     true,
     AdView::kPhoneStrip,
     AdView::kPhoneStrip,
     kAdStripCornerMask,
     AdView::kMediator,
     AdStripAnchor::BottomRight},
};
static_assert(std::size(kAdStripPlacements) == static_cast<std::size_t>(AdStripHost::Browser) + 1);

}  // namespace

const AdStripPlacement& adStripPlacement(AdStripHost host) {
    return kAdStripPlacements[static_cast<std::size_t>(host)];
}

bool AdStripSlot::readSettings() {
    on_ = {};
    enabled_ = false;
    if (!placement_->tabletOnly || isTablet()) {
        for (std::size_t i = 0; i < on_.size(); ++i) {
            on_[i] = placement_->keys[i] && Preferences::getBool(placement_->keys[i]);
            enabled_ = enabled_ || on_[i];
        }
    }
    // Switched off: a strip kept for its answer goes too.
    if (!enabled_) waiting_.reset();
    return enabled_;
}

bool AdStripSlot::isOn(std::string_view key) const {
    for (std::size_t i = 0; i < on_.size(); ++i)
        if (placement_->keys[i] && key == placement_->keys[i]) return on_[i];
    return false;
}

int AdStripSlot::type() const { return isTablet() ? placement_->tabletType : placement_->phoneType; }

bool AdStripSlot::make(ui::ViewController* presenter) {
    release();
    if (!enabled_) {
        waiting_.reset();
        return false;
    }
    if (waiting_) {
        // Hidden and paused since its release; shown, it waits for the answer under way (or
        // shows the banner that came meanwhile).
        view_ = std::move(waiting_);
        view_->setViewControllerForPresentingModalView(presenter);
        return true;
    }
    // The hosts answer none of the strip's open and close notices: no delegate.
    view_ = AdView::make(type(), placement_->networks, nullptr, presenter);
    view_->setContentMode(ui::ContentMode::BottomRight);
    view_->setAutoresizingMask(placement_->autoresizingMask);
    // Paused while hidden: a strip that stays hidden (a phone's menu in landscape) asks for
    // nothing when its configuration comes.
    view_->hideAds();
    return true;
}

void AdStripSlot::place(ui::View& parent) {
    if (!view_) return;
    const gfx::Size size = view_->frame().size;
    switch (placement_->anchor) {
        case AdStripAnchor::BottomRight: {
            const gfx::Size area = parent.bounds().size;
            view_->setFrame(gfx::Rect(area.width - size.width, area.height - size.height, size.width, size.height));
            break;
        }
        case AdStripAnchor::BelowBottom: {
            const gfx::Size area = parent.frame().size;
            view_->setFrame(gfx::Rect(0, area.height, area.width, 0));
            // Taken up again with its banner (the banner's page has closed, say): the banner's
            // size at once, as a new strip takes when its first banner comes.
            if (const auto& rotation = view_->mediatorView())
                if (const ui::View* banner = rotation->viewWithTag(MediatorView::kBannerTag))
                    view_->layoutWithSize(banner->frame().size, false);
            break;
        }
        case AdStripAnchor::Host: break;
    }
    parent.addSubview(view_);
}

void AdStripSlot::release() {
    if (!view_) return;
    view_->cancelPreviousRequests();
    view_->removeFromSuperview();
    // A strip made anew would ask again while the server still holds this one's request, and
    // would come back without the banner whose page covers the screen now.
    if (const auto& rotation = view_->mediatorView();
        rotation && (rotation->isRequesting() || rotation->showingModalView())) {
        view_->hideAds();
        waiting_ = std::move(view_);
    }
    view_.reset();
}

}  // namespace korvane
