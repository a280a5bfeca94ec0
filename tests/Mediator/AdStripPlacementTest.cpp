// The screens' one rule for their ad strips: which settings make a host's strip on which device,
// of what type and networks; where a strip is placed and how it goes; and the settings kept as
// they were read for the strip.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "Mediator/AdStripPlacement.h"
#include "Mediator/AdView.h"
#include "Mediator/MediatorConfigStore.h"
#include "Mediator/MediatorView.h"
#include "core/Preferences.h"
#include "fnd/Files.h"
#include "fnd/UserDefaults.h"
#include "host/HeadlessHost.h"
#include "support/HouseAdServer.h"
#include "support/HttpTestServer.h"
#include "support/ReplyGate.h"
#include "support/TestSupport.h"
#include "ui/ViewController.h"

using namespace korvane;

namespace adstripplacementtest {

class AdStripPlacementTest : public ::testing::Test {
protected:
    // A fresh device of the kind, with every ad setting off and the ad servers at the local peer.
    void start(host::DeviceKind device) {
        host.reset();
        host::HeadlessOptions options;
        options.device = device;
        host = std::make_unique<host::HeadlessHost>(options);
        fnd::setHomeDirectory(home.str());
        std::filesystem::create_directories(home / "Library/Preferences");
        fnd::UserDefaults::standard().resetForTesting();
        Preferences::reloadDefaultValues();
        MediatorConfigStore::resetStore();
        kvtest::pointAdServersAt(server);
        presenter = std::make_shared<ui::ViewController>();
    }
    void TearDown() override {
        if (host) host->runUntilIdle();
        MediatorConfigStore::resetStore();
        presenter.reset();
        host.reset();
    }

    kvtest::TempDir home;
    kvtest::HttpTestServer server;
    std::unique_ptr<host::HeadlessHost> host;
    std::shared_ptr<ui::ViewController> presenter;
};

constexpr unsigned kCorner = ui::kAutoresizingFlexibleLeftMargin | ui::kAutoresizingFlexibleTopMargin;

TEST_F(AdStripPlacementTest, EachHostMakesItsStripOnlyWithItsSettingsOnItsDevices) {
    using D = host::DeviceKind;
    using P = Preferences;
    struct Case {
        AdStripHost host;
        D device;
        std::vector<const char*> on;
        bool made;
        int type = 0;
        int networks = 0;
    };
    const int mediator = AdView::kMediator, withCoral = AdView::kMediator | AdView::kCoral;
    const Case cases[] = {
        {AdStripHost::Reader, D::Phone, {}, false},
        {AdStripHost::Reader, D::Phone, {P::kShowAdOnFileListKey, P::kShowAdOnFileInfoKey}, false},
        {AdStripHost::Reader, D::Phone, {P::kShowAdOnMenuKey}, true, AdView::kPhoneStrip, mediator},
        {AdStripHost::Reader, D::Phone, {P::kShowAdOnFirstPageKey}, true, AdView::kPhoneStrip, mediator},
        {AdStripHost::Reader, D::Tablet, {P::kShowAdOnLastPageKey}, true, AdView::kTabletStrip, mediator},
        {AdStripHost::ReaderMenu, D::Phone, {P::kShowAdOnFirstPageKey, P::kShowAdOnLastPageKey}, false},
        {AdStripHost::ReaderMenu, D::Phone, {P::kShowAdOnMenuKey}, true, AdView::kPhoneStrip, mediator},
        {AdStripHost::ReaderMenu, D::Tablet, {P::kShowAdOnMenuKey}, true, AdView::kTabletStrip, mediator},
        {AdStripHost::Shelf, D::Phone, {P::kShowAdOnFileListKey}, false},
        {AdStripHost::Shelf, D::Tablet, {P::kShowAdOnMenuKey}, false},
        {AdStripHost::Shelf, D::Tablet, {P::kShowAdOnFileListKey}, true, AdView::kPhoneStrip, withCoral},
        {AdStripHost::FileList, D::Phone, {P::kShowAdOnMenuKey}, false},
        {AdStripHost::FileList, D::Phone, {P::kShowAdOnFileListKey}, true, AdView::kPhoneStrip, withCoral},
        {AdStripHost::FileList, D::Tablet, {P::kShowAdOnFileListKey}, true, AdView::kPhoneStrip, withCoral},
        {AdStripHost::Browser, D::Phone, {P::kShowAdOnFileListKey}, false},
        {AdStripHost::Browser, D::Tablet, {P::kShowAdOnFileListKey}, true, AdView::kPhoneStrip, mediator},
    };
    int row = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE("case " + std::to_string(row++));
        start(c.device);
        for (const char* key : c.on) Preferences::setBool(key, true);
        AdStripSlot slot(c.host);
        EXPECT_EQ(slot.readSettings(), c.made);
        EXPECT_EQ(slot.make(presenter.get()), c.made);
        ASSERT_EQ(bool(slot.view()), c.made);
        if (!c.made) continue;
        const AdView& strip = *slot.view();
        EXPECT_EQ(strip.type(), c.type);
        EXPECT_EQ(strip.networks(), c.networks);
        EXPECT_EQ(strip.autoresizingMask(), kCorner);
        EXPECT_EQ(strip.contentMode(), ui::ContentMode::BottomRight);
        EXPECT_TRUE(strip.isHidden()) << "made hidden, until its screen shows it";
        slot.release();
    }
}

