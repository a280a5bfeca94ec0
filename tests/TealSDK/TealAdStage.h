#pragma once
// The stage of the Teal ad tests: a headless phone with a root screen, a fresh home, the local
// HTTPS peer standing in for the ad network (support script of our own, ad pages), and the
// settings that point the SDK at it with ads switched on.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "TealAdSettings.h"
#include "TealBannerView.h"
#include "TealCachedFile.h"
#include "TealDelegateManager.h"
#include "TealStatistics.h"
#include "fnd/Bundle.h"
#include "fnd/Files.h"
#include "fnd/NotificationCenter.h"
#include "fnd/Strings.h"
#include "fnd/UserDefaults.h"
#include "platform/ui/UiTestHelpers.h"
#include "support/HttpTestServer.h"
#include "support/MainLoopWait.h"
#include "support/TestSupport.h"
#include "ui/ViewController.h"
#include "ui/WebView.h"
#include "ui/Window.h"

namespace tealads {

// The support script: builds the ad URL on the page's own host, or answers the two refusals.
inline const char* kSupportScript = R"JS(
function TEAL_buildAdURL(p) {
  var slot = p.slotname || '';
  if (slot == 'invalid') { location.href = 'tealmsg:///invalidRequest?why=bad%20slot'; return; }
  if (slot == 'noserve') { location.href = 'tealmsg:///unableToServe?why=none'; return; }
  var base = slot == 'elsewhere' ? 'http://' + location.host : location.origin;
  var url = base + '/ad?slot=' + encodeURIComponent(slot) + '&kind=' + (p.format || 'banner') +
            '&w=' + (p.ad_frame ? p.ad_frame.w : 0) + '&preqs=' + p.preqs + '&js=' + encodeURIComponent(p.js);
  location.href = 'tealmsg:///loadAdURL?url=' + encodeURIComponent(url) + '&type=teal';
}
)JS";

// An ad page of one colour that records the events the SDK sends into it.
inline std::string adPage(const std::string& colour, const std::string& body = "") {
    return "<html><head><style>body{margin:0;background:" + colour +
           "}</style><script>window.tealEvents=[];function TEAL_ReceiveMessage(n,i){tealEvents.push(n+(i?':'+i.version:''));}"
           "</script></head><body>" +
           body + "</body></html>";
}

inline kvtest::HttpReply html(const std::string& body, std::vector<std::pair<std::string, std::string>> headers = {}) {
    kvtest::HttpReply r;
    r.contentType = "text/html; charset=utf-8";
    r.body = body;
    r.headers = std::move(headers);
    return r;
}

// Standard error from its making until text(), or until it goes: a failed assertion in between
// leaves no capture open to stop the next test's.
class ConsoleCapture {
public:
    ConsoleCapture() { ::testing::internal::CaptureStderr(); }
    ~ConsoleCapture() {
        if (open_) ::testing::internal::GetCapturedStderr();
    }
    ConsoleCapture(const ConsoleCapture&) = delete;
    ConsoleCapture& operator=(const ConsoleCapture&) = delete;
    const std::string& text() {
        if (open_) text_ = ::testing::internal::GetCapturedStderr();
        open_ = false;
        return text_;
    }

private:
    bool open_ = true;
    std::string text_;
};

// How often a line holding the text is in the console text.
inline int linesWith(const std::string& console, const std::string& text) {
    int n = 0;
    for (const std::string& line : fnd::split(console, "\n"))
        if (line.find(text) != std::string::npos) ++n;
    return n;
}

// Counts the "open" messages an ad page's web view has had decided (told as a web action just
// before the SDK acts on one): a test waits for a decision before it looks at what opened.
class OpenMessages {
public:
    explicit OpenMessages(ui::WebView& web) {
        token_ = fnd::NotificationCenter::defaultCenter().addObserver(
            "didReceiveWebAction", &web, [this](const fnd::Notification& n) {
                auto it = n.userInfo.find("a");
                if (it != n.userInfo.end() && it->second.string() && *it->second.string() == "open") ++count_;
            });
    }
    ~OpenMessages() { fnd::NotificationCenter::defaultCenter().removeObserver(token_); }
    OpenMessages(const OpenMessages&) = delete;
    OpenMessages& operator=(const OpenMessages&) = delete;
    int count() const { return count_; }

private:
    fnd::NotificationCenter::Token token_ = 0;
    int count_ = 0;
};

