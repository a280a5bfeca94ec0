#pragma once
#include <optional>
#include <string>

#include "fnd/Error.h"
#include "fnd/URL.h"

namespace korvane {

// The application's part in the three-legged flow. All optional.
class NetOAuthAuthenticationMethodOAuthDelegate {
public:
    virtual ~NetOAuthAuthenticationMethodOAuthDelegate() = default;
    // Where the service sends the user after authorising; nullopt means "oob".
    virtual std::optional<fnd::URL> callbackURLForCompletedUserAuthorization() { return std::nullopt; }
    // Whether to open the authorisation page; nullopt (no answer) opens it.
    virtual std::optional<bool> automaticallyRequestAuthenticationFromURL(const fnd::URL& url,
                                                                         const std::optional<fnd::URL>& callbackURL) {
        (void)url, (void)callbackURL;
        return std::nullopt;
    }
    // The verifier the user brought back (OAuth 1.0a).
    virtual std::optional<std::string> oauthVerifierForCompletedUserAuthorization() { return std::nullopt; }
    virtual void authenticationDidFailWithError(const fnd::Error& error) { (void)error; }
};

}  // namespace korvane
