/*
 * Checks the ad statistics object and its parts: TealTiming measurements, typed values kept by
 * TealStatisticsCore, and the parameters TealStatistics reports for each ad request. Timings read
 * the shared monotonic clock, here a ManualClock the cases advance by hand, while the
 * backgrounded-click time reads fnd::Date's wall clock, pinned to gNow. Each parameters() call
 * reports what happened since the previous call and then clears it. Counts and running timings
 * persist through user defaults stored under a temporary home directory, so a released shared
 * object can be rebuilt from disk.
 */
#include <gtest/gtest.h>

#include "TealAdSettings.h"
#include "TealStatistics.h"
#include "fnd/Clock.h"
#include "fnd/Date.h"
#include "fnd/Files.h"
#include "fnd/UserDefaults.h"
#include "support/TestSupport.h"

using namespace korvane;

namespace tealstatisticstest {
namespace {

// Wall-clock time for fnd::Date. Only the backgrounded-click case moves it, and that case depends
// only on the difference.
double gNow = 800000000.0;
double fixedNow() { return gNow; }

class TealStatisticsTest : public ::testing::Test {
protected:
    // The temporary home directory keeps persisted statistics apart from each other case. The
    // shared object is released after the clocks are installed so the next stats() call builds it
    // against them.
    void SetUp() override {
        oldHome_ = fnd::homeDirectory();
        fnd::setHomeDirectory(dir_.path().string());
        fnd::UserDefaults::standard().resetForTesting();
        clock_ = std::make_shared<fnd::ManualClock>(1000.0);
        fnd::setSharedClock(clock_);
        fnd::Date::setNowFunctionForTesting(&fixedNow);
        TealStatistics::releaseSharedStatistics();
    }
    // Clears the click-signal and notification hooks and the ad host as well, since they are
    // process-wide and would otherwise leak into the next case.
    void TearDown() override {
        TealStatistics::releaseSharedStatistics();
        TealStatistics::setClickSignalSource(nullptr);
        TealStatistics::setNotificationURLTest(nullptr);
        TealAdSettings::shared().resetForTesting();
        fnd::Date::setNowFunctionForTesting(nullptr);
        fnd::setSharedClock(nullptr);
        fnd::UserDefaults::standard().resetForTesting();
        fnd::setHomeDirectory(oldHome_);
    }
    TealStatistics& stats() { return TealStatistics::sharedStatistics(); }

