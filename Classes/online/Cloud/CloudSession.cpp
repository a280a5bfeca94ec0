/*
 * Keeps the shared session behind a mutex and builds sessions whose OAuth credential store starts
 * from the consumer key and secret plus, when the keychain holds a link saved for that same key,
 * its access token and secret. The saved link is one keychain item per name in kSavedNames, and
 * writing a dictionary deletes the items it lacks, so it replaces the whole set. Reading the saved
 * link first moves any dictionary left in the user defaults into the keychain; clearing removes
 * both places.
 */
#include "online/Cloud/CloudSession.h"

#include <mutex>
#include <utility>

#include "core/Preferences.h"
#include "fnd/Log.h"
#include "fnd/UserDefaults.h"
#include "keychain/Keychain.h"

namespace korvane {

namespace {

// The entries of the saved credentials.
const char* const kSavedNames[] = {kNetOAuthCredentialConsumerKey, kNetOAuthCredentialAccessToken,
                                   kNetOAuthCredentialAccessTokenSecret};

// Function-local statics are built on first use, so the mutex and the slot exist before any
// caller, whatever the order of static initialization.
std::mutex& sharedMutex() {
    static std::mutex m;
    return m;
}

std::shared_ptr<CloudSession>& sharedSlot() {
    static std::shared_ptr<CloudSession> session;
    return session;
}

// A name missing from the dictionary deletes its item, so saving a consumer key and token without
// a secret also removes a stale secret. A failed write is only logged; the caller is not told.
void writeSaved(const CloudSession::Credentials& credentials) {
    for (const char* name : kSavedNames) {
        auto it = credentials.find(name);
        if (it == credentials.end())
            keychain::deletePassword(CloudSession::kSavedCredentialsService, name);
        else if (!keychain::setPassword(CloudSession::kSavedCredentialsService, name, it->second))
            fnd::logf("CloudSession#saveCredentials: cannot write %s to the keychain", name);
    }
}

// Credentials that an earlier version kept in the user defaults move to the keychain.
void migrateFromUserDefaults() {
    auto& defaults = fnd::UserDefaults::standard();
    auto old = defaults.objectForKey(CloudSession::kCloudSavedCredentialsKey);
    if (!old) return;
    if (const fnd::Dictionary* dictionary = old->dictionary()) {
        // The keychain wins: if it already holds any of the three items, the old dictionary is not
        // copied, so a newer link is never overwritten by older values.
        bool anySaved = false;
        for (const char* name : kSavedNames)
            if (keychain::findPassword(CloudSession::kSavedCredentialsService, name)) anySaved = true;
        if (!anySaved) {
            CloudSession::Credentials credentials;
            for (const char* name : kSavedNames) {
                auto it = dictionary->find(name);
                // Only text values are carried over; entries of other kinds are dropped.
                if (it != dictionary->end() && it->second.string()) credentials[name] = *it->second.string();
            }
            writeSaved(credentials);
        }
    }
    // Removed whether or not it was a dictionary or was copied, so later calls return at the first
    // check.
    defaults.removeObject(CloudSession::kCloudSavedCredentialsKey);
    defaults.synchronize();
}

}  // namespace

std::shared_ptr<CloudSession> CloudSession::sharedSession() {
    std::lock_guard lock(sharedMutex());
    return sharedSlot();
}

void CloudSession::setSharedSession(std::shared_ptr<CloudSession> session) {
    // Declared before the lock, so it is destroyed after the lock is released: the replaced
    // session's destructor runs outside the mutex.
    std::shared_ptr<CloudSession> old;
    std::lock_guard lock(sharedMutex());
    if (sharedSlot() == session) return;
    old = std::exchange(sharedSlot(), std::move(session));
}

std::shared_ptr<CloudSession> CloudSession::initWithConsumerKey(const std::string& consumerKey,
                                                                const std::string& consumerSecret) {
    return std::make_shared<CloudSession>(Private{}, consumerKey, consumerSecret);
}

std::shared_ptr<CloudSession> CloudSession::initWithApplicationConsumer() {
    return initWithConsumerKey(Preferences::getString(Preferences::kCloudConsumerKeyKey).value_or(""),
                               Preferences::getString(Preferences::kCloudConsumerSecretKey).value_or(""));
}

CloudSession::CloudSession(Private, const std::string& consumerKey, const std::string& consumerSecret) {
    NetOAuthCredentialConcreteStore::Credentials credentials{
        {kNetOAuthCredentialConsumerKey, consumerKey},
        {kNetOAuthCredentialConsumerSecret, consumerSecret},
        {kNetOAuthSignatureMethod, "HMAC-SHA1"},
    };
    if (auto saved = savedCredentials()) {
        auto key = saved->find(kNetOAuthCredentialConsumerKey);
        // A saved dictionary without a consumer key entry also takes the else branch and is
        // cleared.
        if (key != saved->end() && key->second == consumerKey) {
            auto token = saved->find(kNetOAuthCredentialAccessToken);
            auto secret = saved->find(kNetOAuthCredentialAccessTokenSecret);
            // A link restores only with both halves of the token.
            if (token != saved->end() && secret != saved->end()) {
                credentials[kNetOAuthCredentialAccessToken] = token->second;
                credentials[kNetOAuthCredentialAccessTokenSecret] = secret->second;
            }
        } else {
            // The link was made for another application identity.
            clearSavedCredentials();
        }
    }
    credentialStore_ = std::make_unique<NetOAuthCredentialConcreteStore>(std::move(credentials));
}

void CloudSession::updateAccessToken(const std::string& accessToken, const std::string& accessTokenSecret) {
    credentialStore_->setAccessToken(accessToken);
    credentialStore_->setAccessTokenSecret(accessTokenSecret);
    // Rebuilt from the store rather than from the arguments, so the consumer key saved is the one
    // the token belongs to; any value the store lacks deletes its keychain item through
    // writeSaved.
    Credentials saved;
    if (auto v = credentialStore_->consumerKey()) saved[kNetOAuthCredentialConsumerKey] = *v;
    if (auto v = credentialStore_->accessToken()) saved[kNetOAuthCredentialAccessToken] = *v;
    if (auto v = credentialStore_->accessTokenSecret()) saved[kNetOAuthCredentialAccessTokenSecret] = *v;
    saveCredentials(saved);
}

bool CloudSession::isLinked() const { return credentialStore_->accessToken().has_value(); }

void CloudSession::unlink() {
    credentialStore_->setAccessToken(std::nullopt);
    credentialStore_->setAccessTokenSecret(std::nullopt);
    clearSavedCredentials();
}

std::optional<CloudSession::Credentials> CloudSession::savedCredentials() const {
    // Runs on every read, so a dictionary left in the defaults is in the keychain before the items
    // are looked up.
    migrateFromUserDefaults();
    Credentials credentials;
    for (const char* name : kSavedNames)
        if (auto value = keychain::findPassword(kSavedCredentialsService, name)) credentials[name] = std::move(*value);
    // Any one of the three items makes a result; callers check each entry themselves, as the
    // constructor does.
    if (credentials.empty()) return std::nullopt;
    return credentials;
}

void CloudSession::saveCredentials(const std::optional<Credentials>& credentials) {
    if (!credentials) return;
    writeSaved(*credentials);
}

void CloudSession::clearSavedCredentials() {
    for (const char* name : kSavedNames) keychain::deletePassword(kSavedCredentialsService, name);
    // Nothing of the link may stay behind in the user defaults either.
    auto& defaults = fnd::UserDefaults::standard();
    if (defaults.objectForKey(kCloudSavedCredentialsKey)) {
        defaults.removeObject(kCloudSavedCredentialsKey);
        defaults.synchronize();
    }
}

}  // namespace korvane
