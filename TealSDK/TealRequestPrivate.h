#pragma once
#include <memory>
#include <optional>
#include <string>

#include "TealLocation.h"
#include "TealRequest.h"
#include "fnd/Value.h"

namespace korvane {

// The only kind of TealRequest that exists: the publisher's data plus what the SDK keeps (the
// location, whether it is for an interstitial, the request count when it was last sent).
class TealRequestPrivate final : public TealRequest {
public:
    TealRequestPrivate() = default;
    // Shares the given request's data; the counter starts at 0.
    explicit TealRequestPrivate(const TealRequest& other);

    const std::optional<TealLocation>& location() const { return location_; }
    void setLocation(std::optional<TealLocation> location) { location_ = std::move(location); }
    bool isInterstitialAd() const { return interstitialAd_; }
    void setInterstitialAd(bool interstitial) { interstitialAd_ = interstitial; }
    std::int64_t counter() const { return counter_; }
    void setCounter(std::int64_t counter) { counter_ = counter; }

    // "m", "f" or nothing.
    std::optional<std::string> genderString() const;
    // "yyyyMMdd" of the birthday (UTC).
    std::optional<std::string> birthdayString() const;
    // Device facts, SDK version, targeting and statistics, then "preqs" = the counter.
    fnd::Dictionary parameters() const;
    // The request signal as one "name" -> "value" pair; empty when none was made.
    fnd::Dictionary spamSignals() const;
    std::string description() const override;

    // "teal" 4, "maroon" 5, "olive" 1, else 0.
    static int requestTypeFromString(const std::optional<std::string>& type);
    static bool deviceAtLeastMinimumOSMajorVersion(int major, int minor);

private:
    std::optional<TealLocation> location_;
    bool interstitialAd_ = false;
    std::int64_t counter_ = 0;
};

}  // namespace korvane
