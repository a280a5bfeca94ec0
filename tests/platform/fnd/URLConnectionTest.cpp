// URL loading against a local peer on 127.0.0.1. A time-out that must not come before some
// bytes have arrived runs on a manual clock; a short real one only where nothing is to arrive.
// Every other wait ends as soon as its condition holds.
#include "fnd/URLConnection.h"

#include <curl/curl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <thread>

#include "fnd/Clock.h"
#include "fnd/HTTPCookieStorage.h"
#include "fnd/RunLoop.h"
#include "fnd/URLError.h"
#include "LoopTestHelpers.h"
#include <future>
#include <atomic>
#include "support/HttpTestServer.h"
#include "support/TestSupport.h"

using namespace fnd;
using kvtest::HttpReply;
using kvtest::HttpTestServer;

namespace {

// Records every callback in order.
struct Recorder : URLConnectionDelegate {
    // Callback names in arrival order; runs of consecutive data or sent callbacks fold into one
    // entry, so a 300 KiB body read in many pieces still shows as a single "data" between
    // "response" and "finish".
    std::vector<std::string> events;
    // Every response delivered, kept in order; http() looks only at the last one.
    std::vector<std::shared_ptr<const URLResponse>> responses;
    std::vector<std::pair<std::string, int>> willSend;  // URL asked for, redirect status (0: first)
    std::string body;
    std::optional<Error> error;
    // Values from the latest didSendBodyData call; expectedToSend stays -1 when no upload progress
    // was ever reported.
    std::int64_t lastTotalSent = 0, expectedToSend = -1;
    // Cleared by any report whose n is not positive or whose total grew by less than n; with a
    // previous total of 100 and n = 50, a total of 140 fails because 140 < 100 + 50.
    bool sentMonotonic = true;
    // Set by either finish or fail, so load() and the tests can wait on a single flag however the
    // load ends.
    bool done = false;
    // Thread of the most recent willSendRequest call, compared by the tests against the thread
    // whose loop should deliver callbacks.
    std::thread::id thread;
    // Optional hooks that let a test act from inside a callback (substitute, decline or cancel);
    // without them the recorder only records.
    std::function<std::optional<URLRequest>(URLConnection&, const URLRequest&, const URLResponse*)> onWillSend;
    std::function<void(URLConnection&)> onResponse;
    std::function<void(URLConnection&)> onData;
    // Answer given when asked to authenticate against a protection space; trustAsked counts how
    // many times that question came.
    bool wantsToTrust = false;
    int trustAsked = 0;

    // Records the request and then lets onWillSend decide; with no hook the request goes out
    // unchanged, so every redirect is followed.
    std::optional<URLRequest> willSendRequest(URLConnection& c, const URLRequest& r, const URLResponse* redirect) override {
        thread = std::this_thread::get_id();
        events.push_back(redirect ? "redirect" : "willSend");
        // Status 0 marks the first request and also a redirect whose response is not HTTP, so
        // pairs compare directly against (url, status).
        willSend.emplace_back(r.url().absoluteString(), redirect && redirect->asHTTP() ? redirect->asHTTP()->statusCode() : 0);
        if (onWillSend) return onWillSend(c, r, redirect);
        return r;
    }
    // Stores the shared response so its headers and URL can be checked after the load has ended.
    void didReceiveResponse(URLConnection& c, const std::shared_ptr<const URLResponse>& r) override {
        events.push_back("response");
        responses.push_back(r);
        if (onResponse) onResponse(c);
    }
    // Appends each piece of data, so the final body can be compared byte for byte with what the
    // server sent.
    void didReceiveData(URLConnection& c, const Data& d) override {
        if (events.empty() || events.back() != "data") events.push_back("data");
        body.append(d.begin(), d.end());
        if (onData) onData(c);
    }
    // Checks that byte counts only grow, and keeps the last total and expected size for comparison
    // with the payload length.
    void didSendBodyData(URLConnection&, std::int64_t n, std::int64_t total, std::int64_t expected) override {
        if (events.empty() || events.back() != "sent") events.push_back("sent");
        if (n <= 0 || total < lastTotalSent + n) sentMonotonic = false;
        lastTotalSent = total;
        expectedToSend = expected;
    }
    // Finish and fail both end the load; each test expects exactly one of them as the last event.
    void didFinishLoading(URLConnection&) override {
        events.push_back("finish");
        done = true;
    }
    // Keeps a copy of the error so its code, domain and userInfo can still be read after the
    // connection is gone.
    void didFailWithError(URLConnection&, const Error& e) override {
        events.push_back("fail");
        error = e;
        done = true;
    }
    // Only an https load should ever ask this, which the expectation inside checks at the moment
    // the question comes.
    bool canAuthenticateAgainstProtectionSpace(URLConnection&, const URLProtectionSpace& space) override {
        ++trustAsked;
        EXPECT_EQ(space.protocol, "https");
        return wantsToTrust;
    }

