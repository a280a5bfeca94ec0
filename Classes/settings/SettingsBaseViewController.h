#pragma once
#include <memory>
#include <optional>
#include <string>

#include "ui/Control.h"
#include "ui/Switch.h"
#include "ui/TableView.h"
#include "ui/ViewController.h"

namespace korvane {

// The common base of every screen of the settings tree: one grouped table that is the screen's
// view, bars themed each time the screen comes into view, and the orientation rule of the
// `screen_orientation` setting. Subclasses give the sections, rows and handlers; every control
// they show is made anew with its row, set from the settings and writes its key back at once
// (there is no Save or Cancel), so the stored setting, not the control, is the truth.
//
// Controllers are shared objects (std::make_shared): the handlers of the controls hold the
// screen weakly. Main thread only.
class SettingsBaseViewController : public ui::ViewController,
                                   public ui::TableViewDataSource,
                                   public ui::TableViewDelegate {
public:
    static constexpr gfx::Size kContentSize{400, 580};

    SettingsBaseViewController();
    ~SettingsBaseViewController() override;

    const std::shared_ptr<ui::TableView>& tableView() const { return tableView_; }
    void setTableView(std::shared_ptr<ui::TableView> tableView);

    // The bars are themed as in a popover: true on a tablet, where the settings tree lives in one.
    static bool isInPopover();

    // A grouped table 400 by 580 as the view, with the screen as its data source and delegate.
    void loadView() override;
    // initNavigationBar, then initToolbar.
    void viewDidLoad() override;
    // releaseToolbar, releaseNavigationBar, no title, no table.
    void viewDidUnload() override;
    // setNavigationBar, then setToolbar: the theme may have changed while another screen was up.
    void viewWillAppear(bool animated) override;
    bool shouldAutorotateToInterfaceOrientation(ui::InterfaceOrientation orientation) override;

    virtual void initNavigationBar() {}
    // Shows the navigation controller's bar and themes it.
    virtual void setNavigationBar();
    virtual void releaseNavigationBar() {}
    virtual void initToolbar() {}
    // Hides the navigation controller's toolbar and themes it.
    virtual void setToolbar();
    virtual void releaseToolbar() {}

    // No rows and no cell until a subclass says otherwise.
    int numberOfRowsInSection(ui::TableView& tableView, int section) override;
    std::shared_ptr<ui::TableViewCell> cellForRowAtIndexPath(ui::TableView& tableView,
                                                             const ui::IndexPath& indexPath) override;

protected:
    // Makes `handler` the control's value-changed action; the screen is held weakly.
    template <typename T>
    void onValueChanged(ui::Control& control, void (T::*handler)(ui::Control&)) {
        std::weak_ptr<ui::ViewController> weak = weak_from_this();
        control.addTarget(
            this,
            [weak, handler](ui::Control& sender, ui::Event*) {
                if (auto self = weak.lock()) (static_cast<T*>(self.get())->*handler)(sender);
            },
            ui::kControlEventValueChanged);
    }
    // A new switch in the given position whose changes go to `handler`.
    template <typename T>
    std::shared_ptr<ui::Switch> makeSwitch(bool on, void (T::*handler)(ui::Control&)) {
        auto control = std::make_shared<ui::Switch>();
        control->setOn(on);
        onValueChanged(*control, handler);
        return control;
    }
    // A call of one of the screen's operations that does nothing once the screen is gone.
    template <typename T>
    std::function<void()> later(void (T::*operation)()) {
        std::weak_ptr<ui::ViewController> weak = weak_from_this();
        return [weak, operation] {
            if (auto self = weak.lock()) (static_cast<T*>(self.get())->*operation)();
        };
    }
    // Deselects the row without animation (every settings screen does so on selection).
    void deselect(const ui::IndexPath& indexPath);
    // Pushes a new screen on the navigation controller, animated.
    void push(const std::shared_ptr<ui::ViewController>& controller);

private:
    std::shared_ptr<ui::TableView> tableView_;
};

// The switch that sent a value-changed action is on: the handlers of makeSwitch's switches read
// their new value so.
inline bool switchIsOn(ui::Control& sender) { return static_cast<ui::Switch&>(sender).isOn(); }

}  // namespace korvane
