// What a Coral banner replaced by an Indigo turn costs once it is off the strip, on a phone at
// scale 2 against a local ad server, in one run of three parts:
//   - floor_*: a strip whose rotation gives Indigo alone its turn, while no web process runs;
//   - live_*, left_*: a web view of the ads' process group with a blank page, and a few seconds
//     after it went (a group that keeps its page keeps its processes, otherwise they end);
//   - a strip whose rotation gives Coral a turn, then Indigo. The Coral banner's page is heavy and
//     keeps working: its script holds about 48 MB and asks the server every 100 ms (shown_*, with
//     shown_ticks_per_s). Once the Indigo banner has the strip, real time passes (kAfterSeconds)
//     with the app's clock still, so that no next turn comes: after_ticks counts what the replaced
//     page asked meanwhile, after_* is the memory then. Then a second Coral turn, and Indigo's
//     again: again_* is the memory kAfterSeconds later (what turns build up), and closed_* a few
//     seconds after the strip went. above_floor_added_mb and above_left_added_mb:
//     after_web_added_mb less the floor's and less the blank page's; again_above_left_added_mb
//     the same of again_web_added_mb.
// Memory: of the web engine's helper processes (web_procs of them), their pages each counted once
// (web_set_mb; needs root, else as web_pss_mb), what they add to this process's pages
// (web_added_mb: the libraries both map count once) and their proportional set sizes
// (web_pss_mb); own_mb: this process's resident size.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Mediator/AdView.h"
#include "Mediator/MediatorConfigStore.h"
#include "Mediator/MediatorView.h"
#include "ProcessMemory.h"
#include "core/Preferences.h"
#include "fnd/Files.h"
#include "fnd/RunLoop.h"
#include "fnd/UserDefaults.h"
#include "gfx/Image.h"
#include "host/HeadlessHost.h"
#include "support/HouseAdServer.h"
#include "support/HttpTestServer.h"
#include "support/MainLoopWait.h"
#include "support/TestSupport.h"
#include "ui/Application.h"
#include "ui/Screen.h"
#include "ui/WebView.h"
#include "ui/Window.h"

namespace {

using Clock = std::chrono::steady_clock;
using korvane::AdView;
constexpr double kAfterSeconds = 10;
constexpr double kSettleSeconds = 3;

const char* const kCoralRation =
    R"({"type": 17, "nid": "c", "nname": "coral", "weight": 50, "priority": 1, "key": "Coral|;|customCoral"})";
const char* const kIndigoRation =
    R"({"type": 17, "nid": "e", "nname": "ne", "weight": 50, "priority": 2, "key": "Indigo|;|customIndigo"})";

struct WebMemory {
    double setMB = 0;
    double addedMB = 0;  // what the web processes add to this process, each page once
    double pssMB = 0;
    double ownMB = 0;
    int processes = 0;
};

WebMemory webMemory() {
    WebMemory m;
    const std::vector<pid_t> web = kvbench::descendants(getpid());
    m.processes = int(web.size());
    if (!web.empty()) {
        m.setMB = kvbench::setResidentMB(web);
        std::vector<pid_t> all = web;
        all.push_back(getpid());
        m.addedMB = kvbench::setResidentMB(all) - kvbench::setResidentMB({getpid()});
    }
    for (pid_t p : web) m.pssMB += kvbench::proportionalMB(p);
    m.ownMB = kvbench::statusMB("VmRSS:");
    return m;
}

void report(benchmark::State& state, const std::string& prefix, const WebMemory& m) {
    state.counters[prefix + "_web_set_mb"] = m.setMB;
    state.counters[prefix + "_web_added_mb"] = m.addedMB;
    state.counters[prefix + "_web_pss_mb"] = m.pssMB;
    state.counters[prefix + "_web_procs"] = m.processes;
    state.counters[prefix + "_own_mb"] = m.ownMB;
}

// A device with a fresh home whose ad servers are a local peer.
class Device {
public:
    Device() : host(host::HeadlessOptions{host::DeviceKind::Phone, 2}) {
        fnd::setHomeDirectory(home.str());
        std::filesystem::create_directories(home / "Library/Preferences");
        fnd::UserDefaults::standard().resetForTesting();
        korvane::Preferences::reloadDefaultValues();
        kvtest::pointAdServersAt(server);
        ui::Application::shared().setStatusBarHidden(true);
        window = std::make_shared<ui::Window>(ui::Screen::mainScreen().bounds());
        window->makeKeyAndVisible();
    }
    // Real time passes with the app's clock still: the page's timers run, the rotation's do not.
    void waitReal(double seconds) {
        const auto until = Clock::now() + std::chrono::duration<double>(seconds);
        kvtest::runMainLoopUntil([&] {
            host.runUntilIdle();
            return Clock::now() >= until;
        });
    }
    bool until(const std::function<bool()>& done) {
        return kvtest::runMainLoopUntil([&] {
            host.runUntilIdle();
            return done();
        });
    }

