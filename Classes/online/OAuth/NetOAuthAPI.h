#pragma once
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "fnd/URL.h"
#include "online/OAuth/NetOAuthAPIInternalClient.h"
#include "online/OAuth/NetOAuthAPIRequestLoader.h"
#include "online/OAuth/NetOAuthCredentialConcreteStore.h"

namespace korvane {

class NetOAuthAuthenticationMethod;

// A general OAuth 1.0 API: runs the authorisation flow of its authentication method and performs
// signed calls against a base URL. (The Cloud client signs its calls itself and does not use it.)
class NetOAuthAPI : public NetOAuthAPIInternalClient, public std::enable_shared_from_this<NetOAuthAPI> {
public:
    enum SignatureScheme : int { kSignaturePlaintext = 0, kSignatureHMAC_SHA1 = 1, kSignatureRSA_SHA1 = 2 };
    enum AuthenticationState : int { kUnauthenticated = 0, kAuthenticated = 2 };
    using Credentials = NetOAuthCredentialConcreteStore::Credentials;

    // initWithCredentials:andBaseURL: (the base URL authenticates too) and
    // initWithCredentials:authenticationURL:andBaseURL:autoStart: (autostart YES by default).
    static std::shared_ptr<NetOAuthAPI> initWithCredentials(Credentials credentials, fnd::URL baseURL);
    static std::shared_ptr<NetOAuthAPI> initWithCredentials(Credentials credentials, fnd::URL authenticationURL,
                                                            fnd::URL baseURL, bool autoStart = true);
    ~NetOAuthAPI() override;

    void setSignatureScheme(SignatureScheme scheme);
    SignatureScheme signatureScheme() const { return signatureScheme_; }
    void authenticate();
    bool isAuthenticated() const { return oauthAuthenticationState_ == kAuthenticated; }
    void setAuthenticationState(AuthenticationState state) { oauthAuthenticationState_ = state; }

    // Asynchronous signed calls; the method is resolved against the URL (the base URL when none is
    // given). A nil method with a URL that has neither path nor query throws NetOAuthException
    // "NetOAuthNilMethodRequestException".
    std::shared_ptr<NetOAuthAPIRequestLoader> performMethod(const std::optional<std::string>& method,
                                                            NetOAuthLoaderAction action = {});
    std::shared_ptr<NetOAuthAPIRequestLoader> performMethod(const std::optional<std::string>& method,
                                                            const fnd::URL& url,
                                                            const NetURLRequestParameterArray& parameters,
                                                            NetOAuthLoaderAction action = {},
                                                            const std::string& httpMethod = "GET");
    std::shared_ptr<NetOAuthAPIRequestLoader> performPOSTMethod(const std::optional<std::string>& method,
                                                                const fnd::URL& url,
                                                                const NetURLRequestParameterArray& parameters,
                                                                NetOAuthLoaderAction action = {});
    // From a platform request; nullopt throws like a nil method.
    std::shared_ptr<NetOAuthAPIRequestLoader> performURLRequest(const std::optional<fnd::URLRequest>& request,
                                                                NetOAuthLoaderAction action = {});

    // Synchronous GETs (they block the caller): the body, or nullopt on failure.
    std::optional<fnd::Data> dataForMethod(const std::optional<std::string>& method);
    std::optional<fnd::Data> dataForMethod(const std::optional<std::string>& method,
                                           const NetURLRequestParameterArray& parameters);
    std::optional<fnd::Data> dataForURL(const fnd::URL& url, const std::optional<std::string>& method,
                                        const NetURLRequestParameterArray& parameters);

    std::optional<std::string> credentialNamed(std::string_view name) const { return credentials_->credentialNamed(name); }
    void setCredential(std::string_view name, std::string value) { credentials_->setCredential(name, std::move(value)); }
    void removeCredentialNamed(std::string_view name) { credentials_->removeCredentialNamed(name); }
    // Forgets the tokens and returns to unauthenticated.
    void discardCredentials();

    const std::shared_ptr<NetOAuthCredentialConcreteStore>& credentials() const { return credentials_; }
    const std::shared_ptr<NetOAuthAuthenticationMethod>& authenticationMethod() const { return authenticationMethod_; }
    const fnd::URL& baseURL() const { return baseURL_; }
    const fnd::URL& authenticationURL() const { return authenticationURL_; }
    size_t numberOfActiveLoaders() const { return activeLoaders_.size(); }

private:
    struct Private {};

public:
    NetOAuthAPI(Private, Credentials credentials, fnd::URL authenticationURL, fnd::URL baseURL);

private:
    NetOAuthURLRequest requestFor(const std::optional<std::string>& method, const fnd::URL& url,
                                  const NetURLRequestParameterArray& parameters) const;
    std::shared_ptr<NetOAuthAPIRequestLoader> start(NetOAuthURLRequest request, NetOAuthLoaderAction action);

    std::shared_ptr<NetOAuthCredentialConcreteStore> credentials_;
    std::vector<std::shared_ptr<NetOAuthAPIRequestLoader>> activeLoaders_;
    SignatureScheme signatureScheme_ = kSignatureHMAC_SHA1;
    fnd::URL baseURL_;
    fnd::URL authenticationURL_;
    std::shared_ptr<NetOAuthAuthenticationMethod> authenticationMethod_;
    AuthenticationState oauthAuthenticationState_ = kUnauthenticated;
};

}  // namespace korvane
