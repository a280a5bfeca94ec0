#pragma once
#include <memory>
#include <optional>
#include <string>

#include "ui/TableView.h"
#include "ui/TextField.h"
#include "ui/ViewController.h"

namespace korvane {

class TextFieldViewController;

// What the one-field text screen reports. The defaults do nothing.
class TextFieldViewDelegate {
public:
    virtual ~TextFieldViewDelegate() = default;
    // Done (or the return key) with a non-empty text; the screen stays until the delegate closes it.
    virtual void textFieldViewControllerOnEnter(TextFieldViewController& controller, const std::string& text) {
        (void)controller, (void)text;
    }
    // Cancel; the screen closes itself.
    virtual void textFieldViewControllerOnCancel(TextFieldViewController& controller) { (void)controller; }
};

// A modal screen with one text field, for new folder names and renames: a grouped table of one
// row in a navigation controller with Cancel and Done. The field takes the focus once the screen
// is up. An empty text is not entered. Main thread only.
class TextFieldViewController : public ui::ViewController,
                                public ui::TableViewDataSource,
                                public ui::TableViewDelegate,
                                public ui::TextFieldDelegate {
public:
    TextFieldViewController(TextFieldViewDelegate* delegate, const std::string& title,
                            const std::optional<std::string>& placefolder,
                            const std::optional<std::string>& defaultString);
    ~TextFieldViewController() override;

    TextFieldViewDelegate* delegate() const { return delegate_; }
    void setDelegate(TextFieldViewDelegate* delegate) { delegate_ = delegate; }  // not owned
    // The field, made on first use.
    ui::TextField& textFolderName();
    ui::TableView* tableView() const { return tableView_.get(); }

    // Wraps the screen in a navigation controller presented from the controller (a form sheet on
    // a tablet), animated.
    void presentFromController(ui::ViewController& controller);

    void onEnter();
    void onCancel();

    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    bool shouldAutorotateToInterfaceOrientation(ui::InterfaceOrientation orientation) override;

    int numberOfRowsInSection(ui::TableView& tableView, int section) override;
    std::shared_ptr<ui::TableViewCell> cellForRowAtIndexPath(ui::TableView& tableView,
                                                             const ui::IndexPath& indexPath) override;
    std::optional<std::string> titleForHeaderInSection(ui::TableView& tableView, int section) override;
    bool textFieldShouldReturn(ui::TextField& field) override;

private:
    TextFieldViewDelegate* delegate_ = nullptr;
    std::shared_ptr<ui::TableView> tableView_;
    std::shared_ptr<ui::TextField> textFolderName_;
    std::optional<std::string> placefolder_;
    std::optional<std::string> defaultString_;
};

}  // namespace korvane
