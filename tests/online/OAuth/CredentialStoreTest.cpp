/*
 * Tests how NetOAuthCredentialConcreteStore builds OAuth protocol parameters and the signing key
 * from consumer credentials and tokens. Credentials set through setCredential are also written to
 * keychain items tied to the service host, while tokens set by value stay in memory only. The
 * fixture restores the real clock after each test so a fixed time cannot leak into later tests.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "core/CoreTestSupport.h"
#include "fnd/Date.h"
#include "keychain/Keychain.h"
#include "online/OAuth/NetOAuthCredentialConcreteStore.h"

namespace {

using korvane::NetOAuthCredentialConcreteStore;
using korvane::NetURLRequestParameter;

class CredentialStoreTest : public kvtest::HomeTest {
protected:
    void TearDown() override { fnd::Date::setNowFunctionForTesting(nullptr); }

    // The consumer secret holds '&' and a space so the signing key shows both being
    // percent-encoded.
    static NetOAuthCredentialConcreteStore::Credentials consumer() {
        return {{korvane::kNetOAuthCredentialConsumerKey, "ck"},
                {korvane::kNetOAuthCredentialConsumerSecret, "c&s ecret"},
                {korvane::kNetOAuthSignatureMethod, "HMAC-SHA1"}};
    }

    static std::vector<std::string> names(const korvane::NetURLRequestParameterArray& p) {
        std::vector<std::string> out;
        for (const auto& x : p) out.push_back(x.name());
        return out;
    }
};

TEST_F(CredentialStoreTest, MakesTheProtocolParameters) {
    // The clock returns seconds from the reference date; adding kReferenceToUnix gives the Unix
    // value 1191242096.75, and the timestamp must drop the .75.
    fnd::Date::setNowFunctionForTesting([] { return 1191242096.0 - fnd::Date::kReferenceToUnix + 0.75; });
    NetOAuthCredentialConcreteStore store(consumer());
    auto p = store.oauthParameters();
    EXPECT_EQ(names(p), (std::vector<std::string>{"oauth_consumer_key", "oauth_signature_method", "oauth_timestamp",
                                                   "oauth_nonce", "oauth_version"}));
    EXPECT_EQ(p[0].value(), "ck");
    EXPECT_EQ(p[1].value(), "HMAC-SHA1");
    EXPECT_EQ(p[2].value(), "1191242096");  // whole seconds
    // Only the nonce's length of 36 is checked because its value changes on every call.
    EXPECT_EQ(p[3].value()->size(), 36u);
    EXPECT_EQ(p[4].value(), "1.0");
    // The key is the encoded consumer secret, '&', then the encoded token secret, which is empty
    // here: 'c&s ecret' becomes 'c%26s%20ecret&'.
    EXPECT_EQ(store.signingKey(), "c%26s%20ecret&");

    std::set<std::string> nonces;
    // Twenty distinct values from twenty calls show that each call makes a new nonce.
    for (int i = 0; i < 20; ++i) nonces.insert(*store.oauthNonceParameter().value());
    EXPECT_EQ(nonces.size(), 20u);

    store.setVersionParameter(NetURLRequestParameter("oauth_version", std::string("1.0a")));
    EXPECT_EQ(store.oauthParameters().back().value(), "1.0a");
}

TEST_F(CredentialStoreTest, PrefersTheAccessToken) {
    NetOAuthCredentialConcreteStore store(consumer());
    store.setRequestToken(std::string("rt"));
    store.setRequestTokenSecret(std::string("r/s"));
    auto p = store.oauthParameters();
    // A request token adds oauth_token at index 1, after the consumer key, making six parameters,
    // and its secret 'r/s' forms the key's second half as 'r%2Fs'.
    ASSERT_EQ(p.size(), 6u);
    EXPECT_EQ(p[1].name(), "oauth_token");
    EXPECT_EQ(p[1].value(), "rt");
    EXPECT_EQ(store.signingKey(), "c%26s%20ecret&r%2Fs");

    store.setAccessToken(std::string("at"));
    store.setAccessTokenSecret(std::string("a s"));
    // An access token takes the oauth_token slot over the request token, and its secret replaces
    // the request secret in the key.
    p = store.oauthParameters();
    ASSERT_EQ(p.size(), 6u);
    EXPECT_EQ(p[1].value(), "at");
    EXPECT_EQ(store.tokenSecret(), "a s");
    EXPECT_EQ(store.signingKey(), "c%26s%20ecret&a%20s");

    // Tokens and their secrets are dropped but consumer credentials stay, so the count returns to
    // five.
    store.discardOAuthCredentials();
    EXPECT_EQ(store.oauthParameters().size(), 5u);
    EXPECT_EQ(store.tokenSecret(), "");
    EXPECT_EQ(store.consumerKey(), "ck");
}

TEST_F(CredentialStoreTest, TokensSetByValueStayInMemory) {
    NetOAuthCredentialConcreteStore store(consumer());
    store.setAccessToken(std::string("at"));
    store.setAccessTokenSecret(std::string("as"));
    // Neither the item nor the keychain store file exists after setting tokens by value.
    EXPECT_FALSE(store.findValueFromKeychainUsingName(korvane::kNetOAuthCredentialAccessToken));
    EXPECT_FALSE(std::filesystem::exists(keychain::storePath()));
}

TEST_F(CredentialStoreTest, ClearingATokenDeletesOnlyItsKeychainItem) {
    NetOAuthCredentialConcreteStore store(consumer());
    store.setCredential(korvane::kNetOAuthCredentialAccessToken, "at");
    store.setCredential(korvane::kNetOAuthCredentialRequestToken, "rt");
    store.setCredential(korvane::kNetOAuthCredentialAccessTokenSecret, "as");
    EXPECT_EQ(store.accessToken(), "at");
    EXPECT_EQ(store.findValueFromKeychainUsingName(korvane::kNetOAuthCredentialAccessToken), "at");

    // Clearing the access token deletes only its own keychain item; the request token and the
    // access token secret items remain.
    store.setAccessToken(std::nullopt);
    EXPECT_FALSE(store.accessToken());
    EXPECT_FALSE(store.findValueFromKeychainUsingName(korvane::kNetOAuthCredentialAccessToken));
    EXPECT_EQ(store.findValueFromKeychainUsingName(korvane::kNetOAuthCredentialRequestToken), "rt");
    EXPECT_EQ(store.findValueFromKeychainUsingName(korvane::kNetOAuthCredentialAccessTokenSecret), "as");
    EXPECT_EQ(store.accessTokenSecret(), "as");

    store.removeCredentialNamed(korvane::kNetOAuthCredentialRequestToken);
    EXPECT_FALSE(store.requestToken());
    EXPECT_FALSE(store.findValueFromKeychainUsingName(korvane::kNetOAuthCredentialRequestToken));
}

TEST_F(CredentialStoreTest, KeychainItemsBelongToTheServiceHosts) {
    // Store a's items take its service URL host as both server and security domain; b also passes
    // an auth URL, whose host becomes the security domain.
    NetOAuthCredentialConcreteStore a(consumer(), *fnd::URL::parse("https://api.one.example/0"));
    NetOAuthCredentialConcreteStore b(consumer(), *fnd::URL::parse("https://api.two.example/0"),
                                      fnd::URL::parse("https://auth.two.example/"));
    a.setCredential("kNetOAuthCredentialUsername", "ann");
    b.setCredential("kNetOAuthCredentialUsername", "bob");
    a.setCredential("kNetOAuthCredentialUsername", "ann2");  // an existing item is updated
    fnd::Dictionary item;
    EXPECT_EQ(a.findValueFromKeychainUsingName("kNetOAuthCredentialUsername", &item), "ann2");
    EXPECT_EQ(item["server"], fnd::Value("api.one.example"));
    EXPECT_EQ(item["securityDomain"], fnd::Value("api.one.example"));
    EXPECT_EQ(item["account"], fnd::Value("kNetOAuthCredentialUsername"));
    EXPECT_EQ(item["type"].toInteger(), 0x6F617574);
    EXPECT_EQ(b.findValueFromKeychainUsingName("kNetOAuthCredentialUsername", &item), "bob");
    EXPECT_EQ(item["securityDomain"], fnd::Value("auth.two.example"));
    // Items are told apart by host, so removing b's item leaves a's under the same account, and a
    // failed lookup leaves the out dictionary empty.
    b.removeCredentialNamed("kNetOAuthCredentialUsername");
    EXPECT_EQ(a.findValueFromKeychainUsingName("kNetOAuthCredentialUsername"), "ann2");
    EXPECT_FALSE(b.findValueFromKeychainUsingName("kNetOAuthCredentialUsername", &item));
    EXPECT_TRUE(item.empty());
}

}  // namespace
