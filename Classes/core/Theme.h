#pragma once
#include <memory>
#include <optional>
#include <string>

#include "gfx/Color.h"

namespace korvane {

class BookshelfLayout;

// One colour theme of the user interface.
class Theme {
public:
    // The stored identifier (the `user_interface_color` setting).
    const std::string& key() const { return key_; }
    void setKey(std::string key) { key_ = std::move(key); }
    // Display name, localized.
    const std::string& name() const { return name_; }
    void setName(std::string name) { name_ = std::move(name); }
    // Bar styles with the platform's values: 0 default, 1 black.
    int navigationBarStyle() const { return navigationBarStyle_; }
    void setNavigationBarStyle(int style) { navigationBarStyle_ = style; }
    int toolbarStyle() const { return toolbarStyle_; }
    void setToolbarStyle(int style) { toolbarStyle_ = style; }
    // nullopt keeps the platform's bar colour.
    const std::optional<gfx::Color>& navigationBarTintColor() const { return navigationBarTintColor_; }
    void setNavigationBarTintColor(std::optional<gfx::Color> c) { navigationBarTintColor_ = c; }
    const std::optional<gfx::Color>& toolbarTintColor() const { return toolbarTintColor_; }
    void setToolbarTintColor(std::optional<gfx::Color> c) { toolbarTintColor_ = c; }
    // Whether bars inside popovers take the theme.
    bool affectPopover() const { return affectPopover_; }
    void setAffectPopover(bool affect) { affectPopover_ = affect; }
    const gfx::Color& sliderColor() const { return sliderColor_; }
    void setSliderColor(const gfx::Color& c) { sliderColor_ = c; }
    // Inserted into theme-dependent image names; nullopt for none.
    const std::optional<std::string>& filenameSuffix() const { return filenameSuffix_; }
    void setFilenameSuffix(std::optional<std::string> s) { filenameSuffix_ = std::move(s); }
    // The cover shelf's layout, loaded anew whenever the theme is made current.
    const std::shared_ptr<BookshelfLayout>& bookshelfLayout() const { return bookshelfLayout_; }
    void setBookshelfLayout(std::shared_ptr<BookshelfLayout> layout) { bookshelfLayout_ = std::move(layout); }

private:
    std::string key_;
    std::string name_;
    int navigationBarStyle_ = 0;
    int toolbarStyle_ = 0;
    std::optional<gfx::Color> navigationBarTintColor_;
    std::optional<gfx::Color> toolbarTintColor_;
    bool affectPopover_ = false;
    gfx::Color sliderColor_;
    std::optional<std::string> filenameSuffix_;
    std::shared_ptr<BookshelfLayout> bookshelfLayout_;
};

}  // namespace korvane
