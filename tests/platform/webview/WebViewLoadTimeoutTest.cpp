// The page time-out belongs to the load it was armed for: the end of a load that a new one
// replaced, or a refused navigation, never takes the new load's time-out away, and the load's
// own end takes it however the caller wrote its URL. It counts from the load, and a load that
// only moves within the page shown ends without one.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>

#include "WebViewTestSupport.h"
#include "gfx/Context.h"
#include "gfx/Image.h"
#include "support/HttpTestServer.h"
#include "support/ReplyGate.h"
#include "support/TestSupport.h"

using kvtest::HttpReply;
using webtest::runUntil;

namespace {

const std::string kTimedOut = "fail NSURLErrorDomain -1001";

class WebViewLoadTimeoutTest : public webtest::WebViewFixture {
protected:
    void TearDown() override {
        gate->open();
        webtest::WebViewFixture::TearDown();
    }
    void serve(const std::string& path, bool held) {
        HttpReply r;
        r.contentType = "text/html; charset=utf-8";
        r.body = "<title>" + path + "</title>";
        if (held)
            server.on(path, kvtest::ReplyGate::holding(gate, r));
        else
            server.on(path, r);
    }
    // A chunked answer that never ends: its first bytes, then the filler over and over.
    static HttpReply endlessReply(const std::string& contentType, const std::string& first, const std::string& filler) {
        HttpReply r;
        r.contentType = contentType;
        r.body = first;
        r.framing = HttpReply::Framing::Chunked;
        r.chunkSize = 16 * 1024;
        r.endlessFiller = filler;
        return r;
    }
    fnd::URLRequest request(const std::string& path) {
        fnd::URLRequest r(fnd::URL::parse(server.url(path)).value());
        r.setTimeoutInterval(10);
        return r;
    }
    // The test clock past the time-out: the load fails with a time-out, once.
    void expectTimeOut() {
        EXPECT_EQ(recorder.count(kTimedOut), 0) << "timed out early";
        screen->host.advance(11);
        EXPECT_TRUE(runUntil([&] { return recorder.count(kTimedOut) > 0; })) << "the load never timed out";
    }
    kvtest::HttpTestServer& server = webtest::sharedServer();
    std::shared_ptr<kvtest::ReplyGate> gate = std::make_shared<kvtest::ReplyGate>();
};

// The load replaced is still waiting for its answer: its end is reported after the new load
// has begun.
TEST_F(WebViewLoadTimeoutTest, ALoadThatReplacesAnUnansweredOneKeepsItsTimeOut) {
    struct Case {
        const char* name;
        std::function<void(const std::string& next)> replace;
    };
    const Case cases[] = {
        {"a load over it", [&](const std::string& next) { web->loadRequest(request(next)); }},
        {"a stop, then a load",
         [&](const std::string& next) {
             web->stopLoading();
             web->loadRequest(request(next));
         }},
        {"a load from the report of its time-out",
         [&](const std::string& next) {
             recorder.onFail = [&, next](ui::WebView& v, const fnd::Error& e) {
                 if (e.code == static_cast<int>(fnd::URLErrorCode::TimedOut)) v.loadRequest(request(next));
             };
             screen->host.advance(11);
         }},
    };
    int round = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string first = "/first-" + std::to_string(++round), next = "/next-" + std::to_string(round);
        serve(first, true);
        serve(next, true);
        int starts = recorder.count("start");
        web->loadRequest(request(first));
        ASSERT_TRUE(runUntil([&] { return recorder.count("start") > starts && !server.requestsFor(first).empty(); }));
        starts = recorder.count("start");
        c.replace(next);
        // The engine reports the first load's end before the next one's start.
        ASSERT_TRUE(runUntil([&] { return recorder.count("start") > starts && !server.requestsFor(next).empty(); }));
        recorder.onFail = nullptr;
        const int timedOut = recorder.count(kTimedOut);
        screen->host.advance(11);
        EXPECT_TRUE(runUntil([&] { return recorder.count(kTimedOut) > timedOut; })) << "the load never timed out";
    }
}

