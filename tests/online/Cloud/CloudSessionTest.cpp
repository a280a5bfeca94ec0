/*
 * Checks how CloudSession keeps a link between instances. A session built from a consumer key and
 * secret starts unlinked. updateAccessToken links it and stores the token pair in the keychain
 * under kSavedCredentialsService. A later session with the same consumer key reads that pair back,
 * while a session with another key discards it. The settings file is read byte by byte to show the
 * secrets never land there, and TearDown clears the shared session so one test's session cannot
 * reach the next.
 */
#include <gtest/gtest.h>

#include <string>

#include "core/CoreTestSupport.h"
#include "fnd/UserDefaults.h"
#include "keychain/Keychain.h"
#include "online/Cloud/CloudSession.h"

namespace {

using korvane::CloudSession;

class CloudSessionTest : public kvtest::HomeTest {
protected:
    void TearDown() override { CloudSession::setSharedSession(nullptr); }

    // Everything the settings file holds, as bytes.
    std::string defaultsFile() {
        // synchronize flushes pending writes first, so the bytes read include everything the
        // session stored; a missing file yields an empty string, on which every find returns npos.
        fnd::UserDefaults::standard().synchronize();
        std::string path = fnd::UserDefaults::standard().storagePath();
        return std::filesystem::exists(path) ? kvtest::readFile(path) : std::string();
    }
};

TEST_F(CloudSessionTest, StartsUnlinked) {
    auto session = CloudSession::initWithConsumerKey("key1", "secret1");
    EXPECT_FALSE(session->isLinked());
    EXPECT_FALSE(session->savedCredentials());
    EXPECT_EQ(session->credentialStore().consumerKey(), "key1");
    EXPECT_EQ(session->credentialStore().consumerSecret(), "secret1");
    EXPECT_EQ(session->credentialStore().signatureMethod(), "HMAC-SHA1");
    // The signing key is the consumer secret and the access-token secret joined by '&'; while
    // unlinked the right half is empty, giving 'secret1&'.
    EXPECT_EQ(session->credentialStore().signingKey(), "secret1&");
}

TEST_F(CloudSessionTest, ARestartRestoresTheLinkFromTheKeychain) {
    {
        auto session = CloudSession::initWithConsumerKey("key1", "secret1");
        session->updateAccessToken("tok-123", "tsec-456");
        EXPECT_TRUE(session->isLinked());
        // Once linked, the token secret fills the right half: 'secret1' + '&' + 'tsec-456'.
        EXPECT_EQ(session->credentialStore().signingKey(), "secret1&tsec-456");
    }
    // The secrets are in the keychain and nowhere in the settings.
    EXPECT_EQ(keychain::findPassword(CloudSession::kSavedCredentialsService, "kNetOAuthCredentialAccessToken"), "tok-123");
    std::string settings = defaultsFile();
    EXPECT_EQ(settings.find("tok-123"), std::string::npos);
    EXPECT_EQ(settings.find("tsec-456"), std::string::npos);
    EXPECT_FALSE(fnd::UserDefaults::standard().objectForKey(CloudSession::kCloudSavedCredentialsKey));

    // A fresh instance with the same consumer key restores the link from the keychain, as an app
    // restart would.
    auto again = CloudSession::initWithConsumerKey("key1", "secret1");
    EXPECT_TRUE(again->isLinked());
    EXPECT_EQ(again->credentialStore().accessToken(), "tok-123");
    EXPECT_EQ(again->credentialStore().accessTokenSecret(), "tsec-456");
    auto saved = again->savedCredentials();
    ASSERT_TRUE(saved);
    // The saved set holds three entries, the consumer key among them, which ties the stored token
    // to the key that obtained it.
    EXPECT_EQ(*saved, (CloudSession::Credentials{{"kNetOAuthCredentialAccessToken", "tok-123"},
                                                 {"kNetOAuthCredentialAccessTokenSecret", "tsec-456"},
                                                 {"kNetOAuthCredentialConsumerKey", "key1"}}));
}

TEST_F(CloudSessionTest, AnotherConsumerKeyForgetsTheLink) {
    CloudSession::initWithConsumerKey("key1", "secret1")->updateAccessToken("t", "s");
    // A session for key2 finds credentials saved for key1 and drops them, so the key1 session made
    // afterwards is unlinked as well.
    auto other = CloudSession::initWithConsumerKey("key2", "secret2");
    EXPECT_FALSE(other->isLinked());
    EXPECT_FALSE(other->savedCredentials());
    EXPECT_FALSE(CloudSession::initWithConsumerKey("key1", "secret1")->isLinked());
}

TEST_F(CloudSessionTest, AHalfSavedTokenRestoresNothing) {
    auto session = CloudSession::initWithConsumerKey("key1", "secret1");
    // Without the token secret the entry is incomplete: the next session is not linked, although
    // the partial set still reads back through savedCredentials.
    session->saveCredentials(CloudSession::Credentials{{"kNetOAuthCredentialConsumerKey", "key1"},
                                                       {"kNetOAuthCredentialAccessToken", "t"}});
    EXPECT_FALSE(CloudSession::initWithConsumerKey("key1", "secret1")->isLinked());
    // The partial set stays stored after this call; unlink is what clears it, as the next test
    // shows.
    session->saveCredentials(std::nullopt);  // ignored
    EXPECT_TRUE(session->savedCredentials());
}

TEST_F(CloudSessionTest, UnlinkForgetsEverything) {
    auto session = CloudSession::initWithConsumerKey("key1", "secret1");
    session->updateAccessToken("t", "s");
    session->unlink();
    EXPECT_FALSE(session->isLinked());
    EXPECT_FALSE(session->savedCredentials());
    EXPECT_FALSE(session->credentialStore().accessTokenSecret());
    // With the token secret gone, the signing key falls back to the consumer secret followed by an
    // empty half.
    EXPECT_EQ(session->credentialStore().signingKey(), "secret1&");
    EXPECT_FALSE(CloudSession::initWithConsumerKey("key1", "secret1")->isLinked());
}

TEST_F(CloudSessionTest, CredentialsLeftInTheSettingsMoveToTheKeychain) {
    fnd::Dictionary old{{"kNetOAuthCredentialConsumerKey", "key1"},
                        {"kNetOAuthCredentialAccessToken", "old-token"},
                        {"kNetOAuthCredentialAccessTokenSecret", "old-secret"}};
    fnd::UserDefaults::standard().setObject(CloudSession::kCloudSavedCredentialsKey, fnd::Value(old));
    fnd::UserDefaults::standard().synchronize();

    auto session = CloudSession::initWithConsumerKey("key1", "secret1");
    EXPECT_TRUE(session->isLinked());
    EXPECT_EQ(session->credentialStore().accessToken(), "old-token");
    EXPECT_FALSE(fnd::UserDefaults::standard().objectForKey(CloudSession::kCloudSavedCredentialsKey));
    EXPECT_EQ(defaultsFile().find("old-token"), std::string::npos);
    EXPECT_EQ(keychain::findPassword(CloudSession::kSavedCredentialsService, "kNetOAuthCredentialAccessTokenSecret"),
              "old-secret");
}

TEST_F(CloudSessionTest, SharedSessionAndTheApplicationConsumer) {
    EXPECT_FALSE(CloudSession::sharedSession());
    auto session = CloudSession::initWithApplicationConsumer();
    EXPECT_EQ(session->credentialStore().consumerKey(),
              korvane::Preferences::getString(korvane::Preferences::kCloudConsumerKeyKey));
    EXPECT_EQ(session->credentialStore().consumerKey()->size(), 15u);
    CloudSession::setSharedSession(session);
    CloudSession::setSharedSession(session);
    EXPECT_EQ(CloudSession::sharedSession(), session);
    std::weak_ptr<CloudSession> weak = session;
    session.reset();
    EXPECT_TRUE(weak.lock());  // the shared reference keeps it
    CloudSession::setSharedSession(CloudSession::initWithConsumerKey("k", "s"));
    EXPECT_FALSE(weak.lock());
}

}  // namespace