    kvtest::TempDir home;
    host::HeadlessHost host;
    kvtest::HttpTestServer server;
    std::shared_ptr<ui::Window> window;
};

kvtest::HttpReply reply(const char* type, std::string body) {
    kvtest::HttpReply r;
    r.contentType = type;
    r.body = std::move(body);
    return r;
}

class Strip : public Device {
public:
    Strip() {
        // Links naming the image server's host reload the banner: its pages come from another
        // name of the peer.
        korvane::Preferences::setString(korvane::Preferences::kCoralImageServerURLKey,
                                        "http://localhost:" + std::to_string(server.port()));
        const fnd::Data png = gfx::Image::filled(320, 50, 0xff20a040)->encodePNG();
        server.on("/banner.png", reply("image/png", std::string(png.begin(), png.end())));
        server.on(
            "/request.php",
            reply("text/xml",
                  "<ad type=\"imageAd\"><clicktype>inapp</clicktype><skippreflight>yes</skippreflight><clickurl>" +
                      server.url("/landing") + "</clickurl><imageurl>" + server.url("/banner.png") +
                      "</imageurl><bannerwidth>320</bannerwidth><bannerheight>50</bannerheight></ad>"));
        // The heavy page: 48 arrays of 1 MB, touched on every question it asks.
        server.on("/apps/korvane.html",
                  reply("text/html",
                        "<html><head><title>Banner</title></head><body style='margin:0'><a href='" +
                            server.url("/www/delivery/ck.php?oaparams=7") +
                            "' style='display:block;width:320px;height:50px;background:#20a040'></a><script>"
                            "var hoard = []; for (var i = 0; i < 48; ++i) hoard.push(new Float64Array(131072).fill(i));"
                            "var n = 0; function tick() { hoard[n++ % 48][0] = n; fetch('/coraltick?' + n)"
                            ".finally(function() { setTimeout(tick, 100); }); } tick();</script></body></html>"));
        server.on("/coraltick", reply("text/plain", "tick"));
    }

    void open(const std::string& rations, const std::vector<double>& darts) {
        korvane::MediatorConfigStore::resetStore();
        server.on(
            "/getInfo.php",
            kvtest::jsonReply(R"({"extra": {"transition": 0, "refresh_interval": 30}, "rations": [)" + rations + "]}"));
        // The networks of the file list's strip.
        strip = AdView::make(AdView::kPhoneStrip, AdView::kMediator | AdView::kCoral, nullptr, nullptr);
        strip->mediatorView()->setTestDarts(darts);
        window->addSubview(strip);
        strip->showAds();
    }
    void close() {
        strip->removeFromSuperview();
        strip.reset();
        host.runUntilIdle();
        korvane::MediatorConfigStore::resetStore();
    }
    bool indigoOnShow() {
        ui::View* shown = strip->mediatorView()->viewWithTag(korvane::MediatorView::kBannerTag);
        return strip->indigoView() && strip->indigoView()->isBannerLoaded() && shown == strip->indigoView().get();
    }
    bool coralOnShow() {
        ui::View* shown = strip->mediatorView()->viewWithTag(korvane::MediatorView::kBannerTag);
        return strip->coralView() && strip->coralView()->adLoaded() && shown == strip->coralView()->view().get();
    }
    // The manual clock on, second by second, until the Indigo turn's banner has the strip.
    bool awaitIndigo() {
        for (int s = 0; s < 35 && !indigoOnShow(); ++s) kvtest::passSeconds(host, 1);
        return until([&] { return indigoOnShow(); });
    }
    // The manual clock on, second by second, until the next Coral turn's banner has the strip and
    // is at work.
    bool awaitCoral(const std::function<bool()>& atWork) {
        for (int s = 0; s < 35 && !(coralOnShow() && atWork()); ++s) kvtest::passSeconds(host, 1);
        return until([&] { return coralOnShow() && atWork(); });
    }
    size_t ticks() const { return server.requestsFor("/coraltick").size(); }

