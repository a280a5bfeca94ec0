#pragma once
// The stage of the Teal and Amber adapter tests: the Teal network's stage (a headless phone with
// a root screen, a fresh home, the local HTTPS peer with the support script, ads switched on),
// and a plain local peer standing in for the mediation service (configuration, metrics) and the
// Amber ad server. A host that answers what each test tells it to, and an owner that records
// what an adapter reports when no rotation view is wanted.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "AmberGenericAdView.h"
#include "AmberSettings.h"
#include "Mediator/AdNetworkSettings.h"
#include "Mediator/MediatorAdNetworkConfig.h"
#include "Mediator/MediatorAdNetworkRegistry.h"
#include "Mediator/MediatorConfig.h"
#include "Mediator/MediatorConfigStore.h"
#include "Mediator/MediatorNetworkReachabilityWrapper.h"
#include "Mediator/MediatorView.h"
#include "TealSDK/TealAdStage.h"
#include "core/Preferences.h"
#include "fnd/Strings.h"
#include "gfx/Image.h"
#include "support/ReplyGate.h"

namespace mediatorsdk {

// The app's settings that the mediation layer hands both SDKs, pointed at the local peers, with
// an ad place switched on.
inline void pointTheAdSettingsAt(const std::string& tealHost, const std::string& amberServer) {
    using korvane::AdNetworkSettings;
    korvane::Preferences::setString(AdNetworkSettings::kTealScriptHostKey, tealHost);
    korvane::Preferences::setString(AdNetworkSettings::kTealAdHostKey, tealHost);
    for (const char* key : {AdNetworkSettings::kAmberAdServerKey, AdNetworkSettings::kAmberConversionServerKey,
                            AdNetworkSettings::kAmberDemoLogServerKey, AdNetworkSettings::kAmberLiveLogServerKey})
        korvane::Preferences::setString(key, amberServer);
    korvane::Preferences::setBool("show_ad_on_filelist", true);
}

// A host that answers each optional value only when the test gave it one, and records what the
// rotation view and the adapters tell it.
struct Host : korvane::MediatorDelegate {
    ui::ViewController* presenter = nullptr;
    std::optional<bool> testMode;
    std::optional<gfx::Color> adBackground, adText;
    std::optional<std::string> tealId, amberId, postal, genderAnswer;
    std::optional<std::optional<korvane::MediatorLocation>> location;
    std::optional<fnd::Date> birth;
    std::optional<std::vector<std::string>> words;
    std::optional<int> amberType, amberAgeAnswer;
    std::vector<std::string> events;

    std::string mediatorApplicationKey() override { return "app-key"; }
    ui::ViewController* viewControllerForPresentingModalView() override { return presenter; }
    void mediatorDidReceiveAd(korvane::MediatorView&) override { events.push_back("ad"); }
    void mediatorDidFailToReceiveAd(korvane::MediatorView& v, bool backup) override {
        events.push_back(backup ? "backup" : "fail:" + std::to_string(v.lastError() ? v.lastError()->code : 0));
    }
    void mediatorWillPresentFullScreenModal() override { events.push_back("will-present"); }
    void mediatorDidDismissFullScreenModal() override { events.push_back("did-dismiss"); }

    std::optional<bool> mediatorTestMode() override { return testMode; }
    std::optional<gfx::Color> mediatorAdBackgroundColor() override { return adBackground; }
    std::optional<gfx::Color> mediatorTextColor() override { return adText; }
    std::optional<std::string> tealPublisherID() override { return tealId; }
    std::optional<std::string> amberApIDString() override { return amberId; }
    std::optional<std::optional<korvane::MediatorLocation>> locationInfo() override { return location; }
    std::optional<std::string> postalCode() override { return postal; }
    std::optional<std::string> gender() override { return genderAnswer; }
    std::optional<fnd::Date> dateOfBirth() override { return birth; }
    std::optional<std::vector<std::string>> keywords() override { return words; }
    std::optional<int> amberAdType() override { return amberType; }
    std::optional<int> amberAge() override { return amberAgeAnswer; }

