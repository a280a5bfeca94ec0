/*
 * Builds and describes ad requests. The public TealRequest holds targeting: gender, birthday,
 * keywords and extra parameters. Every instance is a TealRequestPrivate, which adds a location,
 * the interstitial flag and a request counter. TealRequestPrivate::parameters flattens all of it,
 * together with device identifiers, network type and statistics, into the dictionary sent with an
 * ad request. TealRequestError turns codes into readable messages and error objects, and attaches
 * the request's parameters when the request itself was invalid.
 */
#include "TealRequest.h"

#include <ctime>

#include "TealIdentifierUtilities.h"
#include "TealNetworkChecker.h"
#include "TealRequestError.h"
#include "TealRequestPrivate.h"
#include "TealSignals.h"
#include "TealStatistics.h"
#include "fnd/Log.h"
#include "fnd/Strings.h"

namespace korvane {

namespace {

std::string valueDescription(const fnd::Value& v);

// Gives "(a, b)" for ["a","b"] and "()" when the list is empty.
std::string arrayDescription(const std::vector<std::string>& items) {
    std::string out = "(";
    for (std::size_t i = 0; i < items.size(); ++i) out += (i ? ", " : "") + items[i];
    return out + ")";
}

// Renders nested values for description(): a dictionary {x: 1} gives "{x = 1; }", a real 0.5 gives
// "0.5", a bool gives "1" or "0", and any other value gives an empty string.
std::string valueDescription(const fnd::Value& v) {
    if (const std::string* s = v.string()) return *s;
    if (const fnd::Dictionary* d = v.dictionary()) {
        std::string out = "{";
        for (const auto& [k, e] : *d) out += k + " = " + valueDescription(e) + "; ";
        return out + "}";
    }
    if (const fnd::Array* a = v.array()) {
        std::vector<std::string> items;
        for (const auto& e : *a) items.push_back(valueDescription(e));
        return arrayDescription(items);
    }
    if (v.isInteger()) return std::to_string(v.toInteger());
    if (v.isReal()) return fnd::format("%g", v.toReal());
    if (v.isBool()) return v.toBool() ? "1" : "0";
    return {};
}

}  // namespace

// ---- TealRequest

std::shared_ptr<TealRequest> TealRequest::request() { return std::make_shared<TealRequestPrivate>(); }

const std::string& TealRequest::sdkVersion() {
    // Built once as "teal-sdk-i-v4.0.2", which parameters() also sends as "js".
    static const std::string version = fnd::format("teal-sdk-i-v%d.%d.%d", 4, 0, 2);
    return version;
}

// Copies through TealRequestPrivate's constructor, which keeps the location and the interstitial
// flag.
std::shared_ptr<TealRequest> TealRequest::copy() const { return std::make_shared<TealRequestPrivate>(*this); }

void TealRequest::addKeyword(const std::string& keyword) {
    // Empty keywords are ignored, and the list exists only once a keyword is added, so "kw" stays
    // out of parameters until then.
    if (keyword.empty()) return;
    if (!keywords_) keywords_.emplace();
    keywords_->push_back(keyword);
}

void TealRequest::setBirthdayWithMonth(int month, int day, int year) {
    std::tm tm{};
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    // timegm normalises out-of-range fields, so the round trip catches invalid dates: February 30
    // comes back as a March day, the fields no longer match, and any earlier birthday is cleared.
    // Valid dates are stored as UTC midnight.
    std::time_t t = timegm(&tm);
    std::tm back{};
    gmtime_r(&t, &back);
    if (back.tm_year != tm.tm_year || back.tm_mon != tm.tm_mon || back.tm_mday != day) {
        birthday_.reset();
        return;
    }
    birthday_ = fnd::Date::fromUnix(static_cast<double>(t));
}

// Every request is a TealRequestPrivate (the constructor is only open to it).
void TealRequest::setLocationWithLatitude(float latitude, float longitude, float accuracy) {
    static_cast<TealRequestPrivate*>(this)->setLocation(TealLocation::withCoordinates(latitude, longitude, accuracy));
}

void TealRequest::setLocationWithDescription(const std::string& description) {
    static_cast<TealRequestPrivate*>(this)->setLocation(TealLocation::withDescription(description));
}

std::string TealRequest::description() const {
    std::string out = fnd::format("TealRequest<%p>: ", static_cast<const void*>(this));
    // 1 prints male and 2 female; any other value prints no gender.
    if (gender_ == 1) out += "\ngender:Male";
    if (gender_ == 2) out += "\ngender:Female";
    // Printed as whole seconds since 1970.
    if (birthday_) out += "\nbirthday:" + fnd::format("%.0f", birthday_->timeIntervalSince1970());
    const auto& location = static_cast<const TealRequestPrivate*>(this)->location();
    if (location) out += "\nlocation:" + location->description();
    if (keywords_) out += "\nkeywords:" + arrayDescription(*keywords_);
    if (additionalParameters_) out += "\nadditionalParameters:" + valueDescription(fnd::Value(*additionalParameters_));
    return out;
}

// ---- TealRequestPrivate

TealRequestPrivate::TealRequestPrivate(const TealRequest& other) : TealRequest(other) {
    const auto& o = static_cast<const TealRequestPrivate&>(other);
    location_ = o.location_;
    interstitialAd_ = o.interstitialAd_;
    // A copy starts with a zero counter, so its "preqs" begins again at 0.
    counter_ = 0;
}

std::string TealRequestPrivate::description() const { return TealRequest::description(); }

std::optional<std::string> TealRequestPrivate::genderString() const {
    if (gender_ == 1) return "m";
    if (gender_ == 2) return "f";
    return std::nullopt;
}

std::optional<std::string> TealRequestPrivate::birthdayString() const {
    if (!birthday_) return std::nullopt;
    // Reads the date back in UTC, the same way setBirthdayWithMonth stored it, so the day does not
    // shift: 5 March 1990 gives "19900305".
    std::time_t t = static_cast<std::time_t>(birthday_->timeIntervalSince1970());
    std::tm tm{};
    gmtime_r(&t, &tm);
    return fnd::format("%04d%02d%02d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday);
}

fnd::Dictionary TealRequestPrivate::parameters() const {
    // Starts from the device identifiers. Each key set below replaces any earlier one of the same
    // name, so statistics parameters override the request's own, and "preqs" is always the
    // counter.
    fnd::Dictionary p = TealIdentifierUtilities::sharedInstance().parameters();
    p.insert_or_assign("js", fnd::Value(sdkVersion()));
    if (auto net = TealNetworkChecker::sharedChecker().networkTypeString()) p.insert_or_assign("net", fnd::Value(*net));
    if (testing_) p.insert_or_assign("testing", fnd::Value("1"));
    if (additionalParameters_) p.insert_or_assign("extras", fnd::Value(*additionalParameters_));
    if (auto g = genderString()) p.insert_or_assign("cust_gender", fnd::Value(*g));
    if (auto b = birthdayString()) p.insert_or_assign("cust_age", fnd::Value(*b));
    if (keywords_) {
        fnd::Array kw;
        for (const auto& k : *keywords_) kw.emplace_back(k);
        p.insert_or_assign("kw", fnd::Value(std::move(kw)));
    }
    // "uule" is sent only when the location yields a representation.
    if (location_)
        if (auto uule = location_->oolongRepresentation()) p.insert_or_assign("uule", fnd::Value(*uule));
    for (auto& [k, v] : TealStatistics::sharedStatistics().parameters()) p.insert_or_assign(k, v);
    p.insert_or_assign("preqs", fnd::Value(counter_));
    return p;
}

fnd::Dictionary TealRequestPrivate::spamSignals() const {
    fnd::Dictionary out;
    std::string text;
    // The result is empty when teal_gmrs fails. Otherwise the text is split on "=": "k=v" gives
    // {k: v}, text after a second "=" is dropped, and an empty value gives nothing.
    if (!teal_gmrs(&text)) return out;
    std::vector<std::string> pieces = fnd::split(text, "=");
    if (pieces.size() >= 2 && !pieces[1].empty()) out.insert_or_assign(pieces[0], fnd::Value(pieces[1]));
    return out;
}

int TealRequestPrivate::requestTypeFromString(const std::optional<std::string>& type) {
    // An absent or unknown type gives 0.
    if (type == "teal") return 4;
    if (type == "maroon") return 5;
    if (type == "olive") return 1;
    return 0;
}

bool TealRequestPrivate::deviceAtLeastMinimumOSMajorVersion(int major, int minor) {
    int m = 0, n = 0;
    TealIdentifierUtilities::getOSMajor(&m, &n, nullptr);
    // Compares the major number, then the minor; the bug number is not read. With a device at 3.1,
    // (3,0) gives true and (4,0) gives false.
    return m > major || (m == major && n >= minor);
}

// ---- TealRequestError

std::string TealRequestError::localizedStringForErrorCode(int code) {
    std::string text;
    // kInvalidRequest and any unknown code fall to the default text.
    switch (code) {
    case kNoFill: text = "No ad to show."; break;
    case kNetworkError: text = "A network error occurred."; break;
    case kOSVersionTooLow: {
        int major = 0, minor = 0, bug = 0;
        TealIdentifierUtilities::getOSMajor(&major, &minor, &bug);
        // The minimum named in the text is fixed at 3.0.
        text = fnd::format("This device's OS is %i.%i.%i.  It is below the minimum of %i.%i.", major, minor, bug, 3, 0);
        break;
    }
    case kTimeout: text = "The Teal Ad request was unable to be fulfilled before a timeout occurred."; break;
    default: text = "Invalid ad request parameter(s).  Check the Xcode console for details."; break;
    }
    return "Request Error: " + text;
}

fnd::Error TealRequestError::errorWithCode(int code, const TealRequest* request) {
    fnd::Dictionary info;
    // Only an invalid request copies its parameters into the error info, which shows what was
    // sent.
    if (code == kInvalidRequest && request)
        for (auto& [k, v] : static_cast<const TealRequestPrivate*>(request)->parameters()) info.insert_or_assign(k, v);
    std::string message = localizedStringForErrorCode(code);
    // These are set after the parameters, so the two message keys win over any parameter of the
    // same name.
    info.insert_or_assign(fnd::kLocalizedDescriptionKey, fnd::Value(message));
    info.insert_or_assign(kLocalizedFailureReasonKey, fnd::Value(message));
    return fnd::Error(kDomain, code, std::move(info));
}

}  // namespace korvane
