#pragma once
// Helpers of the web view tests: a headless phone with the view in its window, a delegate that
// records what it hears, and a main-loop pump that sleeps until the engine or the peer has news.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "fnd/RunLoop.h"
#include "fnd/URLError.h"
#include "host/HeadlessHost.h"
#include "support/HttpTestServer.h"
#include "support/MainLoopWait.h"
#include "platform/ui/UiTestHelpers.h"
#include "ui/WebView.h"

namespace webtest {

// Turns the main loop until the condition holds (false on a hang).
inline bool runUntil(const std::function<bool()>& done, std::chrono::seconds bound = kvtest::kMainLoopHangBound) {
    return kvtest::runMainLoopUntil(done, bound);
}

// The peer of all the tests of a process. The engine's network process keeps connections to it
// open after the pages are gone (it connects ahead when a link is touched), and the peer would
// wait out each of them when stopped: it lives as long as the process instead.
inline kvtest::HttpTestServer& sharedServer() {
    static auto* server = new kvtest::HttpTestServer();
    return *server;
}

struct Decision {
    std::string url;
    ui::WebViewNavigationType type;
    std::string method;
    std::string mainDocumentURL;
    bool byUser = false;  // the view's isUserNavigation while deciding
    bool taken = false;   // what takeUserNavigation answered, when the recorder takes
    bool newWindow = false;  // the view's isNewWindowNavigation while deciding
};

// Records the delegate's calls: "start", "finish", "fail <domain> <code>", "unshowable <mime>".
struct Recorder : ui::WebViewDelegate {
    std::vector<std::string> events;
    std::vector<Decision> decisions;
    std::vector<fnd::Error> errors;
    // Answers the decisions (default: let everything load).
    std::function<bool(const fnd::URLRequest&, ui::WebViewNavigationType)> decide;
    std::function<void(ui::WebView&)> onFinish;
    std::function<void(ui::WebView&, const fnd::Error&)> onFail;
    // Takes the user's input of each navigation decided (as an action that happens once per touch).
    bool takeInputs = false;

    bool webViewShouldStartLoadWithRequest(ui::WebView& v, const fnd::URLRequest& r, ui::WebViewNavigationType t) override {
        decisions.push_back({r.url().absoluteString(), t, r.httpMethod(),
                             r.mainDocumentURL() ? r.mainDocumentURL()->absoluteString() : std::string(),
                             v.isUserNavigation(), takeInputs && v.takeUserNavigation(), v.isNewWindowNavigation()});
        return decide ? decide(r, t) : true;
    }
    void webViewDidStartLoad(ui::WebView&) override { events.push_back("start"); }
    void webViewDidFinishLoad(ui::WebView& v) override {
        events.push_back("finish");
        if (onFinish) onFinish(v);
    }
    void webViewDidFailLoadWithError(ui::WebView& v, const fnd::Error& e) override {
        events.push_back("fail " + e.domain + " " + std::to_string(e.code));
        errors.push_back(e);
        if (onFail) onFail(v, e);
    }
    void webViewWebContentProcessDidTerminate(ui::WebView&) override { events.push_back("process gone"); }
    void webViewDecideUnshowableResponse(ui::WebView&, const fnd::URLRequest&, const fnd::URLResponse& r,
                                         std::function<void(std::optional<std::string>)> answer) override {
        events.push_back("unshowable " + r.mimeType());
        answer(std::nullopt);
    }

    int count(const std::string& event) const {
        int n = 0;
        for (const auto& e : events) n += e == event;
        return n;
    }
    // Ends of loads so far.
    int ends() const {
        int n = 0;
        for (const auto& e : events) n += e == "finish" || e.rfind("fail", 0) == 0;
        return n;
    }
    const Decision* lastDecisionFor(const std::string& urlPart) const {
        for (auto it = decisions.rbegin(); it != decisions.rend(); ++it)
            if (it->url.find(urlPart) != std::string::npos) return &*it;
        return nullptr;
    }
};

// A phone (scale 2 unless said otherwise) whose window shows one web view over the whole screen.
class WebViewFixture : public ::testing::Test {
protected:
    void SetUp() override {
        std::string why;
        if (!ui::WebView::isEngineAvailable(&why)) GTEST_SKIP() << "no web engine here: " << why;
        host::HeadlessOptions options;
        options.scale = 2;
        screen = std::make_unique<uitest::Screen>(options);
        web = std::make_shared<ui::WebView>(screen->window->bounds());
        web->setDelegate(&recorder);
        screen->window->addSubview(web);
        screen->host.runUntilIdle();
    }
    void TearDown() override {
        if (web) {
            web->setDelegate(nullptr);
            web->removeFromSuperview();
        }
        web.reset();
        screen.reset();
    }

    // Loads and waits for the load's end; true when it finished (not failed).
    bool load(const std::string& url) {
        const int before = recorder.ends();
        web->loadRequest(fnd::URLRequest(fnd::URL::parse(url).value()));
        if (!runUntil([&] { return recorder.ends() > before; })) return false;
        return recorder.events.back() == "finish";
    }
    bool loadHTML(const std::string& html, const std::string& base = "http://example.invalid/") {
        const int before = recorder.ends();
        web->loadHTMLString(html, fnd::URL::parse(base));
        if (!runUntil([&] { return recorder.ends() > before; })) return false;
        return recorder.events.back() == "finish";
    }
    // Waits until the page has drawn a frame that shows what the script says it should.
    bool waitForScript(const std::string& script, const std::string& expected) {
        return runUntil([&] { return web->stringByEvaluatingJavaScriptFromString(script) == expected; });
    }
    // Waits until the screen shows a colour at a point: the page is on the screen and takes input.
    bool waitForColour(gfx::Point p, int r, int g, int b) {
        return runUntil([&] { return uitest::near(screen->host.pixelAt(p), r, g, b); });
    }
    // Waits for frames to come after something changed on the page.
    bool waitForFrames(int more) {
        const auto target = web->framesReceived() + std::uint64_t(more);
        return runUntil([&] { return web->framesReceived() >= target; });
    }

    std::unique_ptr<uitest::Screen> screen;
    std::shared_ptr<ui::WebView> web;
    Recorder recorder;
};

}  // namespace webtest