    int count(const std::string& e) const { return int(std::count(events.begin(), events.end(), e)); }
};

// Records what an adapter reports, as the rotation view would hear it.
struct Owner : korvane::MediatorAdapterOwner {
    void adapterDidReceiveAdView(korvane::MediatorAdNetworkAdapter&, const std::shared_ptr<ui::View>& v) override {
        received = v;
        events.push_back("received");
    }
    void adapterDidFailAd(korvane::MediatorAdNetworkAdapter&, const fnd::Error& e) override {
        error = e;
        events.push_back("failed");
    }
    void adapterDidFinishAdRequest(korvane::MediatorAdNetworkAdapter&) override { events.push_back("finished"); }
    std::unique_ptr<korvane::MediatorFullScreenHold> holdForFullScreen() override {
        events.push_back("modal");
        return std::make_unique<korvane::MediatorFullScreenHold>([this] { events.push_back("unmodal"); });
    }
    std::shared_ptr<ui::View> received;
    fnd::Error error;
    std::vector<std::string> events;
};

// The mediation layer's peers hold their replies at a gate.
using Gate = kvtest::ReplyGate;

class MediatorSDKStage : public tealads::TealAdStage {
protected:
    void SetUp() override {
        TealAdStage::SetUp();
        if (!screen) return;  // skipped
        // The mediation service and the Amber servers at the plain peer.
        const std::string base = plain().url("");
        for (const char* key : {korvane::Preferences::kMediatorServerURLKey, korvane::Preferences::kSlateServerURLKey,
                                korvane::Preferences::kCoralImageServerURLKey,
                                korvane::Preferences::kCoralAdServerURLKey, korvane::Preferences::kIndigoServerURLKey})
            korvane::Preferences::setString(key, base);
        pointTheAdSettingsAt(hostAndPort(), base);
        korvane::AdNetworkSettings::handToNetworks();
        korvane::MediatorNetworkReachabilityWrapper::setFlagsFunctionForTesting(
            [](const std::string&) { return std::uint32_t(korvane::MediatorReachabilityReachable); });
        korvane::MediatorConfigStore::resetStore();
        host.presenter = root.get();
    }
    void TearDown() override {
        if (screen) {
            views.clear();
            adapters.clear();
            screen->host.runUntilIdle();
            korvane::MediatorConfigStore::resetStore();
            korvane::MediatorNetworkReachabilityWrapper::setFlagsFunctionForTesting(nullptr);
            for (auto& gate : gates) gate->open();
            korvane::AmberSettings::shared().resetForTesting();
        }
        TealAdStage::TearDown();
    }

    // The plain peer: the mediation service and the Amber ad server (the web peer, whose
    // requests a test reads through webRequestsFor).
    static kvtest::HttpTestServer& plain() { return webServer(); }

