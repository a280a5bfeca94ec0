#pragma once
#include <string>

namespace korvane {

// Interface orientations with the platform's values.
enum class InterfaceOrientation : int {
    Portrait = 1,
    PortraitUpsideDown = 2,
    LandscapeRight = 3,  // home button on the right
    LandscapeLeft = 4,   // home button on the left
};

inline bool isPortrait(InterfaceOrientation o) {
    return o == InterfaceOrientation::Portrait || o == InterfaceOrientation::PortraitUpsideDown;
}

// A tablet is a device whose interface idiom is not the phone idiom; a device that cannot
// report an idiom counts as a phone.
bool isTablet();

// The hardware identifier ("hw.machine") and a display name for it.
std::string platform();
std::string platformString();

double getScreenScale();
bool isMultitaskingSupported();
bool isRenderingSettingsAvailable();
// By the `screen_orientation` setting: 1 portrait only, 2 landscape only, else all.
bool isOrientationAllowed(InterfaceOrientation orientation);

}  // namespace korvane
