/*
 * Runs one cache clearing at a time, and popup_ is its only state. start sets popup_ and shows the
 * modal popup. finish and abandon each move popup_ out before doing anything else, so a second
 * call of either finds it null and returns at once. Between start and the end, the shelf's
 * automatic cover generation stays stopped.
 */
#include "shelf/CacheClearing.h"

#include "dialogs/ProgressPopupView.h"
#include "engine/ImageCacheManager.h"
#include "fnd/Localization.h"
#include "fnd/NotificationCenter.h"
#include "online/DownloadContent.h"
#include "shelf/BookshelfViewController.h"

namespace korvane {

void CacheClearing::start(const std::string& cacheDirectory, ProgressPopupViewDelegate* popupDelegate,
                          std::weak_ptr<ProgressDelegate> progress, std::function<bool(const std::string&)> keep) {
    if (popup_) return;
    popup_ = std::make_shared<ProgressPopupView>(fnd::L("Clearing Cache..."), popupDelegate);
    popup_->presentModalView();
    // Automatic cover generation is stopped before the clearer starts, and only finish starts it
    // again; abandon does not.
    if (BookshelfViewController* shelf = BookshelfViewController::get()) shelf->stopAutoGenerationCache();
    ImageCacheManager::defaultManager().clearCache(cacheDirectory, std::move(progress), std::move(keep));
}

void CacheClearing::finish(const void* sender) {
    // Once per clearing: a finish that arrives after Cancel ended it changes nothing.
    if (!popup_) return;
    ImageCacheManager::defaultManager().cancel();
    fnd::NotificationCenter::defaultCenter().post(DownloadContent::kNotificationUpdatedContentsFiles, sender);
    if (BookshelfViewController* shelf = BookshelfViewController::get()) shelf->startAutoGenerationCache();
    // popup_ is emptied before the popup is dismissed, so running() already answers false while
    // the dismissal runs.
    auto popup = std::move(popup_);
    popup->dismissModalView();
}

void CacheClearing::abandon() {
    if (!popup_) return;
    auto popup = std::move(popup_);
    // The delegate is cleared before dismissal, so the dismissed popup no longer calls its former
    // delegate.
    popup->setDelegate(nullptr);
    popup->dismissModalView();
}

}  // namespace korvane