TEST_F(WebViewLoadTimeoutTest, ALoadStartedWhileRefusingANavigationKeepsItsTimeOut) {
    serve("/page", false);
    serve("/held", true);
    web->loadRequest(request("/page"));
    ASSERT_TRUE(runUntil([&] { return recorder.ends() > 0; }));
    // As the Coral banner does with its links: refuse the page's navigation, load another page.
    recorder.decide = [&](const fnd::URLRequest& r, ui::WebViewNavigationType) {
        if (r.url().path() != "/elsewhere") return true;
        web->loadRequest(request("/held"));
        return false;
    };
    web->stringByEvaluatingJavaScriptFromString("location.href='/elsewhere'");
    ASSERT_TRUE(runUntil([&] { return gate->held() > 0; }));
    expectTimeOut();
}

// The same while the refused navigation's own load still had its time-out: the page's request
// redirected, and the redirect is refused for another page.
TEST_F(WebViewLoadTimeoutTest, ALoadStartedWhileRefusingARedirectKeepsItsTimeOut) {
    HttpReply hop;
    hop.status = 302;
    hop.headers = {{"Location", server.url("/elsewhere")}};
    server.on("/hop", hop);
    serve("/held", true);
    recorder.decide = [&](const fnd::URLRequest& r, ui::WebViewNavigationType) {
        if (r.url().path() != "/elsewhere") return true;
        web->loadRequest(request("/held"));
        return false;
    };
    web->loadRequest(request("/hop"));
    ASSERT_TRUE(runUntil([&] { return gate->held() > 0; }));
    expectTimeOut();
}

// A second load made before the engine reported the first one's start, or beside a load the
// delegate refuses: the reports of the first load come after the second began, also when both
// are of one URL (a banner that reloads its page within the second its address is stamped with).
TEST_F(WebViewLoadTimeoutTest, ALoadOverOneNotYetStartedKeepsItsTimeOut) {
    const auto allowedThenLoad = [&](const std::string& first, const std::string& next) {
        const std::size_t decided = recorder.decisions.size();
        web->loadRequest(request(first));
        ASSERT_TRUE(runUntil([&] { return recorder.decisions.size() > decided; }));
        web->loadRequest(request(next));
    };
    struct Case {
        const char* name;
        bool sameURL;  // the second load is of the first one's URL
        std::function<void(const std::string& first, const std::string& next)> run;  // next loading
    };
    const Case cases[] = {
        {"a load once the first was allowed, before it started", false, allowedThenLoad},
        {"the same URL again once the first was allowed, before it started", true, allowedThenLoad},
        {"a refused load and another in one turn", false,
         [&](const std::string& first, const std::string& next) {
             recorder.decide = [first](const fnd::URLRequest& r, ui::WebViewNavigationType) {
                 return r.url().path() != first;
             };
             web->loadRequest(request(first));
             web->loadRequest(request(next));
         }},
    };
    int round = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string first = "/unstarted-" + std::to_string(++round);
        const std::string next = c.sameURL ? first : "/then-" + std::to_string(round);
        serve(first, true);
        serve(next, true);
        const int timedOut = recorder.count(kTimedOut);
        const std::size_t decided = recorder.decisions.size();
        c.run(first, next);
        // The engine asks about the second load after its reports of the first.
        const auto asked = [&] {
            return std::count_if(recorder.decisions.begin() + std::ptrdiff_t(decided), recorder.decisions.end(),
                                 [&](const webtest::Decision& d) { return fnd::URL::parse(d.url)->path() == next; });
        };
        ASSERT_TRUE(runUntil([&] { return asked() >= (c.sameURL ? 2 : 1); }));
        ASSERT_TRUE(runUntil([&] { return !server.requestsFor(next).empty(); }));
        recorder.decide = nullptr;
        EXPECT_EQ(recorder.count(kTimedOut), timedOut) << "timed out early";
        // The engine's reports of the two loads may still be on their way when the server has
        // the request, and one that comes after a jump of the clock starts the time-out from
        // there: the clock moves a second at a time until the load times out.
        EXPECT_TRUE(runUntil([&] {
            screen->host.advance(1);
            return recorder.count(kTimedOut) > timedOut;
        })) << "the load never timed out";
    }
}

