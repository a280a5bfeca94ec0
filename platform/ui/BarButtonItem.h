#pragma once
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "gfx/Color.h"
#include "gfx/Image.h"

namespace ui {

class View;

// The platform's numbering.
enum class BarButtonSystemItem {
    Done = 0,
    Cancel,
    Edit,
    Save,
    Add,
    FlexibleSpace,
    FixedSpace,
    Compose,
    Reply,
    Action,
    Organize,
    Bookmarks,
    Search,
    Refresh,
    Stop,
    Camera,
    Trash,
    Play,
    Pause,
    Rewind,
    FastForward,
    Undo,
    Redo,
    PageCurl,
};
enum class BarButtonItemStyle { Plain = 0, Bordered = 1, Done = 2 };
enum class BarStyle { Default = 0, Black = 1, BlackTranslucent = 2 };

// A button (or a space) on a navigation bar or toolbar: a title, an image, a system item or a
// view of the caller's. The bar that shows the item makes its button; a tap on it calls the
// action with the item, while the item is enabled.
class BarButtonItem : public std::enable_shared_from_this<BarButtonItem> {
public:
    using Action = std::function<void(BarButtonItem& sender)>;

    BarButtonItem() = default;
    static std::shared_ptr<BarButtonItem> withTitle(std::string title, BarButtonItemStyle style, Action action = {});
    static std::shared_ptr<BarButtonItem> withImage(gfx::ImagePtr image, BarButtonItemStyle style, Action action = {});
    static std::shared_ptr<BarButtonItem> withSystemItem(BarButtonSystemItem item, Action action = {});
    static std::shared_ptr<BarButtonItem> withCustomView(std::shared_ptr<View> view);
    static std::shared_ptr<BarButtonItem> flexibleSpace();
    static std::shared_ptr<BarButtonItem> fixedSpace(double width);

    const std::string& title() const { return title_; }
    void setTitle(std::string title);
    const gfx::ImagePtr& image() const { return image_; }
    void setImage(gfx::ImagePtr image);
    BarButtonItemStyle style() const { return style_; }
    void setStyle(BarButtonItemStyle style);
    std::optional<BarButtonSystemItem> systemItem() const { return systemItem_; }
    // 0: as wide as its content.
    double width() const { return width_; }
    void setWidth(double width);
    const std::shared_ptr<View>& customView() const { return customView_; }
    void setCustomView(std::shared_ptr<View> view);
    bool isEnabled() const { return enabled_; }
    void setEnabled(bool enabled);
    int tag() const { return tag_; }
    void setTag(int tag) { tag_ = tag; }
    const Action& action() const { return action_; }
    void setAction(Action action) { action_ = std::move(action); }
    const std::optional<gfx::Color>& tintColor() const { return tint_; }
    void setTintColor(std::optional<gfx::Color> tint);

    bool isFlexibleSpace() const { return systemItem_ == BarButtonSystemItem::FlexibleSpace; }
    bool isSpace() const { return isFlexibleSpace() || systemItem_ == BarButtonSystemItem::FixedSpace; }
    // The title shown for a system item that has one ("Done", "Cancel", ...); empty for the
    // items drawn as symbols and for spaces.
    static std::string systemTitle(BarButtonSystemItem item);

    // What a tap does: the action, when enabled.
    void press();

    // ---- for bars ----
    // The view the bar shows for the item now (its custom view or the bar's button); null for
    // spaces and items on no bar.
    View* view() const;
    // Makes the bar's view for the item (the custom view when there is one), in a bar of that
    // style; `plain` draws a plain item without a border (toolbars), else every item is bordered.
    std::shared_ptr<View> makeView(BarStyle barStyle, std::optional<gfx::Color> barTint, bool plainAllowed);
    // A bar that shows the item is told when it changes (one bar at a time).
    void setChangeHandler(std::function<void()> handler) { changed_ = std::move(handler); }

private:
    void changed();

    std::string title_;
    gfx::ImagePtr image_;
    BarButtonItemStyle style_ = BarButtonItemStyle::Plain;
    std::optional<BarButtonSystemItem> systemItem_;
    double width_ = 0;
    std::shared_ptr<View> customView_;
    bool enabled_ = true;
    int tag_ = 0;
    Action action_;
    std::optional<gfx::Color> tint_;
    std::weak_ptr<View> view_;
    std::function<void()> changed_;
};

// A symbol for the system items drawn as pictures, white on clear, about 20 points.
gfx::ImagePtr barSystemItemImage(BarButtonSystemItem item, double scale);

}  // namespace ui