    // Null when nothing has been received yet or when the last response is not HTTP, as with a
    // file URL.
    const HTTPURLResponse* http() const { return responses.empty() ? nullptr : responses.back()->asHTTP(); }
    // Gives 0 when the load did not fail, so tests can compare it with an expected error code
    // without checking error first.
    std::int64_t errorCode() const { return error ? error->code : 0; }
};

// A string that does not parse records a test failure naming it and yields a default URL, so the
// test goes on and fails later where it matters.
URL url(const std::string& s) {
    auto u = URL::parse(s);
    EXPECT_TRUE(u) << s;
    return u ? *u : URL();
}

// Starts a load on this thread and runs the loop until it ends.
std::shared_ptr<Recorder> load(const URLRequest& request, std::shared_ptr<Recorder> rec = nullptr) {
    // A caller may pass its own recorder with hooks already set; otherwise a plain one is made.
    if (!rec) rec = std::make_shared<Recorder>();
    // The connection is held only until the loop has run, and a load that never ends still returns
    // its recorder after the failed expectation.
    auto conn = URLConnection::make(request, rec);
    EXPECT_TRUE(kvtest::runLoopUntil([&] { return rec->done; })) << "load did not end";
    return rec;
}

// Shorthand for a plain GET of a URL string with no hooks.
std::shared_ptr<Recorder> load(const std::string& s) { return load(URLRequest(url(s))); }

// Fills n bytes with lowercase letters that shift every 251 bytes, so lost, repeated or reordered
// pieces change the content; i = 0 gives 'a', i = 1 gives 'h', and i = 251 gives (1757 + 1) % 26 =
// 16, 'q', where without the shift it would be 'p'.
std::string pattern(size_t n) {
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>('a' + (i * 7 + i / 251) % 26);
    return s;
}

// Runs this thread's loop until pred() holds, whatever clock is shared: runOnce(0) never waits,
// so a failure cannot hang on a manual clock that stands still.
template <class Pred>
bool runUntilOnAnyClock(Pred pred) {
    // The deadline is taken from the steady clock, not the shared one, so the wait is bounded even
    // while a manual shared clock stands still.
    auto end = std::chrono::steady_clock::now() + kvtest::kHangBound;
    while (!pred() && std::chrono::steady_clock::now() < end) {
        RunLoop::current().runOnce(0);
        // Yielding gives the server threads time to act between turns of this busy loop.
        std::this_thread::yield();
    }
    return pred();
}

// Shares a manual clock for a test's length, then the clock that was shared before.
class ManualClockScope {
public:
    // saved_ is initialised before clock_ because it is declared first, so the clock that was
    // shared before is captured before the manual one replaces it.
    ManualClockScope() : saved_(sharedClock()), clock_(std::make_shared<ManualClock>(1000)) { setSharedClock(clock_); }
    // Restores the previous clock even when an assertion ends the test early, so later tests never
    // run on a stopped clock.
    ~ManualClockScope() { setSharedClock(saved_); }
    // Copies are deleted so the saved clock is restored exactly once.
    ManualClockScope(const ManualClockScope&) = delete;
    ManualClockScope& operator=(const ManualClockScope&) = delete;
    // Lets a test write clock->advance(seconds) to move the shared time.
    ManualClock* operator->() const { return clock_.get(); }

private:
    std::shared_ptr<Clock> saved_;
    std::shared_ptr<ManualClock> clock_;
};

class URLConnectionTest : public ::testing::Test {
protected:
    HttpTestServer server;
    // Every test here needs the local HTTP peer; without it the test stops at once instead of
    // failing on each load.
    void SetUp() override { ASSERT_TRUE(server.isRunning()); }
};

TEST_F(URLConnectionTest, GetDeliversCallbacksInOrder) {
    // A 300 KiB body arrives in many reads, which checks both that the pieces are joined in order
    // and that they fold into one "data" event.
    std::string body = pattern(300 * 1024);
    HttpReply r;
    r.body = body;
    r.contentType = "text/html; charset=utf-8";
    r.headers = {{"X-Custom", "yes"}, {"ETag", "\"v1\""}};
    server.on("/page.html", r);

    // The query must reach the server and the fragment must not, as the request target check at
    // the end shows.
    auto rec = load(server.url("/page.html?q=1#top"));
    ASSERT_FALSE(rec->error) << rec->error->localizedDescription();
    EXPECT_EQ(rec->events, (std::vector<std::string>{"willSend", "response", "data", "finish"}));
    EXPECT_EQ(rec->body, body);
    ASSERT_NE(rec->http(), nullptr);
    EXPECT_EQ(rec->http()->statusCode(), 200);
    // The reply carries its length, so expectedContentLength equals the exact body size rather
    // than -1.
    EXPECT_EQ(rec->http()->expectedContentLength(), static_cast<std::int64_t>(body.size()));
    // The Content-Type value is split into its type and its charset parameter.
    EXPECT_EQ(rec->http()->mimeType(), "text/html");
    EXPECT_EQ(rec->http()->textEncodingName(), "utf-8");
    // Header lookup ignores case: "x-custom" and "ETAG" find the fields the server sent as
    // "X-Custom" and "ETag".
    EXPECT_EQ(rec->http()->valueForHTTPHeaderField("x-custom"), "yes");
    EXPECT_EQ(rec->http()->valueForHTTPHeaderField("ETAG"), "\"v1\"");
    EXPECT_EQ(rec->http()->url().path(), "/page.html");
    EXPECT_EQ(rec->thread, std::this_thread::get_id());

    auto seen = server.requestsFor("/page.html");
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].method, "GET");
    EXPECT_EQ(seen[0].target, "/page.html?q=1");  // the fragment stays local
    EXPECT_EQ(seen[0].header("User-Agent"), "Korvane");
    // A GET carries no body, so no Expect header should be sent with it.
    EXPECT_FALSE(seen[0].hasHeader("Expect"));
}

TEST_F(URLConnectionTest, BodiesWithoutALength) {
    // 200 * 1024 + 3 = 204803 bytes with 4000-byte chunks gives 51 full chunks of 204000 bytes and
    // a last one of 803, so an uneven final chunk is covered.
    std::string body = pattern(200 * 1024 + 3);
    HttpReply chunked;
    chunked.body = body;
    chunked.framing = HttpReply::Framing::Chunked;
    chunked.chunkSize = 4000;
    server.on("/chunked", chunked);
    // Same body, now ended by the server closing the connection instead of by chunk framing.
    HttpReply closed = chunked;
    closed.framing = HttpReply::Framing::NoLength;
    server.on("/closed", closed);
    HttpReply empty;
    server.on("/empty", empty);

    // Neither framing states a length up front, so both report -1 yet must still deliver the whole
    // body.
    for (const char* path : {"/chunked", "/closed"}) {
        auto rec = load(server.url(path));
        ASSERT_FALSE(rec->error) << path;
        EXPECT_EQ(rec->http()->expectedContentLength(), -1) << path;
        EXPECT_EQ(rec->body.size(), body.size()) << path;
        EXPECT_EQ(rec->body, body) << path;
    }
    // An empty reply delivers no data at all, so no "data" event appears between response and
    // finish, and its stated length is 0.
    auto rec = load(server.url("/empty"));
    EXPECT_EQ(rec->events, (std::vector<std::string>{"willSend", "response", "finish"}));
    EXPECT_EQ(rec->http()->expectedContentLength(), 0);
}

TEST_F(URLConnectionTest, HttpErrorStatusIsAResponseNotAFailure) {
    HttpReply r;
    r.status = 404;
    r.body = "{\"error\":\"nope\"}";
    r.contentType = "application/json";
    server.on("/missing", r);
    auto rec = load(server.url("/missing"));
    // A 404 arrives as an ordinary response with its body; the load does not fail.
    EXPECT_FALSE(rec->error);
    EXPECT_EQ(rec->http()->statusCode(), 404);
    EXPECT_EQ(rec->body, r.body);
}

TEST_F(URLConnectionTest, RedirectsAskTheDelegateAndFollow) {
    // The first redirect gives a relative Location with a query, the second an absolute URL, so
    // both forms are resolved.
    server.redirect("/r1", "/r2?from=1", 302);
    server.redirect("/r2", server.url("/final"), 301);
    HttpReply fin;
    fin.body = "landed";
    server.on("/final", fin);

    auto rec = load(server.url("/r1"));
    ASSERT_FALSE(rec->error);
    // Each hop asks the delegate again with the redirect response, and only the final response is
    // delivered.
    EXPECT_EQ(rec->events, (std::vector<std::string>{"willSend", "redirect", "redirect", "response", "data", "finish"}));
    ASSERT_EQ(rec->willSend.size(), 3u);
    EXPECT_EQ(rec->willSend[0], std::make_pair(server.url("/r1"), 0));
    EXPECT_EQ(rec->willSend[1], std::make_pair(server.url("/r2?from=1"), 302));
    EXPECT_EQ(rec->willSend[2], std::make_pair(server.url("/final"), 301));
    EXPECT_EQ(rec->body, "landed");  // nothing of the redirect bodies
    EXPECT_EQ(rec->http()->url().absoluteString(), server.url("/final"));
}

