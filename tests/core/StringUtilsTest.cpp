/*
 * Checks the shared string and path helpers and a few small utilities, each driven by a table of
 * inputs and expected outputs. Path helpers ignore case, including for non-ASCII letters, and
 * count offsets in UTF-8 bytes. The tokenizer walks a char buffer, returning the position after
 * each separator and lowering a remaining-length counter. Owner-based switches, such as the
 * activity indicator and idle timer, stay on while any owner still holds them. Settings, device
 * facts and locale are set through test hooks before each lookup.
 */
#include <cstring>

#include "core/ApplicationUtils.h"
#include "core/CoreTestSupport.h"
#include "core/DeviceUtils.h"
#include "core/ShopSearch.h"
#include "core/StopWatch.h"
#include "core/StringUtil.h"
#include "core/StringUtils.h"
#include "fnd/Locale.h"

using namespace korvane;

// containsPath is true when the path equals base or lies below it at a slash. "/AB" is not below
// "/A", and case is ignored, also for "Ä" against "ä".
TEST(StringUtils, PathComparisons) {
    struct Case { const char* path; const char* base; bool contains; };
    const Case cases[] = {
        {"/A", "/A", true},          {"/A/b.pdf", "/A", true},     {"/a/B.pdf", "/A", true},
        {"/AB", "/A", false},        {"/AB/c.pdf", "/A", false},   {"/A", "/A/b", false},
        {"/Ärger/x", "/ärger", true}, {"", "", true},
    };
    for (const auto& c : cases) EXPECT_EQ(containsPath(c.path, c.base), c.contains) << c.path << " in " << c.base;
    EXPECT_TRUE(isEqualToPath("/Docs/Comic.CBZ", "/docs/comic.cbz"));
    // Case is ignored, but a trailing slash makes the paths differ.
    EXPECT_FALSE(isEqualToPath("/Docs/a", "/Docs/a/"));

    auto r = rangeOfStringIgnoringCase("/HOME/ÄBC/Documents/x", "/home/äbc/documents");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->first, 0u);
    // second equals the byte length of the matched original text, so "Ä" counts as two UTF-8
    // bytes.
    EXPECT_EQ(r->second, std::strlen("/HOME/ÄBC/Documents"));
    EXPECT_FALSE(rangeOfStringIgnoringCase("/abc", "/abcd"));
}

TEST(StringUtils, EncodingDigestsAndNames) {
    // Only letters, digits and -_.~ pass through (381). Everything else, non-ASCII included, is
    // escaped byte by byte of its UTF-8 form.
    EXPECT_EQ(stringByEncodingURIComponent("a b&c=d/é?"), "a%20b%26c%3Dd%2F%C3%A9%3F");
    EXPECT_EQ(stringByEncodingURIComponent("!*'();:@&=+$,/?%#[]"),
              "%21%2A%27%28%29%3B%3A%40%26%3D%2B%24%2C%2F%3F%25%23%5B%5D");
    EXPECT_EQ(stringByEncodingURIComponent("A-z_0.9~"), "A-z_0.9~");

    // splitASCII cuts the text into alternating runs of ASCII and non-ASCII characters.
    EXPECT_EQ(splitASCII("abc日本語def~"), (std::vector<std::string>{"abc", "日本語", "def", "~"}));
    EXPECT_EQ(splitASCII("‾x"), (std::vector<std::string>{"‾x"}));  // U+203E counts as plain
    EXPECT_TRUE(splitASCII("").empty());
    // The runs are joined with a space before encoding, so "ab" and "日" give "ab%20" and then the
    // escaped bytes.
    EXPECT_EQ(stringByEncodingURIComponentWithSplitASCII("ab日"), "ab%20%E6%97%A5");

    // The digest is upper-case hex, the form the password settings store.
    EXPECT_EQ(getMD5("abc"), "900150983CD24FB0D6963F7D28E17F72");
    EXPECT_EQ(getMD5(""), "D41D8CD98F00B204E9800998ECF8427E");

    struct Case { const char* in; const char* out; };
    // "@2x" goes before the last extension, is not added twice, and is appended when there is no
    // extension.
    const Case names[] = {
        {"icon.png", "icon@2x.png"}, {"icon@2x.png", "icon@2x.png"},
        {"/a/b/shelf.jpg", "/a/b/shelf@2x.jpg"}, {"plain", "plain@2x"},
    };
    for (const auto& c : names) EXPECT_EQ(stringByAppending2x(c.in), c.out);
}