// Records what a listener hears.
struct Recorder {
    std::vector<std::string> events;
    std::vector<fnd::Error> errors;
    void fail(const std::string& prefix, const fnd::Error& e) {
        events.push_back(prefix + std::to_string(e.code));
        errors.push_back(e);
    }
    bool has(const std::string& e) const {
        for (const auto& x : events)
            if (x == e) return true;
        return false;
    }
    bool ended() const {
        for (const auto& x : events)
            if (x == "receive" || x == "i:receive" || x.rfind("fail", 0) == 0 || x.rfind("i:fail", 0) == 0) return true;
        return false;
    }
};

struct BannerRecorder : korvane::TealBannerViewDelegate {
    explicit BannerRecorder(Recorder& r) : r_(r) {}
    void adViewDidReceiveAd(korvane::TealBannerView*) override { r_.events.push_back("receive"); }
    void adViewDidFailToReceiveAdWithError(korvane::TealBannerView*, const fnd::Error& e) override { r_.fail("fail ", e); }
    void adViewWillPresentScreen(korvane::TealBannerView*) override { r_.events.push_back("willPresent"); }
    void adViewWillDismissScreen(korvane::TealBannerView*) override { r_.events.push_back("willDismiss"); }
    void adViewDidDismissScreen(korvane::TealBannerView*) override { r_.events.push_back("didDismiss"); }
    void adViewWillLeaveApplication(korvane::TealBannerView*) override { r_.events.push_back("leave"); }
    Recorder& r_;
};

struct InterstitialRecorder : korvane::TealInterstitialDelegate {
    explicit InterstitialRecorder(Recorder& r) : r_(r) {}
    void interstitialDidReceiveAd(korvane::TealInterstitial*) override { r_.events.push_back("i:receive"); }
    void interstitialDidFailToReceiveAdWithError(korvane::TealInterstitial*, const fnd::Error& e) override {
        r_.fail("i:fail ", e);
    }
    void interstitialWillPresentScreen(korvane::TealInterstitial*) override { r_.events.push_back("i:willPresent"); }
    void interstitialWillDismissScreen(korvane::TealInterstitial*) override { r_.events.push_back("i:willDismiss"); }
    void interstitialDidDismissScreen(korvane::TealInterstitial*) override { r_.events.push_back("i:didDismiss"); }
    Recorder& r_;
};

// A banner's listener, an interstitial's, and one that is both.
struct Listener : Recorder, BannerRecorder {
    Listener() : BannerRecorder(static_cast<Recorder&>(*this)) {}
};
struct InterstitialListener : Recorder, InterstitialRecorder {
    InterstitialListener() : InterstitialRecorder(static_cast<Recorder&>(*this)) {}
};
struct BothListener : Recorder, BannerRecorder, InterstitialRecorder {
    BothListener() : BannerRecorder(static_cast<Recorder&>(*this)), InterstitialRecorder(static_cast<Recorder&>(*this)) {}
};

// The network's side of the stage: a fresh home and settings, the local peers, and the SDK
// pointed at them with ads switched on. The screen is the subclass's.
class TealNetworkStage : public ::testing::Test {
protected:
    // The network's peer, the test's own: no request, reply or released stall of another test
    // is seen.
    kvtest::HttpTestServer& server() const { return *server_; }
    // Pages outside the ad network (landing pages), over plain http: the web engine trusts only
    // the system's authorities, so it cannot reach the network's https. This peer lives as long
    // as the process, for the web engine keeps connections to it that would hold up its end:
    // tests read its requests through webRequestsFor, and its stalls once released stay so.
    static kvtest::HttpTestServer& webServer() {
        static auto* s = new kvtest::HttpTestServer();
        return *s;
    }
    // The web peer's requests for the path since the test began.
    std::vector<kvtest::HttpRequestRecord> webRequestsFor(const std::string& path) const {
        std::vector<kvtest::HttpRequestRecord> all = webServer().requests(), mine;
        for (std::size_t i = webRequestsBefore_; i < all.size(); ++i)
            if (all[i].path == path) mine.push_back(all[i]);
        return mine;
    }
    std::string hostAndPort() const { return "127.0.0.1:" + std::to_string(server().port()); }
    std::string url(const std::string& path) const { return server().url(path); }

