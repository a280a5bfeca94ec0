// The page HUD: its layout with and without icons, and the timing of its appearance on the
// manual clock (fade in, three seconds from the last show, fade out, back in while fading out).
#include <gtest/gtest.h>

#include <memory>

#include "gfx/Font.h"
#include "reader/PageHUD.h"
#include "reader/ReaderTestSupport.h"
#include "ui/ImageView.h"
#include "ui/Label.h"
#include "ui/Window.h"

using namespace korvane;
using gfx::Rect;
using gfx::Size;

TEST(PageHUDLayout, PartsInARow) {
    const Size text(60, 19), pen(20, 20), mark(16, 20);
    const struct {
        const char* name;
        Size text;
        bool pen, bookmark;
        Rect penIcon, bookmarkIcon, bookmarkLabel;
        Size size;
    } cases[] = {
        {"neither", text, false, false, {}, {}, {}, Size(80, 25)},
        {"the pen", text, true, false, Rect(74, 0, 20, 25), {}, {}, Size(104, 25)},
        {"the bookmark", text, false, true, {}, Rect(74, 0, 16, 25), Rect(91, 0, 50.5, 25), Size(151.5, 25)},
        {"both", text, true, true, Rect(74, 0, 20, 25), Rect(96, 0, 16, 25), Rect(113, 0, 50.5, 25), Size(173.5, 25)},
        {"a page text of part points", Size(60.6, 19), true, false, Rect(74, 0, 20, 25), {}, {}, Size(104, 25)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const PageHUDLayout l = layoutPageHUD(c.text, c.pen, pen, c.bookmark, mark, 50.5, 25);
        EXPECT_EQ(l.pageLabel, Rect(10, 3, c.text.width, c.text.height));
        EXPECT_EQ(l.penIcon, c.penIcon);
        EXPECT_EQ(l.bookmarkIcon, c.bookmarkIcon);
        EXPECT_EQ(l.bookmarkLabel, c.bookmarkLabel);
        EXPECT_EQ(l.size, c.size);
        EXPECT_EQ(l.cornerRadius, c.size.height / 2);
    }
    // A bookmark name too long for the widest HUD is cut to fit; a short one is not touched.
    const PageHUDLayout cut = layoutPageHUD(text, true, pen, true, mark, 900, 25, 300);
    EXPECT_EQ(cut.size.width, 300);
    EXPECT_EQ(cut.bookmarkLabel, Rect(113, 0, 300 - 10 - 113, 25));
    EXPECT_EQ(layoutPageHUD(text, true, pen, true, mark, 50.5, 25, 300).size, Size(173.5, 25));
}

namespace {

class PageHUDTest : public readertest::ScreenTest {
protected:
    void SetUp() override {
        ScreenTest::SetUp();
        hud = std::make_shared<PageHUD>();
        window->addSubview(hud);
        hud->setFrame(Rect(20, 400, 0, 0));
    }
    double shownOpacity() { return hud->layer().presentationState().opacity; }
    std::shared_ptr<PageHUD> hud;
};

TEST_F(PageHUDTest, MadeInvisibleAndSizedToItsText) {
    EXPECT_EQ(hud->alpha(), 0.0);
    EXPECT_FALSE(hud->isUserInteractionEnabled());
    EXPECT_EQ(hud->pageLabel()->text(), "0000 of 0000");
    EXPECT_EQ(hud->subviews().size(), 4u);

    hud->pageLabel()->setText("12 / 300");
    hud->showWithAnimated(false);
    const Size text = gfx::measureLine("12 / 300", gfx::Font::named("Helvetica-Bold", 16));
    EXPECT_EQ(hud->frame(), Rect(20, 400, 10 + text.width + 10, 3 + text.height + 3)) << "keeps its origin";
    EXPECT_EQ(hud->layer().cornerRadius(), hud->frame().size.height / 2);
    EXPECT_TRUE(hud->penIcon()->isHidden());
    EXPECT_TRUE(hud->bookmarkLabel()->isHidden());

    hud->setShowPen(true);
    hud->setShowBookmark(true);
    hud->bookmarkLabel()->setText("Chapter 2");
    hud->showWithAnimated(false);
    EXPECT_FALSE(hud->penIcon()->isHidden());
    EXPECT_EQ(hud->penIcon()->frame().size.height, hud->frame().size.height) << "as tall as the HUD";
    EXPECT_EQ(hud->bookmarkLabel()->frame().origin.x, std::trunc(hud->bookmarkIcon()->frame().origin.x + 16) + 1);
    EXPECT_NEAR(hud->frame().size.width, hud->bookmarkLabel()->frame().origin.x +
                                             gfx::measureLine("Chapter 2", gfx::Font::named("Helvetica", 14)).width + 10,
                1e-9);
}

// A name longer than the HUD may grow ends in an ellipsis, between words where it can; a page
// mark at its end (the automatic names end in " - P.<page>") stays whole after the ellipsis.
TEST_F(PageHUDTest, ALongBookmarkNameEndsInAnEllipsisWithItsPageMarkWhole) {
    const gfx::Font font = gfx::Font::named("Helvetica", 14);
    struct Case {
        std::string name, ending;
        bool cut;
    } cases[] = {
        {"Chapter 2", "Chapter 2", false},
        {"Korvane-user-fullrefmanual-second-edition-revised - P.37", "\u2026 - P.37", true},
        {"The chapter in which everyone finally meets at the lighthouse - P.137", "\u2026 - P.137", true},
        {"The chapter in which everyone finally meets at the lighthouse", "\u2026", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        hud->pageLabel()->setText("37 / 320");
        hud->setShowBookmark(true);
        hud->setMaximumWidth(240);
        hud->bookmarkLabel()->setText(c.name);
        hud->showWithAnimated(false);
        const std::string shown = hud->bookmarkLabel()->text();
        EXPECT_TRUE(shown.ends_with(c.ending)) << shown;
        EXPECT_LE(gfx::measureLine(shown, font).width, hud->bookmarkLabel()->frame().size.width) << shown;
        EXPECT_LE(hud->frame().size.width, 240);
        if (!c.cut) continue;
        // The part kept is the name's beginning, not cut inside a word where a space was near.
        const std::string kept = shown.substr(0, shown.size() - c.ending.size());
        EXPECT_TRUE(c.name.starts_with(kept)) << shown;
        const char next = c.name[kept.size()];
        if (kept.find(' ') != std::string::npos) { EXPECT_EQ(next, ' ') << shown; }
        // A wider HUD shows more of the same name again.
        hud->setMaximumWidth(300);
        hud->showWithAnimated(false);
        EXPECT_GT(hud->bookmarkLabel()->text().size(), shown.size());
    }
}

TEST_F(PageHUDTest, StaysThreeSecondsFromTheLastShow) {
    hud->showWithAnimated(true);
    EXPECT_TRUE(hud->isShowing());
    host->advance(0.25);
    EXPECT_NEAR(shownOpacity(), 0.5, 0.02) << "half way into the fade-in";
    host->advance(1.75);  // 2 s
    hud->showWithAnimated(true);
    EXPECT_NEAR(shownOpacity(), 1.0, 1e-9) << "already up: no new fade";
    host->advance(2.9);  // 2.9 s after the second show
    EXPECT_TRUE(hud->isShowing());
    EXPECT_EQ(hud->alpha(), 1.0);
    host->advance(0.2);  // closed 0.1 s ago
    EXPECT_FALSE(hud->isShowing());
    host->advance(0.4);
    EXPECT_NEAR(shownOpacity(), 0.5, 0.02) << "half way out";

    // Shown again while it fades out: it fades in from where it is invisible.
    hud->showWithAnimated(true);
    EXPECT_TRUE(hud->isShowing());
    host->advanceFrames(1);
    EXPECT_LT(shownOpacity(), 0.1);
    host->advance(0.5);
    EXPECT_NEAR(shownOpacity(), 1.0, 1e-9);
    host->advance(3.0);
    EXPECT_FALSE(hud->isShowing());
    host->advance(1.0);
    EXPECT_NEAR(shownOpacity(), 0.0, 1e-9);
}

}  // namespace
