#pragma once
// The Amber tests' room: a headless phone with a key window, a home folder of the test's own,
// the SDK's servers pointed at a local peer, ads switched on, and a delegate that records.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "AmberAdView.h"
#include "AmberSettings.h"
#include "fnd/Files.h"
#include "fnd/UserDefaults.h"
#include "gfx/Image.h"
#include "platform/ui/UiTestHelpers.h"
#include "support/HttpTestServer.h"
#include "support/MainLoopWait.h"
#include "support/TestSupport.h"

namespace ambertest {

// The peer of every test of the binary (the web engine keeps connections to it open).
inline kvtest::HttpTestServer& sharedServer() {
    static auto* server = new kvtest::HttpTestServer();
    return *server;
}

// Records the delegate's calls by name, and answers the optional questions when told to.
struct Recorder : korvane::AmberAdDelegate {
    std::vector<std::string> calls;
    std::optional<fnd::Dictionary> data;
    std::optional<int> refresh;
    std::optional<bool> accelerometer;

    std::optional<fnd::Dictionary> requestData() override { return data; }
    std::optional<int> adRefreshDuration() override { return refresh; }
    std::optional<bool> accelerometerEnabled() override { return accelerometer; }
    void adRequestSucceeded(korvane::AmberAdView&) override { calls.push_back("succeeded"); }
    void adRequestFailed(korvane::AmberAdView&) override { calls.push_back("failed"); }
    void adDidRefresh(korvane::AmberAdView&) override { calls.push_back("refresh"); }
    void adWasTapped(korvane::AmberAdView&) override { calls.push_back("tapped"); }
    void applicationWillTerminateFromAd() override { calls.push_back("leaving"); }
    void adModalWillAppear() override { calls.push_back("modalWillAppear"); }
    void adModalDidAppear() override { calls.push_back("modalDidAppear"); }
    void adModalWasDismissed() override { calls.push_back("dismissed"); }

    int count(const std::string& name) const {
        int n = 0;
        for (const auto& c : calls) n += c == name;
        return n;
    }
    // Outcomes of requests so far.
    int outcomes() const { return count("succeeded") + count("failed"); }
};

class AmberFixture : public ::testing::Test {
protected:
    void SetUp() override {
        oldHome_ = fnd::homeDirectory();
        fnd::setHomeDirectory(home_.str());
        fnd::UserDefaults::standard().resetForTesting();
        korvane::AmberSettings& settings = korvane::AmberSettings::shared();
        for (auto set : {&korvane::AmberSettings::setAdServer, &korvane::AmberSettings::setConversionServer,
                         &korvane::AmberSettings::setDemoLogServer, &korvane::AmberSettings::setLiveLogServer})
            (settings.*set)(server.url(""));
        settings.setAdsEnabled(true);
        screen = std::make_unique<uitest::Screen>();
        // The application's root view over the whole window, as a screen's would be.
        root = std::make_shared<ui::View>(screen->window->bounds());
        screen->window->addSubview(root);
        opened.clear();
        ui::Application::shared().setOpenURLHandler([this](const std::string& url) {
            opened.push_back(url);
            return true;
        });
    }
    void TearDown() override {
        if (!screen) return;  // skipped before it was set up
        ui::Application::shared().setOpenURLHandler({});
        root.reset();
        screen.reset();
        korvane::AmberSettings::shared().resetForTesting();
        fnd::UserDefaults::standard().resetForTesting();
        fnd::setHomeDirectory(oldHome_);
    }
    // Turns the main loop until the condition holds (the peer answers in real time).
    static bool waitFor(const std::function<bool()>& done) { return kvtest::runMainLoopUntil(done); }
    void advance(double seconds) { screen->host.advance(seconds); }

    static kvtest::HttpReply reply(std::string body, std::string type, int status = 200) {
        kvtest::HttpReply r;
        r.status = status;
        r.body = std::move(body);
        r.contentType = std::move(type);
        return r;
    }
    // A PNG of one colour.
    static std::string png(int w, int h, std::uint32_t argb) {
        auto image = gfx::Image::filled(w, h, argb);
        auto data = image->encodePNG();
        return std::string(data.begin(), data.end());
    }

    kvtest::HttpTestServer& server = sharedServer();
    kvtest::TempDir home_;
    std::string oldHome_;
    std::unique_ptr<uitest::Screen> screen;
    std::shared_ptr<ui::View> root;
    std::vector<std::string> opened;
};

}  // namespace ambertest
