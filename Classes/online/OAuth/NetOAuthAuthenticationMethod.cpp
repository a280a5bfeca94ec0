/*
 * Chooses which authentication method and settings apply to a URL, using either a given
 * configuration or the bundled oauthAutoConfig.plist, and builds the OAuth flow. The base class
 * holds a weak reference to its API and an optional repeating timer. The timer calls
 * refreshAccessToken, which sends a GET for the access-token URL through the API. The loader's
 * examination of that reply then records the refreshed token.
 */
#include "online/OAuth/NetOAuthAuthenticationMethod.h"

#include "fnd/Bundle.h"
#include "fnd/Log.h"
#include "fnd/PropertyList.h"
#include "online/OAuth/NetOAuthAPI.h"
#include "online/OAuth/NetOAuthAuthenticationMethodOAuth.h"
#include "online/OAuth/NetOAuthException.h"
#include "online/OAuth/NetURLParameterAdditions.h"

namespace korvane {

namespace {

constexpr const char* kOAuthMethodClass = "NetOAuthAuthenticationMethodOAuth";
constexpr const char* kPreferredMethodsKey = "NetOAuthAuthenticationPreferredMethods";

// Yields nullopt when the resource is missing or its top level is not a dictionary.
std::optional<fnd::Dictionary> bundledConfiguration() {
    auto path = fnd::Bundle::main().pathForResource("oauthAutoConfig", "plist");
    if (!path) return std::nullopt;
    auto value = fnd::readPropertyListFile(*path);
    if (!value || !value->dictionary()) return std::nullopt;
    return *value->dictionary();
}

}  // namespace

std::pair<std::string, fnd::Dictionary> NetOAuthAuthenticationMethod::authorizationMethodClassForURL(
    const fnd::URL& url, const std::optional<fnd::Dictionary>& configuration) {
    // A given configuration, even an empty one, replaces the bundled file entirely.
    auto domains = configuration ? configuration : bundledConfiguration();
    if (domains) {
        // The first matching domain in the dictionary's iteration order decides. Example: an entry
        // {NetOAuthAuthenticationPreferredMethods: ["X"], X: {…}} yields ("X", the X dictionary).
        // An entry without a usable preferred list yields the OAuth class with the entry's whole
        // settings.
        for (const auto& [domain, entry] : *domains) {
            if (!domainMatches(url, domain) || !entry.dictionary()) continue;
            const fnd::Dictionary& settings = *entry.dictionary();
            auto preferred = settings.find(kPreferredMethodsKey);
            if (preferred != settings.end() && preferred->second.size() > 0 && preferred->second.at(0).string()) {
                std::string name = *preferred->second.at(0).string();
                auto own = settings.find(name);
                return {name, own != settings.end() && own->second.dictionary() ? *own->second.dictionary()
                                                                                 : fnd::Dictionary{}};
            }
            return {kOAuthMethodClass, settings};
        }
    }
    return {kOAuthMethodClass, {}};
}

std::shared_ptr<NetOAuthAuthenticationMethod> NetOAuthAuthenticationMethod::initWithAPI(std::weak_ptr<NetOAuthAPI> api,
                                                                                        const fnd::URL& url) {
    // The configuration chosen for the URL is passed to the three-argument form.
    auto [name, configuration] = authorizationMethodClassForURL(url, std::nullopt);
    return initWithAPI(std::move(api), url, configuration);
}

std::shared_ptr<NetOAuthAuthenticationMethod> NetOAuthAuthenticationMethod::initWithAPI(
    std::weak_ptr<NetOAuthAPI> api, const fnd::URL& url, const fnd::Dictionary& configuration) {
    // The OAuth flow is the one method this library has.
    return NetOAuthAuthenticationMethodOAuth::initWithAPI(std::move(api), url, configuration);
}

NetOAuthAuthenticationMethod::NetOAuthAuthenticationMethod(std::weak_ptr<NetOAuthAPI> api, const fnd::URL&)
    : oauthAPI_(std::move(api)) {}

// Stops the repeating timer so it no longer fires once the method is destroyed.
NetOAuthAuthenticationMethod::~NetOAuthAuthenticationMethod() {
    if (refreshTimer_) refreshTimer_->invalidate();
}

void NetOAuthAuthenticationMethod::authenticate() {
    throw NetOAuthException("Not Implemented",
                            "All subclasses of NetOAuthAuthenticationMethod are required to implement -authenticate");
}

void NetOAuthAuthenticationMethod::setTokenRefreshInterval(double seconds) {
    // A second call is ignored while a timer exists. Zero, negative and NaN intervals never start
    // one.
    if (refreshTimer_ || !(seconds > 0)) return;
    std::weak_ptr<NetOAuthAuthenticationMethod> weak = weak_from_this();
    // The timer captures only a weak reference, so it does not keep the method alive.
    refreshTimer_ = fnd::Timer::scheduled(seconds, true, [weak](fnd::Timer&) {
        if (auto self = weak.lock()) self->refreshAccessToken();
    });
}

void NetOAuthAuthenticationMethod::refreshAccessToken() {
    auto api = oauthAPI_.lock();
    // Nothing happens when the API is gone or no access-token URL is set.
    if (!api || !oauthGetAccessTokenURL_) return;
    NetURLRequestParameterArray parameters;
    if (auto handle = api->credentials()->sessionHandle()) parameters.emplace_back("oauth_session_handle", handle);
    // The method is nullopt, so the access-token URL must have a path or a query; otherwise
    // requestFor throws.
    api->performMethod(std::nullopt, *oauthGetAccessTokenURL_, parameters);
}

}  // namespace korvane
