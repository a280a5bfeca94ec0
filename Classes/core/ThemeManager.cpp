/*
 * Holds the ten built-in themes and tracks which one is current. selectTheme resolves a key,
 * attaches a freshly loaded shelf layout to that shared theme and records the key as asked for.
 * getCurrentTheme compares the stored setting with the current theme and that recorded key, and
 * selects again only on a change. The bar and file-name helpers all go through getCurrentTheme, so
 * any of them may trigger that reload.
 */
#include "core/ThemeManager.h"

#include "core/DeviceUtils.h"
#include "core/PathUtils.h"
#include "core/Preferences.h"
#include "fnd/Localization.h"
#include "fnd/Log.h"
#include "fnd/Strings.h"
#include "shelf/BookshelfLayout.h"
#include "ui/NavigationBar.h"
#include "ui/Toolbar.h"

namespace korvane {

namespace {

constexpr const char* kSettingKey = "user_interface_color";

// Only 1 and 2 give dark styles; any other value, including the 0 of the untinted themes, gives
// the default style.
ui::BarStyle barStyle(int style) {
    switch (style) {
    case 1: return ui::BarStyle::Black;
    case 2: return ui::BarStyle::BlackTranslucent;
    default: return ui::BarStyle::Default;
    }
}

// A missing setting reads as "", which getThemeByKey resolves to the first theme, "default".
std::string storedKey() { return Preferences::getString(kSettingKey).value_or(""); }

}  // namespace

ThemeManager::ThemeManager() { initThemes(); }

ThemeManager& ThemeManager::get() {
    // The lambda runs only on the first call. It selects the stored theme right after construction
    // because the constructor only builds the list.
    static ThemeManager* instance = [] {
        auto* m = new ThemeManager();  // lives until exit
        m->selectTheme(storedKey());
        return m;
    }();
    return *instance;
}

void ThemeManager::resetForTesting() {
    ThemeManager& m = get();
    m.themes_.clear();
    m.currentTheme_.reset();
    m.selectedKey_.reset();
    // Rebuilding reads isTablet again, so the tablet suffix follows the device kind at this call.
    m.initThemes();
    m.selectTheme(storedKey());
}

void ThemeManager::initThemes() {
    struct Entry {
        const char* key;
        const char* name;
        int barStyle;
        std::optional<gfx::Color> tint;
    };
    const gfx::Color lightGray(0.8, 0.8, 0.8);
    // Each entry gives one style and one tint, used for both the navigation bar and the toolbar.
    // This order is the order getThemes reports, and "default" must stay first because unknown
    // keys and the tablet suffix both use the front element.
    const Entry entries[] = {
        {"default", "Default", 0, std::nullopt},
        {"black", "Black", 1, std::nullopt},
        {"gray", "Gray", 1, gfx::Color(0.4, 0.4, 0.4)},
        {"lightgray", "Light Gray", 1, lightGray},
        {"green", "Green", 0, gfx::Color(0.8, 1.0, 0.4)},
        {"blue", "Blue", 0, gfx::Color(0.4, 0.8, 1.0)},
        {"purple", "Purple", 0, gfx::Color(0.8, 0.4, 1.0)},
        {"orange", "Orange", 0, gfx::Color(1.0, 0.8, 0.4)},
        {"pink", "Pink", 0, gfx::Color(1.0, 111.0 / 255.0, 207.0 / 255.0)},
        {"red", "Red", 0, gfx::Color(1.0, 0.4, 0.4)},
    };
    themes_.clear();
    themes_.reserve(10);
    for (const Entry& s : entries) {
        auto theme = std::make_shared<Theme>();
        theme->setKey(s.key);
        theme->setName(fnd::L(s.name));
        theme->setNavigationBarStyle(s.barStyle);
        theme->setToolbarStyle(s.barStyle);
        theme->setNavigationBarTintColor(s.tint);
        theme->setToolbarTintColor(s.tint);
        theme->setAffectPopover(false);
        // Untinted themes keep light-grey sliders; tinted ones match their bars.
        theme->setSliderColor(s.tint.value_or(lightGray));
        themes_.push_back(std::move(theme));
    }
    // The default theme's images have tablet variants.
    if (isTablet()) themes_.front()->setFilenameSuffix("_ipad");
}

std::shared_ptr<Theme> ThemeManager::getThemeByKey(std::string_view key) const {
    for (const auto& theme : themes_)
        if (theme->key() == key) return theme;
    // The constructor and resetForTesting fill themes_ through initThemes before any lookup, so
    // front() here is the "default" theme.
    return themes_.front();
}

void ThemeManager::setCurrentTheme(std::shared_ptr<Theme> theme) {
    currentTheme_ = std::move(theme);
    // With the recorded key dropped, the next getCurrentTheme keeps this theme only if its key
    // equals the stored setting; otherwise the setting's theme replaces it.
    selectedKey_.reset();
}

void ThemeManager::selectTheme(std::string_view key) {
    std::shared_ptr<Theme> theme = getThemeByKey(key);
    // A new layout is made on every selection and set on the shared Theme object, so every holder
    // of that theme sees the new layout.
    auto layout = std::make_shared<BookshelfLayout>();
    const char* file = isTablet() ? "bookshelflayout.xml" : "bookshelflayout_iPhone.xml";
    // When the file is missing, the theme still receives the new layout, just without loaded
    // content.
    if (std::optional<std::string> path = getBundleResourcePath(file))
        layout->loadXml(*path);
    else
        fnd::logf("ThemeManager: the package has no %s; the shelf has no layout", file);
    theme->setBookshelfLayout(std::move(layout));
    currentTheme_ = std::move(theme);
    // The key is kept as given, not as resolved, so an unknown "teal" is recorded as "teal".
    selectedKey_ = std::string(key);
}

const std::vector<std::shared_ptr<Theme>>& ThemeManager::getThemes() { return get().themes(); }

void ThemeManager::setCurrentTheme(std::string_view key) { get().selectTheme(key); }

std::shared_ptr<Theme> ThemeManager::getCurrentTheme() {
    ThemeManager& m = get();
    std::string key = storedKey();
    // A key naming no theme resolves to "default"; remembering the key as asked for keeps such
    // a setting from reloading the layout at every call.
    if (m.currentTheme_ && (key == m.currentTheme_->key() || key == m.selectedKey_)) return m.currentTheme_;
    m.selectTheme(key);
    return m.currentTheme_;
}

void ThemeManager::setNavigationBarTheme(ui::NavigationBar* bar, bool inPopover) {
    if (!bar) return;
    const std::shared_ptr<Theme> theme = getCurrentTheme();
    if (inPopover && !theme->affectPopover()) return;
    // Style and tint are set together on each call, and an untinted theme passes nullopt as the
    // tint.
    bar->setBarStyle(barStyle(theme->navigationBarStyle()));
    bar->setTintColor(theme->navigationBarTintColor());
}

void ThemeManager::setToolbarTheme(ui::Toolbar* bar, bool inPopover) {
    if (!bar) return;
    const std::shared_ptr<Theme> theme = getCurrentTheme();
    if (inPopover && !theme->affectPopover()) return;
    bar->setBarStyle(barStyle(theme->toolbarStyle()));
    bar->setTintColor(theme->toolbarTintColor());
}

std::string ThemeManager::getFilenameWithSuffix(std::string_view fileName) {
    const std::shared_ptr<Theme> theme = getCurrentTheme();
    // Only the default theme on a tablet has a suffix; on a phone, or with any other theme,
    // "shelf.png" comes back unchanged.
    const std::string suffix = theme->filenameSuffix().value_or("");
    const std::string ext = fnd::pathExtension(fileName);
    // With no extension the suffix goes at the end, so "shelf" becomes "shelf_ipad" for the
    // default theme on a tablet.
    if (ext.empty()) return std::string(fileName) + suffix;
    return fnd::deletingPathExtension(fileName) + suffix + "." + ext;
}

}  // namespace korvane
