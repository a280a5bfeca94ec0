#pragma once
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ui/View.h"

namespace ui {

class ActionSheet;
class BarButtonItem;
class Button;
class Label;
class PopoverController;
class Toolbar;
class Window;

// Told what happens to a sheet. All optional; the default cancel presses the cancel button
// (when there is one), as the platform does for a delegate that does not handle cancels.
class ActionSheetDelegate {
public:
    virtual ~ActionSheetDelegate() = default;
    virtual void actionSheetClickedButtonAtIndex(ActionSheet& /*sheet*/, int /*index*/) {}
    virtual void actionSheetCancel(ActionSheet& sheet);
    virtual void willPresentActionSheet(ActionSheet& /*sheet*/) {}
    virtual void didPresentActionSheet(ActionSheet& /*sheet*/) {}
    virtual void actionSheetWillDismissWithButtonIndex(ActionSheet& /*sheet*/, int /*index*/) {}
    virtual void actionSheetDidDismissWithButtonIndex(ActionSheet& /*sheet*/, int /*index*/) {}
};

// The platform's numbering.
enum class ActionSheetStyle { Automatic = -1, Default = 0, BlackTranslucent = 1, BlackOpaque = 2 };

// A column of choices with an optional title. Buttons are numbered in the order the platform
// gives them: the destructive button first, then the others as given, then the cancel button;
// buttons added later come after those. On a phone the sheet slides up from the bottom of the
// screen over a dimmed, untouchable screen, the cancel button set apart at the bottom. On a
// tablet it shows in a popover pointing at the item, rectangle, toolbar or view it is shown from,
// without the cancel button: a touch outside counts as a press of the cancel index (-1 without
// one). A press tells the delegate, then dismisses. A shown sheet keeps itself alive until it is
// dismissed; the delegate is not owned and may be cleared from inside any of its calls.
class ActionSheet : public View {
public:
    static constexpr double kButtonHeight = 44;
    static constexpr double kTabletWidth = 272;

    ActionSheet(std::optional<std::string> title, ActionSheetDelegate* delegate,
                std::optional<std::string> cancelButtonTitle, std::optional<std::string> destructiveButtonTitle,
                std::vector<std::string> otherButtonTitles = {});
    ~ActionSheet() override;

    const std::optional<std::string>& title() const { return title_; }
    void setTitle(std::optional<std::string> title) { title_ = std::move(title); }
    ActionSheetDelegate* delegate() const { return delegate_; }
    void setDelegate(ActionSheetDelegate* d) { delegate_ = d; }
    ActionSheetStyle actionSheetStyle() const { return style_; }
    void setActionSheetStyle(ActionSheetStyle s) { style_ = s; }

    int addButtonWithTitle(const std::string& title);
    int numberOfButtons() const { return int(titles_.size()); }
    // Empty for an index out of range.
    std::string buttonTitleAtIndex(int index) const;
    int cancelButtonIndex() const { return cancelIndex_; }
    void setCancelButtonIndex(int index);  // -1: none
    int destructiveButtonIndex() const { return destructiveIndex_; }
    void setDestructiveButtonIndex(int index);  // -1: none
    // The first button that is neither the cancel nor the destructive one, or -1.
    int firstOtherButtonIndex() const;

    bool isVisible() const { return visible_; }
    void showFromToolbar(Toolbar& toolbar);
    void showInView(View* view);
    void showFromBarButtonItem(BarButtonItem& item, bool animated);
    void showFromRect(const gfx::Rect& rect, View* view, bool animated);
    // Closes the sheet as if that button had been pressed, without the clicked call.
    void dismissWithClickedButtonIndex(int index, bool animated);
    // The user presses a button: clicked, then the dismissal.
    void pressButton(int index);
    // The button shown for an index (for taps in tests), else null.
    Button* buttonAtIndex(int index) const;

    static std::vector<std::shared_ptr<ActionSheet>> visibleSheets();
    // Takes every sheet off the screen without telling delegates (the host's reset).
    static void dismissAll();

    void layoutSubviews() override;
    void drawRect(gfx::Context& context, const gfx::Rect& rect) override;

    // For the popover on a tablet: a touch outside closed it.
    void popoverClosedByTouchOutside();

private:
    class PopoverHandler;
    bool startShowing();
    void showOnPhone(View* view, bool animated);
    void showInPopover(const gfx::Rect& rect, View* view, BarButtonItem* item, bool animated);
    void buildContent(bool tablet);
    double contentHeight(double width) const;
    void hide(bool animated, std::function<void()> done);

    std::optional<std::string> title_;
    ActionSheetDelegate* delegate_ = nullptr;
    ActionSheetStyle style_ = ActionSheetStyle::Automatic;
    std::vector<std::string> titles_;
    int cancelIndex_ = -1;
    int destructiveIndex_ = -1;
    bool visible_ = false;
    bool inPopover_ = false;
    std::shared_ptr<Window> window_;
    std::shared_ptr<View> dimmer_;
    Window* previousKey_ = nullptr;
    std::shared_ptr<PopoverController> popover_;
    std::unique_ptr<PopoverHandler> popoverHandler_;
    std::shared_ptr<Label> titleLabel_;
    std::vector<std::shared_ptr<Button>> buttons_;  // by index; null for the cancel in a popover
};

}  // namespace ui
