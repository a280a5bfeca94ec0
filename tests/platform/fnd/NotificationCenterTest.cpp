/*
 * Tests NotificationCenter. Observers registered by name and sender receive posted notifications
 * carrying the posted name, sender and userInfo, called in the order they were added. Further
 * tests show observers removed or added during a post, nested posts, a throwing observer, and
 * posts from several threads on the shared default center. addObserver returns a Token that
 * removeObserver takes back.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "fnd/NotificationCenter.h"

using namespace fnd;
using Log = std::vector<std::string>;

TEST(NotificationCenter, ObserversMatchByNameAndSender) {
    int senderA = 0, senderB = 0;
    struct Case {
        std::string name;
        const void* object;
        Log expected;
    };
    // An empty name observes every name and a null object every sender, while an observer given a
    // sender only hears posts from that sender; a post with a null sender therefore reaches only
    // the null-object observers.
    const Case cases[] = {
        {"Updated", &senderA, {"Updated/any", "Updated/A", "all/any"}},
        {"Updated", &senderB, {"Updated/any", "all/any", "all/B"}},
        {"Updated", nullptr, {"Updated/any", "all/any"}},  // an observer of A ignores no sender
        {"Other", &senderB, {"all/any", "all/B"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        NotificationCenter center;
        Log log;
        auto watch = [&](std::string name, const void* object, std::string label) {
            // label is copied into the callback because watch's parameter ends with the call.
            center.addObserver(name, object, [&log, label](const Notification&) { log.push_back(label); });
        };
        watch("Updated", nullptr, "Updated/any");
        watch("Updated", &senderA, "Updated/A");
        watch("", nullptr, "all/any");
        watch("", &senderB, "all/B");
        center.post(c.name, c.object);
        EXPECT_EQ(log, c.expected);  // also in the order they were added
    }
}

TEST(NotificationCenter, DeliversNameSenderAndUserInfo) {
    NotificationCenter center;
    int sender = 0;
    Notification seen;
    center.addObserver("Loaded", nullptr, [&](const Notification& n) { seen = n; });
    Dictionary info;
    info["path"] = "/tmp/a.pdf";
    center.post("Loaded", &sender, info);
    EXPECT_EQ(seen.name, "Loaded");
    EXPECT_EQ(seen.object, &sender);
    EXPECT_EQ(*seen.userInfo["path"].string(), "/tmp/a.pdf");
}

TEST(NotificationCenter, ObserversChangeDuringDelivery) {
    NotificationCenter center;
    Log log;
    // Zero-initialised because the callbacks capture these by reference and read the tokens
    // assigned afterwards.
    NotificationCenter::Token self = 0, victim = 0, added = 0;
    self = center.addObserver("N", nullptr, [&](const Notification&) {
        log.push_back("self");
        center.removeObserver(self);    // itself, while running
        center.removeObserver(victim);  // a later one of this same delivery
        added = center.addObserver("N", nullptr, [&](const Notification&) { log.push_back("added"); });
    });
    victim = center.addObserver("N", nullptr, [&](const Notification&) { log.push_back("victim"); });
    center.addObserver("N", nullptr, [&](const Notification& n) {
        log.push_back("last");
        // Only the first outer post has empty userInfo, so nesting stops after one level; the
        // later posts pass {"x": 1} to skip it.
        if (n.userInfo.empty()) {
            Dictionary nested;
            nested["depth"] = 1;
            center.post("N", nullptr, nested);  // posting from inside an observer
        }
    });
    center.post("N");
    // First post: self, last, then the nested post reaches last and the newly added observer.
    EXPECT_EQ(log, (Log{"self", "last", "last", "added"}));
    log.clear();
    center.post("N", nullptr, Dictionary{{"x", 1}});
    EXPECT_EQ(log, (Log{"last", "added"}));
    center.removeObserver(added);
    center.removeObserver(12345);  // unknown: ignored
    log.clear();
    center.post("N", nullptr, Dictionary{{"x", 1}});
    EXPECT_EQ(log, (Log{"last"}));
}

TEST(NotificationCenter, ThrowingObserverDoesNotStopTheOthers) {
    NotificationCenter center;
    int after = 0;
    // The exception must not escape post(), and the next observer still runs.
    center.addObserver("N", nullptr, [](const Notification&) { throw std::runtime_error("observer failed"); });
    center.addObserver("N", nullptr, [&](const Notification&) { ++after; });
    center.post("N");
    EXPECT_EQ(after, 1);
}

TEST(NotificationCenter, ConcurrentPostsAndObserverChanges) {
    NotificationCenter& center = NotificationCenter::defaultCenter();
    constexpr int kThreads = 4, kPosts = 500;
    std::atomic<int> shared{0};
    // Every post of "Shared" from every thread reaches this observer, so the count must be 4 × 500
    // = 2000.
    auto sharedToken = center.addObserver("Shared", nullptr, [&](const Notification&) { ++shared; });
    std::vector<int> own(kThreads, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            std::string name = "Own" + std::to_string(t);
            // Tied to this thread's own sender &own[t], so only this thread's posts count. The
            // post after removal must add nothing, leaving exactly 500.
            auto token = center.addObserver(name, &own[t], [&own, t](const Notification&) { ++own[t]; });
            for (int i = 0; i < kPosts; ++i) {
                center.post(name, &own[t]);
                center.post("Shared");
                // Churn: observers come and go while others deliver.
                auto temp = center.addObserver("Shared", &own[t], [](const Notification&) {});
                center.removeObserver(temp);
            }
            center.removeObserver(token);
            center.post(name, &own[t]);  // no longer observed
        });
    }
    for (auto& th : threads) th.join();
    // Removed because the default center is shared by the whole process and would otherwise keep
    // calling into this finished test.
    center.removeObserver(sharedToken);
    EXPECT_EQ(shared.load(), kThreads * kPosts);
    for (int t = 0; t < kThreads; ++t) EXPECT_EQ(own[t], kPosts);
}
