#pragma once
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "fnd/Error.h"
#include "fnd/URLConnection.h"
#include "online/OAuth/NetOAuthCredentialConcreteStore.h"
#include "online/OAuth/NetOAuthURLRequest.h"
#include "online/OAuth/NetOAuthURLResponse.h"

namespace korvane {

// Posted by a loader whose reply carried OAuth data, with the reply's pairs as user
// information and the loader's credential store as the object.
inline constexpr const char* NetOAuthNotificationRequestTokenReceived = "NetOAuthNotificationRequestTokenReceived";
inline constexpr const char* NetOAuthNotificationRequestTokenRejected = "NetOAuthNotificationRequestTokenRejected";
inline constexpr const char* NetOAuthNotificationAccessTokenReceived = "NetOAuthNotificationAccessTokenReceived";
inline constexpr const char* NetOAuthNotificationAccessTokenRefreshed = "NetOAuthNotificationAccessTokenRefreshed";
inline constexpr const char* NetOAuthNotificationAccessTokenRejected = "NetOAuthNotificationAccessTokenRejected";
inline constexpr const char* NetOAuthNotificationErrorHasOccurred = "NetOAuthNotificationErrorHasOccurred";

class NetOAuthAPIRequestLoader;

// What a loader tells when it is done. An internal client (the API and its authentication
// method) gets the loader and the data; any other target the request URL and the response text.
struct NetOAuthLoaderAction {
    std::function<void(NetOAuthAPIRequestLoader& loader, const fnd::Data& data)> internal;
    std::function<void(const fnd::URL& url, const std::optional<std::string>& responseString)> external;
    std::function<void(NetOAuthAPIRequestLoader& loader, const fnd::Error& error)> failed;
};

// Loads one signed request of the OAuth API and examines the reply for OAuth data: a reply text
// "oauth_token=...&oauth_token_secret=..." moves the store's tokens along the authorisation flow
// and posts the matching notification; "oauth_problem=token_rejected" drops a rejected token.
class NetOAuthAPIRequestLoader : public fnd::URLConnectionDelegate,
                                 public std::enable_shared_from_this<NetOAuthAPIRequestLoader> {
public:
    // initWithURL: (a GET of the URL) / initWithRequest:.
    static std::shared_ptr<NetOAuthAPIRequestLoader> initWithURL(fnd::URL url);
    static std::shared_ptr<NetOAuthAPIRequestLoader> initWithRequest(NetOAuthURLRequest request);

    void setCredentials(std::shared_ptr<NetOAuthCredentialConcreteStore> credentials) {
        credentials_ = std::move(credentials);
    }
    void setAction(NetOAuthLoaderAction action) { action_ = std::move(action); }
    // Called once the load has ended, after the action (the API forgets the loader then).
    void setCompletion(std::function<void(NetOAuthAPIRequestLoader&)> completion) {
        completion_ = std::move(completion);
    }

    // Synchronously (blocking the caller) or on the current thread's run loop.
    void loadSynchronously(bool synchronously);
    void cancel();

    const NetOAuthURLRequest& oauthRequest() const { return oauthRequest_; }
    const fnd::Data& data() const { return dataBuffer_; }
    // The data decoded with the response's text encoding; nullopt when it does not decode.
    std::optional<std::string> responseString() const;
    NetOAuthURLResponse& oauthResponse() { return oauthResponse_; }
    const std::optional<fnd::Error>& error() const { return error_; }

    // ---- fnd::URLConnectionDelegate (redirects are followed as proposed; authentication
    // challenges are left unanswered)
    void didReceiveResponse(fnd::URLConnection& connection,
                            const std::shared_ptr<const fnd::URLResponse>& response) override;
    void didReceiveData(fnd::URLConnection& connection, const fnd::Data& data) override;
    void didFinishLoading(fnd::URLConnection& connection) override;
    void didFailWithError(fnd::URLConnection& connection, const fnd::Error& error) override;

private:
    struct Private {};

public:
    NetOAuthAPIRequestLoader(Private, NetOAuthURLRequest request);

private:
    void interrogateResponseForOAuthData();
    void finish();
    void fail(const fnd::Error& error);

    fnd::Data dataBuffer_;
    NetOAuthURLResponse oauthResponse_;
    NetOAuthLoaderAction action_;
    std::function<void(NetOAuthAPIRequestLoader&)> completion_;
    std::shared_ptr<NetOAuthCredentialConcreteStore> credentials_;
    NetOAuthURLRequest oauthRequest_;
    std::optional<fnd::Error> error_;
    std::shared_ptr<fnd::URLConnection> connection_;
};

}  // namespace korvane
