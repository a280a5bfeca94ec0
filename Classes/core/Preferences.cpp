/*
 * Gives typed, keyed access to the application's settings, layered over the platform defaults
 * store. Reads take a stored value first and fall back to a default dictionary built for the
 * device. One process-wide Preferences instance builds that dictionary when constructed and
 * registers it with the store on first use; reloadDefaultValues registers again. The three
 * password keys go to the keychain for get, set, reset and presence checks, and a value left in
 * the settings file moves there on first read. Registration also notices a settings file set aside
 * as damaged, keeps the start-up lock on in that case, and holds a notice for whoever tells the
 * user.
 */
#include "core/Preferences.h"

#include <cmath>
#include <cstdlib>
#include <mutex>
#include <utility>

#include "core/DeviceUtils.h"
#include "core/SaveFailures.h"
#include "core/ServiceAddresses.h"
#include "fnd/Bundle.h"
#include "fnd/DeviceFacts.h"
#include "fnd/Log.h"
#include "fnd/UserDefaults.h"
#include "keychain/Keychain.h"

namespace korvane {

namespace {

// One row of the settings table: a key and the kind of value it holds, as answered by kindOfKey.
struct TableEntry {
    const char* key;
    Preferences::Kind kind;
};

using K = Preferences::Kind;

// The settings table, in the order the defaults are built and reset.
const TableEntry kTable[] = {
    {"app_version_ID", K::Integer},
    {"showed_updates_version_id", K::Integer},
    {"count_application_launched", K::Integer},
    {"count_book_opened", K::Integer},
    {"theme", K::String},
    {"history_expiration", K::Integer},
    {"brightness", K::Float},
    {"page_turn_effect", K::Integer},
    {"turn_multiple_pages", K::Boolean},
    {"transition_speed", K::Float},
    {"background_color", K::Integer},
    {"tap_zones", K::Integer},
    {"adapt_tap_zones_to_direction", K::Boolean},
    {"image_quality", K::Integer},
    {"list_type_of_bookmarks", K::Integer},
    {"type_of_list_in_history", K::Integer},
    {"show_progress_of_cache_generation", K::Boolean},
    {"auto_generation_cache", K::Boolean},
    {"auto_generation_text_cache", K::Boolean},
    {"default_layout_in_portrait", K::Integer},
    {"default_layout_in_landscape", K::Integer},
    {"default_page_direction", K::Integer},
    {"default_start_with_front_cover", K::Boolean},
    {"show_page_number", K::Boolean},
    {"show_link", K::Boolean},
    {"url_detection2", K::Boolean},
    {"enable_double_tap_to_zoom", K::Boolean},
    {"screen_orientation", K::Integer},
    {"pdf_path_in_process", K::String},
    {"pdf_page_in_process", K::Integer},
    {"bookshelf_list_type", K::Integer},
    {"file_path_opening", K::String},
    {"resume_last_file", K::Boolean},
    {Preferences::kShowAdOnMenuKey, K::Boolean},
    {Preferences::kShowAdOnFirstPageKey, K::Boolean},
    {Preferences::kShowAdOnLastPageKey, K::Boolean},
    {Preferences::kShowAdOnFileListKey, K::Boolean},
    {Preferences::kShowAdOnFileInfoKey, K::Boolean},
    {"ask_startup_password", K::Boolean},
    {"startup_password", K::String},
    {"folder_password", K::String},
    {"password_expiration_time", K::Integer},
    {"last_time_app_was_used", K::Date},
    {"flag_info_search", K::Boolean},
    {"user_interface_color", K::String},
    {"auto_fill_bookmark_name", K::Boolean},
    {"pen_type_index", K::Integer},
    {"pen_size_index", K::Integer},
    {"pen_palette_index", K::Integer},
    {"pen_size0", K::Integer},
    {"pen_size1", K::Integer},
    {"pen_size2", K::Integer},
    {"eraser_size", K::Integer},
    {"pen_palette0", K::Color},
    {"pen_palette1", K::Color},
    {"pen_palette2", K::Color},
    {"pen_palette3", K::Color},
    {"pen_palette4", K::Color},
    {"notemenu_position", K::Integer},
    {"debug_test_flag0", K::Boolean},
    {"debug_test_ad", K::Boolean},
    {"ftp_enabled", K::Boolean},
    {"ftp_ipaddress", K::String},
    {"ftp_port", K::String},
    {"ftp_username", K::String},
    {"ftp_password", K::String},
};

// Built-in values of the service keys (see the header); never logged.
const std::pair<const char*, const char*> kServiceSecrets[] = {
    {Preferences::kMediatorKeyKey, "3b8e07d1f5a24c69e0b7a4d2c81f95e6"},
    {Preferences::kCloudConsumerKeyKey, "q7m2xk4pwd9ns3r"},
    {Preferences::kCloudConsumerSecretKey, "j5tb8vz0ce6hy1l"},
    {Preferences::kTealLocationKeyKey, "5e0c7a91d2b84f36a1c9e07d4b2f6813"},
    // The ad networks' servers (tests point them at a local peer) and the application's own
    // identifiers and signing values at those networks.
    {Preferences::kMediatorServerURLKey, "https://mediation.korvane.app"},
    {Preferences::kSlateServerURLKey, "https://slate.ads.korvane.app"},
    {Preferences::kSlateApiKeyKey, "wbtqe"},
    {Preferences::kCoralImageServerURLKey, "https://img.coral.ads.korvane.app"},
    {Preferences::kCoralAdServerURLKey, "https://coral.ads.korvane.app"},
    {Preferences::kCoralSigningSaltKey, "Rk7TzW2qLm9VbX4cNh6JsD3e"},
    {Preferences::kCoralPageIdKey, "korvane"},
    {Preferences::kCoralSiteIdKey, "1040"},
    {Preferences::kCoralZoneIdKey, "2210"},
    {Preferences::kIndigoServerURLKey, "https://indigo.ads.korvane.app"},
    {Preferences::kIndigoPublisherIdKey, "a91c4e07b3d85f26c0e7d1b49a3f6825"},
};

// The maker's service addresses: settings whose defaults are the fixed addresses, so a test (or a
// private deployment) points them at its own server. Kept out of the settings table like the keys.
const std::pair<const char*, const char*> kServiceAddresses[] = {
    {Preferences::kWebsitesFileURLKey, service::kWebsitesFileURL},
    {Preferences::kHelpSiteEnURLKey, service::kHelpSiteEnURL},
    {Preferences::kHelpSiteJaURLKey, service::kHelpSiteJaURL},
    {Preferences::kAnalyticsBaseURLKey, service::kAnalyticsBaseURL},
};

// The platform's shared defaults store, which every read and write below goes to.
fnd::UserDefaults& defaults() { return fnd::UserDefaults::standard(); }

// Resolves a key as the typed getters see it. A value in the store wins, otherwise the default
// from defaultValues_; nullopt when neither exists. Calling get() first makes sure the defaults
// are registered before the store is asked.
std::optional<fnd::Value> lookup(std::string_view key) {
    Preferences& p = Preferences::get();  // registers the table on first use
    if (auto v = defaults().objectForKey(key)) return v;
    fnd::Value d = p.getDefaultValue(key);
    if (d.isNull()) return std::nullopt;
    return d;
}

// For example 4294967297 (2^32 + 1) keeps its low 32 bits and comes back as 1.
int clampToInt(std::int64_t v) {
    // The settings are 32-bit; wrap like a 32-bit store would.
    return static_cast<int>(static_cast<std::uint32_t>(static_cast<std::uint64_t>(v)));
}

// Formats the "r,g,b,a" text that getColor parses back, each part an integer.
std::string colorText(int r, int g, int b, int a) { return fnd::format("%d,%d,%d,%d", r, g, b, a); }

// Guards the one registration done in get(); reloadDefaultValues registers again without it.
std::once_flag gRegisterOnce;

// Passwords are secrets: they live in the keychain, never in the settings file, so a damaged
// or lost settings file cannot take a lock off either. get, set, reset and hasValue of these
// keys go there; their defaults stay "". The lock's keys hold digests, not passwords.
struct KeychainSetting {
    // The settings key this entry takes over.
    std::string_view key;
    // Keychain service and account that hold the password; the two lock keys share a service and
    // differ by account.
    const char* service;
    const char* account;
};
// A key listed here is routed to the keychain by getString, setString, setObject, hasValue and
// resetPreferences.
constexpr KeychainSetting kKeychainSettings[] = {
    {"ftp_password", "Korvane FTP", "ftp_password"},
    {"startup_password", "Korvane password lock", "startup_password"},
    {"folder_password", "Korvane password lock", "folder_password"},
};

// Linear scan; nullptr for any other key, which then takes the ordinary store path.
const KeychainSetting* keychainSetting(std::string_view key) {
    for (const auto& setting : kKeychainSettings)
        if (setting.key == key) return &setting;
    return nullptr;
}

std::optional<std::string> keychainPassword(const KeychainSetting& setting) {
    // A value an older build left in the settings file moves to the keychain on first read
    // (the registered default "" is not one).
    if (auto legacy = defaults().objectForKey(setting.key)) {
        const std::string* text = legacy->string();
        if (text && !text->empty()) {
            std::string moved = *text;
            // If the keychain write fails, the value is still returned but stays in the settings
            // file, so the move is tried again on the next read.
            if (keychain::setPassword(setting.service, setting.account, moved)) defaults().removeObject(setting.key);
            return moved;
        }
    }
    // With no legacy value the keychain decides; nullopt when it holds nothing.
    return keychain::findPassword(setting.service, setting.account);
}

void setKeychainPassword(const KeychainSetting& setting, std::optional<std::string> value) {
    // Removing the settings-file entry first keeps an old copy there from being migrated over the
    // value written next.
    defaults().removeObject(setting.key);
    if (value)
        keychain::setPassword(setting.service, setting.account, *value);
    else
        keychain::deletePassword(setting.service, setting.account);
}

// Where the settings were kept aside, from the registration that found it until the one who
// tells the user takes it.
std::mutex gNoticeMutex;
// Read and cleared under gNoticeMutex by takeSettingsKeptAsideNotice, so only one caller receives
// a given notice.
std::optional<std::string> gKeptAsideNotice;

}  // namespace

// Builds the defaults only; registering them with the store is left to get().
Preferences::Preferences() { initDefaultValues(); }

// call_once runs the registration only on the first call. Code run inside it must not call get()
// again, so keepStartupLockOfDamagedSettings reads the keychain and the store directly.
Preferences& Preferences::get() {
    static Preferences* instance = new Preferences();  // lives until exit
    std::call_once(gRegisterOnce, [] { instance->registerWithUserDefaults(); });
    return *instance;
}

// Forces construction and registration without using the instance.
void Preferences::registerDefaults() { get(); }

// Clears first, so a rebuild by reloadDefaultValues leaves no stale default. Some defaults depend
// on isTablet(): default_layout_in_landscape is 1 on a tablet and 2 otherwise, the same values
// getDefaultLayoutInLandscape returns. The password keys get "", which keychainPassword does not
// treat as a value to migrate.
void Preferences::initDefaultValues() {
    const bool tablet = isTablet();
    fnd::Dictionary& d = defaultValues_;
    d.clear();
    d["app_version_ID"] = 0;
    d["showed_updates_version_id"] = 0;
    d["count_application_launched"] = 0;
    d["count_book_opened"] = 0;
    d["theme"] = "Default";
    d["history_expiration"] = 30;
    d["brightness"] = 1.0;
    d["page_turn_effect"] = 3;
    d["turn_multiple_pages"] = true;
    d["transition_speed"] = 0.7;
    d["background_color"] = 0;
    d["tap_zones"] = 2;
    d["adapt_tap_zones_to_direction"] = true;
    d["image_quality"] = 1;
    d["list_type_of_bookmarks"] = 0;
    d["type_of_list_in_history"] = 0;
    d["show_progress_of_cache_generation"] = true;
    d["auto_generation_cache"] = false;
    d["auto_generation_text_cache"] = false;
    d["default_layout_in_portrait"] = 0;
    d["default_layout_in_landscape"] = tablet ? 1 : 2;
    d["default_page_direction"] = 0;
    d["default_start_with_front_cover"] = true;
    d["show_page_number"] = true;
    d["show_link"] = true;
    d["url_detection2"] = false;
    d["enable_double_tap_to_zoom"] = true;
    d["screen_orientation"] = 0;
    d["pdf_path_in_process"] = "";
    d["pdf_page_in_process"] = 0;
    d["bookshelf_list_type"] = 0;
    d["file_path_opening"] = "";
    d["resume_last_file"] = true;
    d[kShowAdOnMenuKey] = false;
    d[kShowAdOnFirstPageKey] = false;
    d[kShowAdOnLastPageKey] = false;
    d[kShowAdOnFileListKey] = false;
    d[kShowAdOnFileInfoKey] = false;
    d["ask_startup_password"] = false;
    d["startup_password"] = "";
    d["folder_password"] = "";
    d["password_expiration_time"] = 0;
    d["last_time_app_was_used"] = fnd::Date::fromUnix(0);
    d["flag_info_search"] = false;
    d["user_interface_color"] = "default";
    d["auto_fill_bookmark_name"] = true;
    d["pen_type_index"] = 0;
    d["pen_size_index"] = 0;
    d["pen_palette_index"] = 0;
    d["pen_size0"] = tablet ? 2 : 8;
    d["pen_size1"] = 8;
    d["pen_size2"] = 20;
    d["eraser_size"] = 40;
    d["pen_palette0"] = tablet ? "0,28,168,255" : "255,3,160,90";
    d["pen_palette1"] = "244,40,55,255";
    d["pen_palette2"] = "255,3,160,90";
    d["pen_palette3"] = "0,0,0,255";
    d["pen_palette4"] = "0,0,255,127";
    d["notemenu_position"] = 1;
    d["debug_test_flag0"] = false;
    d["debug_test_ad"] = false;
    d["ftp_enabled"] = false;
    d["ftp_ipaddress"] = "";
    d["ftp_port"] = "2121";
    d["ftp_username"] = "korvane";
    d["ftp_password"] = "";
    // These keys get defaults but are not in kTable. resetPreferences therefore leaves their
    // stored values alone, and kindOfKey answers nullopt for them.
    for (const auto& [key, value] : kServiceSecrets) d[key] = value;
    for (const auto& [key, value] : kServiceAddresses) d[key] = value;
}

// Built on the first call, in kTable order; the reference stays valid for the rest of the process.
const std::vector<std::string>& Preferences::tableKeys() {
    static const std::vector<std::string> keys = [] {
        std::vector<std::string> k;
        for (const auto& e : kTable) k.emplace_back(e.key);
        return k;
    }();
    return keys;
}

// Linear scan of kTable; nullopt for keys outside it.
std::optional<Preferences::Kind> Preferences::kindOfKey(std::string_view key) {
    for (const auto& e : kTable)
        if (key == e.key) return e.kind;
    return std::nullopt;
}

// A null Value for unknown keys, which lookup turns into nullopt.
fnd::Value Preferences::getDefaultValue(std::string_view key) const {
    auto it = defaultValues_.find(key);
    return it == defaultValues_.end() ? fnd::Value() : it->second;
}

// A missing key reads as 0.
int Preferences::getInteger(std::string_view key) {
    auto v = lookup(key);
    return v ? clampToInt(v->toInteger()) : 0;
}

// A missing key reads as false.
bool Preferences::getBool(std::string_view key) {
    auto v = lookup(key);
    return v ? v->toBool() : false;
}

// Narrowed from double to float; a missing key reads as 0.
float Preferences::getFloat(std::string_view key) {
    auto v = lookup(key);
    return v ? static_cast<float>(v->toReal()) : 0.0f;
}

// Password keys answer "" when the keychain holds nothing, never nullopt. get() runs first because
// keychainPassword does not register the defaults.
std::optional<std::string> Preferences::getString(std::string_view key) {
    if (const KeychainSetting* setting = keychainSetting(key)) {
        get();
        return keychainPassword(*setting).value_or(std::string());
    }
    auto v = lookup(key);
    if (!v) return std::nullopt;
    if (auto s = v->string()) return *s;
    // Numbers answer their text, as the platform's string getter does.
    if (v->isInteger()) return std::to_string(v->toInteger());
    if (v->isBool()) return std::string(v->toBool() ? "1" : "0");
    // %g drops trailing zeros, so a stored 0.7 reads as "0.7" and 1.0 as "1".
    if (v->isReal()) return fnd::format("%g", v->toReal());
    // Other kinds, such as dates, have no text here.
    return std::nullopt;
}

// Only a date value answers; any other kind gives nullopt.
std::optional<fnd::Date> Preferences::getDate(std::string_view key) {
    auto v = lookup(key);
    if (v && v->date()) return *v->date();
    return std::nullopt;
}

// Reads up to four comma-separated integers in order. Each part runs to the next comma, and the
// last part read takes the rest of the text. Missing parts keep 0 for the colour parts and 255 for
// alpha, so "255,0,0" gives parts 255,0,0,255 and an empty text gives opaque black. Each part is
// then divided by 255.
gfx::Color Preferences::getColor(std::string_view key) {
    std::string text = getString(key).value_or("");
    int parts[4] = {0, 0, 0, 255};
    size_t start = 0;
    for (int i = 0; i < 4; ++i) {
        size_t comma = text.find(',', start);
        // With no comma, comma - start is a huge length that substr cuts at the end of the text.
        parts[i] = static_cast<int>(std::strtol(text.substr(start, comma - start).c_str(), nullptr, 10));
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    return gfx::Color::rgba(parts[0] / 255.0, parts[1] / 255.0, parts[2] / 255.0, parts[3] / 255.0);
}

// Registers the defaults, records the bundle version under "app_version", then asks whether the
// store set a damaged settings file aside. In that case the start-up lock is restored before the
// notice is published.
void Preferences::registerWithUserDefaults() {
    defaults().registerDefaults(defaultValues_);
    defaults().setString("app_version", fnd::Bundle::main().bundleVersion());
    auto aside = defaults().keptAsidePath();
    if (aside) keepStartupLockOfDamagedSettings();
    std::lock_guard lock(gNoticeMutex);
    gKeptAsideNotice = std::move(aside);
}

// Asks the store on every call, unlike the notice below, which can be taken only once.
std::optional<std::string> Preferences::settingsKeptAsideAs() {
    get();
    return defaults().keptAsidePath();
}

// Hands over the pending notice and clears it; a second call gets nullopt until a later
// registration finds a file set aside.
std::optional<std::string> Preferences::takeSettingsKeptAsideNotice() {
    get();
    std::lock_guard lock(gNoticeMutex);
    return std::exchange(gKeptAsideNotice, std::nullopt);
}

// Runs inside the one-time registration, so it uses keychainPassword and the store directly
// instead of getString, which would call get() again.
void Preferences::keepStartupLockOfDamagedSettings() {
    // The switch went with the damaged file, the password did not: the lock fails safe.
    if (!keychainPassword(*keychainSetting("startup_password")).value_or("").empty()) {
        defaults().setObject("ask_startup_password", true);
        fnd::logLine("The settings could not be read; the start-up password stays on");
    }
    // At once: a launch cut short now must not find the settings missing and the lock off.
    defaults().synchronize();
}

// Rebuilds the defaults for the current device and registers them again, bypassing the once-flag.
// This also re-checks for a file set aside and replaces any notice not yet taken.
void Preferences::reloadDefaultValues() {
    Preferences& p = get();
    p.initDefaultValues();
    p.registerWithUserDefaults();
}

// These setters write straight to the store; only setString, setObject and resetPreferences route
// password keys to the keychain.
void Preferences::setInteger(std::string_view key, int value) { defaults().setObject(key, value); }
void Preferences::setBool(std::string_view key, bool value) { defaults().setObject(key, value); }
// Widened to double before storing; getFloat narrows it back.
void Preferences::setFloat(std::string_view key, float value) {
    defaults().setObject(key, static_cast<double>(value));
}

// For password keys nullopt deletes the keychain item. For other keys nullopt removes the stored
// value, so reads fall back to the default.
void Preferences::setString(std::string_view key, std::optional<std::string> value) {
    if (const KeychainSetting* setting = keychainSetting(key)) {
        setKeychainPassword(*setting, std::move(value));
        return;
    }
    if (value)
        defaults().setObject(key, std::move(*value));
    else
        defaults().removeObject(key);
}

void Preferences::setDate(std::string_view key, fnd::Date value) { defaults().setObject(key, value); }

// Turns 0–1 components into 0–255 integers by truncation (0.5 → 127) and picks the layout by
// count: one is gray, two is gray with alpha, three is RGB with alpha 255, four is RGBA. Any other
// count stores opaque black. For example {0.5, 1.0} becomes "127,127,127,255".
void Preferences::setColorComponents(std::string_view key, const std::vector<double>& c) {
    auto comp = [&](size_t i) { return static_cast<int>(c[i] * 255); };
    std::string text;
    switch (c.size()) {
    case 1: text = colorText(comp(0), comp(0), comp(0), 255); break;
    case 2: text = colorText(comp(0), comp(0), comp(0), comp(1)); break;
    case 3: text = colorText(comp(0), comp(1), comp(2), 255); break;
    case 4: text = colorText(comp(0), comp(1), comp(2), comp(3)); break;
    default: text = "0,0,0,255"; break;
    }
    defaults().setObject(key, text);
}

// Uses the colour's own components, so a two-component gray colour is stored through the
// gray-with-alpha case.
void Preferences::setColor(std::string_view key, const gfx::Color& color) {
    setColorComponents(key, color.components());
}

void Preferences::setObject(std::string_view key, fnd::Value value) {
    if (const KeychainSetting* setting = keychainSetting(key)) {
        // A null Value deletes the keychain item; any other value is stored as its text.
        setKeychainPassword(*setting, value.isNull() ? std::nullopt : value.toString());
        return;
    }
    defaults().setObject(key, std::move(value));
}

// A password key counts as set when the keychain holds a value or its default is non-null. Any
// other key counts as set only when the store answers for it.
bool Preferences::hasValue(std::string_view key) {
    get();
    if (const KeychainSetting* setting = keychainSetting(key))
        return keychainPassword(*setting).has_value() || !get().getDefaultValue(key).isNull();
    return defaults().objectForKey(key).has_value();
}

bool Preferences::synchronize() {
    get();
    fnd::Error error;
    // Writes the store to disk; the result is the method's return value.
    const bool written = defaults().synchronize(&error);
    // A file kept in place (unreadable, not set aside) is refused on purpose, without an error.
    if (!written && !error.domain.empty())
        SaveFailures::logRefused(SavedData::Settings, {},
                                 "Could not save the settings to " + defaults().storagePath() + ": " +
                                     error.localizedDescription(),
                                 error);
    // Both a success and a failure with an error are reported; the retry saves again through this
    // method, so that attempt reports in turn.
    if (written || !error.domain.empty()) {
        SaveFailures::Retry retry;
        retry.write = [] { synchronize(); };
        SaveFailures::report(SavedData::Settings, written, error, std::move(retry));
    }
    return written;
}

// Writes each table key's default explicitly instead of removing it, so the stored value equals
// the default afterwards. Password keys get their default "" written to the keychain rather than
// deleted. Keys outside kTable keep any stored value.
void Preferences::resetPreferences() {
    Preferences& p = get();
    for (const auto& e : kTable) {
        if (const KeychainSetting* setting = keychainSetting(e.key))
            setKeychainPassword(*setting, p.getDefaultValue(e.key).toString());
        else
            defaults().setObject(e.key, p.getDefaultValue(e.key));
    }
}

int Preferences::getPageImageWidth() { return isTablet() ? 768 : 480; }
int Preferences::getPageImageHeight() { return isTablet() ? 1024 : 720; }
// 1024/768 ≈ 1.33 on a tablet, 720/480 = 1.5 otherwise.
float Preferences::getPageImageAspectRatio() {
    return static_cast<float>(getPageImageHeight()) / static_cast<float>(getPageImageWidth());
}
int Preferences::getThumbnailImageWidth() { return isTablet() ? 186 : 116; }
int Preferences::getThumbnailImageHeight() { return isTablet() ? 248 : 174; }
int Preferences::getPageTileWidth() { return isTablet() ? 1024 : 480; }
int Preferences::getPageTileHeight() { return isTablet() ? 1024 : 480; }
// 0 on tablets and on scale-2 screens, 4 on other phone screens.
int Preferences::getAntialiasQuality() {
    if (isTablet()) return 0;
    return getScreenScale() == 2.0 ? 0 : 4;
}
// The same values initDefaultValues uses for the default_layout_in_landscape default.
int Preferences::getDefaultLayoutInLandscape() { return isTablet() ? 1 : 2; }

// The built-in address is used only when getString gives no value; normally the registered default
// answers first.
std::string Preferences::getWebsitesFileURL() {
    return getString(kWebsitesFileURLKey).value_or(service::kWebsitesFileURL);
}
std::string Preferences::getHelpSiteEnURL() { return getString(kHelpSiteEnURLKey).value_or(service::kHelpSiteEnURL); }
std::string Preferences::getHelpSiteJaURL() { return getString(kHelpSiteJaURLKey).value_or(service::kHelpSiteJaURL); }

// Simulators get no URL. Otherwise a device code is chosen from model, screen scale and
// multitasking support: an "iPhone" at scale 2 gets code 3, giving base + "3/0.html".
std::optional<std::string> Preferences::getAnalyticsURL() {
    const auto& facts = fnd::deviceFacts();
    const std::string& model = facts.model;
    const double scale = getScreenScale();
    const bool multitasking = isMultitaskingSupported();
    int code = 0;
    if (model == "iPhone Simulator" || model == "iPad Simulator") return std::nullopt;
    if (model == "iPad") {
        code = platform() == "iPad1,1" ? 1 : 8;
    } else if (model == "iPhone") {
        code = scale > 1.0 ? 3 : (multitasking ? 2 : 6);
    } else if (model == "iPod touch") {
        code = scale > 1.0 ? 5 : (multitasking ? 4 : 7);
    }
    const std::string base = getString(kAnalyticsBaseURLKey).value_or(service::kAnalyticsBaseURL);
    // A model matching none of the names keeps code 0.
    return fnd::format("%s%d/0.html", base.c_str(), code);
}

// Empty when getString gives no value for the key.
std::string Preferences::getMediatorKey() { return getString(kMediatorKeyKey).value_or(""); }

}  // namespace korvane
