/*
 * Runs the three-legged OAuth 1.0 / 1.0a flow for one API and keeps that API's credentials up to
 * date as token notifications arrive. initWithAPI reads the three endpoint URLs and subscribes to
 * the default notification center for the API's own credential store, holding only weak references
 * so a destroyed method receives nothing. authenticate() chooses the next step from what the store
 * holds: it asks for a request token, or an access token, or refreshes an expired access token.
 * After a request token loads, the authorisation page is built, the delegate may decline it, and
 * otherwise the process-wide browser opener is asked to show it. The notification handlers write
 * tokens, secrets, the session handle and the expiry date through the API.
 */
#include "online/OAuth/NetOAuthAuthenticationMethodOAuth.h"

#include <cstdlib>
#include <mutex>

#include "fnd/Date.h"
#include "fnd/Log.h"
#include "fnd/Strings.h"
#include "fnd/UserDefaults.h"
#include "online/OAuth/NetOAuthAPI.h"
#include "online/OAuth/NetOAuthAPIRequestLoader.h"
#include "online/OAuth/NetURLParameterAdditions.h"

namespace korvane {

namespace {

// Function-local statics are created on first use, and C++ makes that creation thread-safe. This
// mutex guards only the opener slot below.
std::mutex& openerMutex() {
    static std::mutex m;
    return m;
}
// The single process-wide opener. It stays empty until setSystemBrowserOpener is called, and while
// it is empty authorisation pages are never opened and a line is logged.
NetOAuthAuthenticationMethodOAuth::BrowserOpener& openerSlot() {
    static NetOAuthAuthenticationMethodOAuth::BrowserOpener opener;
    return opener;
}

// Yields nullopt when the key is absent or its value is not a string; otherwise yields whatever
// fnd::URL::parse makes of that string.
std::optional<fnd::URL> urlIn(const fnd::Dictionary& configuration, const char* key) {
    auto it = configuration.find(key);
    if (it == configuration.end() || !it->second.string()) return std::nullopt;
    return fnd::URL::parse(*it->second.string());
}

// Unlike urlIn, this accepts a value of any type and converts it with toString, so a reply field
// that is not text still reaches the credentials.
std::optional<std::string> stringIn(const fnd::Dictionary& info, const char* key) {
    auto it = info.find(key);
    if (it == info.end()) return std::nullopt;
    return it->second.toString();
}

}  // namespace

// The reader copies the opener out under this same mutex and calls it after the lock is released,
// so an opener may itself call this setter without deadlocking.
void NetOAuthAuthenticationMethodOAuth::setSystemBrowserOpener(BrowserOpener opener) {
    std::lock_guard lock(openerMutex());
    openerSlot() = std::move(opener);
}

NetOAuthAuthenticationMethodOAuth::NetOAuthAuthenticationMethodOAuth(std::weak_ptr<NetOAuthAPI> api, const fnd::URL& url)
    : NetOAuthAuthenticationMethod(std::move(api), url) {}

std::shared_ptr<NetOAuthAuthenticationMethodOAuth> NetOAuthAuthenticationMethodOAuth::initWithAPI(
    std::weak_ptr<NetOAuthAPI> api, const fnd::URL& url, const fnd::Dictionary& configuration) {
    // The constructor is private, so make_shared cannot reach it and plain new is used. The object
    // must be owned by a shared_ptr because the request methods call shared_from_this.
    std::shared_ptr<NetOAuthAuthenticationMethodOAuth> method(new NetOAuthAuthenticationMethodOAuth(api, url));
    method->oauthRequestTokenURL_ = urlIn(configuration, "NetOAuthRequestTokenURL");
    method->oauthAuthorizeTokenURL_ = urlIn(configuration, "NetOAuthUserAuthorizationURL");
    method->oauthGetAccessTokenURL_ = urlIn(configuration, "NetOAuthAccessTokenURL");

    // Only the notifications of this API's own store concern it.
    auto owner = api.lock();
    // The store pointer serves only as the sender filter for the observers. It is read once, here,
    // and the observers keep filtering on it afterwards.
    const void* store = owner ? owner->credentials().get() : nullptr;
    // The center holds only this weak reference. A notification that arrives after the method is
    // destroyed fails lock() and is dropped.
    std::weak_ptr<NetOAuthAuthenticationMethodOAuth> weak = method;
    auto& center = fnd::NotificationCenter::defaultCenter();
    // Capturing by reference is fine because observe is called only inside this function.
    auto observe = [&](const char* name, void (NetOAuthAuthenticationMethodOAuth::*handler)(const fnd::Notification&)) {
        // Each token is kept so that the destructor can unregister it.
        method->observers_.push_back(center.addObserver(name, store, [weak, handler](const fnd::Notification& n) {
            if (auto self = weak.lock()) ((*self).*handler)(n);
        }));
    };
    observe(NetOAuthNotificationRequestTokenReceived, &NetOAuthAuthenticationMethodOAuth::requestTokenReceived);
    observe(NetOAuthNotificationRequestTokenRejected, &NetOAuthAuthenticationMethodOAuth::requestTokenRejected);
    observe(NetOAuthNotificationAccessTokenReceived, &NetOAuthAuthenticationMethodOAuth::accessTokenReceived);
    return method;
}

// Together with the weak captures, this ensures no handler runs on a destroyed object.
NetOAuthAuthenticationMethodOAuth::~NetOAuthAuthenticationMethodOAuth() {
    for (auto token : observers_) fnd::NotificationCenter::defaultCenter().removeObserver(token);
}

// Example: a store holding a request token but no access token goes to the access-token step. When
// both tokens are present, only the access token counts. An access token with no stored expiry
// date does nothing.
void NetOAuthAuthenticationMethodOAuth::authenticate() {
    auto api = oauthAPI_.lock();
    if (!api) return;
    const auto& store = api->credentials();
    bool hasAccess = store->accessToken().has_value();
    bool hasRequest = store->requestToken().has_value();
    if (!hasAccess && !hasRequest) {
        authenticationRequestForRequestToken();
    } else if (hasRequest && !hasAccess) {
        authenticationRequestForAccessToken();
    } else if (hasAccess) {
        // The date is written by accessTokenReceived and removed when a reply has no
        // oauth_expires_in, and in that case no refresh happens.
        auto expiry = fnd::UserDefaults::standard().dateForKey(kExpiryDateKey);
        if (expiry && *expiry < fnd::Date::now()) refreshAccessToken();
    }
}

// Returns silently when the API is gone or no request-token URL was configured. Success continues
// in authenticationRequestForRequestTokenSuccessfulLoad, and failure goes to the delegate.
void NetOAuthAuthenticationMethodOAuth::authenticationRequestForRequestToken() {
    auto api = oauthAPI_.lock();
    if (!api || !oauthRequestTokenURL_) return;
    std::optional<fnd::URL> callback = delegate_ ? delegate_->callbackURLForCompletedUserAuthorization() : std::nullopt;
    NetURLRequestParameterArray parameters{
        {"oauth_callback", callback ? callback->absoluteString() : std::string("oob")}};
    // The weak capture keeps a pending load from extending the method's lifetime.
    std::weak_ptr<NetOAuthAuthenticationMethodOAuth> weak =
        std::static_pointer_cast<NetOAuthAuthenticationMethodOAuth>(shared_from_this());
    NetOAuthLoaderAction action;
    action.internal = [weak](NetOAuthAPIRequestLoader& loader, const fnd::Data&) {
        if (auto self = weak.lock()) self->authenticationRequestForRequestTokenSuccessfulLoad(loader);
    };
    action.failed = [weak](NetOAuthAPIRequestLoader&, const fnd::Error& error) {
        if (auto self = weak.lock()) self->loaderDidFailWithError(error);
    };
    api->performMethod(std::nullopt, *oauthRequestTokenURL_, parameters, std::move(action));
}

void NetOAuthAuthenticationMethodOAuth::authenticationRequestForRequestTokenSuccessfulLoad(
    NetOAuthAPIRequestLoader& loader) {
    auto api = oauthAPI_.lock();
    if (!api) return;
    // A parseable xoauth_request_auth_url in the reply overrides the configured authorisation URL.
    // An unparseable one leaves the configured URL in place, and when neither exists the flow
    // stops here.
    const auto& pairs = loader.oauthResponse().oauthParameters();
    std::optional<fnd::URL> authorize = oauthAuthorizeTokenURL_;
    if (auto named = pairs.find("xoauth_request_auth_url"); named != pairs.end())
        if (auto url = fnd::URL::parse(named->second)) authorize = *url;
    if (!authorize) return;
    std::optional<fnd::URL> callback = delegate_ ? delegate_->callbackURLForCompletedUserAuthorization() : std::nullopt;
    NetURLRequestParameterArray parameters{{"oauth_token", api->credentials()->requestToken()}};
    // In 1.0a mode the callback was already sent with the request-token call, so it is appended
    // only in 1.0 mode. Example: with 1.0a inactive and a delegate callback, the page gets both
    // oauth_token and oauth_callback.
    if (!oauth10aModeActive_ && callback) parameters.emplace_back("oauth_callback", callback->absoluteString());
    fnd::URL page = urlByAddingParameters(*authorize, parameters);
    if (delegate_) {
        // Only an explicit false stops the flow; true or no answer opens the page.
        auto answer = delegate_->automaticallyRequestAuthenticationFromURL(page, callback);
        if (answer && !*answer) return;
    }
    authenticationRequestForUserPermissionsConfirmationAtURL(page);
}

// The scheme is lowercased before the comparison, so "HTTPS" passes. Failures here are only logged
// and the delegate is not told.
void NetOAuthAuthenticationMethodOAuth::authenticationRequestForUserPermissionsConfirmationAtURL(const fnd::URL& url) {
    // The page comes from a server's reply: only a secure web page is handed to the browser. The
    // address carries the request token, so it is not logged.
    if (fnd::toLower(url.scheme()) != "https") {
        fnd::logLine("NetOAuthAuthenticationMethodOAuth: not opening an authorisation page that is not https");
        return;
    }
    BrowserOpener opener;
    {
        std::lock_guard lock(openerMutex());
        opener = openerSlot();
    }
    // An empty opener and an opener that returns false produce the same log line.
    if (!opener || !opener(url)) fnd::logLine("NetOAuthAuthenticationMethodOAuth: the authorisation page could not be opened");
}

// The verifier is sent only when the delegate supplies one. Returns silently when the API is gone
// or no access-token URL was configured.
void NetOAuthAuthenticationMethodOAuth::authenticationRequestForAccessToken() {
    auto api = oauthAPI_.lock();
    if (!api || !oauthGetAccessTokenURL_) return;
    NetURLRequestParameterArray parameters;
    if (delegate_)
        if (auto verifier = delegate_->oauthVerifierForCompletedUserAuthorization())
            parameters.emplace_back("oauth_verifier", verifier);
    std::weak_ptr<NetOAuthAuthenticationMethodOAuth> weak =
        std::static_pointer_cast<NetOAuthAuthenticationMethodOAuth>(shared_from_this());
    NetOAuthLoaderAction action;
    action.failed = [weak](NetOAuthAPIRequestLoader&, const fnd::Error& error) {
        if (auto self = weak.lock()) self->loaderDidFailWithError(error);
    };
    api->performMethod(std::nullopt, *oauthGetAccessTokenURL_, parameters, std::move(action));
}

// Does nothing when no delegate is set.
void NetOAuthAuthenticationMethodOAuth::loaderDidFailWithError(const fnd::Error& error) {
    if (delegate_) delegate_->authenticationDidFailWithError(error);
}

void NetOAuthAuthenticationMethodOAuth::requestTokenReceived(const fnd::Notification& n) {
    auto api = oauthAPI_.lock();
    if (!api) return;
    // The presence of the key alone, whatever its value, switches on 1.0a mode. Nothing in this
    // code sets it back to false.
    if (n.userInfo.count("oauth_callback_confirmed")) oauth10aModeActive_ = true;
    if (auto token = stringIn(n.userInfo, "oauth_token")) api->setCredential(kNetOAuthCredentialRequestToken, *token);
    if (auto secret = stringIn(n.userInfo, "oauth_token_secret"))
        api->setCredential(kNetOAuthCredentialRequestTokenSecret, *secret);
}

// Without a request token, and with no access token either, the next authenticate() begins again
// with a new request-token call.
void NetOAuthAuthenticationMethodOAuth::requestTokenRejected(const fnd::Notification&) {
    auto api = oauthAPI_.lock();
    if (!api) return;
    api->removeCredentialNamed(kNetOAuthCredentialRequestToken);
    api->removeCredentialNamed(kNetOAuthCredentialRequestTokenSecret);
}

void NetOAuthAuthenticationMethodOAuth::accessTokenReceived(const fnd::Notification& n) {
    auto api = oauthAPI_.lock();
    if (!api) return;
    // The request credentials are dropped first so that the store ends up holding only the
    // access-level token and secret.
    api->removeCredentialNamed(kNetOAuthCredentialRequestToken);
    api->removeCredentialNamed(kNetOAuthCredentialRequestTokenSecret);
    if (auto token = stringIn(n.userInfo, "oauth_token")) api->setCredential(kNetOAuthCredentialAccessToken, *token);
    if (auto secret = stringIn(n.userInfo, "oauth_token_secret"))
        api->setCredential(kNetOAuthCredentialAccessTokenSecret, *secret);
    if (auto handle = stringIn(n.userInfo, "oauth_session_handle"))
        api->setCredential(kNetOAuthCredentialSessionHandle, *handle);
    api->setAuthenticationState(NetOAuthAPI::kAuthenticated);

    auto& defaults = fnd::UserDefaults::standard();
    if (auto expiresIn = stringIn(n.userInfo, "oauth_expires_in")) {
        // strtod yields 0 for text that is not a number, so the expiry becomes now. Example:
        // "3600" records now plus 3600 s and sets a 3600 s refresh interval, while "0.5" records
        // the expiry but sets no interval.
        double seconds = std::strtod(expiresIn->c_str(), nullptr);
        defaults.setObject(kExpiryDateKey, fnd::Value(fnd::Date::now().addingTimeInterval(seconds)));
        if (seconds >= 1) setTokenRefreshInterval(seconds);
    } else {
        // Removing the date makes authenticate() skip the refresh for this access token.
        defaults.removeObject(kExpiryDateKey);
    }
}

}  // namespace korvane