TEST(StringUtil, TokensNeverOverrunTheBuffer) {
    const char input[] = "alpha beta  gamma";
    char token[8];
    int tokenLength = -1;
    // remaining counts the bytes not yet consumed. After "alpha " it is 17 - 6 = 11.
    int remaining = static_cast<int>(std::strlen(input));
    const char* p = StringUtil::getNextToken(input, &remaining, token, sizeof token, &tokenLength, ' ');
    EXPECT_STREQ(token, "alpha");
    EXPECT_EQ(tokenLength, 5);
    EXPECT_EQ(remaining, 11);
    p = StringUtil::getNextToken(p, &remaining, token, sizeof token, &tokenLength, ' ');
    EXPECT_STREQ(token, "beta");
    p = StringUtil::getNextToken(p, &remaining, token, sizeof token, &tokenLength, ' ');
    EXPECT_STREQ(token, "");  // two separators in a row give an empty token
    p = StringUtil::getNextToken(p, &remaining, token, sizeof token, &tokenLength, ' ');
    EXPECT_STREQ(token, "gamma");
    // The last token returns nullptr and sets remaining to 0.
    EXPECT_EQ(p, nullptr);
    EXPECT_EQ(remaining, 0);

    // A token longer than the buffer is cut; the buffer stays terminated.
    const char longInput[] = "averyveryverylongtoken next";
    char small[4];
    // This overload takes the length by value, so no remaining count comes back.
    p = StringUtil::getNextToken(longInput, static_cast<int>(std::strlen(longInput)), small, sizeof small,
                                 &tokenLength, ' ');
    EXPECT_STREQ(small, "ave");
    ASSERT_NE(p, nullptr);
    EXPECT_STREQ(p, "next");
    EXPECT_EQ(StringUtil::getNextToken(nullptr, 5, small, 4, &tokenLength, ' '), nullptr);

    const char lines[] = "first\r\n\nsecond";
    int len = static_cast<int>(std::strlen(lines));
    // gotoNextLine skips the line end and any blank lines. "first\r\n\n" is 8 bytes, so len goes
    // from 14 to 6.
    const char* next = StringUtil::gotoNextLine(lines, &len);
    EXPECT_STREQ(next, "second");
    EXPECT_EQ(len, 6);
    EXPECT_EQ(StringUtil::gotoNextLine(next, &len), nullptr);
    EXPECT_EQ(len, 0);
}

// Sizes under 1 MiB are shown in KB with one decimal, so 1048575 rounds up to "1024.0 KB". MB
// starts at exactly 1048576 and GB at 1073741824, and a negative size stays in KB.
TEST(StringUtil, ByteSizeTexts) {
    struct Case { long long size; const char* text; };
    const Case cases[] = {
        {0, "0.0 KB"},           {1023, "1.0 KB"},          {1048575, "1024.0 KB"},
        {1048576, "1.0 MB"},     {1073741823, "1024.0 MB"}, {1073741824, "1.0 GB"},
        {-2048, "-2.0 KB"},      {5LL << 30, "5.0 GB"},
    };
    for (const auto& c : cases) EXPECT_EQ(StringUtil::getDisplayStringForByteSize(c.size), c.text);
}

// The indicator stays visible while any owner still shows it. A null owner is ignored, and the
// handler hears each change.
TEST(ApplicationUtils, OwnersKeepTheIndicatorVisible) {
    std::vector<bool> changes;
    setNetworkActivityIndicatorHandler([&](bool v) { changes.push_back(v); });
    int a = 0, b = 0;
    showNetworkActivityIndicatorVisibleWithOwner(nullptr);  // ignored
    EXPECT_FALSE(isNetworkActivityIndicatorVisible());
    showNetworkActivityIndicatorVisibleWithOwner(&a);
    showNetworkActivityIndicatorVisibleWithOwner(&b);
    hideNetworkActivityIndicatorVisibleWithOwner(&a);
    EXPECT_TRUE(isNetworkActivityIndicatorVisible());
    hideNetworkActivityIndicatorVisibleWithOwner(&b);
    EXPECT_FALSE(isNetworkActivityIndicatorVisible());
    EXPECT_EQ(changes.back(), false);
    setNetworkActivityIndicatorHandler(nullptr);

    // The idle timer keeps one entry per disable call, so the same owner must enable it twice.
    disableIdleTimer(&a);
    disableIdleTimer(&a);
    enableIdleTimer(&a);
    EXPECT_TRUE(isIdleTimerDisabled());  // one occurrence removed per call
    enableIdleTimer(&a);
    EXPECT_FALSE(isIdleTimerDisabled());
}

class DeviceUtilsTest : public kvtest::HomeTest {};

