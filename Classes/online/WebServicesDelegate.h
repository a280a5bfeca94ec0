#pragma once
#include "fnd/Value.h"

namespace korvane {

class WebServicesViewController;

// Hears which site the user chose in the web-site list: its localized entry ("name", "url").
// The list neither closes itself nor opens the site; the delegate does both. Not owned.
class WebServicesDelegate {
public:
    virtual ~WebServicesDelegate() = default;
    virtual void webServicesDelegateDidSelectService(WebServicesViewController& list, const fnd::Dictionary& service) = 0;
};

}  // namespace korvane
