// The web view over the real engine, headless, against the local HTTP(S) peer.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <deque>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <set>
#include <sstream>
#include <string>

#include "WebViewTestSupport.h"
#include "support/HttpTestServer.h"
#include "support/ReplyGate.h"
#include "support/TestSupport.h"

using kvtest::HttpReply;
using kvtest::HttpTestServer;
using ui::WebViewNavigationType;
using webtest::runUntil;

namespace {

HttpReply html(const std::string& body) {
    HttpReply r;
    r.contentType = "text/html; charset=utf-8";
    r.body = body;
    return r;
}

// A port on which nothing listens (one the system just handed out and took back).
int closedPort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    ::close(fd);
    return ntohs(addr.sin_port);
}

// A path of the peer that a page asks for, heard on the peer's thread: a test waits for it while
// its own main loop stands still (the app busy, the engine's questions unanswered).
class PeerHears {
public:
    PeerHears(HttpTestServer& server, const std::string& path) : state_(std::make_shared<State>()) {
        // The peer outlives the test: the handler keeps the state it signals.
        server.on(path, [state = state_](const kvtest::HttpRequestRecord&) {
            {
                std::lock_guard lock(state->mutex);
                state->heard = true;
            }
            state->changed.notify_all();
            return HttpReply{};
        });
    }
    bool waitFor(std::chrono::seconds bound) {
        std::unique_lock lock(state_->mutex);
        return state_->changed.wait_for(lock, bound, [&] { return state_->heard; });
    }

private:
    struct State {
        std::mutex mutex;
        std::condition_variable changed;
        bool heard = false;
    };
    std::shared_ptr<State> state_;
};

// Yellow pages: a test waits for the colour before it touches the page.
const char* kStyle = "<style>body{margin:0;background:#ffff00}a{display:block;height:60px}</style>";

class WebViewTest : public webtest::WebViewFixture {
protected:
    HttpTestServer& server = webtest::sharedServer();
};

TEST_F(WebViewTest, PageShowsItsPixelsAndTitle) {
    server.on("/page", html(std::string("<html><head><title>Coloured blocks</title>") + kStyle +
                            "</head><body><div style='width:100px;height:100px;background:#ff0000'></div>"
                            "<div style='width:320px;height:50px;background:#0000ff'></div></body></html>"));
    ASSERT_TRUE(load(server.url("/page")));
    EXPECT_TRUE(runUntil([&] { return web->title() == "Coloured blocks"; }));
    ASSERT_TRUE(web->request());
    EXPECT_EQ(web->request()->url().absoluteString(), server.url("/page"));
    EXPECT_FALSE(web->isLoading());
    // The first frame may come before the page is laid out: wait for the blocks.
    auto& host = screen->host;
    ASSERT_TRUE(runUntil([&] { return uitest::near(host.pixelAt({50, 50}), 255, 0, 0); }))
        << "red block never showed";
    EXPECT_TRUE(uitest::near(host.pixelAt({98, 98}), 255, 0, 0));
    EXPECT_TRUE(uitest::near(host.pixelAt({200, 125}), 0, 0, 255));
    EXPECT_TRUE(uitest::near(host.pixelAt({200, 50}), 255, 255, 0));  // the page's yellow
    // At scale 2 the frame has the screen's pixels, one per device pixel.
    const auto& contents = web->layer().contents();
    ASSERT_TRUE(contents);
    EXPECT_EQ(contents->pixelWidth(), 640);
    EXPECT_EQ(contents->pixelHeight(), 960);
}

TEST_F(WebViewTest, TappedLinkAndPostedFormReachTheDecisionWithTheirTypes) {
    server.on("/", html(std::string("<html><head>") + kStyle +
                        "</head><body><a href='/next'>next</a>"
                        "<form method='post' action='/submit'><input type='hidden' name='q' value='hello'>"
                        "<input type='submit' value='Go' style='display:block;width:300px;height:60px'></form>"
                        "</body></html>"));
    server.on("/next", html("<title>next</title>"));
    server.on("/submit", html("<title>sent</title>"));
    // The peer serves the whole program: this test's requests are those after these.
    const std::size_t postsBefore = server.requestsFor("/submit").size();
    const std::size_t nextsBefore = server.requestsFor("/next").size();
    ASSERT_TRUE(load(server.url("/")));
    EXPECT_EQ(recorder.decisions.back().type, WebViewNavigationType::Other);
    ASSERT_TRUE(waitForColour({200, 300}, 255, 255, 0));

    // A tap on the link is a link click; refusing it leaves the page where it is.
    recorder.decide = [](const fnd::URLRequest&, WebViewNavigationType t) { return t != WebViewNavigationType::LinkClicked; };
    screen->host.tap({100, 30});
    ASSERT_TRUE(runUntil([&] { return recorder.lastDecisionFor("/next") != nullptr; }));
    EXPECT_EQ(recorder.lastDecisionFor("/next")->type, WebViewNavigationType::LinkClicked);
    EXPECT_EQ(recorder.lastDecisionFor("/next")->method, "GET");

    // A tap on the submit button posts the form once.
    const int ends = recorder.ends();
    screen->host.tap({100, 90});
    ASSERT_TRUE(runUntil([&] { return recorder.ends() > ends; }));
    const webtest::Decision* post = recorder.lastDecisionFor("/submit");
    ASSERT_TRUE(post);
    EXPECT_EQ(post->type, WebViewNavigationType::FormSubmitted);
    EXPECT_EQ(post->method, "POST");
    EXPECT_EQ(recorder.events.back(), "finish");
    EXPECT_TRUE(runUntil([&] { return web->title() == "sent"; }));
    auto posts = server.requestsFor("/submit");
    ASSERT_EQ(posts.size(), postsBefore + 1);
    EXPECT_EQ(posts.back().method, "POST");
    EXPECT_EQ(posts.back().body, "q=hello");
    EXPECT_EQ(server.requestsFor("/next").size(), nextsBefore);
}

