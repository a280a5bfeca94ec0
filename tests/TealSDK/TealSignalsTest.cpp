// The signal record: its protobuf bytes against tables worked out by hand from the record's
// rules, its encoding undone step by step, RC4 against published vectors, and the usage times.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "RadixStringEncoding.h"
#include "TealGestureUtil.h"
#include "TealSignals.h"
#include "crypto/Crypto.h"
#include "fnd/Date.h"
#include "fnd/Files.h"
#include "fnd/UserDefaults.h"
#include "support/TestSupport.h"
#include "ui/Accelerometer.h"

using namespace korvane;

namespace {

using Bytes = std::vector<std::uint8_t>;

// Appends b to a copy of a, so each expected record below can be written as a sum of tagged
// pieces.
Bytes operator+(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}
// Gives the raw characters with no terminator, which is how a length-prefixed protobuf string
// field carries them.
Bytes text(const std::string& s) { return Bytes(s.begin(), s.end()); }

// fnd::Date counts from its own reference point, so subtracting kReferenceToUnix makes the fixed
// Unix time 1700000000, the value the records and usage times expect.
double gNow = 1700000000.0 - fnd::Date::kReferenceToUnix;
double fixedNow() { return gNow; }

class TealSignalsTest : public ::testing::Test {
protected:
    // Points the home directory at a fresh temporary folder and clears the defaults, so first-use
    // times and other stored signal state start empty in every case. It also pins the clock and
    // reseeds the signal state with seed 1.
    void SetUp() override {
        oldHome_ = fnd::homeDirectory();
        fnd::setHomeDirectory(dir_.str());
        fnd::UserDefaults::standard().resetForTesting();
        fnd::Date::setNowFunctionForTesting(&fixedNow);
        TealSignalsResetForTesting(1);
    }
    // Undoes SetUp in reverse order, so the real home directory and clock are back before the
    // temporary folder goes away.
    void TearDown() override {
        TealSignalsResetForTesting(1);
        fnd::Date::setNowFunctionForTesting(nullptr);
        fnd::UserDefaults::standard().resetForTesting();
        fnd::setHomeDirectory(oldHome_);
    }
    kvtest::TempDir dir_;
    std::string oldHome_;
};

// Undoes GetEncryptedData: base64, RC4, the scramble, the digest; gives the record.
std::optional<Bytes> decode(const std::string& encoded, const std::optional<std::string>& key) {
    // The websafe alphabet without padding turns the 256-byte block into ceil(256 * 8 / 6) = 342
    // characters using only letters, digits, '-' and '_'.
    RadixStringEncoding b64 = RadixStringEncoding::rfc4648Base64WebsafeStringEncoding();
    b64.setDoPad(false);
    std::optional<fnd::Data> raw = b64.decode(encoded);
    // Anything but a full 256-byte block is rejected before any unscrambling.
    if (!raw || raw->size() != 256) return std::nullopt;
    Bytes scrambled(raw->begin(), raw->end());
    if (key) {
        // Like the encoder, only the first 32 key bytes are used; mode 2 returns raw bytes rather
        // than hex.
        auto plain = do_rc4(reinterpret_cast<const std::uint8_t*>(key->data()), std::min<size_t>(key->size(), 32),
                            scrambled.data(), scrambled.size(), 2);
        if (!plain) return std::nullopt;
        scrambled = *plain;
    }
    Bytes buffer(256);
    // The unscrambled block is laid out as: bytes 0 to 15, the MD5 of bytes 16 to 255 (240 bytes);
    // byte 16, the record length; then the record, padded to the end.
    UndoBitSlicer(scrambled.data(), buffer.data());
    crypto::Md5Digest digest = crypto::md5(buffer.data() + 16, 240);
    if (std::memcmp(digest.data(), buffer.data(), 16) != 0) return std::nullopt;
    std::size_t length = buffer[16];
    // 17 header bytes plus 239 record bytes fill exactly 256, so 239 is the longest length that
    // fits.
    if (length == 0 || length > 239) return std::nullopt;
    return Bytes(buffer.begin() + 17, buffer.begin() + 17 + static_cast<long>(length));
}

TEST_F(TealSignalsTest, RequestRecordMatchesTheHandMadeBytes) {
    TealSignalFacts f;
    f.systemInfo = "iPhone 4.3";
    f.version = "teal-sdk-i-v4.0.2";
    f.requestType = -1;
    f.now = 1700000000;
    f.deviceID = "AAAA";
    f.visibility = 55;  // not in the request's group: left out
    int groups = 0;
    // BuildSignalRecord writes the protobuf fields of every group set in the mask and reports how
    // many groups it wrote; here the whole request mask counts as one group.
    Bytes record = BuildSignalRecord(kRequestSignalMask, f, &groups);
    // Each tag is (field << 3) | wire type. Field 21 as a varint is 168, which encodes as A8 01.
    // 1700000000 = 0x6553F100 splits into seven-bit groups 00, 62, 4F, 2A, 06, which become 80 E2
    // CF AA 06.
    Bytes expected = Bytes{0x0A, 10} + text("iPhone 4.3") +                  // field 1, string
                     Bytes{0x12, 17} + text("teal-sdk-i-v4.0.2") +           // field 2, string
                     Bytes{0xA8, 0x01, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01} +  // 21: -1
                     Bytes{0xC8, 0x01, 0x80, 0xE2, 0xCF, 0xAA, 0x06} +        // 25: 1700000000
                     Bytes{0xC2, 0x01, 4} + text("AAAA");                    // 24, string
    EXPECT_EQ(record, expected);
    EXPECT_EQ(groups, 1);
}

TEST_F(TealSignalsTest, ClickRecordWritesEveryGroupInItsOrder) {
    TealSignalFacts f;
    f.requestType = 4;
    f.now = 1700000000;
    f.active = 17;
    f.batteryState = 0;
    f.batteryLevel = -100;
    f.activeTime = 5;
    f.sinceFirstUse = 60;
    f.firstUse = 1699999940;
    f.networkType = 1;
    f.orientation = -1;
    // The four movement values become fields 7 to 10, and the three touch values become fields 14
    // to 16.
    f.movement = {1, -2, 98, 3};
    f.touch = {10, 20, 300};
    f.visibility = 0;
    int groups = 0;
    Bytes record = BuildSignalRecord(kClickSignalMask, f, &groups);
    // A negative int is written as a 64-bit varint, so -1 always takes ten bytes ending in 01.
    const Bytes minus1{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01};
    // Fields follow the order of the mask's groups, not their field numbers: type and time come
    // first, then 3, 5 and 6, and so on.
    Bytes expected = Bytes{0xA8, 0x01, 0x04} +                                   // 21: 4
                     Bytes{0xC8, 0x01, 0x80, 0xE2, 0xCF, 0xAA, 0x06} +            // 25
                     Bytes{0x18, 0x11} +                                         // 3: 17
                     Bytes{0x28, 0x00} +                                         // 5: 0
                     Bytes{0x30, 0x9C, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01} +  // 6: -100
                     Bytes{0x20, 0x05} +                                         // 4: 5
                     Bytes{0x88, 0x01, 0x3C} +                                   // 17: 60
                     Bytes{0xB8, 0x01, 0xC4, 0xE1, 0xCF, 0xAA, 0x06} +            // 23: 1699999940
                     Bytes{0x58, 0x01} +                                         // 11: 1
                     Bytes{0x60} + minus1 +                                      // 12: -1
                     Bytes{0x38, 0x01} +                                         // 7: 1
                     Bytes{0x40, 0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01} +  // 8: -2
                     Bytes{0x48, 0x62, 0x50, 0x03} +                             // 9: 98, 10: 3
                     Bytes{0x70, 0x0A, 0x78, 0x14, 0x80, 0x01, 0xAC, 0x02} +      // 14, 15, 16: 300
                     Bytes{0x90, 0x01, 0x00};                                    // 18: 0
    EXPECT_EQ(record, expected);
    // Eleven groups of the mask select facts; the device identifier counts though it is missing.
    EXPECT_EQ(groups, 11);
}

TEST_F(TealSignalsTest, EncodingRoundTripsWithAndWithoutKey) {
    TealSignalFacts f;
    f.now = 1700000000;
    f.systemInfo = "iPad 5.0";
    // With default facts except time and system info, the click mask must still produce a record
    // that survives every key below.
    Bytes record = BuildSignalRecord(kClickSignalMask, f);
    for (const std::optional<std::string>& key :
         {std::optional<std::string>(), std::optional<std::string>("ad-42"),
          std::optional<std::string>(std::string(40, 'k'))}) {
        // Each case covers no key, a short key, and a 40-byte key that the 32-byte limit cuts
        // down.
        SCOPED_TRACE(key.value_or("(no key)"));
        std::optional<std::string> encoded;
        // A block that scrambles to a leading zero cannot be enciphered; another seed pads it
        // differently.
        for (unsigned seed = 1; !encoded && seed < 50; ++seed) {
            TealSignalsResetForTesting(seed);
            encoded = GetEncryptedData(record.data(), record.size(), key);
        }
        ASSERT_TRUE(encoded);
        // The encoded block is always 342 characters, whatever the record length.
        EXPECT_EQ(encoded->size(), 342u);
        EXPECT_EQ(encoded->find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"),
                  std::string::npos);
        EXPECT_EQ(decode(*encoded, key), record);
    }
    // Only the first 32 bytes of a key are used.
    TealSignalsResetForTesting(7);
    // Seed 7 is used both times so the padding is identical, and the two keys differ only in their
    // 33rd byte. Equal output shows that byte is ignored.
    auto a = GetEncryptedData(record.data(), record.size(), std::string(32, 'k') + "A");
    TealSignalsResetForTesting(7);
    auto b = GetEncryptedData(record.data(), record.size(), std::string(32, 'k') + "B");
    EXPECT_EQ(a, b);
}

TEST_F(TealSignalsTest, RecordsOf240BytesOrMoreBecomeTheTooLongRecord) {
    // 239 bytes plus the 17-byte header is exactly 256, the largest record that fits; one more
    // byte no longer fits.
    Bytes r239(239, 0x55), r240(240, 0x55);
    auto e239 = GetEncryptedData(r239.data(), r239.size(), std::nullopt);
    auto e240 = GetEncryptedData(r240.data(), r240.size(), std::nullopt);
    ASSERT_TRUE(e239 && e240);
    EXPECT_EQ(decode(*e239, std::nullopt), r239);
    // In place of the oversize record the block holds field 20 as a varint with value 1: tag 160
    // is A0 01, followed by 01.
    EXPECT_EQ(decode(*e240, std::nullopt), (Bytes{0xA0, 0x01, 0x01}));
    // Zero-length input and null data both give no encoding at all.
    EXPECT_FALSE(GetEncryptedData(r239.data(), 0, std::nullopt));
    EXPECT_FALSE(GetEncryptedData(nullptr, 3, std::nullopt));
}

TEST_F(TealSignalsTest, ABlockScrambledToALeadingZeroCannotBeEnciphered) {
    Bytes record{0x08, 0x01};
    bool refused = false;
    // Seeds are tried one after another until the padding makes the scrambled block start with a
    // zero byte, which RC4 refuses as data.
    for (unsigned seed = 1; seed < 5000 && !refused; ++seed) {
        TealSignalsResetForTesting(seed);
        refused = !GetEncryptedData(record.data(), record.size(), std::string("key"));
        if (refused) {
            // The same block without a key is encoded, and begins with a zero byte.
            TealSignalsResetForTesting(seed);
            auto plain = GetEncryptedData(record.data(), record.size(), std::nullopt);
            ASSERT_TRUE(plain);
            EXPECT_EQ(plain->substr(0, 1), "A");  // six zero bits
        }
    }
    EXPECT_TRUE(refused);
}

TEST_F(TealSignalsTest, TheScrambleMovesEachBitToItsPlaceAndBack) {
    std::uint8_t in[256] = {}, out[256], back[256];
    // Bits are numbered from the most significant bit of byte 0. The 0x40 bit of byte 95 is bit 95
    // * 8 + 1 = 761, and it lands in out[0] as 0x40.
    in[95] = 0x40;  // bit 761 = 1 * 761: becomes bit 1
    ASSERT_TRUE(DoBitSlicer(in, out));
    EXPECT_EQ(out[0], 0x40);
    for (int i = 1; i < 256; ++i) ASSERT_EQ(out[i], 0) << i;
    // i * 37 + 11 wraps modulo 256, which gives a varied pattern in every byte for the round trip.
    for (int i = 0; i < 256; ++i) in[i] = static_cast<std::uint8_t>(i * 37 + 11);
    DoBitSlicer(in, out);
    UndoBitSlicer(out, back);
    EXPECT_EQ(std::memcmp(in, back, 256), 0);
    EXPECT_NE(std::memcmp(in, out, 256), 0);
    // A null input makes DoBitSlicer fail rather than write out.
    EXPECT_FALSE(DoBitSlicer(nullptr, out));
}

TEST_F(TealSignalsTest, Rc4MatchesPublishedVectorsInItsThreeModes) {
    // Mode 1 returns lowercase hex text, mode 2 returns raw bytes, and mode 0 takes hex text as
    // input and returns the decoded bytes.
    auto rc4 = [](const std::string& key, const std::string& data, int mode) {
        return do_rc4(reinterpret_cast<const std::uint8_t*>(key.data()), key.size(),
                      reinterpret_cast<const std::uint8_t*>(data.data()), data.size(), mode);
    };
    struct Case {
        std::string key, plain, cipherHex;
    };
    for (const Case& c : {Case{"Key", "Plaintext", "bbf316e8d940af0ad3"}, Case{"Wiki", "pedia", "1021bf0420"},
                          Case{"Secret", "Attack at dawn", "4543cb48deea40ac797757fb1333"}}) {
        SCOPED_TRACE(c.key);
        auto hex = rc4(c.key, c.plain, 1);
        ASSERT_TRUE(hex);
        EXPECT_EQ(std::string(hex->begin(), hex->end()), c.cipherHex);
        auto raw = rc4(c.key, c.plain, 2);
        ASSERT_TRUE(raw);
        EXPECT_EQ(raw->size(), c.plain.size());
        std::string upper = c.cipherHex;
        for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
        auto back = rc4(c.key, upper, 0);  // either case of hex digits
        ASSERT_TRUE(back);
        // Decoding from hex leaves one NUL byte after the plaintext.
        EXPECT_EQ(std::string(back->begin(), back->end()), c.plain + std::string(1, '\0'));
    }
    // An empty key, a key or data starting with a NUL byte, an unknown mode, or input that is not
    // hex all give no result.
    EXPECT_FALSE(rc4("", "data", 2));
    EXPECT_FALSE(rc4(std::string("\0k", 2), "data", 2));
    EXPECT_FALSE(rc4("key", std::string("\0ata", 4), 2));
    EXPECT_FALSE(rc4("key", "data", 3));
    EXPECT_FALSE(rc4("key", "zz", 0));
}

TEST_F(TealSignalsTest, SignalTextsAndTheirEntryPoints) {
    std::string click;
    // The click text is "ms=" followed by an encoded block.
    ASSERT_TRUE(teal_gmcs(std::string("abc"), &click));
    ASSERT_EQ(click.substr(0, 3), "ms=");
    // It is either "ms=" plus 342 characters or exactly "ms=7".
    EXPECT_TRUE(click.size() == 3 + 342 || click == "ms=7") << click;
    EXPECT_FALSE(teal_gmcs(std::string("abc"), nullptr));

    std::string request;
    ASSERT_TRUE(teal_gmrs(&request));
    ASSERT_EQ(request.size(), 3u + 342u);
    // The text after "ms=" decodes with no key, because the request text is never enciphered.
    std::optional<Bytes> record = decode(request.substr(3), std::nullopt);  // never enciphered
    ASSERT_TRUE(record);
    // Initialised by itself: request type -1 (ten bytes) after the "missing" version.
    Bytes versionAndType = Bytes{0x12, 7} + text("missing") + Bytes{0xA8, 0x01, 0xFF};
    EXPECT_NE(std::search(record->begin(), record->end(), versionAndType.begin(), versionAndType.end()), record->end());

    std::string none;
    // An empty mask gathers nothing, returns 0 and leaves the text empty. A null output pointer
    // also gives 0 even for a real mask.
    EXPECT_EQ(GatherSignals(0, std::nullopt, &none), 0);
    EXPECT_EQ(none, "");
    EXPECT_EQ(GatherSignals(kRequestSignalMask, std::nullopt, nullptr), 0);
}

TEST_F(TealSignalsTest, UsageTimesFollowTheStartAndStopHandlers) {
    int first = 0, since = 0, active = 0;
    // Before any start, every usage time reads -1.
    GetAppUsageTime(&first, &since, &active);
    EXPECT_EQ(first, -1);
    EXPECT_EQ(since, -1);
    EXPECT_EQ(active, -1);

    // teal_gig makes the first start, so the first-use time becomes the fixed 1700000000. After 90
    // seconds, both time since first use and active time are 90.
    teal_gig(4, "teal-sdk-i-v4.0.2");  // the first start, at 1700000000
    gNow += 90;
    GetAppUsageTime(&first, &since, &active);
    EXPECT_EQ(first, 1700000000);
    EXPECT_EQ(since, 90);
    EXPECT_EQ(active, 90);
    EXPECT_TRUE(TealSignalActiveFlag());

    TealSignalStop();
    // After TealSignalStop the active time reads -1 and the flag is cleared. Starting again
    // restarts the active time from zero but keeps the first use.
    GetAppUsageTime(&first, &since, &active);
    EXPECT_EQ(active, -1);
    EXPECT_FALSE(TealSignalActiveFlag());
    TealSignalStart();
    gNow += 10;
    GetAppUsageTime(&first, &since, &active);
    EXPECT_EQ(active, 10);
    EXPECT_EQ(first, 1700000000);  // kept from the first start

    gNow -= 1000;  // a clock set back before the first use
    GetAppUsageTime(&first, &since, &active);
    EXPECT_EQ(since, -1);
    EXPECT_EQ(active, -1);
    // Together with the earlier +90 and +10, this returns gNow to its starting value, which later
    // cases rely on because SetUp does not reset it.
    gNow += 900;
}

TEST_F(TealSignalsTest, TouchesKeepOnlyCompleteReadingsAndDisguiseTheActiveFlag) {
    // Readings with a -1 in any of the three values are dropped, so only the first reading
    // remains.
    teal_htg(5, 6, 70);
    teal_htg(-1, 9, 9);
    teal_htg(9, 9, -1);
    TealSignalFacts f = GatherSignalFacts(kSignalTouch);
    EXPECT_EQ(f.touch, (std::array<int, 3>{5, 6, 70}));
    for (int i = 0; i < 50; ++i) {
        // false always maps to a value from 1 to 4 and true to one from 17 to 20. The draws are
        // repeated 50 times so the range is checked across many random picks.
        int off = ObfuscateBinaryValue(false), on = ObfuscateBinaryValue(true);
        EXPECT_TRUE(off >= 1 && off <= 4) << off;
        EXPECT_TRUE(on >= 17 && on <= 20) << on;
    }
}

// The movement fields (7 to 10) close a record of the movement group; read back through the
// record's encoding.
Bytes movementRecord() {
    std::string text;
    // Only the movement group is gathered and no key is used. A text that fails to decode gives an
    // empty record, so no endsWith check can pass by accident.
    GatherSignals(kSignalMovement, std::nullopt, &text);
    return decode(text, std::nullopt).value_or(Bytes());
}
bool endsWith(const Bytes& record, const Bytes& tail) {
    return record.size() >= tail.size() && std::equal(tail.begin(), tail.end(), record.end() - long(tail.size()));
}

TEST_F(TealSignalsTest, MovementComesFromTheAccelerometerHubWhileAnEngineListens) {
    ui::Accelerometer& hub = ui::Accelerometer::sharedAccelerometer();
    // Other code may already listen on the shared hub, so counts are measured against this
    // baseline.
    const std::size_t others = hub.listenerCount();
    // Fields 7 to 10 are all zero while nothing has been recorded.
    const Bytes still{0x38, 0x00, 0x40, 0x00, 0x48, 0x00, 0x50, 0x00};
    // 0.5, -0.25 and 1.0 g at 42 s: 50, -25 (ten bytes), 100 and 42.
    const Bytes moved = Bytes{0x38, 0x32, 0x40, 0xE7, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01} +
                        Bytes{0x48, 0x64, 0x50, 0x2A};

    // With no engine listening the reading is not recorded.
    hub.accelerate({0.5, -0.25, 1.0, 42});  // no engine listens yet
    EXPECT_TRUE(endsWith(movementRecord(), still));
    EXPECT_EQ(hub.listenerCount(), others);

    auto engine = TealGestureUtil::listenToAccelerometer();
    // A second engine adds no second listener, so the count rises by one only.
    auto another = TealGestureUtil::listenToAccelerometer();  // engines share one listener
    EXPECT_EQ(hub.listenerCount(), others + 1);
    hub.accelerate({0.5, -0.25, 1.0, 42});
    EXPECT_TRUE(endsWith(movementRecord(), moved));

    engine.reset();  // the other engine still listens
    hub.accelerate({0.0, 0.02, -0.5, 43});
    // Values are stored as hundredths: 0.02 g gives 2, -0.5 g gives -50 (ten bytes), and the time
    // is 43.
    EXPECT_TRUE(endsWith(movementRecord(), Bytes{0x38, 0x00, 0x40, 0x02, 0x48, 0xCE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                                 0xFF, 0xFF, 0xFF, 0x01, 0x50, 0x2B}));

    // With the last engine gone the listener is gone; the record keeps the last reading.
    another.reset();
    // Once the last engine is released the hub loses its listener, so the following reading at 44
    // s is ignored.
    EXPECT_FALSE(TealGestureUtil::isListeningToAccelerometer());
    EXPECT_EQ(hub.listenerCount(), others);
    const Bytes last = movementRecord();
    hub.accelerate({1.0, 1.0, 1.0, 44});
    // The movement tail is 17 bytes here (2 + 2 + 11 + 2). It must match the last reading recorded
    // while an engine listened.
    EXPECT_TRUE(endsWith(movementRecord(), Bytes(last.end() - 17, last.end())));
}

// Rectangles are x, y, width, height. {5,5,10,10} overlaps the 10 by 10 square in 5 by 5 = 25, an
// edge-to-edge touch gives 0, and a contained 3 by 3 gives 9.
TEST_F(TealSignalsTest, OverlapOfRectangles) {
    struct Case {
        std::array<int, 4> a, b;
        int area;
    };
    for (const Case& c : {Case{{0, 0, 10, 10}, {5, 5, 10, 10}, 25}, Case{{0, 0, 10, 10}, {10, 0, 5, 5}, 0},
                          Case{{0, 0, 10, 10}, {2, 2, 3, 3}, 9}, Case{{0, 0, 10, 10}, {20, 20, 1, 1}, 0}})
        EXPECT_EQ(GetOverlap(c.a, c.b), c.area);
}

}  // namespace
