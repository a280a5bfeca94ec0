/*
 * Drives the shared accelerometer hub by hand with made-up samples and checks how it fans them out
 * to listeners. Each listener asks for its own minimum interval, and the hub's update interval
 * follows the shortest one still registered, falling to 0 when there are none. A registration ends
 * its listener when it is reset, moved from or destroyed, even from inside another listener's
 * callback. Both tests use the same singleton, so each one must drop its registrations before it
 * ends.
 */
#include <gtest/gtest.h>

#include <vector>

#include "ui/Accelerometer.h"

namespace {

// Builds a sample with the given timestamp and x value, with y at 0 and z at -1.
ui::Acceleration sample(double t, double x = 0) { return ui::Acceleration{x, 0, -1, t}; }

TEST(Accelerometer, SeveralListenersEachAtTheirOwnInterval) {
    auto& hub = ui::Accelerometer::sharedAccelerometer();
    std::vector<double> fast, slow;
    auto a = hub.addListener([&](const ui::Acceleration& s) { fast.push_back(s.timestamp); }, 1.0 / 60);
    auto b = hub.addListener([&](const ui::Acceleration& s) { slow.push_back(s.timestamp); }, 1.0 / 30);
    EXPECT_EQ(hub.listenerCount(), 2u);
    EXPECT_DOUBLE_EQ(hub.updateInterval(), 1.0 / 60);
    for (int i = 0; i < 6; ++i) hub.accelerate(sample(i / 60.0));
    EXPECT_EQ(fast.size(), 6u);
    // At 1/30 s the slow listener takes every second sample, because 1/60, 3/60 and 5/60 each
    // arrive too soon after the last sample it got.
    EXPECT_EQ(slow, (std::vector<double>{0, 2 / 60.0, 4 / 60.0}));

    a.reset();
    EXPECT_DOUBLE_EQ(hub.updateInterval(), 1.0 / 30);
    // Only the slow listener is left, and t = 1 is far enough past 4/60 for it to get the sample.
    hub.accelerate(sample(1));
    EXPECT_EQ(fast.size(), 6u);
    EXPECT_EQ(slow.size(), 4u);
}

TEST(Accelerometer, ARegistrationEndsWhenDroppedEvenDuringADelivery) {
    auto& hub = ui::Accelerometer::sharedAccelerometer();
    int heardFirst = 0, heardSecond = 0;
    ui::Accelerometer::Registration second;
    auto first = hub.addListener(
        [&](const ui::Acceleration&) {
            ++heardFirst;
            second.reset();  // a listener that closes another client mid-delivery
        },
        0);
    second = hub.addListener([&](const ui::Acceleration&) { ++heardSecond; }, 0);
    hub.accelerate(sample(0));
    EXPECT_EQ(heardFirst, 1);
    // The second listener was removed before its turn in the same delivery, so it heard nothing.
    EXPECT_EQ(heardSecond, 0);
    {
        auto moved = std::move(first);
        // A moved-from registration is empty, while the moved-to one keeps the listener
        // registered.
        EXPECT_FALSE(first);
        hub.accelerate(sample(1));
        EXPECT_EQ(heardFirst, 2);
    }
    // Leaving the block destroyed the moved registration, so no listener is left.
    hub.accelerate(sample(2));
    EXPECT_EQ(heardFirst, 2);
    EXPECT_EQ(hub.listenerCount(), 0u);
    EXPECT_EQ(hub.updateInterval(), 0);
}

}  // namespace
