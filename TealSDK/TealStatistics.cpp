/*
 * Keeps ad statistics across launches. TealStatisticsCore holds counters and flags in one
 * dictionary, and TealTimingManager holds named TealTiming objects. Each store loads from the user
 * defaults when built and writes back on synchronize or on destruction. TealStatistics owns one of
 * each, both under the identifier "shared", and is reached through a lazily created shared
 * instance. urlForClick counts a click and starts the click timings, and other code attaches
 * values to them. parameters then gathers the timings and nonzero counters into one dictionary for
 * the next ad request, and removes or zeroes what it reported.
 */
#include "TealStatistics.h"

#include <cmath>
#include <mutex>

#include "TealAdSettings.h"
#include "TealNetworkUtilities.h"
#include "fnd/Date.h"
#include "fnd/Log.h"
#include "fnd/Strings.h"
#include "fnd/UserDefaults.h"

namespace korvane {

namespace {

fnd::UserDefaults& defaults() { return fnd::UserDefaults::standard(); }

// One mutex guards both callback slots below, so a callback is never read while it is being
// replaced.
std::mutex& seamMutex() {
    static std::mutex m;
    return m;
}
TealStatistics::URLTest& notificationTest() {
    static TealStatistics::URLTest t;
    return t;
}
TealStatistics::ClickSignal& clickSignal() {
    static TealStatistics::ClickSignal s;
    return s;
}

// Empty until sharedStatistics first runs. Resetting it destroys the instance, and the destructors
// of its two members save both stores.
std::unique_ptr<TealStatistics>& sharedSlot() {
    static std::unique_ptr<TealStatistics> s;
    return s;
}

}  // namespace

// ---- TealTimingManager

TealTimingManager::TealTimingManager(std::string identifier) : identifier_(std::move(identifier)) {
    // Entries whose value is not a dictionary, or that have no category string, are skipped. Each
    // timing is keyed by its own category, not by the saved outer key.
    if (std::optional<fnd::Dictionary> saved = defaults().dictionaryForKey(userDefaultsKey())) {
        for (const auto& [category, value] : *saved) {
            if (!value.dictionary()) continue;
            if (auto timing = TealTiming::fromDictionaryRepresentation(*value.dictionary()))
                timings_.insert_or_assign(timing->category(), *timing);
        }
    }
}

// Saving on destruction means releasing the shared statistics persists its timings.
TealTimingManager::~TealTimingManager() { synchronize(); }

void TealTimingManager::addTiming(const TealTiming& timing) { timings_.insert_or_assign(timing.category(), timing); }

TealTiming& TealTimingManager::addTimingWithCategory(const std::string& category) {
    // An empty category becomes "unnamed", so withCategory always yields a timing and the
    // dereference holds. An existing timing of that category is replaced, which drops its start,
    // end and values.
    std::optional<TealTiming> timing = TealTiming::withCategory(category.empty() ? "unnamed" : category);
    // The reference points into the std::map node and stays valid until that category is erased or
    // all timings are cleared.
    return timings_.insert_or_assign(timing->category(), *timing).first->second;
}

TealTiming* TealTimingManager::timingForCategory(const std::string& category) {
    auto it = timings_.find(category);
    return it == timings_.end() ? nullptr : &it->second;
}

void TealTimingManager::removeTimingForCategory(const std::string& category) { timings_.erase(category); }

void TealTimingManager::removeTimingsForCategories(const std::vector<std::string>& categories) {
    for (const auto& c : categories) timings_.erase(c);
}

void TealTimingManager::removeAllTimings() { timings_.clear(); }

std::vector<std::string> TealTimingManager::categories() const {
    std::vector<std::string> out;
    for (const auto& [c, t] : timings_) out.push_back(c);
    return out;
}

std::vector<TealTiming> TealTimingManager::timings() const {
    std::vector<TealTiming> out;
    for (const auto& [c, t] : timings_) out.push_back(t);
    return out;
}

// Rewrites the whole saved dictionary from timings_, so categories removed since the last save
// also vanish from the defaults.
void TealTimingManager::synchronize() {
    fnd::Dictionary all;
    for (const auto& [c, t] : timings_) all.emplace(c, fnd::Value(t.dictionaryRepresentation()));
    defaults().setObject(userDefaultsKey(), fnd::Value(std::move(all)));
    defaults().synchronize();
}

// ---- TealStatisticsCore

TealStatisticsCore::TealStatisticsCore(std::string identifier) : identifier_(std::move(identifier)) {
    // Every saved key is taken as it is, whatever its type; the typed getters sort them out on
    // reading.
    if (std::optional<fnd::Dictionary> saved = defaults().dictionaryForKey(userDefaultsKey()))
        for (auto& [k, v] : *saved) statistics_.insert_or_assign(k, v);
}

TealStatisticsCore::~TealStatisticsCore() { synchronize(); }

std::optional<fnd::Value> TealStatisticsCore::objectForKey(const std::string& key) const {
    auto it = statistics_.find(key);
    if (it == statistics_.end()) return std::nullopt;
    return it->second;
}

std::optional<double> TealStatisticsCore::numberForKey(const std::string& key) const {
    auto v = objectForKey(key);
    if (!v || !v->isNumber()) return std::nullopt;
    return v->toReal();
}

std::optional<std::string> TealStatisticsCore::stringForKey(const std::string& key) const {
    auto v = objectForKey(key);
    if (!v || !v->string()) return std::nullopt;
    return *v->string();
}

std::optional<fnd::Date> TealStatisticsCore::dateForKey(const std::string& key) const {
    auto v = objectForKey(key);
    if (!v || !v->date()) return std::nullopt;
    return *v->date();
}

std::optional<fnd::Array> TealStatisticsCore::arrayForKey(const std::string& key) const {
    auto v = objectForKey(key);
    if (!v || !v->array()) return std::nullopt;
    return *v->array();
}

std::optional<fnd::Dictionary> TealStatisticsCore::dictionaryForKey(const std::string& key) const {
    auto v = objectForKey(key);
    if (!v || !v->dictionary()) return std::nullopt;
    return *v->dictionary();
}

// The typed setters pass their own type check as matches, so a value of the wrong type leaves the
// key as it was.
void TealStatisticsCore::setObject(const fnd::Value& value, const std::string& key, bool matches) {
    if (matches) statistics_.insert_or_assign(key, value);
}

void TealStatisticsCore::setNumber(const fnd::Value& v, const std::string& k) { setObject(v, k, v.isNumber()); }
void TealStatisticsCore::setString(const fnd::Value& v, const std::string& k) { setObject(v, k, v.isString()); }
void TealStatisticsCore::setDate(const fnd::Value& v, const std::string& k) { setObject(v, k, v.isDate()); }
void TealStatisticsCore::setArray(const fnd::Value& v, const std::string& k) { setObject(v, k, v.isArray()); }
void TealStatisticsCore::setDictionary(const fnd::Value& v, const std::string& k) {
    setObject(v, k, v.isDictionary());
}

// A missing or non-number value counts as 0 and is overwritten. For example, "pcc" holding 2 with
// delta 1 stores and returns 3.
std::int64_t TealStatisticsCore::addValue(std::int64_t delta, const std::string& key) {
    auto v = objectForKey(key);
    std::int64_t value = (v && v->isNumber() ? v->toInteger() : 0) + delta;
    statistics_.insert_or_assign(key, fnd::Value(value));
    return value;
}

void TealStatisticsCore::removeObjectForKey(const std::string& key) { statistics_.erase(key); }
void TealStatisticsCore::removeAllObjects() { statistics_.clear(); }

void TealStatisticsCore::synchronize() {
    defaults().setObject(userDefaultsKey(), fnd::Value(statistics_));
    defaults().synchronize();
}

// ---- TealStatistics

TealStatistics::TealStatistics() : statistics_("shared"), timingMgr_("shared") {}

// Created on first use. Both members load what an earlier instance saved under "shared", so counts
// survive releaseSharedStatistics.
TealStatistics& TealStatistics::sharedStatistics() {
    if (!sharedSlot()) sharedSlot().reset(new TealStatistics());
    return *sharedSlot();
}

void TealStatistics::releaseSharedStatistics() { sharedSlot().reset(); }

// parameters reports timings in this order, so a later timing's values overwrite an earlier one's
// under the same key.
const std::vector<std::string>& TealStatistics::allTimingNames() {
    static const std::vector<std::string> names{"prl", "pcl", "pai", "ppcl", "pcrl", "plpl", "plpd", "ptime"};
    return names;
}

void TealStatistics::setNotificationURLTest(URLTest test) {
    std::lock_guard<std::mutex> lock(seamMutex());
    notificationTest() = std::move(test);
}

void TealStatistics::setClickSignalSource(ClickSignal source) {
    std::lock_guard<std::mutex> lock(seamMutex());
    clickSignal() = std::move(source);
}

// Reads 0 for an absent or non-number value, so a flag counts as set only while it is stored as a
// nonzero number.
std::int64_t TealStatistics::intFor(const char* key) const {
    auto v = statistics_.objectForKey(key);
    return v && v->isNumber() ? v->toInteger() : 0;
}

void TealStatistics::incrementAdRequestCount() { statistics_.addValue(1, "preqs"); }
void TealStatistics::setAdRequestCount(std::int64_t c) { statistics_.setNumber(fnd::Value(c), "preqs"); }
std::int64_t TealStatistics::adRequestCount() const { return intFor("preqs"); }
void TealStatistics::incrementClickCount() { statistics_.addValue(1, "pcc"); }
// Resets store 0 rather than removing the key, and parameters skips zero counters.
void TealStatistics::resetClickCount() { statistics_.setNumber(fnd::Value(0), "pcc"); }
void TealStatistics::incrementPageNavigationCount() { statistics_.addValue(1, "plpnc"); }
void TealStatistics::resetPageNavigationCount() { statistics_.setNumber(fnd::Value(0), "plpnc"); }
void TealStatistics::incrementSSLPageNavigationCount() { statistics_.addValue(1, "plpsnc"); }
void TealStatistics::resetSSLPageNavigationCount() { statistics_.setNumber(fnd::Value(0), "plpsnc"); }
// A flag is the number 1 while set and is absent once reset.
void TealStatistics::setFlagWithParameterName(const std::string& n) { statistics_.setNumber(fnd::Value(1), n); }
void TealStatistics::resetFlagWithParameterName(const std::string& n) { statistics_.removeObjectForKey(n); }
void TealStatistics::setClickBackgroundedApp() { setFlagWithParameterName("pclb"); }
void TealStatistics::resetClickBackgroundedApp() { resetFlagWithParameterName("pclb"); }
void TealStatistics::setAppOpenInterstitialNoFill() { setFlagWithParameterName("aoi_nofill"); }
void TealStatistics::resetAppOpenInterstitialNoFill() { resetFlagWithParameterName("aoi_nofill"); }
void TealStatistics::setAppOpenInterstitialTimeOut() { setFlagWithParameterName("aoi_timedout"); }
void TealStatistics::resetAppOpenInterstitialTimeOut() { resetFlagWithParameterName("aoi_timedout"); }
void TealStatistics::setBreakOutToSafari() { setFlagWithParameterName("pcbo"); }
void TealStatistics::resetBreakOutToSafari() { resetFlagWithParameterName("pcbo"); }

// Removing first drops any earlier values such as "pit" or "pai", so each start begins with empty
// user data.
TealTiming& TealStatistics::startTimingNamed(const std::string& name) {
    timingMgr_.removeTimingForCategory(name);
    TealTiming& timing = timingMgr_.addTimingWithCategory(name);
    timing.start();
    return timing;
}

// Does nothing for an unknown name.
void TealStatistics::endTimingNamed(const std::string& name) {
    if (TealTiming* t = timingMgr_.timingForCategory(name)) t->end();
}

TealTiming* TealStatistics::timingNamed(const std::string& name) { return timingMgr_.timingForCategory(name); }
void TealStatistics::removeTimingNamed(const std::string& name) { timingMgr_.removeTimingForCategory(name); }

// True while the click timing is started and not yet ended. urlForClick starts it, and the screen
// ends it when it disappears.
bool TealStatistics::isTimingClick() {
    TealTiming* t = timingNamed("pcl");
    return t && t->isActive();
}

void TealStatistics::addClickTrackingURL(const fnd::URL& url) {
    std::string host = url.host().value_or("");
    std::string path = url.path();
    // Only hosts ending in kAdNetworkDomain with a path of at least five characters count. The
    // first four characters are cut, so the path "/ct/abc" stores "abc". Without a click timing
    // the value is dropped.
    if (!fnd::hasSuffix(host, kAdNetworkDomain) || path.size() < 5) return;
    if (TealTiming* click = timingNamed("pcl")) click->setValue(path.substr(4), "pit");
}

fnd::URL TealStatistics::urlForClick(const fnd::URL& url) {
    URLTest isMessage;
    ClickSignal signal;
    {
        std::lock_guard<std::mutex> lock(seamMutex());
        isMessage = notificationTest();
        signal = clickSignal();
    }
    // Page messages and blank pages pass through untouched: no click is counted and no timing
    // changes.
    if ((isMessage && isMessage(url)) || url.absoluteString() == "about:blank") return url;

    incrementClickCount();
    // Restarting "pcl" and "pcrl" clears any earlier click's values. "ppcl" is ended here so that
    // it measures up to this click.
    TealTiming& click = startTimingNamed("pcl");
    startTimingNamed("pcrl");
    endTimingNamed("ppcl");
    // Wall-clock seconds with three decimals. parameters reads them back to report the time since
    // the click when the backgrounded-app flag is set.
    timingNamed("pcl")->setValue(fnd::format("%.3f", fnd::Date::now().timeIntervalSinceReferenceDate()), "date");
    (void)click;

    fnd::URL result = url;
    // The "ai" value, when present and not empty, is kept as "pai" and is the input to the click
    // signal.
    std::optional<std::string> adInfo = TealNetworkUtilities::parameterValueForKey("ai", url);
    if (adInfo && !adInfo->empty()) {
        timingNamed("pcl")->setValue(*adInfo, "pai");
        // The signal carries the installation's digest: it goes to the ad host only.
        if (signal && TealAdSettings::shared().isAdHostURL(url)) {
            // An absent or empty signal, or a failed append, leaves result as the unchanged URL.
            if (std::optional<std::string> s = signal(*adInfo); s && !s->empty()) {
                if (auto withSignal = TealNetworkUtilities::appendQueryKey(*s, std::nullopt, url))
                    result = *withSignal;
            }
        }
    }
    // Ending "pcrl" here means it times only the building of this click URL.
    endTimingNamed("pcrl");
    return result;
}

fnd::Dictionary TealStatistics::parameters() {
    fnd::Dictionary out;
    // Without a click timing, "ppcl" is dropped so that it is not reported on its own.
    if (!timingNamed("pcl")) removeTimingNamed("ppcl");

    unsigned sinceClick = 0;
    if (TealTiming* click = timingNamed("pcl")) {
        // The wall-clock gap is measured only while "pclb" is set. For example, a stored
        // "1000.250" read at 1002.000 gives 1750 ms. fabs keeps the gap positive if the clock went
        // back, and the cast is capped at 4294967295.
        if (intFor("pclb") != 0) {
            if (auto date = click->valueForKey("date")) {
                double then = std::strtod(date->c_str(), nullptr);
                double ms = std::fabs(fnd::Date::now().timeIntervalSinceReferenceDate() - then) * 1000.0;
                sinceClick = ms >= 4294967295.0 ? 4294967295u : static_cast<unsigned>(ms);
            }
        }
        // The date is removed before the loop copies user data, so it is never reported.
        click->removeValueForKey("date");
    }

    for (const std::string& name : allTimingNames()) {
        TealTiming* timing = timingNamed(name);
        if (!timing) continue;
        // Each timing reports its elapsed milliseconds under its own name, and its user data is
        // flattened into the same dictionary. Every timing except "ptime" is removed afterwards.
        out.insert_or_assign(name, fnd::Value(timing->elapsedMillisecondsString()));
        for (const auto& [k, v] : timing->keysAndValues()) out.insert_or_assign(k, fnd::Value(v));
        if (name != "ptime") removeTimingNamed(name);
    }
    // When measured, the gap replaces the "pcl" elapsed string with a number.
    if (sinceClick != 0) out.insert_or_assign("pcl", fnd::Value(sinceClick));

    for (const char* key : {"preqs", "pcbo", "aoi_timedout", "aoi_nofill", "pclb", "plpnc", "plpsnc", "pcc"}) {
        auto v = statistics_.objectForKey(key);
        if (v && v->isNumber() && v->toReal() != 0) out.insert_or_assign(key, *v);
    }
    // After reporting, the four flags are removed and three counters are zeroed, while "preqs"
    // keeps its count.
    for (const char* flag : {"pcbo", "aoi_timedout", "aoi_nofill", "pclb"}) statistics_.removeObjectForKey(flag);
    for (const char* counter : {"plpnc", "plpsnc", "pcc"}) statistics_.setNumber(fnd::Value(0), counter);
    return out;
}

// Saves both stores now, without waiting for the instance to be destroyed.
void TealStatistics::synchronize() {
    statistics_.synchronize();
    timingMgr_.synchronize();
}

}  // namespace korvane