    std::shared_ptr<AdView> strip;
};

// A view of the ads' process group shows a blank page and goes.
class BlankPage : public ui::WebViewDelegate {
public:
    explicit BlankPage(Device& d) : d_(d), view_(std::make_shared<ui::WebView>(gfx::Rect(0, 0, 320, 50))) {
        view_->setProcessGroup(ui::kAdStripProcessGroup);
        view_->setDelegate(this);
        d_.window->addSubview(view_);
        view_->loadHTMLString("<html><body></body></html>", std::nullopt);
    }
    ~BlankPage() override { close(); }
    bool loaded() {
        return d_.until([&] { return finished_; });
    }
    void close() {
        if (!view_) return;
        view_->setDelegate(nullptr);
        view_->removeFromSuperview();
        view_.reset();
    }
    void webViewDidFinishLoad(ui::WebView&) override { finished_ = true; }

private:
    Device& d_;
    std::shared_ptr<ui::WebView> view_;
    bool finished_ = false;
};

void BM_CoralBannerReplacedByIndigo(benchmark::State& state) {
    std::string why;
    if (!ui::WebView::isEngineAvailable(&why)) {
        state.SkipWithError(("no web engine: " + why).c_str());
        return;
    }
    Strip s;
    WebMemory floor, live, left, shown, after, again, closed;
    double ticksAfter = 0, ticksShown = 0;
    for (auto _ : state) {
        // The floor first, while no web process runs: Indigo's turn alone, as long.
        s.open(kIndigoRation, {10});
        if (!s.awaitIndigo()) return state.SkipWithError("floor: no Indigo banner");
        s.waitReal(kAfterSeconds);
        floor = webMemory();
        s.close();

        {
            BlankPage blank(s);
            if (!blank.loaded()) return state.SkipWithError("the blank page never loaded");
            s.waitReal(kSettleSeconds);
            live = webMemory();
            blank.close();
            s.waitReal(kSettleSeconds);
            left = webMemory();
        }

        s.open(std::string(kCoralRation) + "," + kIndigoRation, {10, 60, 10, 60});  // Coral, Indigo, Coral, Indigo
        kvtest::passSeconds(s.host, 2.1);
        if (!s.until([&] { return s.coralOnShow() && s.ticks() > 0; }))
            return state.SkipWithError("no Coral banner at work");
        const size_t startTicks = s.ticks();
        s.waitReal(2);
        ticksShown = double(s.ticks() - startTicks) / 2;
        shown = webMemory();
        if (!s.awaitIndigo()) return state.SkipWithError("no Indigo banner after Coral");
        const size_t replaced = s.ticks();
        s.waitReal(kAfterSeconds);
        ticksAfter = double(s.ticks() - replaced);
        after = webMemory();
        // A second Coral turn, then Indigo again: what the kept process holds after it.
        const size_t beforeAgain = s.ticks();
        if (!s.awaitCoral([&] { return s.ticks() > beforeAgain; })) return state.SkipWithError("no second Coral turn");
        s.waitReal(2);
        if (!s.awaitIndigo()) return state.SkipWithError("no Indigo banner after the second Coral turn");
        s.waitReal(kAfterSeconds);
        again = webMemory();
        s.close();
        s.waitReal(kSettleSeconds);
        closed = webMemory();
    }
    report(state, "floor", floor);
    report(state, "live", live);
    report(state, "left", left);
    report(state, "shown", shown);
    report(state, "after", after);
    report(state, "again", again);
    report(state, "closed", closed);
    state.counters["after_ticks"] = ticksAfter;
    state.counters["shown_ticks_per_s"] = ticksShown;
    state.counters["above_floor_added_mb"] = after.addedMB - floor.addedMB;
    state.counters["above_left_added_mb"] = after.addedMB - left.addedMB;
    state.counters["again_above_left_added_mb"] = again.addedMB - left.addedMB;
}
BENCHMARK(BM_CoralBannerReplacedByIndigo)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

}  // namespace