TEST_F(WebViewTest, OnlyTheUsersOwnTouchMakesAUserNavigationAndEachTouchIsTakenOnce) {
    // One link, clicked by the page's own script, by a timer, and by the user's tap; the tap's
    // handler navigates twice (a message frame and the link).
    server.on("/", html(std::string("<html><head><title>gestures</title>") + kStyle +
                        "</head><body><a id='l' href='app-link://open?n=1'>link</a>"
                        "<div id='d' style='height:200px' onclick=\"var f=document.createElement('iframe');"
                        "f.src='app-link://open?n=3';document.body.appendChild(f);"
                        "document.getElementById('l').click();\">area</div></body></html>"));
    ASSERT_TRUE(load(server.url("/")));
    ASSERT_TRUE(waitForColour({200, 400}, 255, 255, 0));
    recorder.decide = [](const fnd::URLRequest& r, WebViewNavigationType) { return r.url().scheme() == "http"; };
    recorder.takeInputs = true;
    auto decisionsFor = [&](const std::string& part) {
        std::vector<webtest::Decision> out;
        for (const auto& d : recorder.decisions)
            if (d.url.find(part) != std::string::npos) out.push_back(d);
        return out;
    };

    web->stringByEvaluatingJavaScriptFromString("document.getElementById('l').click()");
    web->stringByEvaluatingJavaScriptFromString("setTimeout(function(){document.getElementById('l').click()}, 0)");
    ASSERT_TRUE(runUntil([&] { return decisionsFor("open?n=1").size() == 2; }));
    for (const auto& d : decisionsFor("open?n=1")) {
        EXPECT_EQ(d.type, WebViewNavigationType::LinkClicked);  // the type alone cannot tell
        EXPECT_FALSE(d.byUser);
        EXPECT_FALSE(d.taken);
    }

    // A tap on the link: a user navigation, taken once.
    screen->host.tap({100, 30});
    ASSERT_TRUE(runUntil([&] { return decisionsFor("open?n=1").size() == 3; }));
    EXPECT_TRUE(decisionsFor("open?n=1").back().byUser);
    EXPECT_TRUE(decisionsFor("open?n=1").back().taken);

    // A tap whose handler navigates twice: both are the user's, only the first takes the touch.
    const std::size_t before = recorder.decisions.size();
    screen->host.tap({100, 150});
    ASSERT_TRUE(runUntil([&] { return recorder.decisions.size() >= before + 2; }));
    std::vector<webtest::Decision> fromTap(recorder.decisions.begin() + long(before), recorder.decisions.end());
    ASSERT_EQ(fromTap.size(), 2u);
    EXPECT_TRUE(fromTap[0].byUser && fromTap[1].byUser);
    EXPECT_TRUE(fromTap[0].taken);
    EXPECT_FALSE(fromTap[1].taken);

    // The page's script after the touch (the engine may still count it as the user's for a
    // moment) finds the touch taken.
    web->stringByEvaluatingJavaScriptFromString("document.getElementById('l').click()");
    ASSERT_TRUE(runUntil([&] { return decisionsFor("open?n=1").size() == 5; }));
    EXPECT_FALSE(decisionsFor("open?n=1").back().taken);
}