TEST_F(URLConnectionTest, DeclinedRedirectDeliversTheRedirectResponse) {
    server.redirect("/r", "/target", 302);
    auto rec = std::make_shared<Recorder>();
    rec->onWillSend = [](URLConnection&, const URLRequest& r, const URLResponse* redirect) -> std::optional<URLRequest> {
        // Declining a redirect makes the 302 itself the final response, with its own body.
        if (redirect) return std::nullopt;
        return r;
    };
    load(URLRequest(url(server.url("/r"))), rec);
    ASSERT_FALSE(rec->error);
    EXPECT_EQ(rec->events, (std::vector<std::string>{"willSend", "redirect", "response", "data", "finish"}));
    EXPECT_EQ(rec->http()->statusCode(), 302);
    EXPECT_EQ(rec->body, "moved");
    // The declined target was never requested.
    EXPECT_TRUE(server.requestsFor("/target").empty());

    // A redirect without a body, declined, still ends with finish.
    HttpReply bare;
    bare.status = 307;
    bare.headers = {{"Location", "/target"}};
    server.on("/bare", bare);
    auto rec2 = std::make_shared<Recorder>();
    // The same declining hook, reused for a redirect that has no body at all.
    rec2->onWillSend = rec->onWillSend;
    load(URLRequest(url(server.url("/bare"))), rec2);
    EXPECT_EQ(rec2->events, (std::vector<std::string>{"willSend", "redirect", "response", "finish"}));
    EXPECT_EQ(rec2->http()->statusCode(), 307);
}

TEST_F(URLConnectionTest, DelegateSubstitutesRequestsOrStopsBeforeTheFirst) {
    HttpReply other;
    other.body = "other";
    server.on("/other", other);
    server.redirect("/r", "/target");
    auto rec = std::make_shared<Recorder>();
    // Captures server by reference so the substitute can point at the same peer; the original
    // request is kept, only redirects are replaced.
    rec->onWillSend = [&](URLConnection&, const URLRequest& r, const URLResponse* redirect) -> std::optional<URLRequest> {
        if (!redirect) return r;
        URLRequest sub(url(server.url("/other")));
        // The extra header proves the substituted request, not a copy of the redirect, is what
        // went out.
        sub.setValue("1", "X-Substituted");
        return sub;
    };
    load(URLRequest(url(server.url("/r"))), rec);
    EXPECT_EQ(rec->body, "other");
    ASSERT_EQ(server.requestsFor("/other").size(), 1u);
    EXPECT_EQ(server.requestsFor("/other")[0].header("X-Substituted"), "1");
    EXPECT_TRUE(server.requestsFor("/target").empty());

    // nullopt before the first request: nothing is sent and nothing more is said.
    auto quiet = std::make_shared<Recorder>();
    quiet->onWillSend = [](URLConnection&, const URLRequest&, const URLResponse*) { return std::nullopt; };
    auto conn = URLConnection::make(URLRequest(url(server.url("/other"))), quiet);
    // Waits for the first callback and then drains the loop, so any later callback would have
    // shown up before the check.
    ASSERT_TRUE(kvtest::runLoopUntil([&] { return !quiet->events.empty(); }));
    RunLoop::current().runUntilIdle();
    EXPECT_EQ(quiet->events, (std::vector<std::string>{"willSend"}));
    // The single request is the one from the substitution above; the declined load sent nothing.
    EXPECT_EQ(server.requestsFor("/other").size(), 1u);
}

TEST_F(URLConnectionTest, RedirectMethodRules) {
    struct Case {
        int status;
        const char* expectMethod;
        bool bodyKept;
    };
    // 301, 302 and 303 turn a POST into a GET without body; 307 and 308 keep both the method and
    // the body.
    const Case cases[] = {{301, "GET", false}, {302, "GET", false}, {303, "GET", false},
                          {307, "POST", true}, {308, "POST", true}};
    HttpReply ok;
    ok.body = "ok";
    server.on("/landing", ok);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.status);
        std::string from = "/post" + std::to_string(c.status);
        server.redirect(from, "/landing", c.status);
        // /landing is shared by every case, so each case counts from what was there before it.
        size_t before = server.requestsFor("/landing").size();
        URLRequest req(url(server.url(from)));
        req.setHTTPMethod("POST");
        req.setHTTPBody(Data{'k', '=', 'v'});
        req.setValue("application/x-www-form-urlencoded", "Content-Type");
        auto rec = load(req);
        ASSERT_FALSE(rec->error);
        auto landed = server.requestsFor("/landing");
        ASSERT_EQ(landed.size(), before + 1);
        EXPECT_EQ(landed.back().method, c.expectMethod);
        EXPECT_EQ(landed.back().body, c.bodyKept ? "k=v" : "");
        // The redirecting endpoint itself always got the original body, whatever happens on the
        // next hop.
        EXPECT_EQ(server.requestsFor(from).back().body, "k=v");
    }
}

// The other server listens on its own port, so it is a different origin from server even on the
// same host.
TEST_F(URLConnectionTest, CredentialsDoNotFollowARedirectToAnotherOrigin) {
    HttpTestServer other;
    ASSERT_TRUE(other.isRunning());
    HttpReply ok;
    ok.body = "ok";
    other.on("/there", ok);
    server.on("/here", ok);
    server.redirect("/away", other.url("/there"));
    server.redirect("/stay", "/here");
    for (const char* from : {"/away", "/stay"}) {
        URLRequest req(url(server.url(from)));
        req.setValue("Bearer secret-token", "Authorization");
        req.setValue("1", "X-Plain");
        auto rec = load(req);
        ASSERT_FALSE(rec->error);
    }
    auto there = other.requestsFor("/there");
    ASSERT_EQ(there.size(), 1u);
    // Authorization is dropped when crossing to another origin, while an ordinary header is
    // carried over.
    EXPECT_FALSE(there[0].hasHeader("Authorization"));
    EXPECT_EQ(there[0].header("X-Plain"), "1");
    auto here = server.requestsFor("/here");
    ASSERT_EQ(here.size(), 1u);
    // A same-origin redirect keeps Authorization.
    EXPECT_EQ(here[0].header("Authorization"), "Bearer secret-token");
}

TEST_F(URLConnectionTest, RedirectLimitsAndSchemes) {
    server.redirect("/loop", "/loop");
    URLRequest req(url(server.url("/loop")));
    // With at most 3 redirects the first request and 3 followed hops make 4 requests; the fourth
    // redirect is not followed and the load fails.
    req.setMaximumRedirects(3);
    auto rec = load(req);
    EXPECT_EQ(rec->errorCode(), static_cast<int>(URLErrorCode::HTTPTooManyRedirects));
    EXPECT_EQ(server.requestsFor("/loop").size(), 4u);

    // A server cannot send the loader into the local file system.
    kvtest::TempDir dir;
    kvtest::writeFile(dir / "secret.txt", "local secret");
    // A redirect to a file URL ends in UnsupportedURL, and the file's content never reaches the
    // delegate.
    server.redirect("/tofile", "file://" + dir.str() + "/secret.txt");
    auto f = load(server.url("/tofile"));
    EXPECT_EQ(f->errorCode(), static_cast<int>(URLErrorCode::UnsupportedURL));
    EXPECT_EQ(f->body.find("local secret"), std::string::npos);
}