// The load ends at once, refused by the delegate or answered with what no page shows, its URL
// written in a form the engine writes its own way: no time-out is told after the end.
TEST_F(WebViewLoadTimeoutTest, AnEndedLoadNeverTimesOutHoweverItsURLIsWritten) {
    HttpReply zip;
    zip.contentType = "application/zip";
    zip.body = std::string("PK\x05\x06", 4) + std::string(18, '\0');
    const std::string port = ":" + std::to_string(server.port());
    struct Form {
        const char* name;
        std::function<std::string(const std::string& path)> write;
    };
    const Form forms[] = {
        {"as the engine writes it", [&](const std::string& p) { return "http://127.0.0.1" + port + p; }},
        {"upper-case scheme", [&](const std::string& p) { return "HTTP://127.0.0.1" + port + p; }},
        {"dot segments", [&](const std::string& p) { return "http://127.0.0.1" + port + "/d/.." + p; }},
        {"short IPv4 host", [&](const std::string& p) { return "http://127.1" + port + p; }},
    };
    int round = 0;
    for (const bool refused : {true, false}) {
        for (const Form& f : forms) {
            SCOPED_TRACE(std::string(refused ? "refused, " : "unshowable, ") + f.name);
            const std::string path = "/ended-" + std::to_string(++round);
            if (refused) serve(path, false);
            else server.on(path, zip);
            recorder.decide = [refused, path](const fnd::URLRequest& r, ui::WebViewNavigationType) {
                return !refused || r.url().path() != path;
            };
            const std::size_t decided = recorder.decisions.size();
            const int ends = recorder.ends(), timedOut = recorder.count(kTimedOut);
            fnd::URLRequest load(fnd::URL::parse(f.write(path)).value());
            load.setTimeoutInterval(10);
            web->loadRequest(load);
            if (refused) ASSERT_TRUE(runUntil([&] { return recorder.decisions.size() > decided; }));
            else ASSERT_TRUE(runUntil([&] { return recorder.ends() > ends; }));
            screen->host.runUntilIdle();
            screen->host.advance(11);
            screen->host.runUntilIdle();
            // A later load's end: a time-out told of the ended load has come by then.
            recorder.decide = nullptr;
            const std::string fence = "/after-" + std::to_string(round);
            serve(fence, false);
            const int before = recorder.ends();
            web->loadRequest(request(fence));
            ASSERT_TRUE(runUntil([&] { return recorder.ends() > before; }));
            EXPECT_EQ(recorder.count(kTimedOut), timedOut) << "timed out after its end";
        }
    }
}

// The time-out counts from the load: the engine asks about it only once its page process
// answers, which may take a while for a view's first page.
TEST_F(WebViewLoadTimeoutTest, TheTimeOutCountsFromTheLoadNotFromTheEnginesQuestion) {
    serve("/asked-late", true);
    const std::size_t decided = recorder.decisions.size();
    web->loadRequest(request("/asked-late"));
    // Nothing has run since the load was made: the engine has not asked yet.
    screen->host.clock()->advance(9);
    ASSERT_TRUE(runUntil([&] { return recorder.decisions.size() > decided; }));
    ASSERT_TRUE(runUntil([&] { return gate->held() > 0; }));
    EXPECT_EQ(recorder.count(kTimedOut), 0) << "timed out early";
    screen->host.advance(2);
    EXPECT_TRUE(runUntil([&] { return recorder.count(kTimedOut) > 0; })) << "the load never timed out";
}

// A load of the page shown at another fragment moves within the page: the engine starts and
// ends no load for it, and it is no failure when the clock passes its time-out.
TEST_F(WebViewLoadTimeoutTest, AFragmentLoadOfThePageShownNeverTimesOut) {
    struct Case {
        std::string shown, asked, hash;
    };
    const Case cases[] = {
        {"/doc-1", "/doc-1#part", "#part"},
        {"/doc-2#one", "/doc-2#two", "#two"},
    };
    serve("/doc-1", false);
    serve("/doc-2", false);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.asked);
        const int ends = recorder.ends();
        web->loadRequest(request(c.shown));
        ASSERT_TRUE(runUntil([&] { return recorder.ends() > ends; }));
        ASSERT_EQ(recorder.events.back(), "finish");
        const std::size_t decided = recorder.decisions.size();
        const int timedOut = recorder.count(kTimedOut);
        web->loadRequest(request(c.asked));
        // The page has moved: the engine told of it before the script's answer. (It moves
        // without waiting for the delegate's answer.)
        ASSERT_TRUE(runUntil([&] { return web->stringByEvaluatingJavaScriptFromString("location.hash") == c.hash; }));
        EXPECT_TRUE(runUntil([&] { return recorder.decisions.size() > decided; })) << "the delegate was not asked";
        screen->host.runUntilIdle();
        screen->host.advance(11);
        screen->host.runUntilIdle();
        // A later load's end: a time-out told of the fragment load has come by then.
        const std::string fence = "/after" + c.asked.substr(0, c.asked.find('#'));
        serve(fence, false);
        const int finishes = recorder.count("finish");
        web->loadRequest(request(fence));
        ASSERT_TRUE(runUntil([&] { return recorder.count("finish") > finishes; }));
        EXPECT_EQ(recorder.count(kTimedOut), timedOut) << "a page that moved within itself timed out";
    }
}


