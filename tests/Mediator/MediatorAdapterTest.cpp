/*
 * Tests the shared adapter base through a fake adapter built over a stub host delegate and a stub
 * owner: full-screen notices, colour fallbacks, age calculation, and the registry that maps
 * network types to adapter classes. The host and the owner both append to one event vector held by
 * the fixture, so a test can check how their calls interleave. SetUp points both stubs at that
 * vector before it builds the adapter, because the stubs dereference their event pointer
 * unchecked.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Mediator/MediatorAdNetworkConfig.h"
#include "Mediator/MediatorConfig.h"
#include "MediatorTestAdapters.h"

using namespace korvane;

namespace {

// Stub host whose colour and birth-date answers come from public optionals that each test sets.
// Unset fields return empty, so the adapter has to fall back to the configuration. The present and
// dismiss notices append to the shared event log.
struct Host : MediatorDelegate {
    std::string mediatorApplicationKey() override { return "k"; }
    ui::ViewController* viewControllerForPresentingModalView() override { return nullptr; }
    // Borrowed from the fixture, so it must be set before any full-screen notice or push_back
    // dereferences null.
    std::vector<std::string>* events = nullptr;
    std::optional<gfx::Color> adBackground, background, text, adText;
    std::optional<fnd::Date> birth;
    void mediatorWillPresentFullScreenModal() override { events->push_back("will-present"); }
    void mediatorDidDismissFullScreenModal() override { events->push_back("did-dismiss"); }
    std::optional<gfx::Color> mediatorAdBackgroundColor() override { return adBackground; }
    std::optional<gfx::Color> backgroundColor() override { return background; }
    std::optional<gfx::Color> mediatorTextColor() override { return adText; }
    std::optional<gfx::Color> textColor() override { return text; }
    std::optional<fnd::Date> dateOfBirth() override { return birth; }
};

// Stub owner that logs "modal-on" when a hold is taken and hands the hold a callback that logs
// "modal-off". The test can then see when the hold begins and ends relative to the host's notices.
struct Owner : MediatorAdapterOwner {
    std::vector<std::string>* events = nullptr;
    void adapterDidReceiveAdView(MediatorAdNetworkAdapter&, const std::shared_ptr<ui::View>&) override {}
    void adapterDidFailAd(MediatorAdNetworkAdapter&, const fnd::Error&) override {}
    void adapterDidFinishAdRequest(MediatorAdNetworkAdapter&) override {}
    std::unique_ptr<MediatorFullScreenHold> holdForFullScreen() override {
        events->push_back("modal-on");
        return std::make_unique<MediatorFullScreenHold>([this] { events->push_back("modal-off"); });
    }
};

class MediatorAdapterTest : public ::testing::Test {
protected:
    void SetUp() override {
        host.events = &events;
        owner.events = &events;
        // With no delegate and no parsed document, the config answers with its defaults, which the
        // colour test uses as the bottom of its fallback chain.
        config = std::make_shared<MediatorConfig>("k", std::weak_ptr<MediatorConfigDelegate>());
        adapter = std::make_shared<mediatortest::FakeAdapter<1>>(&host, &owner, config, nullptr);
    }
    std::vector<std::string> events;
    Host host;
    Owner owner;
    std::shared_ptr<MediatorConfig> config;
    std::shared_ptr<mediatortest::FakeAdapter<1>> adapter;
};

// Expected order: the owner's hold is taken before the host hears will-present, and it is released
// only after did-dismiss. Once the delegate and the view are cleared, another notice must add
// nothing, so the log stays at four entries.
TEST_F(MediatorAdapterTest, FullScreenNoticesSetTheModalFlagAroundTheHost) {
    adapter->helperNotifyDelegateOfFullScreenModal();
    adapter->helperNotifyDelegateOfFullScreenModalDismissal();
    EXPECT_EQ(events, (std::vector<std::string>{"modal-on", "will-present", "did-dismiss", "modal-off"}));
    adapter->setMediatorDelegate(nullptr);
    adapter->setMediatorView(nullptr);
    adapter->helperNotifyDelegateOfFullScreenModal();  // detached: reaches nothing
    EXPECT_EQ(events.size(), 4u);
}

// Each host colour overrides the one below it. Background goes from the config, to the host's
// backgroundColor, to mediatorAdBackgroundColor, which beats both. Text starts at white and is
// replaced by the host's textColor, while the secondary text colour stays empty because adText is
// never set.
TEST_F(MediatorAdapterTest, ColoursFallThroughToTheConfiguration) {
    EXPECT_EQ(adapter->helperBackgroundColorToUse(), config->backgroundColor());
    EXPECT_EQ(adapter->helperTextColorToUse(), gfx::Color::whiteColor());
    host.background = gfx::Color::rgba(0, 1, 0);
    EXPECT_EQ(adapter->helperBackgroundColorToUse(), gfx::Color::rgba(0, 1, 0));
    host.adBackground = gfx::Color::rgba(0, 0, 1);
    EXPECT_EQ(adapter->helperBackgroundColorToUse(), gfx::Color::rgba(0, 0, 1));
    host.text = gfx::Color::black();
    EXPECT_EQ(adapter->helperTextColorToUse(), gfx::Color::black());
    EXPECT_FALSE(adapter->helperSecondaryTextColorToUse());
}

// With no birth date the result is -1. The birth dates sit either side of the thirtieth birthday,
// measured in mean years: 30 × 365.2425 = 10957.275 days. Adding 1 day puts the birthday already
// past, giving 30, and subtracting 2 leaves it two days ahead, giving 29.
TEST_F(MediatorAdapterTest, AgeInWholeYears) {
    EXPECT_EQ(adapter->helperCalculateAge(), -1);
    // 2026-06-15 12:00 UTC.
    fnd::Date now = fnd::Date::fromUnix(1781524800);
    host.birth = fnd::Date::fromUnix(1781524800 - (30 * 365.2425 + 1) * 86400);
    EXPECT_EQ(adapter->helperCalculateAge(now), 30);
    host.birth = fnd::Date::fromUnix(1781524800 - (30 * 365.2425 - 2) * 86400);
    EXPECT_EQ(adapter->helperCalculateAge(now), 29) << "the birthday is two days away";
    // A date of 1e300 seconds lies beyond any calendar year, and the age calculation must answer
    // -1 for it.
    host.birth = fnd::Date(1e300);
    EXPECT_EQ(adapter->helperCalculateAge(now), -1);
}

// Registering a second class for the same network type replaces the first one, and a type that was
// never registered looks up as null.
TEST(MediatorAdNetworkRegistry, LaterRegistrationWinsAndUnknownTypesHaveNone) {
    MediatorAdNetworkRegistry r;
    EXPECT_EQ(r.adapterClassFor(1), nullptr);
    // second is a copy of first that differs only in its name, so the name shows which
    // registration the lookup returned.
    auto first = MediatorAdapterClass::of<mediatortest::FakeAdapter<1>>();
    auto second = first;
    second.name = "Second";
    r.registerClass(first);
    r.registerClass(second);
    ASSERT_NE(r.adapterClassFor(1), nullptr);
    EXPECT_EQ(r.adapterClassFor(1)->theClass().name, "Second");
    EXPECT_EQ(r.adapterClassFor(2), nullptr);

    // The class made through the registry is a working adapter of that type.
    auto adapter = r.adapterClassFor(1)->theClass().make(nullptr, nullptr, nullptr, nullptr);
    ASSERT_TRUE(adapter);
    adapter->getAd();
    // The registry built a FakeAdapter<1>, so the downcast reaches its request counter, which
    // reads 1 after the single getAd.
    EXPECT_EQ(static_cast<mediatortest::FakeAdapter<1>&>(*adapter).requests, 1);
    EXPECT_TRUE(adapter->shouldSendExMetric());
    EXPECT_TRUE(adapter->isBannerAnimationOK(3));
}

}  // namespace
