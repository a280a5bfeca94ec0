// The web engine's module (libkv_webengine.so): found beside the program in the build tree, and
// a web view that cannot load it fails its loads and says why instead of stopping the program.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "WebViewTestSupport.h"
#include "fnd/Module.h"
#include "fnd/URLError.h"
#include "support/TestSupport.h"
#include "ui/web/WebEngine.h"

namespace {

TEST(WebEngineModule, LoadsFromTheLibFolderOfTheBuild) {
    std::string why;
    EXPECT_TRUE(ui::web::WebEngine::isModuleLoadable(&why)) << why;
}

// In a process of its own (the module loads once per process): a folder without the module. The
// folder lives inside the statement, so it is gone before _Exit, which runs no destructor.
TEST(WebEngineModuleDeathTest, WithoutTheModuleAWebViewFailsItsLoadsAndSaysWhy) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            bool ok = false;
            {
                kvtest::TempDir empty;
                ::setenv("KV_MODULE_DIR", empty.str().c_str(), 1);
                std::string why;
                const bool available = ui::WebView::isEngineAvailable(&why);
                uitest::Screen screen;
                auto web = std::make_shared<ui::WebView>(screen.window->bounds());
                webtest::Recorder recorder;
                web->setDelegate(&recorder);
                screen.window->addSubview(web);
                web->loadHTMLString("<p>never shown</p>", fnd::URL::parse("http://example.invalid/"));
                const bool ended = webtest::runUntil([&] { return recorder.ends() > 0; });
                const std::string failure = "fail " + std::string(fnd::kURLErrorDomain) + " " +
                                            std::to_string(int(fnd::URLErrorCode::CannotLoadFromNetwork));
                const bool failed = ended && recorder.events == std::vector<std::string>{failure};
                web->setDelegate(nullptr);
                const bool saidWhy =
                    why.find("cannot load libkv_webengine.so: not found in " + empty.str()) != std::string::npos;
                ok = !available && failed && saidWhy;
            }
            std::fflush(nullptr);
            std::_Exit(ok ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "WebView: no web engine: cannot load libkv_webengine\\.so: not found in ");
}

}  // namespace