// A page asks for a window of its own, by a link to a new window or by a script: no second view
// is made, the delegate decides it as the user's new-window link, and the view loads it when
// allowed; a popup the page opens by itself as it loads asks nothing and loads nothing.
TEST_F(WebViewTest, ANewWindowThePageAsksForOnATouchIsDecidedAsALinkAndLoadsInTheView) {
    server.on("/popup", html("<html><head><title>popup</title></head><body>popup</body></html>"));
    struct Case {
        const char* name;
        const char* element;  // the first 200 points of the page
    };
    const Case cases[] = {
        {"a link to a new window", "<a href='/popup?by=link' target='_blank' style='height:200px'>new</a>"},
        {"a click handler's window.open",
         "<div style='height:200px' onclick=\"window.open('/popup?by=script')\">open</div>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string opener = std::string("/opener-") + (&c == cases ? "1" : "2");
        server.on(opener,
                  html(std::string("<html><head><title>opener</title>") + kStyle + "</head><body>" + c.element +
                       "<script>setTimeout(function(){window.open('/popup?by=itself')}, 0)</script></body></html>"));
        ASSERT_TRUE(load(server.url(opener)));
        ASSERT_TRUE(runUntil([&] { return web->title() == "opener"; }));
        ASSERT_TRUE(waitForColour({200, 100}, 255, 255, 0));
        const std::size_t before = recorder.decisions.size();
        screen->host.tap({100, 100});
        ASSERT_TRUE(runUntil([&] { return web->title() == "popup"; })) << "the new window's page did not load";
        std::vector<webtest::Decision> asked;
        for (std::size_t i = before; i < recorder.decisions.size(); ++i)
            if (recorder.decisions[i].url.find("/popup?by=") != std::string::npos)
                asked.push_back(recorder.decisions[i]);
        ASSERT_FALSE(asked.empty());
        EXPECT_EQ(asked[0].url.find("by=itself"), std::string::npos) << "a popup without a touch was asked for";
        EXPECT_EQ(asked[0].type, WebViewNavigationType::LinkClicked);
        EXPECT_TRUE(asked[0].newWindow);
        EXPECT_TRUE(asked[0].byUser);
        for (const auto& r : server.requestsFor("/popup")) EXPECT_EQ(r.target.find("by=itself"), std::string::npos);
    }
    EXPECT_FALSE(recorder.lastDecisionFor("by=itself")) << "a popup without a touch was asked for";
}

// A page's script opens a window at a script address on the user's tap: no window of the page
// runs it, so the page shown is not changed by it, whether the script is the page's own or a
// frame's of another site (which must never reach the page that holds it).
TEST_F(WebViewTest, AScriptAddressOpenedInANewWindowDoesNotRunInTheShownPage) {
    struct Case {
        const char* name;
        bool framed;
    };
    const Case cases[] = {{"the page's own", false}, {"a frame of another site", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string opener = std::string("/js-opener-") + (c.framed ? "framed" : "own");
        const std::string clickable =
            "<div style='height:200px;background:#ffff00' "
            "onclick=\"window.open('javascript:top.document.title=\\'hijacked\\';document.title=\\'hijacked\\'');"
            "setTimeout(function(){new Image().src='/js-fence'},1000)\">"
            "open</div>";
        server.on("/js-fence", html(""));
        server.on("/js-frame", html(std::string("<html><head>") + kStyle + "</head><body>" + clickable + "</body></html>"));
        std::string frameURL = server.url("/js-frame");
        const auto at = frameURL.find("127.0.0.1");
        if (at != std::string::npos) frameURL.replace(at, 9, "localhost");
        const std::string body =
            c.framed ? "<iframe src='" + frameURL + "' style='border:0;width:320px;height:200px;display:block'></iframe>"
                     : clickable;
        server.on(opener, html(std::string("<html><head><title>opener</title>") + kStyle + "</head><body>" + body +
                               "</body></html>"));
        ASSERT_TRUE(load(server.url(opener)));
        ASSERT_TRUE(runUntil([&] { return web->title() == "opener"; }));
        ASSERT_TRUE(waitForColour({200, 100}, 255, 255, 0));
        const std::size_t fences = server.requestsFor("/js-fence").size();
        screen->host.tap({100, 100});
        ASSERT_TRUE(runUntil([&] { return server.requestsFor("/js-fence").size() > fences; })) << "the tap was not taken";
        EXPECT_EQ(web->title(), "opener") << "the opened window's script ran in the page shown";
        ASSERT_TRUE(web->request());
        EXPECT_EQ(web->request()->url().absoluteString(), server.url(opener)) << "the view took the script for its page";
        EXPECT_FALSE(web->isLoading()) << "a load that never ends";
    }
    for (const auto& d : recorder.decisions)
        EXPECT_NE(d.url.rfind("javascript:", 0), 0u) << "the delegate was asked to load " << d.url;
}

TEST_F(WebViewTest, ATouchThatOpenedNothingIsNotLentToTheAppsScriptsToLaterTimesOrToTheNextPage) {
    // The engine counts the app's own scripts as the user's, and lends that to what they start:
    // each case taps where nothing opens, then the app's script (or a timer it set) navigates.
    server.on("/", html(std::string("<html><head>") + kStyle +
                        "</head><body><div style='height:300px'>blank</div>"
                        "</body></html>"));
    struct Case {
        std::string name;
        double secondsLater;   // on the manual clock, between the tap and the app's script
        bool nextPage;         // the view has shown another page meanwhile
        std::string navigate;  // what the app's script does (CASE: the case's number)
    };
    const std::string click =
        "var a=document.createElement('a');a.href='app-link://open?case=CASE';"
        "document.body.appendChild(a);a.click();";
    const Case cases[] = {
        {"the app's script clicks a link", 0, false, click},
        {"the app's script sets the page's location", 0, false, "location.href='app-link://open?case=CASE';"},
        {"the app's script adds a frame", 0, false,
         "var f=document.createElement('iframe');f.src='app-link://open?case=CASE';document.body.appendChild(f);"},
        {"a timer the app's script set, the touch six seconds old", 6, false,
         "setTimeout(function(){" + click + "}, 300);"},
        {"a timer the app's script set on the next page", 0, true, "setTimeout(function(){" + click + "}, 300);"},
    };
    recorder.decide = [](const fnd::URLRequest& r, WebViewNavigationType) { return r.url().scheme() == "http"; };
    recorder.takeInputs = true;
    int number = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string tag = "case=" + std::to_string(++number);
        ASSERT_TRUE(load(server.url("/")));
        ASSERT_TRUE(waitForColour({200, 150}, 255, 255, 0));
        screen->host.tap({100, 150});
        ASSERT_TRUE(waitForScript("1", "1"));  // the touch has reached the page
        if (c.secondsLater > 0) screen->host.advance(c.secondsLater);
        if (c.nextPage) {
            ASSERT_TRUE(load(server.url("/")));
        }
        std::string script = c.navigate;
        for (std::size_t at = script.find("CASE"); at != std::string::npos; at = script.find("CASE"))
            script.replace(at, 4, std::to_string(number));
        web->stringByEvaluatingJavaScriptFromString(script);
        ASSERT_TRUE(runUntil([&] { return recorder.lastDecisionFor(tag) != nullptr; }));
        const webtest::Decision& d = *recorder.lastDecisionFor(tag);
        EXPECT_FALSE(d.byUser);
        EXPECT_FALSE(d.taken);
    }
}

TEST_F(WebViewTest, CustomSchemesAreDecidedAndStayCancelled) {
    const std::vector<std::string> links = {"tealmsg://close?x=1", "mailto:someone@example.com", "tel:12345",
                                            "itms://apps.example/app", "ambersdk://ad/click"};
    std::string page = std::string("<html><head><title>links</title>") + kStyle + "</head><body>";
    for (const auto& l : links) page += "<a href='" + l + "'>" + l + "</a>";
    page += "</body></html>";
    server.on("/", html(page));
    ASSERT_TRUE(load(server.url("/")));
    ASSERT_TRUE(waitForColour({200, 400}, 255, 255, 0));
    recorder.decide = [](const fnd::URLRequest& r, WebViewNavigationType) {
        const std::string s = r.url().scheme();
        return s == "http" || s == "https";
    };
    const auto eventsBefore = recorder.events;
    for (std::size_t i = 0; i < links.size(); ++i) {
        SCOPED_TRACE(links[i]);
        screen->host.tap({100, 30 + 60.0 * double(i)});
        ASSERT_TRUE(runUntil([&] { return recorder.lastDecisionFor(links[i]) != nullptr; }));
        EXPECT_EQ(recorder.lastDecisionFor(links[i])->type, WebViewNavigationType::LinkClicked);
    }
    // A script's navigation to a custom scheme is decided too, as "other".
    web->stringByEvaluatingJavaScriptFromString("location.href = 'teal://refresh'");
    ASSERT_TRUE(runUntil([&] { return recorder.lastDecisionFor("teal://refresh") != nullptr; }));
    EXPECT_EQ(recorder.lastDecisionFor("teal://refresh")->type, WebViewNavigationType::Other);
    // None of them loaded: the page is still the one shown, and no load started or failed.
    EXPECT_EQ(recorder.events, eventsBefore);
    EXPECT_EQ(web->title(), "links");
}

TEST_F(WebViewTest, ScriptResultsComeBackAsText) {
    ASSERT_TRUE(loadHTML("<html><head><title>Scripts</title></head><body>"
                         "<script>function greet(n){return 'hello '+n}</script></body></html>"));
    struct Case {
        const char* script;
        const char* expected;
    };
    const Case cases[] = {
        {"greet('you')", "hello you"},
        {"document.title", "Scripts"},
        {"6*7", "42"},
        {"1/4", "0.25"},
        {"1 < 2", "true"},
        {"undefined", ""},
        {"null", ""},
        {"({a: 1})", ""},
        {"noSuchFunction()", ""},
        {"throw new Error('x')", ""},
        {"'\\u65e5\\u672c'", "\xe6\x97\xa5\xe6\x9c\xac"},
    };
    for (const Case& c : cases) EXPECT_EQ(web->stringByEvaluatingJavaScriptFromString(c.script), c.expected) << c.script;

    std::string asyncResult = "unset";
    web->evaluateJavaScript("greet('later')", [&](std::string r) { asyncResult = r; });
    ASSERT_TRUE(runUntil([&] { return asyncResult != "unset"; }));
    EXPECT_EQ(asyncResult, "hello later");
}

TEST_F(WebViewTest, SynchronousScriptWorksFromTheDelegateAndGivesUpAfterItsTimeOut) {
    std::string seen;
    recorder.onFinish = [&](ui::WebView& v) { seen = v.stringByEvaluatingJavaScriptFromString("document.title"); };
    ASSERT_TRUE(loadHTML("<title>From the delegate</title>"));
    EXPECT_EQ(seen, "From the delegate");

    // A script that never ends: the call comes back empty once its time is up.
    const double before = ui::WebView::synchronousScriptTimeout();
    ui::WebView::setSynchronousScriptTimeout(0.3);
    EXPECT_EQ(web->stringByEvaluatingJavaScriptFromString("while (true) {}"), "");
    ui::WebView::setSynchronousScriptTimeout(before);
}

TEST_F(WebViewTest, BackAndForwardWalkThePagesShown) {
    server.on("/a", html("<title>A</title>"));
    server.on("/b", html("<title>B</title>"));
    ASSERT_TRUE(load(server.url("/a")));
    ASSERT_TRUE(load(server.url("/b")));
    EXPECT_TRUE(web->canGoBack());
    EXPECT_FALSE(web->canGoForward());

    int ends = recorder.ends();
    web->goBack();
    ASSERT_TRUE(runUntil([&] { return recorder.ends() > ends && web->title() == "A"; }));
    EXPECT_EQ(recorder.decisions.back().type, WebViewNavigationType::BackForward);
    EXPECT_EQ(web->request()->url().absoluteString(), server.url("/a"));
    EXPECT_TRUE(web->canGoForward());

    ends = recorder.ends();
    web->goForward();
    ASSERT_TRUE(runUntil([&] { return recorder.ends() > ends && web->title() == "B"; }));
    EXPECT_FALSE(web->canGoForward());
}

// Views of one process group (an ad strip's banners) share nothing: the next view shows its own page, with no history, script state, late answer or late navigation
// of the view before it, which goes while its page still has work under way.
TEST_F(WebViewTest, ViewOfAProcessGroupKeepsNothingOfTheViewBefore) {
    server.on("/first", html("<title>First</title><body style='margin:0;background:#ff0000'><script>"
                             "var secret = 'first';</script></body>"));
    server.on("/first-again", html("<title>First again</title><body style='margin:0;background:#ff0000'></body>"));
    server.on("/late", html("<title>Late</title>"));
    server.on("/second", html("<title>Second</title><body style='margin:0;background:#00ff00'><script>"
                              "var done = false; setTimeout(function () { done = true; }, 600);</script></body>"));
    web->setProcessGroup("test-strip");
    ASSERT_TRUE(load(server.url("/first-again")));
    ASSERT_TRUE(load(server.url("/first")));
    ASSERT_TRUE(web->canGoBack());

    webtest::Recorder secondRecorder;
    auto second = std::make_shared<ui::WebView>(screen->window->bounds());
    second->setProcessGroup("test-strip");
    second->setDelegate(&secondRecorder);
    screen->window->addSubview(second);
    second->loadRequest(fnd::URLRequest(fnd::URL::parse(server.url("/second")).value()));
    ASSERT_TRUE(runUntil([&] { return secondRecorder.ends() > 0; }));
    // The first view goes at once, its answer, a timer of its page and its own history pending.
    // The timer is set only now: one the page set as it loaded could fire, and its navigation be
    // allowed, while the view still lived (the test waits for the load's end in real time). Its
    // navigation tells the peer once it is under way.
    PeerHears lateAsked(server, "/late-asked");
    bool lateAnswer = false;
    web->evaluateJavaScript(
        "setTimeout(function () { location.href = '/late'; navigator.sendBeacon('/late-asked'); }, 150); secret",
        [&](std::string) { lateAnswer = true; });
    web->setDelegate(nullptr);
    web->removeFromSuperview();
    web.reset();
    // The app busy, the engine unanswered, until the page's timer has fired.
    ASSERT_TRUE(lateAsked.waitFor(kvtest::kHangBound)) << "the old page's timer never fired: no race";

    EXPECT_EQ(secondRecorder.events, (std::vector<std::string>{"start", "finish"}));
    EXPECT_TRUE(runUntil([&] { return second->title() == "Second"; }));
    EXPECT_TRUE(runUntil([&] { return uitest::near(screen->host.pixelAt({100, 100}), 0, 255, 0); }));
    EXPECT_FALSE(second->canGoBack());
    EXPECT_FALSE(second->canGoForward());
    EXPECT_EQ(second->stringByEvaluatingJavaScriptFromString("typeof secret"), "undefined");
    // Later than the first page's timer would have fired, in the same process.
    ASSERT_TRUE(runUntil([&] { return second->stringByEvaluatingJavaScriptFromString("String(done)") == "true"; }));
    for (const auto& d : secondRecorder.decisions) EXPECT_EQ(d.url.find("/first"), std::string::npos) << d.url;
    EXPECT_EQ(secondRecorder.lastDecisionFor("/late"), nullptr);
    EXPECT_EQ(secondRecorder.ends(), 1);
    EXPECT_EQ(second->request()->url().absoluteString(), server.url("/second"));
    EXPECT_FALSE(lateAnswer);
    EXPECT_TRUE(server.requestsFor("/late").empty());
    second->setDelegate(nullptr);
}

// An ad strip's rotations: the banner that goes while the one on show stays leaves its page to
// the next banner, which makes no page of its own; it gets nothing of the page before (script
// state, window name, late answer, late navigation, history), and neither it nor its page can go
// back past its own first page.
TEST_F(WebViewTest, NextViewOfAProcessGroupTakesOverThePageOfOneThatWentAndNothingElse) {
    static int runs = 0;
    const std::string group = "test-takeover-" + std::to_string(++runs);
    server.on("/first", html("<title>First</title><body style='margin:0;background:#ff0000'><script>"
                             "var secret = 'first'; window.name = 'first ad';</script></body>"));
    server.on("/first-again", html("<title>First again</title><body style='margin:0;background:#ff0000'></body>"));
    server.on("/takeover-late", html("<title>Late</title>"));
    server.on("/on-show", html("<title>On show</title>"));
    server.on("/second", html("<title>Second</title><body style='margin:0;background:#00ff00'><script>"
                              "var done = false; setTimeout(function () { done = true; }, 600);</script></body>"));
    server.on("/third", html("<title>Third</title>"));
    auto groupView = [&](webtest::Recorder& r) {
        auto v = std::make_shared<ui::WebView>(screen->window->bounds());
        v->setProcessGroup(group);
        v->setDelegate(&r);
        screen->window->addSubview(v);
        return v;
    };
    web->setProcessGroup(group);
    ASSERT_TRUE(load(server.url("/first-again")));
    ASSERT_TRUE(load(server.url("/first")));
    const std::uint64_t firstPage = web->pageID();
    ASSERT_NE(firstPage, 0u);

    webtest::Recorder onShowRecorder, nextRecorder;
    auto onShow = groupView(onShowRecorder);
    onShow->loadRequest(fnd::URLRequest(fnd::URL::parse(server.url("/on-show")).value()));
    ASSERT_TRUE(runUntil([&] { return onShowRecorder.ends() > 0; }));
    EXPECT_NE(onShow->pageID(), firstPage);

    // The first view goes with an answer, a timer of its page and a load of its own pending. The
    // timer's navigation tells the peer once it is under way.
    PeerHears lateAsked(server, "/takeover-late-asked");
    bool lateAnswer = false;
    web->evaluateJavaScript(
        "setTimeout(function () {"
        "  location.href = '/takeover-late'; navigator.sendBeacon('/takeover-late-asked'); }, 150); secret",
        [&](std::string) { lateAnswer = true; });
    web->loadRequest(fnd::URLRequest(fnd::URL::parse(server.url("/first-again")).value()));
    web->setDelegate(nullptr);
    web->removeFromSuperview();
    web.reset();
    // The app busy, the engine unanswered, until the page's timer has fired: its blank page waits
    // for an answer, so the old page still lives, and its own navigation cuts that load short.
    ASSERT_TRUE(lateAsked.waitFor(kvtest::kHangBound)) << "the old page's timer never fired: no race";
    // A next view takes the page once its blank page is in.
    ASSERT_TRUE(runUntil([&] { return ui::WebView::lastKeptPageReady(group); }));

    auto next = groupView(nextRecorder);
    next->loadRequest(fnd::URLRequest(fnd::URL::parse(server.url("/second")).value()));
    EXPECT_EQ(next->pageID(), firstPage);
    ASSERT_TRUE(runUntil([&] { return nextRecorder.ends() > 0; }));
    EXPECT_EQ(nextRecorder.events, (std::vector<std::string>{"start", "finish"}));
    EXPECT_TRUE(runUntil([&] { return next->title() == "Second"; }));
    EXPECT_TRUE(runUntil([&] { return uitest::near(screen->host.pixelAt({100, 100}), 0, 255, 0); }));
    EXPECT_FALSE(next->canGoBack());
    EXPECT_FALSE(next->canGoForward());
    EXPECT_EQ(next->stringByEvaluatingJavaScriptFromString("typeof secret"), "undefined");
    EXPECT_EQ(next->stringByEvaluatingJavaScriptFromString("window.name"), "");
    // The page itself cannot go back to the page before either.
    next->stringByEvaluatingJavaScriptFromString("history.back()");
    // Later than the first page's timer and the page's own step back, then a turn for all news.
    ASSERT_TRUE(runUntil([&] { return next->stringByEvaluatingJavaScriptFromString("String(done)") == "true"; }));
    bool settled = false;
    next->evaluateJavaScript("1", [&](std::string) { settled = true; });
    ASSERT_TRUE(runUntil([&] { return settled; }));
    EXPECT_EQ(next->title(), "Second");
    for (const auto& d : nextRecorder.decisions) {
        EXPECT_EQ(d.url.find("/first"), std::string::npos) << d.url;
        EXPECT_NE(d.type, WebViewNavigationType::BackForward) << d.url;
    }
    EXPECT_EQ(nextRecorder.lastDecisionFor("/takeover-late"), nullptr);
    EXPECT_EQ(nextRecorder.ends(), 1);
    EXPECT_FALSE(lateAnswer);
    EXPECT_TRUE(server.requestsFor("/takeover-late").empty());

    // Its own history walks as usual, down to its first page.
    next->loadRequest(fnd::URLRequest(fnd::URL::parse(server.url("/third")).value()));
    ASSERT_TRUE(runUntil([&] { return nextRecorder.ends() > 1; }));
    ASSERT_TRUE(next->canGoBack());
    next->goBack();
    ASSERT_TRUE(runUntil([&] { return nextRecorder.ends() > 2 && next->title() == "Second"; }));
    EXPECT_FALSE(next->canGoBack());
    EXPECT_TRUE(next->canGoForward());
    EXPECT_EQ(onShowRecorder.ends(), 1);
    onShow->setDelegate(nullptr);
    next->setDelegate(nullptr);
}

// The engine's page processes that are this process's children, by their ids.
std::set<int> pageProcesses() {
    std::set<int> ids;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string name = entry.path().filename();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream stat(entry.path() / "stat");
        std::string line;
        if (!std::getline(stat, line)) continue;  // gone meanwhile
        // pid (comm) state ppid ...
        const auto close = line.rfind(')');
        const auto open = line.find('(');
        if (open == std::string::npos || close == std::string::npos) continue;
        std::istringstream rest(line.substr(close + 2));
        char state = 0;
        int parent = 0;
        rest >> state >> parent;
        if (parent == ::getpid() && line.substr(open + 1, close - open - 1) == "WPEWebProcess" && state != 'Z')
            ids.insert(std::stoi(name));
    }
    return ids;
}

