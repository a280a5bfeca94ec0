/*
 * Implements the cache-settings table: three sections holding three preference switches and one
 * button row that starts clearing. Each switch handler writes its key and calls
 * Preferences::synchronize at once, and Auto-Generation also starts or stops generation through
 * SettingsConnections. Clearing goes onClearCache, then the confirmation, then clearCache, which
 * sets clearing_, presents the popup and hands this object to ImageCacheManager as its
 * ProgressDelegate. The end comes through didFinish or the popup's Cancel, and both paths meet in
 * finishedClearCache, where clearing_ lets only the first call act.
 */
#include "settings/SettingsCacheViewController.h"

#include "core/PathUtils.h"
#include "core/Preferences.h"
#include "dialogs/AlertUtils.h"
#include "dialogs/ProgressPopupView.h"
#include "dialogs/TableViewCellUtils.h"
#include "engine/ImageCacheManager.h"
#include "fnd/Localization.h"
#include "fnd/NotificationCenter.h"
#include "online/DownloadCacheManager.h"
#include "settings/SettingsConnections.h"
#include "ui/TableViewCell.h"

namespace korvane {

namespace {
// Preference keys read when rows are built and written by the switch handlers; the same string
// must be used in both places.
constexpr const char* kShowProgress = "show_progress_of_cache_generation";
constexpr const char* kAutoGeneration = "auto_generation_cache";
constexpr const char* kAutoGenTextCache = "auto_generation_text_cache";
// Notification name posted, with this controller as sender, each time a clearing ends.
constexpr const char* kNotificationUpdatedContentsFiles = "NotificationUpdatedContentsFiles";
}  // namespace

// A clearing still running is cancelled, and the popup's delegate is cleared before dismissal so
// the popup keeps no pointer to this dying object.
SettingsCacheViewController::~SettingsCacheViewController() {
    if (clearing_) ImageCacheManager::defaultManager().cancel();
    if (progressPopupView_) {
        progressPopupView_->setDelegate(nullptr);
        progressPopupView_->dismissModalView();
    }
}

void SettingsCacheViewController::viewDidLoad() {
    SettingsBaseViewController::viewDidLoad();
    setTitle(fnd::L("Cache Settings"));
}

// Drops the switches; the next cellForRowAtIndexPath call builds each again from its stored
// preference.
void SettingsCacheViewController::viewDidUnload() {
    switchShowProgress_.reset();
    switchAutoGeneration_.reset();
    switchAutoGenTextCache_.reset();
    SettingsBaseViewController::viewDidUnload();
}

int SettingsCacheViewController::numberOfSectionsInTableView(ui::TableView&) { return 3; }

// Rows per section must match the cases in cellForRowAtIndexPath: two switches in section 0, one
// switch in section 1, the button in section 2.
int SettingsCacheViewController::numberOfRowsInSection(ui::TableView&, int section) {
    switch (section) {
        case 0: return 2;
        case 1: return 1;
        case 2: return 1;
        default: return 0;
    }
}

// Section 2, the button, has no header, only a footer.
std::optional<std::string> SettingsCacheViewController::titleForHeaderInSection(ui::TableView&, int section) {
    if (section == 0) return fnd::L("Cache Generation");
    if (section == 1) return fnd::L("Text Cache");
    return std::nullopt;
}

std::optional<std::string> SettingsCacheViewController::titleForFooterInSection(ui::TableView&, int section) {
    switch (section) {
        case 0:
            return fnd::L("If Auto-Generation is on, Korvane will perform optimization process automatically for "
                          "entire contents while system is idling.");
        case 1:
            return fnd::L("Text cache improves performance of search and URL detection. If this option is on, text "
                          "cache will be generated automatically in the optimization process, but slightly impacts "
                          "the optimization process speed. If this option is off, text cache will be generated when "
                          "searches text or detects URL for the first time.");
        case 2: return fnd::L("This action clears all caches for the following: page images, page texts, favicons.");
        default: return std::nullopt;
    }
}

// Every call makes a new switch from the stored value and replaces the field, so the field refers
// to the control of the cell most recently built. Any other index path gets null.
std::shared_ptr<ui::TableViewCell> SettingsCacheViewController::cellForRowAtIndexPath(ui::TableView&,
                                                                                      const ui::IndexPath& indexPath) {
    using Self = SettingsCacheViewController;
    if (indexPath.section == 0 && indexPath.row == 0) {
        switchShowProgress_ = makeSwitch(Preferences::getBool(kShowProgress), &Self::onShowProgress);
        return cell(fnd::L("Show Progress"), switchShowProgress_);
    }
    if (indexPath.section == 0 && indexPath.row == 1) {
        switchAutoGeneration_ = makeSwitch(Preferences::getBool(kAutoGeneration), &Self::onAutoGeneration);
        return cell(fnd::L("Auto-Generation"), switchAutoGeneration_);
    }
    if (indexPath.section == 1 && indexPath.row == 0) {
        switchAutoGenTextCache_ = makeSwitch(Preferences::getBool(kAutoGenTextCache), &Self::onAutoGenTextCache);
        // The text-cache row reuses the "Auto-Generation" title; the "Text Cache" header tells it
        // apart from row 0,1.
        return cell(fnd::L("Auto-Generation"), switchAutoGenTextCache_);
    }
    if (indexPath.section == 2 && indexPath.row == 0) return cellWithTextButton(fnd::L("Clear Cache"));
    return nullptr;
}

// Only the button row acts on selection; the switch rows act through their own handlers.
void SettingsCacheViewController::didSelectRowAtIndexPath(ui::TableView&, const ui::IndexPath& indexPath) {
    deselect(indexPath);
    if (indexPath.section == 2) onClearCache();
}

void SettingsCacheViewController::onShowProgress(ui::Control& sender) {
    Preferences::setBool(kShowProgress, switchIsOn(sender));
    Preferences::synchronize();
}

void SettingsCacheViewController::onAutoGeneration(ui::Control& sender) {
    Preferences::setBool(kAutoGeneration, switchIsOn(sender));
    Preferences::synchronize();
    // The preference is stored and flushed before generation is started or stopped.
    if (switchIsOn(sender))
        SettingsConnections::startCacheGeneration();
    else
        SettingsConnections::stopCacheGeneration();
}

void SettingsCacheViewController::onAutoGenTextCache(ui::Control& sender) {
    Preferences::setBool(kAutoGenTextCache, switchIsOn(sender));
    Preferences::synchronize();
}

void SettingsCacheViewController::onClearCache() {
    showConfirmAlert(fnd::L("Clear Cache"),
                     fnd::L("Are you sure you want to clear all caches? This action will remove all images caches, "
                            "and it will take several minutes to clear all of them."),
                     fnd::L("Clear"), later(&SettingsCacheViewController::clearCache), {});
}

// The early return makes a second confirmation while a clearing runs do nothing. Generation is
// stopped here and started again only in finishedClearCache.
void SettingsCacheViewController::clearCache() {
    if (clearing_) return;  // one clearing at a time
    clearing_ = true;
    progressPopupView_ = std::make_shared<ProgressPopupView>(fnd::L("Clearing Cache..."), this);
    progressPopupView_->presentModalView();
    SettingsConnections::stopCacheGeneration();
    // Aliasing constructor: the pointer shares ownership with shared_from_this() but points at the
    // ProgressDelegate base, so the controller stays alive for as long as the manager holds it.
    // shared_from_this() requires that a shared_ptr already owns this controller, or it throws
    // std::bad_weak_ptr.
    std::shared_ptr<ProgressDelegate> self(shared_from_this(), static_cast<ProgressDelegate*>(this));
    ImageCacheManager::defaultManager().clearCache(getCachesPath(), self);
    DownloadCacheManager::defaultManager().clearAllCache();
}

// The first call resets clearing_ and does the work; a later one returns at once. For example,
// after Cancel has ended a clearing, a didFinish that still arrives changes nothing.
void SettingsCacheViewController::finishedClearCache() {
    if (!clearing_) return;
    clearing_ = false;
    fnd::NotificationCenter::defaultCenter().post(kNotificationUpdatedContentsFiles, this);
    SettingsConnections::startCacheGeneration();
    // Moving the popup out leaves progressPopupView_ empty before dismissal, so the accessor
    // returns null from here on.
    if (auto popup = std::move(progressPopupView_)) {
        popup->setDelegate(nullptr);
        popup->dismissModalView();
    }
}

void SettingsCacheViewController::didFinish() { finishedClearCache(); }

// Cancel first stops the manager, then finishes at once without waiting for didFinish.
void SettingsCacheViewController::progressPopupViewCancel(ProgressPopupView&) {
    ImageCacheManager::defaultManager().cancel();
    finishedClearCache();
}

}  // namespace korvane
