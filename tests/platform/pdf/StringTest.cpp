/*
 * Checks the PDF text-string decoder and the PDF date parser against tables of inputs and expected
 * results. Each text case goes through both the free function textStringToUTF8 and the textString
 * method of pdf::String, so the two paths must give the same UTF-8. Each date case must either
 * fail to parse or give the expected number of seconds since 1970.
 */
#include <gtest/gtest.h>

#include "pdf/Object.h"

using pdf::parseDate;
using pdf::textStringToUTF8;

TEST(TextString, DecodesPDFDocEncodingAndUnicode) {
    // Raw bytes as stored in the PDF, paired with the UTF-8 that the decoder must produce from
    // them.
    struct Case {
        std::string bytes, utf8;
    };
    // Cases whose bytes hold a zero are built with an explicit length, because a plain literal
    // would end the string at the first zero byte.
    const Case cases[] = {
        {"Plain ASCII", "Plain ASCII"},
        {"caf\xE9", "caf\xC3\xA9"},                                   // Latin-1 range
        {"\xA0 5", "\xE2\x82\xAC 5"},                                 // euro sign
        {"\x80", "\xE2\x80\xA2"},                                     // bullet
        {"\x18", "\xCB\x98"},                                         // breve
        {std::string("\xFE\xFF\x00H\x00i", 6), "Hi"},                 // UTF-16BE with mark
        {std::string("\xFE\xFF\x30\x42\xD8\x3D\xDE\x00", 8), "\xE3\x81\x82\xF0\x9F\x98\x80"},  // BMP + pair
        {std::string("\xFE\xFF\x00" "A\x00", 5), "A"},                // odd trailing byte dropped
        {std::string("\xFE\xFF\xD8\x00\x00" "A", 6), "\xEF\xBF\xBD" "A"},  // lone surrogate
        {std::string("\xFE\xFF\x00\x1B" "en\x00\x1B\x00" "X", 10), "X"},   // language mark dropped
        {std::string("\xFF\xFE" "A\x00", 4), "A"},                    // little-endian mark
        {"\xEF\xBB\xBF" "\xC3\xA9\xFF", "\xC3\xA9\xEF\xBF\xBD"},      // UTF-8 mark, bad byte replaced
        {"", ""},
    };
    for (const Case& c : cases) {
        // Tracing by the expected text names the failing case in the report.
        SCOPED_TRACE(c.utf8);
        EXPECT_EQ(textStringToUTF8(c.bytes), c.utf8);
        EXPECT_EQ(pdf::String(c.bytes).textString(), c.utf8);
    }
}

TEST(TextString, DatesConvertWithTheirZone) {
    // Unix seconds of the expected instants.
    struct Case {
        const char* text;
        // An empty optional means the text must be rejected.
        std::optional<double> unix;
    };
    // The zone gives the offset of local time, so the UTC instant is the clock reading minus the
    // offset: with +01'00' it is 1678307200 - 3600, and with -05'30' it is 1678307200 + 19800.
    // Month 13, hour 25 and the 29th of a non-leap February must all fail.
    const Case cases[] = {
        {"D:20230308202640Z", 1678307200.0},
        {"D:20230308202640+01'00'", 1678307200.0 - 3600},
        {"D:20230308202640-05'30'", 1678307200.0 + 5.5 * 3600},
        {"D:20230308202640+0100", 1678307200.0 - 3600},
        {"20230308202640", 1678307200.0},  // prefix missing
        {"D:2023", 1672531200.0},          // only the year
        {"D:202403", 1709251200.0},
        {"D:20240229", 1709164800.0},      // leap day
        {"D:20230229", std::nullopt},
        {"D:20231308", std::nullopt},
        {"D:20230308256000", std::nullopt},
        {"D:191000101120000", std::nullopt},  // the old "19" + two-digit-year bug
        {"D:", std::nullopt},
        {"garbage", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        auto d = parseDate(c.text);
        // ASSERT ends the test on a mismatch, so d is never dereferenced when it is empty.
        ASSERT_EQ(d.has_value(), c.unix.has_value());
        if (d) {
            EXPECT_DOUBLE_EQ(d->timeIntervalSince1970(), *c.unix);
        }
    }
}
