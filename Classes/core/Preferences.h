#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fnd/Date.h"
#include "fnd/Value.h"
#include "gfx/Color.h"

namespace korvane {

// The one typed settings store. Every getter falls back to the built-in table of defaults.
class Preferences {
public:
    enum class Kind { Integer, Boolean, Float, String, Date, Color };

    static Preferences& get();
    static void registerDefaults();

    static int getInteger(std::string_view key);
    static bool getBool(std::string_view key);
    static float getFloat(std::string_view key);
    static std::optional<std::string> getString(std::string_view key);
    static std::optional<fnd::Date> getDate(std::string_view key);
    static gfx::Color getColor(std::string_view key);

    static void setInteger(std::string_view key, int value);
    static void setBool(std::string_view key, bool value);
    static void setFloat(std::string_view key, float value);
    // nullopt removes the stored value, so the default answers again.
    static void setString(std::string_view key, std::optional<std::string> value);
    static void setDate(std::string_view key, fnd::Date value);
    static void setColor(std::string_view key, const gfx::Color& color);
    // Components as a colour reports them: 1 (grey), 2 (grey, alpha), 3 (rgb) or 4 (rgba).
    static void setColorComponents(std::string_view key, const std::vector<double>& components);

    // The settings file could not be read in this process and was kept aside there (see
    // fnd::UserDefaults::keptAsidePath); the settings started from their defaults. When the
    // keychain still holds a start-up password, the start-up lock was switched back on.
    static std::optional<std::string> settingsKeptAsideAs();
    // The same, once: for telling the user (until the settings are registered again).
    static std::optional<std::string> takeSettingsKeptAsideNotice();

    static bool hasValue(std::string_view key);
    static bool synchronize();
    static void resetPreferences();

    void setObject(std::string_view key, fnd::Value value);
    fnd::Value getDefaultValue(std::string_view key) const;
    const fnd::Dictionary& defaultValues() const { return defaultValues_; }
    // The table's keys in table order.
    static const std::vector<std::string>& tableKeys();
    static std::optional<Kind> kindOfKey(std::string_view key);
    // Builds the table again for the current device kind (the host sets the device before the
    // first use; tests switch between phone and tablet).
    static void reloadDefaultValues();

    // Sizes that depend on the device kind, in pixels.
    static int getPageImageWidth();
    static int getPageImageHeight();
    static float getPageImageAspectRatio();
    static int getThumbnailImageWidth();
    static int getThumbnailImageHeight();
    static int getPageTileWidth();
    static int getPageTileHeight();
    static int getAntialiasQuality();
    static int getDefaultLayoutInLandscape();

    // Fixed service addresses and keys.
    static std::string getWebsitesFileURL();
    static std::string getHelpSiteEnURL();
    static std::string getHelpSiteJaURL();
    static std::optional<std::string> getAnalyticsURL();  // nullopt on simulators
    static std::string getMediatorKey();

    // Keys of the fixed service secrets; registered with their built-in values but kept out of
    // the settings table, so a reset leaves them and they are never listed.
    static constexpr const char* kMediatorKeyKey = "mediator_app_key";
    static constexpr const char* kCloudConsumerKeyKey = "cloud_consumer_key";
    static constexpr const char* kCloudConsumerSecretKey = "cloud_consumer_secret";
    static constexpr const char* kTealLocationKeyKey = "teal_location_key";  // 16 bytes as hex
    // Ad networks: server addresses (scheme, host and port) and the application's ids there.
    static constexpr const char* kMediatorServerURLKey = "mediator_server_url";
    static constexpr const char* kSlateServerURLKey = "slate_server_url";
    static constexpr const char* kSlateApiKeyKey = "slate_api_key";
    static constexpr const char* kCoralImageServerURLKey = "coral_image_server_url";
    static constexpr const char* kCoralAdServerURLKey = "coral_ad_server_url";
    static constexpr const char* kCoralSigningSaltKey = "coral_signing_salt";
    static constexpr const char* kCoralPageIdKey = "coral_page_id";
    static constexpr const char* kCoralSiteIdKey = "coral_site_id";
    static constexpr const char* kCoralZoneIdKey = "coral_zone_id";
    static constexpr const char* kIndigoServerURLKey = "indigo_server_url";
    static constexpr const char* kIndigoPublisherIdKey = "indigo_publisher_id";
    // Keys of the service addresses, registered with the fixed addresses and kept out of the
    // settings table in the same way.
    static constexpr const char* kWebsitesFileURLKey = "service_websites_url";
    static constexpr const char* kHelpSiteEnURLKey = "service_help_en_url";
    static constexpr const char* kHelpSiteJaURLKey = "service_help_ja_url";
    static constexpr const char* kAnalyticsBaseURLKey = "service_analytics_url";
    // The ad places of the Ads settings screen, each switching the strips of its screens (the
    // file-info place has no strip and no row on that screen).
    static constexpr const char* kShowAdOnMenuKey = "show_ad_on_menu";
    static constexpr const char* kShowAdOnFirstPageKey = "show_ad_on_first_page";
    static constexpr const char* kShowAdOnLastPageKey = "show_ad_on_last_page";
    static constexpr const char* kShowAdOnFileListKey = "show_ad_on_filelist";
    static constexpr const char* kShowAdOnFileInfoKey = "show_ad_on_fileinfo";

private:
    Preferences();
    void initDefaultValues();
    void registerWithUserDefaults();
    static void keepStartupLockOfDamagedSettings();

    fnd::Dictionary defaultValues_;
};

}  // namespace korvane
