/*
 * Checks the crypto helpers against fixed expected outputs. The helpers covered are MD5 and SHA-1
 * digests of strings and byte buffers, HMAC-SHA1, AES-128-CBC with and without PKCS#7 padding, and
 * refusal of wrong key, IV and data sizes. Random bytes, hex formatting and version-4 UUID strings
 * are covered too. Each test stands alone and shares no state.
 */
#include "crypto/Crypto.h"

#include <gtest/gtest.h>

#include <regex>
#include <set>

using namespace crypto;

namespace {

// Reads two hex digits at a time. An odd trailing digit is ignored, so "0a1" gives one byte, 0x0a.
// A pair that does not start with a hex digit makes std::stoi throw.
fnd::Data fromHex(std::string_view hex) {
    fnd::Data out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2) {
        out.push_back(static_cast<uint8_t>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
    }
    return out;
}

}  // namespace

TEST(CryptoDigests, StandardVectors) {
    struct Case {
        std::string message;
        const char* md5;
        const char* sha1;
    };
    const Case cases[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72", "a9993e364706816aba3e25717850c26c9cd0d89d"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0", "c12252ceda8be8994d5fa0290a47231c1d16aae3"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq", "8215ef0796a20bcaaae116d3876c664a",
         "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a", "50abf5706a150990a08b2c5ea40fa0e585554732"},
    };
    // Each message goes through the string, pointer-and-length and Data overloads, which must all
    // produce the same digest.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        EXPECT_EQ(hexString(md5(c.message), false), c.md5);
        EXPECT_EQ(hexString(sha1(c.message), false), c.sha1);
        fnd::Data d(c.message.begin(), c.message.end());
        EXPECT_EQ(md5(d), md5(c.message.data(), c.message.size()));
        EXPECT_EQ(sha1(d), sha1(c.message));
    }
    // The password digest form: upper-case hex of the UTF-8 bytes.
    EXPECT_EQ(hexString(md5("abc"), true), "900150983CD24FB0D6963F7D28E17F72");
}

// Keys and messages are given both as strings and as Data buffers.
TEST(CryptoDigests, HmacSha1Vectors) {
    EXPECT_EQ(hexString(hmacSha1("key", "The quick brown fox jumps over the lazy dog"), false),
              "de7c9b85b8b78aa6bc8a7a36f70a90701c9db4d9");
    EXPECT_EQ(hexString(hmacSha1(fnd::Data(20, 0x0b), fnd::Data{'H', 'i', ' ', 'T', 'h', 'e', 'r', 'e'}), false),
              "b617318655057264e28bc0b6fb378c8ef146be00");
    EXPECT_EQ(hexString(hmacSha1("Jefe", "what do ya want for nothing?"), false),
              "effcdf6ae5eb2fa2d27416d5f184df9c259a7c79");
    // A key longer than the block is hashed first.
    std::string msg = "Test Using Larger Than Block-Size Key - Hash Key First";
    EXPECT_EQ(hexString(hmacSha1(fnd::Data(80, 0xaa), fnd::Data(msg.begin(), msg.end())), false),
              "aa4ae5e15272d00e95705637ce8a3b55ed402112");
    // An empty key and an empty message still give a full-length digest.
    EXPECT_EQ(hexString(hmacSha1("", ""), false), "fbdb1d1b18aa6c08324b7d64b71fb76370690e1d");
}

TEST(CryptoAes, CbcStandardVectorWithoutPadding) {
    const fnd::Data key = fromHex("2b7e151628aed2a6abf7158809cf4f3c");
    const fnd::Data iv = fromHex("000102030405060708090a0b0c0d0e0f");
    const fnd::Data plain = fromHex(
        "6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e51"
        "30c81c46a35ce411e5fbc1191a0a52eff69f2445df4f9b17ad2b417be66c3710");
    const fnd::Data cipher = fromHex(
        "7649abac8119b246cee98e9b12e9197d5086cb9b507219ee95db113a917678b2"
        "73bed6b8e3c1743b7116e69e222295163ff1caa1681fac09120eca307586e1a7");
    // The last argument false turns padding off, which works here because the plaintext is exactly
    // four 16-byte blocks.
    auto enc = aes128CbcEncrypt(key, iv, plain, false);
    ASSERT_TRUE(enc);
    EXPECT_EQ(*enc, cipher);
    auto dec = aes128CbcDecrypt(key, iv, cipher, false);
    ASSERT_TRUE(dec);
    EXPECT_EQ(*dec, plain);
}

