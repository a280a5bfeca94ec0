#pragma once
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ui/View.h"

namespace ui {

class AlertView;
class Button;
class Label;
class Window;

// Told what happens to an alert. All optional; the default cancel presses the cancel button
// (when there is one), as the platform does for a delegate that does not handle cancels.
class AlertViewDelegate {
public:
    virtual ~AlertViewDelegate() = default;
    virtual void alertViewClickedButtonAtIndex(AlertView& /*alert*/, int /*index*/) {}
    virtual void alertViewCancel(AlertView& alert);
    virtual void willPresentAlertView(AlertView& /*alert*/) {}
    virtual void didPresentAlertView(AlertView& /*alert*/) {}
    virtual void alertViewWillDismissWithButtonIndex(AlertView& /*alert*/, int /*index*/) {}
    virtual void alertViewDidDismissWithButtonIndex(AlertView& /*alert*/, int /*index*/) {}
};

// The system alert: a title, a message and buttons on a panel in the middle of the screen,
// shown modally in a window of its own over everything (the application's windows get no
// touches meanwhile) and turned with the status-bar orientation. Buttons are numbered in the
// order they were added; the cancel button (given first at creation, or set by index) sits on
// the left of a pair and at the bottom of a column. A press tells the delegate, then dismisses
// the alert. A shown alert keeps itself alive until it is dismissed; the delegate is not owned
// and may be changed or cleared from inside any of its calls.
class AlertView : public View {
public:
    AlertView(std::string title, std::string message, AlertViewDelegate* delegate = nullptr,
              std::optional<std::string> cancelButtonTitle = std::nullopt,
              std::vector<std::string> otherButtonTitles = {});
    ~AlertView() override;

    const std::string& title() const { return title_; }
    void setTitle(std::string title);
    const std::string& message() const { return message_; }
    void setMessage(std::string message);
    AlertViewDelegate* delegate() const { return delegate_; }
    void setDelegate(AlertViewDelegate* d) { delegate_ = d; }

    int addButtonWithTitle(const std::string& title);
    int numberOfButtons() const { return int(buttonTitles_.size()); }
    // Empty for an index out of range.
    std::string buttonTitleAtIndex(int index) const;
    const std::vector<std::string>& buttonTitles() const { return buttonTitles_; }
    int cancelButtonIndex() const { return cancelIndex_; }
    void setCancelButtonIndex(int index);  // -1: none
    // The first button that is not the cancel button, or -1.
    int firstOtherButtonIndex() const;

    bool isVisible() const { return visible_; }
    void show();
    // Closes the alert as if that button had been pressed, without the clicked call.
    void dismissWithClickedButtonIndex(int index, bool animated);
    // The user presses a button: clicked, then the dismissal.
    void pressButton(int index);
    // The system cancels the alert: the delegate's cancel, then a dismissal with the cancel index.
    void cancelAlert();
    // The button at an index while the alert is shown (for taps in tests), else null.
    Button* buttonAtIndex(int index) const;

    // Alerts on screen, oldest first.
    static std::vector<std::shared_ptr<AlertView>> visibleAlerts();
    // The alert in front, or null.
    static std::shared_ptr<AlertView> frontAlert();
    // Takes every alert off the screen without telling delegates (the host's reset).
    static void dismissAll();

    void layoutSubviews() override;
    void drawRect(gfx::Context& context, const gfx::Rect& rect) override;

private:
    void buildContent();
    void hide();

    std::string title_, message_;
    AlertViewDelegate* delegate_ = nullptr;
    std::vector<std::string> buttonTitles_;
    int cancelIndex_ = -1;
    bool visible_ = false;
    std::shared_ptr<Window> window_;
    std::shared_ptr<View> dimmer_;
    Window* previousKey_ = nullptr;
    std::shared_ptr<Label> titleLabel_, messageLabel_;
    std::vector<std::shared_ptr<Button>> buttons_;
};

}  // namespace ui