// A page that sends itself to a blank page ends that load as any other: the failure a blank page
// in place of the owner's own request stands for (a port the engine never connects to) is not
// one of a page's own navigation.
TEST_F(WebViewLoadTimeoutTest, APageThatClearsItselfIsNoFailure) {
    serve("/clears", false);
    int ends = recorder.ends();
    web->loadRequest(request("/clears"));
    ASSERT_TRUE(runUntil([&] { return recorder.ends() > ends; }));
    ASSERT_EQ(recorder.events.back(), "finish");
    ends = recorder.ends();
    const std::size_t errors = recorder.errors.size();
    web->stringByEvaluatingJavaScriptFromString("location.replace('about:blank')");
    ASSERT_TRUE(runUntil([&] { return recorder.ends() > ends; }));
    EXPECT_EQ(recorder.events.back(), "finish");
    EXPECT_EQ(recorder.errors.size(), errors) << recorder.errors.back().domain << " " << recorder.errors.back().code;
}

// A page with limits, as an ad's: past its bytes, or its time-out counted from the load however
// much came, the load fails once (whatever the engine says of its end after), and the page lets
// go of its requests. The time-out in the middle of the page's answer: the answer that then
// comes whole ends nothing more.
TEST_F(WebViewLoadTimeoutTest, APageWithLimitsFailsOnceAtEitherAndLetsGoOfItsRequests) {
    constexpr std::uint64_t kLimit = 256 * 1024;
    web->setPageLimits({kLimit, true});
    kvtest::HttpTestServer own;  // its stall is let go at its end, for it alone
    own.on("/endless", endlessReply("text/html", "<html><head><title>endless</title></head><body>", "<p>and on</p>\n"));
    HttpReply stalled;
    stalled.contentType = "text/html";
    stalled.body = "<html><head><title>stalled</title></head><body>" + std::string(8000, ' ') + "</body></html>";
    stalled.holdAfterBytes = 2000;
    own.on("/stalled", stalled);
    const std::string tooLong = "fail NSURLErrorDomain " + std::to_string(int(fnd::URLErrorCode::DataLengthExceedsMaximum));
    const struct {
        const char* path;
        std::string failure;
        bool byClock;
    } cases[] = {
        {"/endless", tooLong, false},
        {"/stalled", kTimedOut, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const int ends = recorder.ends(), failures = recorder.count(c.failure);
        fnd::URLRequest r(fnd::URL::parse(own.url(c.path)).value());
        r.setTimeoutInterval(10);
        web->loadRequest(r);
        ASSERT_TRUE(runUntil([&] { return !own.requestsFor(c.path).empty(); }));
        if (c.byClock) {
            // The page's first bytes sent: the time-out still runs.
            ASSERT_TRUE(runUntil([&] { return own.bodyBytesSent(c.path) >= 2000; }));
            screen->host.advance(11);
        }
        ASSERT_TRUE(runUntil([&] { return recorder.count(c.failure) > failures; }));
        EXPECT_TRUE(runUntil([&] { return own.openConnections(c.path) == 0; })) << "the page holds its request";
        // A fence: a load of its own ends after whatever the engine still had to say.
        serve(std::string("/after") + c.path, false);
        web->loadRequest(request(std::string("/after") + c.path));
        ASSERT_TRUE(runUntil([&] { return recorder.ends() > ends + 1; }));
        EXPECT_EQ(recorder.ends(), ends + 2) << "the load ended more than once";
        EXPECT_EQ(recorder.events.back(), "finish");
    }
}

// A service worker outlives its page: a page with limits starts none, though a worker of its own
// still runs. Without limits the engine's service workers run as ever.
TEST_F(WebViewLoadTimeoutTest, APageWithLimitsStartsNoServiceWorker) {
    for (const bool limited : {true, false}) {
        SCOPED_TRACE(limited ? "with limits" : "without limits");
        web->setPageLimits(limited ? ui::WebView::PageLimits{256 * 1024, true} : ui::WebView::PageLimits{});
        kvtest::HttpTestServer own;  // an origin of its own: no registration of the case before
        HttpReply serviceWorker;
        serviceWorker.contentType = "text/javascript";
        serviceWorker.body = "fetch('/service-worker-ran');";
        own.on("/sw.js", serviceWorker);
        HttpReply page;
        page.contentType = "text/html";
        page.body = "<title>workers</title><script>"
                    "navigator.serviceWorker.register('/sw.js').then(function() { fetch('/registered'); },"
                    " function(e) { fetch('/refused?' + e.name); });"
                    "new Worker(URL.createObjectURL(new Blob(['fetch(\"" + own.url("/worker-ran") +
                    "\")'], {type: 'text/javascript'})));</script>";
        own.on("/page", page);
        fnd::URLRequest r(fnd::URL::parse(own.url("/page")).value());
        r.setTimeoutInterval(10);
        web->loadRequest(r);
        EXPECT_TRUE(runUntil([&] { return !own.requestsFor("/worker-ran").empty(); })) << "its own worker";
        if (limited) {
            ASSERT_TRUE(runUntil([&] { return !own.requestsFor("/refused").empty(); })) << "not refused";
            EXPECT_EQ(own.requestsFor("/refused")[0].target, "/refused?SecurityError");
            EXPECT_TRUE(own.requestsFor("/sw.js").empty()) << "its script was asked";
        } else {
            EXPECT_TRUE(runUntil([&] { return !own.requestsFor("/service-worker-ran").empty(); }))
                << "no service worker";
        }
    }
}

// Under the whole-load time-out a server's answers move nothing: a redirect that comes late,
// then a page that never answers, still time out when the load asked for it.
TEST_F(WebViewLoadTimeoutTest, UnderLimitsALateRedirectKeepsTheLoadsTimeOut) {
    web->setPageLimits({256 * 1024, true});
    kvtest::HttpTestServer own;  // its stall is let go at its end, for it alone
    HttpReply hop;
    hop.status = 302;
    hop.headers = {{"Location", own.url("/landing")}};
    own.on("/hop", kvtest::ReplyGate::holding(gate, hop));
    HttpReply landing;
    landing.contentType = "text/html";
    landing.body = "<title>landing</title>";
    landing.stallBeforeHeaders = true;
    own.on("/landing", landing);
    fnd::URLRequest r(fnd::URL::parse(own.url("/hop")).value());
    r.setTimeoutInterval(10);
    web->loadRequest(r);
    ASSERT_TRUE(runUntil([&] { return gate->held() > 0; }));
    screen->host.advance(6);
    gate->open();
    ASSERT_TRUE(runUntil([&] { return !own.requestsFor("/landing").empty(); }));
    screen->host.advance(5);  // 11 s from the load, 5 s from the redirect
    EXPECT_TRUE(runUntil([&] { return recorder.count(kTimedOut) > 0; })) << "the redirect kept the load alive";
    own.releaseStalls();
}

// Under a byte bound the page's document comes through the view: each redirect is put to the
// delegate first (one refused is not followed, and the load ends there untold), and the page
// that comes in is the server's last answer, its URL the one its pictures resolve against. The
// document's bytes count with what the page loads after it.
TEST_F(WebViewLoadTimeoutTest, UnderABoundTheDocumentComesThroughTheViewAndCounts) {
    constexpr std::uint64_t kLimit = 256 * 1024;
    web->setPageLimits({kLimit, true});
    kvtest::HttpTestServer own;
    auto page = [](const std::string& body) {
        HttpReply r;
        r.contentType = "text/html; charset=utf-8";
        r.body = body;
        return r;
    };
    auto hop = [&](const std::string& to) {
        HttpReply r;
        r.status = 302;
        r.headers = {{"Location", own.url(to)}};
        return r;
    };
    HttpReply picture;
    picture.contentType = "image/png";
    {
        auto context = gfx::Context::createBitmap(4, 4, 1, gfx::Origin::TopLeft);
        context->setFillColor(gfx::Color::rgba(1, 0, 0, 1));
        context->fillRect(gfx::Rect(0, 0, 4, 4));
        const fnd::Data png = context->makeImage()->encodePNG();
        picture.body.assign(png.begin(), png.end());
    }
    const std::string padding(kLimit * 3 / 4, ' ');
    HttpReply bigPicture = picture;
    bigPicture.body += std::string(kLimit / 2, '\0');
    // Held short of its end: the page cannot finish before its bytes are counted.
    bigPicture.stallAfterBytes = bigPicture.body.size() - 1;
    own.on("/hop", hop("/pages/doc.html"));
    own.on("/pages/doc.html",
           page("<html><head><title>doc</title></head><body><img src='pic.png' onload=\"document.title='shown'\" "
                "onerror=\"document.title='broken'\"></body></html>"));
    own.on("/pages/pic.png", picture);
    own.on("/refused-hop", hop("/pages/elsewhere.html"));
    own.on("/pages/elsewhere.html", page("<title>elsewhere</title>"));
    own.on("/heavy", page("<html><head><title>heavy</title></head><body><img src='/big.png'>" + padding + "</body></html>"));
    own.on("/big.png", bigPicture);
    auto fetch = [&](const std::string& path) {
        fnd::URLRequest r(fnd::URL::parse(own.url(path)).value());
        r.setTimeoutInterval(10);
        web->loadRequest(r);
    };

    recorder.decide = [&](const fnd::URLRequest& r, ui::WebViewNavigationType) {
        return r.url().path() != "/pages/elsewhere.html";
    };
    int ends = recorder.ends();
    fetch("/hop");
    ASSERT_TRUE(runUntil([&] { return recorder.ends() > ends; }));
    EXPECT_EQ(recorder.events.back(), "finish");
    EXPECT_TRUE(runUntil([&] { return web->title() == "shown"; })) << web->title();
    const auto asked = std::find_if(recorder.decisions.begin(), recorder.decisions.end(),
                                    [&](const auto& d) { return d.url == own.url("/pages/doc.html"); });
    EXPECT_NE(asked, recorder.decisions.end()) << "the redirect was not put to the delegate";

    ends = recorder.ends();
    fetch("/refused-hop");
    ASSERT_TRUE(runUntil([&] {
        return std::any_of(recorder.decisions.begin(), recorder.decisions.end(),
                           [&](const auto& d) { return d.url == own.url("/pages/elsewhere.html"); });
    })) << "the redirect was not put to the delegate";
    HttpReply fence = page("<title>fence</title>");
    own.on("/fence", fence);
    fetch("/fence");
    ASSERT_TRUE(runUntil([&] { return recorder.ends() > ends; }));
    EXPECT_EQ(recorder.events.back(), "finish");
    EXPECT_EQ(recorder.ends(), ends + 1) << "the refused redirect's load was told an end";
    EXPECT_TRUE(own.requestsFor("/pages/elsewhere.html").empty()) << "the refused redirect was followed";

    ends = recorder.ends();
    fetch("/heavy");
    ASSERT_TRUE(runUntil([&] { return recorder.ends() > ends; }));
    EXPECT_EQ(recorder.events.back(),
              "fail NSURLErrorDomain " + std::to_string(int(fnd::URLErrorCode::DataLengthExceedsMaximum)))
        << "the document's bytes did not count";
}

// Under a byte bound the load is put to the delegate once, before its request goes out, as the
// engine's own load is: an owner whose answer changes while the server holds the document (a
// banner's strip hidden under a page meanwhile) does not refuse it when it comes. A load refused
// there asks nothing of the server and ends untold.
TEST_F(WebViewLoadTimeoutTest, UnderABoundTheLoadIsDecidedBeforeItsRequestGoesOut) {
    web->setPageLimits({256 * 1024, true});
    serve("/held-document", true);
    serve("/refused-document", false);
    serve("/fence-document", false);
    const std::string held = server.url("/held-document");
    const auto asked = [&](const std::string& url) {
        return std::count_if(recorder.decisions.begin(), recorder.decisions.end(),
                             [&](const auto& d) { return d.url == url; });
    };
    bool refuse = false;
    recorder.decide = [&](const fnd::URLRequest& r, ui::WebViewNavigationType) {
        return !refuse && r.url().path() != "/refused-document";
    };
    int ends = recorder.ends();
    web->loadRequest(request("/held-document"));
    ASSERT_TRUE(runUntil([&] { return gate->held() > 0; }));
    EXPECT_EQ(asked(held), 1) << "the load was not put to the delegate before its request";
    refuse = true;
    gate->open();
    ASSERT_TRUE(runUntil([&] { return recorder.ends() > ends; }));
    EXPECT_EQ(recorder.events.back(), "finish");
    EXPECT_TRUE(runUntil([&] { return web->title() == "/held-document"; })) << web->title();
    EXPECT_EQ(asked(held), 1) << "the document was put to the delegate again";

    refuse = false;
    ends = recorder.ends();
    web->loadRequest(request("/refused-document"));
    ASSERT_TRUE(runUntil([&] { return asked(server.url("/refused-document")) > 0; }));
    web->loadRequest(request("/fence-document"));
    ASSERT_TRUE(runUntil([&] { return recorder.ends() > ends; }));
    EXPECT_EQ(recorder.events.back(), "finish");
    EXPECT_EQ(recorder.ends(), ends + 1) << "the refused load was told an end";
    EXPECT_TRUE(server.requestsFor("/refused-document").empty()) << "the refused load asked the server";
    EXPECT_TRUE(runUntil([&] { return web->title() == "/fence-document"; })) << web->title();
}

// A page under a byte bound that finished, then streams from its own script without end: past
// its bytes its requests end, and the load that was told its end once is told nothing more. A
// page of its own, and pages of a process group, whose pages are otherwise kept for the group's
// next view: at full loopback speed the engine's network process reads far more than the page
// takes in before the page is cut, and what it holds for a page only goes with the page's
// process. A second flood in the group's process comes after the first one's.
TEST_F(WebViewLoadTimeoutTest, APageThatStreamsAfterItsLoadEndedStopsUntold) {
    constexpr std::uint64_t kLimit = 256 * 1024;
    // What the engine's processes take in from a stream at full speed before they hear it cut,
    // on a busy machine (about 200 MB at a load of 35 on eight cores).
    constexpr size_t kInFlight = 512u << 20;
    const struct {
        const char* group;
        size_t bytesPerSecond;  // 0: as fast as the connection takes them
    } cases[] = {{"", 4u << 20}, {ui::kAdStripProcessGroup, 4u << 20}, {ui::kAdStripProcessGroup, 0},
                 {ui::kAdStripProcessGroup, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.group) + " at " + std::to_string(c.bytesPerSecond) + " bytes a second");
        web->setDelegate(nullptr);
        web->removeFromSuperview();
        web = std::make_shared<ui::WebView>(screen->window->bounds());
        recorder = webtest::Recorder();
        web->setDelegate(&recorder);
        web->setProcessGroup(c.group);
        screen->window->addSubview(web);
        web->setPageLimits({kLimit, true});
        kvtest::HttpTestServer own;
        HttpReply endless = endlessReply("text/plain", "x", "and on\n");
        endless.bytesPerSecond = c.bytesPerSecond;
        own.on("/endless", endless);
        HttpReply page;
        page.contentType = "text/html";
        page.body =
            "<html><head><title>page</title></head><body style='background:#ff0000'><script>addEventListener('load', "
            "() => setTimeout(() => fetch('/endless').then(r => { const rd = r.body.getReader(); const pump = () => "
            "rd.read().then(pump); pump(); }), 0));</script></body></html>";
        own.on("/page", page);
        fnd::URLRequest r(fnd::URL::parse(own.url("/page")).value());
        r.setTimeoutInterval(10);
        web->loadRequest(r);
        ASSERT_TRUE(runUntil([&] { return recorder.ends() > 0; }));
        EXPECT_EQ(recorder.events.back(), "finish");
        ASSERT_TRUE(runUntil([&] { return own.bodyBytesSent("/endless") > kLimit; })) << "no stream";
        EXPECT_TRUE(runUntil([&] { return own.openConnections("/endless") == 0; })) << "the page still streams";
        EXPECT_LE(own.bodyBytesSent("/endless"), kLimit + kInFlight) << "the stream went on past the page's cut";
        screen->host.advance(11);
        screen->host.runUntilIdle();
        EXPECT_EQ(recorder.ends(), 1) << "a finished load ended again: " << recorder.events.back();
    }
}

}  // namespace
