// The phone file list's ad strip with Teal taking turns with Amber or the house ad, against the
// local stand-in networks, driven by taps: an ad page opened from the strip holds the rotation
// until the user closes it, whatever banner came in meanwhile; a banner that came in under the
// page counts its impression once it is seen; and the banner on screen takes taps until the next
// one replaces it, also after another network's request timed out.
#include <gtest/gtest.h>

#include "AmberFullscreenOverlayView.h"
#include "Mediator/AdStripPlacement.h"
#include "Mediator/AdView.h"
#include "Mediator/MediatorCustomAdView.h"
#include "Mediator/MediatorWebBrowserController.h"
#include "MediatorSDKStage.h"
#include "TealBannerView.h"
#include "support/HouseAdServer.h"
#include "ui/Toolbar.h"

using namespace korvane;

namespace {

class MediatorSDKStripTest : public mediatorsdk::MediatorSDKStage {
protected:
    void TearDown() override {
        if (screen) {
            slot.release();
            slot = AdStripSlot(AdStripHost::FileList);
        }
        MediatorSDKStage::TearDown();
    }

    // The file list's strip at the foot of the root screen, shown, its darts fixed.
    AdView& showStrip(std::vector<double> darts) {
        EXPECT_TRUE(slot.readSettings());
        EXPECT_TRUE(slot.make(root.get()));
        slot.place(*root->view());
        slot.view()->mediatorView()->setTestDarts(std::move(darts));
        slot.view()->showAds();
        return *slot.view();
    }
    MediatorView& rotation() { return *slot.view()->mediatorView(); }
    // The middle of the strip on the screen.
    gfx::Point stripMiddle() {
        const gfx::Rect r = slot.view()->convertRectTo(slot.view()->bounds(), nullptr);
        return gfx::Point(r.origin.x + r.size.width / 2, r.origin.y + r.size.height / 2);
    }
    void tapOn(ui::View& v) {
        const gfx::Rect r = v.convertRectTo(v.bounds(), nullptr);
        screen->host.tap(gfx::Point(r.origin.x + r.size.width / 2, r.origin.y + r.size.height / 2));
    }
    void pass(double seconds) { kvtest::passSeconds(screen->host, seconds); }
    template <class Banner>
    bool shows() {
        return runUntil([&] {
            screen->host.runUntilIdle();
            return dynamic_cast<Banner*>(banner(rotation())) != nullptr && !rotation().isRequesting();
        });
    }
    // Every ad request of the three networks so far (Teal's pages, Amber's ads, house ads).
    size_t adRequests() {
        const std::string fence = "/fence-" + std::to_string(++fences_);
        mediatorSendPing(*fnd::URL::parse(plain().url(fence)));
        runUntil([&] { return !plain().requestsFor(fence).empty(); });
        return server().requestsFor("/ad").size() + plain().requestsFor("/getAd.php5").size() +
               plain().requestsFor(kvtest::kHouseAdPath).size();
    }
    int impressions(int type) {
        adRequests();  // a fence for the pings too
        int n = 0;
        for (const auto& r : webRequestsFor("/exmet.php"))
            n += r.target.find("&type=" + std::to_string(type) + "&") != std::string::npos;
        return n;
    }
    // The refresh timer asks Teal, whose page its server holds until the gate opens.
    std::shared_ptr<mediatorsdk::Gate> rotateSlowlyToTeal() {
        auto gate = makeGate();
        server().on("/ad", mediatorsdk::Gate::holding(gate, tealads::html(tealads::adPage("#00c000"))));
        for (int s = 0; s < 31 && !rotation().isRequesting(); ++s) screen->host.advance(1);
        EXPECT_TRUE(runUntil([&] { return gate->held() == 1; }));
        return gate;
    }
    // A house ad whose tap opens the landing page in the in-app browser and pings its click.
    void serveHouseAd() {
        plain().on("/house.png", reply(png(320, 50, 0xff2040c0), "image/png"));
        plain().on("/landing", tealads::html(tealads::adPage("#ffffff", "<p>landing</p>")));
        plain().on(kvtest::kHouseAdPath, houseAd());
    }
    static kvtest::HttpReply houseAd() {
        return reply(
            R"({"ad_text": "", "ad_type": 1, "launch_type": 2, "webview_animation_type": 0, "redirect_url": ")" +
                plain().url("/landing") + R"(", "metrics_url": ")" + plain().url("/house-click") +
                R"(", "img_url": ")" + plain().url("/house.png") + "\"}",
            "application/json");
    }
    // Banners fade in (1 s), as the service's configuration has them.
    void serveFadingConfig(const std::string& rations) {
        plain().on("/getInfo.php",
                   reply("{\"extra\": {\"transition\": 7, \"refresh_interval\": 30}, \"rations\": [" + rations + "]}",
                         "application/json"));
    }
    MediatorWebBrowserController* houseBrowser() {
        return dynamic_cast<MediatorWebBrowserController*>(root->modalViewController());
    }

