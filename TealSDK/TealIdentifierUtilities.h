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

    bool isPhoneIdiom() const { return isPhoneIdiom_; }
    double screenDensity() const;
    bool isOrientationLandscape() const;
    std::string deviceModel() const;
    std::string osVersion() const;
    gfx::Size screenSize() const;
    // MD5 of this installation's own random identifier (kept in the user defaults), as 32
    // upper-case hex digits and as web-safe base64 without padding. Never a hardware serial.
    const std::string& deviceIdentifier();
    const std::string& deviceIdentifierBase64();
    const std::string& deviceSubmodel();
    const std::string& locale();
    // 1 speaker or unknown, 2 headphones/headset, 3 muted (empty route), 5 anything else.
    int audioRoute() const;
    fnd::Dictionary parameters();

    // The host's audio route name; nullopt when it cannot be read. No audio session here.
    using AudioRouteSource = std::function<std::optional<std::string>()>;
    static void setAudioRouteSource(AudioRouteSource source);
    static constexpr const char* kInstallationIdKey = "teal_installation_id";
    // Forgets the identifier read so far: a test that gives the process new user defaults has it
    // read (or made) again from those.
    void resetIdentifierForTesting();

private:
    TealIdentifierUtilities();
    void computeIdentifier();

    bool isPhoneIdiom_ = true;
    std::string deviceIdentifier_;
    std::string deviceIdentifierBase64_;
    std::optional<std::string> deviceSubmodel_;
    std::optional<std::string> locale_;
};

}  // namespace korvane
