/*
 * Checks the Indigo helpers: percent-encoding that keeps only unreserved characters, MD5 digests
 * as uppercase hex, which URLs count as handled by the device, and the search up a view tree for
 * the controller that owns it.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "Mediator/Indigo/FindViewController.h"
#include "Mediator/Indigo/IndigoAdditions.h"
#include "ui/View.h"

using namespace korvane;

TEST(IndigoAdditions, UrlEncodingAndDigest) {
    EXPECT_EQ(stringByUrlEncoding("a b&c=d/e?f#g"), "a%20b%26c%3Dd%2Fe%3Ff%23g");
    EXPECT_EQ(stringByUrlEncoding("!*'();:@&=+$,/?%#[]"), "%21%2A%27%28%29%3B%3A%40%26%3D%2B%24%2C%2F%3F%25%23%5B%5D");
    EXPECT_EQ(stringByUrlEncoding("AZaz09-._~"), "AZaz09-._~");
    // A multi-byte character is encoded byte by byte, with each byte as its own uppercase escape.
    EXPECT_EQ(stringByUrlEncoding("\xC3\xA9"), "%C3%A9");
    // Digests are 32 uppercase hex characters, one pair for each of the 16 bytes.
    EXPECT_EQ(md5(""), "D41D8CD98F00B204E9800998ECF8427E");
    EXPECT_EQ(md5("The quick brown fox jumps over the lazy dog"), "9E107D9D372BB6826BD81D3542A419D6");
}

TEST(IndigoAdditions, DeviceSupportedUrls) {
    // Schemes and hosts match regardless of letter case, and user info and port are ignored. A
    // host that only begins with an allowed name, or names it in the query, is refused, and so are
    // https and ftp to an allowed host.
    struct Case {
        const char* url;
        bool supported;
    } cases[] = {
        {"tel:+15551234", true},
        {"sms:5551234", true},
        {"mailto:a@example.com", true},
        {"TEL:123", true},
        {"http://maps.google.com/maps?q=x", true},
        {"http://www.youtube.com/watch?v=1", true},
        {"http://itunes.apple.com/app/id1", true},
        {"http://phobos.apple.com/x", true},
        {"http://user:pw@ITUNES.apple.com:80/x", true},
        {"https://itunes.apple.com/app/id1", false},
        {"http://example.com/", false},
        {"http://itunes.apple.com.evil.example/", false},
        {"http://evil.example/?itunes.apple.com", false},
        {"ftp://maps.google.com/", false},
        {"javascript:alert(1)", false},
        {"no scheme", false},
        {"", false},
    };
    for (const auto& c : cases) EXPECT_EQ(isDeviceSupported(c.url), c.supported) << c.url;
}

TEST(IndigoAdditions, FindsTheOwningViewController) {
    // The controller is only compared, never used: any distinct address stands for one.
    ui::Responder controllerAsResponder;
    auto* controller = reinterpret_cast<ui::ViewController*>(&controllerAsResponder);

    auto root = std::make_shared<ui::View>();
    auto middle = std::make_shared<ui::View>();
    auto leaf = std::make_shared<ui::View>();
    root->addSubview(middle);
    middle->addSubview(leaf);
    // With no controller anywhere up the chain, the search returns null.
    EXPECT_EQ(traverseResponderChainForUIViewController(*leaf), nullptr);

    root->setViewController(controller, &controllerAsResponder);
    EXPECT_EQ(traverseResponderChainForUIViewController(*leaf), controller);
    // Starting at the view that holds the controller finds it, so the starting view itself counts.
    EXPECT_EQ(firstAvailableUIViewController(*root), controller);

    auto loose = std::make_shared<ui::View>();
    EXPECT_EQ(firstAvailableUIViewController(*loose), nullptr);
    // Clears the root's link to the responder before the test ends.
    root->setViewController(nullptr, nullptr);
}
