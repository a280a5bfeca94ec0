/*
 * Builds account details from a dictionary with the service's keys and stores them to and restores
 * them from a second dictionary with its own keys. Each string field is optional and absent fields
 * stay empty. The user id becomes text on the way in and is kept as text afterwards.
 */
#include "online/Cloud/CloudAccountInfo.h"

#include <cmath>
#include <cstdlib>

#include "fnd/Log.h"
#include "online/Cloud/CloudValues.h"

namespace korvane {

namespace {

// A number's decimal text: integers as digits, other reals as the shortest text that reads back.
std::optional<std::string> numberTextFor(const fnd::Dictionary& d, const char* key) {
    auto it = d.find(key);
    if (it == d.end()) return std::nullopt;
    const fnd::Value& v = it->second;
    // Whole numbers keep every digit, with no exponent.
    if (v.isInteger()) return std::to_string(v.toInteger());
    if (v.isReal()) {
        double r = v.toReal();
        // Infinity and NaN give no id.
        if (!std::isfinite(r)) return std::nullopt;
        // Tries 1 to 17 significant digits and keeps the first that parses back to the same
        // double: 12345.5 needs six, giving "12345.5".
        for (int precision = 1; precision <= 17; ++precision) {
            std::string text = fnd::format("%.*g", precision, r);
            if (std::strtod(text.c_str(), nullptr) == r) return text;
        }
        return fnd::format("%.17g", r);
    }
    if (v.isString()) return *v.string();  // a service that sends the id as text
    return std::nullopt;
}

}  // namespace

CloudAccountInfo::CloudAccountInfo(const fnd::Dictionary& dictionary)
    : country_(cloudStringFor(dictionary, "country")),
      displayName_(cloudStringFor(dictionary, "display_name")),
      userId_(numberTextFor(dictionary, "uid")),
      referralLink_(cloudStringFor(dictionary, "referral_link")) {
    auto it = dictionary.find("quota_info");
    // Quota stays default unless the entry exists and holds a dictionary.
    if (it != dictionary.end() && it->second.dictionary()) quota_ = CloudQuota(*it->second.dictionary());
}

void CloudAccountInfo::encodeWithCoder(fnd::Dictionary& coder) const {
    if (country_) coder["country"] = *country_;
    if (displayName_) coder["displayName"] = *displayName_;
    fnd::Dictionary quota;
    quota_.encodeWithCoder(quota);
    // Quota is always written, even when it was never given.
    coder["quota"] = std::move(quota);
    if (userId_) coder["userId"] = *userId_;
    if (referralLink_) coder["referralLink"] = *referralLink_;
}

CloudAccountInfo CloudAccountInfo::initWithCoder(const fnd::Dictionary& coder) {
    CloudAccountInfo info;
    info.country_ = cloudStringFor(coder, "country");
    info.displayName_ = cloudStringFor(coder, "displayName");
    auto it = coder.find("quota");
    if (it != coder.end() && it->second.dictionary()) info.quota_ = CloudQuota::initWithCoder(*it->second.dictionary());
    // Read as a string because encodeWithCoder stores the id as text.
    info.userId_ = cloudStringFor(coder, "userId");
    info.referralLink_ = cloudStringFor(coder, "referralLink");
    return info;
}

}  // namespace korvane
