#pragma once
#include <memory>
#include <optional>
#include <string>

#include "fnd/RunLoop.h"
#include "fnd/URL.h"
#include "fnd/Value.h"

namespace korvane {

class NetOAuthAPI;

// How an OAuth API obtains and refreshes its tokens. Made for the API's authentication URL: the
// library's configuration resource "oauthAutoConfig.plist" names, per domain, the preferred method
// class and its settings; without a match the OAuth flow (NetOAuthAuthenticationMethodOAuth) is used.
class NetOAuthAuthenticationMethod : public std::enable_shared_from_this<NetOAuthAuthenticationMethod> {
public:
    // initWithAPI:forURL: — the class and configuration chosen for the URL.
    static std::shared_ptr<NetOAuthAuthenticationMethod> initWithAPI(std::weak_ptr<NetOAuthAPI> api, const fnd::URL& url);
    // initWithAPI:forURL:withConfiguration: made as the base class: the class named by the
    // configuration's "NetOAuthAuthenticationPreferredMethods" (first element), else the OAuth flow.
    static std::shared_ptr<NetOAuthAuthenticationMethod> initWithAPI(std::weak_ptr<NetOAuthAPI> api, const fnd::URL& url,
                                                                     const fnd::Dictionary& configuration);
    // The class name and the configuration to use for the URL.
    static std::pair<std::string, fnd::Dictionary> authorizationMethodClassForURL(
        const fnd::URL& url, const std::optional<fnd::Dictionary>& configuration);

    virtual ~NetOAuthAuthenticationMethod();

    // Every concrete method implements it; the base throws NetOAuthException "Not Implemented".
    virtual void authenticate();
    // Starts, once, a repeating refresh of the access token for a positive interval.
    void setTokenRefreshInterval(double seconds);
    // A GET at the access-token URL, with "oauth_session_handle" when the store has one.
    void refreshAccessToken();

    const std::optional<fnd::URL>& oauthGetAccessTokenURL() const { return oauthGetAccessTokenURL_; }

protected:
    NetOAuthAuthenticationMethod(std::weak_ptr<NetOAuthAPI> api, const fnd::URL& url);

    std::weak_ptr<NetOAuthAPI> oauthAPI_;
    std::optional<fnd::URL> oauthGetAccessTokenURL_;
    std::shared_ptr<fnd::Timer> refreshTimer_;
};

}  // namespace korvane
