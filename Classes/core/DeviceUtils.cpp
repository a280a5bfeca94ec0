/*
 * Answers questions about the running device from fnd::deviceFacts(), falling back where a fact is
 * missing, and decides which orientations are allowed from the stored `screen_orientation`
 * preference; the only state kept is one static name table.
 */
#include "core/DeviceUtils.h"

#include <map>

#include "core/Preferences.h"
#include "fnd/DeviceFacts.h"
#include "fnd/Process.h"

namespace korvane {

bool isTablet() { return fnd::deviceFacts().idiom == fnd::DeviceFacts::Idiom::Pad; }

std::string platform() {
    const auto& facts = fnd::deviceFacts();
    // An empty hardware identifier falls back to fnd::machineName().
    return facts.hardwareIdentifier.empty() ? fnd::machineName() : facts.hardwareIdentifier;
}

std::string platformString() {
    static const std::map<std::string, std::string> names = {
        {"iPhone1,1", "iPhone 1G"},        {"iPhone1,2", "iPhone 3G"},
        {"iPhone2,1", "iPhone 3GS"},       {"iPhone3,1", "iPhone 4"},
        {"iPhone3,2", "Verizon iPhone 4"}, {"iPod1,1", "iPod Touch 1G"},
        {"iPod2,1", "iPod Touch 2G"},      {"iPod3,1", "iPod Touch 3G"},
        {"iPod4,1", "iPod Touch 4G"},      {"iPad1,1", "iPad"},
        {"iPad2,1", "iPad 2 (WiFi)"},      {"iPad2,2", "iPad 2 (GSM)"},
        {"iPad2,3", "iPad 2 (CDMA)"},      {"i386", "Simulator"},
    };
    std::string id = platform();
    auto it = names.find(id);
    // An identifier not in the table comes back unchanged, so an unlisted device shows its raw
    // identifier.
    return it == names.end() ? id : it->second;
}

double getScreenScale() {
    double scale = fnd::deviceFacts().screenScale;
    // A scale of 0 or below counts as 1.0, so callers never multiply by zero.
    return scale > 0 ? scale : 1.0;
}

bool isMultitaskingSupported() { return fnd::deviceFacts().multitaskingSupported; }

bool isRenderingSettingsAvailable() { return true; }

bool isOrientationAllowed(InterfaceOrientation orientation) {
    // With setting 1, LandscapeLeft gives false; any value other than 1 or 2 allows every
    // orientation.
    switch (Preferences::getInteger("screen_orientation")) {
    case 1: return isPortrait(orientation);
    case 2: return !isPortrait(orientation);
    default: return true;
    }
}

}  // namespace korvane
