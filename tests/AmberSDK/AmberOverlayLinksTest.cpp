// What the links of an overlay's page and of a tapped ad lead to, headless: which load, which go
// to the system browser, which close the overlay and what it reports, and the question before a
// mailto: link. The decisions are asked of the overlays directly, as a page's own script would
// cause them (no touch behind them), except where a tap on a page is the point.
#include <gtest/gtest.h>

#include "AmberFullscreenOverlayView.h"
#include "AmberGenericAdView.h"
#include "AmberModalOverlayView.h"
#include "AmberTestSupport.h"
#include "ui/Window.h"

using namespace korvane;
using ambertest::Recorder;

namespace {

// An ad that asks for the modal overlay, without a title row.
struct ModalAd : AmberBasicAd {
    // Forcing the modal overlay keeps every case on AmberModalOverlayView; the 0.4 s transition is
    // why the fading-out case advances 0.5 s before it expects the overlay to be gone.
    bool shouldShowModal() override { return true; }
    bool showTitlebar() override { return false; }
    double transitionDuration() override { return 0.4; }
};

// How a modal overlay ended.
struct Reports : AmberOverlayDelegate {
    // Delegate calls in the order they came. Each case compares the whole list, so an extra or
    // repeated report fails the case.
    std::vector<std::string> seen;
    void overlayDidFailWithError(AmberOverlayView&, const fnd::Error&) override { seen.push_back("failed"); }
    void overlayDidSucceed(AmberOverlayView&) override { seen.push_back("succeeded"); }
    void overlayDidCancel(AmberOverlayView&) override { seen.push_back("cancelled"); }
};

// The base fixture's open-URL handler records URLs in `opened` instead of leaving the process;
// these helpers add an ad engine and direct navigation decisions.
class AmberOverlayLinksTest : public ambertest::AmberFixture {
protected:
    // An engine that requests nothing, for the overlays to report to.
    std::shared_ptr<AmberGenericAdView> engine(Recorder& r) {
        // The overlays report to this ad view, and it passes those reports to the Recorder, where
        // they are counted as "leaving" and "dismissed".
        return std::static_pointer_cast<AmberGenericAdView>(
            AmberAdView::adWithFrame(gfx::Rect(0, 0, 320, 53), 1, std::string("links"), &r, false, false));
    }
    static fnd::URLRequest request(const std::string& url) {
        auto parsed = fnd::URL::parse(url);
        // A URL that fails to parse is flagged with its text. The case then goes on with an empty
        // URL rather than aborting the whole loop.
        EXPECT_TRUE(parsed) << url;
        return fnd::URLRequest(parsed.value_or(fnd::URL()));
    }
    // A point of the overlay's page, `y` points below its top, in the window.
    static gfx::Point linkAt(AmberOverlayView& overlay, double y) {
        // Passing nullptr converts the web view's bounds to window coordinates, which is what
        // screen->host.tap and pixelAt take. x is fixed at 160, inside the full-width block links
        // of the mail page.
        const gfx::Point top = overlay.webView()->convertRectTo(overlay.webView()->bounds(), nullptr).origin;
        return gfx::Point(top.x + 160, top.y + y);
    }
    static bool follow(AmberOverlayView& overlay, const std::string& url) {
        // The decision is asked directly with LinkClicked, as a page's own script would cause it,
        // so no touch comes before it. The returned bool says whether the web view loads the URL
        // itself.
        return overlay.webViewShouldStartLoadWithRequest(*overlay.webView(), request(url),
                                                         ui::WebViewNavigationType::LinkClicked);
    }
};

TEST_F(AmberOverlayLinksTest, AModalOverlaysLinksLoadLeaveOrCloseItAndItReportsHowItEnded) {
    // Stays: still in the window and no "dismissed". AtOnce: out of the window when the decision
    // returns. FadingOut: still in the window until the transition has run.
    enum class Ending { Stays, AtOnce, FadingOut };
    struct Case {
        std::string name, url;
        bool loads, opens;
        std::vector<std::string> reported;
        Ending ending;
    };
    // Built from the configured ad server host, which the fixture points at the local peer. The
    // handler loads in place even when its query names a store page.
    const std::string click = "https://" + AmberSettings::shared().adServerHost() + "/handleClick.php5?id=7";
    const Case cases[] = {
        {"the click handler, even naming a store page",
         click + "&to=https://itunes.apple.com/app/1",
         true,
         false,
         {},
         Ending::Stays},
        {"a web page", server.url("/landing"), true, false, {}, Ending::Stays},
        {"sms: nothing to send it with; a success, closed at once",
         "sms:5550100",
         false,
         false,
         {"succeeded"},
         Ending::AtOnce},
        {"itms: no store here; cancelled, fading out",
         "itms://itunes.apple.com/app/1",
         false,
         false,
         {"cancelled"},
         Ending::FadingOut},
        {"a store page, without a touch: nothing opens, stays",
         "https://itunes.apple.com/app/1",
         false,
         false,
         {},
         Ending::Stays},
        {"a map, without a touch: nothing opens, stays",
         "http://maps.google.com/?q=here",
         false,
         false,
         {},
         Ending::Stays},
        {"a page naming the map's host in its query loads",
         "http://example.com/x?x=maps.google.com",
         true,
         false,
         {},
         Ending::Stays},
        {"tel: nothing to call with; stays", "tel:5550100", false, false, {}, Ending::Stays},
        {"file: refused", "file:///etc/passwd", false, false, {}, Ending::Stays},
        {"mailto:, without a touch: nothing asked", "mailto:ads@example.com", false, false, {}, Ending::Stays},
    };
    // Each case gets a fresh recorder, engine, delegate and overlay, so counts and reports start
    // at zero.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Recorder r;
        auto ads = engine(r);
        Reports reports;
        auto overlay = AmberModalOverlayView::make(std::make_shared<ModalAd>());
        overlay->setAdView(ads);
        overlay->setDelegate(&reports);
        // The overlay sits in the window so that the superview checks below can tell staying from
        // leaving.
        screen->window->addSubview(overlay);
        opened.clear();

        // One decision per case; every check after it reads only what that single call caused.
        EXPECT_EQ(follow(*overlay, c.url), c.loads);
        EXPECT_EQ(opened, c.opens ? std::vector<std::string>{c.url} : std::vector<std::string>{});
        EXPECT_EQ(r.count("leaving"), c.opens ? 1 : 0);  // told just before the browser takes over
        EXPECT_EQ(reports.seen, c.reported);
        // "dismissed" is counted for both the immediate and the faded close, so only Stays expects
        // zero.
        EXPECT_EQ(r.count("dismissed"), c.ending == Ending::Stays ? 0 : 1);
        switch (c.ending) {
            case Ending::Stays:
                EXPECT_EQ(overlay->superview(), screen->window.get());
                break;
            case Ending::AtOnce:
                EXPECT_FALSE(overlay->superview());
                break;
            case Ending::FadingOut:
                EXPECT_EQ(overlay->superview(), screen->window.get());
                // 0.5 s is past ModalAd's 0.4 s transition, so the fading overlay must be out of
                // the window by then.
                advance(0.5);
                EXPECT_FALSE(overlay->superview());
                break;
        }
        // No case may leave a question showing. In particular, mailto: without a touch must not
        // ask.
        EXPECT_TRUE(ui::AlertView::visibleAlerts().empty());
        // Removal and dismissAll leave an empty window and no alerts for the next case, whatever
        // this one did.
        overlay->removeFromSuperview();
        ui::AlertView::dismissAll();
    }
}

