#pragma once
#include <memory>
#include <optional>
#include <vector>

#include "ui/BarButtonItem.h"
#include "ui/View.h"

namespace ui {

// A bar of items from left to right. Fixed spaces take their width, flexible spaces share what
// the other items leave; items are 10 points apart and 6 points from the ends. Plain items are
// drawn without a border.
class Toolbar : public View {
public:
    static constexpr double kHeight = 44;

    explicit Toolbar(const gfx::Rect& frame = gfx::Rect());

    const std::vector<std::shared_ptr<BarButtonItem>>& items() const { return items_; }
    void setItems(std::vector<std::shared_ptr<BarButtonItem>> items, bool animated = false);
    BarStyle barStyle() const { return barStyle_; }
    void setBarStyle(BarStyle style);
    const std::optional<gfx::Color>& tintColor() const { return tint_; }
    void setTintColor(std::optional<gfx::Color> tint);
    bool isTranslucent() const { return translucent_ || barStyle_ == BarStyle::BlackTranslucent; }
    void setTranslucent(bool t);

    // The view shown for an item (null for spaces and items not on this bar).
    View* viewForItem(const BarButtonItem* item) const;

    gfx::Size sizeThatFits(const gfx::Size& size) const override;
    void layoutSubviews() override;
    void drawRect(gfx::Context& context, const gfx::Rect& rect) override;

private:
    void rebuild();

    std::vector<std::shared_ptr<BarButtonItem>> items_;
    std::vector<std::shared_ptr<View>> views_;  // one per item, null for spaces
    BarStyle barStyle_ = BarStyle::Default;
    std::optional<gfx::Color> tint_;
    bool translucent_ = false;
};

}  // namespace ui
