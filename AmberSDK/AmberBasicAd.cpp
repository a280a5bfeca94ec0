/*
 * Maps an overlay transition name to the platform's transition code; every slide name gives no
 * transition, and any unknown name gives curl down.
 */
#include "AmberBasicAd.h"

namespace korvane {

int AmberBasicAd::transitionFromHeader(std::string_view name) {
    if (name == "CurlUp") return 3;
    if (name == "CurlDown") return 4;
    if (name == "FlipRight") return 2;
    if (name == "FlipLeft") return 1;
    if (name == "SlideUp" || name == "SlideDown" || name == "SlideRight" || name == "SlideLeft") return 0;
    return 4;
}

}  // namespace korvane
