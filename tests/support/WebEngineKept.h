#pragma once
// The web engine's network process, which every page of a test program goes through, started
// once for the program rather than once a test: the engine ends it with its last view, and each
// test's views go with the test. An engine that loads nothing keeps it up for the program's life;
// it starts no page process, so the tests' counts of page processes are as they were.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "ui/WebView.h"
#include "ui/web/WebEngine.h"

namespace kvtest {

// Whether a web engine runs here (why not in *whyNot); once it does, its helper stays up.
inline bool webEngineRuns(std::string* whyNot) {
    if (!ui::WebView::isEngineAvailable(whyNot)) return false;
    struct Idle final : ui::web::WebEngineClient {
        void engineFrame(const std::uint8_t*, int, int, std::size_t) override {}
        void engineNavigation(const fnd::URLRequest&, int, bool, bool, std::function<void(bool)> decide) override {
            decide(false);
        }
        void engineResponse(const fnd::URLRequest&, const fnd::URLResponse&, bool,
                            std::function<void(ui::web::ResponseAction, const std::string&)> decide) override {
            decide(ui::web::ResponseAction::Ignore, "");
        }
        void engineDownloadFinished(const std::string&) override {}
        void engineDownloadFailed(const std::string&, const fnd::Error&) override {}
        void engineLoadStarted() override {}
        void engineLoadCommitted() override {}
        void engineLoadFinished() override {}
        void engineLoadFailed(const fnd::Error&, const std::string&) override {}
        void engineSameDocumentNavigation(const std::string&) override {}
        void engineProcessGone() override {}
    };
    // Both live as long as the program, as the local peers do.
    static auto* client = new Idle();
    static auto* engine = ui::web::WebEngine::create(*client, 1, 1, 1, "", nullptr).release();
    (void)engine;
    return true;
}

}  // namespace kvtest