    // Before the screen: the home, the settings and the peer's support script.
    void setUpNetwork() {
        oldHome_ = fnd::homeDirectory();
        savedBundle_ = fnd::Bundle::main().bundlePath();
        fnd::Bundle::setMainBundlePath((kvtest::binaryDir() / "bin" / "resources").string());
        fnd::setHomeDirectory(home_.str());
        fnd::UserDefaults::standard().resetForTesting();
        korvane::TealCachedFile::setCachesFolderForTesting((home_ / "Caches").string());
        korvane::TealCachedFile::setCertificateAuthorityFileForTesting(server().certificatePath());
        korvane::TealStatistics::releaseSharedStatistics();
        korvane::TealAdSettings& settings = korvane::TealAdSettings::shared();
        settings.setScriptHost(hostAndPort());
        settings.setAdHost(hostAndPort());
        settings.setAdsEnabled(true);
        server().on("/teal/sdk-core-v40.js", [] {
            kvtest::HttpReply r;
            r.contentType = "application/javascript";
            r.body = kSupportScript;
            return r;
        }());
        networkSetUp_ = true;
    }
    // After the screen has gone.
    void tearDownNetwork() {
        if (!networkSetUp_) return;
        korvane::TealStatistics::releaseSharedStatistics();
        korvane::TealAdSettings::shared().resetForTesting();
        korvane::TealCachedFile::setCertificateAuthorityFileForTesting("");
        korvane::TealCachedFile::setCachesFolderForTesting("");
        fnd::UserDefaults::standard().resetForTesting();
        fnd::setHomeDirectory(oldHome_);
        fnd::Bundle::setMainBundlePath(savedBundle_);
    }

    // Within the hang bound of every main-loop wait: each ad starts web processes of its own (some
    // two seconds of processor time), which a loaded machine stretches to tens of seconds.
    bool runUntil(const std::function<bool()>& done) { return kvtest::runMainLoopUntil(done); }
    int requestsFor(const std::string& path) const { return int(server().requestsFor(path).size()); }

    std::unique_ptr<kvtest::HttpTestServer> server_ =
        std::make_unique<kvtest::HttpTestServer>(kvtest::HttpTestServer::Kind::TLS);
    std::size_t webRequestsBefore_ = webServer().requests().size();
    kvtest::TempDir home_;
    std::string oldHome_, savedBundle_;
    bool networkSetUp_ = false;
};

// A headless phone with a root screen on the network's stage.
class TealAdStage : public TealNetworkStage {
protected:
    void SetUp() override {
        std::string why;
        if (!ui::WebView::isEngineAvailable(&why)) GTEST_SKIP() << "no web engine here: " << why;
        setUpNetwork();
        screen = std::make_unique<uitest::Screen>();
        root = std::make_shared<ui::ViewController>();
        screen->window->setRootViewController(root.get());
        screen->host.runUntilIdle();
    }
    void TearDown() override {
        if (!screen) return;
        screen->window->setRootViewController(nullptr);
        root.reset();
        screen.reset();
        tearDownNetwork();
    }

    // A banner at the foot of the screen, listened to, for the slot.
    std::shared_ptr<korvane::TealBannerView> makeBanner(Listener& listener, const std::string& slot) {
        auto banner = std::make_shared<korvane::TealBannerView>(gfx::Rect(0, 430, 320, 50));
        screen->window->addSubview(banner);
        banner->setRootViewController(root.get());
        banner->setDelegate(&listener);
        banner->setAdUnitID(slot);
        return banner;
    }

    std::unique_ptr<uitest::Screen> screen;
    std::shared_ptr<ui::ViewController> root;
};

}  // namespace tealads