// The page processes not among `before`: those a test's own views started.
std::set<int> pageProcessesBeyond(const std::set<int>& before) {
    std::set<int> ids;
    std::ranges::set_difference(pageProcesses(), before, std::inserter(ids, ids.end()));
    return ids;
}

// Views of one process group, made, loaded and let go of as an ad strip's banners are. A next
// view waits for the kept page's blank page as long as for a script's answer: on a busy machine
// that takes longer than the usual bound, so the wait is raised meanwhile.
class GroupViews {
public:
    GroupViews(uitest::Screen& screen, std::string group)
        : screen_(screen), group_(std::move(group)), scriptTimeout_(ui::WebView::synchronousScriptTimeout()) {
        ui::WebView::setSynchronousScriptTimeout(double(kvtest::kHangBound.count()));
    }
    ~GroupViews() { ui::WebView::setSynchronousScriptTimeout(scriptTimeout_); }
    std::shared_ptr<ui::WebView> make(webtest::Recorder& r) const {
        auto v = std::make_shared<ui::WebView>(screen_.window->bounds());
        v->setProcessGroup(group_);
        v->setDelegate(&r);
        screen_.window->addSubview(v);
        return v;
    }
    // Loads and waits for the load's end; true when it finished (not failed).
    static bool load(ui::WebView& v, webtest::Recorder& r, const std::string& url) {
        const int before = r.ends();
        v.loadRequest(fnd::URLRequest(fnd::URL::parse(url).value()));
        return runUntil([&] { return r.ends() > before; }) && r.events.back() == "finish";
    }
    static void leave(std::shared_ptr<ui::WebView>& v) {
        v->setDelegate(nullptr);
        v->removeFromSuperview();
        v.reset();
    }
    // Until the page the group kept last is ready for its next view (taken only once it is).
    bool pageReady() const {
        return runUntil([&] { return ui::WebView::lastKeptPageReady(group_); });
    }

private:
    uitest::Screen& screen_;
    std::string group_;
    double scriptTimeout_;
};

