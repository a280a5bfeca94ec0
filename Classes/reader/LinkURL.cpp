/*
 * Checks each address with the desktop hand-off test before opening it; rejected addresses are
 * logged and skipped.
 */
#include "reader/LinkURL.h"

#include "fnd/Log.h"
#include "ui/Application.h"
#include "ui/DesktopHandOff.h"

namespace korvane {

bool isFollowableLinkURL(const std::string& url) { return ui::isHandOffURL(url); }

bool followLinkURL(const std::string& url) {
    if (!isFollowableLinkURL(url)) {
        fnd::logLine("Link not followed: only http, https and mailto addresses are opened");
        return false;
    }
    // The result is whatever the application's opener reports.
    return ui::Application::shared().openURL(url);
}

}  // namespace korvane
