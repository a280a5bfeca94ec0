// The web view on a phone at scale 2 (640 x 960 pixels), against a local HTTP peer, each figure
// next to a reference measured in the same run (counters ours_ms, ref_ms and ratio):
//   - page load to first frame: from the load request until the page's own pixels are the view's
//     contents, next to fetching the same page over HTTP with the platform's URL loading;
//   - frame time while scrolling: a wheel step, the engine's new frame and the screen drawn, next
//     to the floor of one full-screen paint;
//   - resident memory with one page open: this process and the engine's helper processes
//     (counters total_mb, helpers_mb: sums of each process's resident size; together_mb: each
//     physical page once, as the three processes share the engine's library), next to this
//     process before the engine started.
#include <benchmark/benchmark.h>

#include <cairo.h>
#include <dirent.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>

#include "ProcessMemory.h"
#include "fnd/RunLoop.h"
#include "fnd/URLConnection.h"
#include "host/FrameRenderer.h"
#include "host/HeadlessHost.h"
#include "support/HttpTestServer.h"
#include "support/MainLoopWait.h"
#include "ui/Screen.h"
#include "ui/WebView.h"
#include "ui/Window.h"

namespace {

using Clock = std::chrono::steady_clock;

// A page of text with a coloured head, long enough to scroll.
std::string pageHTML() {
    std::string html = "<html><head><title>Bench</title><style>body{margin:0;font:16px sans-serif}"
                       "#head{height:120px;background:#c02040}p{margin:12px}</style></head><body><div id=head></div>";
    for (int i = 0; i < 200; ++i)
        html += "<p>Paragraph " + std::to_string(i) +
                ": the quick brown fox jumps over the lazy dog, and the page goes on so that it scrolls.</p>";
    return html + "</body></html>";
}

// Resident set size of a process, in bytes (0 when unreadable).
double residentBytes(pid_t pid) {
    std::ifstream statm("/proc/" + std::to_string(pid) + "/statm");
    long pages = 0, resident = 0;
    if (!(statm >> pages >> resident)) return 0;
    return double(resident) * double(sysconf(_SC_PAGESIZE));
}

class Scene : public ui::WebViewDelegate {
public:
    Scene() : host(host::HeadlessOptions{host::DeviceKind::Phone, 2}) {
        ui::Application::shared().setStatusBarHidden(true);
        ownBefore = residentBytes(getpid());
        window = std::make_shared<ui::Window>(ui::Screen::mainScreen().bounds());
        window->makeKeyAndVisible();
        web = std::make_shared<ui::WebView>(window->bounds());
        web->setDelegate(this);
        window->addSubview(web);
        host.runUntilIdle();
        kvtest::HttpReply page;
        page.contentType = "text/html";
        page.body = pageHTML();
        server.on("/page", page);
        const gfx::Rect b = ui::Screen::mainScreen().bounds();
        frame = gfx::Context::createBitmap(int(b.size.width * 2), int(b.size.height * 2), 2, true, gfx::Origin::TopLeft);
        floorSource = cairo_image_surface_create(CAIRO_FORMAT_RGB24, frame->pixelWidth(), frame->pixelHeight());
    }
    ~Scene() override {
        web->setDelegate(nullptr);
        cairo_surface_destroy(floorSource);
    }

    // The head's colour is in the view's contents: the page itself is on the screen.
    bool pageShown() const {
        const gfx::ImagePtr& c = web->layer().contents();
        if (!c) return false;
        const std::uint32_t p = c->pixel(20, 20);
        return ((p >> 16) & 0xff) > 0xa0 && ((p >> 8) & 0xff) < 0x40;
    }
    void load(const std::string& url) {
        finished = false;
        web->loadRequest(fnd::URLRequest(fnd::URL::parse(url).value()));
    }
    void webViewDidFinishLoad(ui::WebView&) override { finished = true; }

    double fetchSeconds(const std::string& url) {
        struct Fetch : fnd::URLConnectionDelegate {
            bool done = false;
            void didFinishLoading(fnd::URLConnection&) override { done = true; }
            void didFailWithError(fnd::URLConnection&, const fnd::Error&) override { done = true; }
        };
        auto fetch = std::make_shared<Fetch>();
        const auto t0 = Clock::now();
        auto connection = fnd::URLConnection::make(fnd::URLRequest(fnd::URL::parse(url).value()), fetch);
        kvtest::runMainLoopUntil([&] { return fetch->done; });
        return std::chrono::duration<double>(Clock::now() - t0).count();
    }

