// Messages of ad pages reaching their handlers, and those refused; the in-ad browser opened from
// a message, with its toolbar.
#include <gtest/gtest.h>

#include <cstdlib>

#include "TealAdStage.h"
#include "TealBrowserController.h"
#include "TealNotification.h"
#include "TealObjectPrivate.h"
#include "TealOpener.h"
#include "TealSignals.h"
#include "TealWebViewDelegate.h"
#include "fnd/Strings.h"
#include "ui/AlertView.h"
#include "ui/Application.h"
#include "ui/BarButtonItem.h"
#include "ui/Toolbar.h"

using namespace korvane;
using tealads::html;

namespace {

class TealMessagesTest : public tealads::TealAdStage {
protected:
    // A banner showing its ad (with the body given), ready for messages.
    std::shared_ptr<TealBannerView> shownBanner(tealads::Listener& listener, const std::string& body = "") {
        server().on("/ad", html(tealads::adPage("#2040ff", body)));
        auto banner = makeBanner(listener, "messages");
        banner->loadRequest(nullptr);
        EXPECT_TRUE(runUntil([&] { return listener.ended(); }));
        EXPECT_EQ(banner->engine().state(), 6);
        return banner;
    }
    // The page sends the URL through a frame of its own, as an ad's script does (frames do not
    // cancel each other's navigations as the page's own would).
    void send(ui::WebView& web, const std::string& url) {
        web.stringByEvaluatingJavaScriptFromString("var f = document.createElement('iframe'); f.src = '" + url +
                                                   "'; document.body.appendChild(f);");
    }
    // The same on the user's tap of the banner: the page's tap handler sends it, as an ad does.
    // Frames sent before go first, so that the tap lands on the page.
    void sendOnTap(ui::WebView& web, const std::string& url) { tapWith(web, "var f = document.createElement('iframe');"
                                                                            "f.src = '" + url + "'; document.body.appendChild(f);"); }
    void tapWith(ui::WebView& web, const std::string& handler) {
        web.stringByEvaluatingJavaScriptFromString(
            "Array.prototype.slice.call(document.querySelectorAll('iframe')).forEach(function(f){f.remove();});"
            "document.body.style.height='50px';document.body.onclick=function(){document.body.onclick=null;" +
            handler + "};");
        screen->host.tap({160, 455});
    }
    static std::string encode(const std::string& s) { return fnd::percentEscape(s, "&=?/:%+# "); }
    // What the application is asked to open, instead of opening it.
    void catchOpenedURLs() {
        ui::Application::shared().setOpenURLHandler([this](const std::string& u) {
            opened.push_back(u);
            return true;
        });
    }
    void TearDown() override {
        ui::Application::shared().setOpenURLHandler(nullptr);
        TealAdStage::TearDown();
    }
    std::vector<std::string> opened;
};

TEST_F(TealMessagesTest, EveryMessageReachesItsHandler) {
    tealads::Listener listener;
    auto banner = shownBanner(listener);
    ui::WebView& web = *banner->webView();

    std::vector<std::string> sdkMessages;
    auto token = TealNotificationCenter::defaultCenter().addObserver(
        "", &web, [&](const fnd::Notification& n) {
            auto it = n.userInfo.find("supportedorientations");
            sdkMessages.push_back(n.name + (it != n.userInfo.end() ? "=" + *it->second.string() : ""));
        });
    std::vector<std::string> actions;
    auto actionToken = fnd::NotificationCenter::defaultCenter().addObserver(
        "didReceiveWebAction", &web, [&](const fnd::Notification& n) {
            auto it = n.userInfo.find("a");
            actions.push_back(it != n.userInfo.end() ? *it->second.string() : "-");
        });
    catchOpenedURLs();

    // Pings: the click carries the click signal (its "ai" keys the cipher), the plain ping not.
    server().on("/ping", html("ok"));
    send(web, "tealmsg:///click?u=" + encode(url("/ping?n=1&ai=ad42")));
    send(web, "tealmsg:///httpTrack?u=" + encode(url("/ping?n=2")));
    ASSERT_TRUE(runUntil([&] { return requestsFor("/ping") == 2; }));
    for (const auto& r : server().requestsFor("/ping")) {
        bool click = r.target.find("n=1") != std::string::npos;
        EXPECT_EQ(r.target.find("&ms=") != std::string::npos, click) << r.target;
    }

    // A touch goes to the signal record; vibration does nothing here.
    send(web, "tealmsg:///touch?tx=12&ty=34&td=250");
    send(web, "tealmsg:///vibrate");
    // Other names go to the SDK's centre from this web view.
    send(web, "tealmsg:///settings?supportedOrientations=landscape");
    ASSERT_TRUE(runUntil([&] { return !sdkMessages.empty(); }));
    EXPECT_EQ(sdkMessages, std::vector<std::string>{"settings=landscape"});
    EXPECT_EQ(GatherSignalFacts(kSignalTouch).touch, (std::array<int, 3>{12, 34, 250}));

    // The log line: escaped and cut.
    tealads::ConsoleCapture capture;
    send(web, "tealmsg:///log?string=" + encode("line\x01two" + std::string(2000, 'x')));
    send(web, "teal://log?string=short");
    ASSERT_TRUE(runUntil([&] { return actions.size() >= 7; }));
    screen->host.runUntilIdle();
    const std::string& console = capture.text();
    EXPECT_NE(console.find("line\\x01two"), std::string::npos) << console.substr(0, 200);
    EXPECT_EQ(console.find(std::string(600, 'x')), std::string::npos);
    EXPECT_NE(console.find("short"), std::string::npos);
    EXPECT_EQ(actions, (std::vector<std::string>{"click", "httpTrack", "touch", "vibrate", "settings", "log", "log"}))
        << actions.size();

    // "open" in the browser way: the in-ad browser over the root screen, on the click URL.
    webServer().on("/landing", html(tealads::adPage("#ffffff", "<p>landing</p>")));
    // The click signal stays with the ad host: the landing page does not get it.
    sendOnTap(web, "tealmsg:///open?a=browser&u=" + encode(webServer().url("/landing?ai=x")));
    ASSERT_TRUE(runUntil([&] { return dynamic_cast<TealBrowserController*>(root->modalViewController()); }));
    EXPECT_TRUE(listener.has("willPresent"));
    auto* browser = static_cast<TealBrowserController*>(root->modalViewController());
    ASSERT_TRUE(runUntil([&] { return webRequestsFor("/landing").size() == 1; }));
    EXPECT_EQ(webRequestsFor("/landing")[0].target.find("ms="), std::string::npos);
    screen->host.advance(0.5);  // the browser has come up
    browser->relinquishScreen();
    ASSERT_TRUE(runUntil([&] {
        screen->host.advance(0.5);
        return listener.has("didDismiss");
    }));
    EXPECT_TRUE(listener.has("willDismiss"));
    EXPECT_TRUE(opened.empty());

    fnd::NotificationCenter::defaultCenter().removeObserver(actionToken);
    TealNotificationCenter::defaultCenter().removeObserver(token);
}

TEST_F(TealMessagesTest, RefusedMessagesAndSchemesLeaveALogLineAndNothingElse) {
    tealads::Listener listener;
    auto banner = shownBanner(listener);
    ui::WebView& web = *banner->webView();
    std::vector<std::string> sdkMessages;
    auto token = TealNotificationCenter::defaultCenter().addObserver(
        "", nullptr, [&](const fnd::Notification& n) { sdkMessages.push_back(n.name); });
    catchOpenedURLs();

    tealads::ConsoleCapture capture;
    send(web, "teal://elsewhere?x=1");                                       // unknown host
    send(web, "tealmsg:///settings?big=" + std::string(70 * 1024, 'a'));     // oversized
    send(web, "tel:12345");                                                  // another scheme
    // A page of another host may not speak in messages.
    kvtest::HttpTestServer other;
    other.on("/", html("<script>location.href='tealmsg:///settings?x=1';</script>"));
    // The page's message comes when the engine gets to it, which may be after the page loaded.
    struct ForeignDelegate : TealWebViewDelegate {
        bool messageDecided = false;
        bool webViewShouldStartLoadWithRequest(ui::WebView& view, const fnd::URLRequest& request,
                                               ui::WebViewNavigationType type) override {
            const bool answer = TealWebViewDelegate::webViewShouldStartLoadWithRequest(view, request, type);
            if (request.url().absoluteString().rfind("tealmsg:", 0) == 0) messageDecided = true;
            return answer;
        }
    } foreignDelegate;
    auto foreign = std::make_shared<ui::WebView>(gfx::Rect(0, 0, 10, 10));
    foreign->setDelegate(&foreignDelegate);
    foreign->loadRequest(fnd::URLRequest(*fnd::URL::parse(other.url("/"))));
    ASSERT_TRUE(runUntil([&] {
        screen->host.runUntilIdle();
        return foreignDelegate.messageDecided && !foreign->isLoading();
    }));
    EXPECT_EQ(other.requestsFor("/").size(), 1u);
    screen->host.advance(0.5);
    const std::string& console = capture.text();
    EXPECT_NE(console.find("Refused an unknown message"), std::string::npos);
    EXPECT_NE(console.find("Refused a message of"), std::string::npos);
    EXPECT_NE(console.find("Refused to open without a touch: tel:12345"), std::string::npos);
    EXPECT_NE(console.find("not the ad's"), std::string::npos) << console;
    EXPECT_TRUE(sdkMessages.empty());
    EXPECT_TRUE(opened.empty());

    // No file: load, ever; about: pages always.
    TealWebViewDelegate d;
    EXPECT_FALSE(d.webViewShouldStartLoadWithRequest(web, fnd::URLRequest(*fnd::URL::parse("file:///etc/passwd")),
                                                     ui::WebViewNavigationType::LinkClicked));
    EXPECT_TRUE(d.webViewShouldStartLoadWithRequest(web, fnd::URLRequest(*fnd::URL::parse("about:blank")),
                                                    ui::WebViewNavigationType::Other));

    // Mail only on a touch, and after the user agrees.
    sendOnTap(web, "mailto:someone@example.com?subject=Hi&cc=a@example.com,b@example.com");
    ASSERT_TRUE(runUntil([&] { return ui::AlertView::frontAlert() != nullptr; }));
    auto alert = ui::AlertView::frontAlert();
    EXPECT_EQ(alert->message(), "Write an e-mail to someone@example.com?");
    alert->pressButton(alert->cancelButtonIndex());
    screen->host.advance(1);
    EXPECT_TRUE(opened.empty());

    foreign->setDelegate(nullptr);
    TealNotificationCenter::defaultCenter().removeObserver(token);
}

TEST_F(TealMessagesTest, AnUntouchedPageOpensNothingAndOneTouchOpensOneThing) {
    webServer().on("/landing", html(tealads::adPage("#ffffff", "<p>landing</p>")));
    const std::string app = "tealmsg:///open?a=app&u=" + encode(webServer().url("/app"));
    const std::vector<std::string> ways = {
        app,
        "tealmsg:///open?a=browser&u=" + encode(webServer().url("/landing")),
        "tealmsg:///open?a=webapp&u=" + encode(webServer().url("/landing")),
        "mailto:someone@example.com",
        "tel:12345",
    };
    // The page tries each way by itself: by a frame, a link's click() and a timer; and at the end
    // goes elsewhere. It starts on a sign from the test that its own timer sees, so that nothing
    // of the test's scripts (which the engine runs as the user's) is behind its tries.
    std::string list;
    for (const std::string& way : ways) list += (list.empty() ? "'" : ",'") + way + "'";
    const std::string tries =
        "<script>var tried = false; var poll = setInterval(function() { if (!window.go) return;"
        "clearInterval(poll); var left = " + std::to_string(ways.size()) + "; [" + list + "].forEach(function(way) {"
        "var f = document.createElement('iframe'); f.src = way; document.body.appendChild(f);"
        "var a = document.createElement('a'); a.href = way; document.body.appendChild(a); a.click();"
        "setTimeout(function() { a.click(); if (--left) return; location.href = '" + webServer().url("/landing") +
        "'; tried = true; }, 10); }); }, 20);</script>";
    tealads::Listener listener;
    auto banner = shownBanner(listener, tries);
    ui::WebView& web = *banner->webView();
    catchOpenedURLs();
    tealads::ConsoleCapture capture;
    web.stringByEvaluatingJavaScriptFromString("go = true;");
    ASSERT_TRUE(runUntil([&] { return web.stringByEvaluatingJavaScriptFromString("String(tried)") == "true"; }));
    for (int i = 0; i < 10; ++i) {
        screen->host.advance(0.1);
        screen->host.runUntilIdle();
    }
    ASSERT_TRUE(runUntil([&] { return web.stringByEvaluatingJavaScriptFromString("1") == "1"; }));
    screen->host.runUntilIdle();
    const std::string& console = capture.text();
    for (const std::string& way : ways) EXPECT_GE(tealads::linesWith(console, "without a touch: " + way), 1) << way;
    EXPECT_TRUE(opened.empty());
    EXPECT_EQ(root->modalViewController(), nullptr);
    EXPECT_EQ(ui::AlertView::frontAlert(), nullptr);
    EXPECT_FALSE(listener.has("willPresent"));
    EXPECT_FALSE(listener.has("leave"));

    // A touch whose handler asks for another application three times: handed over once.
    tapWith(web, "for (var i = 0; i < 3; ++i) {var f = document.createElement('iframe'); f.src = '" + app +
                     "&n=' + i; document.body.appendChild(f);}");
    ASSERT_TRUE(runUntil([&] {
        screen->host.advance(0.1);
        return !opened.empty();
    }));
    for (int i = 0; i < 10; ++i) {
        screen->host.advance(0.1);
        screen->host.runUntilIdle();
    }
    EXPECT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0].rfind(webServer().url("/app"), 0), 0u) << opened[0];
}

