/*
 * Runs a book's information sheet: presentFromController wraps it in a new navigation controller,
 * loadView builds a grouped table inside a base view, and viewDidLoad adds the Close and action
 * buttons and the BookInfoView that heads the first of the table's two one-row sections. Selecting
 * a row opens the shop search in the in-app browser or asks before clearing the book's cache. The
 * action button leads through an action sheet to the open-in menu or a mail composer; each is held
 * in one member and detached from this controller before it is replaced or dropped.
 */
#include "reader/BookInfoViewController.h"

#include "core/ContentInfo.h"
#include "core/DeviceUtils.h"
#include "core/FileUtil.h"
#include "core/KorvaneAppDelegate.h"
#include "core/PathUtils.h"
#include "core/ShopSearch.h"
#include "core/ThemeManager.h"
#include "dialogs/AlertUtils.h"
#include "dialogs/ProgressPopupView.h"
#include "dialogs/TableViewCellUtils.h"
#include "fnd/Files.h"
#include "fnd/Strings.h"
#include "fnd/Localization.h"
#include "fnd/URL.h"
#include "online/WebBrowserViewController.h"
#include "reader/BookInfoView.h"
#include "shelf/BookshelfViewController.h"
#include "ui/BarButtonItem.h"
#include "ui/NavigationController.h"
#include "ui/TableViewCell.h"