// The group's last view leaves its page to the group's next view, made when none of the group
// is left: that view starts no process and gets nothing of the page before. A page kept whose
// process has gone is not handed on: the next view loads in a process of its own.
TEST_F(WebViewTest, TheLastViewOfAProcessGroupLeavesItsPageToTheGroupsNextView) {
    server.on("/kept-first", html("<title>First</title><script>var secret = 'first';</script>"));
    server.on("/kept-second", html("<title>Second</title>"));
    static int runs = 0;
    const std::string group = "test-kept-" + std::to_string(++runs);
    GroupViews views(*screen, group);
    web->setProcessGroup(group);
    ASSERT_TRUE(load(server.url("/kept-first")));
    const std::uint64_t firstPage = web->pageID();
    const std::set<int> processes = pageProcesses();
    ASSERT_FALSE(processes.empty()) << "the page's process is not a child of this one";
    GroupViews::leave(web);
    ASSERT_TRUE(views.pageReady());

    webtest::Recorder nextRecorder;
    auto next = views.make(nextRecorder);
    ASSERT_TRUE(GroupViews::load(*next, nextRecorder, server.url("/kept-second")));
    EXPECT_EQ(next->pageID(), firstPage);
    EXPECT_TRUE(runUntil([&] { return next->title() == "Second"; }));
    EXPECT_FALSE(next->canGoBack());
    EXPECT_EQ(next->stringByEvaluatingJavaScriptFromString("typeof secret"), "undefined");
    EXPECT_TRUE(std::ranges::includes(processes, pageProcesses())) << "the next view started a process";

    // The kept page's process goes (killed, as the system does under memory pressure).
    GroupViews::leave(next);
    for (const int id : pageProcesses()) ::kill(id, SIGKILL);
    ASSERT_TRUE(runUntil([] { return pageProcesses().empty(); }));
    webtest::Recorder lastRecorder;
    auto last = views.make(lastRecorder);
    ASSERT_TRUE(GroupViews::load(*last, lastRecorder, server.url("/kept-second")));
    EXPECT_TRUE(runUntil([&] { return last->title() == "Second"; }));
    last->setDelegate(nullptr);
}

