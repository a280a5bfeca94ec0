#pragma once
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "online/OAuth/NetOAuthCredentialConcreteStore.h"

namespace korvane {

class CloudSession;

// Told when a Cloud call is refused with status 401. Optional; nothing in the application sets
// one.
class CloudSessionDelegate {
public:
    virtual ~CloudSessionDelegate() = default;
    virtual void sessionDidReceiveAuthorizationFailure(CloudSession& session) { (void)session; }
};

// The application's identity towards the Cloud service (consumer key and secret) and the user's
// link to an account (access token and secret), kept in an OAuth credential store that every REST
// client signs with. One session per process, installed as the shared session at launch.
//
// The link survives a restart as "saved credentials": a dictionary of the consumer key the
// token was obtained for, the access token and its secret. Those are secrets, so they live in
// the keychain (service kSavedCredentialsService, one item per entry), never in the user
// defaults; a dictionary that an earlier version left in the user defaults under
// kCloudSavedCredentialsKey is moved into the keychain and removed from the defaults.
class CloudSession : public std::enable_shared_from_this<CloudSession> {
public:
    using Credentials = std::map<std::string, std::string>;

    static constexpr const char* kCloudSavedCredentialsKey = "kCloudSavedCredentialsKey";
    static constexpr const char* kSavedCredentialsService = "kCloudSavedCredentialsKey";

    // The shared session, or nullptr before one is set.
    static std::shared_ptr<CloudSession> sharedSession();
    // Replaces the shared session (setting the one that is already shared changes nothing).
    static void setSharedSession(std::shared_ptr<CloudSession> session);

    // initWithConsumerKey:consumerSecret: — restores the saved link when it was made for this
    // consumer key and forgets it when it was made for another.
    static std::shared_ptr<CloudSession> initWithConsumerKey(const std::string& consumerKey,
                                                             const std::string& consumerSecret);
    // The session of the application's own consumer key and secret, read from the settings
    // (Preferences::kCloudConsumerKeyKey and kCloudConsumerSecretKey).
    static std::shared_ptr<CloudSession> initWithApplicationConsumer();

    CloudSession(const CloudSession&) = delete;
    CloudSession& operator=(const CloudSession&) = delete;

    // Stores the token and secret and saves the credentials (after a successful sign-in).
    void updateAccessToken(const std::string& accessToken, const std::string& accessTokenSecret);
    // The store holds an access token.
    bool isLinked() const;
    // Forgets the token and secret (their keychain items of the credential store go too) and the
    // saved credentials.
    void unlink();

    // The saved credentials, or nullopt when there are none.
    std::optional<Credentials> savedCredentials() const;
    // Writes the dictionary (nullopt is ignored): its entries replace the saved ones.
    void saveCredentials(const std::optional<Credentials>& credentials);
    void clearSavedCredentials();

    NetOAuthCredentialConcreteStore& credentialStore() { return *credentialStore_; }
    const NetOAuthCredentialConcreteStore& credentialStore() const { return *credentialStore_; }
    std::shared_ptr<CloudSessionDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<CloudSessionDelegate> delegate) { delegate_ = std::move(delegate); }

private:
    struct Private {};

public:
    CloudSession(Private, const std::string& consumerKey, const std::string& consumerSecret);

private:
    std::unique_ptr<NetOAuthCredentialConcreteStore> credentialStore_;
    std::weak_ptr<CloudSessionDelegate> delegate_;
};

}  // namespace korvane
