/*
 * Checks two string helpers. trimWhitespace strips leading and trailing white space, including
 * Unicode spaces, while keeping inner spaces and leaving incomplete UTF-8 sequences as they were.
 * xmlChar exposes the string's own UTF-8 bytes.
 */
#include <gtest/gtest.h>

#include "XmlModel/XmlStringAdditions.h"

using namespace korvane;

TEST(XmlStringAdditions, TrimWhitespace) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"  a b \n", "a b"},
        {"\t\r\n\v\f", ""},
        {"", ""},
        {"plain", "plain"},
        {"\u3000全角\u3000", "全角"},
        {"\u00A0x y\u2028", "x y"},
        {"\u2003\u200Aemspace", "emspace"},
        {"x\xC2", "x\xC2"},           // a cut-off character is not white space
        {"\xE3\x80", "\xE3\x80"},
        {"Error: bad tag\n", "Error: bad tag"},
        {"日本語", "日本語"},
    };
    for (const auto& [in, out] : cases) {
        EXPECT_EQ(xmlstring::trimWhitespace(in), out) << in;
    }
}

TEST(XmlStringAdditions, XmlCharIsTheUtf8Bytes) {
    const std::string s = "名前";
    // Pointer equality shows xmlChar hands back the same buffer as c_str() rather than a copy.
    EXPECT_EQ(reinterpret_cast<const char*>(xmlstring::xmlChar(s)), s.c_str());
    // Comparing against 0xE5 passes only if the byte reads as unsigned; a signed char would
    // compare as -27.
    EXPECT_EQ(xmlstring::xmlChar(s)[0], 0xE5);
}
