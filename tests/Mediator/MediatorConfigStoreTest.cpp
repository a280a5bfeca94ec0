/*
 * Exercises the store that downloads one MediatorConfig per app key and keeps it, using a local
 * HTTP server and a manual clock. SetUp installs the manual clock as the shared clock and replaces
 * the reachability flags lookup with a lambda that counts calls and answers from the online flag.
 * Retry timing and offline behaviour can then be driven without waiting and without a real
 * network. TearDown destroys the store and drains the loop before it restores both hooks.
 * Delegates are Waiter objects that count success and failure callbacks, and tests run the main
 * loop until those counts change.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>

#include "Mediator/MediatorConfigStore.h"
#include "Mediator/MediatorError.h"
#include "MediatorTestAdapters.h"
#include "fnd/Clock.h"
#include "fnd/RunLoop.h"
#include "support/HttpTestServer.h"
#include "support/MainLoopWait.h"

using namespace korvane;

namespace {

// The app key, which appears unchanged as appid in the expected query.
constexpr const char* kKey = "0123456789abcdef0123456789abcdef";
// One ration of type 1, so the parsed config holds one entry once the test registry is set.
const char* kDoc = R"({"rations": [{"type": 1, "nid": "a", "nname": "teal", "priority": 1, "weight": 100}]})";

// Delegate whose base URL tells the config where to fetch. It counts each callback and keeps the
// last error it was given.
struct Waiter : MediatorConfigDelegate {
    std::optional<fnd::URL> base;
    int received = 0;
    int failed = 0;
    fnd::Error lastError;
    std::optional<fnd::URL> mediatorConfigURL() override { return base; }
    void mediatorConfigDidReceiveConfig(MediatorConfig&) override { ++received; }
    void mediatorConfigDidFail(MediatorConfig&, const fnd::Error& e) override {
        ++failed;
        lastError = e;
    }
};

class MediatorConfigStoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        fnd::RunLoop::markMainThread();
        savedClock = fnd::sharedClock();
        fnd::setSharedClock(clock);
        // online and flagQueries are atomics, so the lambda can read and bump them from whatever
        // thread runs it. It answers the reachable flag or no flags at all.
        MediatorNetworkReachabilityWrapper::setFlagsFunctionForTesting([this](const std::string&) {
            ++flagQueries;
            return online.load() ? std::uint32_t(MediatorReachabilityReachable) : 0u;
        });
        store = MediatorConfigStore::make();
    }
    // The store is destroyed and the loop drained first, so no pending callback runs after the
    // reachability hook and the clock are put back.
    void TearDown() override {
        store.reset();
        loop().runUntilIdle();
        MediatorNetworkReachabilityWrapper::setFlagsFunctionForTesting(nullptr);
        fnd::setSharedClock(savedClock);
    }

    fnd::RunLoop& loop() { return fnd::RunLoop::current(); }
    // Runs the loop until the condition holds; false only on a hang.
    bool runUntil(const std::function<bool()>& pred) { return kvtest::runMainLoopUntil(pred); }
    // Defaults to the route the tests serve, while a path with no route, such as /missing.php,
    // gets an error status.
    std::shared_ptr<Waiter> waiter(const std::string& path = "/getInfo.php") {
        auto w = std::make_shared<Waiter>();
        w->base = fnd::URL::parse(server.url(path));
        return w;
    }
    // Called right after getConfig returns. That is early enough because the download completes
    // only on a later turn of the loop.
    void registerAdapters(MediatorConfig& c) { c.setAdNetworkRegistry(registry.get()); }

    kvtest::HttpTestServer server;
    std::shared_ptr<fnd::ManualClock> clock = std::make_shared<fnd::ManualClock>(100);
    std::shared_ptr<fnd::Clock> savedClock;
    std::atomic<bool> online{true};
    std::atomic<int> flagQueries{0};
    std::unique_ptr<MediatorAdNetworkRegistry> registry = mediatortest::makeTestRegistry();
    std::shared_ptr<MediatorConfigStore> store;
};

// Two delegates asking for the same key get the same config object and share one download, whose
// query carries appid, appver and client.
TEST_F(MediatorConfigStoreTest, ConcurrentRequestsShareOneDownload) {
    kvtest::HttpReply reply;
    reply.body = kDoc;
    server.on("/getInfo.php", reply);
    auto a = waiter(), b = waiter();
    auto config = store->getConfig(kKey, a);
    ASSERT_TRUE(config);
    registerAdapters(*config);
    EXPECT_EQ(store->getConfig(kKey, b), config);
    ASSERT_TRUE(runUntil([&] { return a->received && b->received; }));
    EXPECT_EQ(server.requestsFor("/getInfo.php").size(), 1u);
    EXPECT_EQ(server.requests()[0].target,
              std::string("/getInfo.php?appid=") + kKey + "&appver=300&client=1");
    EXPECT_TRUE(config->hasConfig());
    EXPECT_EQ(config->adNetworkConfigs().size(), 1u);
    EXPECT_FALSE(store->fetchingConfig());

    // A parsed configuration is answered on a later turn, never inside the call.
    auto c = waiter();
    EXPECT_EQ(store->getConfig(kKey, c), config);
    EXPECT_EQ(c->received, 0);
    loop().runUntilIdle();
    EXPECT_EQ(c->received, 1);
    EXPECT_EQ(server.requestsFor("/getInfo.php").size(), 1u);
}

// While one fetch is running, a request for another key is refused with null by both fetchConfig
// and getConfig, and nothing is stored for it. Once the store is idle again, the other key gets a
// config.
TEST_F(MediatorConfigStoreTest, OneFetchAtATime) {
    kvtest::HttpReply reply;
    reply.body = kDoc;
    server.on("/getInfo.php", reply);
    auto a = waiter();
    ASSERT_TRUE(store->getConfig(kKey, a));
    auto other = waiter();
    EXPECT_EQ(store->fetchConfig("other-key", other), nullptr);
    EXPECT_EQ(store->getConfig("other-key", other), nullptr) << "nothing was stored for the other key";
    ASSERT_TRUE(runUntil([&] { return a->received == 1; }));
    EXPECT_TRUE(store->getConfig("other-key", other)) << "idle again";
}

// An error status fails the waiter with MediatorErrorConfigStatus. The failed config isn't served
// as done, because the next request downloads again, giving two requests in total.
TEST_F(MediatorConfigStoreTest, ErrorStatusFailsAndTheNextRequestFetchesAgain) {
    auto a = waiter("/missing.php");
    ASSERT_TRUE(store->getConfig(kKey, a));
    ASSERT_TRUE(runUntil([&] { return a->failed == 1; }));
    EXPECT_EQ(a->lastError.code, MediatorErrorConfigStatus);
    EXPECT_EQ(a->lastError.domain, MediatorErrorDomain);
    EXPECT_EQ(a->received, 0);
    auto b = waiter("/missing.php");
    ASSERT_TRUE(store->getConfig(kKey, b));
    ASSERT_TRUE(runUntil([&] { return b->failed == 1; }));
    EXPECT_EQ(server.requestsFor("/missing.php").size(), 2u);
}

// A refused connection and a body larger than kMaxConfigBytes both report
// MediatorErrorConfigConnection, and the refused connection also carries an underlying error.
TEST_F(MediatorConfigStoreTest, ConnectionFailureAndOversizedBodyReportCode10) {
    auto dead = std::make_shared<Waiter>();
    dead->base = fnd::URL::parse("http://127.0.0.1:1/getInfo.php");
    ASSERT_TRUE(store->getConfig(kKey, dead));
    ASSERT_TRUE(runUntil([&] { return dead->failed == 1; }));
    EXPECT_EQ(dead->lastError.code, MediatorErrorConfigConnection);
    EXPECT_TRUE(MediatorError::underlyingError(dead->lastError));

    kvtest::HttpReply huge;
    // Ten bytes over the limit.
    huge.body = std::string(MediatorConfig::kMaxConfigBytes + 10, ' ');
    server.on("/huge.php", huge);
    auto w = waiter("/huge.php");
    ASSERT_TRUE(store->getConfig("k2", w));
    ASSERT_TRUE(runUntil([&] { return w->failed == 1; }));
    EXPECT_EQ(w->lastError.code, MediatorErrorConfigConnection);
}

// A document that can't be parsed notifies neither callback. The config stays in the store
// unparsed, so a later request for the same key gets the same object rather than a new download.
TEST_F(MediatorConfigStoreTest, UnparseableDocumentTellsNobodyAndKeepsTheConfiguration) {
    kvtest::HttpReply reply;
    reply.body = "<html>not json</html>";
    server.on("/getInfo.php", reply);
    auto a = waiter();
    auto config = store->getConfig(kKey, a);
    // Waits for the single request and the end of the fetch; the extra runUntilIdle flushes any
    // callback that was posted.
    ASSERT_TRUE(runUntil([&] { return server.requestsFor("/getInfo.php").size() == 1 && !store->fetchingConfig(); }));
    loop().runUntilIdle();
    EXPECT_EQ(a->received + a->failed, 0);
    auto b = waiter();
    EXPECT_EQ(store->getConfig(kKey, b), config) << "kept, unparsed; the newcomer waits on it";
    EXPECT_FALSE(config->hasConfig());
}

// While offline, the reachability query runs once on the first loop turn and again only after the
// clock has moved 10 seconds: 9.9 s doesn't trigger it and 10.1 s does. No request reaches the
// server while offline. Once online is true, the next tick fetches and delivers exactly once.
TEST_F(MediatorConfigStoreTest, OfflineRetriesEveryTenSecondsUntilReachable) {
    kvtest::HttpReply reply;
    reply.body = kDoc;
    server.on("/getInfo.php", reply);
    online = false;
    auto a = waiter();
    ASSERT_TRUE(store->getConfig(kKey, a));
    loop().runUntilIdle();
    EXPECT_EQ(flagQueries.load(), 1);
    clock->advance(9.9);
    loop().runUntilIdle();
    EXPECT_EQ(flagQueries.load(), 1);
    clock->advance(0.2);
    loop().runUntilIdle();
    EXPECT_EQ(flagQueries.load(), 2);
    clock->advance(10);
    loop().runUntilIdle();
    EXPECT_EQ(flagQueries.load(), 3);
    EXPECT_TRUE(server.requests().empty());
    online = true;
    clock->advance(10);
    ASSERT_TRUE(runUntil([&] { return a->received == 1; }));
    EXPECT_EQ(server.requestsFor("/getInfo.php").size(), 1u);
}

// The reachable bit alone means reachable. With connection-required also set, it counts only on
// WWAN or when the connection comes on traffic without needing intervention. Any flags lacking the
// reachable bit are unreachable.
TEST(MediatorReachability, FlagRules) {
    struct Case {
        std::uint32_t flags;
        bool reachable;
    };
    const Case cases[] = {
        {0, false},
        {MediatorReachabilityReachable, true},
        {MediatorReachabilityReachable | MediatorReachabilityConnectionRequired, false},
        {MediatorReachabilityReachable | MediatorReachabilityConnectionRequired | MediatorReachabilityIsWWAN, true},
        {MediatorReachabilityReachable | MediatorReachabilityConnectionRequired | MediatorReachabilityConnectionOnTraffic,
         true},
        {MediatorReachabilityReachable | MediatorReachabilityConnectionRequired | MediatorReachabilityConnectionOnTraffic |
             MediatorReachabilityInterventionRequired,
         false},
        {MediatorReachabilityIsWWAN, false},
    };
    for (const Case& k : cases) EXPECT_EQ(mediatorFlagsMeanReachable(k.flags), k.reachable) << k.flags;

    // A callback naming another wrapper's reference is ignored.
    struct D : MediatorNetworkReachabilityDelegate {
        int yes = 0, no = 0;
        void reachabilityBecameReachable(MediatorNetworkReachabilityWrapper&) override { ++yes; }
        void reachabilityNotReachable(MediatorNetworkReachabilityWrapper&) override { ++no; }
    } d;
    auto w = MediatorNetworkReachabilityWrapper::reachabilityWithHostname("example.invalid", &d);
    ASSERT_TRUE(w);
    // A callback whose reference isn't the wrapper's own is dropped, so only the next two count:
    // one reachable and one not.
    w->gotCallback(w->reference() + 1000, MediatorReachabilityReachable);
    w->gotCallback(w->reference(), MediatorReachabilityReachable);
    w->gotCallback(w->reference(), MediatorReachabilityReachable | MediatorReachabilityConnectionRequired);
    EXPECT_EQ(d.yes, 1);
    EXPECT_EQ(d.no, 1);
    // An empty host name yields no wrapper.
    EXPECT_EQ(MediatorNetworkReachabilityWrapper::reachabilityWithHostname("", &d), nullptr);
}

}  // namespace
