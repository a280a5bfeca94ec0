#pragma once
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "TealTiming.h"
#include "fnd/URL.h"
#include "fnd/Value.h"

namespace korvane {

// Named timings kept in the user defaults under "teal_timing_<identifier>".
class TealTimingManager {
public:
    explicit TealTimingManager(std::string identifier);  // loads what was saved
    ~TealTimingManager();                                // saves
    TealTimingManager(const TealTimingManager&) = delete;
    TealTimingManager& operator=(const TealTimingManager&) = delete;

    void addTiming(const TealTiming& timing);
    TealTiming& addTimingWithCategory(const std::string& category);  // category must not be empty
    TealTiming* timingForCategory(const std::string& category);
    void removeTimingForCategory(const std::string& category);
    void removeTimingsForCategories(const std::vector<std::string>& categories);
    void removeAllTimings();
    std::vector<std::string> categories() const;
    std::vector<TealTiming> timings() const;
    void synchronize();
    std::string userDefaultsKey() const { return "teal_timing_" + identifier_; }
    const std::string& identifier() const { return identifier_; }

private:
    std::string identifier_;
    std::map<std::string, TealTiming> timings_;
};

// A small persistent store in the user defaults under "teal_stats_<identifier>".
class TealStatisticsCore {
public:
    explicit TealStatisticsCore(std::string identifier);  // loads what was saved
    ~TealStatisticsCore();                                // saves
    TealStatisticsCore(const TealStatisticsCore&) = delete;
    TealStatisticsCore& operator=(const TealStatisticsCore&) = delete;

    // Whatever is stored under the key (nullopt when the type differs or nothing is there).
    std::optional<fnd::Value> objectForKey(const std::string& key) const;
    std::optional<double> numberForKey(const std::string& key) const;
    std::optional<std::string> stringForKey(const std::string& key) const;
    std::optional<fnd::Date> dateForKey(const std::string& key) const;
    std::optional<fnd::Array> arrayForKey(const std::string& key) const;
    std::optional<fnd::Dictionary> dictionaryForKey(const std::string& key) const;
    // Each stores the value only when it is of its type.
    void setNumber(const fnd::Value& value, const std::string& key);
    void setString(const fnd::Value& value, const std::string& key);
    void setDate(const fnd::Value& value, const std::string& key);
    void setArray(const fnd::Value& value, const std::string& key);
    void setDictionary(const fnd::Value& value, const std::string& key);
    // Adds to the stored integer (0 when absent) and returns the new value.
    std::int64_t addValue(std::int64_t delta, const std::string& key);
    void removeObjectForKey(const std::string& key);
    void removeAllObjects();
    void synchronize();
    std::string userDefaultsKey() const { return "teal_stats_" + identifier_; }
    const std::string& identifier() const { return identifier_; }

private:
    void setObject(const fnd::Value& value, const std::string& key, bool matches);

    std::string identifier_;
    fnd::Dictionary statistics_;
};

// What earlier ads did, reported with the next ad request and then cleared.
class TealStatistics {
public:
    static TealStatistics& sharedStatistics();
    static void releaseSharedStatistics();  // saves and forgets the shared instance
    static const std::vector<std::string>& allTimingNames();

    void incrementAdRequestCount();
    void setAdRequestCount(std::int64_t count);
    std::int64_t adRequestCount() const;
    void incrementClickCount();
    void resetClickCount();
    void incrementPageNavigationCount();
    void resetPageNavigationCount();
    void incrementSSLPageNavigationCount();
    void resetSSLPageNavigationCount();
    void setClickBackgroundedApp();
    void resetClickBackgroundedApp();
    void setAppOpenInterstitialNoFill();
    void resetAppOpenInterstitialNoFill();
    void setAppOpenInterstitialTimeOut();
    void resetAppOpenInterstitialTimeOut();
    void setBreakOutToSafari();
    void resetBreakOutToSafari();
    void setFlagWithParameterName(const std::string& name);
    void resetFlagWithParameterName(const std::string& name);

    TealTiming& startTimingNamed(const std::string& name);
    void endTimingNamed(const std::string& name);
    TealTiming* timingNamed(const std::string& name);
    void removeTimingNamed(const std::string& name);
    bool isTimingClick();

    // Keeps the click tracking URL's path (from its fifth character) as "pit" of the click.
    void addClickTrackingURL(const fnd::URL& url);
    // Counts a click and times it; may add the click signal to the URL.
    fnd::URL urlForClick(const fnd::URL& url);
    // The values to report, then clears what was reported.
    fnd::Dictionary parameters();
    void synchronize();

    // The ad network's own domain that click tracking hosts must end with.
    static constexpr const char* kAdNetworkDomain = "tealads.net";

    // Seams for the ad page messages and the click signal, which live elsewhere in the SDK.
    using URLTest = std::function<bool(const fnd::URL&)>;
    using ClickSignal = std::function<std::optional<std::string>(const std::string& adInfo)>;
    static void setNotificationURLTest(URLTest test);
    static void setClickSignalSource(ClickSignal source);

    TealStatisticsCore& store() { return statistics_; }

private:
    TealStatistics();
    std::int64_t intFor(const char* key) const;

    TealStatisticsCore statistics_;
    TealTimingManager timingMgr_;
};

}  // namespace korvane
