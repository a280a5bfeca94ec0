// The Amber ad models and the readings of page and server answers.
#include <gtest/gtest.h>

#include "AmberBasicAd.h"
#include "AmberFullscreenOverlayView.h"
#include "AmberOverlayView.h"
#include "AmberJSONAd.h"
#include "AmberJSONVideoButton.h"
#include "AmberLog.h"
#include "AmberProgress.h"
#include "AmberTestSupport.h"
#include "AmberValues.h"
#include "gfx/Font.h"
#include "gfx/NamedImages.h"

using namespace korvane;

namespace {

fnd::Data bytes(const std::string& s) { return fnd::Data(s.begin(), s.end()); }

// The expected codes are exact: each Slide name gives 0, the Curl and Flip names give 1 to 4, and
// the match is case-sensitive, so "slideleft", an empty name and an unknown name like "Fade" all
// fall back to 4, the same code as "CurlDown".
TEST(AmberBasicAd, TransitionNamesAndDefaultAnswers) {
    const std::pair<const char*, int> cases[] = {{"CurlUp", 3},    {"CurlDown", 4},  {"FlipRight", 2}, {"FlipLeft", 1},
                                                 {"SlideUp", 0},   {"SlideDown", 0}, {"SlideRight", 0}, {"SlideLeft", 0},
                                                 {"", 4},          {"slideleft", 4}, {"Fade", 4}};
    for (const auto& [name, code] : cases) EXPECT_EQ(AmberBasicAd::transitionFromHeader(name), code) << name;
    // A default-constructed ad shows its titlebar and bottom bar, is not modal, opens no URL and
    // titles its overlay "Advertisement.".
    AmberBasicAd ad;
    EXPECT_TRUE(ad.showTitlebar());
    EXPECT_TRUE(ad.isBottomBarEnabled());
    EXPECT_FALSE(ad.shouldShowModal());
    EXPECT_EQ(ad.overlayTitle(), "Advertisement.");
    EXPECT_FALSE(ad.openURL());
}

TEST(AmberValues, ReadingsOfAnswers) {
    // The cases accept a leading "t" or "y" in either case, and a number, after optional space and
    // sign, that is not zero; "-0" and "x1" read as false.
    for (const char* yes : {"true", "YES", "y", " 1", "+7", "0009", "T"}) EXPECT_TRUE(amber::boolValue(yes)) << yes;
    for (const char* no : {"false", "", "0", "no", "-0", "x1"}) EXPECT_FALSE(amber::boolValue(no)) << no;
    // The leading number is read and trailing text such as "s" or "px" is ignored; text without a
    // number, and "nan", read as 0.
    EXPECT_DOUBLE_EQ(amber::doubleValue(" 0.75s"), 0.75);
    EXPECT_DOUBLE_EQ(amber::doubleValue("abc"), 0);
    EXPECT_DOUBLE_EQ(amber::doubleValue("nan"), 0);
    EXPECT_EQ(amber::integerValue("250px"), 250);
    // A point needs exactly two comma-separated parts, so one part ("300") or three parts give no
    // point.
    EXPECT_EQ(amber::pointValue("10,20.5"), gfx::Point(10, 20.5));
    EXPECT_FALSE(amber::pointValue("300"));
    EXPECT_FALSE(amber::pointValue("1,2,3"));
}

// Each text is read by two colour rules, one for HTML ads and one for video buttons; page is
// always set, and button is empty where the button rule gives no colour.
struct ColorCase {
    const char* text;
    std::optional<gfx::Color> page;    // HTML ad rule
    std::optional<gfx::Color> button;  // video button rule
};

TEST(AmberValues, ColourRulesOfPagesAndButtons) {
    const gfx::Color orange(1.0, 128 / 255.0, 0.0, 1.0);
    const gfx::Color black = gfx::Color::black();
    // Hex needs six digits, with or without "#", and surrounding white space is trimmed. Comma
    // lists give components from 0 to 1, with alpha 1 unless a fourth part is given. Other text
    // gives black on both rules, except that a wrong count of comma parts gives no colour for
    // buttons.
    const ColorCase cases[] = {
        {"#ff8000", orange, orange},
        {" FF8000\n", orange, orange},
        {"0.2,0.4,0.6", gfx::Color(0.2, 0.4, 0.6, 1), gfx::Color(0.2, 0.4, 0.6, 1)},
        {"0.2,0.4,0.6,0.5", gfx::Color(0.2, 0.4, 0.6, 0.5), gfx::Color(0.2, 0.4, 0.6, 0.5)},
        {"#f80", black, black},           // too short
        {"ff80", black, black},
        {"ff8000a", black, black},        // seven characters without "#"
        {"#zz8000", black, black},        // not hexadecimal
        {"1,2", black, std::nullopt},     // two parts
        {"1,2,3,4,5", black, std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(amber::pageColor(c.text), *c.page) << c.text;
        EXPECT_EQ(AmberJSONVideoButton::colorFromString(c.text), c.button) << c.text;
    }
}

TEST(AmberJSONAd, ImageAdAndKinds) {
    // "expands":"1" is read as true; no interstitial flag and no meta-data are given.
    AmberJSONAd image(bytes(R"({"type":"image","image":{"content-url":"http://x/a.png","tap-through":"https://x/t",)"
                            R"("expands":"1"}})"),
                      nullptr);
    ASSERT_TRUE(image.isValid());
    EXPECT_EQ(image.adType(), 1);
    EXPECT_TRUE(image.doesImageExpand());
    EXPECT_FALSE(image.isImageInterstitial());
    EXPECT_TRUE(image.logMetaData().empty());
    EXPECT_EQ(image.imageTapThroughURL()->absoluteString(), "https://x/t");
    // An image ad without a transition reports "SlideUp" and is not modal.
    EXPECT_EQ(image.overlayTransition(), "SlideUp");
    EXPECT_FALSE(image.shouldShowModal());

    // A JSON object with no type, or with an unknown type, is still valid, and its ad type is 4.
    for (const char* other : {R"({"meta-data":{}})", R"({"type":"carousel"})"}) {
        AmberJSONAd ad(bytes(other), nullptr);
        EXPECT_TRUE(ad.isValid()) << other;
        EXPECT_EQ(ad.adType(), 4) << other;
    }
}

TEST(AmberJSONAd, MalformedAnswersAreNotAds) {
    // Each case is refused as a whole rather than read in part. The cases cover a truncated body,
    // a non-object, non-JSON text, a wrong type for type, image, content-url, buttons or id, a
    // file URL, a numeric apid and bytes that are not UTF-8.
    const char* cases[] = {
        R"({"type":"image","image":{"content-url":"http://x/a.png")",  // truncated
        R"(["type","image"])",                                       // not an object
        "<html><body>an ad</body></html>",                           // HTML where JSON is expected
        R"({"type":7})",
        R"({"type":"image","image":"http://x/a.png"})",
        R"({"type":"image","image":{"content-url":42}})",
        R"({"type":"image","image":{"content-url":"file:///etc/passwd"}})",
        R"({"type":"video","video":{"id":"v","content-url":"http://x/v.webm","buttons":{"title":"x"}}})",
        R"({"type":"video","video":{"id":["v"],"content-url":"http://x/v.webm"}})",
        R"({"type":"image","meta-data":{"apid":5},"image":{"content-url":"http://x/a.png"}})",
        "\xff\xfe{}",
    };
    for (const char* text : cases) EXPECT_FALSE(AmberJSONAd(bytes(text), nullptr).isValid()) << text;
}

TEST(AmberJSONAd, VideoAdKeepsItsVideoPartThroughItsRecord) {
    // width is a number while height is a string, and the first button's fontSize is 0, so the
    // test covers both kinds of value and a size that is not positive.
    AmberJSONAd ad(bytes(R"({"type":"video","meta-data":{"apid":"77","version":"live"},)"
                         R"("video":{"id":"v-1","content-url":"http://x/v.webm","expiration":"2030-01-02 03:04:05 +0100",)"
                         R"("height":"240","width":320,"startActivity":"start","onCompletion":{"url":"http://x/done"},)"
                         R"("buttons":[{"title":"Skip","url":"ambersdk://endVideo","x-location":10,"fontSize":0},)"
                         R"({"image":"http://x/b.png","component":"buy"}]}})"),
                   nullptr);
    ASSERT_TRUE(ad.isValid());
    EXPECT_EQ(ad.adType(), 2);
    EXPECT_DOUBLE_EQ(ad.videoHeight(), 240);
    ASSERT_TRUE(ad.videoExpirationDate());
    // The expiration "2030-01-02 03:04:05 +0100" is 02:04:05 UTC. That is 1893456000 for
    // 2030-01-01 UTC, plus 86400 for one day, plus 7445 seconds, giving 1893549845.
    EXPECT_DOUBLE_EQ(ad.videoExpirationDate()->timeIntervalSince1970(), 1893549845.0);
    EXPECT_EQ(ad.onCompletion()->size(), 1u);
    ASSERT_EQ(ad.videoButtons().size(), 2u);
    // A fontSize of 0 gives the default size of 10, and a button without a component reports an
    // empty one.
    EXPECT_DOUBLE_EQ(ad.videoButtons()[0]->fontSize(), 10);
    EXPECT_EQ(ad.videoButtons()[1]->component(), "buy");
    EXPECT_EQ(ad.videoButtons()[0]->component(), "");

    // The ad's record is read back into a new ad, and each video field, the meta-data,
    // onCompletion and every button must survive the round trip.
    auto back = AmberJSONAd::fromRecord(fnd::Value(ad.record()));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->adType(), 2);
    EXPECT_EQ(back->videoId(), "v-1");
    EXPECT_EQ(back->videoContentURL()->absoluteString(), "http://x/v.webm");
    EXPECT_EQ(back->videoExpirationDate(), ad.videoExpirationDate());
    EXPECT_EQ(back->logMetaData(), ad.logMetaData());
    EXPECT_EQ(back->onCompletion(), ad.onCompletion());
    EXPECT_EQ(back->startActivity(), "start");
    ASSERT_EQ(back->videoButtons().size(), 2u);
    EXPECT_EQ(back->videoButtons()[0]->title(), "Skip");
    EXPECT_EQ(back->videoButtons()[0]->tapURL()->absoluteString(), "ambersdk://endVideo");
    EXPECT_EQ(back->videoButtons()[1]->imageURL()->absoluteString(), "http://x/b.png");

    // Other answers and records that are not records.
    EXPECT_FALSE(AmberJSONAd::fromRecord(fnd::Value("video")));
    // An expiration that cannot be parsed leaves the date empty but the ad valid; without
    // onCompletion that value is empty too.
    AmberJSONAd noDate(bytes(R"({"type":"video","video":{"id":"v","content-url":"http://x/v","expiration":"tomorrow"}})"),
                       nullptr);
    EXPECT_TRUE(noDate.isValid());
    EXPECT_FALSE(noDate.videoExpirationDate());
    EXPECT_FALSE(noDate.onCompletion());
}

TEST(AmberJSONVideoButton, TextButtonTakesItsTitlesSizeAndKeepsItsControlThroughARecord) {
    uitest::Screen screen;
    AmberJSONVideoButton text({{"title", "Skip ad"}, {"x-location", 12}, {"y-location", 30}, {"fontSize", -3},
                               {"buttonColor", "#ff8000"}},
                              nullptr);
    // button() returns the same control on each call, so it is built once and kept.
    auto control = text.button();
    EXPECT_EQ(control, text.button());
    // The negative fontSize falls back to the 10-point system font. The frame starts at x-location
    // and y-location and is as large as the measured title.
    const gfx::Size size = gfx::measureLine("Skip ad", gfx::Font::systemFont(10));
    EXPECT_EQ(control->frame(), gfx::Rect(12, 30, size.width, size.height));
    EXPECT_EQ(control->titleForState(ui::kControlStateNormal), "Skip ad");

    auto restored = AmberJSONVideoButton::fromRecord(fnd::Value(text.record()));
    ASSERT_TRUE(restored);
    EXPECT_EQ(restored->title(), "Skip ad");
    EXPECT_EQ(restored->buttonColor(), gfx::Color(1.0, 128 / 255.0, 0, 1));
    // After button() has run, the record carries generatedButton as true.
    EXPECT_TRUE(restored->record().at("generatedButton").toBool());

    // An explicit width and height set the frame size, and a button built from an empty dictionary
    // has an empty frame.
    AmberJSONVideoButton sized({{"title", "Go"}, {"width", 80}, {"height", 30}}, nullptr);
    EXPECT_EQ(sized.button()->frame(), gfx::Rect(0, 0, 80, 30));
    AmberJSONVideoButton nothing(fnd::Dictionary{}, nullptr);
    EXPECT_EQ(nothing.button()->frame(), gfx::Rect());
}

TEST(AmberJSONVideoButton, OnlyWebURLsAreTakenFromTheReplyAndFromTheRecord) {
    uitest::Screen screen;
    kvtest::TempDir dir;
    const std::string picture = (dir / "secret.png").string();
    kvtest::writeFile(dir / "secret.png", "not for ads");
    const std::string fileURL = fnd::URL::fileURL(picture).absoluteString();
    struct Case {
        std::string image, tap;
        bool imageKept, tapKept;
    };
    // Images are kept only for http and https. Tap URLs are kept for those schemes and for
    // ambersdk, while file, ftp, javascript and tel are dropped.
    const Case cases[] = {
        {fileURL, fileURL, false, false},
        {"ftp://example.com/a.png", "javascript:alert(1)", false, false},
        {"https://ads.example/a.png", "ambersdk://endVideo", true, true},
        {"http://ads.example/a.png", "https://landing.example/", true, true},
        {"ambersdk://endVideo", "tel:123", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.image + " " + c.tap);
        AmberJSONVideoButton fromReply({{"image", c.image}, {"url", c.tap}}, nullptr);
        EXPECT_EQ(fromReply.imageURL().has_value(), c.imageKept);
        EXPECT_EQ(fromReply.tapURL().has_value(), c.tapKept);
        // A record (as the video cache keeps it) is read the same way.
        auto restored = AmberJSONVideoButton::fromRecord(fnd::Value(fnd::Dictionary{{"imageURL", c.image}, {"tapURL", c.tap}}));
        ASSERT_TRUE(restored);
        EXPECT_EQ(restored->imageURL().has_value(), c.imageKept);
        EXPECT_EQ(restored->tapURL().has_value(), c.tapKept);
    }
    // A file picture is neither read nor kept.
    AmberJSONVideoButton local({{"image", fileURL}}, nullptr);
    // button() would start loading the picture. The host runs until idle five times so that any
    // load has a chance to finish before the test checks that no image data was read.
    local.button();
    for (int i = 0; i < 5; ++i) screen.host.runUntilIdle();
    EXPECT_FALSE(local.image());
    EXPECT_FALSE(local.record().count("imageData"));
    EXPECT_FALSE(local.record().count("imageURL"));
}

// Plain base 64 with padding, as an ad's page carries its pictures.
std::string amberTestBase64(const fnd::Data& bytes) {
    // These are the standard base 64 digits; a 6-bit value from 0 to 63 picks one.
    static const char* const digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        // n is 3 except in the last group, which may hold 1 or 2 bytes.
        const std::size_t n = std::min<std::size_t>(3, bytes.size() - i);
        std::uint32_t group = 0;
        // The bytes are packed into 24 bits, and missing ones are zero. For example, one byte 0x4D
        // gives group 0x4D0000.
        for (std::size_t k = 0; k < 3; ++k) group = group << 8 | (k < n ? bytes[i + k] : 0);
        // n+1 digits come from the 6-bit fields read from the top, and the rest of the 4 are "=".
        // With one byte, 0x4D0000 gives "TQ==".
        for (std::size_t k = 0; k < 4; ++k) out += k <= n ? digits[group >> (18 - 6 * k) & 63] : '=';
    }
    return out;
}

TEST(AmberFullscreenOverlayView, ArrowPicturesAndBase64Pictures) {
    // Both arrow pictures are bundled under these names and are 30 by 30.
    for (const char* name : {"amber_back_arrow", "amber_forward_arrow"}) {
        auto image = gfx::imageNamed(name);
        ASSERT_TRUE(image) << name;
        EXPECT_EQ(image->size(), gfx::Size(30, 30));
    }
    // A 3 by 2 image is encoded as PNG and then as base 64, so the decoder must give back a
    // picture of that size.
    auto pngBytes = gfx::Image::filled(3, 2, 0xff00ff00)->encodePNG();
    std::string text = amberTestBase64(pngBytes);
    auto image = AmberFullscreenOverlayView::imageWithBase64EncodedString(text);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->size(), gfx::Size(3, 2));
    // White space and padding are skipped; any other stranger spoils it.
    std::string spaced = text.substr(0, 10) + "\n \t" + text.substr(10);
    EXPECT_TRUE(AmberFullscreenOverlayView::imageWithBase64EncodedString(spaced));
    EXPECT_FALSE(AmberFullscreenOverlayView::imageWithBase64EncodedString(text.substr(0, 10) + "*" + text.substr(10)));
    EXPECT_FALSE(AmberFullscreenOverlayView::imageWithBase64EncodedString(""));
    EXPECT_FALSE(AmberFullscreenOverlayView::imageWithBase64EncodedString("QUJD"));  // "ABC": not a picture
    // One extra digit after the padding makes the text undecodable.
    EXPECT_FALSE(AmberFullscreenOverlayView::imageWithBase64EncodedString(text + "Q"));
}

using AmberRouting = ambertest::AmberFixture;

TEST_F(AmberRouting, LinkRoutesInTheirOrder) {
    using R = AmberLinkRoute;
    // The click URL is built from the configured ad server host. The first case also holds a store
    // link, and it must still route to the click handler.
    const std::string click = "https://" + AmberSettings::shared().adServerHost() + "/handleClick.php5?x=1";
    const std::pair<std::string, R> cases[] = {
        {click + "&to=http://itunes.apple.com/app", R::LoadClickHandler},  // the first row wins
        {"http://maps.google.com/?q=here", R::OpenMap},
        {"maps-app://maps.google.com/?q=here", R::Refuse},
        {"itms://itunes.apple.com/app/1", R::Refuse},
        {"https://itunes.apple.com/app/1", R::OpenStore},
        {"http://phobos.apple.com/x", R::OpenStore},
        {"sms:12345", R::RefuseAndSucceed},
        {"tel:12345", R::RefuseCall},
        {"https://example.com/page", R::Load},
        {"about:blank", R::Load},
        {"mailto:ads@example.com", R::ConfirmMail},
        {"file:///etc/passwd", R::Block},
        {"javascript:alert(1)", R::Block},
        {"ambersdk://endVideo", R::Block},
    };
    // Each URL must get its route: Google Maps over http gives a map, but a maps-app or itms
    // scheme is refused. Store hosts over http or https give the store, sms is refused with
    // success, tel is a refused call, web and about: load, mailto asks for confirmation, and file,
    // javascript and ambersdk are blocked.
    for (const auto& [url, route] : cases) EXPECT_EQ(AmberOverlayView::route(url), route) << url;
}

TEST_F(AmberRouting, LogPixelURLs) {
    // Type 0 gives the same name as type 5.
    EXPECT_EQ(AmberLog::stringFromLogType(5), "INTERACTION");
    EXPECT_EQ(AmberLog::stringFromLogType(9), "INAPPLOAD");
    EXPECT_EQ(AmberLog::stringFromLogType(0), "INTERACTION");
    const std::string demo = AmberSettings::shared().demoLogServer() + "/productiton/common/pixel/image.php";
    // Empty meta-data and an empty acid give the demo server with acid 99.
    EXPECT_EQ(AmberLog::pixelURL({}, "VIEW_VIDEO", ""), demo + "?activity=VIEW_VIDEO&acid=99");
    // A version of "live" gives the live server and its custom path. The entry with an empty value
    // is left out, and "&" in a value is percent-encoded as %26.
    EXPECT_EQ(AmberLog::pixelURL({{"version", "live"}, {"empty", ""}, {"component", "a&b"}}, "x", "12"),
              AmberSettings::shared().liveLogServer() +
                  "/custom/common/pixel/image.php?activity=x&acid=12&component=a%26b"
                  "&version=live");
}

// progressLength scales the given length by where the current value lies in the range.
TEST(AmberProgress, FilledLength) {
    AmberProgress bar(gfx::Rect(0, 0, 160, 40));
    // At the start the value is 0, and at value 1 it fills all 160, so the default range is 0 to
    // 1.
    EXPECT_DOUBLE_EQ(bar.progressLength(160), 0);
    bar.setCurrentValue(1);
    EXPECT_DOUBLE_EQ(bar.progressLength(160), 160);
    bar.setMinValue(1);
    // Once min equals the current value and the max, the range is empty.
    EXPECT_DOUBLE_EQ(bar.progressLength(160), 0);  // an empty range fills nothing
}

}  // namespace
