/*
 * Shows an action sheet that offers to open the controller's file with the desktop's default
 * program, and hands the file over through openFileOnDesktop when that choice is made. The
 * controller owns both the sheet and a MenuHandler. The handler notes on click whether a
 * non-cancel button was chosen and acts only on dismissal, after the controller has dropped the
 * sheet and told its delegate. Delegate calls come in the order will-present, did-dismiss, then
 * will-begin and did-end sending.
 */
#include "ui/DocumentInteractionController.h"

#include <filesystem>

#include "fnd/ChildProcess.h"
#include "fnd/Localization.h"
#include "fnd/Log.h"
#include "ui/ActionSheet.h"
#include "ui/DesktopHandOff.h"

namespace ui {

// The menu's choices come back here.
class DocumentInteractionController::MenuHandler : public ActionSheetDelegate {
public:
    explicit MenuHandler(DocumentInteractionController& owner) : owner_(owner.weak_from_this()) {}
    void actionSheetClickedButtonAtIndex(ActionSheet& sheet, int index) override {
        // A negative index or the cancel button counts as no choice; the only other button is the
        // open choice.
        picked_ = index >= 0 && index != sheet.cancelButtonIndex();
    }
    void actionSheetDidDismissWithButtonIndex(ActionSheet&, int) override {
        auto owner = owner_.lock();
        if (!owner) return;
        // Read before the delegate runs, because the delegate may present a new menu, which
        // replaces handler_ and destroys this handler; the local owner keeps the controller alive
        // meanwhile.
        const bool picked = picked_;
        owner->menu_.reset();
        if (owner->delegate_) owner->delegate_->documentInteractionControllerDidDismissOpenInMenu(*owner);
        if (picked) owner->send();
    }

private:
    std::weak_ptr<DocumentInteractionController> owner_;
    bool picked_ = false;
};

std::shared_ptr<DocumentInteractionController> DocumentInteractionController::interactionControllerWithURL(fnd::URL url) {
    return std::make_shared<DocumentInteractionController>(std::move(url));
}

DocumentInteractionController::DocumentInteractionController(fnd::URL url) : url_(std::move(url)) {}

DocumentInteractionController::~DocumentInteractionController() {
    if (menu_) {
        // Unhooked first, so dismissing the sheet during destruction calls nothing back into this
        // controller.
        menu_->setDelegate(nullptr);
        menu_->dismissWithClickedButtonIndex(-1, false);
    }
}

std::string DocumentInteractionController::applicationName() { return kOpenProgram; }

bool DocumentInteractionController::canOffer() const {
    std::error_code ec;
    // The error_code overload makes an unreadable path simply not offerable, instead of throwing.
    return url_.isFileURL() && std::filesystem::is_regular_file(url_.path(), ec) && fnd::programExists(kOpenProgram);
}

std::shared_ptr<ActionSheet> DocumentInteractionController::makeMenu() {
    // Any earlier menu is dismissed through its cancel index before its handler is replaced.
    dismissMenuAnimated(false);
    handler_ = std::make_unique<MenuHandler>(*this);
    menu_ = std::make_shared<ActionSheet>(std::nullopt, handler_.get(), fnd::L("Cancel"), std::nullopt,
                                          std::vector<std::string>{fnd::L("Open with Default Application")});
    if (delegate_) delegate_->documentInteractionControllerWillPresentOpenInMenu(*this);
    return menu_;
}

bool DocumentInteractionController::presentOpenInMenuFromBarButtonItem(BarButtonItem& item, bool animated) {
    if (!canOffer()) return false;
    makeMenu()->showFromBarButtonItem(item, animated);
    return true;
}

bool DocumentInteractionController::presentOpenInMenuFromRect(const gfx::Rect& rect, View* view, bool animated) {
    if (!canOffer()) return false;
    makeMenu()->showFromRect(rect, view, animated);
    return true;
}

void DocumentInteractionController::dismissMenuAnimated(bool animated) {
    if (menu_) menu_->dismissWithClickedButtonIndex(menu_->cancelButtonIndex(), animated);
}

bool DocumentInteractionController::isMenuVisible() const { return menu_ && menu_->isVisible(); }

ActionSheet* DocumentInteractionController::menu() const { return menu_ && menu_->isVisible() ? menu_.get() : nullptr; }

void DocumentInteractionController::send() {
    const std::string app = applicationName();
    if (delegate_) delegate_->willBeginSendingToApplication(*this, app);
    std::weak_ptr<DocumentInteractionController> weak = weak_from_this();
    // Held weakly, so a controller dropped before the program exits hears nothing.
    auto end = [weak, app](HandOffResult) {
        auto self = weak.lock();
        if (self && self->delegate_) self->delegate_->didEndSendingToApplication(*self, app);
    };
    // The file can vanish between canOffer and now; the refused hand-off then ends at once with
    // Failed, so the delegate is not left after willBegin.
    if (!openFileOnDesktop(url_.path(), end)) end(HandOffResult::Failed);
}

}  // namespace ui