    AdStripSlot slot{AdStripHost::FileList};
    int fences_ = 0;
};

// Amber's overlay or the house ad's in-app browser is open from a tap on the strip while Teal's
// page is asked; Teal's page comes in under it; the user closes it with its close button. The
// rotation then goes on at the refresh interval (30 s), and Teal's impression counts only once
// the page is seen.
TEST_F(MediatorSDKStripTest, AnAdPageHoldsTheRotationUntilItClosesWhateverBannerCameMeanwhile) {
    for (bool amber : {true, false}) {
        SCOPED_TRACE(amber ? "Amber's overlay" : "the house ad's browser");
        MediatorConfigStore::resetStore();
        serveAmberImageAd(0xffff0000);
        serveHouseAd();
        serveFadingConfig((amber ? ration(6, "a", 50, 1, "amber-apid") : ration(9, "h", 50, 1, "")) + "," +
                          ration(1, "t", 50, 2, "teal-unit"));
        AdView& strip = showStrip({10, 60});  // the other network, then Teal
        if (amber) ASSERT_TRUE(shows<AmberAdView>());
        else ASSERT_TRUE(shows<MediatorCustomAdView>());
        screen->host.advance(1.5);
        auto gate = rotateSlowlyToTeal();

        // The user taps the banner: its page opens over the screen.
        const int tealSeen = impressions(1);
        screen->host.tap(stripMiddle());
        std::shared_ptr<AmberOverlayView> overlay;
        if (amber) {
            overlay = dynamic_cast<AmberGenericAdView&>(*banner(rotation())).overlayView();
            ASSERT_TRUE(overlay);
        } else {
            ASSERT_TRUE(runUntil([&] { return houseBrowser() != nullptr; }));
        }
        screen->host.advance(1);
        EXPECT_TRUE(rotation().showingModalView());

        // Teal's page comes in under it, and is not counted as seen.
        gate->open();
        ASSERT_TRUE(shows<TealBannerView>());
        screen->host.advance(2);
        EXPECT_EQ(impressions(1), tealSeen) << "counted under the page";

        // The user closes the page with its close button.
        if (amber) {
            auto* full = dynamic_cast<AmberFullscreenOverlayView*>(overlay.get());
            ASSERT_TRUE(full && full->bottomBar() && full->closeItem());
            ui::View* close = full->bottomBar()->viewForItem(full->closeItem().get());
            ASSERT_TRUE(close);
            tapOn(*close);
            EXPECT_FALSE(overlay->superview());
        } else {
            MediatorWebBrowserController* browser = houseBrowser();
            // The toolbar makes its buttons' views anew as the page's load starts and ends.
            auto close = [&] { return browser->toolBar->viewForItem(browser->closeButton.get()); };
            ASSERT_TRUE(close());
            // The tap goes where the user sees the button: once nothing else takes touches there.
            ASSERT_TRUE(runUntil([&] {
                screen->host.advance(0.1);
                ui::View* button = close();
                const gfx::Rect r = button->convertRectTo(button->bounds(), nullptr);
                ui::View* hit = screen->window->hitTest(gfx::Point(r.midX(), r.midY()), nullptr);
                return hit && hit->isDescendantOfView(button);
            }));
            tapOn(*close());
            ASSERT_TRUE(runUntil([&] {
                screen->host.advance(0.1);
                return houseBrowser() == nullptr;
            }));
        }
        screen->host.advance(1);
        EXPECT_FALSE(rotation().showingModalView());
        // The strip is on the screen with Teal's banner, which now counts as seen.
        EXPECT_TRUE(strip.window());
        EXPECT_FALSE(strip.isHidden());
        EXPECT_TRUE(dynamic_cast<TealBannerView*>(banner(rotation())));
        EXPECT_TRUE(runUntil([&] { return uitest::near(screen->host.pixelAt(stripMiddle()), 0, 192, 0); }))
            << "the strip is not on the screen";
        EXPECT_TRUE(runUntil([&] { return impressions(1) == tealSeen + 1; }));

        // Two minutes on the clock: a request every refresh interval. The clock waits for each
        // answer, which the local networks give at once.
        const size_t before = adRequests();
        for (int s = 0; s < 120; ++s) {
            pass(1);
            runUntil([&] { return !rotation().isRequesting(); });
        }
        const size_t asked = adRequests() - before;
        std::printf("[ figure ] %s: %zu ad requests in the two minutes after the page closed\n",
                    amber ? "Amber overlay" : "house browser", asked);
        EXPECT_GE(asked, 4u);
        EXPECT_LE(asked, 5u);
        slot.release();
        slot = AdStripSlot(AdStripHost::FileList);
        screen->host.runUntilIdle();
    }
}