// route classifies the URL text alone. Each case shows that the scheme is matched
// case-insensitively and the host exactly or as a subdomain. Hosts mentioned only in the query,
// path, userinfo or a longer suffix fall back to Load.
TEST_F(AmberOverlayLinksTest, ALinksRouteIsDecidedByItsSchemeAndItsOwnHostNotByWhatItNames) {
    const std::string click = "https://" + AmberSettings::shared().adServerHost() + "/handleClick.php5?id=7";
    struct Case {
        std::string url;
        AmberLinkRoute route;
    };
    const Case cases[] = {
        {click + "&to=https://maps.google.com/", AmberLinkRoute::LoadClickHandler},
        {"http://any.host/handleClick.php5?h=" + AmberSettings::shared().adServerHost(), AmberLinkRoute::Load},
        {"http://maps.google.com/?q=here", AmberLinkRoute::OpenMap},
        {"HTTPS://Maps.Google.COM/maps?q=here", AmberLinkRoute::OpenMap},
        {"http://www.maps.google.com/", AmberLinkRoute::OpenMap},
        {"maps://maps.google.com/?q=here", AmberLinkRoute::Refuse},
        {"http://any.host/x?x=maps.google.com", AmberLinkRoute::Load},
        {"http://any.host/maps.google.com/x", AmberLinkRoute::Load},
        {"http://maps.google.com.any.host/", AmberLinkRoute::Load},
        {"http://notmaps.google.com/", AmberLinkRoute::Load},
        {"http://maps.google.com@any.host/", AmberLinkRoute::Load},
        {"itms://itunes.apple.com/app/1", AmberLinkRoute::Refuse},
        {"http://any.host/?u=itms://x", AmberLinkRoute::Load},
        {"https://itunes.apple.com/app/1", AmberLinkRoute::OpenStore},
        {"http://a1.phobos.apple.com/x", AmberLinkRoute::OpenStore},
        {"http://any.host/?store=itunes.apple.com", AmberLinkRoute::Load},
        {"sms:5550100", AmberLinkRoute::RefuseAndSucceed},
        {"http://any.host/?then=sms:5550100", AmberLinkRoute::Load},
        {"tel:5550100", AmberLinkRoute::RefuseCall},
        {"http://any.host/hotel:5", AmberLinkRoute::Load},
        {"about:blank", AmberLinkRoute::Load},
        {"mailto:ads@example.com", AmberLinkRoute::ConfirmMail},
        {"javascript:location='http://maps.google.com/'", AmberLinkRoute::Block},
        {"file:///etc/passwd", AmberLinkRoute::Block},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(AmberOverlayView::route(c.url), c.route);
    }
}

