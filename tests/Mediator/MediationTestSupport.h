/*
 * SetUp gives each test clean state: three scripted adapter types registered, a reset Script and
 * config store, and every host reported reachable. A test then scripts answers, serves a config
 * with serveConfig and waits with runUntil. Adapters answer on the main run loop according to
 * Script. RecordingHost logs what the mediator view reports as short strings, which count()
 * tallies.
 */
#pragma once
// A headless device, a fresh home with its own settings, the ad servers pointed at a local
// peer, and adapters whose answers the test scripts.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Mediator/MediatorAdNetworkRegistry.h"
#include "Mediator/MediatorConfigStore.h"
#include "Mediator/MediatorNetworkReachabilityWrapper.h"
#include "Mediator/MediatorView.h"
#include "core/Preferences.h"
#include "fnd/Files.h"
#include "fnd/RunLoop.h"
#include "fnd/UserDefaults.h"
#include "host/HeadlessHost.h"
#include "support/HttpTestServer.h"
#include "support/MainLoopWait.h"
#include "support/TestSupport.h"
#include "ui/Screen.h"
#include "ui/Window.h"

namespace mediationtest {

// What a scripted network does with the next request: give a banner or fail (on a later turn).
struct Script {
    // A list {false, true} fails the first request and succeeds on every later one; a type with no
    // list always succeeds.
    std::map<int, std::vector<bool>> answers;  // network type -> successes in order (repeats the last)
    std::map<int, int> requests;
    std::map<int, int> detached;
    std::map<int, bool> hangs;  // network type -> never answers
    // One instance for the whole process, shared by all adapter types and replaced in the
    // fixture's SetUp.
    static Script& shared() {
        static Script s;
        return s;
    }
    // The request is counted before the answer is chosen, so requests also counts hung ones. The
    // index is clamped to the last entry: with {true, false}, the third call has n = 2, which is
    // clamped to index 1 and gives false.
    bool next(int type) {
        auto& list = answers[type];
        const int n = requests[type]++;
        if (list.empty()) return true;
        return list[std::min<size_t>(size_t(n), list.size() - 1)];
    }
};

template <int Type>
class ScriptedAdapter : public korvane::MediatorAdNetworkAdapter {
public:
    using MediatorAdNetworkAdapter::MediatorAdNetworkAdapter;
    static int networkType() { return Type; }
    static const char* className() { return "ScriptedAdapter"; }
    void getAd() override {
        const bool ok = Script::shared().next(Type);
        // A hanging network has its request counted but never posts an answer.
        if (Script::shared().hangs[Type]) return;
        // The answer is posted to the main loop and holds only a weak reference, so an adapter
        // that is gone, or has no mediator view when the post runs, does nothing.
        std::weak_ptr<MediatorAdNetworkAdapter> weak = shared_from_this();
        fnd::RunLoop::main().post([weak, ok] {
            auto self = weak.lock();
            if (!self || !self->mediatorView()) return;
            if (ok) {
                auto banner = std::make_shared<ui::View>(gfx::Rect(0, 0, 320, 50));
                // Type 101 shows red and the others blue, so a test can tell which network's
                // banner is showing.
                banner->setBackgroundColor(Type == 101 ? gfx::Color::rgba(1, 0, 0, 1) : gfx::Color::rgba(0, 0, 1, 1));
                self->setAdNetworkView(banner);
                self->mediatorView()->adapterDidReceiveAdView(*self, banner);
            } else {
                self->mediatorView()->adapterDidFailAd(*self, fnd::Error("test", 1));
            }
        });
    }
    // Counts how often this type is told to stop being a delegate.
    void stopBeingDelegate() override { ++Script::shared().detached[Type]; }
};

inline kvtest::HttpReply reply(int status, std::string body, std::string type) {
    kvtest::HttpReply r;
    r.status = status;
    r.body = std::move(body);
    r.contentType = std::move(type);
    return r;
}

class MediationTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The home directory is set before defaults are reset and reloaded, so settings are read
        // and written inside the temporary home.
        fnd::setHomeDirectory(home.str());
        std::filesystem::create_directories(home / "Library/Preferences");
        fnd::UserDefaults::standard().resetForTesting();
        korvane::Preferences::reloadDefaultValues();
        pointServersAt(server);
        // Every host reports as reachable during the test; TearDown removes the override.
        korvane::MediatorNetworkReachabilityWrapper::setFlagsFunctionForTesting(
            [](const std::string&) { return std::uint32_t(korvane::MediatorReachabilityReachable); });
        auto& registry = korvane::MediatorAdNetworkRegistry::sharedRegistry();
        registry.registerClass(korvane::MediatorAdapterClass::of<ScriptedAdapter<101>>());
        registry.registerClass(korvane::MediatorAdapterClass::of<ScriptedAdapter<102>>());
        registry.registerClass(korvane::MediatorAdapterClass::of<ScriptedAdapter<103>>());
        // Fresh script counts and a reset config store for each test, so nothing carries over from
        // an earlier test.
        Script::shared() = Script();
        korvane::MediatorConfigStore::resetStore();
        window = std::make_shared<ui::Window>(ui::Screen::mainScreen().bounds());
        window->makeKeyAndVisible();
    }
    void TearDown() override {
        // The window goes first, and the loop is drained so pending posts run before the store and
        // the reachability override are reset; it is drained again afterwards.
        window.reset();
        host.runUntilIdle();
        korvane::MediatorConfigStore::resetStore();
        korvane::MediatorNetworkReachabilityWrapper::setFlagsFunctionForTesting(nullptr);
        host.runUntilIdle();
    }
    // Every ad server at the peer (the server settings hold scheme, host and port).
    static void pointServersAt(const kvtest::HttpTestServer& peer) {
        const std::string base = peer.url("");
        for (const char* key : {korvane::Preferences::kMediatorServerURLKey, korvane::Preferences::kSlateServerURLKey,
                                korvane::Preferences::kCoralImageServerURLKey, korvane::Preferences::kCoralAdServerURLKey,
                                korvane::Preferences::kIndigoServerURLKey})
            korvane::Preferences::setString(key, base);
    }
    // Runs the loop (without moving the clock) until the condition holds; false only on a hang.
    bool runUntil(const std::function<bool()>& pred) {
        // After the wait, idle work is drained and the condition is checked again, so the result
        // reflects the state after that work.
        kvtest::runMainLoopUntil(pred);
        host.runUntilIdle();
        return pred();
    }
    static std::string config(const std::string& extra, const std::string& rations) {
        return "{\"extra\": {" + extra + "}, \"rations\": [" + rations + "]}";
    }
    static std::string ration(int type, const std::string& nid, double weight, int priority,
                              const std::string& key = "k") {
        // For example, ration(101, "7", 50, 1) gives {"type": 101, "nid": "7", "nname": "n7",
        // "weight": 50.000000, "priority": 1, "key": "k"}, since to_string prints a double with
        // six decimals.
        return "{\"type\": " + std::to_string(type) + ", \"nid\": \"" + nid + "\", \"nname\": \"n" + nid +
               "\", \"weight\": " + std::to_string(weight) + ", \"priority\": " + std::to_string(priority) +
               ", \"key\": \"" + key + "\"}";
    }
    // Serves the document as JSON at /getInfo.php on the peer server.
    void serveConfig(const std::string& doc) {
        kvtest::HttpReply reply;
        reply.body = doc;
        reply.contentType = "application/json";
        server.on("/getInfo.php", reply);
    }

    kvtest::TempDir home;
    host::HeadlessHost host;
    kvtest::HttpTestServer server;
    std::shared_ptr<ui::Window> window;
};

// The host of a rotation view in the tests: records what it hears.
struct RecordingHost : korvane::MediatorDelegate {
    std::string mediatorApplicationKey() override { return "app-key"; }
    ui::ViewController* viewControllerForPresentingModalView() override { return nullptr; }
    void mediatorDidReceiveAd(korvane::MediatorView&) override { events.push_back("ad"); }
    void mediatorDidFailToReceiveAd(korvane::MediatorView& v, bool backup) override {
        // A backup failure logs "backup". Any other failure logs "fail:" with the view's last
        // error code, or 0 when none is set; for example, an error with code 1 logs "fail:1".
        events.push_back(backup ? "backup" : "fail:" + std::to_string(v.lastError() ? v.lastError()->code : 0));
    }
    void mediatorDidAnimateToNewAdIn(korvane::MediatorView&) override { events.push_back("animated"); }
    void mediatorReceivedNotificationAdsAreOff(korvane::MediatorView&) override { events.push_back("off"); }
    // Counts only entries that match the given string exactly.
    int count(const std::string& e) const { return int(std::count(events.begin(), events.end(), e)); }
    std::vector<std::string> events;
};

}  // namespace mediationtest