namespace korvane {

BookInfoViewController::BookInfoViewController(std::shared_ptr<ContentInfo> contentInfo,
                                               BookViewController* bookViewController, bool /*showCover*/,
                                               bool /*allowEditingTitle*/, bool enableCloseButton)
    : contentInfo_(std::move(contentInfo)), bookViewController_(bookViewController),
      enableCloseButton_(enableCloseButton) {}

BookInfoViewController::~BookInfoViewController() {
    // Each object that was handed this controller as its delegate is detached here, since it may
    // outlive the controller; open menus are dismissed without animation.
    closeMenus(false);
    if (mailComposer_) mailComposer_->setDelegate(nullptr);
    cacheClearing_.abandon();
    if (tableView_) {
        tableView_->setDataSource(nullptr);
        tableView_->setDelegate(nullptr);
    }
}

void BookInfoViewController::presentFromController(ui::ViewController& controller) {
    // shared_from_this needs the controller to be owned by a shared_ptr already; the new
    // navigation controller holds it as its root.
    auto navigation = std::make_shared<ui::NavigationController>(shared_from_this());
    if (isTablet()) navigation->setModalPresentationStyle(ui::ModalPresentationStyle::FormSheet);
    controller.presentModalViewController(navigation, true);
}

void BookInfoViewController::loadView() {
    // The 400 by 500 base view resizes with its container, and the table fills it and resizes the
    // same way.
    baseView_ = std::make_shared<ui::View>(gfx::Rect(gfx::Point(), kViewSize));
    baseView_->setAutoresizingMask(ui::kAutoresizingFlexibleWidth | ui::kAutoresizingFlexibleHeight);
    tableView_ = std::make_shared<ui::TableView>(baseView_->bounds(), ui::TableViewStyle::Grouped);
    tableView_->setAutoresizingMask(ui::kAutoresizingFlexibleWidth | ui::kAutoresizingFlexibleHeight);
    tableView_->setDataSource(this);
    tableView_->setDelegate(this);
    baseView_->addSubview(tableView_);
    setView(baseView_);
}

void BookInfoViewController::viewDidLoad() {
    setTitle(fnd::L("Info"));
    // The buttons capture only a weak pointer, so the navigation item holding them does not keep
    // the sheet alive, and a tap after it is gone does nothing. The cast is needed because
    // weak_from_this yields the ViewController base.
    std::weak_ptr<ui::ViewController> weak = weak_from_this();
    auto call = [weak](void (BookInfoViewController::*action)()) {
        return [weak, action](ui::BarButtonItem&) {
            if (auto self = weak.lock()) (static_cast<BookInfoViewController&>(*self).*action)();
        };
    };
    buttonClose_ = ui::BarButtonItem::withTitle(fnd::L("Close"), ui::BarButtonItemStyle::Bordered,
                                                call(&BookInfoViewController::onClose));
    buttonAction_ = ui::BarButtonItem::withSystemItem(ui::BarButtonSystemItem::Action,
                                                      call(&BookInfoViewController::onAction));
    navigationItem().setLeftBarButtonItem(buttonClose_);
    navigationItem().setRightBarButtonItem(buttonAction_);
    // The height of 100 is only a start: the view sets its own height from its content, and
    // heightForHeaderInSection reads it.
    infoView_ = std::make_shared<BookInfoView>(gfx::Rect(0, 0, 320, 100), contentInfo_);
}

void BookInfoViewController::viewDidUnload() {
    navigationItem().setLeftBarButtonItem(nullptr);
    navigationItem().setRightBarButtonItem(nullptr);
    buttonClose_.reset();
    buttonAction_.reset();
    // The table is told to forget this controller before it is released, as in the destructor.
    if (tableView_) {
        tableView_->setDataSource(nullptr);
        tableView_->setDelegate(nullptr);
    }
    tableView_.reset();
    infoView_.reset();
    baseView_.reset();
    setTitle({});
}

void BookInfoViewController::viewWillAppear(bool) {
    if (ui::NavigationController* navigation = navigationController()) {
        navigation->setNavigationBarHidden(false, false);
        navigation->setToolbarHidden(true, false);
        ThemeManager::setNavigationBarTheme(&navigation->navigationBar(), false);
        ThemeManager::setToolbarTheme(&navigation->toolbar(), false);
    }
    // Selecting Search Related Items leaves its row selected while the browser is up, so rows are
    // unselected when the sheet comes back.
    if (tableView_)
        for (const auto& cell : tableView_->visibleCells()) cell->setSelected(false);
}

bool BookInfoViewController::shouldAutorotateToInterfaceOrientation(ui::InterfaceOrientation orientation) {
    return isOrientationAllowed(static_cast<InterfaceOrientation>(orientation));
}

void BookInfoViewController::didRotateFromInterfaceOrientation(ui::InterfaceOrientation) {
    // Reloading asks again for every row and header height after the turn.
    if (tableView_) tableView_->reloadData();
}

// ---- table ----

int BookInfoViewController::numberOfSectionsInTableView(ui::TableView&) { return 2; }

int BookInfoViewController::numberOfRowsInSection(ui::TableView&, int) { return 1; }

std::optional<double> BookInfoViewController::heightForRowAtIndexPath(ui::TableView&, const ui::IndexPath&) {
    return kRowHeight;
}

std::shared_ptr<ui::View> BookInfoViewController::viewForHeaderInSection(ui::TableView&, int section) {
    // Only the first section has a header, the info view; the second shows just its Clear Cache
    // row.
    return section == 0 ? std::static_pointer_cast<ui::View>(infoView_) : nullptr;
}

std::optional<double> BookInfoViewController::heightForHeaderInSection(ui::TableView&, int section) {
    // Without an info view, as after viewDidUnload, the table's default header height applies.
    if (section == 0 && infoView_) return infoView_->frame().size.height;
    return std::nullopt;
}

std::shared_ptr<ui::TableViewCell> BookInfoViewController::cellForRowAtIndexPath(ui::TableView&,
                                                                                 const ui::IndexPath& indexPath) {
    if (indexPath.section == 0) return cellWithTextAndDisclosure(fnd::L("Search Related Items"));
    return cellWithTextButton(fnd::L("Clear Cache"));
}

void BookInfoViewController::didSelectRowAtIndexPath(ui::TableView& table, const ui::IndexPath& indexPath) {
    if (indexPath.section == 0) {
        searchRelatedItems();
    } else {
        // Only the Clear Cache row is deselected here; the search row is left to viewWillAppear.
        table.deselectRowAtIndexPath(indexPath, false);
        onClearCache();
    }
}

// ---- the action menu ----

void BookInfoViewController::closeMenus(bool animated) {
    if (actionSheet_) {
        // The member is emptied and the delegate cut before dismissing, so the dismissal cannot
        // reach actionSheetClickedButtonAtIndex and start an action.
        auto sheet = std::move(actionSheet_);
        sheet->setDelegate(nullptr);
        if (sheet->isVisible()) sheet->dismissWithClickedButtonIndex(sheet->cancelButtonIndex(), animated);
    }
    if (documentInteractionController_) {
        // The open-in menu is handled the same way: taken out of its member, detached, then
        // dismissed.
        auto menu = std::move(documentInteractionController_);
        menu->setDelegate(nullptr);
        menu->dismissMenuAnimated(animated);
    }
}

void BookInfoViewController::onAction() {
    closeMenus(true);
    // The titles must stay in ActionIndex order; a click on any index other than kActionOpenIn or
    // kActionEmail does nothing.
    actionSheet_ = std::make_shared<ui::ActionSheet>(std::nullopt, this, fnd::L("Cancel"), std::nullopt,
                                                     std::vector<std::string>{fnd::L("Open In..."), fnd::L("Email File")});
    if (buttonAction_) actionSheet_->showFromBarButtonItem(*buttonAction_, true);
}

void BookInfoViewController::actionSheetClickedButtonAtIndex(ui::ActionSheet& sheet, int index) {
    // A click from an older sheet still runs its action, but only the current sheet is released.
    if (&sheet == actionSheet_.get()) actionSheet_.reset();
    if (index == kActionOpenIn)
        openIn();
    else if (index == kActionEmail)
        emailFile();
}

void BookInfoViewController::openIn() {
    // A menu left from an earlier tap is detached and closed before a new one replaces it.
    if (documentInteractionController_) {
        documentInteractionController_->setDelegate(nullptr);
        documentInteractionController_->dismissMenuAnimated(false);
    }
    documentInteractionController_ =
        ui::DocumentInteractionController::interactionControllerWithURL(fnd::URL::fileURL(contentInfo_->path()));
    documentInteractionController_->setDelegate(this);
    // A false result means no program offered to open the file, and the alert says so; the alert
    // also shows when there is no action button.
    if (!buttonAction_ || !documentInteractionController_->presentOpenInMenuFromBarButtonItem(*buttonAction_, true))
        showAlert(fnd::L("Open In..."), fnd::L("There is no application to open this file."));
}

void BookInfoViewController::willBeginSendingToApplication(ui::DocumentInteractionController&, const std::string&) {
    BookshelfViewController* shelf = BookshelfViewController::get();
    // The busy indicator goes over the bookshelf's view when that is loaded, else over this
    // sheet's view; with neither, none is opened.
    ui::View* cover = shelf && shelf->viewIfLoaded() ? shelf->viewIfLoaded() : viewIfLoaded();
    if (cover) KorvaneAppDelegate::openIndicator(*cover, fnd::L("Sending the file."));
}

void BookInfoViewController::didEndSendingToApplication(ui::DocumentInteractionController&, const std::string&) {
    KorvaneAppDelegate::closeIndicator();
}

void BookInfoViewController::emailFile() {
    if (!mail::MailComposer::canSendMail()) {
        showAlert(fnd::L("Unable to Send Email"), fnd::L("Please setup your email account on this device."));
        return;
    }
    const std::string path = contentInfo_->path();
    const std::string name = fnd::lastPathComponent(path);
    // The whole file is read into memory for the attachment; a failed read alerts instead of
    // opening the composer.
    auto data = fnd::readFile(path);
    if (!data) {
        showAlert(fnd::L("Email File"), fnd::L("The file could not be read."));
        return;
    }
    // An earlier composer is detached before it is replaced, so its finish is not delivered here.
    if (mailComposer_) mailComposer_->setDelegate(nullptr);
    mailComposer_ = std::make_shared<mail::MailComposer>();
    mailComposer_->setDelegate(this);
    mailComposer_->setSubject(name);
    // The subject and the attachment's name are both the file name; an unknown type is sent as
    // octet-stream.
    mailComposer_->addAttachmentData(std::string(data->begin(), data->end()), FileUtil::getMIMEType(path).value_or(kMIMETypeOctetStream),
                                     name);
    mailComposer_->present();
}

void BookInfoViewController::mailComposerDidFinish(mail::MailComposer& composer, mail::ComposeResult,
                                                   const fnd::Error*) {
    // Only the current composer is released; a finish from an earlier one is ignored.
    if (&composer == mailComposer_.get()) {
        mailComposer_->setDelegate(nullptr);
        mailComposer_.reset();
    }
}

// ---- related items ----

std::string BookInfoViewController::relatedItemsURL() const {
    return getShopSearchURL(contentInfo_ ? contentInfo_->name() : std::string());
}

void BookInfoViewController::searchRelatedItems() {
    WebBrowserViewController::presentModalBrowser(*this, fnd::URL::parse(relatedItemsURL()), nullptr);
}

// ---- clearing the cache ----

void BookInfoViewController::onClearCache() {
    std::weak_ptr<ui::ViewController> weak = weak_from_this();
    showConfirmAlert(fnd::L("Clear Cache"), fnd::L("Are you sure you want to clear the cache of this file?"),
                     fnd::L("Clear"),
                     [weak] {
                         // Only the confirm button clears; the weak pointer makes a confirmation
                         // after the sheet is gone do nothing.
                         if (auto self = weak.lock()) static_cast<BookInfoViewController&>(*self).clearCache();
                     },
                     {});
}

void BookInfoViewController::clearCache() {
    // An aliasing shared_ptr: it shares the controller's ownership but points at its
    // ProgressDelegate base, for the clearing to hold.
    std::shared_ptr<ProgressDelegate> self(weak_from_this().lock(), static_cast<ProgressDelegate*>(this));
    // Starts on the cache folder of the book's path, or on an empty path when there is none, with
    // this controller passed as well.
    cacheClearing_.start(getCacheDirectoryOfPath(contentInfo_->path()).value_or(std::string()), this, self);
}

// Both the end of the clearing (didFinish) and a cancel on the progress popup end up here.
void BookInfoViewController::finishedClearCache() { cacheClearing_.finish(this); }

void BookInfoViewController::didFinish() { finishedClearCache(); }

void BookInfoViewController::progressPopupViewCancel(ProgressPopupView&) { finishedClearCache(); }

// ---- closing ----

void BookInfoViewController::onClose() {
    // Open menus are closed first, without animation, so none is left over the screen that
    // remains.
    closeMenus(false);
    // Pushed onto the reading screen's stack (the phone's menu does that), the sheet goes back
    // to the page: a dismissal there would take the reading screen away with it.
    ui::NavigationController* navigation = navigationController();
    if (navigation && navigation->viewControllers().size() > 1 && navigation->topViewController() == this) {
        navigation->popViewController(true);
        return;
    }
    // Otherwise the sheet was presented modally, as presentFromController does, and is dismissed
    // with animation.
    dismissModalViewController(true);
}

}  // namespace korvane