TEST_F(AmberOverlayLinksTest, AMailLinkOpensOnlyAfterOKAndItsQuestionGoesWithTheOverlay) {
    std::string why;
    // Only this test needs real rendering. Without a web engine it is skipped rather than failed.
    if (!ui::WebView::isEngineAvailable(&why)) GTEST_SKIP() << "no web engine here: " << why;
    const std::string link = "mailto:ads%40example.com?subject=Offer";
    // Two block links, each 100 px tall: magenta from 0 to 100 and cyan from 100 to 200. So a
    // point 50 below the top lands on the first link, and a point 150 below lands on the second.
    const std::string page = "<html><body style='margin:0;background:#ffffff'><a href='" + link +
                             "' style='display:block;height:100px;background:#ff00ff'>mail</a>"
                             "<a href='mailto:second@example.com' style='display:block;height:100px;"
                             "background:#00ffff'>second</a></body></html>";
    // A full-screen overlay showing the page; true once the page is on the screen.
    auto shown = [&](AmberFullscreenOverlayView& overlay) {
        // Polling for cyan at 150 px proves the second link is painted, so layout is done before
        // anything taps the first link at 50 px.
        overlay.showWithHTML(page);
        advance(1);
        return kvtest::runMainLoopUntil([&] {
            advance(0.1);
            return uitest::near(screen->host.pixelAt(linkAt(overlay, 150)), 0, 255, 255);
        });
    };
    struct Case {
        const char* button;
        bool opens;
    };
    // Cancel is tried first, then OK, each on a fresh overlay. This shows that only OK hands the
    // link on.
    for (const Case& c : {Case{"Cancel", false}, Case{"OK", true}}) {
        SCOPED_TRACE(c.button);
        Recorder r;
        auto ads = engine(r);
        auto overlay = AmberFullscreenOverlayView::make(std::make_shared<AmberBasicAd>());
        overlay->setAdView(ads);
        opened.clear();
        ASSERT_TRUE(shown(*overlay));
        // A real tap on the first link. That touch is what lets a mailto: link raise its question.
        screen->host.tap(linkAt(*overlay, 50));
        ASSERT_TRUE(kvtest::runMainLoopUntil([] { return ui::AlertView::frontAlert() != nullptr; }));
        // Nothing is opened while the question waits for an answer.
        EXPECT_TRUE(opened.empty());
        auto alert = ui::AlertView::frontAlert();
        ASSERT_TRUE(alert);
        EXPECT_EQ(alert->title(), "Write an E-mail?");
        EXPECT_EQ(alert->message(), "ads@example.com");  // the address alone, decoded
        int index = -1;
        // The button is found by its title, so the test does not depend on the order of the
        // buttons.
        for (int i = 0; i < alert->numberOfButtons(); ++i)
            if (alert->buttonTitleAtIndex(i) == c.button) index = i;
        ASSERT_GE(index, 0);
        alert->pressButton(index);
        // OK hands on the link exactly as written, still percent-encoded, while the question above
        // showed the decoded address.
        EXPECT_EQ(opened, c.opens ? std::vector<std::string>{link} : std::vector<std::string>{});
        EXPECT_EQ(r.count("leaving"), c.opens ? 1 : 0);
        EXPECT_EQ(r.count("dismissed"), 0);  // the overlay stays open either way
        EXPECT_TRUE(ui::AlertView::visibleAlerts().empty());
        // Closing the overlay ends this round before the next overlay is made.
        overlay->closeButtonClicked();
    }

    // The page's own script asks for another mail meanwhile: nothing without a touch. The
    // overlay gone, its question goes too.
    opened.clear();
    Recorder r;
    auto ads = engine(r);
    auto overlay = AmberFullscreenOverlayView::make(std::make_shared<AmberBasicAd>());
    overlay->setAdView(ads);
    ASSERT_TRUE(shown(*overlay));
    screen->host.tap(linkAt(*overlay, 50));
    ASSERT_TRUE(kvtest::runMainLoopUntil([] { return ui::AlertView::frontAlert() != nullptr; }));
    // A scripted click on a third mailto: link, with no touch, while the first question is still
    // open.
    overlay->webView()->stringByEvaluatingJavaScriptFromString(
        "var a = document.createElement('a'); a.href = 'mailto:third@example.com'; document.body.appendChild(a);"
        "a.click();");
    // Any evaluated script must wait until the page's queued work has run, so a reply to "1" means
    // the click has been handled.
    ASSERT_TRUE(kvtest::runMainLoopUntil(
        [&] { return overlay->webView()->stringByEvaluatingJavaScriptFromString("1") == "1"; }));
    screen->host.runUntilIdle();
    // Still one question, and it is the tapped link's. The scripted link added none and did not
    // replace it.
    ASSERT_EQ(ui::AlertView::visibleAlerts().size(), 1u);
    EXPECT_EQ(ui::AlertView::frontAlert()->message(), "ads@example.com");
    overlay->closeButtonClicked();
    // Releasing the closed overlay must take its unanswered question with it, and since nothing
    // was answered, nothing opens.
    overlay.reset();
    EXPECT_TRUE(ui::AlertView::visibleAlerts().empty());
    EXPECT_TRUE(opened.empty());
}

