/*
 * Exercises TealClickTracker against a local HTTP test server, with Outcomes as the delegate that
 * records each failure and each final URL it is told of. SetUp points the home directory and the
 * caches folder at a temporary directory and clears the user defaults, so each test starts from an
 * empty store. TearDown releases the shared statistics and puts back the saved home, device facts
 * and caches folder. Each test starts tracking, spins the run loop until the delegate has
 * reported, then checks the reports, the tracker's flags and the server's request count.
 */
#include <gtest/gtest.h>

#include "TealCachedFile.h"
#include "TealClickTracker.h"
#include "TealStatistics.h"
#include "TealTestSupport.h"
#include "fnd/DeviceFacts.h"
#include "fnd/Files.h"
#include "fnd/UserDefaults.h"
#include "support/HttpTestServer.h"
#include "support/TestSupport.h"

using namespace korvane;

namespace {

struct Outcomes : TealClickTrackerDelegate {
    int failures = 0;
    std::vector<std::string> ends;
    void trackerDidFailWithError(TealClickTracker&, const std::optional<fnd::Error>&) override { ++failures; }
    void trackerDidRedirect(TealClickTracker&, const fnd::URL& url) override { ends.push_back(url.absoluteString()); }
    // Sums both kinds of outcome, so waiting on reports() > n waits for the next report however
    // the run ends.
    int reports() const { return failures + static_cast<int>(ends.size()); }
};

class TealClickTrackerTest : public ::testing::Test {
protected:
    void SetUp() override {
        oldHome_ = fnd::homeDirectory();
        oldFacts_ = fnd::deviceFacts();
        fnd::setHomeDirectory(dir_.path().string());
        fnd::UserDefaults::standard().resetForTesting();
        TealCachedFile::setCachesFolderForTesting(dir_.path().string() + "/Caches");
    }
    void TearDown() override {
        TealStatistics::releaseSharedStatistics();
        TealCachedFile::setCachesFolderForTesting("");
        fnd::setDeviceFacts(oldFacts_);
        fnd::UserDefaults::standard().resetForTesting();
        fnd::setHomeDirectory(oldHome_);
    }
    // Only multitaskingSupported changes in the device facts; TearDown restores the saved facts.
    void withoutBackgroundTasks() {
        fnd::DeviceFacts f = fnd::deviceFacts();
        f.multitaskingSupported = false;
        fnd::setDeviceFacts(f);
    }
    kvtest::TempDir dir_;
    std::string oldHome_;
    fnd::DeviceFacts oldFacts_;
    kvtest::HttpTestServer server_;
};

TEST_F(TealClickTrackerTest, StopsAtTheFirstRedirectThatLeavesTheWeb) {
    server_.redirect("/click", server_.url("/hop"));
    server_.redirect("/hop", "store://app/123");
    kvtest::HttpReply never;
    server_.on("/unused", never);
    Outcomes out;
    TealClickTracker tracker(&out);
    tracker.trackURL(fnd::URL::parse(server_.url("/click")));
    ASSERT_TRUE(tealtest::spinUntil([&] { return out.reports() > 0; }));
    // Running idle after the first report gives any later report time to arrive, so the counts
    // below show that only one came.
    fnd::RunLoop::current().runUntilIdle();
    ASSERT_EQ(out.ends.size(), 1u);
    EXPECT_EQ(out.ends[0], "store://app/123");
    EXPECT_EQ(out.failures, 0);  // the stop that follows is not reported
    EXPECT_TRUE(tracker.hasTracked());
    EXPECT_EQ(server_.requests().size(), 2u);
}

TEST_F(TealClickTrackerTest, CountsRunningTrackingsWithoutBackgroundTasks) {
    withoutBackgroundTasks();
    kvtest::HttpReply ok;
    ok.body = "1";
    server_.on("/imp", ok);
    Outcomes out;
    TealClickTracker tracker(&out);
    // activeTrackings is already true when trackURL returns, before any reply, and false once the
    // delegate has heard.
    tracker.trackURL(fnd::URL::parse(server_.url("/imp")));
    EXPECT_TRUE(TealClickTracker::activeTrackings());
    ASSERT_TRUE(tealtest::spinUntil([&] { return out.reports() > 0; }));
    EXPECT_FALSE(TealClickTracker::activeTrackings());
    ASSERT_EQ(out.ends.size(), 1u);
    EXPECT_EQ(out.ends[0], server_.url("/imp"));
    tracker.reset();
    EXPECT_FALSE(TealClickTracker::activeTrackings());
    // The ping's file is gone once the tracker resets.
    TealCachedFile probe(nullptr, *fnd::URL::parse(server_.url("/imp")));
    EXPECT_FALSE(probe.hasContent());
}

TEST_F(TealClickTrackerTest, FailureIsReportedOnceAndTrackerCanBeReused) {
    Outcomes out;
    TealClickTracker tracker(&out);
    // No route is set for /missing yet, and the tracker reports exactly one failure.
    tracker.trackURL(fnd::URL::parse(server_.url("/missing")));
    ASSERT_TRUE(tealtest::spinUntil([&] { return out.reports() > 0; }));
    EXPECT_EQ(out.failures, 1);

    kvtest::HttpReply ok;
    server_.on("/missing", ok);
    tracker.trackURL(fnd::URL::parse(server_.url("/missing")));
    // hasTracked goes back to false as soon as a new trackURL starts, so it describes only the
    // latest run.
    EXPECT_FALSE(tracker.hasTracked());
    ASSERT_TRUE(tealtest::spinUntil([&] { return out.reports() > 1; }));
    EXPECT_EQ(out.ends.size(), 1u);
    EXPECT_EQ(out.failures, 1);
    // With no URL nothing starts, and hasTracked from the previous run stays true.
    tracker.trackURL(std::nullopt);  // nothing happens
    EXPECT_TRUE(tracker.hasTracked());
}

}  // namespace
