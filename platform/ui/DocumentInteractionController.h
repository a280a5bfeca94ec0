#pragma once
#include <memory>
#include <string>

#include "fnd/URL.h"
#include "gfx/Geometry.h"

namespace ui {

class ActionSheet;
class BarButtonItem;
class DocumentInteractionController;
class View;

// Told about the "Open In" menu and the hand-off. Not owned; all optional.
class DocumentInteractionControllerDelegate {
public:
    virtual ~DocumentInteractionControllerDelegate() = default;
    virtual void documentInteractionControllerWillPresentOpenInMenu(DocumentInteractionController&) {}
    virtual void documentInteractionControllerDidDismissOpenInMenu(DocumentInteractionController&) {}
    virtual void willBeginSendingToApplication(DocumentInteractionController&, const std::string& /*application*/) {}
    // Always follows a will-begin, whether or not the other program took the file (the failure
    // is logged), so whatever waits for the end is never left waiting.
    virtual void didEndSendingToApplication(DocumentInteractionController&, const std::string& /*application*/) {}
};

// Offers a file to another application: the "Open In" menu lists the desktop's default
// application for the file (kOpenProgram with the file's path as its one argument); picking it
// hands the file over. A menu is an action sheet from the item, rectangle or view given (a
// popover on a tablet). Main thread only.
class DocumentInteractionController : public std::enable_shared_from_this<DocumentInteractionController> {
public:
    static std::shared_ptr<DocumentInteractionController> interactionControllerWithURL(fnd::URL url);
    explicit DocumentInteractionController(fnd::URL url);
    ~DocumentInteractionController();

    const fnd::URL& url() const { return url_; }
    void setURL(fnd::URL url) { url_ = std::move(url); }
    // The file's name (the URL's last path component).
    std::string name() const { return url_.lastPathComponent(); }
    DocumentInteractionControllerDelegate* delegate() const { return delegate_; }
    void setDelegate(DocumentInteractionControllerDelegate* d) { delegate_ = d; }

    // False (and no menu) when the URL is not of an existing file or there is no program to
    // hand it to.
    bool presentOpenInMenuFromBarButtonItem(BarButtonItem& item, bool animated);
    bool presentOpenInMenuFromRect(const gfx::Rect& rect, View* view, bool animated);
    void dismissMenuAnimated(bool animated);
    bool isMenuVisible() const;
    // The menu's sheet while it is shown (for tests), else null.
    ActionSheet* menu() const;

    // The name the delegate hears for the desktop's default application.
    static std::string applicationName();

private:
    class MenuHandler;
    bool canOffer() const;
    std::shared_ptr<ActionSheet> makeMenu();
    void send();

    fnd::URL url_;
    DocumentInteractionControllerDelegate* delegate_ = nullptr;
    std::shared_ptr<ActionSheet> menu_;
    std::unique_ptr<MenuHandler> handler_;
};

}  // namespace ui