// openInBrowser hands on only http and https links, in any letter case. It asks before mail and
// drops every other scheme without a question.
TEST_F(AmberOverlayLinksTest, AnAdOpenedInTheBrowserHandsOnOnlyWebLinksAndAsksBeforeMail) {
    Recorder r;
    auto ads = engine(r);
    struct Case {
        std::string url;
        bool opens, asks;
    };
    const Case cases[] = {
        {"https://example.com/landing", true, false},
        {"HTTP://example.com/landing", true, false},
        {"mailto:ads@example.com", false, true},
        {"file:///etc/passwd", false, false},
        {"javascript:alert(1)", false, false},
        {"sms:5550100", false, false},
        {"itms://itunes.apple.com/app/1", false, false},
        {"ambersdk://endVideo", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        opened.clear();
        // The URL goes through the same parsing helper, so a parse failure is reported under this
        // case's trace.
        ads->openInBrowser(request(c.url).url());
        EXPECT_EQ(opened.size(), c.opens ? 1u : 0u);
        EXPECT_EQ(ads->mailConfirmation().isAsking(), c.asks);
        // Dismissing every alert lets the next case start with no question showing; the cases
        // expect isAsking to be false unless their own link asks.
        ui::AlertView::dismissAll();
    }
}

}  // namespace