// A page whose script heap grew the group's process well past its blank size does not leave
// that to the group: the process ends with the group's last view (a page's heap stays with the
// process after the page went), and the group's next view starts one afresh.
TEST_F(WebViewTest, AProcessGroupsProcessThatAPageGrewEndsWithTheGroupsLastView) {
    server.on("/light", html("<title>Light</title>"));
    server.on("/heavy", html("<title>Heavy</title><script>var hoard = [];"
                             "for (var i = 0; i < 64; ++i) hoard.push(new Float64Array(131072).fill(i));</script>"));
    // A group of this run's own: a group's last page stays for the program's life (a repeat
    // would find it).
    static int runs = 0;
    const std::string group = "test-grown-" + std::to_string(++runs);
    GroupViews views(*screen, group);
    // Pages kept by other groups keep their processes.
    auto groupProcesses = [others = pageProcesses()] { return pageProcessesBeyond(others); };
    web->setProcessGroup(group);
    ASSERT_TRUE(load(server.url("/light")));
    const std::set<int> first = groupProcesses();
    ASSERT_FALSE(first.empty()) << "the page's process is not a child of this one";
    GroupViews::leave(web);
    ASSERT_TRUE(views.pageReady());

    webtest::Recorder heavyRecorder;
    auto heavy = views.make(heavyRecorder);
    ASSERT_TRUE(GroupViews::load(*heavy, heavyRecorder, server.url("/heavy")));
    EXPECT_EQ(heavy->stringByEvaluatingJavaScriptFromString("String(hoard.length)"), "64");
    EXPECT_EQ(groupProcesses(), first) << "the light page's process was not kept";
    GroupViews::leave(heavy);
    EXPECT_TRUE(runUntil([&] { return groupProcesses().empty(); })) << "the grown process stayed";

    webtest::Recorder lastRecorder;
    auto last = views.make(lastRecorder);
    ASSERT_TRUE(GroupViews::load(*last, lastRecorder, server.url("/light")));
    EXPECT_TRUE(runUntil([&] { return last->title() == "Light"; }));
    EXPECT_EQ(last->stringByEvaluatingJavaScriptFromString("typeof hoard"), "undefined");
    const std::set<int> now = groupProcesses();
    EXPECT_FALSE(now.empty());
    for (const int id : now) EXPECT_FALSE(first.contains(id)) << "the grown process took the next view";
    last->setDelegate(nullptr);
}

// Views made in one turn start their processes together, so which process is whose cannot be
// told, nor how much each page grew: none of those pages is kept for the group's next views.
TEST_F(WebViewTest, PagesOfViewsMadeInOneTurnAreNotKeptWhenTheyMayHaveGrown) {
    server.on("/light", html("<title>Light</title>"));
    server.on("/heavy", html("<title>Heavy</title><script>var hoard = [];"
                             "for (var i = 0; i < 64; ++i) hoard.push(new Float64Array(131072).fill(i));</script>"));
    static int runs = 0;
    const std::string group = "test-made-together-" + std::to_string(++runs);
    GroupViews views(*screen, group);
    auto groupProcesses = [others = pageProcesses()] { return pageProcessesBeyond(others); };
    web->setProcessGroup(group);
    ASSERT_TRUE(load(server.url("/light")));
    const std::set<int> light = groupProcesses();
    GroupViews::leave(web);
    ASSERT_TRUE(views.pageReady());

    std::deque<webtest::Recorder> recorders(3);
    std::vector<std::shared_ptr<ui::WebView>> heavy;
    for (auto& r : recorders) heavy.push_back(views.make(r));
    for (auto& v : heavy) v->loadRequest(fnd::URLRequest(fnd::URL::parse(server.url("/heavy")).value()));
    ASSERT_TRUE(runUntil([&] { return std::ranges::all_of(recorders, [](const auto& r) { return r.ends() > 0; }); }));
    for (auto& v : heavy) GroupViews::leave(v);
    EXPECT_TRUE(runUntil([&] {
        return std::ranges::all_of(groupProcesses(), [&](int id) { return light.contains(id); });
    })) << "a page that may have grown was kept";
}

// A view that takes over the page of one that went hears of its own load only, however late the
// load before it came in: a page is handed on once its blank page is in, not when a load of the
// page before ends while the blank page waits, and the blank page's own end, should its page's
// frames have asked for it again as it was handed on, is not the view's. Each way the view
// before leaves, a few times over.
TEST_F(WebViewTest, AViewTakingOverAGroupsPageHearsOfItsOwnLoadOnly) {
    server.on("/handed-on", html("<title>Old</title><p>old</p>"));
    server.on("/handed-on-framing", html("<title>Framing</title><script>var n = 0; setInterval(function () {"
                                         " var f = document.createElement('iframe'); f.src = '/handed-on-frame?' + (++n);"
                                         " document.body.appendChild(f); }, 0);</script>"));
    static int runs = 0;
    GroupViews views(*screen, "test-handed-on-" + std::to_string(++runs));
    enum class Leaves { AsPageStarts, AsPageIsAnswered, AsTextStarts, WhileFramesLoad };
    const struct {
        const char* name;
        Leaves leaves;
    } ways[] = {{"as its page's load starts", Leaves::AsPageStarts},
                {"as its page is answered", Leaves::AsPageIsAnswered},
                {"as its own text's load starts", Leaves::AsTextStarts},
                {"while its page makes frames", Leaves::WhileFramesLoad}};
    std::deque<webtest::Recorder> recorders(1);
    auto before = views.make(recorders.back());
    ASSERT_TRUE(GroupViews::load(*before, recorders.back(), server.url("/handed-on")));
    for (const auto& way : ways) {
        for (int round = 0; round < 10; ++round) {
            SCOPED_TRACE(std::string(way.name) + ", round " + std::to_string(round));
            webtest::Recorder& old = recorders.back();
            const int starts = old.count("start");
            const std::size_t asked = server.requestsFor("/handed-on").size();
            const std::size_t frames = server.requestsFor("/handed-on-frame").size();
            switch (way.leaves) {
                case Leaves::AsPageStarts:
                case Leaves::AsPageIsAnswered:
                    before->loadRequest(fnd::URLRequest(fnd::URL::parse(server.url("/handed-on")).value()));
                    break;
                case Leaves::AsTextStarts:
                    before->loadHTMLString("<title>Old text</title><p>old</p>", fnd::URL::parse(server.url("/")));
                    break;
                case Leaves::WhileFramesLoad:
                    ASSERT_TRUE(GroupViews::load(*before, old, server.url("/handed-on-framing")));
                    break;
            }
            if (way.leaves == Leaves::AsPageIsAnswered)
                ASSERT_TRUE(runUntil([&] { return server.requestsFor("/handed-on").size() > asked; }));
            else if (way.leaves == Leaves::WhileFramesLoad)
                ASSERT_TRUE(runUntil([&] { return server.requestsFor("/handed-on-frame").size() > frames + 2; }));
            else
                ASSERT_TRUE(runUntil([&] { return old.count("start") > starts; }));
            GroupViews::leave(before);
            // A page whose frames keep cutting its blank page short may never be handed on: the
            // next view then makes its own.
            if (way.leaves != Leaves::WhileFramesLoad) {
                ASSERT_TRUE(views.pageReady());
            }

            webtest::Recorder& next = recorders.emplace_back();
            before = views.make(next);
            before->loadHTMLString("<title>New</title><p>new</p>", fnd::URL::parse(server.url("/new")));
            ASSERT_TRUE(runUntil([&] { return next.count("finish") > 0 || !next.errors.empty(); }));
            EXPECT_TRUE(next.errors.empty()) << next.events.back();
            EXPECT_EQ(next.count("finish"), 1);
            EXPECT_TRUE(runUntil([&] { return before->title() == "New"; }));
        }
    }
    before->setDelegate(nullptr);
}

