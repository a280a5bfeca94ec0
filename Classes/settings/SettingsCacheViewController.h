#pragma once
#include <memory>
#include <optional>
#include <string>

#include "core/ProgressDelegate.h"
#include "dialogs/ProgressPopupViewDelegate.h"
#include "settings/SettingsBaseViewController.h"

namespace korvane {

class ProgressPopupView;

// "Cache Settings": the background building of page-image and text caches, whether its progress
// shows, and clearing every cache after a confirmation. While the caches are cleared a popup
// waits with a Cancel button; Cancel stops the clearing, and the end of a clearing is handled
// once, whichever way it comes.
class SettingsCacheViewController : public SettingsBaseViewController,
                                    public ProgressDelegate,
                                    public ProgressPopupViewDelegate {
public:
    ~SettingsCacheViewController() override;

    void viewDidLoad() override;
    void viewDidUnload() override;

    int numberOfSectionsInTableView(ui::TableView& tableView) override;
    int numberOfRowsInSection(ui::TableView& tableView, int section) override;
    std::optional<std::string> titleForHeaderInSection(ui::TableView& tableView, int section) override;
    std::optional<std::string> titleForFooterInSection(ui::TableView& tableView, int section) override;
    std::shared_ptr<ui::TableViewCell> cellForRowAtIndexPath(ui::TableView& tableView,
                                                             const ui::IndexPath& indexPath) override;
    void didSelectRowAtIndexPath(ui::TableView& tableView, const ui::IndexPath& indexPath) override;

    void onShowProgress(ui::Control& sender);
    // Also starts or stops the bookshelf's cache generation at once.
    void onAutoGeneration(ui::Control& sender);
    void onAutoGenTextCache(ui::Control& sender);

    // Asks first; "Clear" runs clearCache.
    void onClearCache();
    // The popup, generation stopped, the image caches cleared in the background and the
    // download cache at once.
    void clearCache();
    // Lists reload, generation starts again, the popup goes. Once per clearing.
    void finishedClearCache();

    void didFinish() override;
    // Stops the clearing where it is.
    void progressPopupViewCancel(ProgressPopupView& popup) override;

    const std::shared_ptr<ui::Switch>& switchShowProgress() const { return switchShowProgress_; }
    const std::shared_ptr<ui::Switch>& switchAutoGeneration() const { return switchAutoGeneration_; }
    const std::shared_ptr<ui::Switch>& switchAutoGenTextCache() const { return switchAutoGenTextCache_; }
    // The popup while caches are cleared; null otherwise.
    const std::shared_ptr<ProgressPopupView>& progressPopupView() const { return progressPopupView_; }
    bool isClearing() const { return clearing_; }

private:
    std::shared_ptr<ui::Switch> switchShowProgress_;
    std::shared_ptr<ui::Switch> switchAutoGeneration_;
    std::shared_ptr<ui::Switch> switchAutoGenTextCache_;
    std::shared_ptr<ProgressPopupView> progressPopupView_;
    bool clearing_ = false;
};

}  // namespace korvane
