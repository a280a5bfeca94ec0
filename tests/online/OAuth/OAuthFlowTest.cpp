// The general OAuth API against a local service: request token, the authorisation page, access
// token, signed calls and the reply check.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/CoreTestSupport.h"
#include "fnd/Bundle.h"
#include "fnd/NotificationCenter.h"
#include "fnd/PropertyList.h"
#include "fnd/RunLoop.h"
#include "fnd/UserDefaults.h"
#include "keychain/Keychain.h"
#include "online/OAuth/NetOAuthAPI.h"
#include "online/OAuth/NetOAuthAuthenticationMethodOAuth.h"
#include "online/OAuth/NetOAuthException.h"
#include "online/OAuth/URLResponseEncodingAdditions.h"
#include "platform/fnd/LoopTestHelpers.h"
#include "support/HttpTestServer.h"

namespace oauthflowtest {
namespace {

using korvane::NetOAuthAPI;
using korvane::NetOAuthAuthenticationMethodOAuth;
using kvtest::HttpReply;
using kvtest::HttpRequestRecord;

// Builds a plain reply for the test server; status defaults to 200, so only the token-rejection
// case passes 401 explicitly.
HttpReply text(const std::string& body, int status = 200) {
    HttpReply r;
    r.status = status;
    r.body = body;
    return r;
}

// Splits the query of a recorded request target into a name-to-value map; no '?' gives an empty
// map, a repeated name keeps its last value, and a name without a value maps to "".
std::map<std::string, std::string> queryOf(const HttpRequestRecord& r) {
    std::map<std::string, std::string> out;
    size_t q = r.target.find('?');
    if (q == std::string::npos) return out;
    for (auto& p : korvane::NetURLRequestParameter::parametersFromString(r.target.substr(q + 1)))
        out[p.name()] = p.value().value_or("");
    return out;
}

// Stands in for the user: the flow reads verifier when it asks for the result of authorisation, so
// it stays empty until a test sets it; each failure is kept as "domain code".
struct FlowDelegate : korvane::NetOAuthAuthenticationMethodOAuthDelegate {
    std::optional<std::string> verifier;
    std::vector<std::string> failures;
    std::optional<std::string> oauthVerifierForCompletedUserAuthorization() override { return verifier; }
    void authenticationDidFailWithError(const fnd::Error& e) override {
        failures.push_back(e.domain + " " + std::to_string(e.code));
    }
};

class OAuthFlowTest : public kvtest::HomeTest {
protected:
    // The main-thread mark and a running server are needed before any loader starts; the bundle
    // path is saved first so TearDown can put it back after the test's temporary bundle replaces
    // it.
    void SetUp() override {
        HomeTest::SetUp();
        fnd::RunLoop::markMainThread();
        ASSERT_TRUE(server.isRunning());
        savedBundle = fnd::Bundle::main().bundlePath();
        // The library's configuration: the flow's three addresses for this host.
        fnd::Dictionary entry{{"NetOAuthRequestTokenURL", server.url("/request_token")},
                              {"NetOAuthUserAuthorizationURL", "https://auth.example/authorize"},
                              {"NetOAuthAccessTokenURL", server.url("/access_token")}};
        // Entries are keyed by host, so this configuration applies only to requests against that
        // host.
        fnd::Dictionary config{{"127.0.0.1", fnd::Value(entry)}};
        std::filesystem::create_directories(bundle.path());
        ASSERT_TRUE(fnd::writePropertyListFile((bundle / "oauthAutoConfig.plist").string(), fnd::Value(config),
                                               fnd::PlistFormat::XML));
        fnd::Bundle::setMainBundlePath(bundle.str());
        // Records each URL and reports success instead of opening a browser, so the authorisation
        // step finishes inside the test; TearDown clears it with nullptr.
        NetOAuthAuthenticationMethodOAuth::setSystemBrowserOpener([this](const fnd::URL& url) {
            opened.push_back(url.absoluteString());
            return true;
        });
    }
    void TearDown() override {
        NetOAuthAuthenticationMethodOAuth::setSystemBrowserOpener(nullptr);
        fnd::Bundle::setMainBundlePath(savedBundle);
    }

    // Consumer key "ck" and secret "cs"; the base URL is the server root and the API base is
    // /api/. The delegate is attached before authenticate so the first leg can already report to
    // it; autoStart false leaves the flow unstarted.
    std::shared_ptr<NetOAuthAPI> makeAPI(bool autoStart) {
        auto api = NetOAuthAPI::initWithCredentials(
            {{korvane::kNetOAuthCredentialConsumerKey, "ck"}, {korvane::kNetOAuthCredentialConsumerSecret, "cs"}},
            *fnd::URL::parse(server.url("/")), *fnd::URL::parse(server.url("/api/")), false);
        api->authenticationMethod();
        auto method = std::static_pointer_cast<NetOAuthAuthenticationMethodOAuth>(api->authenticationMethod());
        method->setDelegate(&delegate);
        if (autoStart) api->authenticate();
        return api;
    }

