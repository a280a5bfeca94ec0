/*
 * Holds one OAuth 1.0 client's credentials in a mutex-guarded map and derives from them the
 * protocol parameters and signing key for each request. The typed getters all read the map through
 * credentialNamed. Token setters change memory only when given a value, and remove the keychain
 * item too when given nullopt, while setCredential and removeCredentialNamed always touch the
 * keychain. Keychain calls are made outside the lock because keychainService() takes the same
 * non-recursive mutex.
 */
#include "online/OAuth/NetOAuthCredentialConcreteStore.h"

#include <cmath>

#include "crypto/Crypto.h"
#include "fnd/Date.h"
#include "fnd/Log.h"
#include "keychain/Keychain.h"
#include "online/OAuth/NetURLEscapingAdditions.h"

namespace korvane {

// With no URLs, both hosts are empty, so the keychain service is "oaut" followed by two spaces.
NetOAuthCredentialConcreteStore::NetOAuthCredentialConcreteStore(Credentials credentials)
    : NetOAuthCredentialConcreteStore(std::move(credentials), std::nullopt, std::nullopt) {}

// The base URL doubles as the authentication URL, so its host appears twice in the keychain
// service.
NetOAuthCredentialConcreteStore::NetOAuthCredentialConcreteStore(Credentials credentials, fnd::URL baseURL)
    : NetOAuthCredentialConcreteStore(std::move(credentials), baseURL, baseURL) {}

NetOAuthCredentialConcreteStore::NetOAuthCredentialConcreteStore(Credentials credentials,
                                                                 std::optional<fnd::URL> baseURL,
                                                                 std::optional<fnd::URL> authenticationURL)
    : store_(std::move(credentials)), baseURL_(std::move(baseURL)), authenticationURL_(std::move(authenticationURL)) {}

// Copies the value out under the lock. Only memory is consulted, never the keychain.
std::optional<std::string> NetOAuthCredentialConcreteStore::credentialNamed(std::string_view name) const {
    std::lock_guard lock(mutex_);
    auto it = store_.find(std::string(name));
    if (it == store_.end()) return std::nullopt;
    return it->second;
}

// Each nullopt also deletes that name's keychain item. The consumer key and secret, username,
// password and signature method stay.
void NetOAuthCredentialConcreteStore::discardOAuthCredentials() {
    setRequestToken(std::nullopt);
    setRequestTokenSecret(std::nullopt);
    setAccessToken(std::nullopt);
    setAccessTokenSecret(std::nullopt);
    setSessionHandle(std::nullopt);
}

std::optional<std::string> NetOAuthCredentialConcreteStore::consumerKey() const {
    return credentialNamed(kNetOAuthCredentialConsumerKey);
}
std::optional<std::string> NetOAuthCredentialConcreteStore::consumerSecret() const {
    return credentialNamed(kNetOAuthCredentialConsumerSecret);
}
std::optional<std::string> NetOAuthCredentialConcreteStore::username() const {
    return credentialNamed(kNetOAuthCredentialUsername);
}
std::optional<std::string> NetOAuthCredentialConcreteStore::password() const {
    return credentialNamed(kNetOAuthCredentialPassword);
}
std::optional<std::string> NetOAuthCredentialConcreteStore::requestToken() const {
    return credentialNamed(kNetOAuthCredentialRequestToken);
}
std::optional<std::string> NetOAuthCredentialConcreteStore::requestTokenSecret() const {
    return credentialNamed(kNetOAuthCredentialRequestTokenSecret);
}
std::optional<std::string> NetOAuthCredentialConcreteStore::accessToken() const {
    return credentialNamed(kNetOAuthCredentialAccessToken);
}
std::optional<std::string> NetOAuthCredentialConcreteStore::accessTokenSecret() const {
    return credentialNamed(kNetOAuthCredentialAccessTokenSecret);
}
std::optional<std::string> NetOAuthCredentialConcreteStore::sessionHandle() const {
    return credentialNamed(kNetOAuthCredentialSessionHandle);
}

// Example: setAccessToken("abc") changes only the map, while setAccessToken(nullopt) erases the
// entry and deletes its keychain item. The delete happens after the lock is released because
// keychainService() locks the mutex again.
void NetOAuthCredentialConcreteStore::setOrRemove(const char* name, std::optional<std::string> value) {
    if (value) {
        std::lock_guard lock(mutex_);
        store_[name] = std::move(*value);
        return;
    }
    {
        std::lock_guard lock(mutex_);
        store_.erase(name);
    }
    removeValueFromKeychainUsingName(name);
}

void NetOAuthCredentialConcreteStore::setRequestToken(std::optional<std::string> token) {
    setOrRemove(kNetOAuthCredentialRequestToken, std::move(token));
}
void NetOAuthCredentialConcreteStore::setRequestTokenSecret(std::optional<std::string> secret) {
    setOrRemove(kNetOAuthCredentialRequestTokenSecret, std::move(secret));
}
void NetOAuthCredentialConcreteStore::setAccessToken(std::optional<std::string> token) {
    setOrRemove(kNetOAuthCredentialAccessToken, std::move(token));
}
void NetOAuthCredentialConcreteStore::setAccessTokenSecret(std::optional<std::string> secret) {
    setOrRemove(kNetOAuthCredentialAccessTokenSecret, std::move(secret));
}
void NetOAuthCredentialConcreteStore::setSessionHandle(std::optional<std::string> handle) {
    setOrRemove(kNetOAuthCredentialSessionHandle, std::move(handle));
}

// The value is copied rather than moved because it is still needed for the keychain write. The
// memory entry is kept even when that write fails, and only a log line results.
void NetOAuthCredentialConcreteStore::setCredential(std::string_view name, std::string value) {
    {
        std::lock_guard lock(mutex_);
        store_[std::string(name)] = value;
    }
    addToKeychainUsingName(name, value);
}

void NetOAuthCredentialConcreteStore::removeCredentialNamed(std::string_view name) {
    {
        std::lock_guard lock(mutex_);
        store_.erase(std::string(name));
    }
    removeValueFromKeychainUsingName(name);
}

// Example: an access token with no stored secret yields "" even if a request-token secret exists.
std::string NetOAuthCredentialConcreteStore::tokenSecret() const {
    if (accessToken()) return accessTokenSecret().value_or("");
    if (requestToken()) return requestTokenSecret().value_or("");
    return {};
}

// Order: consumer key, token (only if one exists), signature method, timestamp, nonce, version.
// Every call builds a new timestamp and nonce.
NetURLRequestParameterArray NetOAuthCredentialConcreteStore::oauthParameters() const {
    NetURLRequestParameterArray parameters;
    parameters.push_back(oauthConsumerKeyParameter());
    if (auto token = oauthTokenParameter()) parameters.push_back(*token);
    parameters.push_back(oauthSignatureMethodParameter());
    parameters.push_back(oauthTimestampParameter());
    parameters.push_back(oauthNonceParameter());
    parameters.push_back(oauthVersionParameter());
    return parameters;
}

NetURLRequestParameter NetOAuthCredentialConcreteStore::oauthConsumerKeyParameter() const {
    return {"oauth_consumer_key", consumerKey()};
}

// The access token is preferred, as it is in tokenSecret, so the token sent always matches the
// secret used in the signing key.
std::optional<NetURLRequestParameter> NetOAuthCredentialConcreteStore::oauthTokenParameter() const {
    if (auto token = accessToken()) return NetURLRequestParameter("oauth_token", token);
    if (auto token = requestToken()) return NetURLRequestParameter("oauth_token", token);
    return std::nullopt;
}

NetURLRequestParameter NetOAuthCredentialConcreteStore::oauthSignatureMethodParameter() const {
    return {"oauth_signature_method", signatureMethod()};
}

NetURLRequestParameter NetOAuthCredentialConcreteStore::oauthTimestampParameter() const {
    return {"oauth_timestamp", timestamp()};
}

// A new UUID string on every call, so no two requests share a nonce.
NetURLRequestParameter NetOAuthCredentialConcreteStore::oauthNonceParameter() const {
    return {"oauth_nonce", crypto::uuidString()};
}

// The override is returned as a copy. The default "1.0" is built after the lock is released.
NetURLRequestParameter NetOAuthCredentialConcreteStore::oauthVersionParameter() const {
    {
        std::lock_guard lock(mutex_);
        if (versionParameter_) return *versionParameter_;
    }
    return {"oauth_version", std::string("1.0")};
}

std::optional<std::string> NetOAuthCredentialConcreteStore::signatureMethod() const {
    return credentialNamed(kNetOAuthSignatureMethod);
}

// Kept in memory only, with no keychain item, and stored in the same map under
// kNetOAuthSignatureMethod, so setStore replaces it and credentialNamed can read it.
void NetOAuthCredentialConcreteStore::setSignatureMethod(std::optional<std::string> method) {
    std::lock_guard lock(mutex_);
    if (method)
        store_[kNetOAuthSignatureMethod] = std::move(*method);
    else
        store_.erase(kNetOAuthSignatureMethod);
}

// Example: consumer secret "cs" with no token gives "cs&", and with access-token secret "ts" it
// gives "cs&ts".
std::string NetOAuthCredentialConcreteStore::signingKey() const {
    return stringByAddingURIPercentEscapes(consumerSecret().value_or("")) + "&" +
           stringByAddingURIPercentEscapes(tokenSecret());
}

// Rounds down to whole seconds, so 1234.9 becomes "1234".
std::string NetOAuthCredentialConcreteStore::timestamp() const {
    // 64-bit, so the text stays right after 2038.
    return std::to_string(static_cast<long long>(std::floor(fnd::Date::now().timeIntervalSince1970())));
}

void NetOAuthCredentialConcreteStore::setVersionParameter(std::optional<NetURLRequestParameter> parameter) {
    std::lock_guard lock(mutex_);
    versionParameter_ = std::move(parameter);
}

// Returns a copy, so the caller can iterate without holding the lock.
NetOAuthCredentialConcreteStore::Credentials NetOAuthCredentialConcreteStore::store() const {
    std::lock_guard lock(mutex_);
    return store_;
}
// Replaces the whole map, including the signature method. The keychain is not touched.
void NetOAuthCredentialConcreteStore::setStore(Credentials credentials) {
    std::lock_guard lock(mutex_);
    store_ = std::move(credentials);
}
std::optional<fnd::URL> NetOAuthCredentialConcreteStore::baseURL() const {
    std::lock_guard lock(mutex_);
    return baseURL_;
}
void NetOAuthCredentialConcreteStore::setBaseURL(std::optional<fnd::URL> url) {
    std::lock_guard lock(mutex_);
    baseURL_ = std::move(url);
}
std::optional<fnd::URL> NetOAuthCredentialConcreteStore::authenticationURL() const {
    std::lock_guard lock(mutex_);
    return authenticationURL_;
}
void NetOAuthCredentialConcreteStore::setAuthenticationURL(std::optional<fnd::URL> url) {
    std::lock_guard lock(mutex_);
    authenticationURL_ = std::move(url);
}

// ---- keychain mirror

std::string NetOAuthCredentialConcreteStore::keychainService() const {
    // Callers must not hold mutex_ when calling this. Example: base host "h1" with no
    // authentication URL gives "oaut h1 " with a trailing space.
    std::lock_guard lock(mutex_);
    std::string server = baseURL_ ? baseURL_->host().value_or("") : "";
    std::string domain = authenticationURL_ ? authenticationURL_->host().value_or("") : "";
    return "oaut " + server + " " + domain;
}

bool NetOAuthCredentialConcreteStore::addToKeychainUsingName(std::string_view name, std::string_view value) {
    // The log line names the credential, never its value.
    if (keychain::setPassword(keychainService(), name, value)) return true;
    fnd::logf("Keychain Not Available: Keychain Access Not Currently Available (item %.*s)",
              static_cast<int>(name.size()), name.data());
    return false;
}

std::optional<std::string> NetOAuthCredentialConcreteStore::findValueFromKeychainUsingName(std::string_view name) const {
    return findValueFromKeychainUsingName(name, nullptr);
}

// The keychain lookup runs before the lock is taken, because keychainService() locks. The item is
// cleared even when nothing is found, so a miss leaves it empty.
std::optional<std::string> NetOAuthCredentialConcreteStore::findValueFromKeychainUsingName(std::string_view name,
                                                                                           fnd::Dictionary* item) const {
    auto value = keychain::findPassword(keychainService(), name);
    if (item) {
        item->clear();
        if (value) {
            std::lock_guard lock(mutex_);
            (*item)["class"] = "internet password";
            (*item)["server"] = baseURL_ ? baseURL_->host().value_or("") : "";
            (*item)["securityDomain"] = authenticationURL_ ? authenticationURL_->host().value_or("") : "";
            (*item)["account"] = std::string(name);
            (*item)["authenticationType"] = "default";
            (*item)["type"] = static_cast<std::int64_t>(kKeychainItemType);
            (*item)["data"] = fnd::Data(value->begin(), value->end());
        }
    }
    return value;
}

// The result is ignored, so deleting a name that has no item is harmless.
void NetOAuthCredentialConcreteStore::removeValueFromKeychainUsingName(std::string_view name) {
    // A missing item is no failure.
    keychain::deletePassword(keychainService(), name);
}

}  // namespace korvane
