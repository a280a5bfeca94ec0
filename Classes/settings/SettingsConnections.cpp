/*
 * Routes each settings request to a hook installed on one process-wide instance and falls back
 * when that hook is empty. Cache start and stop fall back to the bookshelf controller if
 * BookshelfViewController::get() returns one, and help pages fall back to the system URL opener.
 */
#include "settings/SettingsConnections.h"

#include "shelf/BookshelfViewController.h"
#include "ui/Application.h"

namespace korvane {

SettingsConnections& SettingsConnections::shared() {
    static SettingsConnections* connections = new SettingsConnections();  // lives until exit
    return *connections;
}

void SettingsConnections::suspendCacheGeneration() {
    if (shared().suspendGeneratingCache) shared().suspendGeneratingCache();
}

void SettingsConnections::resumeCacheGeneration() {
    if (shared().resumeGeneratingCache) shared().resumeGeneratingCache();
}

void SettingsConnections::startCacheGeneration() {
    if (shared().startAutoGenerationCache)
        shared().startAutoGenerationCache();
    else if (BookshelfViewController* shelf = BookshelfViewController::get())
        shelf->startAutoGenerationCache();
}

void SettingsConnections::stopCacheGeneration() {
    if (shared().stopAutoGenerationCache)
        shared().stopAutoGenerationCache();
    else if (BookshelfViewController* shelf = BookshelfViewController::get())
        shelf->stopAutoGenerationCache();
}

// Traced cases: tablet with openBrowser installed opens in-app; tablet without it goes to openURL;
// phone with a presenter and presentModalBrowser installed presents modally; phone with a null
// presenter goes to openURL even when the hook exists.
void SettingsConnections::openHelpPage(ui::ViewController* presenter, const std::string& url, bool tablet) {
    if (tablet && shared().openBrowser) {
        shared().openBrowser(url);
    } else if (!tablet && presenter && shared().presentModalBrowser) {
        shared().presentModalBrowser(*presenter, url);
    } else {
        ui::Application::shared().openURL(url);
    }
}

void SettingsConnections::showReaderTapZones() {
    if (shared().showTapZones) shared().showTapZones();
}

}  // namespace korvane
