/*
 * Tests the network helpers and the file cache: URL escaping, adding and reading query items,
 * parsing query strings, the user agent, the network type taken from reachability flags, and
 * TealCachedFile's fetch, store and revalidate cycle. The cache tests point the caches folder at a
 * temporary directory before any TealCachedFile is made and reset it afterwards, because the
 * folder is shared static state. The user agent set here also persists into later tests, and the
 * stalled-body case swaps in a manual shared clock that it must put back. Each fetch reports
 * through a Recorder delegate, and a test spins until the end or failure callback arrives.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "TealCachedFile.h"
#include "TealNetworkChecker.h"
#include "TealNetworkUtilities.h"
#include "TealTestSupport.h"
#include "fnd/Clock.h"
#include "fnd/Files.h"
#include "fnd/URLError.h"
#include "support/HttpTestServer.h"
#include "support/TestSupport.h"

using namespace korvane;

namespace {

// Dereferences the parse result without checking it, so every literal passed in must parse.
fnd::URL U(const std::string& s) { return *fnd::URL::parse(s); }

// Letters, digits and "-._~" stay as they are; every other byte becomes an uppercase %XX, and a
// UTF-8 character is escaped byte by byte, for example é as %C3%A9.
TEST(TealNetworkUtilities, EncodesEverythingButUnreservedCharacters) {
    EXPECT_EQ(TealNetworkUtilities::encodeURL("aZ09-._~"), "aZ09-._~");
    EXPECT_EQ(TealNetworkUtilities::encodeURL("a b&c=d/e?f#g%h+i"), "a%20b%26c%3Dd%2Fe%3Ff%23g%25h%2Bi");
    EXPECT_EQ(TealNetworkUtilities::encodeURL("!*'();:@$,[]"), "%21%2A%27%28%29%3B%3A%40%24%2C%5B%5D");
    EXPECT_EQ(TealNetworkUtilities::encodeURL("\xC3\xA9"), "%C3%A9");
}

// Numbers are written as decimal text and an empty string value gives a bare key with no equals
// sign. An existing query is kept, and the new items are joined after it with "&".
TEST(TealNetworkUtilities, AppendsQueryItems) {
    fnd::Dictionary params{{"a", fnd::Value("x y")}, {"b", fnd::Value(7)}, {"c", fnd::Value("")}};
    EXPECT_EQ(TealNetworkUtilities::appendQueryParameters(params, U("http://h/p"))->absoluteString(),
              "http://h/p?a=x%20y&b=7&c");
    EXPECT_EQ(TealNetworkUtilities::appendQueryParameters(params, U("http://h/p?z=1"))->absoluteString(),
              "http://h/p?z=1&a=x%20y&b=7&c");
    // No value: a bare key after a question mark, no equals sign.
    EXPECT_EQ(TealNetworkUtilities::appendQueryKey("sig", std::nullopt, U("http://h/p"))->absoluteString(),
              "http://h/p?sig");
    // The value is escaped ("&" becomes %26), while the bare existing key "q" is left untouched.
    EXPECT_EQ(TealNetworkUtilities::appendQueryKey("k", "v&w", U("http://h/p?q"))->absoluteString(),
              "http://h/p?q&k=v%26w");
}

// Values come back raw, not decoded. The first "ai" wins over the second, and "e=" gives an empty
// value. A key with no "=" gives nothing, the match is case-sensitive, and a URL without a query
// gives nothing.
TEST(TealNetworkUtilities, ReadsRawParameterValues) {
    fnd::URL url = U("http://h/p?x&ai=A%2BB&ai=second&e=");
    EXPECT_EQ(TealNetworkUtilities::parameterValueForKey("ai", url), "A%2BB");
    EXPECT_EQ(TealNetworkUtilities::parameterValueForKey("e", url), "");
    EXPECT_EQ(TealNetworkUtilities::parameterValueForKey("x", url), std::nullopt);
    EXPECT_EQ(TealNetworkUtilities::parameterValueForKey("AI", url), std::nullopt);
    EXPECT_EQ(TealNetworkUtilities::parameterValueForKey("ai", U("http://h/p")), std::nullopt);
}

// Pairs split on both ";" and "&", and keys are decoded and then lowercased ("Na%4De" becomes
// "name"). The empty piece, "y=1=2" with two equals signs, the bare "z" and "w" with a bad escape
// are all dropped, which leaves two entries.
TEST(TealNetworkUtilities, ParsesQueryStrings) {
    fnd::Dictionary d = TealNetworkUtilities::dictionaryFromQueryString(std::string("Na%4De=a%20b;x=%2F&&y=1=2&z&w=%ZZ%C3"));
    EXPECT_EQ(d.size(), 2u);
    EXPECT_EQ(d["name"], fnd::Value("a b"));
    EXPECT_EQ(d["x"], fnd::Value("/"));
    EXPECT_TRUE(TealNetworkUtilities::dictionaryFromQueryString(std::nullopt).empty());
}

// An empty string does not replace the stored agent, which stays set for the tests that follow.
TEST(TealNetworkUtilities, UserAgentIgnoresEmptyText) {
    TealNetworkUtilities::setUserAgentString("Agent/1");
    TealNetworkUtilities::setUserAgentString("");
    EXPECT_EQ(TealNetworkUtilities::userAgentString(), "Agent/1");
}

// Flags 0 give type 1 with no string; reachable alone gives "wi"; reachable and cellular give type
// 3, "ed". Each of the three sets raises changeCount by one. While disabled the type reads 0, and
// the test re-enables the shared checker so later users see it on.
TEST(TealNetworkChecker, TypesFromFlags) {
    TealNetworkChecker& checker = TealNetworkChecker::sharedChecker();
    EXPECT_TRUE(checker.isEnabled());
    unsigned before = checker.changeCount();
    checker.setNetworkTypeFromFlags(0);
    EXPECT_EQ(checker.networkType(), 1);
    EXPECT_EQ(checker.networkTypeString(), std::nullopt);
    checker.setNetworkTypeFromFlags(TealNetworkChecker::kFlagReachable);
    EXPECT_EQ(checker.networkTypeString(), "wi");
    checker.setNetworkTypeFromFlags(TealNetworkChecker::kFlagReachable | TealNetworkChecker::kFlagIsCellular);
    EXPECT_EQ(checker.networkType(), 3);
    EXPECT_EQ(checker.networkTypeString(), "ed");
    EXPECT_EQ(checker.changeCount(), before + 3);
    checker.setEnabled(false);
    EXPECT_EQ(checker.networkType(), 0);
    EXPECT_FALSE(checker.isEnabled());
    checker.setEnabled(true);
    EXPECT_TRUE(checker.isEnabled());
}

// The formatted date carries no zone. Parsing accepts a trailing space but rejects a named zone, a
// bad month, missing seconds, a missing weekday and hour 25.
TEST(TealCachedFile, HttpDatesRoundTripWithoutZone) {
    fnd::Date d = fnd::Date::fromUnix(1445412480);  // 2015-10-21 07:28:00 UTC
    EXPECT_EQ(TealCachedFile::formatHTTPDate(d), "Wed, 21 Oct 2015 07:28:00");
    EXPECT_EQ(TealCachedFile::parseHTTPDate("Wed, 21 Oct 2015 07:28:00 "), d);
    for (const char* bad : {"", "Wed, 21 Foo 2015 07:28:00", "Wed, 21 Oct 2015 07:28", "21 Oct 2015 07:28:00",
                            "Wed, 21 Oct 2015 25:28:00", "Wed, 21 Oct 2015 07:28:00 GMT"})
        EXPECT_EQ(TealCachedFile::parseHTTPDate(bad), std::nullopt) << bad;
}

// The delegate counts ends and failures and keeps the last error. It records each redirect target
// and answers with refuse: no error lets the redirect go on, and an error stops the fetch.
struct Recorder : TealCachedFileDelegate {
    int ended = 0, failed = 0;
    std::optional<fnd::Error> lastError;
    std::vector<std::string> redirects;
    std::optional<fnd::Error> refuse;
    void cachedFileDownloadDidFail(TealCachedFile&, const std::optional<fnd::Error>& e) override {
        ++failed;
        lastError = e;
    }
    void cachedFileDownloadDidEnd(TealCachedFile&) override { ++ended; }
    std::optional<fnd::Error> cachedFileShouldRedirectToURL(TealCachedFile&, const fnd::URL& url) override {
        redirects.push_back(url.absoluteString());
        return refuse;
    }
    // True once either callback has fired.
    bool done() const { return ended + failed > 0; }
};

class TealCachedFileTest : public ::testing::Test {
protected:
    void SetUp() override { TealCachedFile::setCachesFolderForTesting(dir.path().string() + "/Caches"); }
    void TearDown() override { TealCachedFile::setCachesFolderForTesting(""); }
    // Zeroes the counters first, so a repeated fetch on the same Recorder is judged on its own
    // callbacks.
    void fetch(TealCachedFile& file, Recorder& r) {
        r.ended = r.failed = 0;
        file.validate();
        ASSERT_TRUE(tealtest::spinUntil([&] { return r.done(); }));
    }
    kvtest::TempDir dir;
    kvtest::HttpTestServer server;
};

TEST_F(TealCachedFileTest, StoresBodyThenRevalidatesWithItsDate) {
    kvtest::HttpReply reply;
    reply.body = "script();";
    reply.headers = {{"Last-Modified", "Wed, 21 Oct 2015 07:28:00 GMT"}};
    server.on("/s.js", reply);
    TealNetworkUtilities::setUserAgentString("TealTest/2");

    Recorder r;
    TealCachedFile file(&r, U(server.url("/s.js")));
    EXPECT_FALSE(file.hasContent());
    fetch(file, r);
    EXPECT_EQ(r.ended, 1);
    EXPECT_EQ(file.httpStatusCode(), 200);
    EXPECT_EQ(file.content(), "script();");
    // The server's "GMT" suffix is gone from the stored date, which is the zone-less form that
    // parseHTTPDate accepts.
    EXPECT_EQ(file.fileModificationDate(), "Wed, 21 Oct 2015 07:28:00");
    // Files are kept under Caches/<host>/, here the loopback address of the test server.
    EXPECT_EQ(file.filePath().rfind(dir.path().string() + "/Caches/127.0.0.1/", 0), 0u) << file.filePath();
    EXPECT_FALSE(server.requests()[0].hasHeader("If-Modified-Since"));
    EXPECT_EQ(server.requests()[0].header("User-Agent"), "TealTest/2");

    // A second object for the same URL reuses the file; a 304 leaves it as it was.
    kvtest::HttpReply notModified;
    // A 304 counts as an end, not a failure. The second object maps to the same path, so it reads
    // the body stored by the first.
    notModified.status = 304;
    server.on("/s.js", notModified);
    TealCachedFile again(&r, U(server.url("/s.js")));
    EXPECT_EQ(again.filePath(), file.filePath());
    fetch(again, r);
    EXPECT_EQ(r.ended, 1);
    EXPECT_EQ(r.failed, 0);
    // The revalidation sends back the stored zone-less date.
    EXPECT_EQ(server.requests().back().header("If-Modified-Since"), "Wed, 21 Oct 2015 07:28:00");
    EXPECT_EQ(again.content(), "script();");

    // Both objects share one path, so invalidating one empties the other as well.
    again.invalidate();
    EXPECT_FALSE(file.hasContent());
}

TEST_F(TealCachedFileTest, ErrorStatusFailsWithoutErrorAndKeepsOldFile) {
    kvtest::HttpReply ok;
    ok.body = "v1";
    server.on("/f", ok);
    Recorder r;
    TealCachedFile file(&r, U(server.url("/f")));
    fetch(file, r);
    ASSERT_EQ(file.content(), "v1");

    kvtest::HttpReply missing;
    missing.status = 404;
    missing.body = "gone";
    server.on("/f", missing);
    fetch(file, r);
    EXPECT_EQ(r.failed, 1);
    // An HTTP error status is reported as a failure with no error object, and the content already
    // stored stays.
    EXPECT_FALSE(r.lastError.has_value());
    EXPECT_EQ(file.httpStatusCode(), 404);
    EXPECT_EQ(file.content(), "v1");
    EXPECT_FALSE(file.isFetching());
}

TEST_F(TealCachedFileTest, CacheBusterAndRedirects) {
    kvtest::HttpReply ok;
    ok.body = "end";
    server.on("/final", ok);
    server.redirect("/start", server.url("/final"));
    Recorder r;
    TealCachedFile file(&r, U(server.url("/start")));
    r.ended = 0;
    // The cache buster adds a "unique=" query item. The validate call that follows is ignored, so
    // /start is asked only once and only one end arrives.
    file.validateWithCacheBuster();
    file.validate();  // ignored while the first fetch runs
    ASSERT_TRUE(tealtest::spinUntil([&] { return r.done(); }));
    EXPECT_EQ(r.ended, 1);
    ASSERT_EQ(r.redirects.size(), 1u);
    // After the one recorded redirect, the destination reports the final URL.
    EXPECT_EQ(file.httpDestinationURL().absoluteString(), server.url("/final"));
    ASSERT_EQ(server.requestsFor("/start").size(), 1u);
    EXPECT_EQ(server.requestsFor("/start")[0].target.rfind("/start?unique=", 0), 0u);
}

TEST_F(TealCachedFileTest, RefusedRedirectStopsTheFetch) {
    server.redirect("/start", server.url("/final"));
    Recorder r;
    // The refusal's error (code 5) reaches the failure callback, /final is never requested and
    // nothing is stored.
    r.refuse = fnd::Error("Test", 5);
    TealCachedFile file(&r, U(server.url("/start")));
    fetch(file, r);
    EXPECT_EQ(r.failed, 1);
    ASSERT_TRUE(r.lastError.has_value());
    EXPECT_EQ(r.lastError->code, 5);
    EXPECT_TRUE(server.requestsFor("/final").empty());
    EXPECT_FALSE(file.hasContent());
}

TEST_F(TealCachedFileTest, HugeEndlessAndSilentBodiesEndTheFetchWithNothingKept) {
    // Each oversized body is the cap plus 4096 bytes. Whatever the framing, passing the cap fails
    // with DataLengthExceedsMaximum, keeps nothing and sends no end. A 100 KiB body fails under
    // the ping cap, while a body of exactly kMaxPageBytes is accepted, so the cap is inclusive.
    auto big = std::make_shared<const std::string>(std::size_t(TealCachedFile::kMaxPageBytes) + 4096, 'x');
    struct Case {
        const char* name;
        kvtest::HttpReply::Framing framing;
        std::shared_ptr<const std::string> body;
        std::int64_t cap;
        bool ok;
    };
    const Case cases[] = {
        {"page without a length", kvtest::HttpReply::Framing::NoLength, big, TealCachedFile::kMaxPageBytes, false},
        {"page with its length", kvtest::HttpReply::Framing::Length, big, TealCachedFile::kMaxPageBytes, false},
        {"chunked page", kvtest::HttpReply::Framing::Chunked, big, TealCachedFile::kMaxPageBytes, false},
        {"ping of a page's size", kvtest::HttpReply::Framing::NoLength,
         std::make_shared<const std::string>(100 << 10, 'p'), TealCachedFile::kMaxPingBytes, false},
        {"page just under its cap", kvtest::HttpReply::Framing::NoLength,
         std::make_shared<const std::string>(std::size_t(TealCachedFile::kMaxPageBytes), 'y'),
         TealCachedFile::kMaxPageBytes, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        kvtest::HttpReply reply;
        reply.framing = c.framing;
        reply.chunkSize = 64 << 10;
        reply.sharedBody = c.body;
        server.on("/big", reply);
        Recorder r;
        TealCachedFile file(&r, U(server.url("/big")), c.cap);
        fetch(file, r);
        EXPECT_EQ(r.ended, c.ok ? 1 : 0);
        EXPECT_EQ(file.hasContent(), c.ok);
        if (!c.ok) {
            ASSERT_TRUE(r.lastError.has_value());
            EXPECT_EQ(r.lastError->code, int(fnd::URLErrorCode::DataLengthExceedsMaximum));
        }
    }

    // A peer that sends a little and then nothing ends at the time-out, on the test's clock.
    auto clock = std::make_shared<fnd::ManualClock>(1000.0);
    // Time-outs are measured on the shared clock, so a ManualClock lets the test jump past
    // kTimeout without waiting.
    fnd::setSharedClock(clock);
    kvtest::HttpReply stalled;
    stalled.body = std::string(1000, 's');
    stalled.stallAfterBytes = 10;
    server.on("/stalled", stalled);
    Recorder r;
    TealCachedFile file(&r, U(server.url("/stalled")));
    file.validate();
    // The clock jumps only once the server holds the request, so the jump lands while the fetch is
    // waiting for more bytes.
    ASSERT_TRUE(tealtest::spinUntil([&] { return !server.requestsFor("/stalled").empty(); }));
    clock->advance(TealCachedFile::kTimeout + 1);
    ASSERT_TRUE(tealtest::spinUntil([&] { return r.done(); }));
    // The stall is released before the clock is restored, letting the server finish and leaving
    // later tests on the real clock.
    server.releaseStalls();
    fnd::setSharedClock(nullptr);
    EXPECT_EQ(r.failed, 1);
    ASSERT_TRUE(r.lastError.has_value());
    EXPECT_EQ(r.lastError->code, int(fnd::URLErrorCode::TimedOut));
    EXPECT_FALSE(file.isFetching());
    EXPECT_FALSE(file.hasContent());
}

// No server here: a test peer stopped right after it started can stall in its shutdown.
TEST(TealCachedFile, HostileHostsStayInsideTheCachesFolder) {
    kvtest::TempDir dir;
    TealCachedFile::setCachesFolderForTesting(dir.path().string() + "/Caches");
    Recorder r;
    const std::string caches = dir.path().string() + "/Caches/";
    // Texts that do not parse are skipped. For the rest, the path must start inside Caches/ and
    // hold at most one "/" after it, a host folder and then a name. The folder name must not be
    // only dots, so "." or ".." can never climb out.
    for (const char* text : {"http://../x", "http://./x", "file:///etc/passwd", "http://a%2F..%2Fb/x"}) {
        std::optional<fnd::URL> url = fnd::URL::parse(text);
        if (!url) continue;
        TealCachedFile file(&r, *url);
        std::string rest = file.filePath().substr(caches.size());
        EXPECT_EQ(file.filePath().rfind(caches, 0), 0u) << text;
        EXPECT_EQ(rest.find('/'), rest.rfind('/')) << text << " -> " << rest;
        EXPECT_NE(rest.substr(0, rest.find('/')).find_first_not_of('.'), std::string::npos) << text;
    }
    TealCachedFile::setCachesFolderForTesting("");
}

}  // namespace
