/*
 * Declares the abstract store of OAuth 1.0 credentials and the names they are kept under.
 * Implementations answer lookups by one of the name constants through credentialNamed and through
 * one accessor per common credential. Each accessor returns an optional, so a credential that is
 * missing can be told apart from one that is empty. discardOAuthCredentials drops what the token
 * exchange produced and keeps the consumer key, the consumer secret and the user's login.
 */
#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace korvane {

// Names of the credentials a store keeps.
inline constexpr const char* kNetOAuthCredentialConsumerKey = "kNetOAuthCredentialConsumerKey";
// Each name's text is the same as its identifier, so any code that stores by name must use these
// exact strings.
inline constexpr const char* kNetOAuthCredentialConsumerSecret = "kNetOAuthCredentialConsumerSecret";
inline constexpr const char* kNetOAuthCredentialUsername = "kNetOAuthCredentialUsername";
inline constexpr const char* kNetOAuthCredentialPassword = "kNetOAuthCredentialPassword";
inline constexpr const char* kNetOAuthCredentialRequestToken = "kNetOAuthCredentialRequestToken";
inline constexpr const char* kNetOAuthCredentialRequestTokenSecret = "kNetOAuthCredentialRequestTokenSecret";
inline constexpr const char* kNetOAuthCredentialAccessToken = "kNetOAuthCredentialAccessToken";
inline constexpr const char* kNetOAuthCredentialAccessTokenSecret = "kNetOAuthCredentialAccessTokenSecret";
inline constexpr const char* kNetOAuthCredentialSessionHandle = "kNetOAuthCredentialSessionHandle";
// Names the signature method setting, which is kept under a name like the credentials but is not
// one.
inline constexpr const char* kNetOAuthSignatureMethod = "kNetOAuthSignatureMethod";

// The credentials of one OAuth 1.0 client.
class NetOAuthCredentialStore {
public:
    // A virtual destructor lets an implementation be destroyed through a pointer to this
    // interface.
    virtual ~NetOAuthCredentialStore() = default;

    // The lookup for any of the names above; the accessors below cover the common ones.
    virtual std::optional<std::string> credentialNamed(std::string_view name) const = 0;
    // Forgets the request and access tokens, their secrets and the session handle.
    virtual void discardOAuthCredentials() = 0;
    virtual std::optional<std::string> consumerKey() const = 0;
    virtual std::optional<std::string> consumerSecret() const = 0;
    virtual std::optional<std::string> username() const = 0;
    virtual std::optional<std::string> password() const = 0;
    virtual std::optional<std::string> requestToken() const = 0;
    virtual std::optional<std::string> requestTokenSecret() const = 0;
    virtual std::optional<std::string> accessToken() const = 0;
    virtual std::optional<std::string> accessTokenSecret() const = 0;
};

}  // namespace korvane