TEST_F(AdStripPlacementTest, StripsArePlacedByAnchorReleasedWithTheirPendingShowAndKeepTheirRead) {
    start(host::DeviceKind::Phone);
    Preferences::setBool(Preferences::kShowAdOnFirstPageKey, true);
    Preferences::setBool(Preferences::kShowAdOnMenuKey, true);
    Preferences::setBool(Preferences::kShowAdOnFileListKey, true);
    auto parent = std::make_shared<ui::View>(gfx::Rect(0, 0, 400, 600));

    // The reader's strip in the corner, by the settings as they were when it was made.
    AdStripSlot reader(AdStripHost::Reader);
    ASSERT_TRUE(reader.readSettings());
    Preferences::setBool(Preferences::kShowAdOnFirstPageKey, false);
    Preferences::setBool(Preferences::kShowAdOnLastPageKey, true);
    EXPECT_TRUE(reader.isOn(Preferences::kShowAdOnFirstPageKey));
    EXPECT_FALSE(reader.isOn(Preferences::kShowAdOnLastPageKey));
    EXPECT_FALSE(reader.isOn(Preferences::kShowAdOnFileListKey)) << "not a setting of the reader's strip";
    ASSERT_TRUE(reader.make(presenter.get()));
    const gfx::Size size = reader.view()->frame().size;
    reader.place(*parent);
    EXPECT_EQ(reader.view()->superview(), parent.get());
    EXPECT_EQ(reader.view()->frame(), gfx::Rect(400 - size.width, 600 - size.height, size.width, size.height));
    // A new read goes by the settings of now.
    ASSERT_TRUE(reader.readSettings());
    EXPECT_FALSE(reader.isOn(Preferences::kShowAdOnFirstPageKey));
    EXPECT_TRUE(reader.isOn(Preferences::kShowAdOnLastPageKey));

    // The file list's below the bottom edge, the parent's width and no height until it shows.
    AdStripSlot list(AdStripHost::FileList);
    ASSERT_TRUE(list.readSettings());
    ASSERT_TRUE(list.make(presenter.get()));
    list.place(*parent);
    EXPECT_EQ(list.view()->frame(), gfx::Rect(0, 600, 400, 0));

    // The menu's where its host put it.
    AdStripSlot menu(AdStripHost::ReaderMenu);
    ASSERT_TRUE(menu.readSettings());
    ASSERT_TRUE(menu.make(presenter.get()));
    menu.view()->setFrame(gfx::Rect(10, 20, 320, 0));
    menu.place(*parent);
    EXPECT_EQ(menu.view()->frame(), gfx::Rect(10, 20, 320, 0));

    // Released with a show pending: off the screen, and the show never comes.
    const std::shared_ptr<AdView> strip = list.view();
    strip->showAdsAfterDelay(2.0);
    list.release();
    EXPECT_FALSE(list.view());
    EXPECT_EQ(strip->superview(), nullptr);
    host->advance(3);
    EXPECT_TRUE(strip->isHidden());

    // Making again replaces the strip the slot had.
    const std::shared_ptr<AdView> first = menu.view();
    ASSERT_TRUE(menu.make(presenter.get()));
    EXPECT_NE(menu.view(), first);
    EXPECT_EQ(first->superview(), nullptr);

    // Found off: no strip is made, and the one there was goes.
    Preferences::setBool(Preferences::kShowAdOnMenuKey, false);
    EXPECT_FALSE(menu.readSettings());
    EXPECT_FALSE(menu.make(presenter.get()));
    EXPECT_FALSE(menu.view());
    reader.release();
}

