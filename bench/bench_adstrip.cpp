// The ad strip while reading, on a phone at scale 2 against a local ad server: each rotation
// makes a new banner view (as the rotation view's adapter does), waits for its ad, puts it on
// the screen and drops the one before; the strip then stays two seconds. An HTML strip is
// measured next to an image strip in the same run (the floor):
//   - CPU time of this process and the engine's helper processes (those that ended too), per
//     second of reading (counters cpu_ms_per_s, floor_ms_per_s, ratio);
//   - resident memory of this process and the helpers after the rotations (html_mb, floor_mb,
//     above_mb: the HTML strip's figure less the image strip's), and the same in proportional
//     set sizes (above_pss_mb), which split the libraries the processes share among them, and
//     with each physical page counted once (above_set_mb; needs root, else as above_pss_mb).
#include <benchmark/benchmark.h>

#include <dirent.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "AmberAdView.h"
#include "AmberSettings.h"
#include "fnd/Files.h"
#include "ProcessMemory.h"
#include "fnd/RunLoop.h"
#include "fnd/UserDefaults.h"
#include "gfx/Image.h"
#include "host/HeadlessHost.h"
#include "support/HttpTestServer.h"
#include "support/MainLoopWait.h"
#include "support/TestSupport.h"
#include "ui/Application.h"
#include "ui/Screen.h"
#include "ui/Window.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kRotations = 10;
constexpr double kShownSeconds = 2.0;

// CPU time (user and system) of one process, in seconds; 0 when it has gone.
double processCpuSeconds(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(stat, line);
    const auto close = line.rfind(')');
    if (close == std::string::npos) return 0;
    std::istringstream rest(line.substr(close + 2));
    std::string field;
    unsigned long long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && rest >> field; ++i) {
        if (i == 14) utime = std::stoull(field);
        if (i == 15) stime = std::stoull(field);
    }
    return double(utime + stime) / double(sysconf(_SC_CLK_TCK));
}

double residentBytes(pid_t pid) { return kvbench::statusMB("VmRSS:", std::to_string(pid)) * 1024 * 1024; }

double seconds(const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; }

// CPU time of this process, of the helpers that ended, and of those still running.
double allCpuSeconds() {
    rusage self{}, children{};
    getrusage(RUSAGE_SELF, &self);
    getrusage(RUSAGE_CHILDREN, &children);
    double total = seconds(self.ru_utime) + seconds(self.ru_stime) + seconds(children.ru_utime) +
                   seconds(children.ru_stime);
    for (pid_t p : kvbench::descendants(getpid())) total += processCpuSeconds(p);
    return total;
}

double allResidentBytes() {
    double total = residentBytes(getpid());
    for (pid_t p : kvbench::descendants(getpid())) total += residentBytes(p);
    return total;
}

double allSetResidentBytes() {
    std::vector<pid_t> all = kvbench::descendants(getpid());
    all.push_back(getpid());
    return kvbench::setResidentMB(all) * 1024 * 1024;
}

double allProportionalBytes() {
    double total = kvbench::proportionalMB(getpid());
    for (pid_t p : kvbench::descendants(getpid())) total += kvbench::proportionalMB(p);
    return total * 1024 * 1024;
}

struct StripRecorder : korvane::AmberAdDelegate {
    int succeeded = 0, failed = 0;
    void adRequestSucceeded(korvane::AmberAdView&) override { ++succeeded; }
    void adRequestFailed(korvane::AmberAdView&) override { ++failed; }
};

class Strip {
public:
    Strip() : host(host::HeadlessOptions{host::DeviceKind::Phone, 2, false}) {
        fnd::setHomeDirectory(home.str());
        fnd::UserDefaults::standard().resetForTesting();
        korvane::AmberSettings& settings = korvane::AmberSettings::shared();
        for (auto set : {&korvane::AmberSettings::setAdServer, &korvane::AmberSettings::setConversionServer,
                         &korvane::AmberSettings::setDemoLogServer, &korvane::AmberSettings::setLiveLogServer})
            (settings.*set)(server.url(""));
        settings.setAdsEnabled(true);
        ui::Application::shared().setStatusBarHidden(true);
        window = std::make_shared<ui::Window>(ui::Screen::mainScreen().bounds());
        window->makeKeyAndVisible();
        const fnd::Data png = gfx::Image::filled(320, 53, 0xff2060c0)->encodePNG();
        kvtest::HttpReply picture;
        picture.body.assign(png.begin(), png.end());
        picture.contentType = "image/png";
        server.on("/banner.png", picture);
    }