// Setting 0 allows every orientation, 1 the portrait ones and 2 the landscape ones. Value 7,
// outside those, still allows LandscapeLeft.
TEST_F(DeviceUtilsTest, OrientationLockAndDeviceNames) {
    using O = InterfaceOrientation;
    struct Case { int setting; O orientation; bool allowed; };
    const Case cases[] = {
        {0, O::Portrait, true},        {0, O::LandscapeLeft, true},
        {1, O::PortraitUpsideDown, true}, {1, O::LandscapeRight, false},
        {2, O::Portrait, false},       {2, O::LandscapeLeft, true},
        {7, O::LandscapeLeft, true},
    };
    for (const auto& c : cases) {
        Preferences::setInteger("screen_orientation", c.setting);
        EXPECT_EQ(isOrientationAllowed(c.orientation), c.allowed) << c.setting;
    }

    fnd::DeviceFacts facts = fnd::deviceFacts();
    facts.hardwareIdentifier = "iPhone3,2";
    fnd::setDeviceFacts(facts);
    EXPECT_EQ(platform(), "iPhone3,2");
    // A known hardware identifier maps to a readable name; an unknown one comes back as it is.
    EXPECT_EQ(platformString(), "Verizon iPhone 4");
    facts.hardwareIdentifier = "Nexus9,9";
    fnd::setDeviceFacts(facts);
    EXPECT_EQ(platformString(), "Nexus9,9");
    EXPECT_TRUE(isRenderingSettingsAvailable());
}

// The store is chosen by the full locale id, not the language. en_CA goes to .ca, while en_GB and
// fr_CA go to .com.
TEST(ShopSearch, StoreByLocale) {
    struct Case { const char* id; const char* lang; const char* host; const char* camp; };
    const Case cases[] = {
        {"en_US", "en", "www.amazon.com", "camp=1789&creative=390957"},
        {"en_GB", "en", "www.amazon.com", "camp=1789&creative=390957"},
        {"en_CA", "en", "www.amazon.ca", "camp=15121&creative=390961"},
        {"ja_JP", "ja", "www.amazon.co.jp", "camp=247&creative=7399"},
        {"zh_CN", "zh", "www.amazon.cn", "camp=536&creative=3132"},
        {"fr_CA", "fr", "www.amazon.com", "camp=1789&creative=390957"},
    };
    for (const auto& c : cases) {
        fnd::setCurrentLocaleForTesting(fnd::Locale{c.id, c.lang, ""});
        std::string url = getShopSearchURL("ab c");
        // rfind at position 0 checks for a prefix. The query is encoded twice inside the location
        // parameter, so the space in "ab c" appears as %2520.
        EXPECT_EQ(url.rfind(std::string("https://") + c.host + "/gp/redirect.html?ie=UTF8&location=https%3A%2F%2F" + c.host +
                                "%2Fs%3Fie%3DUTF8%26x%3D0%26ref_%3Dnb_sb_noss%26y%3D0%26field-keywords%3Dab%2520c%26url%3Dsearch-alias%253Daps&tag=",
                            0),
                  0u)
            << url;
        EXPECT_NE(url.find(std::string("&linkCode=ur2&") + c.camp), std::string::npos) << url;
    }
    fnd::setCurrentLocaleForTesting(std::nullopt);
}

TEST(StopWatch, DescribesElapsedMilliseconds) {
    auto w = StopWatch::stopWatchWithName("load");
    w->stop();
    EXPECT_GE(w->elapsedTime(), 0.0);
    EXPECT_EQ(w->description().rfind("[load] ", 0), 0u);
    EXPECT_NE(w->description().find(" [ms]"), std::string::npos);
    w->reset();
    // After reset the elapsed time is zero, printed with three decimals.
    EXPECT_EQ(w->description(), "[load] 0.000 [ms]");
}

// Height is capped to the given line count, with half a point of leeway per check. Width never
// passes the 80-point limit.
TEST(StringUtils, TextSizeIsLimitedToTheLines) {
    gfx::Font font;
    font.size = 14;
    const std::string text = "one two three four five six seven eight nine ten eleven twelve";
    gfx::Size oneLine = calcSizeLines(text, 1, 80, font, gfx::LineBreakMode::WordWrap);
    gfx::Size threeLines = calcSizeLines(text, 3, 80, font, gfx::LineBreakMode::WordWrap);
    gfx::Size manyLines = calcSizeLines(text, 100, 80, font, gfx::LineBreakMode::WordWrap);
    const double line = gfx::measureText(" ", font).height;
    EXPECT_LE(oneLine.height, line + 0.5);
    EXPECT_LE(threeLines.height, 3 * line + 0.5);
    EXPECT_GT(threeLines.height, oneLine.height);
    EXPECT_GE(manyLines.height, threeLines.height);
    EXPECT_LE(manyLines.width, 80.5);
}