// The file list takes its strip off the screen on Edit and makes it again on Done, raised two
// seconds later. Under an ad server that holds its replies, the strip made again while its
// request waits goes on waiting for that answer (or its time-out): one request at the server
// however often the user toggles, and that answer is the banner shown. Once nothing waits, Done
// asks anew.
TEST_F(AdStripPlacementTest, EditAndDoneUnderAServerHoldingItsRepliesKeepOneRequestWaiting) {
    for (const bool answered : {true, false}) {
        SCOPED_TRACE(answered ? "the answer comes" : "the request times out");
        start(host::DeviceKind::Phone);
        Preferences::setBool(Preferences::kShowAdOnFileListKey, true);
        kvtest::serveHouseAd(server, gfx::Color::rgba(0.1, 0.6, 0.3, 1), 30);
        auto gate = std::make_shared<kvtest::ReplyGate>();
        server.on(kvtest::kHouseAdPath, kvtest::ReplyGate::holding(gate, kvtest::houseAd(server)));
        const size_t before = kvtest::houseAdRequests(server);
        auto list = std::make_shared<ui::View>(gfx::Rect(0, 0, 320, 480));
        AdStripSlot slot(AdStripHost::FileList);
        // What the list does on Done (as on appearing) and on Edit.
        auto done = [&] {
            slot.release();
            if (!slot.readSettings()) return;
            slot.make(presenter.get());
            slot.place(*list);
            slot.view()->showAdsAfterDelay(2.0);
        };
        auto edit = [&] {
            if (slot.view()) slot.view()->hideAds();
            slot.release();
        };

        done();
        kvtest::passSeconds(*host, 2.5);
        ASSERT_TRUE(kvtest::runMainLoopUntil([&] { return gate->held() == 1; }));
        const double asked = host->now();
        // Four toggles, all within the request's time-out.
        for (int toggle = 1; toggle <= 4; ++toggle) {
            edit();
            kvtest::passSeconds(*host, 0.5);
            done();
            kvtest::passSeconds(*host, 2.5);
            EXPECT_EQ(kvtest::houseAdRequests(server) - before, 1u) << "toggle " << toggle;
        }
        EXPECT_EQ(gate->mostHeld(), 1);

        if (answered) {
            gate->open();
            ASSERT_TRUE(kvtest::runMainLoopUntil([&] { return slot.view()->mediatorView()->adExists(); }));
            EXPECT_FALSE(slot.view()->isHidden());
            EXPECT_EQ(slot.view()->frame(), gfx::Rect(0, 430, 320, 50)) << "the banner at the foot of the list";
        } else {
            kvtest::passSeconds(*host, asked + MediatorView::kAdRequestTimeout + 0.5 - host->now());
            EXPECT_FALSE(slot.view()->mediatorView()->isRequesting());
        }
        edit();
        kvtest::passSeconds(*host, 0.5);
        done();
        kvtest::passSeconds(*host, 2.5);
        // The new request travels on its own connection, in no fixed order with a fence's: it
        // is waited for, and the fence then shows that no third one follows.
        EXPECT_TRUE(kvtest::runMainLoopUntil([&] { return server.requestsFor(kvtest::kHouseAdPath).size() >= before + 2; }));
        EXPECT_EQ(kvtest::houseAdRequests(server) - before, 2u);
        gate->open();
        slot.release();
    }
}

}  // namespace adstripplacementtest