TEST_F(TealMessagesTest, ATouchThatOpenedNothingIsNotSpentByTheAppsOrientationCallAfterAReload) {
    // A banner reloaded every 5 s whose page asks for another application whenever the SDK tells
    // it the orientation (after each load); its left half links to the same.
    const std::string app = "tealmsg:///open?a=app&u=" + encode(webServer().url("/app"));
    const std::string page =
        tealads::adPage("#2040ff", "<a href='" + app +
                                       "%3Fby%3Dtap' style='display:block;width:160px;height:50px;background:#ff0000'>"
                                       "</a><script>window.onorientationchange = function() {"
                                       "location.href = '" +
                                       app + "%3Fby%3Dorientation'; };</script>");
    server().on("/ad", html(page, {{"X-Teal-Refresh-Rate", "5"}}));
    tealads::Listener listener;
    auto banner = makeBanner(listener, "touches");
    banner->loadRequest(nullptr);
    ASSERT_TRUE(runUntil([&] { return listener.ended(); }));
    ui::WebView& web = *banner->webView();
    tealads::OpenMessages asked(web);
    catchOpenedURLs();
    ASSERT_TRUE(runUntil([&] { return uitest::near(screen->host.pixelAt({80, 455}), 255, 0, 0); }));
    // Waits for one more ask of the page to be decided, and a hand-off's delay to run.
    auto settle = [&](int before) {
        ASSERT_TRUE(runUntil([&] { return asked.count() > before; }));
        for (int i = 0; i < 5; ++i) {
            screen->host.advance(0.1);
            screen->host.runUntilIdle();
        }
    };
    // The ask of the load (no touch yet) is decided once a script of the app has come back.
    ASSERT_TRUE(runUntil([&] { return web.stringByEvaluatingJavaScriptFromString("1") == "1"; }));
    screen->host.runUntilIdle();
    EXPECT_TRUE(opened.empty()) << "no touch yet";
    int before = asked.count();

    // A touch where nothing is linked, then the reload's orientation call six seconds later.
    screen->host.tap({240, 455});
    ASSERT_TRUE(runUntil([&] { return web.stringByEvaluatingJavaScriptFromString("1") == "1"; }));
    listener.events.clear();
    screen->host.advance(6);
    ASSERT_TRUE(runUntil([&] { return listener.has("receive"); }));
    settle(before);
    EXPECT_TRUE(opened.empty()) << "handed off from a stale touch: " << opened.size();

    // A tap on the link: exactly one hand-off, the link's.
    before = asked.count();
    screen->host.tap({80, 455});
    settle(before);
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_NE(opened[0].find("by=tap"), std::string::npos) << opened[0];
    banner->engine().cancelPendingActions();
}

