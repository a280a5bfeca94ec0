#pragma once
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "dialogs/DrawnAlertLayout.h"
#include "dialogs/DrawnAlertViewDelegate.h"
#include "fnd/NotificationCenter.h"
#include "ui/StretchableImage.h"
#include "ui/View.h"

namespace ui {
class Button;
class ImageView;
class Label;
class TextField;
class TextView;
}  // namespace ui

namespace korvane {

class PopupBaseView;

// An alert the program draws itself: a dark stretchable panel with a title, a message, an
// optional one-line text field and any number of buttons (side by side for two, else in a
// column), shown over everything inside a PopupBaseView on the main window. A message too long
// for the largest height scrolls. It is called like the system alert (title, message, delegate,
// cancel and other buttons) and reports through DrawnAlertViewDelegate; the text and password
// prompts are built on it.
//
// Life: made, shown (on the run-loop turn after show()), dismissing (the overlay fades for
// 0.2 s), gone. While shown its overlay holds it, so the owner may drop it after show(). A button
// pressed while the alert is already going is ignored, so an alert answers once. When the
// application resigns active the shown alert is cancelled. The delegate is not owned. Main
// thread only.
class DrawnAlertView : public ui::View {
public:
    enum class Style { Normal = 0, TextInput = 1 };
    enum class ButtonLayout { Normal = 0, Stacked = 1 };

    DrawnAlertView();
    // A non-empty frame gives the width and the largest height as they are.
    explicit DrawnAlertView(const gfx::Rect& frame);
    // A cancel title makes the first button (index 0) the cancel button; the other titles follow
    // in order.
    DrawnAlertView(const std::string& title, const std::string& message, DrawnAlertViewDelegate* delegate,
                   const std::optional<std::string>& cancelButtonTitle,
                   const std::vector<std::string>& otherButtonTitles = {});
    ~DrawnAlertView() override;

    DrawnAlertViewDelegate* delegate() const { return delegate_; }
    void setDelegate(DrawnAlertViewDelegate* delegate) { delegate_ = delegate; }  // not owned

    std::string title() const;
    void setTitle(const std::string& title);
    // The message is shown in a label, or scrolling when it does not fit.
    std::string message() const;
    void setMessage(const std::string& message);

    // The panel width: 0 or less means 284, and never narrower than the panel image. While the
    // alert is on its overlay, at most the overlay's width less 20.
    double width() const;
    void setWidth(double width);
    // The largest panel height: 0 or less means 358, never lower than the panel image. While on
    // its overlay, at most the overlay's height less 20.
    double maxHeight() const;
    void setMaxHeight(double height);

    Style style() const { return style_; }
    // The text-input style also moves the alert out of the keyboard's way.
    void setStyle(Style style);
    ButtonLayout buttonLayout() const { return buttonLayout_; }
    void setButtonLayout(ButtonLayout layout);
    bool usesMessageTextView() const { return usesMessageTextView_; }
    void setUsesMessageTextView(bool uses);
    // The panel, drawn stretched over the alert.
    void setBackgroundImage(const ui::StretchableImage& image);
    // The one-line field of the text-input style (rounded border), made on first use. Owners
    // preset or read its text, or make it secure.
    ui::TextField& inputTextField();
    // The scrolling view that shows a message too long for the panel, once it has been made.
    ui::TextView* messageTextView() const { return messageTextView_.get(); }
    // An overlay laid on the scrolling message's frame (none by default).
    const std::shared_ptr<ui::ImageView>& messageTextViewMaskImageView() const { return messageTextViewMaskImageView_; }
    void setMessageTextViewMaskImageView(std::shared_ptr<ui::ImageView> view);

    // Returns the new button's index.
    int addButtonWithTitle(const std::string& title);
    // Nothing for an index outside the buttons.
    std::optional<std::string> buttonTitleAtIndex(int index) const;
    int numberOfButtons() const { return int(buttons_.size()); }
    int cancelButtonIndex() const { return cancelButtonIndex_; }
    // An index outside the buttons is ignored; the cancel button gets the dark background.
    void setCancelButtonIndex(int index);
    int firstOtherButtonIndex() const { return firstOtherButtonIndex_; }
    // The button at an index, or null.
    ui::Button* buttonAtIndex(int index) const;

    // Shown: on its overlay.
    bool isVisible() const { return superview() != nullptr; }
    bool isKeyboardVisible() const { return keyboardIsVisible_; }

    // Shows the alert on the next run-loop turn, popping in.
    void show();
    // The clicked, cancel and dismissal calls a button press makes.
    void pressButton(int index);
    // Will-dismiss, then (animated: after the overlay has faded) did-dismiss, and the alert and
    // its overlay leave the screen. Ignored once the alert is going or gone.
    void dismissWithClickedButtonIndex(int index, bool animated);

    // The layout for the current texts, buttons and width.
    DrawnAlertLayout computeLayout() const;
    gfx::Size sizeThatFits(const gfx::Size& size) const override;
    void layoutSubviews() override;
    void drawRect(gfx::Context& context, const gfx::Rect& rect) override;

protected:
    // The alert has been answered or closed: it is fading out or gone.
    bool isDismissed() const { return phase_ == Phase::Dismissing || phase_ == Phase::Gone; }

private:
    enum class Phase { Made, Showing, Shown, Dismissing, Gone };
    void setUp();
    ui::Label& titleLabel();
    ui::Label& messageLabel();
    const ui::StretchableImage& backgroundImage();
    void onButtonPress(ui::Button& button);
    void presentNow();
    void releaseWindow(int index);
    void applicationWillResignActive();
    ui::TextView& makeMessageTextView();
    void keyboardWillShow(const gfx::Rect& keyboardFrame);
    void keyboardWillHide();

    ui::StretchableImage backgroundImage_;
    std::shared_ptr<ui::Label> titleLabel_;
    std::shared_ptr<ui::Label> messageLabel_;
    std::shared_ptr<ui::TextView> messageTextView_;
    std::shared_ptr<ui::ImageView> messageTextViewMaskImageView_;
    std::shared_ptr<ui::TextField> inputTextField_;
    std::vector<std::shared_ptr<ui::Button>> buttons_;
    bool keyboardIsVisible_ = false;
    std::shared_ptr<PopupBaseView> popupBaseView_;
    DrawnAlertViewDelegate* delegate_ = nullptr;
    int cancelButtonIndex_ = -1;
    int firstOtherButtonIndex_ = -1;
    ButtonLayout buttonLayout_ = ButtonLayout::Normal;
    double width_ = 0;
    double maxHeight_ = 0;
    bool usesMessageTextView_ = false;
    Style style_ = Style::Normal;
    Phase phase_ = Phase::Made;
    fnd::NotificationCenter::Token resignObserver_ = 0;
    fnd::NotificationCenter::Token keyboardShowObserver_ = 0;
    fnd::NotificationCenter::Token keyboardHideObserver_ = 0;
};

}  // namespace korvane