TEST_F(URLConnectionTest, UploadsReportProgressBeforeTheResponse) {
    // 3 * 1024 * 1024 + 17 = 3145745 bytes, large enough to be sent in several progress steps.
    std::string payload = pattern(3 * 1024 * 1024 + 17);
    // The handler answers with the number of body bytes it received, so the response body shows
    // how much arrived.
    server.on("/upload", kvtest::HttpTestServer::Handler([](const kvtest::HttpRequestRecord& r) {
                  HttpReply reply;
                  reply.body = std::to_string(r.body.size());
                  return reply;
              }));
    URLRequest req(url(server.url("/upload")));
    req.setHTTPMethod("POST");
    req.setHTTPBody(Data(payload.begin(), payload.end()));
    req.setValue("999", "Content-Length");  // the real length is what goes out
    req.setValue("application/octet-stream", "Content-Type");
    auto rec = load(req);
    ASSERT_FALSE(rec->error) << rec->error->localizedDescription();
    EXPECT_EQ(rec->events.front(), "willSend");
    auto sent = std::find(rec->events.begin(), rec->events.end(), "sent");
    auto resp = std::find(rec->events.begin(), rec->events.end(), "response");
    // Progress on the upload comes before any response, since the body is sent before the reply is
    // read.
    EXPECT_TRUE(sent < resp);
    EXPECT_TRUE(rec->sentMonotonic);
    EXPECT_EQ(rec->lastTotalSent, static_cast<std::int64_t>(payload.size()));
    // Both the last total and the expected size equal the real payload length, not the
    // Content-Length value set by hand.
    EXPECT_EQ(rec->expectedToSend, static_cast<std::int64_t>(payload.size()));
    EXPECT_EQ(rec->body, std::to_string(payload.size())) << rec->http()->statusCode();
    auto seen = server.requestsFor("/upload");
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].body, payload);
}

TEST_F(URLConnectionTest, BodyStreamFromAFile) {
    kvtest::TempDir dir;
    std::string payload = pattern(700 * 1024);
    kvtest::writeFile(dir / "body.bin", payload);
    server.on("/put", HttpReply{});
    URLRequest req(url(server.url("/put")));
    req.setHTTPMethod("PUT");
    req.setValue("application/octet-stream", "Content-Type");
    // The body is read from a file on disk instead of from memory.
    req.setHTTPBodyStreamFile((dir / "body.bin").string());
    auto rec = load(req);
    ASSERT_FALSE(rec->error);
    auto seen = server.requestsFor("/put");
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].method, "PUT");
    EXPECT_EQ(seen[0].body, payload);
    EXPECT_EQ(rec->lastTotalSent, static_cast<std::int64_t>(payload.size()));

    // The same request with a file that does not exist fails before anything reaches the server,
    // so the count of /put requests stays at 1.
    req.setHTTPBodyStreamFile((dir / "missing.bin").string());
    auto missing = load(req);
    EXPECT_EQ(missing->errorCode(), static_cast<int>(URLErrorCode::RequestBodyStreamExhausted));
    EXPECT_EQ(server.requestsFor("/put").size(), 1u);
}

// The silence is measured on the shared clock: the test moves a manual one, so what arrives
// before the silence is in, however slow the machine, before the time-out can come.
TEST_F(URLConnectionTest, SilenceTimesOut) {
    HttpReply silent;
    // This reply never sends headers; the half reply sends 20000 of its 50000 bytes and then goes
    // quiet.
    silent.stallBeforeHeaders = true;
    server.on("/silent", silent);
    HttpReply half;
    half.body = pattern(50000);
    half.stallAfterBytes = 20000;
    server.on("/half", half);
    // Set up after the routes and kept to the end of the test, so both time-outs below run on the
    // manual clock.
    ManualClockScope clock;

    URLRequest req(url(server.url("/silent")));
    // A 0.2 second time-out measured on the manual clock, which moves only when the test advances
    // it.
    req.setTimeoutInterval(0.2);
    auto rec = std::make_shared<Recorder>();
    auto conn = URLConnection::make(req, rec);
    // Waits in real time until the server has the request, so the silence starts before the clock
    // moves.
    EXPECT_TRUE(runUntilOnAnyClock([&] { return server.requestsFor("/silent").size() == 1; }));
    RunLoop::current().runUntilIdle();
    // 0.15 of 0.2 seconds have passed, so the load must still be waiting.
    clock->advance(0.15);
    RunLoop::current().runUntilIdle();
    EXPECT_FALSE(rec->done) << "0.15 of 0.2 seconds";
    // 0.15 + 0.1 = 0.25, past 0.2, so the time-out fires on the next turns of the loop.
    clock->advance(0.1);
    EXPECT_TRUE(runUntilOnAnyClock([&] { return rec->done; }));
    EXPECT_EQ(rec->events, (std::vector<std::string>{"willSend", "fail"}));
    EXPECT_EQ(rec->errorCode(), static_cast<int>(URLErrorCode::TimedOut));
    ASSERT_TRUE(rec->error);
    EXPECT_EQ(rec->error->domain, kURLErrorDomain);
    EXPECT_EQ(rec->error->localizedDescription(), "The request timed out.");
    // The failing URL in userInfo is the one that was asked for.
    EXPECT_EQ(*rec->error->userInfo.at(kURLErrorFailingURLStringKey).string(), server.url("/silent"));

    URLRequest req2(url(server.url("/half")));
    req2.setTimeoutInterval(0.2);
    auto rec2 = std::make_shared<Recorder>();
    auto conn2 = URLConnection::make(req2, rec2);
    // Waits until all 20000 bytes before the stall have been delivered, then lets the loop settle.
    EXPECT_TRUE(runUntilOnAnyClock([&] { return rec2->body.size() >= 20000u; }));
    RunLoop::current().runUntilIdle();
    EXPECT_FALSE(rec2->done);
    // 0.25 seconds of silence after the last bytes passes the 0.2 second limit.
    clock->advance(0.25);
    EXPECT_TRUE(runUntilOnAnyClock([&] { return rec2->done; }));
    EXPECT_EQ(rec2->errorCode(), static_cast<int>(URLErrorCode::TimedOut));
    EXPECT_EQ(rec2->body.size(), 20000u);  // what came before the silence was delivered
    // Lets the stalled server replies end so the server can stop.
    server.releaseStalls();
}

