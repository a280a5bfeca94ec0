#pragma once
#include <memory>
#include <optional>
#include <string>

#include "settings/PrefPanelDelegate.h"
#include "settings/PrefPanelReader.h"
#include "settings/PrefPanelSpecifierDelegate.h"
#include "ui/TableView.h"
#include "ui/TextField.h"
#include "ui/ViewController.h"

namespace korvane {

// One settings-bundle page as a grouped table: a section per group, a row per specifier drawn
// by the cell of its type. Child panes push further pages (or what the owner gives for one with
// a key), multi-value rows push the pick-one table, title-value rows with an address open it,
// and button rows tell the owner. The page reads its values again each time it comes into view.
// Controllers are shared objects (std::make_shared). Main thread only.
class PrefPanelViewController : public ui::ViewController,
                                public ui::TableViewDataSource,
                                public ui::TableViewDelegate,
                                public ui::TextFieldDelegate,
                                public PrefPanelSpecifierDelegate {
public:
    static constexpr double kRootFooterHeight = 128;

    // The page named `file` ("Root" when none).
    explicit PrefPanelViewController(std::optional<std::string> file = std::nullopt);
    ~PrefPanelViewController() override;

    // The navigation controller goes away from its presenter, animated.
    void dismissModalView();
    // A Done button at the right of the bar that does dismissModalView.
    void addDoneButton();

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    bool shouldAutorotateToInterfaceOrientation(ui::InterfaceOrientation orientation) override;

    void textFieldDidBeginEditing(ui::TextField& field) override;
    bool textFieldShouldReturn(ui::TextField& field) override;
    // Nothing listens for the keyboard: the table stays as it is while it shows.
    void registerForKeyboardNotifications() {}

    void settingsSpecifierUpdated(PrefPanelSpecifier& specifier) override;
    // The specifier of a row; null outside the page.
    std::shared_ptr<PrefPanelSpecifier> settingAtIndexPath(const ui::IndexPath& indexPath) const;

    int numberOfSectionsInTableView(ui::TableView& tableView) override;
    std::optional<std::string> titleForHeaderInSection(ui::TableView& tableView, int section) override;
    int numberOfRowsInSection(ui::TableView& tableView, int section) override;
    // The footer text's size in the 14-point system font, wrapped within the view's width less
    // 40 and at most 200 high.
    gfx::Size calcFooterSize(const std::string& text) const;
    std::optional<double> heightForFooterInSection(ui::TableView& tableView, int section) override;
    std::shared_ptr<ui::View> viewForFooterInSection(ui::TableView& tableView, int section) override;
    std::shared_ptr<ui::TableViewCell> cellForRowAtIndexPath(ui::TableView& tableView,
                                                             const ui::IndexPath& indexPath) override;
    void didSelectRowAtIndexPath(ui::TableView& tableView, const ui::IndexPath& indexPath) override;
    std::optional<ui::IndexPath> willSelectRowAtIndexPath(ui::TableView& tableView,
                                                          const ui::IndexPath& indexPath) override;

    const std::string& file() const { return file_; }
    void setFile(std::string file) { file_ = std::move(file); }
    const std::shared_ptr<ui::TableView>& settingsTableView() const { return settingsTableView_; }
    // The field being edited; null otherwise.
    ui::Control* firstResponder() const { return firstResponder_; }
    const std::shared_ptr<PrefPanelReader>& settingsReader() const { return settingsReader_; }
    void setSettingsReader(std::shared_ptr<PrefPanelReader> reader) { settingsReader_ = std::move(reader); }
    PrefPanelDelegate* delegate() const { return delegate_; }
    void setDelegate(PrefPanelDelegate* delegate) { delegate_ = delegate; }  // not owned

private:
    bool isRootLastSection(int section) const;
    void resignEditing();

    std::string file_;
    std::shared_ptr<ui::TableView> settingsTableView_;
    ui::Control* firstResponder_ = nullptr;  // not owned
    std::shared_ptr<PrefPanelReader> settingsReader_;
    PrefPanelDelegate* delegate_ = nullptr;
};

}  // namespace korvane