TEST_F(TealMessagesTest, MessagesAreReadFromTheirURLs) {
    struct Case {
        std::string url, name;
        fnd::Dictionary parameters;
        bool message;
    };
    const Case cases[] = {
        {"tealmsg:///loadAdURL?url=a%20b&x", "loadAdURL", {{"url", fnd::Value("a b")}}, true},
        {"tealmsg://any/settings?URL=Keep%20Case", "settings", {{"url", fnd::Value("Keep Case")}}, true},
        {"teal://launch?url=https%3A%2F%2Fexample.com%2F", "open",
         {{"a", fnd::Value("browser")}, {"u", fnd::Value("https://example.com/")}}, true},
        {"teal://closecanvas?x=1", "close", {}, true},
        {"teal://log?string=hi", "log", {{"string", fnd::Value("hi")}}, true},
        {"teal://other", "", {}, false},
        {"TEALMSG:///close", "", {}, false},
        {"https://example.com/", "", {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        auto n = TealNotification::notificationFromURL(*fnd::URL::parse(c.url));
        ASSERT_EQ(n.has_value(), c.message);
        if (!n) continue;
        EXPECT_EQ(n->name, c.name);
        EXPECT_EQ(n->parameters.value_or(fnd::Dictionary{}), c.parameters);
    }
}

TEST_F(TealMessagesTest, InAdBrowserToolbarFollowsItsPages) {
    kvtest::HttpTestServer& web = webServer();
    web.on("/one", [] {
        auto r = html(tealads::adPage("#f0f0f0", "<a id=next href='/two'>next</a>"));
        r.stallBeforeHeaders = true;
        return r;
    }());
    web.on("/two", html(tealads::adPage("#e0e0ff", "<p>two</p>")));
    tealads::BothListener listener;
    auto manager = std::make_shared<TealDelegateManager>();
    manager->addDelegate(static_cast<TealBannerViewDelegate*>(&listener), nullptr);
    auto browser = TealBrowserController::make();
    browser->setDelegateManager(manager);
    browser->load(fnd::URL::parse(web.url("/one")), fnd::URL::parse("https://referrer.example/ad"));
    browser->presentFromViewController(root.get());
    screen->host.advance(0.5);
    ASSERT_TRUE(browser->toolbar());
    auto items = [&] { return browser->toolbar()->items(); };
    auto label = [&](int i) {
        return static_cast<size_t>(i) < items().size() ? browser->accessibilityLabel(items()[static_cast<size_t>(i)].get())
                                                       : std::string();
    };
    // Loading: the spinner stands where Reload goes, and View in Safari waits.
    ASSERT_TRUE(runUntil([&] { return browser->webView()->isLoading(); }));
    browser->refreshToolbar();
    ASSERT_EQ(items().size(), 9u);
    EXPECT_EQ(label(0), "Back");
    EXPECT_EQ(label(2), "Forward");
    EXPECT_EQ(label(4), "Spinner");
    EXPECT_EQ(label(6), "View in Safari");
    EXPECT_EQ(label(8), "Done");
    EXPECT_FALSE(items()[6]->isEnabled());
    web.releaseStalls();
    ASSERT_TRUE(runUntil([&] { return !browser->webView()->isLoading() && label(4) == "Reload"; }));
    EXPECT_TRUE(items()[6]->isEnabled());
    EXPECT_FALSE(items()[0]->isEnabled());
    EXPECT_EQ(webRequestsFor("/one")[0].header("Referer"), "https://referrer.example/ad");
    ASSERT_TRUE(runUntil([&] { return uitest::near(screen->host.pixelAt({160, 200}), 240, 240, 240); }));
    if (const char* dir = std::getenv("KV_SNAPSHOT_DIR"))
        screen->host.writeSnapshot(std::string(dir) + "/teal-browser.png");

    // A link inside goes on without the ad's referrer; Back and Forward follow.
    browser->webView()->stringByEvaluatingJavaScriptFromString("document.getElementById('next').click();");
    ASSERT_TRUE(runUntil([&] { return webRequestsFor("/two").size() == 1 && !browser->webView()->isLoading(); }));
    EXPECT_NE(webRequestsFor("/two")[0].header("Referer"), "https://referrer.example/ad");
    ASSERT_TRUE(runUntil([&] { return items()[0]->isEnabled(); }));
    items()[0]->press();
    ASSERT_TRUE(runUntil([&] { return items()[2]->isEnabled() && !browser->webView()->isLoading(); }));

    // Done closes it; the application hears the whole round.
    items()[8]->press();
    ASSERT_TRUE(runUntil([&] {
        screen->host.advance(0.5);
        return listener.has("didDismiss");
    }));
    // A listener of both kinds hears both calls of each event, the banner's first.
    EXPECT_EQ(listener.events, (std::vector<std::string>{"willPresent", "i:willPresent", "willDismiss",
                                                          "i:willDismiss", "didDismiss", "i:didDismiss"}));
    EXPECT_EQ(root->modalViewController(), nullptr);
}

// Touches on the banner that the system cancels open nothing, on the link nor where the page's
// own touchend handler asks for the application; a tap afterwards opens one thing, as without.
TEST_F(TealMessagesTest, ACancelledTouchOpensNothing) {
    const std::string app = "tealmsg:///open?a=app&u=" + encode(webServer().url("/app"));
    const std::string page = tealads::adPage(
        "#2040ff", "<a href='" + app + "%3Fby%3Dtap' style='display:block;width:160px;height:50px;background:#ff0000'>"
                   "</a><script>document.addEventListener('touchend', function() {"
                   "var f = document.createElement('iframe'); f.src = '" + app +
                   "%3Fby%3Dtouchend'; document.body.appendChild(f); });</script>");
    server().on("/ad", html(page));
    for (const bool cancels : {false, true}) {
        SCOPED_TRACE(cancels ? "after cancels" : "without");
        tealads::Listener listener;
        auto banner = makeBanner(listener, cancels ? "touches2" : "touches");
        banner->loadRequest(nullptr);
        ASSERT_TRUE(runUntil([&] { return listener.ended(); }));
        ui::WebView& web = *banner->webView();
        tealads::OpenMessages asked(web);
        opened.clear();
        catchOpenedURLs();
        ASSERT_TRUE(runUntil([&] { return uitest::near(screen->host.pixelAt({80, 455}), 255, 0, 0); }));
        ASSERT_TRUE(runUntil([&] { return web.stringByEvaluatingJavaScriptFromString("1") == "1"; }));
        screen->host.runUntilIdle();
        // The asks heard, then the banner's timers given their time to act on them.
        auto settle = [&](int atLeast) {
            ASSERT_TRUE(runUntil([&] { return asked.count() >= atLeast; })) << "asks " << asked.count();
            for (int i = 0; i < 10; ++i) {
                screen->host.advance(0.1);
                screen->host.runUntilIdle();
            }
        };
        if (cancels) {
            screen->host.touchCancel(screen->host.touchDown({80, 455}));
            settle(1);
            screen->host.touchCancel(screen->host.touchDown({240, 455}));
            settle(2);
            EXPECT_TRUE(opened.empty()) << "a cancelled touch opened " << opened.front();
            opened.clear();
        }
        const int mark = asked.count();
        screen->host.tap({80, 455});
        settle(mark + 2);  // the touchend's ask and the link's
        EXPECT_EQ(opened.size(), 1u);
        banner->engine().cancelPendingActions();
    }
}

}  // namespace
