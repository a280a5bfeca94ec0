// The built-in encodings of embedded font programs, as the text engine reads them.
#include <gtest/gtest.h>

#include <filesystem>

#include "pdf/FontProgram.h"
#include "support/TestSupport.h"

namespace {

fnd::Data bytesOf(const std::string& s) { return fnd::Data(s.begin(), s.end()); }

}  // namespace

TEST(FontProgram, ReadsTheEncodingTheProgramCarries) {
    const std::string type1 = "/usr/share/fonts/type1/urw-base35/NimbusRoman-Regular.t1";
    const std::string dingbats = "/usr/share/fonts/type1/urw-base35/D050000L.t1";
    if (!std::filesystem::exists(type1) || !std::filesystem::exists(dingbats)) GTEST_SKIP() << "fonts-urw-base35 missing";
    // The standard encoding: letters where ASCII has them, the ligature and quotes elsewhere.
    auto standard = pdf::builtinEncoding(bytesOf(kvtest::readFile(type1)));
    ASSERT_TRUE(standard);
    EXPECT_EQ((*standard)[65], "A");
    EXPECT_EQ((*standard)[0xAE], "fi");
    EXPECT_EQ((*standard)[0x27], "quoteright");
    EXPECT_EQ((*standard)[0x7F], "");
    // A symbol font's own encoding.
    auto own = pdf::builtinEncoding(bytesOf(kvtest::readFile(dingbats)));
    ASSERT_TRUE(own);
    EXPECT_EQ((*own)[0x21], "a1");
}

TEST(FontProgram, OtherProgramsAndDamagedOnes) {
    const std::string type1Path = "/usr/share/fonts/type1/urw-base35/NimbusRoman-Regular.t1";
    const std::string truetypePath = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
    if (!std::filesystem::exists(type1Path) || !std::filesystem::exists(truetypePath)) GTEST_SKIP() << "fonts missing";
    // Nothing for what has no single-byte encoding of its own: a TrueType program, no program.
    const std::string none[] = {"", "%!PS-AdobeFont-1.0: X\n/Encoding 256 array", std::string(4096, '\0'),
                                kvtest::readFile(truetypePath)};
    for (const std::string& bytes : none) EXPECT_FALSE(pdf::builtinEncoding(bytesOf(bytes))) << bytes.size();
    // Damaged programs (cut short, bytes flipped) are read as far as they go, never beyond.
    const std::string type1 = kvtest::readFile(type1Path);
    std::string flipped = type1;
    for (std::size_t i = 0; i < flipped.size(); i += 97) flipped[i] = static_cast<char>(flipped[i] ^ 0x5A);
    for (const std::string& bytes : {type1.substr(0, type1.size() / 3), type1.substr(0, 900), flipped}) {
        auto names = pdf::builtinEncoding(bytesOf(bytes));
        if (names) {
            EXPECT_EQ((*names)[65], "A");
        }
    }
}
