/*
 * Builds the signal record that ad clicks and ad requests carry as "ms=". Process-wide SignalState
 * holds the request type, SDK version, usage times, the last touch and the random generator, and
 * application notifications update it once teal_gig has run. GatherSignals reads the facts for a
 * mask, BuildSignalRecord writes them as protobuf fields, and GetEncryptedData pads the record to
 * a 240-byte block behind its MD5, permutes all 2048 bits and, given a key, enciphers them with
 * RC4 before web-safe base64. teal_gig must run first; GatherSignals calls it itself when it has
 * not.
 */
#include "TealSignals.h"

#include <cmath>
#include <cstring>
#include <random>

#include "RadixStringEncoding.h"
#include "TealGestureUtil.h"
#include "TealIdentifierUtilities.h"
#include "crypto/Crypto.h"
#include "fnd/Date.h"
#include "fnd/NotificationCenter.h"
#include "fnd/Log.h"
#include "fnd/Strings.h"
#include "ui/Application.h"
#include "ui/Device.h"

namespace korvane {

namespace {

// The record block: one length byte, the record and random padding. With the 16-byte digest in
// front it fills the kScrambled buffer (16 + 240 = 256).
constexpr std::size_t kBlock = 240;
constexpr std::size_t kScrambled = 256;
// The class-hierarchy name of the banner view, whose coverage is reported.
constexpr const char* kAdViewName = "TealBannerView:View:Responder";

// Shared by every function here; TealSignalsResetForTesting returns it to these starting values.
struct SignalState {
    bool initialised = false;
    int requestType = -1;
    std::optional<std::string> version;
    // -1 until the first start period sets it; it is set only once.
    std::int64_t firstUse = -1;
    std::int64_t activeSince = -1;
    bool active = false;
    int touch[3] = {0, 0, 0};
    // Seeded with 0 until teal_gig reseeds it with the current second, so padding and disguises
    // repeat across runs until then.
    std::mt19937 random{0};
    // Kept so a test reset can remove the observers, and a later teal_gig does not register them
    // twice.
    std::vector<fnd::NotificationCenter::Token> tokens;
};

SignalState& state() {
    static SignalState s;
    return s;
}

// Whole seconds since 1970, rounded down.
std::int64_t nowSeconds() { return static_cast<std::int64_t>(std::floor(fnd::Date::now().timeIntervalSince1970())); }

std::uint8_t randomByte() { return static_cast<std::uint8_t>(state().random() & 0xFF); }

// Saturates instead of wrapping: 3000000000 becomes 2147483647.
int clampToInt(std::int64_t v) {
    if (v > 2147483647) return 2147483647;
    if (v < -2147483647 - 1) return -2147483647 - 1;
    return static_cast<int>(v);
}

// Ties the three period-of-use handlers to launch, becoming active and resigning active.
void InitNotifications() {
    fnd::NotificationCenter& center = fnd::NotificationCenter::defaultCenter();
    SignalState& s = state();
    s.tokens.push_back(center.addObserver(ui::kApplicationDidFinishLaunchingNotification, nullptr,
                                          [](const fnd::Notification&) { TealSignalFirstStart(); }));
    s.tokens.push_back(center.addObserver(ui::kApplicationDidBecomeActiveNotification, nullptr,
                                          [](const fnd::Notification&) { TealSignalStart(); }));
    s.tokens.push_back(center.addObserver(ui::kApplicationWillResignActiveNotification, nullptr,
                                          [](const fnd::Notification&) { TealSignalStop(); }));
}

// The RC4 key schedule and stream over the data.
std::vector<std::uint8_t> rc4(const std::uint8_t* key, std::size_t keyLength, const std::uint8_t* data,
                              std::size_t length) {
    std::uint8_t S[256];
    for (int i = 0; i < 256; ++i) S[i] = static_cast<std::uint8_t>(i);
    // Key schedule; key[i % keyLength] needs keyLength above 0, which do_rc4 checks before
    // calling.
    for (int i = 0, j = 0; i < 256; ++i) {
        j = (j + S[i] + key[i % keyLength]) & 0xFF;
        std::swap(S[i], S[j]);
    }
    std::vector<std::uint8_t> out(length);
    // Each output byte is the data byte XOR the next keystream byte, so the same call with the
    // same key also deciphers.
    for (std::size_t n = 0, i = 0, j = 0; n < length; ++n) {
        i = (i + 1) & 0xFF;
        j = (j + S[i]) & 0xFF;
        std::swap(S[i], S[j]);
        out[n] = data[n] ^ S[(S[i] + S[j]) & 0xFF];
    }
    return out;
}

// Value of one hexadecimal digit, either case; -1 for any other byte.
int htoa(std::uint8_t c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Moves bit (i * kStride) mod 2048 to bit i; the stride is odd, so every bit has one place.
constexpr unsigned kStride = 761;
constexpr unsigned kBits = kScrambled * 8;

// Finds the odd k with k * 761 = 1 mod 2048, so that permuting by k undoes permuting by kStride.
// One exists because 761 is odd; the fallback 1 is never reached.
unsigned inverseStride() {
    for (unsigned k = 1; k < kBits; k += 2)
        if ((k * kStride) % kBits == 1) return k;
    return 1;
}

// Bits are counted from the most significant bit of byte 0. Example: output bit 1 comes from input
// bit 761, which is byte 95 (761 / 8) at shift 6 (7 - 761 % 8).
void permuteBits(const std::uint8_t* in, std::uint8_t* out, unsigned stride) {
    // out is built by OR, so it must start at zero.
    std::memset(out, 0, kScrambled);
    for (unsigned i = 0; i < kBits; ++i) {
        unsigned from = (i * stride) % kBits;
        unsigned bit = (in[from / 8] >> (7 - from % 8)) & 1u;
        out[i / 8] = static_cast<std::uint8_t>(out[i / 8] | (bit << (7 - i % 8)));
    }
}

}  // namespace

// ---- protobuf writer

SimpleWireFormatBuffer SimpleWireFormatMakeBuffer(std::size_t initialSize) {
    SimpleWireFormatBuffer b;
    b.bytes.reserve(initialSize);
    return b;
}

void SimpleWireFormatWriteRaw(SimpleWireFormatBuffer& b, const std::uint8_t* bytes, std::size_t length) {
    if (length) b.bytes.insert(b.bytes.end(), bytes, bytes + length);
}

void SimpleWireFormatWriteVarint64(SimpleWireFormatBuffer& b, std::uint64_t value) {
    // Seven bits per byte, low bits first, high bit set on every byte but the last. Example: 300
    // writes 0xAC then 0x02.
    while (value >= 0x80) {
        b.bytes.push_back(static_cast<std::uint8_t>(value | 0x80));
        value >>= 7;
    }
    b.bytes.push_back(static_cast<std::uint8_t>(value));
}

void SimpleWireFormatWriteVarint32(SimpleWireFormatBuffer& b, std::uint32_t value) {
    SimpleWireFormatWriteVarint64(b, value);
}

void SimpleWireFormatWriteTag(SimpleWireFormatBuffer& b, int field, int wireType) {
    // Field number times 8 plus the wire type: field 21 with type 0 is 168, written as 0xA8 0x01.
    SimpleWireFormatWriteVarint32(b, static_cast<std::uint32_t>(field) * 8u + static_cast<std::uint32_t>(wireType));
}

void SimpleWireFormatWriteString(SimpleWireFormatBuffer& b, int field, const std::string& text) {
    SimpleWireFormatWriteTag(b, field, 2);
    // Length-delimited: the byte count, then the bytes themselves.
    SimpleWireFormatWriteVarint32(b, static_cast<std::uint32_t>(text.size()));
    SimpleWireFormatWriteRaw(b, reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
}

void SimpleWireFormatWriteInt64(SimpleWireFormatBuffer& b, int field, std::int64_t value) {
    SimpleWireFormatWriteTag(b, field, 0);
    // Negative values are reinterpreted as unsigned, so -1 becomes ten varint bytes.
    SimpleWireFormatWriteVarint64(b, static_cast<std::uint64_t>(value));
}

// ---- record

std::vector<std::uint8_t> BuildSignalRecord(unsigned mask, const TealSignalFacts& f, int* groups) {
    SimpleWireFormatBuffer b = SimpleWireFormatMakeBuffer(kScrambled);
    int count = 0;
    // Counts each group of the mask that is checked here; bits of the mask that no group here
    // checks are never counted.
    auto group = [&](unsigned bit) {
        if (!(mask & bit)) return false;
        ++count;
        return true;
    };
    // Fields 1, 2, 21 and 25 go into every record whatever the mask; 1 and 2 only when present.
    if (f.systemInfo) SimpleWireFormatWriteString(b, 1, *f.systemInfo);
    if (f.version) SimpleWireFormatWriteString(b, 2, *f.version);
    SimpleWireFormatWriteInt64(b, 21, f.requestType);
    SimpleWireFormatWriteInt64(b, 25, f.now);
    if (group(kSignalActive)) SimpleWireFormatWriteInt64(b, 3, f.active);
    if (group(kSignalBattery)) {
        SimpleWireFormatWriteInt64(b, 5, f.batteryState);
        SimpleWireFormatWriteInt64(b, 6, f.batteryLevel);
    }
    if (group(kSignalActiveTime)) SimpleWireFormatWriteInt64(b, 4, f.activeTime);
    if (group(kSignalSinceFirstUse)) SimpleWireFormatWriteInt64(b, 17, f.sinceFirstUse);
    if (group(kSignalFirstUse)) SimpleWireFormatWriteInt64(b, 23, f.firstUse);
    if (group(kSignalNetwork)) SimpleWireFormatWriteInt64(b, 11, f.networkType);
    if (group(kSignalOrientation)) SimpleWireFormatWriteInt64(b, 12, f.orientation);
    if (group(kSignalMovement))
        for (int i = 0; i < 4; ++i) SimpleWireFormatWriteInt64(b, 7 + i, f.movement[static_cast<std::size_t>(i)]);
    if (group(kSignalTouch))
        for (int i = 0; i < 3; ++i) SimpleWireFormatWriteInt64(b, 14 + i, f.touch[static_cast<std::size_t>(i)]);
    if (group(kSignalVisibility)) SimpleWireFormatWriteInt64(b, 18, f.visibility);
    // The group is counted even when no device identifier exists, because group() runs before the
    // test of f.deviceID.
    if (group(kSignalDeviceID) && f.deviceID) SimpleWireFormatWriteString(b, 24, *f.deviceID);
    if (groups) *groups = count;
    return b.bytes;
}

TealSignalFacts GatherSignalFacts(unsigned mask) {
    SignalState& s = state();
    TealSignalFacts f;
    // System information, usage times and the stored touch are read whatever the mask;
    // BuildSignalRecord decides which of them are written.
    f.systemInfo = CopySystemInformation();
    f.version = s.version;
    f.requestType = s.requestType;
    f.now = nowSeconds();
    // Draws from the shared generator only when the group is asked for, so the mask changes the
    // later random sequence.
    if (mask & kSignalActive) f.active = ObfuscateBinaryValue(s.active);
    if (mask & kSignalBattery) {
        f.batteryState = GetDeviceBatteryState();
        f.batteryLevel = GetDeviceBatteryLevel();
    }
    GetAppUsageTime(&f.firstUse, &f.sinceFirstUse, &f.activeTime);
    if (mask & kSignalNetwork) f.networkType = GetNetworkType();
    if (mask & kSignalOrientation) f.orientation = GetDeviceOrientation();
    if (mask & kSignalMovement) {
        int m[4];
        GetMoveData(m);
        for (int i = 0; i < 4; ++i) f.movement[static_cast<std::size_t>(i)] = m[i];
    }
    for (int i = 0; i < 3; ++i) f.touch[static_cast<std::size_t>(i)] = s.touch[i];
    if (mask & kSignalVisibility) f.visibility = GetAdVisibility(kAdViewName);
    if (mask & kSignalDeviceID) f.deviceID = GetDeviceID();
    return f;
}

void teal_gig(int requestType, const std::string& version) {
    SignalState& s = state();
    s.requestType = requestType;
    // Later calls change only the request type; the version of the first call stays.
    if (s.initialised) return;
    s.random.seed(static_cast<unsigned>(nowSeconds()));
    TealSignalFirstStart();
    InitNotifications();
    InitGestures();
    s.initialised = true;
    s.version = version;
}

int GatherSignals(unsigned mask, const std::optional<std::string>& key, std::string* text) {
    if (mask == 0 || !text) return 0;
    // A record built before any teal_gig still starts the sources, with type -1 and version
    // "missing".
    if (!state().initialised) teal_gig(-1, "missing");
    int groups = 0;
    std::vector<std::uint8_t> record = BuildSignalRecord(mask, GatherSignalFacts(mask), &groups);
    // When encoding fails a fallback text is appended, but the group count is still returned.
    if (std::optional<std::string> encoded = GetEncryptedData(record.data(), record.size(), key))
        *text += *encoded;
    else
        *text += fnd::format("%d", 7);
    return groups;
}

bool teal_gmcs(const std::optional<std::string>& adIdentifier, std::string* text) {
    if (!text) return false;
    std::string record;
    // GatherSignals returns 0 only for mask 0 or no text, so a non-empty record follows "ms="
    // whenever a group was written.
    if (GatherSignals(kClickSignalMask, adIdentifier, &record) == 0)
        *text += fnd::format("ms=%d", 5);
    else
        *text += "ms=" + record;
    return true;
}

bool teal_gmrs(std::string* text) {
    if (!text) return false;
    std::string record;
    // No key is passed, so the request record is scrambled but not enciphered.
    if (GatherSignals(kRequestSignalMask, std::nullopt, &record) == 0)
        *text += fnd::format("ms=%d", 5);
    else
        *text += "ms=" + record;
    return true;
}

// ---- encoding

int ObfuscateBinaryValue(bool flag) {
    // Example: a set flag gives 17 to 20, a clear one 1 to 4; bit 16 tells them apart.
    int v = static_cast<int>(state().random() % 4) + 1;
    return flag ? v + 16 : v;
}

bool ComputeDigest(const std::optional<std::string>& text, std::uint8_t* digest16) {
    if (!text || !digest16) return false;
    // MD5 of the text's bytes; digest16 must hold 16 bytes.
    crypto::Md5Digest d = crypto::md5(*text);
    std::memcpy(digest16, d.data(), d.size());
    return true;
}

std::string GetWebSafeEncode(const std::uint8_t* bytes, std::size_t length) {
    RadixStringEncoding encoding = RadixStringEncoding::rfc4648Base64WebsafeStringEncoding();
    // No '=' padding: 256 bytes give 342 characters.
    encoding.setDoPad(false);
    return encoding.encode(bytes, length);
}

bool DoBitSlicer(const std::uint8_t* in256, std::uint8_t* out256) {
    if (!in256 || !out256) return false;
    permuteBits(in256, out256, kStride);
    return true;
}

bool UndoBitSlicer(const std::uint8_t* in256, std::uint8_t* out256) {
    if (!in256 || !out256) return false;
    // Computed once on first use and kept.
    static const unsigned inverse = inverseStride();
    permuteBits(in256, out256, inverse);
    return true;
}

std::optional<std::string> GetEncryptedData(const std::uint8_t* record, std::size_t length,
                                            const std::optional<std::string>& key) {
    if (!record || length == 0) return std::nullopt;
    static const std::uint8_t kTooLong[] = {0xA0, 0x01, 0x01};  // field 20 = 1
    // A record of 240 bytes or more would not fit with its length byte, so the fixed 3-byte record
    // stands in for it.
    if (length >= kBlock) {
        record = kTooLong;
        length = sizeof kTooLong;
    }
    std::uint8_t buffer[kScrambled];
    std::uint8_t* block = buffer + 16;
    // The length fits one byte because it is below 240 here.
    block[0] = static_cast<std::uint8_t>(length);
    std::memcpy(block + 1, record, length);
    // Example: a 100-byte record fills bytes 1 to 100, and bytes 101 to 239 are random.
    for (std::size_t i = 1 + length; i < kBlock; ++i) block[i] = randomByte();
    // The digest covers the whole block including its padding and goes in the first 16 bytes of
    // the buffer.
    crypto::Md5Digest digest = crypto::md5(block, kBlock);
    std::memcpy(buffer, digest.data(), 16);

    std::uint8_t scrambled[kScrambled];
    DoBitSlicer(buffer, scrambled);
    if (key && !key->empty()) {
        // Only the first 32 bytes of a longer key are used.
        std::size_t keyLength = std::min<std::size_t>(key->size(), 32);
        auto ciphered = do_rc4(reinterpret_cast<const std::uint8_t*>(key->data()), keyLength, scrambled,
                               kScrambled, 2);
        // do_rc4 refuses data whose first byte is zero, so a scrambled block starting with 0
        // yields nullopt here.
        if (!ciphered) return std::nullopt;
        std::memcpy(scrambled, ciphered->data(), kScrambled);
    }
    return GetWebSafeEncode(scrambled, kScrambled);
}

std::optional<std::vector<std::uint8_t>> do_rc4(const std::uint8_t* key, std::size_t keyLength,
                                                const std::uint8_t* data, std::size_t dataLength, int mode) {
    // A zero first byte counts as no key or no data.
    if (!key || keyLength == 0 || key[0] == 0) return std::nullopt;
    if (!data || dataLength == 0 || data[0] == 0) return std::nullopt;
    if (mode < 0 || mode > 2) return std::nullopt;
    if (mode == 0) {
        // Hex input needs two digits per byte.
        if (dataLength % 2) return std::nullopt;
        std::vector<std::uint8_t> raw;
        for (std::size_t i = 0; i < dataLength; i += 2) {
            int hi = htoa(data[i]), lo = htoa(data[i + 1]);
            if (hi < 0 || lo < 0) return std::nullopt;
            raw.push_back(static_cast<std::uint8_t>(hi * 16 + lo));
        }
        std::vector<std::uint8_t> out = rc4(key, keyLength, raw.data(), raw.size());
        // Mode 0 output ends with a zero byte, one longer than the decoded data.
        out.push_back(0);
        return out;
    }
    std::vector<std::uint8_t> out = rc4(key, keyLength, data, dataLength);
    if (mode == 2) return out;
    // Mode 1 returns two lower-case hex digits per byte, twice the data length.
    static const char* hex = "0123456789abcdef";
    std::vector<std::uint8_t> text;
    for (std::uint8_t c : out) {
        text.push_back(static_cast<std::uint8_t>(hex[c >> 4]));
        text.push_back(static_cast<std::uint8_t>(hex[c & 15]));
    }
    return text;
}

// ---- sources

void teal_htg(int x, int y, int duration) {
    // Any -1 leaves the previous touch in place.
    if (x == -1 || y == -1 || duration == -1) return;
    int* t = state().touch;
    t[0] = x;
    t[1] = y;
    t[2] = duration;
}

void TealSignalFirstStart() {
    SignalState& s = state();
    s.activeSince = nowSeconds();
    s.active = true;
    // The first use is recorded only once, at the first start period.
    if (s.firstUse == -1) s.firstUse = s.activeSince;
}

void TealSignalStart() {
    state().activeSince = nowSeconds();
    state().active = true;
}

void TealSignalStop() {
    // -1 makes GetAppUsageTime report an active time of -1 until the next start.
    state().activeSince = -1;
    state().active = false;
}

bool TealSignalActiveFlag() { return state().active; }

void GetAppUsageTime(int* firstUse, int* sinceFirstUse, int* activeTime) {
    const SignalState& s = state();
    std::int64_t now = nowSeconds();
    if (firstUse) *firstUse = clampToInt(s.firstUse);
    // -1 when no first use is recorded or it lies in the future. Example: first use 1000 and now
    // 1060 give 60.
    if (sinceFirstUse) *sinceFirstUse = s.firstUse > 0 && s.firstUse <= now ? clampToInt(now - s.firstUse) : -1;
    if (activeTime) *activeTime = s.activeSince > 0 && s.activeSince <= now ? clampToInt(now - s.activeSince) : -1;
}

std::optional<std::string> CopySystemInformation() {
    ui::Device& device = ui::Device::currentDevice();
    std::string first = device.model();
    // On a pad idiom the model is replaced by "iPad".
    if (device.userInterfaceIdiom() == ui::UserInterfaceIdiom::Pad) first = "iPad";
    std::string second = device.systemVersion();
    // Either part empty gives no system information.
    if (first.empty() || second.empty()) return std::nullopt;
    return first + " " + second;
}

std::optional<std::string> GetDeviceID() {
    const std::string& id = TealIdentifierUtilities::sharedInstance().deviceIdentifierBase64();
    if (id.empty()) return std::nullopt;
    return id;
}

// No battery facts reach this platform: the readers give their fallbacks.
int GetDeviceBatteryState() { return 0; }
int GetDeviceBatteryLevel() { return -100; }

bool IsDeviceOrientationEnabled() { return ui::Device::currentDevice().isGeneratingDeviceOrientationNotifications(); }

int GetDeviceOrientation() {
    // -1 when the device is not generating orientation notifications.
    if (!IsDeviceOrientationEnabled()) return -1;
    return static_cast<int>(ui::Device::currentDevice().orientation());
}

int GetNetworkType() {
    std::uint32_t flags = 0;
    IsReachable(&flags);
    if (!(flags & 2u)) return -1;
    return (flags & 0x40000u) ? 0 : 1;
}

int GetOverlap(const std::array<int, 4>& a, const std::array<int, 4>& b) {
    std::int64_t left = std::max<std::int64_t>(a[0], b[0]);
    std::int64_t top = std::max<std::int64_t>(a[1], b[1]);
    // Computed in 64 bits so x + w cannot overflow. Example: (0,0,100,50) and (80,10,40,100) give
    // right 100, bottom 50, area 20 * 40 = 800.
    std::int64_t right = std::min<std::int64_t>(std::int64_t(a[0]) + a[2], std::int64_t(b[0]) + b[2]);
    std::int64_t bottom = std::min<std::int64_t>(std::int64_t(a[1]) + a[3], std::int64_t(b[1]) + b[3]);
    // Rectangles that only touch along an edge give 0.
    if (right <= left || bottom <= top) return 0;
    return clampToInt((right - left) * (bottom - top));
}

namespace {

// An integer entry of a view-walk record; false when missing or fractional.
bool intFromDictionary(const fnd::Dictionary& d, const char* key, int* out) {
    auto it = d.find(key);
    if (it == d.end() || !it->second.isNumber()) return false;
    double v = it->second.toReal();
    // Rejects fractions and values outside int before the cast.
    if (v != std::floor(v) || v > 2147483647.0 || v < -2147483648.0) return false;
    *out = static_cast<int>(v);
    return true;
}

}  // namespace

int GetAdVisibility(const std::string& adViewName) {
    // A malformed entry ends the walk and keeps the result so far.
    fnd::Array walk = GetWalkViews(adViewName);
    int result = -1;
    std::optional<std::array<int, 4>> ad;
    for (const fnd::Value& v : walk) {
        const fnd::Dictionary* d = v.dictionary();
        if (!d) break;
        std::array<int, 4> r{};
        auto name = d->find("ViewName");
        if (name == d->end() || !name->second.string() || name->second.string()->size() > 128) break;
        if (!intFromDictionary(*d, "x", &r[0]) || !intFromDictionary(*d, "y", &r[1]) ||
            !intFromDictionary(*d, "w", &r[2]) || !intFromDictionary(*d, "h", &r[3]))
            break;
        // Entries before the one named adViewName are skipped; the first match becomes the
        // rectangle that later entries are tested against.
        if (!ad) {
            if (*name->second.string() == adViewName) {
                ad = r;
                result = 0;
            }
            continue;
        }
        int area = GetOverlap(r, *ad);
        // Only the first later entry with a positive overlap gives the result; entries without
        // overlap leave it at 0.
        if (area > 0) {
            result = area;
            break;
        }
    }
    return result;
}

void TealSignalsResetForTesting(unsigned seed) {
    SignalState& s = state();
    // Removes the observers so a later teal_gig can register them again without duplicates.
    for (auto token : s.tokens) fnd::NotificationCenter::defaultCenter().removeObserver(token);
    s.tokens.clear();
    s.initialised = false;
    s.requestType = -1;
    s.version.reset();
    s.firstUse = -1;
    s.activeSince = -1;
    s.active = false;
    s.touch[0] = s.touch[1] = s.touch[2] = 0;
    s.random.seed(seed);
    TealGestureUtil::resetForTesting();
}

}  // namespace korvane