TEST(CryptoAes, Pkcs7PaddingRoundTripsAndRejectsBadPadding) {
    const fnd::Data key(16, 0x11), iv(16, 0x22);
    // The sizes sit around the 16-byte block boundary, including an empty input.
    for (size_t n : {0u, 1u, 15u, 16u, 17u, 100u}) {
        fnd::Data plain(n);
        for (size_t i = 0; i < n; ++i) plain[i] = static_cast<uint8_t>(i * 7);
        auto enc = aes128CbcEncrypt(key, iv, plain, true);
        ASSERT_TRUE(enc) << n;
        // Padding always adds 1 to 16 bytes. So 0 bytes become 16, 15 become 16, 16 become 32, and
        // 17 become 32.
        EXPECT_EQ(enc->size(), (n / 16 + 1) * 16) << n;
        EXPECT_EQ(aes128CbcDecrypt(key, iv, *enc, true), plain) << n;
    }
    // A final block whose last byte is 0 or above 16 is not PKCS#7.
    for (uint8_t last : {0x00, 0x11}) {
        fnd::Data block(16, 0x05);
        block[15] = last;
        // The block is encrypted without padding so that, after decryption, the final block is
        // exactly the crafted one. Decrypting with padding must then give nullopt rather than
        // trimmed data.
        auto raw = aes128CbcEncrypt(key, iv, block, false);
        ASSERT_TRUE(raw);
        EXPECT_EQ(aes128CbcDecrypt(key, iv, *raw, true), std::nullopt) << int(last);
    }
}

TEST(CryptoAes, BadSizesAreRefused) {
    const fnd::Data key(16, 1), iv(16, 2), block(16, 3);
    // The key must be exactly 16 bytes, so 15 and 32 are refused. The IV must also be 16 bytes, so
    // 17 and an empty IV fail.
    EXPECT_EQ(aes128CbcEncrypt(fnd::Data(15, 1), iv, block, false), std::nullopt);
    EXPECT_EQ(aes128CbcEncrypt(fnd::Data(32, 1), iv, block, false), std::nullopt);
    EXPECT_EQ(aes128CbcEncrypt(key, fnd::Data(17, 2), block, false), std::nullopt);
    EXPECT_EQ(aes128CbcDecrypt(key, fnd::Data(), block, false), std::nullopt);
    // Data must be whole 16-byte blocks, whether or not padding is asked for.
    EXPECT_EQ(aes128CbcEncrypt(key, iv, fnd::Data(15, 3), false), std::nullopt);
    EXPECT_EQ(aes128CbcDecrypt(key, iv, fnd::Data(15, 3), false), std::nullopt);
    EXPECT_EQ(aes128CbcDecrypt(key, iv, fnd::Data(20, 3), true), std::nullopt);
}

TEST(CryptoRandom, BytesHexAndUuids) {
    EXPECT_EQ(randomBytes(0).size(), 0u);
    auto a = randomBytes(32), b = randomBytes(32);
    EXPECT_EQ(a.size(), 32u);
    // Two separate 32-byte draws are expected to differ, and an accidental match is too unlikely
    // to matter.
    EXPECT_NE(a, b);

    const uint8_t raw[] = {0x00, 0x0f, 0xa5, 0xff};
    EXPECT_EQ(hexString(raw, sizeof raw, false), "000fa5ff");
    EXPECT_EQ(hexString(raw, sizeof raw, true), "000FA5FF");
    EXPECT_EQ(hexString(raw, 0, true), "");

    // Upper-case hex in 8-4-4-4-12 groups. The version digit must be 4, and the next group must
    // start with 8, 9, A or B.
    const std::regex form("^[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}$");
    std::set<std::string> seen;
    for (int i = 0; i < 100; ++i) {
        std::string u = uuidString();
        EXPECT_EQ(u.size(), 36u);
        EXPECT_TRUE(std::regex_match(u, form)) << u;
        seen.insert(u);
    }
    // All 100 strings must be distinct.
    EXPECT_EQ(seen.size(), 100u);
}
