// What the links of an overlay's page and of a tapped ad lead to, headless: which load, which go
// to the system browser, which close the overlay and what it reports, and the question before a
// mailto: link. No page is loaded: the link decisions are asked of the overlays directly.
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
    bool shouldShowModal() override { return true; }
    bool showTitlebar() override { return false; }
    double transitionDuration() override { return 0.4; }
};

// How a modal overlay ended.
struct Reports : AmberOverlayDelegate {
    std::vector<std::string> seen;
    void overlayDidFailWithError(AmberOverlayView&, const fnd::Error&) override { seen.push_back("failed"); }
    void overlayDidSucceed(AmberOverlayView&) override { seen.push_back("succeeded"); }
    void overlayDidCancel(AmberOverlayView&) override { seen.push_back("cancelled"); }
};

class AmberOverlayLinksTest : public ambertest::AmberFixture {
protected:
    // An engine that requests nothing, for the overlays to report to.
    std::shared_ptr<AmberGenericAdView> engine(Recorder& r) {
        return std::static_pointer_cast<AmberGenericAdView>(
            AmberAdView::adWithFrame(gfx::Rect(0, 0, 320, 53), 1, std::string("links"), &r, false, false));
    }
    static fnd::URLRequest request(const std::string& url) {
        auto parsed = fnd::URL::parse(url);
        EXPECT_TRUE(parsed) << url;
        return fnd::URLRequest(parsed.value_or(fnd::URL()));
    }
    static bool follow(AmberOverlayView& overlay, const std::string& url) {
        return overlay.webViewShouldStartLoadWithRequest(*overlay.webView(), request(url),
                                                         ui::WebViewNavigationType::LinkClicked);
    }
};

TEST_F(AmberOverlayLinksTest, AModalOverlaysLinksLoadLeaveOrCloseItAndItReportsHowItEnded) {
    enum class Ending { Stays, AtOnce, FadingOut };
    struct Case {
        std::string name, url;
        bool loads, opens;
        std::vector<std::string> reported;
        Ending ending;
    };
    const std::string click = "https://" + AmberSettings::shared().adServerHost() + "/handleClick.php5?id=7";
    const Case cases[] = {
        {"the click handler, even naming a store page", click + "&to=https://itunes.apple.com/app/1", true, false, {},
         Ending::Stays},
        {"a web page", server.url("/landing"), true, false, {}, Ending::Stays},
        {"sms: nothing to send it with; a success, closed at once", "sms:5550100", false, false, {"succeeded"},
         Ending::AtOnce},
        {"itms: no store here; cancelled, fading out", "itms://itunes.apple.com/app/1", false, false, {"cancelled"},
         Ending::FadingOut},
        {"a store page goes to the browser", "https://itunes.apple.com/app/1", false, true, {"cancelled"},
         Ending::FadingOut},
        {"a map goes to the browser", "http://maps.google.com/?q=here", false, true, {"cancelled"}, Ending::FadingOut},
        {"tel: nothing to call with; stays", "tel:5550100", false, false, {}, Ending::Stays},
        {"file: refused", "file:///etc/passwd", false, false, {}, Ending::Stays},
        {"mailto: asks first", "mailto:ads@example.com", false, false, {}, Ending::Stays},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Recorder r;
        auto ads = engine(r);
        Reports reports;
        auto overlay = AmberModalOverlayView::make(std::make_shared<ModalAd>());
        overlay->setAdView(ads);
        overlay->setDelegate(&reports);
        screen->window->addSubview(overlay);
        opened.clear();

        EXPECT_EQ(follow(*overlay, c.url), c.loads);
        EXPECT_EQ(opened, c.opens ? std::vector<std::string>{c.url} : std::vector<std::string>{});
        EXPECT_EQ(r.count("leaving"), c.opens ? 1 : 0);  // told just before the browser takes over
        EXPECT_EQ(reports.seen, c.reported);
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
                advance(0.5);
                EXPECT_FALSE(overlay->superview());
                break;
        }
        overlay->removeFromSuperview();
        ui::AlertView::dismissAll();
    }
}

TEST_F(AmberOverlayLinksTest, AMailLinkOpensOnlyAfterOKAndItsQuestionGoesWithTheOverlay) {
    struct Case {
        const char* button;
        bool opens;
    };
    for (const Case& c : {Case{"Cancel", false}, Case{"OK", true}}) {
        SCOPED_TRACE(c.button);
        Recorder r;
        auto ads = engine(r);
        auto overlay = AmberFullscreenOverlayView::make(std::make_shared<AmberBasicAd>());
        overlay->setAdView(ads);
        opened.clear();
        const std::string link = "mailto:ads%40example.com?subject=Offer";
        EXPECT_FALSE(follow(*overlay, link));
        EXPECT_TRUE(opened.empty());
        auto alert = ui::AlertView::frontAlert();
        ASSERT_TRUE(alert);
        EXPECT_EQ(alert->title(), "Write an E-mail?");
        EXPECT_EQ(alert->message(), "ads@example.com");  // the address alone, decoded
        int index = -1;
        for (int i = 0; i < alert->numberOfButtons(); ++i)
            if (alert->buttonTitleAtIndex(i) == c.button) index = i;
        ASSERT_GE(index, 0);
        alert->pressButton(index);
        EXPECT_EQ(opened, c.opens ? std::vector<std::string>{link} : std::vector<std::string>{});
        EXPECT_EQ(r.count("leaving"), c.opens ? 1 : 0);
        EXPECT_EQ(r.count("dismissed"), 0);  // the overlay stays open either way
        EXPECT_TRUE(ui::AlertView::visibleAlerts().empty());
    }

    // A second link replaces the open question; the overlay gone, its question goes too.
    opened.clear();
    Recorder r;
    auto ads = engine(r);
    auto overlay = AmberFullscreenOverlayView::make(std::make_shared<AmberBasicAd>());
    overlay->setAdView(ads);
    follow(*overlay, "mailto:first@example.com");
    follow(*overlay, "mailto:second@example.com");
    ASSERT_EQ(ui::AlertView::visibleAlerts().size(), 1u);
    EXPECT_EQ(ui::AlertView::frontAlert()->message(), "second@example.com");
    overlay.reset();
    EXPECT_TRUE(ui::AlertView::visibleAlerts().empty());
    EXPECT_TRUE(opened.empty());
}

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
        ads->openInBrowser(request(c.url).url());
        EXPECT_EQ(opened.size(), c.opens ? 1u : 0u);
        EXPECT_EQ(ads->mailConfirmation().isAsking(), c.asks);
        ui::AlertView::dismissAll();
    }
}

}  // namespace
