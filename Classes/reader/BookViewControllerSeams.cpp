// The reading screen's hooks into screens built beside it that are not connected yet: the ad
// strip. Each stays a no-op until its screen is connected here.
#include "reader/BookViewController.h"

namespace korvane {

void BookViewController::showAdView() {}

void BookViewController::hideAdView() {}

}  // namespace korvane
