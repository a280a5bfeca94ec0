#pragma once
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "fnd/URL.h"
#include "fnd/Value.h"
#include "online/OAuth/NetOAuthCredentialStore.h"
#include "online/OAuth/NetOAuthParameterFactory.h"

namespace korvane {

// The credentials of one OAuth 1.0 client in memory (the truth for signing), with the protocol
// parameters and the signing key of each request, mirrored item by item in the keychain.
//
// Keychain items: one per credential name (the account). Where the platform keyed an item by
// class (internet password), server (host of the base URL), security domain (host of the
// authentication URL) and type 'oaut', the keychain here is keyed by service and account, so
// the service is keychainService(): "oaut" plus the two hosts (empty when a URL is absent).
// Values never reach a log.
//
// Safe to use from several threads.
class NetOAuthCredentialConcreteStore : public NetOAuthCredentialStore, public NetOAuthParameterFactory {
public:
    using Credentials = std::map<std::string, std::string>;

    // The item type of the keychain items, the four characters "oaut".
    static constexpr std::uint32_t kKeychainItemType = 0x6F617574;

    // initWithCredentials: (no URLs).
    explicit NetOAuthCredentialConcreteStore(Credentials credentials);
    // initWithCredentials:forBaseURL: (the base URL is the authentication URL too).
    NetOAuthCredentialConcreteStore(Credentials credentials, fnd::URL baseURL);
    // initWithCredentials:forBaseURL:withAuthenticationURL:.
    NetOAuthCredentialConcreteStore(Credentials credentials, std::optional<fnd::URL> baseURL,
                                    std::optional<fnd::URL> authenticationURL);
    NetOAuthCredentialConcreteStore(const NetOAuthCredentialConcreteStore&) = delete;
    NetOAuthCredentialConcreteStore& operator=(const NetOAuthCredentialConcreteStore&) = delete;

    // ---- NetOAuthCredentialStore
    std::optional<std::string> credentialNamed(std::string_view name) const override;
    void discardOAuthCredentials() override;
    std::optional<std::string> consumerKey() const override;
    std::optional<std::string> consumerSecret() const override;
    std::optional<std::string> username() const override;
    std::optional<std::string> password() const override;
    std::optional<std::string> requestToken() const override;
    std::optional<std::string> requestTokenSecret() const override;
    std::optional<std::string> accessToken() const override;
    std::optional<std::string> accessTokenSecret() const override;
    std::optional<std::string> sessionHandle() const;

    // A value replaces the entry in memory only; nullopt removes the entry and the keychain item
    // of that name.
    void setRequestToken(std::optional<std::string> token);
    void setRequestTokenSecret(std::optional<std::string> secret);
    void setAccessToken(std::optional<std::string> token);
    void setAccessTokenSecret(std::optional<std::string> secret);
    void setSessionHandle(std::optional<std::string> handle);

    // Sets the entry and writes it to the keychain.
    void setCredential(std::string_view name, std::string value);
    // Removes the entry and its keychain item.
    void removeCredentialNamed(std::string_view name);

    // The access token's secret when there is an access token, else the request token's secret
    // when there is a request token, else "".
    std::string tokenSecret() const;

    // ---- NetOAuthParameterFactory
    NetURLRequestParameterArray oauthParameters() const override;
    NetURLRequestParameter oauthConsumerKeyParameter() const override;
    std::optional<NetURLRequestParameter> oauthTokenParameter() const override;
    NetURLRequestParameter oauthSignatureMethodParameter() const override;
    NetURLRequestParameter oauthTimestampParameter() const override;
    NetURLRequestParameter oauthNonceParameter() const override;
    NetURLRequestParameter oauthVersionParameter() const override;
    std::optional<std::string> signatureMethod() const override;
    void setSignatureMethod(std::optional<std::string> method) override;
    // The escaped consumer secret, "&", the escaped token secret.
    std::string signingKey() const override;
    // Whole seconds since 1970 in decimal.
    std::string timestamp() const override;

    // A ready version parameter that replaces "oauth_version" = "1.0" (the store's
    // "versionParameter" entry); nullopt for the default.
    void setVersionParameter(std::optional<NetURLRequestParameter> parameter);

    Credentials store() const;
    void setStore(Credentials credentials);
    std::optional<fnd::URL> baseURL() const;
    void setBaseURL(std::optional<fnd::URL> url);
    std::optional<fnd::URL> authenticationURL() const;
    void setAuthenticationURL(std::optional<fnd::URL> url);

    // ---- keychain mirror
    // Adds the item, or updates the one that exists. False (and a console line naming the
    // credential, never its value) when the keychain cannot be written.
    bool addToKeychainUsingName(std::string_view name, std::string_view value);
    std::optional<std::string> findValueFromKeychainUsingName(std::string_view name) const;
    // Also hands out the item's attributes: "class", "server", "securityDomain", "account",
    // "authenticationType", "type" and the value under "data".
    std::optional<std::string> findValueFromKeychainUsingName(std::string_view name, fnd::Dictionary* item) const;
    void removeValueFromKeychainUsingName(std::string_view name);
    // The keychain service of this store's items.
    std::string keychainService() const;

private:
    void setOrRemove(const char* name, std::optional<std::string> value);

    mutable std::mutex mutex_;
    Credentials store_;
    std::optional<NetURLRequestParameter> versionParameter_;
    std::optional<fnd::URL> baseURL_;
    std::optional<fnd::URL> authenticationURL_;
};

}  // namespace korvane
