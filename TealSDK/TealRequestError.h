#pragma once
#include <string>

#include "fnd/Error.h"

namespace korvane {

class TealRequest;

// The one error that reaches Teal ad listeners.
class TealRequestError {
public:
    static constexpr const char* kDomain = "net.tealads.sdk.RequestError";
    enum Code {
        kInvalidRequest = 0,  // also every code not listed
        kNoFill = 1,
        kNetworkError = 2,
        kOSVersionTooLow = 3,
        kTimeout = 4,
    };

    // Message under the localized-description and failure-reason keys; code 0 also carries every
    // parameter of the request (when one is given).
    static fnd::Error errorWithCode(int code, const TealRequest* request);
    // "Request Error: " and the code's text.
    static std::string localizedStringForErrorCode(int code);

    static constexpr const char* kLocalizedFailureReasonKey = "NSLocalizedFailureReason";
};

}  // namespace korvane
