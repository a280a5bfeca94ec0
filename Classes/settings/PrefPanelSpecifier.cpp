/*
 * Wraps one settings-page dictionary and answers questions about it: its string name entries, its
 * localized texts, the value stored for its key, and whether it has the entries its type needs.
 * Every read goes through valueForKey, which gives null both for a missing entry and for a
 * specifier built without a dictionary, so each accessor falls back the same way in both cases.
 * setValue writes through the settings store and then calls the delegate, which the page
 * controller uses to pass the change on.
 */
#include "settings/PrefPanelSpecifier.h"

#include "core/Preferences.h"
#include "fnd/Log.h"
#include "fnd/UserDefaults.h"
#include "settings/PrefPanel.h"

namespace korvane {

namespace {

// Gives null for a missing entry and for one that is not a string, so callers treat both cases as
// absent.
const std::string* stringEntry(const fnd::Value* v) { return v ? v->string() : nullptr; }

// Needs an actual array with at least one element; a missing entry or a non-array counts as having
// no choices.
bool nonEmptyArray(const fnd::Value* v) { return v && v->array() && !v->array()->empty(); }

}  // namespace

PrefPanelSpecifier::PrefPanelSpecifier(std::optional<fnd::Dictionary> dictionary,
                                       std::optional<std::string> stringsTable) {
    // Returning here leaves both optionals empty, so the strings table passed in is dropped as
    // well.
    if (!dictionary) return;
    settingDictionary_ = std::move(dictionary);
    stringsTable_ = std::move(stringsTable);
}

const fnd::Value* PrefPanelSpecifier::valueForKey(std::string_view entry) const {
    if (!settingDictionary_) return nullptr;
    auto it = settingDictionary_->find(entry);
    return it == settingDictionary_->end() ? nullptr : &it->second;
}

std::optional<std::string> PrefPanelSpecifier::getKey() const {
    if (const std::string* s = stringEntry(valueForKey("Key"))) return *s;
    return std::nullopt;
}

std::optional<std::string> PrefPanelSpecifier::getType() const {
    if (const std::string* s = stringEntry(valueForKey("Type"))) return *s;
    return std::nullopt;
}

bool PrefPanelSpecifier::isType(std::string_view type) const {
    const std::string* s = stringEntry(valueForKey("Type"));
    return s && *s == type;
}

std::string PrefPanelSpecifier::localized(const fnd::Value* text) const {
    const std::string* s = stringEntry(text);
    return s ? PrefPanel::localizedString(*s, stringsTable_) : std::string();
}

std::string PrefPanelSpecifier::localizedTitle() const {
    const fnd::Value* text = valueForKey("PrefPanelTitle");
    return localized(text ? text : valueForKey("Title"));
}

std::string PrefPanelSpecifier::localizedDescription() const {
    const fnd::Value* text = valueForKey("PrefPanelTitle");
    return localized(text ? text : valueForKey("Description"));
}

// With no type the name becomes "PrefPanelCell", which makeCell does not list, so such a row gets
// the plain base cell.
std::string PrefPanelSpecifier::cellName() const { return "PrefPanel" + getType().value_or("") + "Cell"; }

std::optional<fnd::Value> PrefPanelSpecifier::getValue() const {
    // An empty key counts as no key, so nothing is ever read from the user defaults under "".
    if (auto key = getKey(); key && !key->empty()) {
        // Called only for its side effect; the result is discarded.
        Preferences::get();  // the store's own defaults are registered before the first read
        if (auto stored = fnd::UserDefaults::standard().objectForKey(*key)) return stored;
    }
    // This fallback is used when there is no key or nothing is stored under it: the page's own
    // DefaultValue is returned, of whatever type it has.
    if (const fnd::Value* d = valueForKey("DefaultValue")) return *d;
    return std::nullopt;
}

void PrefPanelSpecifier::setValue(fnd::Value value) {
    std::optional<std::string> key = getKey();
    if (!key || key->empty()) {
        fnd::logLine("PrefPanel: a value for a specifier without a key was not stored");
        return;
    }
    // Through the settings store: the same key space, and a secret key (the FTP password)
    // goes to the keychain rather than into the settings file.
    Preferences::get().setObject(*key, std::move(value));
    if (delegate_) delegate_->settingsSpecifierUpdated(*this);
}

bool PrefPanelSpecifier::hasTitle() const { return valueForKey("Title") != nullptr; }

bool PrefPanelSpecifier::hasKey() const {
    const std::string* s = stringEntry(valueForKey("Key"));
    return s && !s->empty();
}

bool PrefPanelSpecifier::hasDefaultValue() const { return valueForKey("DefaultValue") != nullptr; }

bool PrefPanelSpecifier::hasChoices() const {
    const fnd::Value* titles = valueForKey("Titles");
    const fnd::Value* values = valueForKey("Values");
    return nonEmptyArray(titles) && nonEmptyArray(values) && titles->array()->size() == values->array()->size();
}

bool PrefPanelSpecifier::isValid() const {
    std::optional<std::string> type = getType();
    if (!type) return false;
    const std::string& t = *type;
    if (t == kPSGroupSpecifier) return true;
    if (t == kPSMultiValueSpecifier || t == kKVSegmentSpecifier) {
        const std::string* title = stringEntry(valueForKey("Title"));
        // Multi-value and segment rows need a non-empty string title, which is stricter than the
        // presence check of hasTitle. For example, "Title" = 5 fails here but passes for a toggle
        // switch.
        return hasKey() && hasDefaultValue() && title && !title->empty() && hasChoices();
    }
    if (t == kPSSliderSpecifier)
        return hasKey() && hasDefaultValue() && valueForKey("MinimumValue") && valueForKey("MaximumValue");
    if (t == kPSToggleSwitchSpecifier) return hasKey() && hasDefaultValue() && hasTitle();
    if (t == kPSTitleValueSpecifier) return hasKey() && hasDefaultValue();
    if (t == kPSTextFieldSpecifier) return hasKey() && hasTitle();
    // The File must be a string, just as loadFile in the defaults reader dereferences it as one.
    if (t == kPSChildPaneSpecifier) return hasTitle() && stringEntry(valueForKey("File"));
    if (t == kKVButtonSpecifier) return hasTitle();
    // Any type string not listed above gives an invalid specifier.
    return false;
}

}  // namespace korvane