    void floorPaint() {
        cairo_t* cr = frame->cairo();
        cairo_save(cr);
        cairo_identity_matrix(cr);
        cairo_set_source_surface(cr, floorSource, 0, 0);
        cairo_paint(cr);
        cairo_restore(cr);
        cairo_surface_flush(cairo_get_target(cr));
        benchmark::DoNotOptimize(frame->data());
    }

    host::HeadlessHost host;
    kvtest::HttpTestServer server;
    std::shared_ptr<ui::Window> window;
    std::shared_ptr<ui::WebView> web;
    std::unique_ptr<gfx::Context> frame;
    cairo_surface_t* floorSource = nullptr;
    double ownBefore = 0;
    bool finished = false;
    int loads = 0;
};

Scene& scene() {
    static Scene* s = new Scene();  // the engine's processes stay up between benchmarks
    return *s;
}

void report(benchmark::State& state, double ours, double ref) {
    const double n = double(state.iterations());
    state.counters["ours_ms"] = ours * 1000 / n;
    state.counters["ref_ms"] = ref * 1000 / n;
    state.counters["ratio"] = ref > 0 ? ours / ref : 0;
}

void BM_PageLoadToFirstFrame(benchmark::State& state) {
    Scene& s = scene();
    double ours = 0, ref = 0;
    for (auto _ : state) {
        // A blank page between loads, so that each load starts from nothing of the page.
        s.web->loadHTMLString("<html><body></body></html>", std::nullopt);
        kvtest::runMainLoopUntil([&] { return s.finished && !s.pageShown(); });
        const std::string url = s.server.url("/page?n=" + std::to_string(++s.loads));
        const auto t0 = Clock::now();
        s.load(url);
        kvtest::runMainLoopUntil([&] { return s.pageShown(); });
        ours += std::chrono::duration<double>(Clock::now() - t0).count();
        ref += s.fetchSeconds(url);
    }
    report(state, ours, ref);
}
BENCHMARK(BM_PageLoadToFirstFrame)->Unit(benchmark::kMillisecond)->Iterations(10)->UseRealTime();

void BM_ScrollFrame(benchmark::State& state) {
    Scene& s = scene();
    s.load(s.server.url("/page?scroll"));
    kvtest::runMainLoopUntil([&] { return s.finished && s.pageShown(); });
    double ours = 0, ref = 0;
    int direction = 1, steps = 0;
    for (auto _ : state) {
        const std::uint64_t before = s.web->framesReceived();
        const auto t0 = Clock::now();
        s.web->scrollWheel(gfx::Point(160, 240), 0, 40 * direction);
        kvtest::runMainLoopUntil([&] { return s.web->framesReceived() > before; });
        host::FrameRenderer::render(*s.frame);
        benchmark::DoNotOptimize(s.frame->data());
        const auto t1 = Clock::now();
        s.floorPaint();
        const auto t2 = Clock::now();
        ours += std::chrono::duration<double>(t1 - t0).count();
        ref += std::chrono::duration<double>(t2 - t1).count();
        if (++steps % 40 == 0) direction = -direction;  // down the page and back up
    }
    report(state, ours, ref);
}
BENCHMARK(BM_ScrollFrame)->Unit(benchmark::kMillisecond)->Iterations(120)->UseRealTime();

void BM_ResidentMemoryWithOnePage(benchmark::State& state) {
    Scene& s = scene();
    s.load(s.server.url("/page?memory"));
    kvtest::runMainLoopUntil([&] { return s.finished && s.pageShown(); });
    double own = 0, helpers = 0, together = 0;
    for (auto _ : state) {
        own = residentBytes(getpid());
        helpers = 0;
        std::vector<pid_t> all = kvbench::descendants(getpid());
        for (pid_t p : all) helpers += residentBytes(p);
        all.push_back(getpid());
        together = kvbench::setResidentMB(all);
    }
    constexpr double kMB = 1024.0 * 1024.0;
    state.counters["total_mb"] = (own + helpers) / kMB;
    state.counters["together_mb"] = together;
    state.counters["helpers_mb"] = helpers / kMB;
    state.counters["before_mb"] = s.ownBefore / kMB;
    state.counters["ratio"] = s.ownBefore > 0 ? (own + helpers) / s.ownBefore : 0;
}
BENCHMARK(BM_ResidentMemoryWithOnePage)->Iterations(1);

}  // namespace
