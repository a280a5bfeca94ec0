/*
 * Tests TealLocation: which coordinates and descriptions it accepts, the text record it builds,
 * and the parameter that enciphers that record with the location key set in TealAdSettings.
 * decipher reverses the parameter: it checks the "e1+" prefix and decodes the rest as websafe
 * Base64. It then takes the first 16 bytes as the IV and decrypts the remainder with AES-128-CBC,
 * leaving the padding in place so the tests can inspect it.
 */
#include <gtest/gtest.h>

#include "RadixStringEncoding.h"
#include "TealAdSettings.h"
#include "TealLocation.h"
#include "crypto/Crypto.h"

#include <cstring>

using namespace korvane;

namespace {

// The app hands the SDK its built-in key.
constexpr const char* kBuiltInLocationKey = "5e0c7a91d2b84f36a1c9e07d4b2f6813";

// Reads the parameter back with the built-in key: IV, then the padded record.
std::optional<std::string> decipher(const std::string& param) {
    if (param.rfind("e1+", 0) != 0) return std::nullopt;
    auto bytes = RadixStringEncoding::rfc4648Base64WebsafeStringEncoding().decode(param.substr(3));
    // Fewer than 32 bytes cannot hold the 16-byte IV plus one cipher block.
    if (!bytes || bytes->size() < 32) return std::nullopt;
    fnd::Data key{0x5e, 0x0c, 0x7a, 0x91, 0xd2, 0xb8, 0x4f, 0x36, 0xa1, 0xc9, 0xe0, 0x7d, 0x4b, 0x2f, 0x68, 0x13};
    fnd::Data iv(bytes->begin(), bytes->begin() + 16), body(bytes->begin() + 16, bytes->end());
    auto plain = crypto::aes128CbcDecrypt(key, iv, body, false);
    if (!plain) return std::nullopt;
    return std::string(plain->begin(), plain->end());
}

TEST(TealLocation, CoordinatesMustBePrecise) {
    // A zero latitude, a zero longitude, a latitude above 90 and an empty description are all
    // rejected.
    EXPECT_FALSE(TealLocation::withCoordinates(0, 10, 5));
    EXPECT_FALSE(TealLocation::withCoordinates(10, 0, 5));
    EXPECT_FALSE(TealLocation::withCoordinates(91, 10, 5));
    EXPECT_FALSE(TealLocation::withDescription(""));
    auto a = TealLocation::withCoordinates(35.5f, 139.25f, 12.5f);
    ASSERT_TRUE(a);
    EXPECT_EQ(a->description(), "35.500000,139.250000");
    EXPECT_TRUE(*a == *TealLocation::withCoordinates(35.5f, 139.25f, 12.5f));
    // Equality tells the kinds apart: a described location is not equal to coordinates even when
    // its text matches their description.
    EXPECT_FALSE(*a == *TealLocation::withDescription("35.500000,139.250000"));
}

TEST(TealLocation, PreciseRecordEnciphersWithTheTimeAsVector) {
    TealAdSettings::shared().setLocationKey(kBuiltInLocationKey);
    auto l = TealLocation::withCoordinates(35.5f, -139.25f, 12.5f);
    // The record gives the time in microseconds (1300000000.25 becomes 1300000000250000), the
    // coordinates times 1e7, and the radius 12.5 as 12500.
    l->setTimestamp(1300000000.25);
    EXPECT_EQ(l->recordText(),
              "role: 6 producer: 24 historical_role: 1 historical_producer: 12 timestamp: 1300000000250000 "
              "latlng <latitude_e7: 355000000 longitude_e7: -1392500000> radius: 12500");
    auto param = l->oolongRepresentation();
    ASSERT_TRUE(param);
    auto bytes = RadixStringEncoding::rfc4648Base64WebsafeStringEncoding().decode(param->substr(3));
    ASSERT_TRUE(bytes);
    std::int32_t words[4];
    // The IV is read as four 32-bit words; the first holds the timestamp's whole seconds.
    std::memcpy(words, bytes->data(), 16);
    EXPECT_EQ(words[0], 1300000000);
    EXPECT_EQ(words[1], 2147483647);
    EXPECT_EQ(words[3], 2147483647);
    auto plain = decipher(*param);
    ASSERT_TRUE(plain);
    // The padding adds n bytes, each of value n, where n = 16 - size % 16; a record that fills
    // whole blocks gets 16.
    size_t n = 16 - l->recordText().size() % 16;
    EXPECT_EQ(*plain, l->recordText() + std::string(n, static_cast<char>(n)));
}

TEST(TealLocation, DescriptionRecordsAndPadding) {
    TealAdSettings::shared().setLocationKey(kBuiltInLocationKey);
    // Lengths chosen so the record is a whole number of blocks: 16 padding characters.
    std::string text = "Tokyo \"Shibuya\"";
    auto l = TealLocation::withDescription(text);
    l->setTimestamp(1.0);
    std::string record = l->recordText();
    // Double quotes in the description become single quotes inside the record's quoted loc field.
    EXPECT_NE(record.find("loc: \"Tokyo 'Shibuya'\""), std::string::npos);
    // Adding characters until the record fills whole blocks forces the full 16-byte padding block
    // checked below.
    while (l->recordText().size() % 16 != 0) {
        text += "x";
        l = TealLocation::withDescription(text);
        l->setTimestamp(1.0);
    }
    auto plain = decipher(*l->oolongRepresentation());
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->size(), l->recordText().size() + 16);
    EXPECT_EQ(plain->back(), 16);

    // Non-ASCII text cannot be whole blocks: no parameter rather than a broken one.
    auto accented = TealLocation::withDescription("Z\xC3\xBCrich");
    // The two-byte UTF-8 character makes the parameter absent.
    EXPECT_FALSE(accented->oolongRepresentation().has_value());
}

}  // namespace
