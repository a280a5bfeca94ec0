/*
 * Checks the Base64 helpers in both directions: encoding against the standard test vectors,
 * including padding for one or two leftover bytes, and decoding that skips every character outside
 * the alphabet. Each length out-parameter starts at 99, so a match proves the call wrote it.
 */
#include <gtest/gtest.h>

#include <string>

#include "Mediator/Indigo/Base64.h"

using namespace korvane;

namespace {

fnd::Data bytes(const std::string& s) { return fnd::Data(s.begin(), s.end()); }

}  // namespace

TEST(Base64, EncodesRfc4648Vectors) {
    const std::pair<std::string, std::string> vectors[] = {
        {"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"}, {std::string("\xfb\xff\xbf", 3), "+/+/"},
    };
    for (const auto& [plain, encoded] : vectors) {
        size_t n = 99;
        EXPECT_EQ(NewBase64Encode(plain.data(), plain.size(), false, &n), encoded);
        EXPECT_EQ(n, encoded.size());
        EXPECT_EQ(base64EncodedString(bytes(plain)), encoded);
        // Decoding the encoded text must give back the original bytes, so each vector also checks
        // the round trip.
        EXPECT_EQ(dataFromBase64String(encoded), bytes(plain));
    }
    // Line separation writes no line breaks, also past 48 bytes.
    std::string long_(100, 'x');
    // With line separation on, 100 bytes still give the same 136 characters (34 groups of four) as
    // with it off.
    EXPECT_EQ(NewBase64Encode(long_.data(), long_.size(), true), NewBase64Encode(long_.data(), long_.size(), false));
    EXPECT_EQ(NewBase64Encode(long_.data(), long_.size(), true).find('\n'), std::string::npos);
}

TEST(Base64, DecodingSkipsWhatIsNotInTheAlphabet) {
    struct Case {
        std::string text;
        std::string plain;
    } cases[] = {
        {"Zm9v\n", "foo"},
        {"Zm9v\r\nYmFy", "foobar"},
        {" Zm 9v Ym Fy ", "foobar"},
        {"Zm=9v", "foo"},
        {"Zm9vY", "foo"},   // a last group of one character gives nothing
        {"Zm9vYg", "foob"},
        {"Zm9vYmE", "fooba"},
        {"-_*!", ""},
        {"", ""},
    };
    for (const auto& c : cases) {
        size_t n = 99;
        EXPECT_EQ(NewBase64Decode(c.text.data(), c.text.size(), &n), bytes(c.plain)) << c.text;
        EXPECT_EQ(n, c.plain.size());
    }
    // Up to the first zero byte when the length is all ones.
    const char withNul[] = "Zm9v\0YmFy";
    // With a length of all ones, the decoder stops at the first zero byte, so only the four
    // characters before it are read, giving three bytes.
    EXPECT_EQ(NewBase64Decode(withNul, static_cast<size_t>(-1)), bytes("foo"));
    // A null pointer gives empty data even when the length is nonzero.
    EXPECT_EQ(NewBase64Decode(nullptr, 10), fnd::Data());
    // Text that is not ASCII gives nothing.
    EXPECT_EQ(dataFromBase64String("Zm9v\xc3\xa9"), fnd::Data());
}