    kvtest::TempDir dir_;
    std::string oldHome_;
    std::shared_ptr<fnd::ManualClock> clock_;
};

// Dereferences the parse result directly, so it is only for URLs known to parse.
fnd::URL U(const std::string& s) { return *fnd::URL::parse(s); }

TEST_F(TealStatisticsTest, TimingsMeasureOnTheMonotonicClock) {
    TealTiming t = *TealTiming::withCategory("x");
    // An empty category yields no timing.
    EXPECT_FALSE(TealTiming::withCategory("").has_value());
    EXPECT_EQ(t.elapsedMillisecondsString(), "0");  // never started
    t.end();
    // end() before start() leaves the end time at 0.
    EXPECT_EQ(t.endSeconds(), 0);  // ending needs a start
    t.start();
    clock_->advance(1.2345);
    EXPECT_TRUE(t.isActive());
    // 1.2345 s truncates to 1234 ms rather than rounding. A running timing measures up to the
    // present.
    EXPECT_EQ(t.elapsedMilliseconds(), 1234u);  // running: up to now
    t.end();
    clock_->advance(5);
    EXPECT_EQ(t.elapsedMilliseconds(), 1234u);
    t.setValue("v", "k");
    // Setting nullopt leaves the earlier value in place, as the copy still reads "v".
    t.setValue(std::nullopt, "k");
    TealTiming copy = *TealTiming::fromDictionaryRepresentation(t.dictionaryRepresentation());
    EXPECT_EQ(copy.elapsedMilliseconds(), 1234u);
    EXPECT_EQ(copy.valueForKey("k"), "v");
    // A timing with no user values writes no "userData" entry.
    EXPECT_FALSE(fnd::Value(TealTiming::withCategory("y")->dictionaryRepresentation()).contains("userData"));
}

TEST_F(TealStatisticsTest, TypedSettersRefuseOtherTypesAndValuesPersist) {
    {
        TealStatisticsCore core("TealObjectPrivate");
        // The number setter refuses a text value, and the string setter refuses a number, so
        // neither key is set by those calls.
        core.setNumber(fnd::Value("text"), "n");
        EXPECT_FALSE(core.objectForKey("n").has_value());
        core.setNumber(fnd::Value(4), "n");
        core.setString(fnd::Value(4), "s");
        core.setDate(fnd::Value(fnd::Date(5.0)), "expireDate");
        // addValue adds to the stored number (4 + 3 = 7) and treats an absent key as 0.
        EXPECT_EQ(core.addValue(3, "n"), 7);
        EXPECT_EQ(core.addValue(2, "fresh"), 2);
        EXPECT_FALSE(core.stringForKey("s").has_value());
    }
    // A new core with the same name sees the earlier values, so they outlive the first instance.
    TealStatisticsCore again("TealObjectPrivate");
    EXPECT_EQ(again.numberForKey("n"), 7);
    EXPECT_EQ(again.dateForKey("expireDate"), fnd::Date(5.0));
}

TEST_F(TealStatisticsTest, ReportsWhatHappenedSinceTheLastRequestOnly) {
    stats().incrementAdRequestCount();
    stats().incrementAdRequestCount();
    stats().incrementPageNavigationCount();
    stats().setBreakOutToSafari();
    stats().startTimingNamed("prl");
    stats().startTimingNamed("ptime");
    clock_->advance(0.25);
    stats().endTimingNamed("prl");
    // Started with no click before the report, so it is dropped from the parameters.
    stats().startTimingNamed("ppcl");  // dropped: there was no click
    stats().resetSSLPageNavigationCount();

    fnd::Dictionary p = stats().parameters();
    EXPECT_EQ(p["preqs"], fnd::Value(2));
    EXPECT_EQ(p["plpnc"], fnd::Value(1));
    EXPECT_EQ(p["pcbo"], fnd::Value(1));
    // Timings are reported as millisecond strings: prl ended after 0.25 s, and ptime is still
    // running at the same moment.
    EXPECT_EQ(p["prl"], fnd::Value("250"));
    EXPECT_EQ(p["ptime"], fnd::Value("250"));
    for (const char* absent : {"ppcl", "plpsnc", "pcc", "pclb", "aoi_nofill", "aoi_timedout"})
        EXPECT_FALSE(p.count(absent)) << absent;

    clock_->advance(1);
    fnd::Dictionary next = stats().parameters();
    // Only preqs and ptime remain. ptime keeps running, so another second makes it 1250.
    EXPECT_EQ(next.size(), 2u);  // requests keep counting; the first-request timing keeps running
    EXPECT_EQ(next["preqs"], fnd::Value(2));
    EXPECT_EQ(next["ptime"], fnd::Value("1250"));
}

TEST_F(TealStatisticsTest, ClicksAreCountedTimedAndSigned) {
    // A URL that is neither a notification nor a click on the ad host comes back unchanged.
    EXPECT_EQ(stats().urlForClick(U("about:blank")).absoluteString(), "about:blank");
    // URLs the notification hook accepts are not treated as clicks, so no click timing starts.
    TealStatistics::setNotificationURLTest([](const fnd::URL& u) { return u.scheme() == "tealmsg"; });
    stats().urlForClick(U("tealmsg://click"));
    EXPECT_FALSE(stats().isTimingClick());

    TealStatistics::setClickSignalSource([](const std::string& ai) { return "sig" + ai; });
    TealAdSettings::shared().setAdHost("ads.example");
    stats().startTimingNamed("ppcl");
    clock_->advance(2);
    // The ad host over https gets the click signal for the ai value appended as one more query
    // item.
    fnd::URL clicked = stats().urlForClick(U("https://ads.example/c?ai=AB%2B"));
    EXPECT_EQ(clicked.absoluteString(), "https://ads.example/c?ai=AB%2B&sigAB%2B");
    EXPECT_TRUE(stats().isTimingClick());
    // Of the two tracking URLs, only the one on tealads.net contributes, and it gives pit "k/abc".
    stats().addClickTrackingURL(U("http://x.tealads.net/aclk/abc"));
    stats().addClickTrackingURL(U("http://elsewhere.com/aclk/zzz"));
    clock_->advance(0.5);

    fnd::Dictionary p = stats().parameters();
    EXPECT_EQ(p["pcc"], fnd::Value(1));
    // pcl is the 0.5 s since the click, and ppcl is the 2 s from its start to the click.
    EXPECT_EQ(p["pcl"], fnd::Value("500"));
    EXPECT_EQ(p["ppcl"], fnd::Value("2000"));
    EXPECT_EQ(p["pai"], fnd::Value("AB%2B"));
    EXPECT_EQ(p["pit"], fnd::Value("k/abc"));
    EXPECT_FALSE(p.count("date"));
    // A second report no longer has the click count.
    EXPECT_FALSE(stats().parameters().count("pcc"));

    // The signal carries the installation's digest: no other host gets it, nor plain http.
    for (const char* other : {"https://landing.example/c?ai=AB", "http://ads.example/c?ai=AB",
                              "https://ads.example.evil/c?ai=AB"})
        EXPECT_EQ(stats().urlForClick(U(other)).absoluteString(), other);
}

TEST_F(TealStatisticsTest, BackgroundedClickReportsTimeSinceTheClick) {
    stats().urlForClick(U("http://ads.example/c"));
    // The backgrounded time is taken on the wall clock, so 7.5 s gives the number 7500 rather than
    // a string.
    gNow += 7.5;
    stats().setClickBackgroundedApp();
    fnd::Dictionary p = stats().parameters();
    EXPECT_EQ(p["pcl"], fnd::Value(7500));
    EXPECT_EQ(p["pclb"], fnd::Value(1));
    // pclb is reported once and then cleared.
    EXPECT_FALSE(stats().parameters().count("pclb"));
}

TEST_F(TealStatisticsTest, SharedStateSurvivesARelaunch) {
    stats().incrementAdRequestCount();
    stats().startTimingNamed("ptime");
    // synchronize writes the state out. Resetting the defaults cache after the release forces the
    // new shared object to read it back from disk.
    stats().synchronize();
    TealStatistics::releaseSharedStatistics();
    fnd::UserDefaults::standard().resetForTesting();  // read back from disk
    EXPECT_EQ(stats().adRequestCount(), 1);
    ASSERT_NE(stats().timingNamed("ptime"), nullptr);
    EXPECT_TRUE(stats().timingNamed("ptime")->isActive());
}

}  // namespace
}  // namespace tealstatisticstest