// A view of a group whose script never answered starts no process for itself on its way out.
TEST_F(WebViewTest, AViewOfAGroupWhoseScriptHungStartsNoProcessAsItGoes) {
    server.on("/light", html("<title>Light</title>"));
    static int runs = 0;
    const std::string group = "test-hung-" + std::to_string(++runs);
    GroupViews views(*screen, group);
    auto groupProcesses = [others = pageProcesses()] { return pageProcessesBeyond(others); };
    webtest::Recorder onShowRecorder, hungRecorder;
    auto onShow = views.make(onShowRecorder);
    ASSERT_TRUE(GroupViews::load(*onShow, onShowRecorder, server.url("/light")));
    auto hung = views.make(hungRecorder);
    ASSERT_TRUE(GroupViews::load(*hung, hungRecorder, server.url("/light")));
    const std::set<int> before = groupProcesses();
    ASSERT_FALSE(before.empty()) << "the page's process is not a child of this one";
    ui::WebView::setSynchronousScriptTimeout(1.0);
    EXPECT_EQ(hung->stringByEvaluatingJavaScriptFromString("for (;;) {}"), "");
    GroupViews::leave(hung);
    const std::set<int> after = groupProcesses();
    EXPECT_TRUE(std::ranges::includes(before, after)) << "a process started for the view on its way out";
    onShow->setDelegate(nullptr);
}

// The ids of the page processes of `ids` still up.
std::set<int> stillUp(const std::set<int>& ids) {
    std::set<int> up;
    std::ranges::set_intersection(ids, pageProcesses(), std::inserter(up, up.end()));
    return up;
}

