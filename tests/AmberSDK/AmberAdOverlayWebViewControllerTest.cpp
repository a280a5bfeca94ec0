// The older full-screen overlay, headless: its layout with and without the title bar, its curl
// over the window, the loading label's two seconds on the manual clock, the links it lets load,
// and its close buttons. No page is loaded: the link decisions are asked of it directly.
#include <gtest/gtest.h>

#include "AmberAdOverlayWebViewController.h"
#include "AmberGenericAdView.h"
#include "AmberTestSupport.h"
#include "ui/Animation.h"
#include "ui/Window.h"

using namespace korvane;
using ambertest::Recorder;

namespace {

class AmberAdOverlayWebViewControllerTest : public ambertest::AmberFixture {
protected:
    // The curl that the window shows now, if any.
    std::shared_ptr<ui::Transition> windowTransition() const {
        return std::dynamic_pointer_cast<ui::Transition>(screen->window->layer().animationForKey("transition"));
    }
    // A tap on a control of the overlay, where the screen shows it.
    void tapOn(const ui::View& control) {
        gfx::Rect r = control.superview()->convertRectTo(control.frame(), screen->window.get());
        screen->host.tap(gfx::Point(r.origin.x + r.size.width / 2, r.origin.y + r.size.height / 2));
    }
    static fnd::URLRequest request(const std::string& url) {
        auto parsed = fnd::URL::parse(url);
        EXPECT_TRUE(parsed) << url;
        return fnd::URLRequest(parsed.value_or(fnd::URL()));
    }
};

TEST_F(AmberAdOverlayWebViewControllerTest, LaysOutWithAndWithoutItsTitleBarCurlsInAndItsCloseButtonsTakeItAway) {
    struct Case {
        const char* name;
        bool titleBar;
        std::optional<gfx::Color> tint;
        gfx::Rect webView;
    };
    const Case cases[] = {
        {"title bar, black", true, std::nullopt, gfx::Rect(0, 44, 320, 436)},
        {"title bar, tinted", true, gfx::Color(1, 0.5, 0, 1), gfx::Rect(0, 44, 320, 436)},
        {"no title bar", false, std::nullopt, gfx::Rect(0, 0, 320, 480)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto made = AmberAdOverlayWebViewController::make("Our offer");
        made->setShowTitlebar(c.titleBar);
        made->setTitlebarColor(c.tint);
        std::weak_ptr<AmberAdOverlayWebViewController> weak = made;
        std::shared_ptr<ui::View> shown = made->overlayViewForAdView(nullptr);
        made.reset();  // shown, it keeps itself
        auto overlay = weak.lock();
        ASSERT_TRUE(overlay);
        ASSERT_TRUE(shown);
        EXPECT_EQ(shown->superview(), screen->window.get());
        EXPECT_EQ(shown->frame(), gfx::Rect(0, 0, 320, 480));
        EXPECT_EQ(overlay->adWebView()->frame(), c.webView);
        if (c.titleBar) {
            ASSERT_TRUE(overlay->titleBar());
            EXPECT_EQ(overlay->titleBar()->frame(), gfx::Rect(0, 0, 320, 44));
            const auto& items = overlay->titleBar()->items();
            ASSERT_EQ(items.size(), 4u);
            EXPECT_TRUE(items[0]->isFlexibleSpace());
            EXPECT_EQ(items[1]->title(), "Our offer");
            EXPECT_TRUE(items[2]->isFlexibleSpace());
            EXPECT_EQ(items[3], overlay->stopItem());
            EXPECT_EQ(overlay->titleBar()->tintColor(), c.tint);
            if (!c.tint) {
                EXPECT_EQ(overlay->titleBar()->barStyle(), ui::BarStyle::Black);
            }
            EXPECT_FALSE(overlay->closeButton());
        } else {
            EXPECT_FALSE(overlay->titleBar());
            ASSERT_TRUE(overlay->closeButton());
            EXPECT_EQ(overlay->closeButton()->frame(), gfx::Rect(290, 430, 30, 30));
        }
        // The loading label and its spinner in the middle of the page.
        EXPECT_EQ(overlay->loadingLabel()->frame().size, gfx::Size(200, 35));
        EXPECT_EQ(overlay->loadingLabel()->center(), overlay->adWebView()->center());
        EXPECT_FALSE(overlay->loadingLabel()->isHidden());
        EXPECT_TRUE(overlay->spinner()->isAnimating());
        // It curls up over the window in half a second.
        auto curl = windowTransition();
        ASSERT_TRUE(curl);
        EXPECT_EQ(curl->type, ui::Transition::Type::CurlUp);
        EXPECT_EQ(curl->duration, 0.5);
        advance(0.6);

        // Its close button (the title bar's stop, or the corner button) takes it away with the
        // same curl, and it lets itself go.
        if (c.titleBar) {
            ui::View* stop = overlay->stopItem()->view();
            ASSERT_TRUE(stop);
            tapOn(*stop);
        } else {
            tapOn(*overlay->closeButton());
        }
        EXPECT_FALSE(shown->superview());
        EXPECT_FALSE(overlay->isShown());
        curl = windowTransition();
        ASSERT_TRUE(curl);
        EXPECT_EQ(curl->type, ui::Transition::Type::CurlUp);
        advance(0.6);
        overlay.reset();
        screen->host.runUntilIdle();
        EXPECT_TRUE(weak.expired());
    }
}

TEST_F(AmberAdOverlayWebViewControllerTest, LoadsWebPagesAsksBeforeMailOpensNothingElseAndEndsLoadingAfterTwoSeconds) {
    Recorder r;
    auto engine = std::static_pointer_cast<AmberGenericAdView>(
        AmberAdView::adWithFrame(gfx::Rect(0, 0, 320, 53), 1, std::string("apid"), &r, false, false));
    auto overlay = AmberAdOverlayWebViewController::make("Offer");
    overlay->setShowTitlebar(false);
    ASSERT_TRUE(overlay->overlayViewForAdView(engine));
    EXPECT_EQ(overlay->origAdView(), engine.get());
    ui::WebView& page = *overlay->adWebView();

    // Loading shows until two seconds after a load starts.
    EXPECT_TRUE(overlay->webViewShouldStartLoadWithRequest(page, request(server.url("/landing")),
                                                           ui::WebViewNavigationType::Other));
    advance(1.9);
    EXPECT_FALSE(overlay->loadingLabel()->isHidden());
    advance(0.2);
    EXPECT_TRUE(overlay->loadingLabel()->isHidden());
    EXPECT_FALSE(overlay->spinner()->isAnimating());

    struct Case {
        std::string url;
        bool loads;
        bool asksFirst;
    };
    const Case cases[] = {
        {server.url("/next"), true, false},
        {"https://127.0.0.1:1/secure", true, false},
        {"about:blank", true, false},
        {"mailto:ads@example.com?subject=Hello", false, true},
        {"file:///etc/passwd", false, false},
        {"sms:5550100", false, false},
        {"itms://itunes.apple.com/app/1", false, false},
        {"ambersdk://endVideo", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(overlay->webViewShouldStartLoadWithRequest(page, request(c.url), ui::WebViewNavigationType::LinkClicked),
                  c.loads);
        EXPECT_EQ(overlay->mailConfirmation().isAsking(), c.asksFirst);
        if (c.asksFirst) {
            auto alert = ui::AlertView::frontAlert();
            ASSERT_TRUE(alert);
            EXPECT_EQ(alert->title(), "Write an E-mail?");
            EXPECT_EQ(alert->message(), "ads@example.com");
            alert->pressButton(alert->firstOtherButtonIndex());
            EXPECT_EQ(opened, std::vector<std::string>{c.url});
            EXPECT_EQ(r.count("leaving"), 1);
            opened.clear();
        }
        EXPECT_TRUE(opened.empty());
    }

    // Closed while a mail question is open: the question goes with it, unanswered.
    overlay->webViewShouldStartLoadWithRequest(page, request("mailto:ads@example.com"),
                                               ui::WebViewNavigationType::LinkClicked);
    ASSERT_TRUE(overlay->mailConfirmation().isAsking());
    overlay->closeButtonClicked();
    EXPECT_TRUE(ui::AlertView::visibleAlerts().empty());
    EXPECT_TRUE(opened.empty());
    EXPECT_EQ(r.count("dismissed"), 0);  // the engine never opened it and is not told
}

}  // namespace
