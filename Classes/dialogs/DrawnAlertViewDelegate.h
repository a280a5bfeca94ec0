#pragma once

namespace korvane {

class DrawnAlertView;

// What a drawn alert tells its delegate, named like the system alert's calls. Every operation
// is optional: the default bodies do nothing.
class DrawnAlertViewDelegate {
public:
    virtual ~DrawnAlertViewDelegate() = default;
    virtual void alertViewClickedButtonAtIndex(DrawnAlertView& alert, int index) { (void)alert, (void)index; }
    // The cancel button was pressed, or the application resigned active while the alert was up.
    virtual void alertViewCancel(DrawnAlertView& alert) { (void)alert; }
    virtual void alertViewWillDismissWithButtonIndex(DrawnAlertView& alert, int index) { (void)alert, (void)index; }
    virtual void alertViewDidDismissWithButtonIndex(DrawnAlertView& alert, int index) { (void)alert, (void)index; }
};

}  // namespace korvane
