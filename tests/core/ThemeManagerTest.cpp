/*
 * Checks the fixed list of ten themes and how the current one is chosen from the
 * "user_interface_color" setting. getCurrentTheme reads the setting at each call, and any name it
 * cannot find falls back to the first, "default", theme. A theme's shelf layout is loaded when the
 * theme is selected and kept while the setting stays the same. On a tablet the default theme adds
 * "_ipad" to resource names. Setting the theme on bars copies its style and tint to them, except
 * inside popovers. The manager is reset after each device change so its themes are built for that
 * device.
 */
#include <gtest/gtest.h>

#include "core/CoreTestSupport.h"
#include "core/Preferences.h"
#include "core/ThemeManager.h"
#include "shelf/BookshelfLayout.h"
#include "ui/NavigationBar.h"
#include "ui/Toolbar.h"

using namespace korvane;

namespace {

class ThemeManagerTest : public kvtest::HomeTest {
protected:
    void SetUp() override {
        HomeTest::SetUp();
        ThemeManager::resetForTesting();
    }
    void useTablet() {
        useDevice(fnd::DeviceFacts::Idiom::Pad, 1.0, "iPad");
        ThemeManager::resetForTesting();
    }
    // Writes the setting that getCurrentTheme reads at its next call.
    static void store(const char* key) { Preferences::setString("user_interface_color", std::string(key)); }
};

// Theme colours are always opaque, so alpha is checked exactly.
void expectColor(const std::optional<gfx::Color>& c, double r, double g, double b) {
    ASSERT_TRUE(c);
    EXPECT_NEAR(c->red, r, 1e-9);
    EXPECT_NEAR(c->green, g, 1e-9);
    EXPECT_NEAR(c->blue, b, 1e-9);
    EXPECT_EQ(c->alpha, 1.0);
}

// Black, gray and light gray use bar style 1; the rest use 0. An untinted theme's slider falls
// back to 0.8 gray.
TEST_F(ThemeManagerTest, TenThemesInTheirOrderWithTheirLooks) {
    struct Row {
        const char* key;
        const char* name;
        int style;
        std::optional<gfx::Color> tint;
    };
    const Row rows[] = {
        {"default", "Default", 0, std::nullopt},
        {"black", "Black", 1, std::nullopt},
        {"gray", "Gray", 1, gfx::Color(0.4, 0.4, 0.4)},
        {"lightgray", "Light Gray", 1, gfx::Color(0.8, 0.8, 0.8)},
        {"green", "Green", 0, gfx::Color(0.8, 1.0, 0.4)},
        {"blue", "Blue", 0, gfx::Color(0.4, 0.8, 1.0)},
        {"purple", "Purple", 0, gfx::Color(0.8, 0.4, 1.0)},
        {"orange", "Orange", 0, gfx::Color(1.0, 0.8, 0.4)},
        {"pink", "Pink", 0, gfx::Color(1.0, 111 / 255.0, 207 / 255.0)},
        {"red", "Red", 0, gfx::Color(1.0, 0.4, 0.4)},
    };
    const auto& themes = ThemeManager::getThemes();
    ASSERT_EQ(themes.size(), 10u);
    for (size_t i = 0; i < themes.size(); ++i) {
        const Theme& t = *themes[i];
        const Row& row = rows[i];
        SCOPED_TRACE(row.key);
        EXPECT_EQ(t.key(), row.key);
        EXPECT_EQ(t.name(), row.name);
        EXPECT_EQ(t.navigationBarStyle(), row.style);
        EXPECT_EQ(t.toolbarStyle(), row.style);
        EXPECT_EQ(t.navigationBarTintColor(), row.tint);
        EXPECT_EQ(t.toolbarTintColor(), row.tint);
        if (row.tint)
            expectColor(t.sliderColor(), row.tint->red, row.tint->green, row.tint->blue);
        else
            expectColor(t.sliderColor(), 0.8, 0.8, 0.8);
        EXPECT_FALSE(t.affectPopover());
        EXPECT_EQ(t.filenameSuffix(), std::nullopt) << "phone";
    }
    // Lookup is exact: a different case or an empty key returns the first theme, default.
    EXPECT_EQ(ThemeManager::get().getThemeByKey("purple"), themes[6]);
    EXPECT_EQ(ThemeManager::get().getThemeByKey("Purple"), themes[0]) << "keys are exact";
    EXPECT_EQ(ThemeManager::get().getThemeByKey(""), themes[0]);

    // On a tablet only default gains the "_ipad" suffix; black still has none.
    useTablet();
    EXPECT_EQ(ThemeManager::getThemes()[0]->filenameSuffix(), "_ipad");
    EXPECT_EQ(ThemeManager::getThemes()[1]->filenameSuffix(), std::nullopt);
}

TEST_F(ThemeManagerTest, TheSettingChoosesTheThemeAtTheNextCall) {
    EXPECT_EQ(ThemeManager::getCurrentTheme()->key(), "default") << "the store's default";
    store("gray");
    std::shared_ptr<Theme> gray = ThemeManager::getCurrentTheme();
    EXPECT_EQ(gray->key(), "gray");
    // currentTheme() returns what the last getCurrentTheme call resolved.
    EXPECT_EQ(ThemeManager::get().currentTheme(), gray);

    for (const char* unknown : {"no-such-theme", "", "GRAY"}) {
        store(unknown);
        EXPECT_EQ(ThemeManager::getCurrentTheme()->key(), "default") << unknown;
    }
    Preferences::setString("user_interface_color", std::nullopt);  // back to the store's default
    EXPECT_EQ(ThemeManager::getCurrentTheme()->key(), "default");

    // Selecting by key directly, as the class operation does, also falls back to default.
    ThemeManager::setCurrentTheme("pink");
    EXPECT_EQ(ThemeManager::get().currentTheme()->key(), "pink");
    ThemeManager::setCurrentTheme("nonsense");
    EXPECT_EQ(ThemeManager::get().currentTheme()->key(), "default");
}

// The layout is loaded when a theme is selected, not at each getCurrentTheme call.
TEST_F(ThemeManagerTest, ShelfLayoutIsLoadedPerSelectionNotPerCall) {
    store("blue");
    std::shared_ptr<Theme> blue = ThemeManager::getCurrentTheme();
    std::shared_ptr<BookshelfLayout> layout = blue->bookshelfLayout();
    ASSERT_TRUE(layout);
    EXPECT_TRUE(layout->isUsable(true)) << "the phone's layout file";
    ThemeManager::getCurrentTheme();
    EXPECT_EQ(blue->bookshelfLayout(), layout) << "unchanged setting: no reload";

    store("red");
    ThemeManager::getCurrentTheme();
    store("blue");
    // Reselecting returns the same Theme object, but 659 shows its layout pointer is new.
    EXPECT_EQ(ThemeManager::getCurrentTheme(), blue);
    EXPECT_NE(blue->bookshelfLayout(), layout) << "every selection loads the layout anew";

    // A setting that names no theme resolves to default once, not at every call.
    store("missing");
    std::shared_ptr<Theme> fallback = ThemeManager::getCurrentTheme();
    std::shared_ptr<BookshelfLayout> fallbackLayout = fallback->bookshelfLayout();
    EXPECT_EQ(ThemeManager::getCurrentTheme()->bookshelfLayout(), fallbackLayout);

    useTablet();
    auto tabletLayout = ThemeManager::getCurrentTheme()->bookshelfLayout();
    // The tablet layout must have portrait pages.
    ASSERT_TRUE(tabletLayout && tabletLayout->pagesPortrait());
    EXPECT_NE(tabletLayout->pagesPortrait()->size(), 0u);
}

TEST_F(ThemeManagerTest, FileNamesTakeTheCurrentThemesSuffix) {
    useTablet();
    struct Case {
        const char* in;
        const char* out;
    };
    // The suffix goes before the last extension of the final path component. A dot in a folder
    // name is ignored, and an empty name gives just the suffix.
    const Case withSuffix[] = {
        {"bar.png", "bar_ipad.png"},
        {"bar", "bar_ipad"},
        {"a.b.jpg", "a.b_ipad.jpg"},
        {"dir.d/bar", "dir.d/bar_ipad"},
        {"dir/bar.png", "dir/bar_ipad.png"},
        {"", "_ipad"},
    };
    for (const Case& c : withSuffix) EXPECT_EQ(ThemeManager::getFilenameWithSuffix(c.in), c.out) << c.in;

    // Black has no suffix, so names pass through unchanged.
    store("black");
    EXPECT_EQ(ThemeManager::getFilenameWithSuffix("bar.png"), "bar.png");
    EXPECT_EQ(ThemeManager::getFilenameWithSuffix("bar"), "bar");

    useDevice(fnd::DeviceFacts::Idiom::Phone, 1.0);
    ThemeManager::resetForTesting();
    EXPECT_EQ(ThemeManager::getFilenameWithSuffix("bar.png"), "bar.png");
}

// Bar style 1 maps to BarStyle::Black, and the theme's tint is copied to the bar.
TEST_F(ThemeManagerTest, BarsTakeTheThemeOutsidePopoversOnly) {
    ui::NavigationBar nav(gfx::Rect(0, 0, 320, 44));
    ui::Toolbar toolbar(gfx::Rect(0, 436, 320, 44));
    store("lightgray");
    ThemeManager::setNavigationBarTheme(&nav, false);
    ThemeManager::setToolbarTheme(&toolbar, false);
    EXPECT_EQ(nav.barStyle(), ui::BarStyle::Black);
    EXPECT_EQ(toolbar.barStyle(), ui::BarStyle::Black);
    expectColor(nav.tintColor(), 0.8, 0.8, 0.8);
    expectColor(toolbar.tintColor(), 0.8, 0.8, 0.8);

    // Back to an untinted theme: the platform's colour again.
    store("default");
    ThemeManager::setNavigationBarTheme(&nav, false);
    ThemeManager::setToolbarTheme(&toolbar, false);
    EXPECT_EQ(nav.barStyle(), ui::BarStyle::Default);
    EXPECT_EQ(nav.tintColor(), std::nullopt);
    EXPECT_EQ(toolbar.tintColor(), std::nullopt);

    // No built-in theme reaches into popovers.
    for (const auto& theme : ThemeManager::getThemes()) {
        store(theme->key().c_str());
        ThemeManager::setNavigationBarTheme(&nav, true);
        ThemeManager::setToolbarTheme(&toolbar, true);
        EXPECT_EQ(nav.barStyle(), ui::BarStyle::Default) << theme->key();
        EXPECT_EQ(toolbar.tintColor(), std::nullopt) << theme->key();
    }
    // A null bar is accepted and ignored.
    ThemeManager::setNavigationBarTheme(nullptr, false);
    ThemeManager::setToolbarTheme(nullptr, false);
}

}  // namespace
