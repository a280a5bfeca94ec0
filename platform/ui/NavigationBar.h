#pragma once
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "gfx/Font.h"
#include "ui/BarButtonItem.h"
#include "ui/View.h"

namespace ui {

class Button;
class Label;
class NavigationBar;

// What a navigation bar shows for one screen: a title (or a view of the caller's), the left and
// right items, and the back item that the next screen's back button is made from.
class NavigationItem {
public:
    explicit NavigationItem(std::string title = {}) : title_(std::move(title)) {}

    const std::string& title() const { return title_; }
    void setTitle(std::string title);
    const std::shared_ptr<View>& titleView() const { return titleView_; }
    void setTitleView(std::shared_ptr<View> view);
    // Where a title too long for the bar is cut (at its end unless set).
    gfx::LineBreakMode titleLineBreakMode() const { return titleLineBreakMode_; }
    void setTitleLineBreakMode(gfx::LineBreakMode mode);
    // The item the back button shows while this item lies under the top one.
    const std::shared_ptr<BarButtonItem>& backBarButtonItem() const { return backItem_; }
    void setBackBarButtonItem(std::shared_ptr<BarButtonItem> item);
    const std::shared_ptr<BarButtonItem>& leftBarButtonItem() const { return left_; }
    void setLeftBarButtonItem(std::shared_ptr<BarButtonItem> item, bool animated = false);
    const std::shared_ptr<BarButtonItem>& rightBarButtonItem() const { return right_; }
    void setRightBarButtonItem(std::shared_ptr<BarButtonItem> item, bool animated = false);
    bool hidesBackButton() const { return hidesBack_; }
    void setHidesBackButton(bool hides, bool animated = false);

private:
    friend class NavigationBar;
    void changed();

    std::string title_;
    std::shared_ptr<View> titleView_;
    gfx::LineBreakMode titleLineBreakMode_ = gfx::LineBreakMode::TailTruncation;
    std::shared_ptr<BarButtonItem> backItem_, left_, right_;
    bool hidesBack_ = false;
    NavigationBar* bar_ = nullptr;
};

// Told of pushes and pops; a refused pop leaves the bar as it is. All optional.
class NavigationBarDelegate {
public:
    virtual ~NavigationBarDelegate() = default;
    virtual bool navigationBarShouldPushItem(NavigationBar&, NavigationItem&) { return true; }
    virtual void navigationBarDidPushItem(NavigationBar&, NavigationItem&) {}
    virtual bool navigationBarShouldPopItem(NavigationBar&, NavigationItem&) { return true; }
    virtual void navigationBarDidPopItem(NavigationBar&, NavigationItem&) {}
};

// The bar at the top of a navigation screen: it shows the top item of a stack of navigation
// items, with a back button (titled after the item below) when the top item has no left item.
// Tapping the back button pops the top item.
class NavigationBar : public View {
public:
    static constexpr double kHeight = 44;

    explicit NavigationBar(const gfx::Rect& frame = gfx::Rect());
    ~NavigationBar() override;

    BarStyle barStyle() const { return barStyle_; }
    void setBarStyle(BarStyle style);
    const std::optional<gfx::Color>& tintColor() const { return tint_; }
    void setTintColor(std::optional<gfx::Color> tint);
    bool isTranslucent() const { return translucent_ || barStyle_ == BarStyle::BlackTranslucent; }
    void setTranslucent(bool t);
    NavigationBarDelegate* delegate() const { return delegate_; }
    void setDelegate(NavigationBarDelegate* d) { delegate_ = d; }

    const std::vector<std::shared_ptr<NavigationItem>>& items() const { return items_; }
    void setItems(std::vector<std::shared_ptr<NavigationItem>> items, bool animated = false);
    void pushNavigationItem(std::shared_ptr<NavigationItem> item, bool animated = false);
    std::shared_ptr<NavigationItem> popNavigationItem(bool animated = false);
    NavigationItem* topItem() const { return items_.empty() ? nullptr : items_.back().get(); }
    NavigationItem* backItem() const { return items_.size() < 2 ? nullptr : items_[items_.size() - 2].get(); }

    // What the bar shows now (null when nothing is there).
    View* leftView() const { return left_.get(); }
    View* rightView() const { return right_.get(); }
    View* titleView() const { return title_.get(); }
    Button* backButton() const;
    // The title shown by the back button, or empty.
    std::string backButtonTitle() const;
    // The title shown, or empty when a title view is shown instead.
    std::string titleText() const;

    gfx::Size sizeThatFits(const gfx::Size& size) const override;
    void layoutSubviews() override;
    void drawRect(gfx::Context& context, const gfx::Rect& rect) override;

    // Rebuilds the item views for the top item (items call this when they change).
    void updateItemViews();

private:
    void detachItem(NavigationItem& item);

    BarStyle barStyle_ = BarStyle::Default;
    std::optional<gfx::Color> tint_;
    bool translucent_ = false;
    NavigationBarDelegate* delegate_ = nullptr;
    std::vector<std::shared_ptr<NavigationItem>> items_;
    std::shared_ptr<View> left_, right_, title_;
    std::shared_ptr<Button> back_;
    std::shared_ptr<BarButtonItem> backItemShown_;
};

}  // namespace ui
