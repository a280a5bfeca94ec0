/*
 * Holds a location either as coordinates with an accuracy or as free text, each stamped with its
 * creation time, and encodes it for the ad request. oolongRepresentation builds a text record from
 * recordText, pads it, encrypts it with AES-128-CBC under the key held in TealAdSettings, puts the
 * IV in front, and writes the result as web-safe base64 without padding after "e1+". Coordinates
 * count only when they lie within range and away from zero.
 */
#include "TealLocation.h"

#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "RadixStringEncoding.h"
#include "TealAdSettings.h"
#include "crypto/Crypto.h"
#include "fnd/Date.h"
#include "fnd/Log.h"
#include "fnd/Strings.h"

namespace korvane {

namespace {

// The same value as FLT_EPSILON.
constexpr float kEpsilon = 1.1920929e-7f;

// Seconds since 1970: the interval since the reference date plus the offset between the two dates.
double nowSince1970() { return fnd::Date::now().timeIntervalSinceReferenceDate() + fnd::Date::kReferenceToUnix; }

// Truncated toward zero, held inside the signed 32-bit range.
std::int32_t clampInt32(double v) {
    // Example: 1e10 gives INT32_MAX, and -45.7 gives -45.
    if (std::isnan(v)) return 0;
    if (v >= 2147483647.0) return INT32_MAX;
    if (v <= -2147483648.0) return INT32_MIN;
    return static_cast<std::int32_t>(v);
}

// Needs exactly 32 hex digits, which give 16 key bytes; any other length or a non-hex character
// yields nullopt, and encoding then fails.
std::optional<fnd::Data> cipherKey() {
    const std::string hex = TealAdSettings::shared().locationKey();
    if (hex.size() != 32) return std::nullopt;
    fnd::Data key;
    for (size_t i = 0; i < 32; i += 2) {
        int hi = std::isxdigit(static_cast<unsigned char>(hex[i])),
            lo = std::isxdigit(static_cast<unsigned char>(hex[i + 1]));
        if (!hi || !lo) return std::nullopt;
        key.push_back(static_cast<std::uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    }
    return key;
}

}  // namespace

// Coordinates that are out of range or at zero are refused. Example: (0, 10) gives nullopt.
std::optional<TealLocation> TealLocation::withCoordinates(float latitude, float longitude, float accuracy) {
    TealLocation l;
    l.latitude_ = latitude;
    l.longitude_ = longitude;
    l.accuracy_ = accuracy;
    l.timestamp_ = nowSince1970();
    if (!l.isPreciseLocation()) return std::nullopt;
    return l;
}

std::optional<TealLocation> TealLocation::withDescription(std::string description) {
    if (description.empty()) return std::nullopt;
    TealLocation l;
    l.description_ = std::move(description);
    l.timestamp_ = nowSince1970();
    return l;
}

// Both magnitudes must also exceed kEpsilon, so a latitude or longitude of exactly 0 does not
// count.
bool TealLocation::isPreciseLocation() const {
    float lat = std::fabs(latitude_), lon = std::fabs(longitude_);
    return lat <= 90 && lon <= 180 && lat > kEpsilon && lon > kEpsilon;
}

std::string TealLocation::description() const {
    if (description_) return *description_;
    if (isPreciseLocation()) return fnd::format("%f,%f", latitude_, longitude_);
    return {};
}

// Precise locations compare within kEpsilon on all three fields; others compare by description, so
// the timestamp never matters.
bool TealLocation::operator==(const TealLocation& other) const {
    if (isPreciseLocation() != other.isPreciseLocation()) return false;
    if (isPreciseLocation())
        return std::fabs(latitude_ - other.latitude_) < kEpsilon && std::fabs(longitude_ - other.longitude_) < kEpsilon &&
               std::fabs(accuracy_ - other.accuracy_) < kEpsilon;
    return description() == other.description();
}

// Example: latitude 37.5 is written as 375000000, accuracy 20 as 20000, and the timestamp in whole
// microseconds.
std::string TealLocation::recordText() const {
    std::string time = fnd::format("%.0f", timestamp_ * 1e6);
    if (isPreciseLocation())
        return fnd::format(
            "role: 6 producer: 24 historical_role: 1 historical_producer: 12 timestamp: %s latlng <latitude_e7: %ld "
            "longitude_e7: %ld> radius: %ld",
            time.c_str(), static_cast<long>(clampInt32(latitude_ * 1e7)), static_cast<long>(clampInt32(longitude_ * 1e7)),
            static_cast<long>(clampInt32(accuracy_ * 1000.0)));
    // Double quotes become apostrophes so they cannot end the quoted loc field.
    std::string text = fnd::replaceAll(description(), "\"", "'");
    return fnd::format("role: 4 producer: 24 historical_role: 1 historical_producer: 12 timestamp: %s loc: \"%s\"",
                       time.c_str(), text.c_str());
}

std::optional<std::string> TealLocation::oolongRepresentation() const {
    std::string record = recordText();
    // Padded by its length in characters; a record with non-ASCII text then has a byte length
    // that is not whole blocks and is refused below rather than sent garbled.
    size_t characters = fnd::utf8ToUtf16(record).size();
    // Example: 45 characters get 3 bytes of value 3; 48 characters get a full block of 16.
    size_t n = 16 - characters % 16;
    record.append(n, static_cast<char>(n));

    fnd::Data iv(16);
    for (int k = 1; k <= 4; ++k) {
        std::int32_t word = clampInt32(k * timestamp_);
        std::memcpy(iv.data() + (k - 1) * 4, &word, 4);  // host byte order
    }
    std::optional<fnd::Data> key = cipherKey();
    if (!key) return std::nullopt;
    std::optional<fnd::Data> cipher =
        crypto::aes128CbcEncrypt(*key, iv, fnd::Data(record.begin(), record.end()), false);
    if (!cipher) return std::nullopt;
    // The IV goes in front of the ciphertext so the receiver can decrypt it.
    fnd::Data out = iv;
    out.insert(out.end(), cipher->begin(), cipher->end());
    RadixStringEncoding base64 = RadixStringEncoding::rfc4648Base64WebsafeStringEncoding();
    base64.setDoPad(false);
    return "e1+" + base64.encode(out);
}

}  // namespace korvane
