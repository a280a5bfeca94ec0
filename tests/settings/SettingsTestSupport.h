/*
 * Builds settings pages as property-list values and gives a fixture that serves them from a
 * package of its own. The `dict`, `group`, `toggle` and `childPane` helpers make specifier
 * dictionaries; `page` wraps a list of them under `PreferenceSpecifiers`.
 * `PrefPanelPackageTest::SetUp` makes the main bundle a temporary package with an empty
 * `PrefPanel.bundle` folder and sets English. `writePage` and `writeStrings` then fill that
 * folder. `TearDown` puts back the saved bundle path and clears the test locale.
 */
#pragma once
#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <utility>

#include "core/CoreTestSupport.h"
#include "fnd/Bundle.h"
#include "fnd/Locale.h"
#include "fnd/PropertyList.h"
#include "fnd/Value.h"

namespace kvtest {

// A dictionary from entry/value pairs.
inline fnd::Value dict(std::initializer_list<std::pair<const char*, fnd::Value>> entries) {
    fnd::Value d = fnd::Value::makeDictionary();
    for (const auto& [k, v] : entries) d[k] = v;
    return d;
}

inline fnd::Value page(fnd::Array specifiers, const char* table = "Root") {
    fnd::Value p = dict({{"PreferenceSpecifiers", fnd::Value(std::move(specifiers))}});
    // A null table leaves out `StringsTable`; by default the page uses the `Root` table.
    if (table) p["StringsTable"] = table;
    return p;
}

inline fnd::Value group(const char* title) { return dict({{"Type", "PSGroupSpecifier"}, {"Title", title}}); }

inline fnd::Value toggle(const char* key, fnd::Value def, const char* title = "Switch") {
    return dict({{"Type", "PSToggleSwitchSpecifier"}, {"Key", key}, {"DefaultValue", std::move(def)}, {"Title", title}});
}

inline fnd::Value childPane(const char* title, const char* file) {
    return dict({{"Type", "PSChildPaneSpecifier"}, {"Title", title}, {"File", file}});
}

// A fresh app home and a package of the test's own, with a PrefPanel folder; English texts.
class PrefPanelPackageTest : public HomeTest {
protected:
    void SetUp() override {
        HomeTest::SetUp();
        // Saved before the redirect so that `TearDown` can restore it.
        savedBundle_ = fnd::Bundle::main().bundlePath();
        std::filesystem::create_directories(folder());
        fnd::Bundle::setMainBundlePath(package.str());
        useLanguage("en");
    }
    void TearDown() override {
        fnd::Bundle::setMainBundlePath(savedBundle_);
        fnd::setCurrentLocaleForTesting(std::nullopt);
    }

    static void useLanguage(const std::string& lang) {
        fnd::setCurrentLocaleForTesting(fnd::Locale{lang, lang, ""});
    }
    std::filesystem::path folder() const { return package / "PrefPanel.bundle"; }
    void writePage(const std::string& name, const fnd::Value& value) {
        // On a failed write, the assertion ends only this helper; the calling test goes on.
        ASSERT_TRUE(fnd::writePropertyListFile((folder() / (name + ".plist")).string(), value, fnd::PlistFormat::XML));
    }
    void writeStrings(const std::string& lang, const std::string& table, const std::string& text) {
        // Each language folder is made on demand, so any language can be written without setup.
        std::filesystem::create_directories(folder() / (lang + ".lproj"));
        writeFile(folder() / (lang + ".lproj") / (table + ".strings"), text);
    }

    TempDir package;

private:
    std::string savedBundle_;
};

}  // namespace kvtest
