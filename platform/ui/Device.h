#pragma once
#include <string>

namespace ui {

// The platform's numbering.
enum class UserInterfaceIdiom { Unspecified = -1, Phone = 0, Pad = 1 };

enum class DeviceOrientation {
    Unknown = 0,
    Portrait = 1,
    PortraitUpsideDown = 2,
    LandscapeLeft = 3,   // home button on the right
    LandscapeRight = 4,  // home button on the left
    FaceUp = 5,
    FaceDown = 6,
};

inline bool isLandscape(DeviceOrientation o) {
    return o == DeviceOrientation::LandscapeLeft || o == DeviceOrientation::LandscapeRight;
}
inline bool isPortrait(DeviceOrientation o) {
    return o == DeviceOrientation::Portrait || o == DeviceOrientation::PortraitUpsideDown;
}

// Posted (object: the device) when the orientation changes while notifications are generated.
inline constexpr const char* kDeviceOrientationDidChangeNotification =
    "DeviceOrientationDidChangeNotification";

// The device the application runs on, as the host describes it (fnd::DeviceFacts) plus the
// orientation the host sets.
class Device {
public:
    static Device& currentDevice();

    // From the device facts; Unspecified when the host could not tell.
    UserInterfaceIdiom userInterfaceIdiom() const;
    std::string model() const;
    std::string systemName() const { return "iPhone OS"; }
    std::string systemVersion() const;
    bool isMultitaskingSupported() const;

    // The physical orientation; Unknown while orientation notifications are not generated.
    DeviceOrientation orientation() const;
    // Counted: each begin needs an end.
    void beginGeneratingDeviceOrientationNotifications();
    void endGeneratingDeviceOrientationNotifications();
    bool isGeneratingDeviceOrientationNotifications() const { return generating_ > 0; }

    // The host's: the device was turned. Posts the notification when it changed and
    // notifications are generated.
    void setOrientation(DeviceOrientation o);
    void reset();

private:
    DeviceOrientation orientation_ = DeviceOrientation::Portrait;
    int generating_ = 0;
};

}  // namespace ui
