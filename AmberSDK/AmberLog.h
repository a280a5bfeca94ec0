#pragma once
#include <string>

#include "fnd/Value.h"

namespace korvane {

// Tracking pixels for ad activities: fire and forget, only while ads are on.
class AmberLog {
public:
    // 1 "EXPAND", 2 "COLLAPSE", 3 "ON_LOAD", 4 "VIEW_VIDEO", 6 "CAROUSEL_LEFT", 7 "CAROUSEL_RIGHT",
    // 8 "CALL", 9 "INAPPLOAD", anything else "INTERACTION".
    static std::string stringFromLogType(int type);
    static void log(const fnd::Dictionary& values, int activity, const std::string& acid);
    static void log(const fnd::Dictionary& values, const std::string& activity, const std::string& acid);
    // The pixel's URL (the acid "99" when empty; "version" "live" picks the live server).
    static std::string pixelURL(const fnd::Dictionary& values, const std::string& activity, const std::string& acid);
};

}  // namespace korvane
