#pragma once
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "fnd/NotificationCenter.h"
#include "online/OAuth/NetOAuthAPIInternalClient.h"
#include "online/OAuth/NetOAuthAuthenticationMethod.h"
#include "online/OAuth/NetOAuthAuthenticationMethodOAuthDelegate.h"

namespace korvane {

class NetOAuthAPIRequestLoader;

// The three-legged OAuth 1.0 / 1.0a flow: request token, the user's authorisation in the system
// browser, access token, and the optional automatic refresh.
//
// The authorisation page is opened through the browser opener (set by the host application); only
// https pages are opened, whatever a reply names.
class NetOAuthAuthenticationMethodOAuth : public NetOAuthAuthenticationMethod, public NetOAuthAPIInternalClient {
public:
    using BrowserOpener = std::function<bool(const fnd::URL&)>;
    static void setSystemBrowserOpener(BrowserOpener opener);

    // The user-defaults key of the date when the access token expires.
    static constexpr const char* kExpiryDateKey = "NetOAuthAutomaticTokenRefreshLastExpiryDate";

    // Reads "NetOAuthRequestTokenURL", "NetOAuthUserAuthorizationURL" and "NetOAuthAccessTokenURL"
    // from the configuration and starts observing the token notifications of the API's store.
    static std::shared_ptr<NetOAuthAuthenticationMethodOAuth> initWithAPI(std::weak_ptr<NetOAuthAPI> api,
                                                                          const fnd::URL& url,
                                                                          const fnd::Dictionary& configuration);
    ~NetOAuthAuthenticationMethodOAuth() override;

    void authenticate() override;

    NetOAuthAuthenticationMethodOAuthDelegate* delegate() const { return delegate_; }
    // Not owned.
    void setDelegate(NetOAuthAuthenticationMethodOAuthDelegate* delegate) { delegate_ = delegate; }
    bool oauth10aModeActive() const { return oauth10aModeActive_; }
    const std::optional<fnd::URL>& oauthRequestTokenURL() const { return oauthRequestTokenURL_; }
    const std::optional<fnd::URL>& oauthAuthorizeTokenURL() const { return oauthAuthorizeTokenURL_; }

private:
    NetOAuthAuthenticationMethodOAuth(std::weak_ptr<NetOAuthAPI> api, const fnd::URL& url);

    void authenticationRequestForRequestToken();
    void authenticationRequestForRequestTokenSuccessfulLoad(NetOAuthAPIRequestLoader& loader);
    void authenticationRequestForUserPermissionsConfirmationAtURL(const fnd::URL& url);
    void authenticationRequestForAccessToken();
    void loaderDidFailWithError(const fnd::Error& error);

    void requestTokenReceived(const fnd::Notification& notification);
    void requestTokenRejected(const fnd::Notification& notification);
    void accessTokenReceived(const fnd::Notification& notification);

    NetOAuthAuthenticationMethodOAuthDelegate* delegate_ = nullptr;
    std::optional<fnd::URL> oauthRequestTokenURL_;
    std::optional<fnd::URL> oauthAuthorizeTokenURL_;
    bool oauth10aModeActive_ = false;
    std::vector<fnd::NotificationCenter::Token> observers_;
};

}  // namespace korvane