TEST_F(URLConnectionTest, TransportFailuresMapToTheirCodes) {
    HttpReply cut;
    cut.body = pattern(40000);
    // The server closes the connection after 1000 of 40000 bytes.
    cut.dropAfterBytes = 1000;
    server.on("/cut", cut);
    auto rec = load(server.url("/cut"));
    EXPECT_EQ(rec->errorCode(), static_cast<int>(URLErrorCode::NetworkConnectionLost));

    // A port nobody listens on.
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    socklen_t len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    int port = ntohs(a.sin_port);
    ::close(fd);
    auto refused = load("http://127.0.0.1:" + std::to_string(port) + "/x");
    EXPECT_EQ(refused->errorCode(), static_cast<int>(URLErrorCode::CannotConnectToHost));

    // A scheme the loader does not speak, and an http URL without a host, may fail as either
    // UnsupportedURL or BadURL.
    for (const char* s : {"ftp://127.0.0.1/x", "mailto:someone@example.com", "http:///nohost"}) {
        auto u = load(s);
        EXPECT_TRUE(u->errorCode() == static_cast<int>(URLErrorCode::UnsupportedURL) ||
                    u->errorCode() == static_cast<int>(URLErrorCode::BadURL))
            << s << " " << u->errorCode();
    }
}

TEST_F(URLConnectionTest, ResponseSizeLimit) {
    HttpReply big;
    big.body = pattern(100000);
    server.on("/big", big);
    HttpReply stream = big;
    stream.framing = HttpReply::Framing::Chunked;
    stream.chunkSize = 10000;
    server.on("/stream", stream);

    URLRequest req(url(server.url("/big")));
    // A 100000-byte body with a stated length over the 50000 limit is refused before any response
    // is delivered.
    req.setMaximumResponseLength(50000);
    auto rec = load(req);
    EXPECT_EQ(rec->errorCode(), static_cast<int>(URLErrorCode::DataLengthExceedsMaximum));
    EXPECT_TRUE(rec->responses.empty()) << "a promised length over the limit is refused up front";

    // The same limit on a chunked reply whose length is unknown ends the load once too much has
    // come, having delivered no more than 50000 bytes.
    req.setURL(url(server.url("/stream")));
    auto rec2 = load(req);
    EXPECT_EQ(rec2->errorCode(), static_cast<int>(URLErrorCode::DataLengthExceedsMaximum));
    EXPECT_LE(rec2->body.size(), 50000u);

    // A limit equal to the body size lets the whole 100000 bytes through.
    req.setMaximumResponseLength(100000);  // exactly the size is fine
    auto rec3 = load(req);
    EXPECT_FALSE(rec3->error);
    EXPECT_EQ(rec3->body.size(), 100000u);
}

// Runs the loop until a fresh load of `path` has ended: many turns in which a load that should
// be silent would have spoken.
void drainWith(HttpTestServer& server, const std::string& path) {
    // A load that ends proves the loop has turned many times, each one a chance for a cancelled
    // load to speak.
    auto marker = load(server.url(path));
    EXPECT_TRUE(marker->done);
}

TEST_F(URLConnectionTest, CancelStopsEveryCallback) {
    HttpReply big;
    big.body = pattern(4 * 1024 * 1024);
    server.on("/big", big);
    server.on("/marker", HttpReply{});

    // From inside a callback.
    auto rec = std::make_shared<Recorder>();
    // Cancelling from didReceiveResponse is not reported as a failure; nothing more is delivered
    // after the response.
    rec->onResponse = [](URLConnection& c) { c.cancel(); };
    auto conn = URLConnection::make(URLRequest(url(server.url("/big"))), rec);
    ASSERT_TRUE(kvtest::runLoopUntil([&] { return !rec->responses.empty() || rec->done; }));
    ASSERT_FALSE(rec->error) << rec->error->code << " " << rec->error->userInfo[kURLErrorDebugDescriptionKey].debugDescription();
    drainWith(server, "/marker");
    EXPECT_EQ(rec->events, (std::vector<std::string>{"willSend", "response"}));

    // In the middle of the data.
    auto mid = std::make_shared<Recorder>();
    // Cancelling from didReceiveData stops the body where it was; the size seen right after the
    // first data must not grow.
    mid->onData = [](URLConnection& c) { c.cancel(); };
    auto conn2 = URLConnection::make(URLRequest(url(server.url("/big"))), mid);
    ASSERT_TRUE(kvtest::runLoopUntil([&] { return !mid->body.empty(); }));
    size_t got = mid->body.size();
    drainWith(server, "/marker");
    EXPECT_EQ(mid->body.size(), got);
    EXPECT_EQ(mid->events.back(), "data");

    // Before it began, and twice.
    auto early = std::make_shared<Recorder>();
    auto conn3 = URLConnection::make(URLRequest(url(server.url("/big"))), early);
    // Cancelling before the loop ran means not even willSendRequest comes; a second cancel does
    // nothing more.
    conn3->cancel();
    conn3->cancel();
    drainWith(server, "/marker");
    EXPECT_TRUE(early->events.empty());

    // From another thread while the load runs here.
    auto remote = std::make_shared<Recorder>();
    std::shared_ptr<URLConnection> conn4;
    std::atomic<bool> cancelled{false};
    // The response callback starts another thread to cancel and spins until that cancel has
    // returned, so cancel must finish while this thread's loop is blocked inside the callback.
    remote->onResponse = [&](URLConnection& c) {
        std::thread([&c, &cancelled] {
            c.cancel();
            cancelled = true;
        }).detach();
        ASSERT_TRUE(kvtest::spinUntil([&] { return cancelled.load(); }));
    };
    conn4 = URLConnection::make(URLRequest(url(server.url("/big"))), remote);
    // Waits for the cross-thread cancel; afterwards only willSend and response may have been
    // recorded.
    ASSERT_TRUE(kvtest::runLoopUntil([&] { return cancelled.load(); }));
    drainWith(server, "/marker");
    EXPECT_EQ(remote->events, (std::vector<std::string>{"willSend", "response"}));
}

TEST_F(URLConnectionTest, ADelegateThatDiesEndsTheLoadQuietly) {
    HttpReply big;
    big.body = pattern(2 * 1024 * 1024);
    server.on("/big", big);
    server.on("/marker", HttpReply{});
    auto rec = std::make_shared<Recorder>();
    // The weak pointer shows whether the connection keeps the delegate alive.
    std::weak_ptr<Recorder> weak = rec;
    bool sawResponse = false;
    rec->onResponse = [&](URLConnection&) { sawResponse = true; };
    auto conn = URLConnection::make(URLRequest(url(server.url("/big"))), rec);
    ASSERT_TRUE(kvtest::runLoopUntil([&] { return sawResponse; }));
    // Dropping the only strong reference destroys the recorder, which shows the connection held it
    // weakly.
    rec.reset();
    EXPECT_TRUE(weak.expired());
    // The load goes on with its delegate gone, and nothing must be delivered to it.
    drainWith(server, "/marker");  // no crash, nothing delivered to a dead object
}

