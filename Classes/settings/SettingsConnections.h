#pragma once
#include <functional>
#include <string>

namespace ui {
class ViewController;
}

namespace korvane {

// What the settings screens ask of the bookshelf, the in-app browser and the reader, which come
// up apart from them. Each of those installs its operations when it is made (or a test installs
// fakes); an operation left empty does what the comment says. Main thread only.
struct SettingsConnections {
    // Background cache generation of the bookshelf: paused while the FTP server runs, stopped
    // and started around cache clearing and the Auto-Generation switch. Empty: the bookshelf
    // screen's own operations when it is up, else nothing.
    std::function<void()> suspendGeneratingCache;
    std::function<void()> resumeGeneratingCache;
    std::function<void()> startAutoGenerationCache;
    std::function<void()> stopAutoGenerationCache;
    // The help page in the in-app browser: on a tablet over the bookshelf, on a phone presented
    // from the settings screen. Empty: the address goes to the system.
    std::function<void(const std::string& url)> openBrowser;
    std::function<void(ui::ViewController& presenter, const std::string& url)> presentModalBrowser;
    // The open book shows its tap zones. Empty: nothing.
    std::function<void()> showTapZones;

    static SettingsConnections& shared();

    // The operations, with the fall-backs above.
    static void suspendCacheGeneration();
    static void resumeCacheGeneration();
    static void startCacheGeneration();
    static void stopCacheGeneration();
    static void openHelpPage(ui::ViewController* presenter, const std::string& url, bool tablet);
    static void showReaderTapZones();
};

}  // namespace korvane
