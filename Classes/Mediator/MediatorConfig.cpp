/*
 * Reads the mediation configuration from the server. The constructor builds the fetch address.
 * parseConfig accepts one JSON document, picks the legacy array form or the dictionary form, fills
 * the shared settings through parseExtraConfig and the entries through
 * MediatorAdNetworkConfig::make against the registry, and then tells the delegates. Delegates are
 * held weakly, and each notification goes to a fresh list of the live ones. The location-services
 * check is a process-wide function guarded by a mutex.
 */
#include "Mediator/MediatorConfig.h"

#include <cmath>
#include <map>
#include <mutex>

#include "Mediator/MediatorAdNetworkRegistry.h"
#include "Mediator/MediatorColor.h"
#include "Mediator/MediatorError.h"
#include "Mediator/MediatorLog.h"
#include "Mediator/MediatorServices.h"
#include "core/Preferences.h"
#include "Mediator/MediatorValueReaders.h"
#include "Mediator/internal/PlainJSONDeserializer.h"
#include "fnd/Log.h"

namespace korvane {

namespace {

// The mutex guards only the stored function; it is copied under the lock and called outside it, so
// the function may itself call setLocationServicesEnabledFunction without deadlocking.
std::mutex gLocationMutex;
std::function<bool()> gLocationServicesEnabled;

bool locationServicesEnabled() {
    std::function<bool()> fn;
    {
        std::lock_guard<std::mutex> lock(gLocationMutex);
        fn = gLocationServicesEnabled;
    }
    // When no function has been set, location services count as enabled.
    return fn ? fn() : true;
}

// The application key as a query value: unreserved characters as they are, the rest escaped.
std::string queryEscaped(const std::string& s) {
    // Each byte is handled on its own: "a b" gives "a%20b", and a byte 0xC3 of a UTF-8 character
    // gives "%C3", with upper-case digits.
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : s) {
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
            c == '_' || c == '~') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

// A ration for a log line: key material blanked, and cut short.
std::string rationForLog(const fnd::Value& element) {
    // The copy keeps the caller's element untouched; only a top-level "key" is blanked.
    fnd::Value copy = element;
    if (copy.isDictionary() && copy.contains("key")) copy["key"] = "<redacted>";
    std::string text = copy.debugDescription();
    constexpr size_t kMax = 300;
    // Log text longer than 300 characters is cut to 300 followed by "...".
    if (text.size() > kMax) text = text.substr(0, kMax) + "...";
    return text;
}

std::string colorText(const std::optional<gfx::Color>& c) {
    if (!c) return "(null)";
    return fnd::format("RGBA(%g, %g, %g, %g)", c->red, c->green, c->blue, c->alpha);
}

// Legacy network names and their type numbers.
const std::map<std::string, int, std::less<>>& legacyNetworkTypes() {
    // std::less<> allows lookups with string-like keys without building a std::string.
    static const std::map<std::string, int, std::less<>> table = {
        {"teal", 1},         {"ochre", 2},  {"sienna", 3},       {"umber", 4},        {"pewter", 5},
        {"amber", 6},        {"russet", 7}, {"cobalt", 8},       {"custom", 9},       {"mediator_10", 10},
        {"khaki", 11},       {"mediator_12", 12}, {"mediator_13", 13}, {"olive", 14}, {"maroon", 15},
        {"generic", 16},     {"jade", 18},
    };
    return table;
}

}  // namespace

void MediatorConfig::setLocationServicesEnabledFunction(std::function<bool()> fn) {
    std::lock_guard<std::mutex> lock(gLocationMutex);
    gLocationServicesEnabled = std::move(fn);
}

// The delegate is registered before anything else. If the delegate gives no address, the service
// URL from preferences is used. If there is no base, or the query does not resolve against it,
// configURL_ keeps its default.
MediatorConfig::MediatorConfig(std::string appKey, std::weak_ptr<MediatorConfigDelegate> delegate)
    : appKey_(std::move(appKey)), adNetworkRegistry_(&MediatorAdNetworkRegistry::sharedRegistry()) {
    addDelegate(delegate);
    std::optional<fnd::URL> base;
    if (auto d = delegate.lock()) base = d->mediatorConfigURL();
    if (!base) base = mediatorServiceURL(Preferences::kMediatorServerURLKey, "/getInfo.php");
    std::string query = fnd::format("?appid=%s&appver=%d&client=1", queryEscaped(appKey_).c_str(), kAppVersion);
    if (base) {
        if (auto url = fnd::URL::parse(query, *base)) configURL_ = url->absoluteURL();
    }
}

// A delegate that has already expired is rejected. A duplicate is recognised by the object it
// points to, and expired entries already in the list are left there.
bool MediatorConfig::addDelegate(const std::weak_ptr<MediatorConfigDelegate>& delegate) {
    auto d = delegate.lock();
    if (!d) return false;
    for (const auto& w : delegates_) {
        if (w.lock() == d) return false;
    }
    delegates_.push_back(delegate);
    return true;
}

// Only live entries can match, and only the first match is erased.
bool MediatorConfig::removeDelegate(const MediatorConfigDelegate* delegate) {
    for (auto it = delegates_.begin(); it != delegates_.end(); ++it) {
        if (auto d = it->lock(); d && d.get() == delegate) {
            delegates_.erase(it);
            return true;
        }
    }
    return false;
}

// Expired entries are skipped. The shared pointers keep each delegate alive for the whole of its
// call.
std::vector<std::shared_ptr<MediatorConfigDelegate>> MediatorConfig::liveDelegates() {
    // A copy: a delegate may add or remove delegates while it is told.
    std::vector<std::shared_ptr<MediatorConfigDelegate>> live;
    for (const auto& w : delegates_) {
        if (auto d = w.lock()) live.push_back(std::move(d));
    }
    return live;
}

void MediatorConfig::notifyDelegatesOfFailure(const fnd::Error& error) {
    for (const auto& d : liveDelegates()) d->mediatorConfigDidFail(*this, error);
}

std::string MediatorConfig::description() const {
    std::string networks = "(";
    for (const auto& n : adNetworkConfigs_) networks += "\n    " + n->description() + ",";
    networks += "\n)";
    std::string self = fnd::format("<MediatorConfig: %p>", static_cast<const void*>(this));
    std::string values = fnd::format("location_access:%d fg_color:%s bg_color:%s cycle_time:%lf transition:%d",
                                     locationOn_ ? 1 : 0, colorText(textColor_).c_str(),
                                     colorText(backgroundColor_).c_str(), refreshInterval_, bannerAnimationType_);
    return fnd::format("%s:\n%s networks:%s", self.c_str(), values.c_str(), networks.c_str());
}

// Writes the error only when the pointer is non-null and always returns false, so callers can
// write `return fail(...)`.
bool MediatorConfig::fail(fnd::Error* error, const fnd::Error& e) {
    if (error) *error = e;
    return false;
}

// Never fails; a value that is not a dictionary changes nothing and still returns true.
bool MediatorConfig::parseExtraConfig(const fnd::Value& dict, fnd::Error* error) {
    (void)error;
    if (!dict.isDictionary()) return true;
    // A colour is replaced only when its key holds a dictionary; a dictionary with a bad component
    // sets the colour to nullopt.
    if (const fnd::Value* v = dict.find("background_color_rgb"); v && v->isDictionary())
        backgroundColor_ = mediatorColorWithDict(*v);
    if (const fnd::Value* v = dict.find("text_color_rgb"); v && v->isDictionary())
        textColor_ = mediatorColorWithDict(*v);

    // cycle_time is consulted only when refresh_interval is absent; a refresh_interval that is
    // present but unreadable leaves the interval unchanged.
    const fnd::Value* refresh = dict.find("refresh_interval");
    if (!refresh) refresh = dict.find("cycle_time");
    int n = 0;
    // For example, 45 sets 45, 30000 or more sets 0, and -5 keeps the old value.
    if (mediatorIntVal(&n, refresh)) {
        // A negative interval would refresh without pause: it keeps the old value.
        if (n >= 30000) refreshInterval_ = 0;
        else if (n >= 0) refreshInterval_ = n;
    }

    // A nonzero location_on turns location on only while location services are enabled.
    if (mediatorIntVal(&n, dict.find("location_on"))) {
        locationOn_ = n != 0;
        if (locationOn_ && !locationServicesEnabled()) {
            MediatorLogDebug("User disabled location services, set locationOn to NO");
            locationOn_ = false;
        }
    }

    const fnd::Value* transition = dict.find("transition");
    if (!transition) transition = dict.find("banner_animation_type");
    // The same key precedence applies as for the interval; a value outside 0..8, such as 9, keeps
    // the previous type.
    if (mediatorIntVal(&n, transition) && n >= 0 && n <= 8) bannerAnimationType_ = n;

    // The full-screen values are taken as given, with no range check.
    if (mediatorIntVal(&n, dict.find("fullscreen_wait_interval"))) fullscreenWaitInterval_ = n;
    if (mediatorIntVal(&n, dict.find("fullscreen_max_ads"))) fullscreenMaxAds_ = n;
    return true;
}

// A missing extra dictionary only logs a warning. A missing or empty rations array turns ads off
// but still succeeds, so parseConfig marks the config as received.
bool MediatorConfig::parseNewConfig(const fnd::Value& dict, fnd::Error* error) {
    const fnd::Value* extra = dict.find("extra");
    if (extra && extra->isDictionary()) {
        if (!parseExtraConfig(*extra, error)) return false;
    } else {
        MediatorLogWarn("No extra info dict in ad network config");
    }

    const fnd::Value* rations = dict.find("rations");
    if (!rations || !rations->isArray()) {
        MediatorLogError("No rations array in ad network config");
        adsAreOff_ = true;
        return true;
    }
    if (rations->size() == 0) {
        adsAreOff_ = true;
        return true;
    }
    adsAreOff_ = false;

    double sum = 0.0;
    size_t index = 0;
    for (const fnd::Value& element : *rations->array()) {
        // The index counts skipped elements too, so a non-dictionary element still uses up one of
        // the kMaxRations places.
        if (index++ >= kMaxRations) {
            MediatorLogWarn("Ignoring rations past the first %zu in ad network config", kMaxRations);
            break;
        }
        if (!element.isDictionary()) {
            MediatorLogWarn("Element in rations array is not a dictionary %s in ad network config",
                            rationForLog(element).c_str());
            continue;
        }
        fnd::Error e;
        auto entry = MediatorAdNetworkConfig::make(element, *adNetworkRegistry_, &e);
        if (!entry) {
            MediatorLogWarn("Cannot create ad network config from %s: %s", rationForLog(element).c_str(),
                            e.localizedDescription().c_str());
            continue;
        }
        // Entries are kept even when their percentages add up to zero; in that case ads are only
        // switched off.
        sum += entry->trafficPercentage();
        adNetworkConfigs_.push_back(std::move(entry));
    }
    if (sum == 0.0) adsAreOff_ = true;
    return true;
}

bool MediatorConfig::parseLegacyConfig(const fnd::Value& array, fnd::Error* error) {
    const fnd::Array* elements = array.array();
    // Every element must be a dictionary, or the whole config is rejected before anything is
    // stored.
    if (!elements) return fail(error, MediatorError::errorWithCode(MediatorErrorConfigInvalid,
                                                                   "Expected dictionary in config data"));
    for (const fnd::Value& e : *elements) {
        if (!e.isDictionary())
            return fail(error, MediatorError::errorWithCode(MediatorErrorConfigInvalid,
                                                            "Expected dictionary in config data"));
    }
    // Only the first three elements hold "network_value" keys; index 3 is the extra dictionary and
    // anything after it is ignored.
    const size_t keyed = std::min<size_t>(elements->size(), 3);

    // "empty_ration" at 100 turns ads off whatever else the document says, whatever the key order.
    for (size_t i = 0; i < keyed; ++i) {
        int n = 0;
        // This early return succeeds with ads off and parses nothing else, including the extra
        // dictionary.
        if (mediatorIntVal(&n, (*elements)[i].find("empty_ration")) && n == 100) {
            adsAreOff_ = true;
            return true;
        }
    }

    std::map<std::string, fnd::Dictionary> networks;
    for (size_t i = 0; i < keyed; ++i) {
        for (const auto& [key, value] : *(*elements)[i].dictionary()) {
            // Any key at all in the first three elements turns ads back on.
            adsAreOff_ = false;
            // The key is split at its last underscore: "mediator_12_key" gives "mediator_12" and
            // "key", and "teal_ration" gives "teal" and "ration", which is stored as "weight". A
            // leading or trailing underscore is an error.
            size_t us = key.rfind('_');
            if (us == std::string::npos)
                return fail(error, MediatorError::errorWithCode(
                                       MediatorErrorConfigInvalid,
                                       fnd::format("Expected underscore delimiter in key '%s'", key.c_str())));
            std::string name = key.substr(0, us);
            std::string valueName = key.substr(us + 1);
            if (name.empty())
                return fail(error, MediatorError::errorWithCode(
                                       MediatorErrorConfigInvalid,
                                       fnd::format("Empty ad network name in key '%s'", key.c_str())));
            if (valueName.empty())
                return fail(error, MediatorError::errorWithCode(
                                       MediatorErrorConfigInvalid,
                                       fnd::format("Empty value name in key '%s'", key.c_str())));
            // "dontcare" keys are checked for shape like any other key, then dropped.
            if (name == "dontcare") continue;
            const std::string field = valueName == "ration" ? "weight" : valueName;
            // A later duplicate key overwrites the earlier value.
            networks[name][field] = value;
        }
    }

    // The return value is ignored; parseExtraConfig always returns true and skips a
    // non-dictionary.
    if (elements->size() > 3) parseExtraConfig((*elements)[3], error);
    for (size_t i = 4; i < elements->size(); ++i) MediatorLogWarn("Ignoring element at index %zu in legacy config", i);

    // The house-ad share is split evenly between the mediator networks.
    if (auto fore = networks.find("forerunner"); fore != networks.end()) {
        MediatorLogDebug("Processing Forerunner config");
        std::vector<fnd::Dictionary*> mediators;
        for (auto& [name, values] : networks) {
            if (name.rfind("mediator_", 0) == 0) mediators.push_back(&values);
        }
        if (!mediators.empty()) {
            int weight = 0;
            auto w = fore->second.find("weight");
            // A missing or unreadable forerunner weight counts as 0.
            if (w != fore->second.end()) mediatorIntVal(&weight, &w->second);
            int share = weight / static_cast<int>(mediators.size());
            auto key = fore->second.find("key");
            for (fnd::Dictionary* m : mediators) {
                (*m)["weight"] = share;
                if (key != fore->second.end()) (*m)["key"] = key->second;
            }
        }
    }

    const auto& types = legacyNetworkTypes();
    double total = 0;
    for (auto& [name, values] : networks) {
        // Forerunner only hands out its share; it never becomes an entry of its own.
        if (name == "forerunner") continue;
        auto t = types.find(name);
        if (t == types.end()) {
            // Unknown names are cut to 64 characters in the log.
            std::string shown = name.size() > 64 ? name.substr(0, 64) + "..." : name;
            MediatorLogWarn("Unrecognized ad network '%s' in legacy config, ignored", shown.c_str());
            continue;
        }
        // The legacy entry is given the fields that make expects: name, id as text, and type as a
        // number.
        values["nname"] = name;
        values["nid"] = std::to_string(t->second);
        values["type"] = t->second;
        fnd::Value dict{fnd::Dictionary(values)};
        fnd::Error e;
        auto entry = MediatorAdNetworkConfig::make(dict, *adNetworkRegistry_, &e);
        if (!entry) {
            MediatorLogWarn("Cannot create ad network config from %s: %s", rationForLog(dict).c_str(),
                            e.localizedDescription().c_str());
            continue;
        }
        // The total is truncated after each addition: percentages 0.5 and 0.6 give trunc(0.5) = 0
        // and then trunc(0.6) = 0, so ads turn off even though the entries are kept.
        total = std::trunc(total + entry->trafficPercentage());
        adNetworkConfigs_.push_back(std::move(entry));
    }
    if (total == 0) adsAreOff_ = true;
    return true;
}

// Only one document is ever accepted; once one has parsed, every later call fails.
bool MediatorConfig::parseConfig(const fnd::Data& bytes, fnd::Error* error) {
    if (hasConfig_)
        return fail(error, MediatorError::errorWithCode(MediatorErrorConfigInvalid, "Already has config, will not parse"));
    // An oversized document is rejected as a JSON error before any parsing.
    if (bytes.size() > kMaxConfigBytes)
        return fail(error, MediatorError::errorWithCode(MediatorErrorConfigJSON, "Error parsing config JSON from server"));

    fnd::Error readerError;
    std::optional<fnd::Value> root = PlainJSONDeserializer::deserializer().deserialize(bytes, &readerError);
    if (!root) {
        // The reader's error is attached only when its domain is non-empty.
        fnd::Error e = readerError.domain.empty()
                           ? MediatorError::errorWithCode(MediatorErrorConfigJSON, "Error parsing config JSON from server")
                           : MediatorError::errorWithCode(MediatorErrorConfigJSON,
                                                          "Error parsing config JSON from server", readerError);
        return fail(error, e);
    }

    bool ok = false;
    if (root->isArray()) {
        // legacy_ is set before parsing and stays set even if the legacy parse then fails.
        legacy_ = true;
        ok = parseLegacyConfig(*root, error);
    } else if (root->isDictionary()) {
        ok = parseNewConfig(*root, error);
    } else {
        return fail(error, MediatorError::errorWithCode(MediatorErrorConfigInvalid,
                                                        "Expected top-level dictionary in config data"));
    }
    // On failure hasConfig_ stays false and no delegate is told from here.
    if (!ok) return false;

    hasConfig_ = true;
    // hasConfig_ is set first, so a delegate that reads the configuration during the notification
    // sees it complete.
    for (const auto& d : liveDelegates()) d->mediatorConfigDidReceiveConfig(*this);
    return true;
}

}  // namespace korvane