TEST_F(URLConnectionTest, RunsOnTheLoopItWasScheduledIn) {
    HttpReply r;
    r.body = "from afar";
    server.on("/x", r);
    std::promise<RunLoop*> loopReady;
    std::atomic<bool> stop{false};
    std::thread::id workerId;
    // A worker thread runs its own loop until told to stop, and hands back that loop.
    kvtest::BoundedThread worker([&] {
        workerId = std::this_thread::get_id();
        loopReady.set_value(&RunLoop::current());
        while (!stop.load()) RunLoop::current().runOnce(0.05);
    });
    RunLoop* loop = loopReady.get_future().get();

    auto rec = std::make_shared<Recorder>();
    rec->onData = [&](URLConnection&) {};
    // Made with false so the load does not start here; it is moved to the worker's loop first and
    // started below.
    auto conn = URLConnection::make(URLRequest(url(server.url("/x"))), rec, false);
    conn->scheduleInRunLoop(*loop);
    conn->start();
    conn->start();  // only the first start counts
    // done is read on the worker's loop through postAndWait, so this thread never reads it while
    // callbacks may write it.
    ASSERT_TRUE(kvtest::spinUntil([&] {
        bool d = false;
        loop->postAndWait([&] { d = rec->done; });
        return d;
    }));
    // Stops the worker only after the load has ended, then joins it.
    stop = true;
    ASSERT_TRUE(worker.join());
    // Callbacks ran on the worker thread, not on the thread that made the connection.
    EXPECT_EQ(rec->thread, workerId);
    EXPECT_EQ(rec->body, "from afar");
    EXPECT_EQ(server.requestsFor("/x").size(), 1u);
}

TEST_F(URLConnectionTest, SynchronousSend) {
    HttpReply r;
    r.status = 201;
    r.body = "made";
    server.on("/sync", r);
    std::shared_ptr<const URLResponse> response;
    Error error;
    // Blocks until the load ends; data is returned and the response is written out through the
    // pointer.
    auto data = URLConnection::sendSynchronousRequest(URLRequest(url(server.url("/sync"))), &response, &error);
    ASSERT_TRUE(data);
    EXPECT_EQ(std::string(data->begin(), data->end()), "made");
    ASSERT_TRUE(response && response->asHTTP());
    EXPECT_EQ(response->asHTTP()->statusCode(), 201);

    HttpReply silent;
    silent.stallBeforeHeaders = true;
    server.on("/silent", silent);
    URLRequest slow(url(server.url("/silent")));
    slow.setTimeoutInterval(0.2);
    // No manual clock is shared here, so this 0.2 second time-out runs in real time, and no data
    // is returned.
    auto none = URLConnection::sendSynchronousRequest(slow, &response, &error);
    EXPECT_FALSE(none);
    EXPECT_EQ(error.code, static_cast<int>(URLErrorCode::TimedOut));
    server.releaseStalls();
}

TEST_F(URLConnectionTest, CookiesGoToTheSharedStoreAndBack) {
    HTTPCookieStorage& store = HTTPCookieStorage::shared();
    // The store is shared by the whole process, so it is cleared at the start and again at the end
    // of the test.
    store.deleteAllCookies();
    HttpReply set;
    set.headers = {{"Set-Cookie", "session=abc123; Path=/"}};
    server.on("/login", set);
    server.on("/after", HttpReply{});

    load(server.url("/login"));
    load(server.url("/after"));
    // The cookie set by /login goes back with the next request to the same host.
    EXPECT_EQ(server.requestsFor("/after").back().header("Cookie"), "session=abc123");
    auto cookies = store.cookies();
    ASSERT_EQ(cookies.size(), 1u);
    EXPECT_EQ(cookies[0].name, "session");
    EXPECT_EQ(cookies[0].value, "abc123");
    // With no Domain attribute the cookie's domain is the host that set it.
    EXPECT_EQ(cookies[0].domain, "127.0.0.1");

    URLRequest noCookies(url(server.url("/after")));
    // With cookie handling off, no Cookie header is sent even though the store holds one.
    noCookies.setHTTPShouldHandleCookies(false);
    load(noCookies);
    EXPECT_FALSE(server.requestsFor("/after").back().hasHeader("Cookie"));

    // Cookies set by hand travel too; a redirect's Set-Cookie is kept.
    store.deleteAllCookies();
    EXPECT_TRUE(store.cookies().empty());
    HTTPCookie c;
    c.domain = "127.0.0.1";
    c.name = "pref";
    c.value = "dark";
    store.setCookie(c);
    HttpReply hop;
    hop.status = 302;
    // Set-Cookie on the redirect response is stored and sent on the redirected request together
    // with the cookie set by hand.
    hop.headers = {{"Location", "/after"}, {"Set-Cookie", "hop=1; Path=/"}};
    server.on("/hop", hop);
    load(server.url("/hop"));
    std::string sent = server.requestsFor("/after").back().header("Cookie");
    EXPECT_NE(sent.find("pref=dark"), std::string::npos) << sent;
    EXPECT_NE(sent.find("hop=1"), std::string::npos) << sent;
    store.deleteAllCookies();
}

TEST_F(URLConnectionTest, HeadAndLocalFilesAndPolicies) {
    HttpReply r;
    r.body = pattern(1234);
    server.on("/doc", r);
    URLRequest head(url(server.url("/doc")));
    head.setHTTPMethod("HEAD");
    auto h = load(head);
    ASSERT_FALSE(h->error);
    // HEAD reports the length of the body it would have sent, 1234, yet delivers no body.
    EXPECT_EQ(h->http()->expectedContentLength(), 1234);
    EXPECT_TRUE(h->body.empty());
    EXPECT_EQ(server.requestsFor("/doc").back().method, "HEAD");

    kvtest::TempDir dir;
    std::string content = pattern(5000);
    kvtest::writeFile(dir / "local book.pdf", content);
    // A file is read only for a caller that asks for it by name.
    URLRequest plainFile(URL::fileURL((dir / "local book.pdf").string()));
    // A file URL is refused unless the request allows file URLs.
    EXPECT_FALSE(URLConnection::canHandleRequest(plainFile));
    auto refused = load(plainFile);
    EXPECT_EQ(refused->errorCode(), static_cast<int>(URLErrorCode::UnsupportedURL));
    EXPECT_TRUE(refused->body.empty());
    URLRequest fileRequest = plainFile;
    // Once allowed, the same file loads with a non-HTTP response whose type, length and name come
    // from the file.
    fileRequest.setAllowsFileURL(true);
    EXPECT_TRUE(URLConnection::canHandleRequest(fileRequest));
    auto f = load(fileRequest);
    ASSERT_FALSE(f->error) << f->error->localizedDescription();
    ASSERT_EQ(f->responses.size(), 1u);
    EXPECT_EQ(f->responses[0]->asHTTP(), nullptr);
    EXPECT_EQ(f->responses[0]->mimeType(), "application/pdf");
    EXPECT_EQ(f->responses[0]->expectedContentLength(), 5000);
    // The suggested file name keeps the space from the file name.
    EXPECT_EQ(f->responses[0]->suggestedFilename(), "local book.pdf");
    EXPECT_EQ(f->body, content);
    URLRequest missingRequest(URL::fileURL((dir / "none.pdf").string()));
    missingRequest.setAllowsFileURL(true);
    auto missing = load(missingRequest);
    // A missing file fails with FileDoesNotExist rather than as an unsupported URL.
    EXPECT_EQ(missing->errorCode(), static_cast<int>(URLErrorCode::FileDoesNotExist));

    // Nothing is cached, so a cache-only request fails without reaching the server.
    URLRequest cacheOnly(url(server.url("/doc")), URLRequestCachePolicy::ReturnCacheDataDontLoad);
    size_t before = server.requestsFor("/doc").size();
    auto c = load(cacheOnly);
    EXPECT_EQ(c->errorCode(), static_cast<int>(URLErrorCode::ResourceUnavailable));
    EXPECT_EQ(server.requestsFor("/doc").size(), before);

    // Reloading without any cache sends Cache-Control: no-cache.
    URLRequest fresh(url(server.url("/doc")), URLRequestCachePolicy::ReloadIgnoringLocalAndRemoteCacheData);
    load(fresh);
    EXPECT_EQ(server.requestsFor("/doc").back().header("Cache-Control"), "no-cache");
}

