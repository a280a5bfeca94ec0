/*
 * Checks the radix text encodings against fixed vectors: the RFC 4648 alphabets, the web-safe,
 * hex, Crockford and binary forms, and alphabets built from a caller's string. Each encoding is a
 * value taken from a factory and then changed with setters (padding, padding character, ignored
 * characters) before encode or decode. Decoding returns an optional that is empty on refused text,
 * and string decoding also needs the bytes to be UTF-8.
 */
#include <gtest/gtest.h>

#include <string>

#include "RadixStringEncoding.h"

using namespace korvane;

namespace radixstringencodingtest {
namespace {

// Copies the string's chars byte for byte, so expected data can be written as text.
fnd::Data bytes(const std::string& s) { return fnd::Data(s.begin(), s.end()); }

// The test vectors of RFC 4648 in every alphabet it defines, both ways.
TEST(RadixStringEncoding, Rfc4648Vectors) {
    struct Case {
        RadixStringEncoding enc;
        std::vector<std::string> encoded;  // of "", "f", "fo", "foo", "foob", "fooba", "foobar"
    } cases[] = {
        {RadixStringEncoding::rfc4648Base64StringEncoding(),
         {"", "Zg==", "Zm8=", "Zm9v", "Zm9vYg==", "Zm9vYmE=", "Zm9vYmFy"}},
        {RadixStringEncoding::rfc4648Base32StringEncoding(),
         {"", "MY======", "MZXQ====", "MZXW6===", "MZXW6YQ=", "MZXW6YTB", "MZXW6YTBOI======"}},
        {RadixStringEncoding::rfc4648Base32HexStringEncoding(),
         {"", "CO======", "CPNG====", "CPNMU===", "CPNMUOG=", "CPNMUOJ1", "CPNMUOJ1E8======"}},
        {RadixStringEncoding::hexStringEncoding(), {"", "66", "666F", "666F6F", "666F6F62", "666F6F6261", "666F6F626172"}},
    };
    const std::string plain = "foobar";
    for (const auto& c : cases) {
        // n runs 0..6, so every prefix of "foobar", the empty one too, is checked against
        // encoded[n] both ways.
        for (size_t n = 0; n <= plain.size(); ++n) {
            EXPECT_EQ(c.enc.encodeString(plain.substr(0, n)), c.encoded[n]) << c.enc.description();
            EXPECT_EQ(c.enc.stringByDecoding(c.encoded[n]), plain.substr(0, n)) << c.encoded[n];
        }
    }
}

TEST(RadixStringEncoding, AlphabetsPaddingAndSynonyms) {
    // Web-safe base 64 without padding: 16 bytes are 22 characters.
    auto web = RadixStringEncoding::rfc4648Base64WebsafeStringEncoding();
    web.setDoPad(false);
    fnd::Data sixteen(16, 0xFB);
    // 16 bytes are 128 bits; at six bits a character that is 21 full characters plus 2 leftover
    // bits, so 22 characters with no '=' after them.
    EXPECT_EQ(web.encode(sixteen), "-_v7-_v7-_v7-_v7-_v7-w");
    EXPECT_EQ(web.decode("-_v7-_v7-_v7-_v7-_v7-w"), sixteen);

    auto hex = RadixStringEncoding::hexStringEncoding();
    EXPECT_EQ(hex.decode("ab"), fnd::Data{0xAB});
    // Decoding takes either letter case, while encoding writes upper case.
    EXPECT_EQ(hex.decode("aB"), fnd::Data{0xAB});
    EXPECT_EQ(hex.encode(fnd::Data{0x00, 0xff}), "00FF");

    auto crockford = RadixStringEncoding::crockfordBase32StringEncoding();
    EXPECT_EQ(crockford.encodeString("hi"), "D1MG");
    EXPECT_EQ(crockford.decode("d1mg"), bytes("hi"));
    EXPECT_EQ(crockford.decode("DlMG"), bytes("hi"));  // l reads as 1
    // Two characters carry 10 bits: one zero byte and 2 zero leftover bits.
    EXPECT_EQ(crockford.decode("oo"), fnd::Data{0});   // o reads as 0
    EXPECT_EQ(crockford.decode("DU"), std::nullopt);   // U is not in the alphabet

    auto binary = RadixStringEncoding::binaryStringEncoding();
    EXPECT_EQ(binary.encode(fnd::Data{0xA5}), "10100101");
    EXPECT_EQ(binary.decode("0000000111111111"), (fnd::Data{0x01, 0xFF}));

    // A base-128 alphabet: seven bits per character, padded to blocks of 8.
    std::string all;
    // Every 7-bit value, NUL included, so each character stands for one seven-bit group.
    for (int c = 0; c < 128; ++c) all.push_back(static_cast<char>(c));
    auto b128 = RadixStringEncoding::stringEncodingWithString(all);
    ASSERT_TRUE(b128);
    fnd::Data data{0xde, 0xad, 0xbe, 0xef, 0x01};
    // 5 bytes are 40 bits, which is 5 full characters plus 5 bits, so 6 characters.
    EXPECT_EQ(b128->encode(data).size(), 6u);
    EXPECT_EQ(b128->decode(b128->encode(data)), data);
    b128->setDoPad(true);
    b128->setPaddingChar('\x7f');  // taken from the alphabet for padding
    // With padding on, the 6 characters are filled out to one block of 8.
    EXPECT_EQ(b128->encode(data).size(), 8u);
    EXPECT_EQ(b128->description().substr(0, 33), "<Base128 StringEncoder: <00010203");
}

TEST(RadixStringEncoding, DecodingRejectsBadText) {
    auto b64 = RadixStringEncoding::rfc4648Base64StringEncoding();
    struct Case {
        std::string text;
        bool ok;
    } cases[] = {
        {"Zm9v", true},
        {"Zg==", true},
        {"Zg", true},          // padding is not required
        {"Zg=a", false},       // data after padding
        {"Zg==Zg==", false},
        {"Zh==", false},       // leftover bits not zero
        {"Zm 9v", false},      // white space is not in the alphabet
        {"Zm9v\n", false},
        {"Zm-_", false},       // web-safe characters
        {"Zm9\xc3\xa9", false},  // not ASCII
    };
    // Only whether decoding gave a value is compared, not the bytes.
    for (const auto& c : cases) EXPECT_EQ(b64.decode(c.text).has_value(), c.ok) << c.text;

    // Ignored characters are skipped.
    b64.ignoreCharacters(" \n");
    // Once ignored, the space and newline refused above are skipped.
    EXPECT_EQ(b64.decode("Zm 9v\n"), bytes("foo"));
    // Decoded bytes that are not UTF-8 are no string.
    EXPECT_EQ(b64.stringByDecoding("/w=="), std::nullopt);
    // 0xFF alone is not valid UTF-8, so the string decode is empty while the byte decode succeeds.
    EXPECT_EQ(b64.decode("/w=="), fnd::Data{0xff});
}

TEST(RadixStringEncoding, CreationRules) {
    // Refused alphabets here: three characters, a repeated character, one or none, a non-ASCII
    // character, and 256 of one letter.
    EXPECT_FALSE(RadixStringEncoding::stringEncodingWithString("ABC"));
    EXPECT_FALSE(RadixStringEncoding::stringEncodingWithString("ABCA"));
    EXPECT_FALSE(RadixStringEncoding::stringEncodingWithString("A"));
    EXPECT_FALSE(RadixStringEncoding::stringEncodingWithString(""));
    EXPECT_FALSE(RadixStringEncoding::stringEncodingWithString("AB\xc3\xa9"));
    EXPECT_FALSE(RadixStringEncoding::stringEncodingWithString(std::string(256, 'a')));
    auto quaternary = RadixStringEncoding::stringEncodingWithString("ACGT");
    ASSERT_TRUE(quaternary);
    // 0x1B is 00 01 10 11 in two-bit groups, i.e. indices 0, 1, 2, 3 of the alphabet.
    EXPECT_EQ(quaternary->encode(fnd::Data{0x1B}), "ACGT");
    // The description names the base and lists the alphabet's bytes in hex, 'A' being 41.
    EXPECT_EQ(quaternary->description(), "<Base4 StringEncoder: <41434754>>");
    EXPECT_EQ(RadixStringEncoding::hexStringEncoding().description(),
              "<Base16 StringEncoder: <30313233 34353637 38394142 43444546>>");
}

TEST(RadixStringEncodingDeathTest, IgnoringAMappedCharacterStops) {
    auto b64 = RadixStringEncoding::rfc4648Base64StringEncoding();
    // 'A' is already in the base-64 alphabet, so ignoring it ends the process with this message.
    EXPECT_DEATH(b64.ignoreCharacters("A"), "Character already mapped");
}

}  // namespace
}  // namespace radixstringencodingtest
