/*
 * Turns the bytes of a JSON ad answer into AmberJSONAd fields, and converts the video part to and
 * from a cache record of plain values. The constructor parses the text into a tree and hands the
 * top object to parseResponse, whose result becomes the valid flag. The read helpers check each
 * member's type, leave the target as it was when the member is absent or null, and return false on
 * a wrong type, which fails the whole parse. record and fromRecord are the pair used by the video
 * cache: fromRecord reads back the keys record writes and always yields a video ad.
 */
#include "AmberJSONAd.h"

#include <cstdio>
#include <ctime>

#include "AmberValues.h"
#include "fnd/Strings.h"
#include "json/TreeJsonParser.h"

namespace korvane {
namespace {

// A member that must be a string when present: false when it is something else.
bool readString(const fnd::Dictionary& d, std::string_view key, std::optional<std::string>& out) {
    // Absent and null both count as success, so an optional member keeps whatever value it already
    // had.
    auto it = d.find(key);
    if (it == d.end() || it->second.isNull()) return true;
    if (!it->second.isString()) return false;
    out = *it->second.string();
    return true;
}

// A web URL member (http or https); false when present and not one.
bool readWebURL(const fnd::Dictionary& d, std::string_view key, std::optional<fnd::URL>& out) {
    std::optional<std::string> text;
    if (!readString(d, key, text)) return false;
    if (!text) return true;
    auto url = fnd::URL::parse(*text);
    // The scheme test ignores case, so "HTTPS" passes; an unparsable string or any other scheme
    // counts as a type error.
    if (!url || (fnd::toLower(url->scheme()) != "http" && fnd::toLower(url->scheme()) != "https")) return false;
    out = url;
    return true;
}

bool readBool(const fnd::Dictionary& d, std::string_view key, bool& out) {
    auto it = d.find(key);
    if (it == d.end() || it->second.isNull()) return true;
    // A JSON number becomes a flag through toBool and a string goes through amber::boolValue; any
    // other kind, such as an object or array, is rejected.
    if (it->second.isNumber()) {
        out = it->second.toBool();
        return true;
    }
    if (auto s = it->second.string()) {
        out = amber::boolValue(*s);
        return true;
    }
    return false;
}

bool readNumber(const fnd::Dictionary& d, std::string_view key, double& out) {
    auto it = d.find(key);
    if (it == d.end() || it->second.isNull()) return true;
    // Integer and real members both become a double; a string member is converted with
    // amber::doubleValue, so "320" gives 320.
    if (it->second.isInteger() || it->second.isReal()) {
        out = it->second.toReal();
        return true;
    }
    if (auto s = it->second.string()) {
        out = amber::doubleValue(*s);
        return true;
    }
    return false;
}

// A member that must be an object when present.
bool readObject(const fnd::Dictionary& d, std::string_view key, const fnd::Dictionary*& out) {
    // out is cleared first, so the caller sees nullptr both for an absent member and, together
    // with false, for a member that is not an object.
    out = nullptr;
    auto it = d.find(key);
    if (it == d.end() || it->second.isNull()) return true;
    out = it->second.dictionary();
    return out != nullptr;
}

// True for an empty dictionary; meta-data and onCompletion must pass this before they are copied.
bool stringsOnly(const fnd::Dictionary& d) {
    for (const auto& [k, v] : d)
        if (!v.isString()) return false;
    return true;
}

}  // namespace

AmberJSONAd::AmberJSONAd(const fnd::Data& body, AmberJSONAdView* adView) : adView_(adView) {
    std::string text(body.begin(), body.end());
    TreeJsonParser parser;
    auto tree = parser.objectWithString(text);
    // Anything but a top-level object leaves valid_ false and adType_ at 0.
    if (!tree || !tree->isDictionary()) return;
    fnd::Value value = tree->toValue();
    if (const fnd::Dictionary* d = value.dictionary()) valid_ = parseResponse(*d);
}

std::optional<fnd::Date> AmberJSONAd::dateFromString(std::string_view text) {
    int y, mo, d, h, mi, s, consumed = 0;
    char sign;
    unsigned offset;
    std::string t(text);
    // All eight conversions must succeed and %n must have consumed the whole text, so trailing
    // characters reject it; "2011-06-30 12:00:00 +0200" gives sign '+' and offset 200.
    if (std::sscanf(t.c_str(), "%4d-%2d-%2d %2d:%2d:%2d %c%4u%n", &y, &mo, &d, &h, &mi, &s, &sign, &offset, &consumed) != 8 ||
        consumed != int(t.size()) || (sign != '+' && sign != '-'))
        return std::nullopt;
    // The offset is read as hhmm: 200 is 2 hours and 0 minutes, while 0275 is rejected because its
    // minutes part is over 59.
    if (mo < 1 || mo > 12 || d < 1 || d > 31 || h > 23 || mi > 59 || s > 60 || offset % 100 > 59) return std::nullopt;
    std::tm tm{};
    tm.tm_year = y - 1900;
    tm.tm_mon = mo - 1;
    tm.tm_mday = d;
    tm.tm_hour = h;
    tm.tm_min = mi;
    tm.tm_sec = s;
    // timegm reads the fields as UTC, so the zone offset is applied by hand afterwards.
    double unix = double(timegm(&tm));
    double zone = (offset / 100) * 3600.0 + (offset % 100) * 60.0;
    // A '+' zone is ahead of UTC, so its offset is subtracted: 12:00:00 +0200 takes off 7200
    // seconds and gives 10:00:00 UTC.
    return fnd::Date::fromUnix(sign == '+' ? unix - zone : unix + zone);
}

bool AmberJSONAd::parseResponse(const fnd::Dictionary& response) {
    auto typeIt = response.find("type");
    // An answer without a type is accepted as kind 4 and touches no other field.
    if (typeIt == response.end()) {
        adType_ = 4;
        return true;
    }
    if (!typeIt->second.isString()) return false;
    const std::string& type = *typeIt->second.string();
    logMetaData_.clear();
    const fnd::Dictionary* meta = nullptr;
    // meta-data, when present, must be an object whose values are all strings; it then replaces
    // the cleared log metadata.
    if (!readObject(response, "meta-data", meta) || (meta && !stringsOnly(*meta))) return false;
    if (meta) logMetaData_ = *meta;

    const fnd::Dictionary* part = nullptr;
    if (type == "image") {
        // The optional image fields are reset before reading, but the two flags keep their earlier
        // values unless the answer sets them.
        adType_ = 1;
        imageContentURL_.reset();
        imageTapThroughURL_.reset();
        imageWillOpenApp_.reset();
        if (!readObject(response, "image", part)) return false;
        // A missing image object still parses; loadWithAdContents then rejects the ad because it
        // has no content URL.
        if (!part) return true;
        return readWebURL(*part, "content-url", imageContentURL_) && readWebURL(*part, "tap-through", imageTapThroughURL_) &&
               readString(*part, "will-open", imageWillOpenApp_) && readBool(*part, "expands", imageExpands_) &&
               readBool(*part, "interstitial", imageIsInterstitial_);
    }
    if (type == "video") {
        adType_ = 2;
        videoId_.reset();
        videoContentURL_.reset();
        videoExpirationDate_.reset();
        videoButtons_.clear();
        if (!readObject(response, "video", part)) return false;
        if (!part) return true;
        std::optional<std::string> expiration;
        // The members are checked in order and the first wrong type stops the parse; fields read
        // before it keep their new values.
        if (!readString(*part, "id", videoId_) || !readWebURL(*part, "content-url", videoContentURL_) ||
            !readString(*part, "expiration", expiration) || !readNumber(*part, "height", videoHeight_) ||
            !readNumber(*part, "width", videoWidth_) || !readString(*part, "startActivity", startActivity_) ||
            !readString(*part, "endActivity", endActivity_))
            return false;
        // An expiration in any form dateFromString does not accept is dropped silently, leaving no
        // expiration date.
        if (expiration) videoExpirationDate_ = dateFromString(*expiration);
        if (auto it = part->find("buttons"); it != part->end() && !it->second.isNull()) {
            const fnd::Array* buttons = it->second.array();
            if (!buttons) return false;
            // Every button must be an object; one that is not fails the parse, and buttons already
            // added stay in the list.
            for (const auto& b : *buttons) {
                if (!b.dictionary()) return false;
                videoButtons_.push_back(std::make_shared<AmberJSONVideoButton>(*b.dictionary(), adView_));
            }
        }
        const fnd::Dictionary* completion = nullptr;
        if (!readObject(*part, "onCompletion", completion) || (completion && !stringsOnly(*completion))) return false;
        onCompletion_.reset();
        if (completion) onCompletion_ = *completion;
        return true;
    }
    // The umber kind reads its own object; as with image, a missing object still parses.
    if (type == "umber") {
        adType_ = 3;
        appId_.reset();
        version_.reset();
        adId_.reset();
        if (!readObject(response, "umber", part)) return false;
        if (!part) return true;
        return readBool(*part, "interstitial", isUmberIntersticial_) && readString(*part, "appID", appId_) &&
               readString(*part, "version", version_) && readString(*part, "adId", adId_);
    }
    adType_ = 4;
    return true;
}

// Only the video part and the log metadata are written, with dates and numbers kept as plain
// values, so that fromRecord can rebuild a video ad.
fnd::Dictionary AmberJSONAd::record() const {
    fnd::Dictionary r;
    if (videoId_) r["videoId"] = *videoId_;
    if (videoContentURL_) r["videoContentURL"] = videoContentURL_->absoluteString();
    if (videoExpirationDate_) r["videoExpirationDate"] = *videoExpirationDate_;
    r["videoSizeInMB"] = videoSizeInMB_;
    fnd::Array buttons;
    for (const auto& b : videoButtons_) buttons.push_back(b->record());
    r["videoButtons"] = buttons;
    if (videoOreientation_) r["videoOreientation"] = *videoOreientation_;
    r["videoWidth"] = videoWidth_;
    r["videoHeight"] = videoHeight_;
    r["showControls"] = showControls_;
    r["isFullscreen"] = isFullscreen_;
    if (onCompletion_) r["onCompletion"] = *onCompletion_;
    r["logMetaData"] = logMetaData_;
    if (startActivity_) r["startActivity"] = *startActivity_;
    if (endActivity_) r["endActivity"] = *endActivity_;
    return r;
}

std::shared_ptr<AmberJSONAd> AmberJSONAd::fromRecord(const fnd::Value& record) {
    const fnd::Dictionary* d = record.dictionary();
    if (!d) return nullptr;
    // The private default constructor leaves adView_ null; playVideoAdWithCache attaches the view
    // when the record is played.
    std::shared_ptr<AmberJSONAd> ad(new AmberJSONAd());
    ad->adType_ = 2;
    const fnd::Dictionary* part = nullptr;
    if (!readString(*d, "videoId", ad->videoId_) || !readWebURL(*d, "videoContentURL", ad->videoContentURL_) ||
        !readNumber(*d, "videoSizeInMB", ad->videoSizeInMB_) || !readString(*d, "videoOreientation", ad->videoOreientation_) ||
        !readNumber(*d, "videoWidth", ad->videoWidth_) || !readNumber(*d, "videoHeight", ad->videoHeight_) ||
        !readBool(*d, "showControls", ad->showControls_) || !readBool(*d, "isFullscreen", ad->isFullscreen_) ||
        !readString(*d, "startActivity", ad->startActivity_) || !readString(*d, "endActivity", ad->endActivity_))
        return nullptr;
    // The expiration is taken only when the stored value is a date; anything else is ignored
    // rather than rejected.
    if (auto it = d->find("videoExpirationDate"); it != d->end() && it->second.date()) ad->videoExpirationDate_ = *it->second.date();
    if (!readObject(*d, "onCompletion", part) || (part && !stringsOnly(*part))) return nullptr;
    if (part) ad->onCompletion_ = *part;
    if (!readObject(*d, "logMetaData", part) || (part && !stringsOnly(*part))) return nullptr;
    if (part) ad->logMetaData_ = *part;
    // Unlike parseResponse, a button that cannot be rebuilt is skipped instead of failing the
    // record.
    if (auto it = d->find("videoButtons"); it != d->end() && it->second.array())
        for (const auto& b : *it->second.array())
            if (auto button = AmberJSONVideoButton::fromRecord(b)) ad->videoButtons_.push_back(button);
    // A record that passed the type checks is marked valid even when it has no id or URL.
    ad->valid_ = true;
    return ad;
}

}  // namespace korvane