TEST_F(URLConnectionTest, FireAndForgetNeedsNoDelegate) {
    server.on("/ping", HttpReply{});
    {
        // No delegate at all; the connection's only reference goes away at the end of this block.
        auto conn = URLConnection::make(URLRequest(url(server.url("/ping?n=1"))), {});
        // The caller drops its reference at once; the load goes on by itself.
    }
    // The server gets the request although nobody holds the connection or listens to it.
    ASSERT_TRUE(kvtest::runLoopUntil([&] { return !server.requestsFor("/ping").empty(); }));
    EXPECT_EQ(server.requestsFor("/ping")[0].target, "/ping?n=1");
}

TEST_F(URLConnectionTest, HeadersWithLineBreaksAreNotSent) {
    server.on("/h", HttpReply{});
    URLRequest req(url(server.url("/h")));
    // A value with CR LF in it is not sent at all, neither as the header it was set under nor as
    // the extra line it contains.
    req.setValue("ok\r\nX-Injected: 1", "X-Evil");
    req.setValue("fine", "X-Fine");
    load(req);
    auto seen = server.requestsFor("/h");
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_FALSE(seen[0].hasHeader("X-Injected"));
    EXPECT_FALSE(seen[0].hasHeader("X-Evil"));
    EXPECT_EQ(seen[0].header("X-Fine"), "fine");
}

class URLConnectionTLSTest : public ::testing::Test {
protected:
    // The peer speaks TLS with a self-signed certificate.
    HttpTestServer server{HttpTestServer::Kind::TLS};
    void SetUp() override { ASSERT_TRUE(server.isRunning()) << "no TLS peer (openssl missing?)"; }
};

TEST_F(URLConnectionTLSTest, SelfSignedCertificateIsRefused) {
    HttpReply r;
    r.body = "secret";
    server.on("/x", r);
    auto rec = load(server.url("/x"));
    EXPECT_EQ(rec->errorCode(), static_cast<int>(URLErrorCode::ServerCertificateUntrusted));
    EXPECT_TRUE(rec->body.empty());
    // The delegate is asked once, but its answer does not matter, as the next load shows.
    EXPECT_EQ(rec->trustAsked, 1);

    // A delegate that offers to trust it changes nothing.
    auto eager = std::make_shared<Recorder>();
    eager->wantsToTrust = true;
    // Even a delegate that says yes gets the same untrusted-certificate failure and no body.
    load(URLRequest(url(server.url("/x"))), eager);
    EXPECT_EQ(eager->errorCode(), static_cast<int>(URLErrorCode::ServerCertificateUntrusted));
    EXPECT_TRUE(eager->body.empty());
}

TEST_F(URLConnectionTLSTest, APrivateAuthorityIsTrustedWhenNamed) {
    HttpReply r;
    r.body = "over tls";
    server.on("/x", r);
    URLRequest req(url(server.url("/x")));
    // Naming the peer's own certificate as authority makes its certificate trusted.
    req.setCertificateAuthorityFile(server.certificatePath());
    auto rec = load(req);
    ASSERT_FALSE(rec->error) << rec->error->localizedDescription();
    EXPECT_EQ(rec->body, "over tls");
}

TEST(URLErrorMapping, CurlResultsToURLErrorCodes) {
    struct Case {
        CURLcode curl;
        bool reachable;
        URLErrorCode expected;
    };
    // The same curl result maps differently with the network unreachable: resolve and connect
    // failures become NotConnectedToInternet.
    const Case cases[] = {
        {CURLE_OPERATION_TIMEDOUT, true, URLErrorCode::TimedOut},
        {CURLE_COULDNT_RESOLVE_HOST, true, URLErrorCode::CannotFindHost},
        {CURLE_COULDNT_RESOLVE_HOST, false, URLErrorCode::NotConnectedToInternet},
        {CURLE_COULDNT_CONNECT, true, URLErrorCode::CannotConnectToHost},
        {CURLE_COULDNT_CONNECT, false, URLErrorCode::NotConnectedToInternet},
        {CURLE_PEER_FAILED_VERIFICATION, true, URLErrorCode::ServerCertificateUntrusted},
        {CURLE_SSL_CONNECT_ERROR, true, URLErrorCode::SecureConnectionFailed},
        {CURLE_ABORTED_BY_CALLBACK, true, URLErrorCode::Cancelled},
        {CURLE_UNSUPPORTED_PROTOCOL, true, URLErrorCode::UnsupportedURL},
        {CURLE_URL_MALFORMAT, true, URLErrorCode::BadURL},
        {CURLE_TOO_MANY_REDIRECTS, true, URLErrorCode::HTTPTooManyRedirects},
        {CURLE_PARTIAL_FILE, true, URLErrorCode::NetworkConnectionLost},
        {CURLE_RECV_ERROR, true, URLErrorCode::NetworkConnectionLost},
        {CURLE_GOT_NOTHING, true, URLErrorCode::NetworkConnectionLost},
        {CURLE_WEIRD_SERVER_REPLY, true, URLErrorCode::BadServerResponse},
        {CURLE_FILESIZE_EXCEEDED, true, URLErrorCode::DataLengthExceedsMaximum},
        {CURLE_FILE_COULDNT_READ_FILE, true, URLErrorCode::FileDoesNotExist},
        {CURLE_BAD_CONTENT_ENCODING, true, URLErrorCode::CannotDecodeContentData},
        {CURLE_READ_ERROR, true, URLErrorCode::RequestBodyStreamExhausted},
        {CURLE_OUT_OF_MEMORY, true, URLErrorCode::Unknown},
    };
    for (const auto& c : cases)
        EXPECT_EQ(urlErrorCodeForCurlCode(c.curl, c.reachable), c.expected) << "curl code " << c.curl;
    // These error codes have fixed numeric values that callers may rely on.
    EXPECT_EQ(static_cast<int>(URLErrorCode::Cancelled), -999);
    EXPECT_EQ(static_cast<int>(URLErrorCode::TimedOut), -1001);
    EXPECT_EQ(static_cast<int>(URLErrorCode::NotConnectedToInternet), -1009);
    // An error with no URL still carries its domain and description.
    Error e = makeURLError(URLErrorCode::NotConnectedToInternet, nullptr);
    EXPECT_EQ(e.domain, "NSURLErrorDomain");
    EXPECT_EQ(e.localizedDescription(), "The Internet connection appears to be offline.");
    URL withCredentials = *URL::parse("https://user:pw@h/x");
    // The failing URL string in userInfo has the user and password removed.
    Error e2 = makeURLError(URLErrorCode::TimedOut, &withCredentials);
    EXPECT_EQ(*e2.userInfo.at(kURLErrorFailingURLStringKey).string(), "https://h/x");
}

}  // namespace