    // Pumps the run loop until no loader is active; false means it never settled, which callers
    // turn into an assertion failure.
    bool idle(NetOAuthAPI& api) {
        return kvtest::runLoopUntil([&] { return api.numberOfActiveLoaders() == 0; });
    }

    kvtest::HttpTestServer server;
    kvtest::TempDir bundle;
    std::string savedBundle;
    std::vector<std::string> opened;
    FlowDelegate delegate;
};

TEST_F(OAuthFlowTest, RunsTheThreeLeggedFlow) {
    server.on("/request_token", text("oauth_token=rt&oauth_token_secret=rts&oauth_callback_confirmed=true"));
    server.on("/access_token",
              text("oauth_token=at&oauth_token_secret=ats&oauth_session_handle=sh&oauth_expires_in=3600"));
    server.on("/api/photos", text("photo list"));

    auto api = makeAPI(true);
    ASSERT_TRUE(idle(*api));
    // Leg one: a request token, kept in the keychain, and the user's page in the browser.
    auto first = server.requestsFor("/request_token");
    ASSERT_EQ(first.size(), 1u);
    // "oob" asks for no callback, so the verifier must come back through the delegate rather than
    // a redirect.
    EXPECT_EQ(queryOf(first[0])["oauth_callback"], "oob");
    EXPECT_EQ(queryOf(first[0])["oauth_consumer_key"], "ck");
    EXPECT_EQ(api->credentials()->requestToken(), "rt");
    EXPECT_EQ(api->credentials()->findValueFromKeychainUsingName(korvane::kNetOAuthCredentialRequestTokenSecret), "rts");
    // The authorisation address from the configuration gets the new request token appended as
    // oauth_token.
    EXPECT_EQ(opened, (std::vector<std::string>{"https://auth.example/authorize?oauth_token=rt"}));
    auto method = std::static_pointer_cast<NetOAuthAuthenticationMethodOAuth>(api->authenticationMethod());
    // The reply carried oauth_callback_confirmed=true, and the flow is expected to be in 1.0a
    // mode, where the access-token leg needs a verifier.
    EXPECT_TRUE(method->oauth10aModeActive());
    EXPECT_FALSE(api->isAuthenticated());

    // Leg three: the verifier the user brought back buys the access token.
    delegate.verifier = "v123";
    // The second authenticate reads the delegate's verifier and trades the request token for the
    // access token.
    api->authenticate();
    ASSERT_TRUE(idle(*api));
    auto second = server.requestsFor("/access_token");
    ASSERT_EQ(second.size(), 1u);
    EXPECT_EQ(queryOf(second[0])["oauth_verifier"], "v123");
    EXPECT_EQ(queryOf(second[0])["oauth_token"], "rt");
    EXPECT_TRUE(api->isAuthenticated());
    EXPECT_EQ(api->credentials()->accessToken(), "at");
    // Consumer secret and access token secret joined by '&': "cs" + "&" + "ats".
    EXPECT_EQ(api->credentials()->signingKey(), "cs&ats");
    // Once exchanged, the request token is dropped both in memory and in the keychain.
    EXPECT_FALSE(api->credentials()->requestToken());
    EXPECT_FALSE(api->credentials()->findValueFromKeychainUsingName(korvane::kNetOAuthCredentialRequestToken));
    EXPECT_EQ(api->credentials()->findValueFromKeychainUsingName(korvane::kNetOAuthCredentialSessionHandle), "sh");
    // oauth_expires_in=3600 is stored as a date about an hour ahead; the 60-second tolerance
    // covers the time the test itself takes.
    auto expiry = fnd::UserDefaults::standard().dateForKey(NetOAuthAuthenticationMethodOAuth::kExpiryDateKey);
    ASSERT_TRUE(expiry);
    EXPECT_NEAR(expiry->timeIntervalSinceNow(), 3600, 60);

    // A signed call relative to the base URL, told to an outside target as URL and text.
    std::string got;
    // The external target receives the final URL and the reply text (or "-" when there is no
    // body).
    korvane::NetOAuthLoaderAction action;
    action.external = [&](const fnd::URL& url, const std::optional<std::string>& body) {
        got = url.absoluteString() + " " + body.value_or("-");
    };
    // "photos" resolves against /api/ to /api/photos; the extra size parameter travels in the
    // signed query next to the OAuth fields.
    api->performMethod(std::string("photos"), *fnd::URL::parse(server.url("/api/")),
                       {{"size", std::string("original")}}, action);
    ASSERT_TRUE(idle(*api));
    EXPECT_EQ(got, server.url("/api/photos") + " photo list");
    auto call = queryOf(server.requestsFor("/api/photos").at(0));
    EXPECT_EQ(call["oauth_token"], "at");
    EXPECT_EQ(call["size"], "original");
    // HMAC-SHA1 gives 20 bytes, and Base64 of 20 bytes is 28 characters with one '='.
    EXPECT_EQ(call["oauth_signature"].size(), 28u);

    auto data = api->dataForMethod(std::string("photos"));
    ASSERT_TRUE(data);
    EXPECT_EQ(std::string(data->begin(), data->end()), "photo list");
    EXPECT_TRUE(delegate.failures.empty());
}

// The reply names its own authorisation page over plain http; the token is still kept, but the
// page is not opened.
TEST_F(OAuthFlowTest, RejectedTokensAndUnsafePages) {
    server.on("/request_token",
              text("oauth_token=rt&oauth_token_secret=rts&xoauth_request_auth_url=http%3A%2F%2Fauth.example%2Fa"));
    auto api = makeAPI(true);
    ASSERT_TRUE(idle(*api));
    EXPECT_EQ(api->credentials()->requestToken(), "rt");
    EXPECT_TRUE(opened.empty());  // a page that is not https is not opened

    std::vector<std::string> seen;
    // Observes every notification whose sender is the credentials object, recording names in the
    // order posted.
    auto token = fnd::NotificationCenter::defaultCenter().addObserver(
        "", api->credentials().get(), [&](const fnd::Notification& n) { seen.push_back(n.name); });
    // A 401 with oauth_problem=token_rejected yields the specific rejection notice followed by the
    // general error, and the request token is cleared.
    server.on("/access_token", text("oauth_problem=token_rejected", 401));
    api->authenticate();
    ASSERT_TRUE(idle(*api));
    fnd::NotificationCenter::defaultCenter().removeObserver(token);
    EXPECT_EQ(seen, (std::vector<std::string>{"NetOAuthNotificationRequestTokenRejected",
                                              "NetOAuthNotificationErrorHasOccurred"}));
    EXPECT_FALSE(api->credentials()->requestToken());
    EXPECT_FALSE(api->isAuthenticated());
}

// A missing method throws before any request, and the reason names the base URL the call was meant
// for.
TEST_F(OAuthFlowTest, RefusesACallWithoutAMethod) {
    fnd::URL bare = *fnd::URL::parse("https://example.com");
    auto api = NetOAuthAPI::initWithCredentials({}, bare, bare, false);
    try {
        api->performMethod(std::nullopt);
        FAIL() << "no exception";
    } catch (const korvane::NetOAuthException& e) {
        EXPECT_EQ(e.name(), "NetOAuthNilMethodRequestException");
        EXPECT_EQ(e.reason(), "Nil was passed as the method to be performed on https://example.com");
    }
    EXPECT_THROW(api->performURLRequest(std::nullopt), korvane::NetOAuthException);
    // HMAC-SHA1 is the default; switching the scheme on the API changes the method the credentials
    // report.
    EXPECT_EQ(api->credentials()->signatureMethod(), "HMAC-SHA1");
    api->setSignatureScheme(NetOAuthAPI::kSignaturePlaintext);
    EXPECT_EQ(api->credentials()->signatureMethod(), "PLAINTEXT");
}

// A known charset in Content-Type picks its encoding; an unknown charset or no charset falls back
// to UTF-8.
TEST(URLResponseEncoding, FollowsTheCharset) {
    fnd::URL u = *fnd::URL::parse("https://example.com/");
    const std::pair<const char*, fnd::StringEncoding> cases[] = {
        {"text/plain; charset=Shift_JIS", fnd::StringEncoding::ShiftJIS},
        {"text/plain; charset=iso-8859-1", fnd::StringEncoding::ISOLatin1},
        {"text/plain; charset=no-such-set", fnd::StringEncoding::UTF8},
        {"text/plain", fnd::StringEncoding::UTF8},
    };
    for (auto [type, expected] : cases) {
        fnd::HTTPURLResponse response(u, 200, {{"Content-Type", type}});
        EXPECT_EQ(korvane::encoding(response), expected) << type;
    }
}

}  // namespace

}  // namespace oauthflowtest
