// Touches on the page through the headless host: a tap clicks, a drag scrolls, and a touch the
// system cancels ends on the page without a click, wherever the view went meanwhile.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "WebViewTestSupport.h"

using webtest::runUntil;

namespace {

// A tall page scrolled to 900: block A (100-250 on the screen) and block B (300-400) count
// their clicks; A's touches are counted as the page's scripts see them.
const char* kPage =
    "<html><head><style>body{margin:0;height:3000px;background:#ffff00}"
    "div{position:absolute;left:0;width:320px}"
    "#a{top:1000px;height:150px;background:#0000ff}#b{top:1200px;height:100px;background:#ff0000}</style></head>"
    "<body><div id='a'></div><div id='b'></div><script>"
    "var n={a:0,b:0,end:0,cancel:0};"
    "document.getElementById('a').onclick=function(){n.a++};"
    "document.getElementById('b').onclick=function(){n.b++};"
    "document.getElementById('a').addEventListener('touchend',function(){n.end++});"
    "document.getElementById('a').addEventListener('touchcancel',function(){n.cancel++});"
    "scrollTo(0,900);</script></body></html>";

const gfx::Point kOnA(160, 175);
const gfx::Point kOnB(160, 350);

class WebViewTouchTest : public webtest::WebViewFixture {
protected:
    void SetUp() override {
        webtest::WebViewFixture::SetUp();
        if (IsSkipped()) return;
        ASSERT_TRUE(loadHTML(kPage));
        ASSERT_TRUE(waitForScript("window.scrollY", "900"));
        ASSERT_TRUE(waitForColour(kOnA, 0, 0, 255));
        ASSERT_TRUE(waitForColour(kOnB, 255, 0, 0));
    }
    std::string count(const std::string& what) { return web->stringByEvaluatingJavaScriptFromString("n." + what); }
    std::string scrollY() { return web->stringByEvaluatingJavaScriptFromString("window.scrollY"); }
    // The touch ends the page's scripts heard on A, lifted or cancelled.
    int ends() { return std::stoi(web->stringByEvaluatingJavaScriptFromString("n.end+n.cancel")); }
    // A tap on B, and its click: every click a touch before it made has come by then.
    void fence() {
        const int b = std::stoi(count("b"));
        screen->host.tap(kOnB);
        ASSERT_TRUE(waitForScript("n.b", std::to_string(b + 1))) << "the tap on B never clicked";
    }
};

// The touch on A ends cancelled: as a gesture recogniser takes it, and once the view left its
// window under the finger (a banner replaced while touched), for one finger or two. It never
// clicks, and scrolls the page no further than the finger moved (a touch that moved pans).
TEST_F(WebViewTouchTest, ACancelledTouchNeverClicks) {
    auto& host = screen->host;
    auto other = std::make_shared<ui::Window>(screen->window->bounds());
    struct Case {
        const char* name;
        std::function<std::vector<int>()> touch;  // the fingers down on A
        std::function<void()> meanwhile;          // while they are down
        int moved;                                // points the finger moved before the cancel
    };
    auto oneFinger = [&] { return std::vector<int>{host.touchDown(kOnA)}; };
    auto twoFingers = [&] { return std::vector<int>{host.touchDown(kOnA), host.touchDown({100, 200})}; };
    const Case cases[] = {
        {"cancelled where it came down", oneFinger, [] {}, 0},
        {"cancelled after a move too small to drag",
         [&] {
             const int f = host.touchDown(kOnA);
             host.touchMove(f, {kOnA.x + 2, kOnA.y + 1});
             return std::vector<int>{f};
         },
         [] {}, 2},
        {"cancelled after the view left its window", oneFinger, [&] { web->removeFromSuperview(); }, 0},
        {"cancelled after the view went to another window", oneFinger, [&] { other->addSubview(web); }, 0},
        {"two fingers cancelled together", twoFingers, [] {}, 0},
        {"two fingers cancelled after the view left its window", twoFingers, [&] { web->removeFromSuperview(); }, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int ended = ends();
        const std::vector<int> fingers = c.touch();
        c.meanwhile();
        std::vector<ui::Application::FingerInput> cancels;
        for (int f : fingers) cancels.push_back({f, ui::TouchPhase::Cancelled, gfx::Point()});
        host.touches(cancels);
        if (web->window() != screen->window.get()) screen->window->addSubview(web);
        fence();
        EXPECT_EQ(count("a"), "0") << "the cancelled touch clicked";
        // A wheel's scroll comes after any the touch made: the page is at 910 then.
        host.scrollWheel(kOnB, 0, 10);
        EXPECT_TRUE(runUntil([&] { return std::abs(std::stoi(scrollY()) - 910) <= c.moved; }))
            << "the cancelled touch scrolled the page to " << scrollY();
        EXPECT_GT(ends(), ended) << "the page never heard the touch end";
        web->stringByEvaluatingJavaScriptFromString("n.a=0;scrollTo(0,900)");
        // No scroll of the touch still to come (it came before the wheel's).
        ASSERT_TRUE(waitForScript("window.scrollY", "900"));
    }

    // A view its owner let go of while touched lives until the touch ends, then goes.
    const int f = host.touchDown(kOnA);
    std::weak_ptr<ui::WebView> released = web;
    web->removeFromSuperview();
    web.reset();
    host.touchCancel(f);
    EXPECT_TRUE(released.expired());
}

// What a cancel must not change: a touch that lifts clicks where it came down, also once the
// view left its window under the finger, and a drag scrolls without a click.
TEST_F(WebViewTouchTest, ALiftedTouchClicksAndADragScrolls) {
    auto& host = screen->host;
    host.touchCancel(host.touchDown(kOnB));  // and the touch after a cancelled one
    int f = host.touchDown(kOnA);
    host.touchUp(f);
    ASSERT_TRUE(waitForScript("n.a", "1"));

    f = host.touchDown(kOnA);
    web->removeFromSuperview();
    host.touchUp(f);
    screen->window->addSubview(web);
    EXPECT_TRUE(waitForScript("n.a", "2")) << "the lift after the view left did not click";

    f = host.touchDown(kOnA);
    for (int step = 1; step <= 10; ++step) host.touchMove(f, {kOnA.x, kOnA.y - 10 * step});
    host.touchUp(f);
    EXPECT_TRUE(runUntil([&] { return scrollY() != "900"; })) << "the drag did not scroll";
    web->stringByEvaluatingJavaScriptFromString("scrollTo(0,900)");
    ASSERT_TRUE(waitForScript("window.scrollY", "900"));
    fence();
    EXPECT_EQ(count("a"), "2") << "the drag clicked";
}

}  // namespace
