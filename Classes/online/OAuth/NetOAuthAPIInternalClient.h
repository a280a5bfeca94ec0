#pragma once
#include "fnd/Value.h"

namespace korvane {

class NetOAuthAPIRequestLoader;

// An object of the OAuth library that is told of its loads with the loader and the raw data
// (other targets get the URL and the response text).
class NetOAuthAPIInternalClient {
public:
    virtual ~NetOAuthAPIInternalClient() = default;
    // The default action of a load: nothing.
    virtual void performedLoad(NetOAuthAPIRequestLoader& loader, const fnd::Data& data) { (void)loader, (void)data; }
};

}  // namespace korvane
