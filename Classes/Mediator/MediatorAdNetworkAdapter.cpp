/*
 * Shared behaviour of network adapters: holding the rotation while full-screen content is open,
 * choosing colours from the host before the configuration, and working out the host's age from its
 * date of birth. The delegate and view pointers are borrowed, so each helper checks them for null
 * first and falls back to nullopt or -1.
 */
#include "Mediator/MediatorAdNetworkAdapter.h"

#include <cmath>
#include <ctime>

#include "Mediator/MediatorConfig.h"
#include "Mediator/MediatorLog.h"
#include "ui/View.h"

namespace korvane {

MediatorAdNetworkAdapter::MediatorAdNetworkAdapter(MediatorDelegate* delegate, MediatorAdapterOwner* view,
                                                   std::shared_ptr<MediatorConfig> config,
                                                   std::shared_ptr<const MediatorAdNetworkConfig> networkConfig)
    : mediatorDelegate_(delegate),
      mediatorView_(view),
      mediatorConfig_(std::move(config)),
      networkConfig_(std::move(networkConfig)) {}

MediatorAdNetworkAdapter::~MediatorAdNetworkAdapter() {
    mediatorDelegate_ = nullptr;
    mediatorView_ = nullptr;
}

void MediatorAdNetworkAdapter::rotateToOrientation(int orientation) {
    MediatorLogDebug("rotate to orientation %d called for adapter %s", orientation, adapterClassName());
}

void MediatorAdNetworkAdapter::helperNotifyDelegateOfFullScreenModal() {
    // Only an open with no hold yet takes one, so repeated opens without a dismissal keep a single
    // hold, and the dismissal releases it.
    if (!fullScreenHold_ && mediatorView_) fullScreenHold_ = mediatorView_->holdForFullScreen();
    if (mediatorDelegate_) mediatorDelegate_->mediatorWillPresentFullScreenModal();
}

void MediatorAdNetworkAdapter::helperNotifyDelegateOfFullScreenModalDismissal() {
    if (mediatorDelegate_) mediatorDelegate_->mediatorDidDismissFullScreenModal();
    // Released after the adapter's own state says so: the owner may let go of it now.
    if (auto hold = std::move(fullScreenHold_)) hold->release();
}

std::optional<gfx::Color> MediatorAdNetworkAdapter::helperBackgroundColorToUse() const {
    // The order is the host's ad-specific colour, then its general colour, then the
    // configuration's; the result is nullopt when none of them gives one.
    if (mediatorDelegate_) {
        if (auto c = mediatorDelegate_->mediatorAdBackgroundColor()) return c;
        if (auto c = mediatorDelegate_->backgroundColor()) return c;
    }
    return mediatorConfig_ ? mediatorConfig_->backgroundColor() : std::nullopt;
}

std::optional<gfx::Color> MediatorAdNetworkAdapter::helperTextColorToUse() const {
    if (mediatorDelegate_) {
        if (auto c = mediatorDelegate_->mediatorTextColor()) return c;
        if (auto c = mediatorDelegate_->textColor()) return c;
    }
    return mediatorConfig_ ? mediatorConfig_->textColor() : std::nullopt;
}

std::optional<gfx::Color> MediatorAdNetworkAdapter::helperSecondaryTextColorToUse() const {
    return mediatorDelegate_ ? mediatorDelegate_->mediatorSecondaryTextColor() : std::nullopt;
}

int MediatorAdNetworkAdapter::helperCalculateAge(fnd::Date now) const {
    if (!mediatorDelegate_) return -1;
    std::optional<fnd::Date> birth = mediatorDelegate_->dateOfBirth();
    if (!birth) return -1;
    double b = birth->timeIntervalSince1970();
    double n = now.timeIntervalSince1970();
    // Dates beyond what the calendar functions take give no age rather than nonsense.
    constexpr double kLimit = 1e13;
    // A value that is not finite, or beyond 1e13 seconds (about 317,000 years) either way, is
    // refused before it reaches time_t and the calendar fields.
    if (!std::isfinite(b) || !std::isfinite(n) || std::fabs(b) > kLimit || std::fabs(n) > kLimit) return -1;
    std::time_t bt = static_cast<std::time_t>(std::floor(b));
    std::time_t nt = static_cast<std::time_t>(std::floor(n));
    std::tm bd{}, nd{};
    // localtime_r fails on times it cannot convert, and the age is then -1.
    if (!localtime_r(&bt, &bd) || !localtime_r(&nt, &nd)) return -1;
    long years = static_cast<long>(nd.tm_year) - bd.tm_year;
    // Not yet this year's birthday: one year less (and the same the other way round).
    auto key = [](const std::tm& t) {
        // Packs month, day, hour, minute and second into one number that orders moments within a
        // year, with 61 leaving room for a leap second. For a birth on 15 March 1990 and now 10
        // March 2020, years is 30; the key for now is smaller, so the age is 29.
        return ((((static_cast<long>(t.tm_mon) * 32 + t.tm_mday) * 24 + t.tm_hour) * 60 + t.tm_min) * 61) + t.tm_sec;
    };
    if (years > 0 && key(nd) < key(bd)) --years;
    else if (years < 0 && key(nd) > key(bd)) ++years;
    // Keeps the result well inside int; a date of birth in the future gives a negative number of
    // years.
    if (years > 100000 || years < -100000) return -1;
    return static_cast<int>(years);
}

}  // namespace korvane
