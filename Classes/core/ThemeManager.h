#pragma once
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/Theme.h"

namespace ui {
class NavigationBar;
class Toolbar;
}  // namespace ui

namespace korvane {

// Posted (no object, no user information) after the theme setting changed; screens that
// observe it style their bars again.
inline constexpr const char* NotificationUpdatedTheme = "NotificationUpdatedTheme";

// The ten built-in themes and the current one, chosen by the `user_interface_color` setting.
// Main thread only.
class ThemeManager {
public:
    // The shared instance; the first call builds the themes and selects the stored one.
    static ThemeManager& get();

    // The themes in their fixed order: default, black, gray, lightgray, green, blue, purple,
    // orange, pink, red.
    static const std::vector<std::shared_ptr<Theme>>& getThemes();
    // Makes the theme of `key` current ("default" for an unknown or empty key) and loads its
    // shelf layout anew from the package's layout file for the device kind.
    static void setCurrentTheme(std::string_view key);
    // The theme of the setting: selected again only when the setting changed since the last
    // selection, so repeated calls do not reload the layout.
    static std::shared_ptr<Theme> getCurrentTheme();
    // Give the bar the current theme's style and tint; a bar inside a popover only when the
    // theme affects popovers (none of the built-in ones does). A null bar is left alone.
    static void setNavigationBarTheme(ui::NavigationBar* bar, bool inPopover);
    static void setToolbarTheme(ui::Toolbar* bar, bool inPopover);
    // The file name with the current theme's suffix before the extension ("a.png" ->
    // "a_ipad.png"), or at the end when there is no extension.
    static std::string getFilenameWithSuffix(std::string_view fileName);

    // The first theme with that key, else "default".
    std::shared_ptr<Theme> getThemeByKey(std::string_view key) const;
    const std::vector<std::shared_ptr<Theme>>& themes() const { return themes_; }
    const std::shared_ptr<Theme>& currentTheme() const { return currentTheme_; }
    void setCurrentTheme(std::shared_ptr<Theme> theme);

    // Builds the themes again for the current device kind and selects the stored theme.
    static void resetForTesting();

private:
    ThemeManager();
    void initThemes();
    void selectTheme(std::string_view key);

    std::vector<std::shared_ptr<Theme>> themes_;
    std::shared_ptr<Theme> currentTheme_;
    // The key of the last selection as asked for, which may name no theme.
    std::optional<std::string> selectedKey_;
};

}  // namespace korvane
