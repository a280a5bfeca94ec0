#pragma once
#include <optional>
#include <string>

#include "fnd/Error.h"

namespace korvane {

// The one error domain of the mediation layer.
extern const char* const MediatorErrorDomain;

// Codes of the mediation layer's errors.
enum MediatorErrorCode : int {
    MediatorErrorConfigConnection = 10,   // config server unreachable or the connection failed
    MediatorErrorConfigStatus = 11,       // config server answered outside 200-299
    MediatorErrorConfigJSON = 20,         // config document is not JSON
    MediatorErrorConfigInvalid = 30,      // config structure or an entry is invalid
    MediatorErrorCustomConnection = 40,   // house or custom ad server unreachable
    MediatorErrorCustomJSON = 50,         // house or custom ad JSON invalid
    MediatorErrorCustomData = 60,         // house or custom ad data invalid
    MediatorErrorCustomImage = 70,        // house or custom ad image cannot be made
    MediatorErrorIgnoringRequests = 80,
    MediatorErrorRequestInProgress = 90,
    MediatorErrorNoConfig = 100,
    MediatorErrorRequestTooSoon = 110,
    MediatorErrorNoMoreNetworks = 120,
    MediatorErrorNetworkUnreachable = 130,
    MediatorErrorModalViewActive = 140,
};

// Makers of the layer's errors: always in MediatorErrorDomain; the description goes under the
// localized-description key and the underlying error under the underlying-error key.
class MediatorError {
public:
    static fnd::Error errorWithCode(int code, fnd::Dictionary userInfo = {});
    static fnd::Error errorWithCode(int code, const std::string& description);
    static fnd::Error errorWithCode(int code, const std::string& description, const fnd::Error& underlyingError);

    // The underlying error kept in an error's user info, if any.
    static std::optional<fnd::Error> underlyingError(const fnd::Error& error);
};

}  // namespace korvane