// A page that goes is let go in a process no page in use shares, its leaving handler running as
// long as the case says: the group's view on show runs on meanwhile, and a next view made at
// once loads in a process of its own, waiting for nothing (the going page's process is still
// up, not judged, once that load has finished). A handler that
// never ends has its process ended by the kept page's own watch, with no view to come; one of
// 5 s, longer than the page's wait (the app's 3 s), goes while its process answers, and its
// page and process are kept for the group's next view.
TEST_F(WebViewTest, APageGoingSlowlyOrWithoutEndStallsNoViewOfItsGroup) {
    server.on("/on-show", html("<title>Shown</title>"));
    server.on("/after-going", html("<title>After</title>"));
    static int runs = 0;
    const struct {
        const char* name;
        const char* handler;
        bool hangs;
        double wait;  // how long a kept page has to go, and its process to answer once asked
    } cases[] = {{"a handler that never ends", "for (;;) {}", true, 5.0},
                 // Asked after 5 s, while it runs, it answers a second later: seconds before it is judged.
                 {"a handler of 6 s", "var t = Date.now(); while (Date.now() - t < 6000) {}", false, 5.0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string group = "test-going-" + std::to_string(++runs);
        server.on("/going", html("<title>Going</title><script>addEventListener('pagehide', function() {" +
                                 std::string(c.handler) + "});</script>"));
        GroupViews views(*screen, group);
        auto groupProcesses = [others = pageProcesses()] { return pageProcessesBeyond(others); };
        webtest::Recorder onShowRecorder, goingRecorder, nextRecorder;
        auto onShow = views.make(onShowRecorder);
        ASSERT_TRUE(GroupViews::load(*onShow, onShowRecorder, server.url("/on-show")));
        const std::set<int> onShowProcess = groupProcesses();
        // A next view waited as long for a kept page, and ended its process when it did not answer.
        ui::WebView::setSynchronousScriptTimeout(c.wait);
        auto going = views.make(goingRecorder);
        ASSERT_TRUE(GroupViews::load(*going, goingRecorder, server.url("/going")));
        std::set<int> goingProcess;
        std::ranges::set_difference(groupProcesses(), onShowProcess, std::inserter(goingProcess, goingProcess.end()));
        EXPECT_EQ(goingProcess.size(), 1u) << "the going page shares a process with the page on show";
        GroupViews::leave(going);

        auto next = views.make(nextRecorder);
        ASSERT_TRUE(GroupViews::load(*next, nextRecorder, server.url("/after-going")));
        EXPECT_EQ(stillUp(goingProcess), goingProcess) << "the next view waited for the going page and ended it";
        EXPECT_EQ(next->stringByEvaluatingJavaScriptFromString("document.title"), "After");
        EXPECT_EQ(onShow->stringByEvaluatingJavaScriptFromString("document.title"), "Shown")
            << "the view on show stalls in the going page's process";
        if (c.hangs) {
            EXPECT_TRUE(runUntil([&] { return stillUp(goingProcess).empty(); })) << "the hung process stays";
        } else {
            EXPECT_TRUE(views.pageReady()) << "the page that went slowly was not kept";
            EXPECT_EQ(stillUp(goingProcess), goingProcess);
        }
        EXPECT_EQ(onShow->stringByEvaluatingJavaScriptFromString("document.title"), "Shown");
        EXPECT_EQ(onShowRecorder.count("process gone"), 0);
        EXPECT_EQ(nextRecorder.count("process gone"), 0);
        GroupViews::leave(next);
        GroupViews::leave(onShow);
    }
}

// A page in use whose timer hangs its process does not stall the group's next view, made while
// it is on show: that view loads in a process of its own.
TEST_F(WebViewTest, APageInUseThatHangsStallsNotTheGroupsNextView) {
    server.on("/hangs-later", html("<title>Hangs</title><script>setTimeout(function() {"
                                   " navigator.sendBeacon('/hangs-now'); for (;;) {} }, 50);</script>"));
    server.on("/beside-hung", html("<title>Beside</title>"));
    static int runs = 0;
    GroupViews views(*screen, "test-hangs-in-use-" + std::to_string(++runs));
    ui::WebView::setSynchronousScriptTimeout(1.0);  // the hung page, once let go, is not waited for long
    webtest::Recorder hungRecorder, nextRecorder;
    auto hung = views.make(hungRecorder);
    PeerHears hangs(server, "/hangs-now");
    ASSERT_TRUE(GroupViews::load(*hung, hungRecorder, server.url("/hangs-later")));
    ASSERT_TRUE(hangs.waitFor(kvtest::kHangBound)) << "the page's timer never ran";
    auto next = views.make(nextRecorder);
    EXPECT_TRUE(GroupViews::load(*next, nextRecorder, server.url("/beside-hung")))
        << "the next view stalls in the hung page's process";
    EXPECT_EQ(next->stringByEvaluatingJavaScriptFromString("document.title"), "Beside");
    GroupViews::leave(hung);
    GroupViews::leave(next);
}

// The page on show loses its process (killed, as the system does under memory pressure) while
// no load is under way: the delegate hears of it once, and the view's next load starts another.
// A load under way fails instead.
TEST_F(WebViewTest, APageOnShowWhoseProcessEndsTellsItsDelegate) {
    server.on("/shown", html("<title>Shown</title>"));
    server.on("/again", html("<title>Again</title>"));
    static int runs = 0;
    GroupViews views(*screen, "test-crash-" + std::to_string(++runs));
    auto groupProcesses = [others = pageProcesses()] { return pageProcessesBeyond(others); };
    webtest::Recorder recorder;
    auto shown = views.make(recorder);
    ASSERT_TRUE(GroupViews::load(*shown, recorder, server.url("/shown")));
    const std::set<int> own = groupProcesses();
    ASSERT_EQ(own.size(), 1u) << "the page's process is not told apart";
    ::kill(*own.begin(), SIGKILL);
    EXPECT_TRUE(runUntil([&] { return recorder.count("process gone") == 1; })) << "the delegate heard nothing";
    EXPECT_TRUE(recorder.errors.empty());
    ASSERT_TRUE(GroupViews::load(*shown, recorder, server.url("/again")));
    EXPECT_EQ(shown->stringByEvaluatingJavaScriptFromString("document.title"), "Again");
    EXPECT_EQ(recorder.count("process gone"), 1);
    GroupViews::leave(shown);
}

TEST_F(WebViewTest, FailuresComeInThePlatformsDomains) {
    HttpTestServer tls(HttpTestServer::Kind::TLS);
    tls.on("/", html("<title>secret</title>"));
    server.on("/book.cbz", [] {
        HttpReply r;
        r.contentType = "application/zip";
        r.body = std::string("PK\x05\x06", 4) + std::string(18, '\0');
        return r;
    }());
    struct Case {
        std::string url;
        std::string domain;
        long code;
    };
    const Case cases[] = {
        {tls.url("/"), fnd::kURLErrorDomain, long(fnd::URLErrorCode::ServerCertificateUntrusted)},
        {"http://127.0.0.1:" + std::to_string(closedPort()) + "/", fnd::kURLErrorDomain,
         long(fnd::URLErrorCode::CannotConnectToHost)},
        {server.url("/book.cbz"), ui::kWebKitErrorDomain, ui::kWebKitErrorFrameLoadInterrupted},
        // Ports the engine never connects to: a failure, not a blank page.
        {"http://127.0.0.1:1/", ui::kWebKitErrorDomain, ui::kWebKitErrorCannotUseRestrictedPort},
        {"http://127.0.0.1:25/", ui::kWebKitErrorDomain, ui::kWebKitErrorCannotUseRestrictedPort},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        EXPECT_FALSE(load(c.url));
        ASSERT_FALSE(recorder.errors.empty());
        EXPECT_EQ(recorder.errors.back().domain, c.domain);
        EXPECT_EQ(recorder.errors.back().code, c.code);
    }
    EXPECT_EQ(recorder.count("unshowable application/zip"), 1);
}

// A page whose server never answers fails, as a URL request does, with a time-out once its
// request's interval has passed on the clock: not before, once only, and its request is let go.
// A page that answered in time, or that its owner refused, is not failed when the interval passes.
TEST_F(WebViewTest, APageWithoutAnAnswerFailsAtItsRequestsTimeOut) {
    auto gate = std::make_shared<kvtest::ReplyGate>();
    server.on("/held", kvtest::ReplyGate::holding(gate, html("<title>late</title>")));
    server.on("/quick", html("<title>quick</title>"));
    fnd::URLRequest request(fnd::URL::parse(server.url("/held")).value());
    request.setTimeoutInterval(10);
    web->loadRequest(request);
    ASSERT_TRUE(runUntil([&] { return gate->held() > 0; })) << "the page was not asked";
    screen->host.advance(9);
    screen->host.runUntilIdle();
    EXPECT_EQ(recorder.ends(), 0) << "ended before its time-out";
    screen->host.advance(1.5);
    ASSERT_TRUE(runUntil([&] { return recorder.ends() > 0; })) << "no end at the time-out";
    EXPECT_EQ(recorder.events.back(), "fail NSURLErrorDomain -1001");
    EXPECT_TRUE(runUntil([&] { return gate->held() == 0; })) << "the request is still waiting";
    ASSERT_TRUE(load(server.url("/quick")));
    screen->host.advance(70);
    screen->host.runUntilIdle();
    EXPECT_EQ(recorder.errors.size(), 1u) << "failed again";
    EXPECT_EQ(recorder.events.back(), "finish");
    EXPECT_EQ(web->title(), "quick");
    // A page its owner refuses has no time-out to fail at.
    recorder.decide = [](const fnd::URLRequest& r, ui::WebViewNavigationType) {
        return r.url().path() != "/refused";
    };
    web->loadRequest(fnd::URLRequest(fnd::URL::parse(server.url("/refused")).value()));
    ASSERT_TRUE(runUntil([&] { return recorder.lastDecisionFor("/refused") != nullptr; }));
    screen->host.advance(61);
    screen->host.runUntilIdle();
    EXPECT_EQ(recorder.errors.size(), 1u) << "a refused page failed at its time-out";
    gate->open();
}

TEST_F(WebViewTest, FrameNavigationsCarryThePagesAddress) {
    server.on("/outer", html("<title>outer</title><iframe src='/inner' width=100 height=100></iframe>"));
    server.on("/inner", html("<title>inner</title>inside"));
    ASSERT_TRUE(load(server.url("/outer")));
    ASSERT_TRUE(runUntil([&] { return recorder.lastDecisionFor("/inner") != nullptr; }));
    EXPECT_EQ(recorder.lastDecisionFor("/outer")->mainDocumentURL, server.url("/outer"));
    EXPECT_EQ(recorder.lastDecisionFor("/inner")->mainDocumentURL, server.url("/outer"));
    EXPECT_TRUE(runUntil([&] { return web->title() == "outer"; }));
}

TEST_F(WebViewTest, WheelScrollsAndTypedKeysReachThePage) {
    ASSERT_TRUE(loadHTML("<html><body style='margin:0;background:#00ff00'><input id='f' style='width:300px;height:40px'>"
                         "<div style='height:3000px'></div></body></html>"));
    // Input reaches a page that is on the screen.
    ASSERT_TRUE(waitForColour({160, 240}, 0, 255, 0));
    screen->host.scrollWheel({160, 240}, 0, 200);  // found under the pointer, as the window host does
    EXPECT_TRUE(waitForScript("window.scrollY", "200"));
    web->stringByEvaluatingJavaScriptFromString("window.scrollTo(0, 0)");
    ASSERT_TRUE(waitForScript("window.scrollY", "0"));

    screen->host.tap({100, 20});
    ASSERT_TRUE(waitForScript("document.activeElement.id", "f"));
    EXPECT_TRUE(web->isFirstResponder());
    screen->host.typeText("hi there");
    EXPECT_TRUE(waitForScript("document.getElementById('f').value", "hi there"));
    screen->host.pressKey(host::HeadlessHost::Key::Backspace);
    EXPECT_TRUE(waitForScript("document.getElementById('f').value", "hi ther"));
}

}  // namespace
