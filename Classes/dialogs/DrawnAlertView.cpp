/*
 * Draws an alert panel of its own: a stretched background image, title and message labels, an
 * optional text field and custom buttons, all placed by layoutDrawnAlert through computeLayout.
 * Showing runs through phases. show moves Made or Gone to Showing and queues presentNow on the
 * main run loop, which hosts the alert in a PopupBaseView and pops it in. A press, a dismiss call
 * or the application resigning active moves it to Dismissing, and releaseWindow then sets Gone.
 * Each step holds a shared reference to the alert so delegate callbacks cannot destroy it midway,
 * and in text-input style keyboard notifications recentre it.
 */
#include "dialogs/DrawnAlertView.h"

#include <algorithm>
#include <cmath>

#include "dialogs/PopupBaseView.h"
#include "dialogs/PopupUtils.h"
#include "dialogs/ViewUtils.h"
#include "fnd/RunLoop.h"
#include "gfx/NamedImages.h"
#include "ui/Application.h"
#include "ui/Button.h"
#include "ui/ImageView.h"
#include "ui/Keyboard.h"
#include "ui/Label.h"
#include "ui/Screen.h"
#include "ui/TextField.h"
#include "ui/TextView.h"

namespace korvane {

namespace {

// The selector name under which show's pending call is queued, so a dismissal can cancel just that
// request.
constexpr const char* kShowCall = "show";

// The centre that puts the untransformed frame on whole points. The frame itself is not set:
// while the alert pops in its transform is a scale, and the bounds must stay as they are.
gfx::Point onWholePoints(gfx::Point center, gfx::Size size) {
    // Floors the frame's origin, not the centre: width 284 at centre x 160.3 gives origin 18.3,
    // floored to 18, which puts the centre at 160.
    return gfx::Point(std::floor(center.x - size.width / 2) + size.width / 2,
                      std::floor(center.y - size.height / 2) + size.height / 2);
}

}  // namespace

DrawnAlertView::DrawnAlertView() { setUp(); }

DrawnAlertView::DrawnAlertView(const gfx::Rect& frame) : ui::View(frame) {
    setUp();
    // An empty frame keeps the defaults from setUp; otherwise the frame's width becomes the width
    // and its height the largest height.
    if (!frame.isEmpty()) {
        width_ = frame.size.width;
        maxHeight_ = frame.size.height;
    }
}

DrawnAlertView::DrawnAlertView(const std::string& title, const std::string& message, DrawnAlertViewDelegate* delegate,
                               const std::optional<std::string>& cancelButtonTitle,
                               const std::vector<std::string>& otherButtonTitles) {
    setUp();
    setTitle(title);
    setMessage(message);
    delegate_ = delegate;
    // The cancel button is added first, so it takes index 0 and the dark background.
    if (cancelButtonTitle) setCancelButtonIndex(addButtonWithTitle(*cancelButtonTitle));
    if (!otherButtonTitles.empty()) {
        // The other buttons follow, so the first of them is at index 1 with a cancel title and at
        // index 0 without one.
        firstOtherButtonIndex_ = numberOfButtons();
        for (const std::string& t : otherButtonTitles) addButtonWithTitle(t);
    }
}

// Shared by every constructor: clear and non-opaque, with flexible margins on all sides.
void DrawnAlertView::setUp() {
    setBackgroundColor(gfx::Color::clear());
    setOpaque(false);
    setAutoresizingMask(ui::kAutoresizingFlexibleLeftMargin | ui::kAutoresizingFlexibleRightMargin |
                        ui::kAutoresizingFlexibleTopMargin | ui::kAutoresizingFlexibleBottomMargin);
    // Zero selects the defaults of 284 wide and 358 high at most, each raised to the background
    // image's size.
    setWidth(0);
    setMaxHeight(0);
    // The observer captures this; the destructor removes it together with the keyboard observers.
    resignObserver_ = fnd::NotificationCenter::defaultCenter().addObserver(
        ui::kApplicationWillResignActiveNotification, nullptr,
        [this](const fnd::Notification&) { applicationWillResignActive(); });
}

DrawnAlertView::~DrawnAlertView() {
    auto& center = fnd::NotificationCenter::defaultCenter();
    center.removeObserver(resignObserver_);
    center.removeObserver(keyboardShowObserver_);
    center.removeObserver(keyboardHideObserver_);
    // Drops any request still queued under this alert on the main run loop.
    fnd::RunLoop::main().cancelPerformRequests(this);
}

// ---- parts made on first use ----

ui::Label& DrawnAlertView::titleLabel() {
    // The label is made on first use; title() returns an empty string without creating it.
    if (!titleLabel_) {
        titleLabel_ = std::make_shared<ui::Label>();
        titleLabel_->setFont(drawnAlertTitleFont());
        titleLabel_->setTextColor(gfx::Color::whiteColor());
        titleLabel_->setBackgroundColor(gfx::Color::clear());
        titleLabel_->setTextAlignment(gfx::TextAlignment::Center);
        titleLabel_->setLineBreakMode(gfx::LineBreakMode::WordWrap);
        titleLabel_->setNumberOfLines(0);
    }
    return *titleLabel_;
}

ui::Label& DrawnAlertView::messageLabel() {
    if (!messageLabel_) {
        messageLabel_ = std::make_shared<ui::Label>();
        messageLabel_->setFont(drawnAlertMessageFont());
        messageLabel_->setTextColor(gfx::Color::whiteColor());
        messageLabel_->setBackgroundColor(gfx::Color::clear());
        messageLabel_->setTextAlignment(gfx::TextAlignment::Center);
        messageLabel_->setLineBreakMode(gfx::LineBreakMode::WordWrap);
        messageLabel_->setNumberOfLines(0);
    }
    return *messageLabel_;
}

ui::TextView& DrawnAlertView::makeMessageTextView() {
    if (!messageTextView_) {
        messageTextView_ = std::make_shared<ui::TextView>();
        messageTextView_->setEditable(false);
        messageTextView_->setFont(drawnAlertMessageFont());
        messageTextView_->setBackgroundColor(gfx::Color::whiteColor());
        messageTextView_->setTextColor(gfx::Color::white(0.1));
        messageTextView_->setTextAlignment(gfx::TextAlignment::Left);
        messageTextView_->setBounces(true);
        messageTextView_->setAlwaysBounceVertical(true);
        messageTextView_->layer().setCornerRadius(5);
        // Made only when the message first scrolls, it starts with the current message, and
        // setMessage keeps it in step afterwards.
        messageTextView_->setText(message());
    }
    return *messageTextView_;
}

ui::TextField& DrawnAlertView::inputTextField() {
    if (!inputTextField_) {
        inputTextField_ = std::make_shared<ui::TextField>();
        inputTextField_->setBorderStyle(ui::TextBorderStyle::RoundedRect);
        // The field adds to the layout's height, so the alert is laid out again.
        setNeedsLayout();
    }
    return *inputTextField_;
}

void DrawnAlertView::setMessageTextViewMaskImageView(std::shared_ptr<ui::ImageView> view) {
    // The old overlay leaves the view at once; the new one is added by layoutSubviews, and only
    // while the message scrolls.
    if (messageTextViewMaskImageView_) messageTextViewMaskImageView_->removeFromSuperview();
    messageTextViewMaskImageView_ = std::move(view);
    setNeedsLayout();
}

const ui::StretchableImage& DrawnAlertView::backgroundImage() {
    // Loaded on first use and kept, so setWidth and setMaxHeight can read its size from setUp
    // onward.
    if (!backgroundImage_) backgroundImage_ = ui::stretchableImage(gfx::imageNamed("UIAlertView_background.png"), 15, 30);
    return backgroundImage_;
}

void DrawnAlertView::setBackgroundImage(const ui::StretchableImage& image) {
    backgroundImage_ = image;
    setNeedsDisplay();
}

// ---- properties ----

std::string DrawnAlertView::title() const { return titleLabel_ ? titleLabel_->text() : std::string(); }

void DrawnAlertView::setTitle(const std::string& title) {
    titleLabel().setText(title);
    setNeedsLayout();
}

std::string DrawnAlertView::message() const { return messageLabel_ ? messageLabel_->text() : std::string(); }

void DrawnAlertView::setMessage(const std::string& message) {
    messageLabel().setText(message);
    // The text view, once made, must show the same message as the label.
    if (messageTextView_) messageTextView_->setText(message);
    setNeedsLayout();
}

double DrawnAlertView::width() const {
    // Inside a superview the width is capped at its width minus 20, so 284 in a 240-wide superview
    // gives 220; the stored value stays as it is.
    if (superview()) return std::min(width_, superview()->bounds().size.width - 20);
    return width_;
}

void DrawnAlertView::setWidth(double width) {
    if (width <= 0) width = kDrawnAlertDefaultWidth;
    // The width is never narrower than the background image.
    width_ = std::max(width, backgroundImage().size().width);
    setNeedsLayout();
}

double DrawnAlertView::maxHeight() const {
    if (superview()) return std::min(maxHeight_, superview()->bounds().size.height - 20);
    return maxHeight_;
}

void DrawnAlertView::setMaxHeight(double height) {
    if (height <= 0) height = kDrawnAlertDefaultMaxHeight;
    maxHeight_ = std::max(height, backgroundImage().size().height);
    setNeedsLayout();
}

void DrawnAlertView::setStyle(Style style) {
    // The keyboard observers are added once, on the first switch to text input; switching away
    // leaves them in place, and their handlers do nothing unless the alert is shown.
    if (style == Style::TextInput && style_ != Style::TextInput && !keyboardShowObserver_) {
        auto& center = fnd::NotificationCenter::defaultCenter();
        keyboardShowObserver_ = center.addObserver(ui::kKeyboardWillShowNotification, nullptr,
                                                   [this](const fnd::Notification& n) {
                                                       keyboardWillShow(ui::Keyboard::rectFromUserInfo(
                                                           n.userInfo, ui::kKeyboardFrameEndUserInfoKey));
                                                   });
        keyboardHideObserver_ = center.addObserver(ui::kKeyboardWillHideNotification, nullptr,
                                                   [this](const fnd::Notification&) { keyboardWillHide(); });
    }
    style_ = style;
    // Makes the field now so computeLayout can measure its height.
    if (style_ == Style::TextInput) inputTextField();
    setNeedsLayout();
}

void DrawnAlertView::setButtonLayout(ButtonLayout layout) {
    buttonLayout_ = layout;
    setNeedsLayout();
}

void DrawnAlertView::setUsesMessageTextView(bool uses) {
    usesMessageTextView_ = uses;
    setNeedsLayout();
}

// ---- buttons ----

int DrawnAlertView::addButtonWithTitle(const std::string& title) {
    auto button = ui::Button::buttonWithType(ui::ButtonType::Custom);
    button->setTitle(title);
    button->titleLabel().setFont(gfx::Font::boldSystemFont(17));
    button->titleLabel().setShadowOffset(gfx::Size(0, -1));
    button->setTitleShadowColor(gfx::Color::black());
    // Every button starts with the light background; setCancelButtonIndex later swaps the cancel
    // button's normal image for the dark one.
    button->setBackgroundImage(centreStretched("UIAlertView_light_button_background.png"), ui::kControlStateNormal);
    button->setBackgroundImage(centreStretched("UIAlertView_button_background_highlighted.png"),
                               ui::kControlStateHighlighted);
    button->addTarget(
        this, [this](ui::Control& sender, ui::Event*) { onButtonPress(static_cast<ui::Button&>(sender)); },
        ui::kControlEventTouchUpInside);
    buttons_.push_back(button);
    addSubview(button);
    setNeedsLayout();
    // Returns the new button's index, which is also its position in buttons_ and in the layout's
    // button frames.
    return int(buttons_.size()) - 1;
}

std::optional<std::string> DrawnAlertView::buttonTitleAtIndex(int index) const {
    if (index < 0 || index >= numberOfButtons()) return std::nullopt;
    // Out of range gives nullopt, while a button without a normal title gives an empty string.
    return buttons_[index]->titleForState(ui::kControlStateNormal).value_or("");
}

void DrawnAlertView::setCancelButtonIndex(int index) {
    // An index out of range is ignored, and the previous cancel index stays.
    if (index < 0 || index >= numberOfButtons()) return;
    cancelButtonIndex_ = index;
    buttons_[index]->setBackgroundImage(centreStretched("UIAlertView_dark_button_background.png"),
                                        ui::kControlStateNormal);
}

ui::Button* DrawnAlertView::buttonAtIndex(int index) const {
    if (index < 0 || index >= numberOfButtons()) return nullptr;
    return buttons_[index].get();
}

void DrawnAlertView::onButtonPress(ui::Button& button) {
    auto it = std::find_if(buttons_.begin(), buttons_.end(), [&](const auto& b) { return b.get() == &button; });
    // Presses from a button no longer in the list are ignored.
    if (it != buttons_.end()) pressButton(int(it - buttons_.begin()));
}

void DrawnAlertView::pressButton(int index) {
    // A press during the fade-out, or after it, is ignored.
    if (phase_ == Phase::Dismissing || phase_ == Phase::Gone) return;
    // Keeps the alert alive while the delegate runs, since its callbacks may drop the last other
    // owner.
    auto keep = sharedFromThis();
    if (delegate_) delegate_->alertViewClickedButtonAtIndex(*this, index);
    // A press on the cancel button reaches the delegate twice: first as a click, then as a cancel.
    if (index == cancelButtonIndex_ && delegate_) delegate_->alertViewCancel(*this);
    dismissWithClickedButtonIndex(index, true);
}

// ---- layout and drawing ----

DrawnAlertLayout DrawnAlertView::computeLayout() const {
    DrawnAlertLayoutInput in;
    in.width = width();
    in.maxHeight = maxHeight();
    in.title = title();
    in.message = message();
    in.hasTextField = style_ == Style::TextInput;
    // Without a made field, the field's height stays 0.
    if (in.hasTextField && inputTextField_) in.textFieldHeight = inputTextField_->sizeThatFits(gfx::Size()).height;
    in.buttonCount = numberOfButtons();
    // Every button is laid out at the first button's fitting height.
    if (!buttons_.empty()) in.buttonHeight = buttons_.front()->sizeThatFits(gfx::Size()).height;
    // Any layout other than Normal asks for stacked buttons.
    in.stackButtons = buttonLayout_ != ButtonLayout::Normal;
    return layoutDrawnAlert(in);
}

gfx::Size DrawnAlertView::sizeThatFits(const gfx::Size&) const { return computeLayout().size; }

void DrawnAlertView::layoutSubviews() {
    DrawnAlertLayout layout = computeLayout();
    // Once the message has been cut, it stays in the text view on later layouts, even if it fits
    // again.
    if (layout.messageScrolls) usesMessageTextView_ = true;
    if (titleLabel_) {
        // A part with an empty frame leaves the view; a part with a frame is added only when it is
        // not already a subview.
        if (layout.titleFrame.isEmpty()) {
            titleLabel_->removeFromSuperview();
        } else {
            titleLabel_->setFrame(layout.titleFrame);
            if (titleLabel_->superview() != this) addSubview(titleLabel_);
        }
    }
    // The message in the label, or scrolling in the text view with its overlay.
    bool scrolls = usesMessageTextView_ && !layout.messageFrame.isEmpty();
    if (messageLabel_) {
        if (layout.messageFrame.isEmpty() || scrolls) {
            messageLabel_->removeFromSuperview();
        } else {
            messageLabel_->setFrame(layout.messageFrame);
            if (messageLabel_->superview() != this) addSubview(messageLabel_);
        }
    }
    if (scrolls) {
        ui::TextView& text = makeMessageTextView();
        text.setFrame(layout.messageFrame);
        if (text.superview() != this) addSubview(messageTextView_);
        if (messageTextViewMaskImageView_) {
            messageTextViewMaskImageView_->setFrame(layout.messageFrame);
            if (messageTextViewMaskImageView_->superview() != this) addSubview(messageTextViewMaskImageView_);
        }
    } else {
        if (messageTextView_) messageTextView_->removeFromSuperview();
        if (messageTextViewMaskImageView_) messageTextViewMaskImageView_->removeFromSuperview();
    }
    if (style_ == Style::TextInput) {
        ui::TextField& field = inputTextField();
        field.setFrame(layout.textFieldFrame);
        if (field.superview() != this) addSubview(inputTextField_);
    } else if (inputTextField_) {
        inputTextField_->removeFromSuperview();
    }
    // buttons_[i] gets buttonFrames[i], so button order runs top to bottom when stacked and left
    // to right otherwise.
    for (std::size_t i = 0; i < buttons_.size() && i < layout.buttonFrames.size(); ++i)
        buttons_[i]->setFrame(layout.buttonFrames[i]);
}

void DrawnAlertView::drawRect(gfx::Context& context, const gfx::Rect&) {
    // The stretched background over the whole bounds is the only drawing the panel does itself.
    ui::drawStretchableImage(context, backgroundImage(), bounds());
}

// ---- showing and dismissing ----

void DrawnAlertView::show() {
    // Only a new or fully dismissed alert can be shown; a call while it is showing or shown does
    // nothing.
    if (phase_ != Phase::Made && phase_ != Phase::Gone) return;
    // The pending call keeps the alert alive until it is on screen.
    auto self = std::static_pointer_cast<DrawnAlertView>(sharedFromThis());
    // An alert not owned by a shared pointer is not shown at all.
    if (!self) return;  // only shared alerts can outlive their owner's call
    phase_ = Phase::Showing;
    // With zero delay, presentation happens on a later turn of the main run loop, and the lambda's
    // reference holds the alert until then.
    fnd::RunLoop::main().performAfterDelay(this, kShowCall, 0, [self] { self->presentNow(); });
}

void DrawnAlertView::presentNow() {
    // A dismissal before this turn has moved the phase on, so nothing is presented.
    if (phase_ != Phase::Showing) return;
    phase_ = Phase::Shown;
    auto self = sharedFromThis();
    // Clears any transform left by an earlier pop-in, so sizing and centring work on plain bounds.
    setTransform(gfx::AffineTransform::identity());
    popupBaseView_ = std::make_shared<PopupBaseView>();
    popupBaseView_->addSubview(self);
    // Sized while inside the host view, so width() and maxHeight() are capped by the host's
    // bounds.
    sizeToFit();
    gfx::Rect overlay = popupBaseView_->bounds();
    popupBaseView_->presentModalView();
    // The overlay's bounds are read before presenting; the centre is their middle, put on whole
    // points.
    setCenter(onWholePoints(gfx::Point(overlay.midX(), overlay.midY()), bounds().size));
    popIn(self, popupRotation(ui::Application::shared().statusBarOrientation()));
    if (style_ == Style::TextInput) {
        // The field needs its frame before it takes the focus.
        layoutIfNeeded();
        inputTextField().becomeFirstResponder();
        // A keyboard already up for another input stays up without telling anyone again.
        ui::Keyboard& keyboard = ui::Keyboard::shared();
        if (keyboard.isVisible() && !keyboardIsVisible_) keyboardWillShow(keyboard.frame());
    }
}

void DrawnAlertView::dismissWithClickedButtonIndex(int index, bool animated) {
    if (phase_ == Phase::Dismissing || phase_ == Phase::Gone) return;
    // Holds the alert through the delegate callbacks and until the fade's completion runs.
    auto keep = std::static_pointer_cast<DrawnAlertView>(sharedFromThis());
    // A dismissal before presentNow ran removes the queued show.
    fnd::RunLoop::main().cancelPerformRequests(this, kShowCall);
    // Only an alert already presented fades out; a Showing one goes straight to releaseWindow.
    bool onScreen = phase_ == Phase::Shown;
    phase_ = Phase::Dismissing;
    if (style_ == Style::TextInput && inputTextField_ && inputTextField_->isFirstResponder())
        inputTextField_->resignFirstResponder();
    if (delegate_) delegate_->alertViewWillDismissWithButtonIndex(*this, index);
    if (animated && onScreen && popupBaseView_) {
        auto overlay = popupBaseView_;
        overlay->setAlpha(1);
        // Fades the whole overlay over 0.2 s, and the alert is released from the completion.
        ui::View::animate(
            0.2, [&] { overlay->setAlpha(0); }, [keep, index](bool) { keep->releaseWindow(index); });
    } else {
        releaseWindow(index);
    }
}

void DrawnAlertView::releaseWindow(int index) {
    auto keep = sharedFromThis();
    // The phase is Gone before the delegate hears of the dismissal.
    phase_ = Phase::Gone;
    if (delegate_) delegate_->alertViewDidDismissWithButtonIndex(*this, index);
    removeFromSuperview();
    if (popupBaseView_) {
        // The host view is dismissed and dropped, so the next show builds a new one.
        popupBaseView_->dismissModalView();
        popupBaseView_.reset();
    }
}

void DrawnAlertView::keyboardWillShow(const gfx::Rect& keyboard) {
    // Keyboard changes for an alert that is not on screen are ignored.
    if (phase_ != Phase::Shown || !superview()) return;
    gfx::Point center = drawnAlertCenterAboveKeyboard(ui::Screen::mainScreen().bounds().size, keyboard,
                                                      ui::Application::shared().statusBarOrientation());
    ui::View::animate(0.2, [&] { setCenter(onWholePoints(center, bounds().size)); });
    // Lets presentNow skip the move for a keyboard that is already up.
    keyboardIsVisible_ = true;
}

void DrawnAlertView::keyboardWillHide() {
    if (phase_ != Phase::Shown || !superview()) return;
    gfx::Rect area = superview()->bounds();
    // Back to the middle of the superview.
    ui::View::animate(0.2, [&] { setCenter(onWholePoints(gfx::Point(area.midX(), area.midY()), bounds().size)); });
    keyboardIsVisible_ = false;
}

void DrawnAlertView::applicationWillResignActive() {
    // Only a showing or shown alert is cancelled: the delegate gets alertViewCancel, then the
    // alert is dismissed with the cancel index and no animation.
    if (phase_ != Phase::Showing && phase_ != Phase::Shown) return;
    auto keep = sharedFromThis();
    if (delegate_) delegate_->alertViewCancel(*this);
    dismissWithClickedButtonIndex(cancelButtonIndex_, false);
}

}  // namespace korvane
