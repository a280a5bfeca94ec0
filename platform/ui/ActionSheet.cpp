/*
 * Shows a list of titled choices, either sliding up from the bottom of the screen in its own
 * window over a dimming view (phone) or inside a popover (tablet). Buttons are built from the
 * stored titles each time the sheet is shown, and contentHeight and layoutSubviews walk the same
 * layout steps. A static list holds a strong pointer to each sheet on screen, which keeps it alive
 * until hide removes it. A press runs pressButton, then the delegate's clicked call, then
 * dismissWithClickedButtonIndex, then hide, which tears down the popover or the window and
 * releases them on a later run-loop turn.
 */
#include "ui/ActionSheet.h"

#include <algorithm>
#include <cmath>

#include "fnd/Log.h"
#include "fnd/RunLoop.h"
#include "gfx/Font.h"
#include "ui/BarButtonItem.h"
#include "ui/Button.h"
#include "ui/Device.h"
#include "ui/Label.h"
#include "ui/Orientation.h"
#include "ui/PopoverController.h"
#include "ui/Screen.h"
#include "ui/Toolbar.h"
#include "ui/ViewController.h"
#include "ui/Window.h"
#include "ui/detail/ControlArt.h"

namespace ui {

using gfx::Color;
using gfx::Point;
using gfx::Rect;
using gfx::Size;

namespace {

constexpr double kSheetWindowLevel = 1000;  // over the application, under alerts
// Both contentHeight and layoutSubviews use these spacings in the same order; if one walk changes
// without the other, the sheet's frame no longer matches where its buttons sit.
constexpr double kTop = 12, kBottom = 12, kGap = 8, kCancelGap = 8, kTitleGap = 10;
constexpr double kSlideDuration = 0.3;

// Sheets are kept in the order they were shown; startShowing's callers push here and hide erases,
// so this list is what keeps a shown sheet alive.
std::vector<std::shared_ptr<ActionSheet>>& shownSheets() {
    static std::vector<std::shared_ptr<ActionSheet>> list;
    return list;
}

// Every show entry point uses this to choose between the popover path and the slide-up path.
bool onTablet() { return Device::currentDevice().userInterfaceIdiom() == UserInterfaceIdiom::Pad; }

enum class Kind { Other, Destructive, Cancel };

// Draws a 20-point-wide rounded face of button height, filled by kind and stroked in
// half-transparent black; the half-point inset puts the 1-point stroke on whole pixels.
StretchableImage buttonFace(Kind kind) {
    const char* key = kind == Kind::Destructive ? "sheet.destructive" : kind == Kind::Cancel ? "sheet.cancel" : "sheet.other";
    auto image = detail::drawnImage(key, Size(20, ActionSheet::kButtonHeight), [kind](gfx::Context& c) {
        Rect r(0.5, 0.5, 19, ActionSheet::kButtonHeight - 1);
        Color fill = kind == Kind::Destructive ? Color(0.84, 0.2, 0.18) : kind == Kind::Cancel ? Color(0.25, 0.27, 0.31)
                                                                                                : Color::white(0.96);
        c.beginPath();
        c.addRoundedRect(r, 8);
        c.setFillColor(fill);
        c.fillPath();
        c.beginPath();
        c.addRoundedRect(r, 8);
        c.setStrokeColor(Color::white(0, 0.45));
        c.setLineWidth(1);
        c.strokePath();
    });
    return stretchableImage(image, 9, 21);
}

}  // namespace

// With a cancel index of -1 this does nothing at all.
void ActionSheetDelegate::actionSheetCancel(ActionSheet& sheet) {
    if (sheet.cancelButtonIndex() >= 0) actionSheetClickedButtonAtIndex(sheet, sheet.cancelButtonIndex());
}

// Hears the popover close on a tablet.
class ActionSheet::PopoverHandler : public PopoverControllerDelegate {
public:
    // The popover holds only a raw pointer to this handler; hide clears the popover's delegate
    // before releasing the handler, so the sheet reference is never reached afterwards.
    explicit PopoverHandler(ActionSheet& sheet) : sheet_(sheet) {}
    void popoverControllerDidDismissPopover(PopoverController&) override { sheet_.popoverClosedByTouchOutside(); }

private:
    ActionSheet& sheet_;
};

// Titles are added in a fixed order that sets the indexes: for example, destructive "Delete",
// others "A" and "B", and cancel "Cancel" give destructive 0, A 1, B 2 and cancel 3.
ActionSheet::ActionSheet(std::optional<std::string> title, ActionSheetDelegate* delegate,
                         std::optional<std::string> cancelButtonTitle, std::optional<std::string> destructiveButtonTitle,
                         std::vector<std::string> otherButtonTitles)
    : View(Rect(0, 0, 320, 100)), title_(std::move(title)), delegate_(delegate) {
    setOpaque(false);
    if (destructiveButtonTitle) destructiveIndex_ = addButtonWithTitle(*destructiveButtonTitle);
    for (auto& t : otherButtonTitles) addButtonWithTitle(t);
    if (cancelButtonTitle) cancelIndex_ = addButtonWithTitle(*cancelButtonTitle);
}

ActionSheet::~ActionSheet() = default;

// Button views are only built when the sheet is shown, so a title added while the sheet is visible
// gets no button until the next show.
int ActionSheet::addButtonWithTitle(const std::string& title) {
    titles_.push_back(title);
    return int(titles_.size()) - 1;
}

std::string ActionSheet::buttonTitleAtIndex(int index) const {
    return index >= 0 && index < numberOfButtons() ? titles_[std::size_t(index)] : std::string();
}

// An out-of-range index clears the cancel button rather than being clamped.
void ActionSheet::setCancelButtonIndex(int index) { cancelIndex_ = index >= 0 && index < numberOfButtons() ? index : -1; }

void ActionSheet::setDestructiveButtonIndex(int index) {
    destructiveIndex_ = index >= 0 && index < numberOfButtons() ? index : -1;
}

// With destructive 0 and cancel 3 this returns 1; with a single button that is the cancel button
// it returns -1.
int ActionSheet::firstOtherButtonIndex() const {
    for (int i = 0; i < numberOfButtons(); ++i)
        if (i != cancelIndex_ && i != destructiveIndex_) return i;
    return -1;
}

// Null when the sheet is hidden, when the index is out of range, or for the cancel slot left empty
// in a popover.
Button* ActionSheet::buttonAtIndex(int index) const {
    return visible_ && index >= 0 && index < int(buttons_.size()) ? buttons_[std::size_t(index)].get() : nullptr;
}

// Returns a copy, so callers may show or hide sheets while they iterate over it.
std::vector<std::shared_ptr<ActionSheet>> ActionSheet::visibleSheets() { return shownSheets(); }

// Iterates over a copy because hide erases from the shared list. Sheets are closed newest first,
// and hide makes no delegate calls.
void ActionSheet::dismissAll() {
    auto list = shownSheets();
    for (auto it = list.rbegin(); it != list.rend(); ++it) (*it)->hide(false, {});
}

// ---- content ----

void ActionSheet::buildContent(bool tablet) {
    // Clearing the old subviews lets a second show rebuild everything from the current titles and
    // indexes.
    auto subs = subviews();
    for (auto& v : subs) v->removeFromSuperview();
    // One slot per title; slots that are skipped stay null.
    buttons_.assign(std::size_t(numberOfButtons()), nullptr);
    titleLabel_.reset();
    if (title_ && !title_->empty()) {
        titleLabel_ = std::make_shared<Label>();
        titleLabel_->setBackgroundColor(std::nullopt);
        titleLabel_->setOpaque(false);
        titleLabel_->setFont(gfx::Font::systemFont(13));
        titleLabel_->setTextColor(Color::white(0.85));
        titleLabel_->setTextAlignment(gfx::TextAlignment::Center);
        titleLabel_->setNumberOfLines(0);
        titleLabel_->setLineBreakMode(gfx::LineBreakMode::WordWrap);
        titleLabel_->setText(*title_);
        addSubview(titleLabel_);
    }
    // The button's action holds only a weak pointer, so a press that arrives after the sheet is
    // gone does nothing.
    std::weak_ptr<View> weakSelf = weak_from_this();
    for (int i = 0; i < numberOfButtons(); ++i) {
        // A tablet shows no cancel button, because a touch outside the popover stands in for it.
        if (tablet && i == cancelIndex_) continue;
        const Kind kind = i == destructiveIndex_ ? Kind::Destructive : i == cancelIndex_ ? Kind::Cancel : Kind::Other;
        auto b = Button::buttonWithType(ButtonType::Custom);
        b->setTitle(titles_[std::size_t(i)]);
        b->titleLabel().setFont(gfx::Font::boldSystemFont(19));
        b->setTitleColor(kind == Kind::Other ? Color::white(0.1) : Color::whiteColor());
        b->setBackgroundImage(buttonFace(kind));
        b->addTarget(this, [weakSelf, i](Control&, Event*) {
            if (auto self = weakSelf.lock()) static_cast<ActionSheet&>(*self).pressButton(i);
        }, kControlEventTouchUpInside);
        addSubview(b);
        buttons_[std::size_t(i)] = b;
    }
}

// Lays the title and the buttons out from the top for a width; returns the height used.
double ActionSheet::contentHeight(double width) const {
    // Phone example with no title, two other buttons and a cancel: 12 + 2×(44+8) = 116, then
    // 8+44+8 for the cancel gives 176, minus the trailing 8 is 168, plus 12 gives 180.
    const double side = inPopover_ ? 10 : 20, inner = width - 2 * side;
    double y = kTop;
    if (titleLabel_) y += titleLabel_->sizeThatFits(Size(inner, 0)).height + kTitleGap;
    bool any = false;
    for (int i = 0; i < int(buttons_.size()); ++i) {
        // The cancel button is skipped here and placed last, after the extra gap.
        if (!buttons_[std::size_t(i)] || i == cancelIndex_) continue;
        y += kButtonHeight + kGap;
        any = true;
    }
    if (cancelIndex_ >= 0 && cancelIndex_ < int(buttons_.size()) && buttons_[std::size_t(cancelIndex_)]) {
        y += (any ? kCancelGap : 0) + kButtonHeight + kGap;
        any = true;
    }
    // The gap after the last button is dropped before the bottom margin is added.
    return (any ? y - kGap : y) + kBottom;
}

// Must follow exactly the same steps as contentHeight, which gave this view its height.
void ActionSheet::layoutSubviews() {
    const double width = bounds().size.width;
    const double side = inPopover_ ? 10 : 20, inner = width - 2 * side;
    double y = kTop;
    if (titleLabel_) {
        double h = titleLabel_->sizeThatFits(Size(inner, 0)).height;
        titleLabel_->setFrame(Rect(side, y, inner, h));
        y += h + kTitleGap;
    }
    bool any = false;
    for (int i = 0; i < int(buttons_.size()); ++i) {
        if (!buttons_[std::size_t(i)] || i == cancelIndex_) continue;
        buttons_[std::size_t(i)]->setFrame(Rect(side, y, inner, kButtonHeight));
        y += kButtonHeight + kGap;
        any = true;
    }
    if (cancelIndex_ >= 0 && cancelIndex_ < int(buttons_.size()) && buttons_[std::size_t(cancelIndex_)])
        buttons_[std::size_t(cancelIndex_)]->setFrame(Rect(side, y + (any ? kCancelGap : 0), inner, kButtonHeight));
}

// A popover always gets the dark fill whatever the style. Automatic and Default both get the
// blue-grey fill, and only the phone sheet gets the dark line along its top edge.
void ActionSheet::drawRect(gfx::Context& c, const Rect&) {
    const bool black = style_ == ActionSheetStyle::BlackOpaque || style_ == ActionSheetStyle::BlackTranslucent;
    c.setFillColor(inPopover_ ? Color(0.09, 0.13, 0.21, 1)
                              : black ? Color::white(0.05, style_ == ActionSheetStyle::BlackOpaque ? 1 : 0.8)
                                      : Color(0.28, 0.32, 0.4, 0.94));
    c.fillRect(bounds());
    if (!inPopover_) {
        c.setFillColor(Color::white(0, 0.5));
        c.fillRect(Rect(0, 0, bounds().size.width, 1));
    }
}

// ---- showing ----

bool ActionSheet::startShowing() {
    // A second show while visible is refused. The sheet must be owned by a shared pointer, because
    // the shown list and the delayed callbacks hold it through one. A sheet with no buttons and no
    // title is still shown, only logged.
    if (visible_) return false;
    if (!weak_from_this().lock()) {
        fnd::logLine("An action sheet that is not a shared object cannot be shown.");
        return false;
    }
    if (numberOfButtons() == 0 && !title_) fnd::logLine("An action sheet without buttons is shown.");
    return true;
}

void ActionSheet::showFromToolbar(Toolbar& toolbar) {
    if (onTablet())
        showInPopover(toolbar.bounds(), &toolbar, nullptr, true);
    else
        showOnPhone(&toolbar, true);
}

// On a tablet the popover points at a 2-by-2 square at the view's center; a null view falls
// through to the phone path.
void ActionSheet::showInView(View* view) {
    if (onTablet() && view) {
        const Rect b = view->bounds();
        showInPopover(Rect(b.midX() - 1, b.midY() - 1, 2, 2), view, nullptr, true);
    } else {
        showOnPhone(view, true);
    }
}

// An item that has no view yet is shown the phone way, even on a tablet.
void ActionSheet::showFromBarButtonItem(BarButtonItem& item, bool animated) {
    View* v = item.view();
    if (onTablet() && v)
        showInPopover(v->bounds(), v, &item, animated);
    else
        showOnPhone(v, animated);
}

void ActionSheet::showFromRect(const Rect& rect, View* view, bool animated) {
    if (onTablet())
        showInPopover(rect, view, nullptr, animated);
    else
        showOnPhone(view, animated);
}

// The view argument is ignored. Content is built before it is measured, and when animated the
// frame starts just below the dimmer: with a dimmer 480 high and h 180 it slides from y 480 to y
// 300.
void ActionSheet::showOnPhone(View*, bool animated) {
    if (!startShowing()) return;
    std::shared_ptr<View> self = sharedFromThis();
    if (delegate_) delegate_->willPresentActionSheet(*this);
    inPopover_ = false;
    window_ = std::make_shared<Window>(Screen::mainScreen().bounds());
    window_->setWindowLevel(kSheetWindowLevel);
    window_->setBackgroundColor(std::nullopt);
    window_->setOpaque(false);
    dimmer_ = std::make_shared<View>();
    dimmer_->setBackgroundColor(Color::white(0, 0.4));
    window_->addSubview(dimmer_);
    followInterfaceOrientation(dimmer_, OrientedArea::Screen);
    visible_ = true;
    buildContent(false);
    const Rect d = dimmer_->bounds();
    const double h = contentHeight(d.size.width);
    setAutoresizingMask(kAutoresizingFlexibleWidth | kAutoresizingFlexibleTopMargin);
    setFrame(Rect(0, animated ? d.maxY() : d.maxY() - h, d.size.width, h));
    dimmer_->addSubview(self);
    layoutIfNeeded();
    // The key window is recorded before this window takes over, so hide can hand the key back to
    // it.
    previousKey_ = Application::shared().keyWindow();
    shownSheets().push_back(std::static_pointer_cast<ActionSheet>(self));
    window_->makeKeyAndVisible();
    if (animated) {
        std::weak_ptr<View> weak = self;
        View::animate(kSlideDuration, [this, d, h] { setFrame(Rect(0, d.maxY() - h, d.size.width, h)); },
                      [weak](bool) {
                          auto s = weak.lock();
                          auto* sheet = static_cast<ActionSheet*>(s.get());
                          if (sheet && sheet->visible_ && sheet->delegate_) sheet->delegate_->didPresentActionSheet(*sheet);
                      });
    } else if (delegate_) {
        delegate_->didPresentActionSheet(*this);
    }
}

// Unlike the phone path, this one needs a view that is in a window. The content controller holds
// the sheet as its view.
void ActionSheet::showInPopover(const Rect& rect, View* view, BarButtonItem* item, bool animated) {
    if (!startShowing()) return;
    if (!view || !view->window()) {
        fnd::logLine("An action sheet cannot be shown from a view that is in no window.");
        return;
    }
    std::shared_ptr<View> self = sharedFromThis();
    if (delegate_) delegate_->willPresentActionSheet(*this);
    inPopover_ = true;
    visible_ = true;
    buildContent(true);
    const double h = contentHeight(kTabletWidth);
    setFrame(Rect(0, 0, kTabletWidth, h));
    setAutoresizingMask(kAutoresizingNone);
    auto content = std::make_shared<ViewController>();
    content->setView(self);
    content->setContentSizeForViewInPopover(Size(kTabletWidth, h));
    popover_ = PopoverController::make(content);
    popoverHandler_ = std::make_unique<PopoverHandler>(*this);
    popover_->setDelegate(popoverHandler_.get());
    shownSheets().push_back(std::static_pointer_cast<ActionSheet>(self));
    if (item)
        popover_->presentPopoverFromBarButtonItem(*item, kPopoverArrowDirectionAny, animated);
    else
        popover_->presentPopoverFromRect(rect, view, kPopoverArrowDirectionAny, animated);
    // If the popover did not appear, hide undoes the bookkeeping without any dismissal calls to
    // the delegate.
    if (!popover_->isPopoverVisible()) {
        hide(false, {});
        return;
    }
    if (delegate_) delegate_->didPresentActionSheet(*this);
}

// ---- dismissing ----

void ActionSheet::hide(bool animated, std::function<void()> done) {
    // Erasing the sheet from the shown list may drop its last strong pointer, so this keeps it
    // alive until the teardown ends.
    std::shared_ptr<View> self = sharedFromThis();
    visible_ = false;
    auto& list = shownSheets();
    list.erase(std::remove_if(list.begin(), list.end(), [&](const auto& a) { return a.get() == this; }), list.end());
    // On the popover path, done runs at once rather than after the popover's animation.
    if (popover_) {
        auto popover = std::move(popover_);
        popover->setDelegate(nullptr);
        popover->dismissPopoverAnimated(animated);
        // The content controller holds this sheet as its view; let both go on the next turn.
        auto handler = std::shared_ptr<PopoverHandler>(std::move(popoverHandler_));
        // The empty task only holds the popover and handler until the next turn of the run loop.
        fnd::RunLoop::current().post([popover, handler] {});
        if (done) done();
        return;
    }
    std::shared_ptr<Window> window = std::move(window_);
    std::shared_ptr<View> dimmer = std::move(dimmer_);
    if (dimmer) stopFollowingInterfaceOrientation(dimmer.get());
    // The key goes back to the previous window only while this sheet's window is still key and the
    // previous window is still among the application's windows; otherwise there is no key window.
    auto finish = [window, dimmer, self, previous = previousKey_, done] {
        if (window) window->setHidden(true);
        Application& app = Application::shared();
        if (window && app.keyWindow() == window.get()) {
            auto ws = app.windows();
            if (std::find(ws.begin(), ws.end(), previous) != ws.end())
                previous->makeKeyWindow();
            else
                app.setKeyWindow(nullptr);
        }
        self->removeFromSuperview();
        if (done) done();
    };
    // finish already holds its own copy, so the member can be cleared now.
    previousKey_ = nullptr;
    if (animated && dimmer) {
        const Rect d = dimmer->bounds();
        // Slides the sheet below the dimmer's bottom edge, then finishes.
        View::animate(kSlideDuration, [this, d] { setFrame(Rect(0, d.maxY(), d.size.width, frame().size.height)); },
                      [finish](bool) { finish(); });
    } else {
        // The window goes on the next turn: a button of it may still be handling its touch.
        finish();
        fnd::RunLoop::current().post([window, dimmer, self] {});
    }
}

// The index is not checked. didDismiss runs from hide's done, and only while the sheet is still
// hidden, so a sheet shown again before an animated hide finishes gets no didDismiss.
void ActionSheet::dismissWithClickedButtonIndex(int index, bool animated) {
    if (!visible_) return;
    std::shared_ptr<View> keep = sharedFromThis();
    if (delegate_) delegate_->actionSheetWillDismissWithButtonIndex(*this, index);
    std::weak_ptr<View> weak = keep;
    hide(animated, [weak, index] {
        auto s = weak.lock();
        auto* sheet = static_cast<ActionSheet*>(s.get());
        if (sheet && !sheet->visible_ && sheet->delegate_) sheet->delegate_->actionSheetDidDismissWithButtonIndex(*sheet, index);
    });
}

void ActionSheet::pressButton(int index) {
    // Presses that arrive while hidden or with a bad index are dropped before the delegate hears
    // them.
    if (!visible_ || index < 0 || index >= numberOfButtons()) return;
    std::shared_ptr<View> keep = sharedFromThis();
    if (delegate_) delegate_->actionSheetClickedButtonAtIndex(*this, index);
    dismissWithClickedButtonIndex(index, true);
}

void ActionSheet::popoverClosedByTouchOutside() {
    if (!visible_) return;
    std::shared_ptr<View> keep = sharedFromThis();
    // The popover is gone already; what is left is the sheet's own bookkeeping.
    const int index = cancelIndex_;
    if (delegate_) delegate_->actionSheetClickedButtonAtIndex(*this, index);
    dismissWithClickedButtonIndex(index, false);
}

}  // namespace ui
