#pragma once
#include <memory>
#include <optional>
#include <string>

#include "core/ProgressDelegate.h"
#include "dialogs/ProgressPopupViewDelegate.h"
#include "mail/MailComposer.h"
#include "shelf/CacheClearing.h"
#include "ui/ActionSheet.h"
#include "ui/DocumentInteractionController.h"
#include "ui/TableView.h"
#include "ui/ViewController.h"

namespace ui {
class BarButtonItem;
}

namespace korvane {

class BookInfoView;
class BookViewController;
class ContentInfo;
class ProgressPopupView;

// A book's information sheet ("Info"): the cover and facts of one book over a grouped table
// with "Search Related Items" (the in-app browser at an online shop's search for the book's
// name) and "Clear Cache" (after a confirmation, with a progress popup). The action button
// offers "Open In..." (the desktop's program for the file) and "Email File" (the file attached
// to a message handed to the mail program). Made for one book each time it opens; opened from
// the reader's menu and from the folder list's file rows. Main thread only.
class BookInfoViewController : public ui::ViewController,
                               public ui::TableViewDataSource,
                               public ui::TableViewDelegate,
                               public ui::ActionSheetDelegate,
                               public ui::DocumentInteractionControllerDelegate,
                               public mail::MailComposerDelegate,
                               public ProgressDelegate,
                               public ProgressPopupViewDelegate {
public:
    static constexpr double kRowHeight = 44;
    static constexpr gfx::Size kViewSize{400, 500};
    // Buttons of the action menu.
    enum ActionIndex : int { kActionOpenIn = 0, kActionEmail = 1 };

    // The three display flags are accepted and change nothing: the sheet always shows the
    // cover, a read-only name and a Close button. The reader is not owned and not used.
    BookInfoViewController(std::shared_ptr<ContentInfo> contentInfo, BookViewController* bookViewController,
                           bool showCover = true, bool allowEditingTitle = false, bool enableCloseButton = true);
    ~BookInfoViewController() override;

    // Presents the sheet in a new navigation controller, modally and animated; as a form sheet
    // on a tablet.
    void presentFromController(ui::ViewController& controller);

    void loadView() override;
    void viewDidLoad() override;
    void viewDidUnload() override;
    void viewWillAppear(bool animated) override;
    bool shouldAutorotateToInterfaceOrientation(ui::InterfaceOrientation orientation) override;
    void didRotateFromInterfaceOrientation(ui::InterfaceOrientation from) override;

    // ---- table ----
    int numberOfSectionsInTableView(ui::TableView& tableView) override;
    int numberOfRowsInSection(ui::TableView& tableView, int section) override;
    std::optional<double> heightForRowAtIndexPath(ui::TableView& tableView, const ui::IndexPath& indexPath) override;
    std::shared_ptr<ui::View> viewForHeaderInSection(ui::TableView& tableView, int section) override;
    std::optional<double> heightForHeaderInSection(ui::TableView& tableView, int section) override;
    std::shared_ptr<ui::TableViewCell> cellForRowAtIndexPath(ui::TableView& tableView,
                                                             const ui::IndexPath& indexPath) override;
    void didSelectRowAtIndexPath(ui::TableView& tableView, const ui::IndexPath& indexPath) override;

    // ---- actions ----
    // Closes the open menus, then dismisses the sheet (or goes back, when it was pushed).
    void onClose();
    void onAction();
    void actionSheetClickedButtonAtIndex(ui::ActionSheet& sheet, int index) override;
    void openIn();
    void emailFile();
    void searchRelatedItems();
    void onClearCache();
    void clearCache();
    void finishedClearCache();
    // The shop search the "Search Related Items" row opens.
    std::string relatedItemsURL() const;

    void willBeginSendingToApplication(ui::DocumentInteractionController& controller,
                                       const std::string& application) override;
    void didEndSendingToApplication(ui::DocumentInteractionController& controller,
                                    const std::string& application) override;
    void mailComposerDidFinish(mail::MailComposer& composer, mail::ComposeResult result,
                               const fnd::Error* error) override;
    void didFinish() override;
    void progressPopupViewCancel(ProgressPopupView& popup) override;

    const std::shared_ptr<ContentInfo>& contentInfo() const { return contentInfo_; }
    BookViewController* bookViewController() const { return bookViewController_; }
    bool enableCloseButton() const { return enableCloseButton_; }
    const std::shared_ptr<ui::View>& baseView() const { return baseView_; }
    const std::shared_ptr<BookInfoView>& infoView() const { return infoView_; }
    const std::shared_ptr<ui::TableView>& tableView() const { return tableView_; }
    const std::shared_ptr<ui::BarButtonItem>& buttonClose() const { return buttonClose_; }
    const std::shared_ptr<ui::BarButtonItem>& buttonAction() const { return buttonAction_; }
    const std::shared_ptr<ui::ActionSheet>& actionSheet() const { return actionSheet_; }
    const std::shared_ptr<ui::DocumentInteractionController>& documentInteractionController() const {
        return documentInteractionController_;
    }
    const std::shared_ptr<ProgressPopupView>& progressPopupView() const { return cacheClearing_.popup(); }

private:
    void closeMenus(bool animated);

    std::shared_ptr<ui::View> baseView_;
    std::shared_ptr<BookInfoView> infoView_;
    std::shared_ptr<ContentInfo> contentInfo_;
    BookViewController* bookViewController_ = nullptr;
    std::shared_ptr<ui::BarButtonItem> buttonClose_;
    std::shared_ptr<ui::BarButtonItem> buttonAction_;
    bool enableCloseButton_ = true;
    std::shared_ptr<ui::ActionSheet> actionSheet_;
    std::shared_ptr<ui::DocumentInteractionController> documentInteractionController_;
    CacheClearing cacheClearing_;
    std::shared_ptr<ui::TableView> tableView_;
    std::shared_ptr<mail::MailComposer> mailComposer_;
};

}  // namespace korvane