    void serveImageAd() {
        kvtest::HttpReply ad;
        ad.contentType = "application/json";
        ad.body = R"({"type":"image","image":{"content-url":")" + server.url("/banner.png") +
                  R"(","tap-through":")" + server.url("/landing") + R"("}})";
        server.on("/getAd.php5", ad);
    }
    void serveHTMLAd() {
        kvtest::HttpReply ad;
        ad.contentType = "text/html";
        ad.body = "<a href='" + server.url("/landing") +
                  "' style='display:block;width:320px;height:53px;background:#c02040;color:#fff'>An ad</a>"
                  "<script>function transitionDuration(){return '0.5';}</script>";
        server.on("/getAd.php5", ad);
    }

    // One rotation: a new banner, its ad on the screen, the old banner gone; then it stays.
    void rotate() {
        auto fresh = korvane::AmberAdView::adWithFrame(gfx::Rect(0, 0, 320, 53), 1, std::string("bench"), &recorder,
                                                       true, false);
        const int before = recorder.succeeded + recorder.failed;
        kvtest::runMainLoopUntil([&] { return recorder.succeeded + recorder.failed > before; });
        window->addSubview(fresh);
        if (banner) {
            banner->disableAdRefresh();
            banner->setDelegate(nullptr);
            banner->removeFromSuperview();
        }
        banner = std::move(fresh);
        const auto until = Clock::now() + std::chrono::duration<double>(kShownSeconds);
        while (Clock::now() < until) host.advance(0.05);
    }

    void clear() {
        if (!banner) return;
        banner->disableAdRefresh();
        banner->setDelegate(nullptr);
        banner->removeFromSuperview();
        banner.reset();
    }

    kvtest::TempDir home;
    host::HeadlessHost host;
    kvtest::HttpTestServer server;
    std::shared_ptr<ui::Window> window;
    std::shared_ptr<korvane::AmberAdView> banner;
    StripRecorder recorder;
};

struct Figures {
    double cpuPerSecond = 0;
    double residentBytes = 0;
    double proportionalBytes = 0;
    double setResidentBytes = 0;
};

Figures rotateStrip(Strip& s, int rotations) {
    s.rotate();  // the first banner (and the engine's helpers) before measuring
    const double cpu0 = allCpuSeconds();
    const auto t0 = Clock::now();
    for (int i = 0; i < rotations; ++i) s.rotate();
    const double wall = std::chrono::duration<double>(Clock::now() - t0).count();
    Figures f;
    f.cpuPerSecond = (allCpuSeconds() - cpu0) / wall;
    f.residentBytes = allResidentBytes();
    f.proportionalBytes = allProportionalBytes();
    f.setResidentBytes = allSetResidentBytes();
    return f;
}

void BM_HTMLStripAgainstImageStrip(benchmark::State& state) {
    static Strip* strip = new Strip();  // the engine's processes stay up to the end
    Strip& s = *strip;
    Figures image, html;
    for (auto _ : state) {
        s.serveImageAd();
        image = rotateStrip(s, kRotations);
        s.clear();
        s.serveHTMLAd();
        html = rotateStrip(s, kRotations);
        s.clear();
    }
    constexpr double kMB = 1024.0 * 1024.0;
    state.counters["cpu_ms_per_s"] = html.cpuPerSecond * 1000;
    state.counters["floor_ms_per_s"] = image.cpuPerSecond * 1000;
    state.counters["ratio"] = image.cpuPerSecond > 0 ? html.cpuPerSecond / image.cpuPerSecond : 0;
    state.counters["html_mb"] = html.residentBytes / kMB;
    state.counters["floor_mb"] = image.residentBytes / kMB;
    state.counters["above_mb"] = (html.residentBytes - image.residentBytes) / kMB;
    state.counters["above_pss_mb"] = (html.proportionalBytes - image.proportionalBytes) / kMB;
    state.counters["above_set_mb"] = (html.setResidentBytes - image.setResidentBytes) / kMB;
    state.counters["failed"] = s.recorder.failed;
}
BENCHMARK(BM_HTMLStripAgainstImageStrip)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

}  // namespace
