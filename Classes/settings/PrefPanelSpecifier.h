#pragma once
#include <optional>
#include <string>
#include <string_view>

#include "fnd/Value.h"
#include "settings/PrefPanelSpecifierDelegate.h"

namespace korvane {

// Specifier types of the settings-bundle pages.
inline constexpr const char* kPSGroupSpecifier = "PSGroupSpecifier";
inline constexpr const char* kPSMultiValueSpecifier = "PSMultiValueSpecifier";
inline constexpr const char* kPSSliderSpecifier = "PSSliderSpecifier";
inline constexpr const char* kPSToggleSwitchSpecifier = "PSToggleSwitchSpecifier";
inline constexpr const char* kPSTitleValueSpecifier = "PSTitleValueSpecifier";
inline constexpr const char* kPSTextFieldSpecifier = "PSTextFieldSpecifier";
inline constexpr const char* kPSChildPaneSpecifier = "PSChildPaneSpecifier";
inline constexpr const char* kKVButtonSpecifier = "KVButtonSpecifier";
inline constexpr const char* kKVSegmentSpecifier = "KVSegmentSpecifier";

// One row or group of a settings-bundle page: its dictionary, the strings table that
// localizes its texts, and its value in the user defaults.
//
// Entries that are used as names ("Type", "Key", "File") count only when they are strings,
// and "Titles"/"Values" only when they are arrays: a page file with other types there is
// malformed, and such a specifier is invalid rather than half working.
class PrefPanelSpecifier {
public:
    // No dictionary and no table.
    PrefPanelSpecifier() = default;
    // With no dictionary the specifier stays empty and keeps no table.
    PrefPanelSpecifier(std::optional<fnd::Dictionary> dictionary, std::optional<std::string> stringsTable);

    std::optional<std::string> getKey() const;
    std::optional<std::string> getType() const;
    bool isType(std::string_view type) const;
    // Any entry of the dictionary; nullptr when absent.
    const fnd::Value* valueForKey(std::string_view entry) const;

    // "PrefPanelTitle" when present, else "Title" (localizedDescription: else "Description"),
    // through the strings table; the text itself when the table lacks it, "" when there is none.
    std::string localizedTitle() const;
    std::string localizedDescription() const;
    // "PrefPanel" + type + "Cell", e.g. "PrefPanelPSToggleSwitchSpecifierCell".
    std::string cellName() const;

    // The value stored under the key (the settings store's registered defaults included), else
    // "DefaultValue"; nullopt when neither exists.
    std::optional<fnd::Value> getValue() const;
    // Stores the value under the key (a null value removes it), then tells the delegate.
    // A specifier without a key stores nothing and tells no one.
    void setValue(fnd::Value value);

    bool hasTitle() const;         // "Title" present
    bool hasKey() const;           // "Key" a non-empty string
    bool hasDefaultValue() const;  // "DefaultValue" present
    bool isValid() const;          // by the rules of its type; no type is never valid

    const std::optional<std::string>& stringsTable() const { return stringsTable_; }
    void setStringsTable(std::optional<std::string> table) { stringsTable_ = std::move(table); }
    const std::optional<fnd::Dictionary>& settingDictionary() const { return settingDictionary_; }
    PrefPanelSpecifierDelegate* delegate() const { return delegate_; }
    void setDelegate(PrefPanelSpecifierDelegate* delegate) { delegate_ = delegate; }

private:
    std::string localized(const fnd::Value* text) const;
    bool hasChoices() const;  // "Titles" and "Values" non-empty arrays of equal length

    std::optional<std::string> stringsTable_;
    std::optional<fnd::Dictionary> settingDictionary_;
    PrefPanelSpecifierDelegate* delegate_ = nullptr;  // not owned
};

}  // namespace korvane