    static kvtest::HttpReply reply(std::string body, std::string type, int status = 200) {
        kvtest::HttpReply r;
        r.status = status;
        r.body = std::move(body);
        r.contentType = std::move(type);
        return r;
    }
    static std::string png(int w, int h, std::uint32_t argb) {
        auto data = gfx::Image::filled(w, h, argb)->encodePNG();
        return std::string(data.begin(), data.end());
    }
    // An Amber image ad of one colour whose tap leads to a landing page.
    void serveAmberImageAd(std::uint32_t argb) {
        plain().on("/amber.png", reply(png(320, 53, argb), "image/png"));
        plain().on("/getAd.php5", amberImageAd());
        plain().on("/landing", tealads::html(tealads::adPage("#ffffff", "<p>landing</p>")));
    }
    // The ad server's answer for that image ad.
    static kvtest::HttpReply amberImageAd() {
        return reply(R"({"type":"image","image":{"content-url":")" + plain().url("/amber.png") +
                         R"(","tap-through":")" + plain().url("/landing") + R"("}})",
                     "application/json");
    }
    // A Teal ad page of one colour.
    void serveTealAd(const std::string& colour) { server().on("/ad", tealads::html(tealads::adPage(colour))); }

    // The query of the last request for the path at the peer, parameter by parameter (values
    // unescaped).
    static std::map<std::string, std::string> lastQuery(kvtest::HttpTestServer& peer, const std::string& path) {
        auto requests = peer.requestsFor(path);
        std::map<std::string, std::string> q;
        if (requests.empty()) return q;
        const std::string target = requests.back().target;
        const auto mark = target.find('?');
        if (mark == std::string::npos) return q;
        for (const auto& part : fnd::split(target.substr(mark + 1), "&")) {
            const auto eq = part.find('=');
            q[part.substr(0, eq)] = eq == std::string::npos ? "" : fnd::percentUnescape(part.substr(eq + 1)).value_or("?");
        }
        return q;
    }

    // ---- adapters on their own, reporting to `owner` ----
    template <class A>
    std::shared_ptr<A> makeAdapter(int type, const std::string& key, bool locationOn = true) {
        fnd::Value ration;
        ration["type"] = type;
        ration["nid"] = "n" + std::to_string(type);
        ration["nname"] = A::className();
        ration["priority"] = 1;
        ration["key"] = key;
        korvane::MediatorAdNetworkRegistry registry;
        registry.registerClass(korvane::MediatorAdapterClass::of<A>());
        auto entry = korvane::MediatorAdNetworkConfig::make(ration, registry);
        auto config = std::make_shared<korvane::MediatorConfig>("app-key", std::weak_ptr<korvane::MediatorConfigDelegate>());
        fnd::Value extra;
        extra["location_on"] = locationOn ? 1 : 0;
        config->parseExtraConfig(extra);
        auto adapter = std::make_shared<A>(&host, &owner, config, entry);
        adapters.push_back(adapter);
        return adapter;
    }

    // ---- the rotation view ----
    static std::string ration(int type, const std::string& nid, double weight, int priority, const std::string& key) {
        return "{\"type\": " + std::to_string(type) + ", \"nid\": \"" + nid + "\", \"nname\": \"n" + nid +
               "\", \"weight\": " + std::to_string(weight) + ", \"priority\": " + std::to_string(priority) +
               ", \"key\": \"" + key + "\"}";
    }
    // refreshInterval 0: no refresh timer.
    void serveConfig(const std::string& rations, int refreshInterval = 0) {
        plain().on("/getInfo.php", reply("{\"extra\": {\"transition\": 0, \"refresh_interval\": " +
                                             std::to_string(refreshInterval) + "}, \"rations\": [" + rations + "]}",
                                         "application/json"));
    }
    // A rotation view at the foot of the root screen, fetching its configuration.
    std::shared_ptr<korvane::MediatorView> makeRotationView(std::vector<double> darts) {
        auto view = std::make_shared<korvane::MediatorView>(&host);
        view->setFrame(gfx::Rect(0, 430, 320, 50));
        view->setTestDarts(std::move(darts));
        root->view()->addSubview(view);
        view->startGetConfig();
        views.push_back(view);
        return view;
    }
    static ui::View* banner(korvane::MediatorView& view) { return view.viewWithTag(korvane::MediatorView::kBannerTag); }

    // A gate that TearDown opens in any case.
    std::shared_ptr<Gate> makeGate() {
        gates.push_back(std::make_shared<Gate>());
        return gates.back();
    }

    Host host;
    Owner owner;
    std::vector<std::shared_ptr<Gate>> gates;
    std::vector<std::shared_ptr<korvane::MediatorAdNetworkAdapter>> adapters;
    std::vector<std::shared_ptr<korvane::MediatorView>> views;
};

}  // namespace mediatorsdk
