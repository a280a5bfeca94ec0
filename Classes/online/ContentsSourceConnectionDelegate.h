#pragma once
#include "fnd/Error.h"

namespace korvane {

class ContentsSourceConnection;

// Hears that a connection of a contents source has its whole reply. Not owned.
class ContentsSourceConnectionDelegate {
public:
    virtual ~ContentsSourceConnectionDelegate() = default;
    virtual void contentsSourceConnectionDidFinish(ContentsSourceConnection& connection) = 0;
    // The connection failed (time-out, no server, refused certificate).
    virtual void contentsSourceConnectionDidFail(ContentsSourceConnection& connection, const fnd::Error& error) = 0;
};

}  // namespace korvane