// House and Teal: Teal's page held past the rotation's time-out, the next house request waits
// at its server. The house banner on screen takes the user's tap as before the time-out: its
// click ping and its page.
TEST_F(MediatorSDKStripTest, TheBannerOnScreenTakesTapsWhileTheNextRequestWaits) {
    for (bool timedOut : {false, true}) {
        SCOPED_TRACE(timedOut ? "after Teal's time-out" : "before Teal's time-out");
        MediatorConfigStore::resetStore();
        serveHouseAd();
        serveFadingConfig(ration(9, "h", 50, 1, "") + "," + ration(1, "t", 50, 2, "teal-unit"));
        showStrip({10, 60});  // house, then Teal
        ASSERT_TRUE(shows<MediatorCustomAdView>());
        ui::View* house = banner(rotation());
        screen->host.advance(1);
        auto tealGate = rotateSlowlyToTeal();
        auto houseGate = makeGate();
        plain().on(kvtest::kHouseAdPath, mediatorsdk::Gate::holding(houseGate, houseAd()));
        const size_t housesAsked = plain().requestsFor(kvtest::kHouseAdPath).size();
        if (timedOut) {
            // Teal gives up; the roll-over asks the house ad again, whose answer waits.
            screen->host.advance(MediatorView::kAdRequestTimeout + 0.5);
            ASSERT_TRUE(runUntil([&] { return plain().requestsFor(kvtest::kHouseAdPath).size() == housesAsked + 1; }));
            ASSERT_TRUE(rotation().isRequesting());
        }
        ASSERT_EQ(banner(rotation()), house);

        const size_t clicks = plain().requestsFor("/house-click").size();
        screen->host.tap(stripMiddle());
        EXPECT_TRUE(runUntil([&] { return houseBrowser() != nullptr; })) << "no page";
        EXPECT_TRUE(runUntil([&] { return plain().requestsFor("/house-click").size() == clicks + 1; }))
            << "no click ping";
        if (MediatorWebBrowserController* browser = houseBrowser()) {
            screen->host.advance(1);
            browser->close();
            runUntil([&] {
                screen->host.advance(0.1);
                return houseBrowser() == nullptr;
            });
        }
        slot.release();
        slot = AdStripSlot(AdStripHost::FileList);
        tealGate->open();
        houseGate->open();
        screen->host.runUntilIdle();
    }
}

}  // namespace
