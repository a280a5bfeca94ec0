// Link areas and canvases: touches offered topmost first, lighting up and following a link,
// show_link, marker views and drawn rectangles, clearing; which addresses a link may open.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/Preferences.h"
#include "reader/CanvasShapeLink.h"
#include "reader/CanvasView.h"
#include "reader/CanvasViewDelegate.h"
#include "reader/LinkURL.h"
#include "reader/ReaderTestSupport.h"
#include "ui/Application.h"
#include "ui/Window.h"

using namespace korvane;
using gfx::Point;
using gfx::Rect;

namespace {

// Records each followed link as its URL, or "page N" for a link without one, so one list covers
// both kinds.
struct Followed : CanvasViewDelegate {
    void canvasViewTouchedLink(CanvasShapeLink& link) override {
        links.push_back(link.url().value_or("page " + std::to_string(link.targetPage())));
    }
    std::vector<std::string> links;
};

// Shapes keep the order they were added in; the cast gives null for a shape that is not a link.
std::shared_ptr<CanvasShapeLink> linkAt(const CanvasView& canvas, std::size_t i) {
    return std::dynamic_pointer_cast<CanvasShapeLink>(canvas.shapes().at(i));
}

class CanvasViewTest : public readertest::ScreenTest {
protected:
    void SetUp() override {
        ScreenTest::SetUp();
        // The canvas sits at (20, 20) in the window, so canvas point (x, y) is window pixel (x +
        // 20, y + 20) in the frame checks.
        canvas = std::make_shared<CanvasView>(Rect(20, 20, 280, 400));
        canvas->setDelegate(&followed);
        window->addSubview(canvas);
    }
    Followed followed;
    std::shared_ptr<CanvasView> canvas;
};

// The first area spans x 10..110, y 10..50; the second x 60..160, y 20..60, so (70, 30) lies in
// both and goes to the later one.
TEST_F(CanvasViewTest, TheTopmostAreaTakesTheTouch) {
    canvas->addLink(Rect(10, 10, 100, 40), std::string("http://under.example"), -1);
    canvas->addLink(Rect(60, 20, 100, 40), std::nullopt, 4);
    const struct {
        const char* name;
        Point down, move, up;
        bool taken;
        std::vector<std::string> followed;
    } cases[] = {
        {"on the later area where both lie", {70, 30}, {72, 31}, {72, 31}, true, {"page 4"}},
        {"on the earlier one alone", {20, 15}, {21, 15}, {21, 15}, true, {"http://under.example"}},
        {"slides out and lifts outside", {20, 15}, {200, 300}, {200, 300}, true, {}},
        {"the left and top edges belong to the area", {10, 10}, {10, 10}, {10, 10}, true, {"http://under.example"}},
        {"the right edge does not", {160, 30}, {160, 30}, {160, 30}, false, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        followed.links.clear();
        // Reports whether any area took the touch; a tap that starts in one and ends outside is
        // still taken, yet follows nothing.
        EXPECT_EQ(canvas->beginTapAtPoint(c.down), c.taken);
        canvas->moveTapAtPoint(c.move);
        canvas->endTapAtPoint(c.up);
        EXPECT_EQ(followed.links, c.followed);
        // Whatever the case, no area stays lit after the tap ends.
        EXPECT_FALSE(linkAt(*canvas, 0)->highlighted());
        EXPECT_FALSE(linkAt(*canvas, 1)->highlighted());
    }
}

TEST_F(CanvasViewTest, AnAreaLightsUpUnderTheFinger) {
    canvas->addLink(Rect(10, 10, 100, 40), std::string("http://a.example"), -1);
    auto link = linkAt(*canvas, 0);
    EXPECT_EQ(link->view()->superview(), canvas.get());
    // The idle tint has alpha 0.1; under the finger it rises to 0.3.
    EXPECT_EQ(link->view()->backgroundColor(), gfx::Color(0.2, 0.2, 1.0, 0.1));
    EXPECT_EQ(link->delegate(), &followed);

    canvas->beginTapAtPoint(Point(20, 20));
    EXPECT_TRUE(link->highlighted());
    EXPECT_EQ(link->view()->backgroundColor(), gfx::Color(0.2, 0.2, 1.0, 0.3));
    // On screen: the darker tint over the white window.
    const readertest::Frame lit(*host);
    // Canvas point (20, 20) is window pixel (40, 40); red well below full and blue near full is
    // the blue tint over white.
    const auto c = uitest::unpack(lit.at(Point(20 + 20, 20 + 20)));
    EXPECT_LT(c.r, 200);
    EXPECT_GT(c.b, 240);
    // Moving off the area darkens it and moving back lights it again within the same tap.
    canvas->moveTapAtPoint(Point(300, 300));
    EXPECT_FALSE(link->highlighted()) << "dark once the finger leaves";
    canvas->moveTapAtPoint(Point(30, 30));
    EXPECT_TRUE(link->highlighted());
    // Cancelling clears the light and follows nothing.
    canvas->cancelTap();
    EXPECT_FALSE(link->highlighted());
    EXPECT_TRUE(followed.links.empty());
}

TEST_F(CanvasViewTest, WithShowLinkOffAnAreaIsInvisibleButWorks) {
    Preferences::setBool("show_link", false);
    canvas->addLink(Rect(10, 10, 100, 40), std::string("http://a.example"), -1);
    auto link = linkAt(*canvas, 0);
    // With show_link off the area's view is fully transparent, so the pixel under it stays white.
    EXPECT_EQ(link->view()->alpha(), 0.0);
    EXPECT_TRUE(uitest::near(readertest::Frame(*host).at(Point(40, 40)), 255, 255, 255, 2));
    EXPECT_TRUE(canvas->beginTapAtPoint(Point(20, 20)));
    EXPECT_EQ(link->view()->alpha(), 0.0);
    EXPECT_TRUE(canvas->endTapAtPoint(Point(20, 20)));
    EXPECT_EQ(followed.links, std::vector<std::string>{"http://a.example"});
    Preferences::setBool("show_link", true);
    // Setting the highlight reads show_link anew, so turning it back on shows the area without
    // adding it again.
    link->setHighlighted(false);
    EXPECT_EQ(link->view()->alpha(), 1.0) << "read afresh each time";
}

TEST_F(CanvasViewTest, MarkersRectanglesAndClearing) {
    auto marker = std::make_shared<ui::View>(Rect(5, 5, 30, 10));
    canvas->addView(marker, gfx::Color(1, 1, 0, 0.5));
    canvas->addRect(Rect(100, 100, 50, 50), gfx::Color(0, 0.6, 0, 1));
    EXPECT_EQ(marker->superview(), canvas.get());
    EXPECT_FALSE(canvas->existsLink(Rect(0, 0, 300, 300))) << "markers and rectangles are no links";
    // A touch over the marker is not taken, since only links answer taps.
    EXPECT_FALSE(canvas->beginTapAtPoint(Point(10, 10)));
    // Canvas point (120, 120) lies inside the rectangle spanning 100..150, and 0.6 green reads as
    // 153.
    EXPECT_TRUE(uitest::near(readertest::Frame(*host).at(Point(20 + 120, 20 + 120)), 0, 153, 0, 4)) << "drawn rectangle";

    canvas->addLink(Rect(200, 200, 20, 20), std::nullopt, 1);
    // The link spans 200..220 on both axes: a rectangle from 210 overlaps it, while one starting
    // at x 220 only shares its right edge.
    EXPECT_TRUE(canvas->existsLink(Rect(210, 210, 50, 50)));
    EXPECT_FALSE(canvas->existsLink(Rect(220, 200, 5, 5))) << "touching is not meeting";

    // Clearing removes links, rectangles and added marker views alike, and the drawn rectangle
    // leaves the screen.
    canvas->clearShapes();
    EXPECT_TRUE(canvas->shapes().empty());
    EXPECT_TRUE(canvas->subviews().empty());
    EXPECT_TRUE(uitest::near(readertest::Frame(*host).at(Point(20 + 120, 20 + 120)), 255, 255, 255, 2));
}

TEST(LinkURL, OnlyWebAndMailAddressesAreFollowed) {
    host::HeadlessHost host;
    std::vector<std::string> opened;
    // The handler records each URL the app is asked to open and reports success, so a false result
    // from followLinkURL can only come from its own refusal.
    ui::Application::shared().setOpenURLHandler([&](const std::string& url) {
        opened.push_back(url);
        return true;
    });
    const struct {
        const char* url;
        bool followed;
    } cases[] = {
        {"http://example.org/a", true},  {"HTTPS://example.org", true},  {"mailto:a@example.org", true},
        {"file:///etc/passwd", false},   {"javascript:alert(1)", false}, {"korvane://open", false},
        {"http://exa mple.org", false},  {"", false},
    };
    // The check and the follow must agree for every case: http, https in any letter case and
    // mailto pass, while other schemes, a space in the address and the empty string do not.
    for (const auto& c : cases) {
        EXPECT_EQ(isFollowableLinkURL(c.url), c.followed) << c.url;
        EXPECT_EQ(followLinkURL(c.url), c.followed) << c.url;
    }
    // Only the three followable URLs reached the handler, in case order.
    EXPECT_EQ(opened, (std::vector<std::string>{"http://example.org/a", "HTTPS://example.org", "mailto:a@example.org"}));
}

}  // namespace