namespace {

// Time-outs follow the shared clock, so a test can expire one without waiting; the transfer
// itself moves on socket events alone.
TEST_F(URLConnectionTest, ManualClockDrivesTheTimeOut) {
    HttpReply r;
    r.body = pattern(500000);
    server.on("/x", r);
    HttpReply silent;
    silent.stallBeforeHeaders = true;
    server.on("/silent", silent);

    ManualClockScope clock;
    RunLoop& loop = RunLoop::current();
    // Each wait is bounded in real time, since the manual clock never moves by itself.
    auto bounded = [](auto pred) { return runUntilOnAnyClock(pred); };

    auto rec = std::make_shared<Recorder>();
    auto conn = URLConnection::make(URLRequest(url(server.url("/x"))), rec);
    // The transfer moves on socket events alone, so it ends with the clock standing still.
    bool finished = bounded([&] { return rec->done; });
    EXPECT_TRUE(finished) << "a load must not need the clock to move";
    EXPECT_EQ(rec->body.size(), 500000u);

    auto waiting = std::make_shared<Recorder>();
    auto conn2 = URLConnection::make(URLRequest(url(server.url("/silent"))), waiting);
    EXPECT_TRUE(bounded([&] { return server.requestsFor("/silent").size() == 1; }));
    loop.runUntilIdle();
    // No time-out is set on this request, so the default applies; 59 seconds is not enough.
    clock->advance(59);
    loop.runUntilIdle();
    EXPECT_FALSE(waiting->done) << "59 of 60 seconds";
    // 59 + 1.5 = 60.5 seconds passes the 60-second default.
    clock->advance(1.5);
    EXPECT_TRUE(bounded([&] { return waiting->done; }));
    EXPECT_EQ(waiting->errorCode(), static_cast<int>(URLErrorCode::TimedOut));
    server.releaseStalls();
}

// A program's start holds its loads until its first frame: a held load is silent (its delegate
// hears nothing, however long the loop runs) and goes out when released; one cancelled meanwhile
// never does. A synchronous load, whose caller is blocked, is never held.
TEST_F(URLConnectionTest, HeldLoadsWaitForTheReleaseAndSynchronousLoadsGoAtOnce) {
    server.on("/held", HttpReply{});
    server.on("/sync", HttpReply{});
    // From here on, new asynchronous loads wait until releaseHeldLoads().
    URLConnection::holdLoads();
    auto held = std::make_shared<Recorder>();
    auto dropped = std::make_shared<Recorder>();
    auto heldConnection = URLConnection::make(URLRequest(url(server.url("/held"))), held);
    auto droppedConnection = URLConnection::make(URLRequest(url(server.url("/held?dropped"))), dropped);
    Error error;
    // A synchronous load goes out at once even while loads are held.
    EXPECT_TRUE(URLConnection::sendSynchronousRequest(URLRequest(url(server.url("/sync"))), nullptr, &error))
        << error.localizedDescription();
    RunLoop::current().runUntilIdle();
    // However long the loop runs, a held load stays silent.
    EXPECT_TRUE(held->events.empty());
    // Cancelled while held, so it must never go out after the release.
    droppedConnection->cancel();
    URLConnection::releaseHeldLoads();
    EXPECT_TRUE(kvtest::runLoopUntil([&] { return held->done; }));
    // An empty reply gives no data event.
    EXPECT_EQ(held->events, (std::vector<std::string>{"willSend", "response", "finish"}));
    RunLoop::current().runUntilIdle();
    EXPECT_TRUE(dropped->events.empty());
    // requestsFor matches the path and ignores the query, so a count of 1 shows the dropped load,
    // to "/held?dropped", never reached the server.
    EXPECT_EQ(server.requestsFor("/held").size(), 1u);
}

// Without the network engine (a folder without it named): every load fails with an error that
// says why, and the cookie store stays empty; the program goes on.
bool loadsFailWithoutTheNetworkEngine(const std::string& emptyFolder) {
    ::setenv("KV_MODULE_DIR", emptyFolder.c_str(), 1);
    bool ok = true;
    // Both plain and TLS loads are checked; neither may reach the network.
    for (const std::string address : {"http://127.0.0.1:9/a", "https://127.0.0.1:9/b"}) {
        auto rec = load(address);
        const Value& failing = rec->error ? rec->error->userInfo[kURLErrorFailingURLStringKey] : Value();
        const Value& why = rec->error ? rec->error->userInfo[kURLErrorDebugDescriptionKey] : Value();
        // Each load must ask willSend, fail with CannotLoadFromNetwork, carry the failing URL, and
        // say in its debug text which folder was searched.
        ok = ok && rec->events == std::vector<std::string>{"willSend", "fail"} &&
             rec->errorCode() == static_cast<int>(URLErrorCode::CannotLoadFromNetwork) && failing.string() &&
             *failing.string() == address && why.string() &&
             why.string()->find("cannot load libkv_netengine.so: not found in " + emptyFolder) != std::string::npos;
    }
    HTTPCookie cookie;
    cookie.domain = "example.com";
    cookie.name = "a";
    cookie.value = "b";
    // Without the engine a cookie set by hand is not kept, so the store must still be empty.
    HTTPCookieStorage::shared().setCookie(cookie);
    return ok && HTTPCookieStorage::shared().cookies().empty();
}

// In a process of its own: the network engine loads once per process. The empty folder lives
// inside the statement, so it is gone before _Exit, which runs no destructor.
TEST(URLConnectionDeathTest, WithoutTheNetworkEngineEveryLoadFailsAndSaysWhy) {
    // The child runs the test again from the start in a new process, so it loads the engine
    // without any earlier state.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The child exits with 0 only if every check passed, and its error output must contain the
    // message about the missing engine.
    EXPECT_EXIT(
        {
            const bool ok = [] {
                kvtest::TempDir empty;
                return loadsFailWithoutTheNetworkEngine(empty.str());
            }();
            std::fflush(nullptr);
            std::_Exit(ok ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "URL loading: no network engine: cannot load libkv_netengine\\.so: not found in ");
}

}  // namespace
