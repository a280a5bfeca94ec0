/*
 * Loads one signed request, either synchronously or through a connection that feeds the delegate
 * callbacks, which accumulate the body in dataBuffer_. Whichever path ends the load calls finish
 * or fail. finish examines a reply that starts with "oauth" and moves the shared credential
 * store's tokens along the flow, posting a notification. It then runs the action and, last, the
 * completion. fail records the error, then calls the failed action and the completion.
 */
#include "online/OAuth/NetOAuthAPIRequestLoader.h"

#include "fnd/NotificationCenter.h"
#include "fnd/Strings.h"
#include "online/OAuth/NetOAuthConnection.h"
#include "online/OAuth/URLResponseEncodingAdditions.h"

namespace korvane {

namespace {

// The reply's name–value pairs are copied into the user information of each notification.
fnd::Dictionary userInfoOf(const NetURLParameterDictionary& pairs) {
    fnd::Dictionary info;
    for (const auto& [name, value] : pairs) info[name] = value;
    return info;
}

}  // namespace

std::shared_ptr<NetOAuthAPIRequestLoader> NetOAuthAPIRequestLoader::initWithURL(fnd::URL url) {
    return initWithRequest(NetOAuthURLRequest(std::move(url)));
}

std::shared_ptr<NetOAuthAPIRequestLoader> NetOAuthAPIRequestLoader::initWithRequest(NetOAuthURLRequest request) {
    return std::make_shared<NetOAuthAPIRequestLoader>(Private{}, std::move(request));
}

NetOAuthAPIRequestLoader::NetOAuthAPIRequestLoader(Private, NetOAuthURLRequest request)
    : oauthRequest_(std::move(request)) {}

void NetOAuthAPIRequestLoader::loadSynchronously(bool synchronously) {
    // Without a store set by the caller, the loader signs with an empty credential set.
    if (!credentials_) credentials_ = std::make_shared<NetOAuthCredentialConcreteStore>(NetOAuthCredentialConcreteStore::Credentials{});
    if (!synchronously) {
        // The connection gets only a weak reference to the loader as its delegate, so the caller
        // must keep the loader alive; the API does this through its list.
        connection_ = NetOAuthConnection::connectionWithRequest(oauthRequest_, weak_from_this(), *credentials_);
        return;
    }
    std::shared_ptr<const fnd::URLResponse> response;
    fnd::Error error;
    auto data = NetOAuthConnection::sendSynchronousRequest(oauthRequest_, *credentials_, &response, &error);
    // The response is recorded before the failure check, so a failed load still exposes its status
    // and encoding.
    oauthResponse_.setUrlResponse(response);
    if (!data) {
        fail(error);
        return;
    }
    dataBuffer_ = std::move(*data);
    finish();
}

void NetOAuthAPIRequestLoader::cancel() {
    if (connection_) connection_->cancel();
    action_ = {};
    completion_ = nullptr;
}

std::optional<std::string> NetOAuthAPIRequestLoader::responseString() const {
    // Without a response, the data is decoded as UTF-8.
    fnd::StringEncoding e = oauthResponse_.urlResponse() ? encoding(*oauthResponse_.urlResponse()) : fnd::StringEncoding::UTF8;
    return fnd::decodeString(dataBuffer_.data(), dataBuffer_.size(), e);
}

void NetOAuthAPIRequestLoader::didReceiveResponse(fnd::URLConnection&,
                                                  const std::shared_ptr<const fnd::URLResponse>& response) {
    oauthResponse_.setUrlResponse(response);
}

void NetOAuthAPIRequestLoader::didReceiveData(fnd::URLConnection&, const fnd::Data& data) {
    dataBuffer_.insert(dataBuffer_.end(), data.begin(), data.end());
}

void NetOAuthAPIRequestLoader::didFinishLoading(fnd::URLConnection&) { finish(); }

void NetOAuthAPIRequestLoader::didFailWithError(fnd::URLConnection&, const fnd::Error& error) { fail(error); }

void NetOAuthAPIRequestLoader::interrogateResponseForOAuthData() {
    auto text = responseString();
    // Only reply texts that begin with "oauth" are examined; anything else leaves the store and
    // the notifications untouched.
    if (!text || !fnd::hasPrefix(*text, "oauth")) return;
    NetURLParameterDictionary pairs = NetURLRequestParameter::parameterDictionaryFromString(*text);
    oauthResponse_.setOauthParameters(pairs);
    const fnd::HTTPURLResponse* http =
        oauthResponse_.urlResponse() ? oauthResponse_.urlResponse()->asHTTP() : nullptr;
    // Status 0 stands for a reply that has no HTTP response.
    int status = http ? http->statusCode() : 0;
    auto value = [&](const char* name) -> std::optional<std::string> {
        auto it = pairs.find(name);
        if (it == pairs.end()) return std::nullopt;
        return it->second;
    };
    auto& center = fnd::NotificationCenter::defaultCenter();
    NetOAuthCredentialConcreteStore& store = *credentials_;
    const void* sender = credentials_.get();

    if (status != 401 && fnd::hasPrefix(*text, "oauth_token") && value("oauth_token")) {
        bool hasRequest = store.requestToken().has_value();
        bool hasAccess = store.accessToken().has_value();
        // The stored tokens decide the step: with neither, the reply is a request token; with a
        // request token only, it becomes the access token and the request token is dropped; with
        // an access token only, it is a refresh. When both are present nothing is stored or
        // posted.
        if (!hasRequest && !hasAccess) {
            store.setRequestToken(value("oauth_token"));
            store.setRequestTokenSecret(value("oauth_token_secret"));
            center.post(NetOAuthNotificationRequestTokenReceived, sender, userInfoOf(pairs));
        } else if (hasRequest && !hasAccess) {
            store.setRequestToken(std::nullopt);
            store.setRequestTokenSecret(std::nullopt);
            store.setAccessToken(value("oauth_token"));
            store.setAccessTokenSecret(value("oauth_token_secret"));
            center.post(NetOAuthNotificationAccessTokenReceived, sender, userInfoOf(pairs));
        } else if (hasAccess && !hasRequest) {
            store.setAccessToken(value("oauth_token"));
            store.setAccessTokenSecret(value("oauth_token_secret"));
            center.post(NetOAuthNotificationAccessTokenRefreshed, sender, userInfoOf(pairs));
        }
        return;
    }
    // Example: "oauth_problem=token_rejected" while only a request token is stored clears it,
    // posts RequestTokenRejected, then ErrorHasOccurred. A rejected access token is only reported
    // and stays in the store. Every problem, rejected or not, posts ErrorHasOccurred.
    if ((status == 401 || fnd::hasPrefix(*text, "oauth_problem")) && value("oauth_problem")) {
        if (*value("oauth_problem") == "token_rejected") {
            bool hasRequest = store.requestToken().has_value();
            bool hasAccess = store.accessToken().has_value();
            if (hasRequest && !hasAccess) {
                store.setRequestToken(std::nullopt);
                store.setRequestTokenSecret(std::nullopt);
                center.post(NetOAuthNotificationRequestTokenRejected, sender, userInfoOf(pairs));
            } else if (hasAccess && !hasRequest) {
                center.post(NetOAuthNotificationAccessTokenRejected, sender, userInfoOf(pairs));
            }
        }
        center.post(NetOAuthNotificationErrorHasOccurred, sender, userInfoOf(pairs));
    }
}

void NetOAuthAPIRequestLoader::finish() {
    // The completion may remove the loader from the API's list, dropping the last owning
    // reference, so this reference keeps the loader alive until finish returns.
    auto self = shared_from_this();
    interrogateResponseForOAuthData();
    // The internal action takes precedence; an external action runs only when no internal one is
    // set.
    if (action_.internal)
        action_.internal(*this, dataBuffer_);
    else if (action_.external)
        action_.external(oauthRequest_.url(), responseString());
    if (completion_) completion_(*this);
}

// The error is stored before the callbacks run, so error() already reports it inside them.
void NetOAuthAPIRequestLoader::fail(const fnd::Error& error) {
    auto self = shared_from_this();
    error_ = error;
    if (action_.failed) action_.failed(*this, error);
    if (completion_) completion_(*this);
}

}  // namespace korvane
