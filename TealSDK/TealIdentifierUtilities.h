#pragma once
#include <functional>
#include <optional>
#include <string>

#include "fnd/Value.h"
#include "gfx/Geometry.h"

namespace korvane {

// Describes the device and the application to the ad server.
class TealIdentifierUtilities {
public:
    static TealIdentifierUtilities& sharedInstance();

    // The system version split at "."; missing parts read 0. Any out-pointer may be null.
    static void getOSMajor(int* major, int* minor, int* bugFix);
    static bool isOSAtLeastMajor(int major, int minor, int bug);
    // "%f" without trailing zeros or a trailing point: "2", "320", "1.5".
    static std::string stringWithFloat(double value);

    bool isPhoneIdiom() const;
    double screenDensity() const;
    bool isOrientationLandscape() const;
    std::string deviceModel() const;
    std::string osVersion() const;
    gfx::Size screenSize() const;
    // MD5 of this installation's own random identifier (kept in the user defaults, made there
    // when missing), as 32 upper-case hex digits and as web-safe base64 without padding. Never a
    // hardware serial. Follows the kept identifier: fresh defaults give a new one.
    const std::string& deviceIdentifier();
    const std::string& deviceIdentifierBase64();
    const std::string& deviceSubmodel();
    // The first preferred language, lower case.
    std::string locale() const;
    // 1 speaker or unknown, 2 headphones/headset, 3 muted (empty route), 5 anything else.
    int audioRoute() const;
    fnd::Dictionary parameters();

    // The host's audio route name; nullopt when it cannot be read. No audio session here.
    using AudioRouteSource = std::function<std::optional<std::string>()>;
    static void setAudioRouteSource(AudioRouteSource source);
    static constexpr const char* kInstallationIdKey = "teal_installation_id";

private:
    TealIdentifierUtilities() = default;
    void computeIdentifier();

    // The kept identifier the two forms were made from.
    std::string installationId_;
    std::string deviceIdentifier_;
    std::string deviceIdentifierBase64_;
    std::optional<std::string> deviceSubmodel_;
};

}  // namespace korvane
