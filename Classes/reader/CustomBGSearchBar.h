#pragma once
#include "ui/SearchBar.h"

namespace korvane {

// A search bar that draws no background of its own, so the panel behind it shows through.
class CustomBGSearchBar : public ui::SearchBar {
public:
    using ui::SearchBar::SearchBar;
    void drawRect(gfx::Context& context, const gfx::Rect& rect) override;
};

}  // namespace korvane
