/*
 * Builds an OAuth API object that owns a credential store, an authentication method chosen for its
 * authentication URL, and the loaders of its pending asynchronous calls. Every call goes through
 * requestFor, which resolves the method against a URL and merges the URL's own query into the
 * parameters to be signed. The asynchronous paths then run start, which hands the loader the
 * shared store and keeps the loader until its completion removes it. The synchronous dataFor…
 * calls run a loader that is never tracked. The destructor cancels whatever is still pending.
 */
#include "online/OAuth/NetOAuthAPI.h"

#include <algorithm>

#include "fnd/Log.h"
#include "online/OAuth/NetOAuthAuthenticationMethod.h"
#include "online/OAuth/NetOAuthException.h"
#include "online/OAuth/NetURLParameterAdditions.h"

namespace korvane {

// The base URL serves as the authentication URL, and authentication starts immediately.
std::shared_ptr<NetOAuthAPI> NetOAuthAPI::initWithCredentials(Credentials credentials, fnd::URL baseURL) {
    return initWithCredentials(std::move(credentials), baseURL, baseURL, true);
}

// The object is built through make_shared so that weak_from_this works in start. The
// authentication method, which keeps only a weak reference, can be created only once the shared
// pointer exists.
std::shared_ptr<NetOAuthAPI> NetOAuthAPI::initWithCredentials(Credentials credentials, fnd::URL authenticationURL,
                                                              fnd::URL baseURL, bool autoStart) {
    auto api = std::make_shared<NetOAuthAPI>(Private{}, std::move(credentials), authenticationURL, std::move(baseURL));
    api->authenticationMethod_ = NetOAuthAuthenticationMethod::initWithAPI(api, authenticationURL);
    api->setSignatureScheme(kSignatureHMAC_SHA1);
    if (autoStart) api->authenticate();
    return api;
}

// credentials_ is declared before baseURL_, so the store reads baseURL here before the baseURL_
// initialiser moves from it. Reordering the members would hand the store a moved-from URL.
NetOAuthAPI::NetOAuthAPI(Private, Credentials credentials, fnd::URL authenticationURL, fnd::URL baseURL)
    : credentials_(std::make_shared<NetOAuthCredentialConcreteStore>(std::move(credentials), baseURL, authenticationURL)),
      baseURL_(std::move(baseURL)),
      authenticationURL_(std::move(authenticationURL)) {
    activeLoaders_.reserve(10);
}

// Cancelling clears each loader's action and completion, so no callback reaches this object after
// it is gone.
NetOAuthAPI::~NetOAuthAPI() {
    for (auto& loader : activeLoaders_) loader->cancel();
}

// The enum value indexes kNames, so kSignatureHMAC_SHA1 (1) stores "HMAC-SHA1" as the store's
// signature method. A value outside 0–2 is recorded but leaves the store unchanged.
void NetOAuthAPI::setSignatureScheme(SignatureScheme scheme) {
    static const char* const kNames[] = {"PLAINTEXT", "HMAC-SHA1", "RSA-SHA1"};
    signatureScheme_ = scheme;
    if (scheme >= 0 && scheme <= 2) credentials_->setSignatureMethod(std::string(kNames[scheme]));
}

void NetOAuthAPI::authenticate() {
    if (authenticationMethod_) authenticationMethod_->authenticate();
}

// Only the tokens are dropped; the consumer credentials and URLs in the store remain.
void NetOAuthAPI::discardCredentials() {
    credentials_->discardOAuthCredentials();
    oauthAuthenticationState_ = kUnauthenticated;
}

// Example: for a target of …/items?a=1 with parameters [b=2], the request gets the URL without its
// query and the parameters [a=1, b=2], so the query values are signed too.
NetOAuthURLRequest NetOAuthAPI::requestFor(const std::optional<std::string>& method, const fnd::URL& url,
                                           const NetURLRequestParameterArray& parameters) const {
    fnd::URL target = url;
    if (method) {
        auto resolved = fnd::URL::parse(*method, url);
        if (!resolved)
            throw NetOAuthException("NetOAuthNilMethodRequestException",
                                    fnd::format("Nil was passed as the method to be performed on %s",
                                                url.stringWithoutCredentials().c_str()));
        target = resolved->absoluteURL();
    } else {
        // With no method, the URL itself is the target, and it must have a path or a query. A bare
        // host is rejected just like a nil method.
        auto parts = fnd::URL::split(url.absoluteString());
        if (!parts || (parts->path.empty() && !parts->query))
            throw NetOAuthException("NetOAuthNilMethodRequestException",
                                    fnd::format("Nil was passed as the method to be performed on %s",
                                                url.stringWithoutCredentials().c_str()));
    }
    // Parameters already in the URL are signed along with the given ones.
    NetURLRequestParameterArray all;
    if (auto query = target.query()) all = NetURLRequestParameter::parametersFromString(*query);
    all.insert(all.end(), parameters.begin(), parameters.end());
    return NetOAuthURLRequest(urlByRemovingQuery(target), std::move(all));
}

// The loader is listed before loading starts, which keeps it alive while its connection runs. The
// completion holds only a weak reference, so a loader that finishes after the API is destroyed
// touches nothing.
std::shared_ptr<NetOAuthAPIRequestLoader> NetOAuthAPI::start(NetOAuthURLRequest request, NetOAuthLoaderAction action) {
    auto loader = NetOAuthAPIRequestLoader::initWithRequest(std::move(request));
    loader->setCredentials(credentials_);
    loader->setAction(std::move(action));
    std::weak_ptr<NetOAuthAPI> weak = weak_from_this();
    loader->setCompletion([weak](NetOAuthAPIRequestLoader& done) {
        if (auto api = weak.lock())
            api->activeLoaders_.erase(std::remove_if(api->activeLoaders_.begin(), api->activeLoaders_.end(),
                                                     [&](const auto& l) { return l.get() == &done; }),
                                      api->activeLoaders_.end());
    });
    activeLoaders_.push_back(loader);
    loader->loadSynchronously(false);
    return loader;
}

// A GET of the method resolved against the base URL, with no extra parameters.
std::shared_ptr<NetOAuthAPIRequestLoader> NetOAuthAPI::performMethod(const std::optional<std::string>& method,
                                                                     NetOAuthLoaderAction action) {
    return performMethod(method, baseURL_, {}, std::move(action), "GET");
}

std::shared_ptr<NetOAuthAPIRequestLoader> NetOAuthAPI::performMethod(const std::optional<std::string>& method,
                                                                     const fnd::URL& url,
                                                                     const NetURLRequestParameterArray& parameters,
                                                                     NetOAuthLoaderAction action,
                                                                     const std::string& httpMethod) {
    NetOAuthURLRequest request = requestFor(method, url, parameters);
    request.setHTTPMethod(httpMethod);
    return start(std::move(request), std::move(action));
}

std::shared_ptr<NetOAuthAPIRequestLoader> NetOAuthAPI::performPOSTMethod(const std::optional<std::string>& method,
                                                                         const fnd::URL& url,
                                                                         const NetURLRequestParameterArray& parameters,
                                                                         NetOAuthLoaderAction action) {
    return performMethod(method, url, parameters, std::move(action), "POST");
}

std::shared_ptr<NetOAuthAPIRequestLoader> NetOAuthAPI::performURLRequest(const std::optional<fnd::URLRequest>& request,
                                                                         NetOAuthLoaderAction action) {
    if (!request)
        throw NetOAuthException("NetOAuthNilMethodRequestException",
                                fnd::format("Nil was passed as the method to be performed on %s",
                                            baseURL_.stringWithoutCredentials().c_str()));
    return start(NetOAuthURLRequest::initWithURLRequest(*request), std::move(action));
}

std::optional<fnd::Data> NetOAuthAPI::dataForMethod(const std::optional<std::string>& method) {
    return dataForURL(baseURL_, method, {});
}

std::optional<fnd::Data> NetOAuthAPI::dataForMethod(const std::optional<std::string>& method,
                                                    const NetURLRequestParameterArray& parameters) {
    return dataForURL(baseURL_, method, parameters);
}

// This blocks until the reply arrives and runs no action or completion. Any error yields nullopt,
// and an empty body that loaded without error yields empty data, not nullopt.
std::optional<fnd::Data> NetOAuthAPI::dataForURL(const fnd::URL& url, const std::optional<std::string>& method,
                                                 const NetURLRequestParameterArray& parameters) {
    auto loader = NetOAuthAPIRequestLoader::initWithRequest(requestFor(method, url, parameters));
    loader->setCredentials(credentials_);
    loader->loadSynchronously(true);
    if (loader->error()) return std::nullopt;
    return loader->data();
}

}  // namespace korvane
