// The first- and last-page panels: their layout, one delegate operation per button, a touch on
// the overlay cancels, and a receiver without an operation is skipped.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "reader/FirstPageMenu.h"
#include "reader/LastPageMenu.h"
#include "reader/ReaderTestSupport.h"
#include "ui/Button.h"
#include "ui/Label.h"
#include "ui/Window.h"

using namespace korvane;

namespace pagemenustest {
namespace {

// Implements both menu delegates and records one word per operation. Both bookshelf operations
// record "library" and both cancels record "cancel", so the tests tell the two menus apart only by
// clearing `calls` between them.
struct Recorder : FirstPageMenuDelegate, LastPageMenuDelegate {
    void firstPageMenuOpenPreviousFile(FirstPageMenu&) override { calls.push_back("previous"); }
    void firstPageMenuJumpToLastPage(FirstPageMenu&) override { calls.push_back("last"); }
    void firstPageMenuBackToBookshelf(FirstPageMenu&) override { calls.push_back("library"); }
    void firstPageMenuCancel(FirstPageMenu&) override { calls.push_back("cancel"); }
    void lastPageMenuOpenNext(LastPageMenu&) override { calls.push_back("next"); }
    void lastPageMenuJumpToFirstPage(LastPageMenu&) override { calls.push_back("first"); }
    void lastPageMenuBackToBookshelf(LastPageMenu&) override { calls.push_back("library"); }
    void lastPageMenuCancel(LastPageMenu&) override { calls.push_back("cancel"); }
    std::vector<std::string> calls;
};

class PageMenusTest : public readertest::ScreenTest {
protected:
    // Collects the Button subviews of the panel's content view in subview order. The layout and
    // tap tests rely on that order running top to bottom.
    std::vector<std::shared_ptr<ui::Button>> buttons(PopupView& menu) {
        std::vector<std::shared_ptr<ui::Button>> found;
        for (const auto& v : menu.contentView()->subviews())
            if (auto b = std::dynamic_pointer_cast<ui::Button>(v)) found.push_back(b);
        return found;
    }
    // Returns the text of the first Label among the content view's subviews, or an empty string
    // when there is none.
    std::string title(PopupView& menu) {
        for (const auto& v : menu.contentView()->subviews())
            if (auto l = std::dynamic_pointer_cast<ui::Label>(v)) return l->text();
        return {};
    }
    // Converts the centre of the view's bounds into window coordinates before tapping, because the
    // host takes window points. Running until idle lets each tap's delegate call land before the
    // next tap, which keeps the recorded order.
    void tapCentre(const ui::View& view) {
        const gfx::Rect b = view.bounds();
        host->tap(view.convertPointTo(gfx::Point(b.size.width / 2, b.size.height / 2), window.get()));
        host->runUntilIdle();
    }
    // Both menus are built with this object's address, so the fixture must outlive them. It does,
    // because the menus are locals inside each test body.
    Recorder recorder;
};

// Panel numbers, worked: (320 - 280) / 2 = 20 and (480 - 210) / 2 = 135. The buttons sit 50 apart
// and are 46 tall, with 8 points on each side (8 + 264 + 8 = 280). The last button ends at 156 +
// 46 = 202, which leaves 8 below it.
TEST_F(PageMenusTest, PanelsHaveTheirTitleAndThreeButtonsInOrder) {
    auto last = std::make_shared<LastPageMenu>(&recorder);
    auto first = std::make_shared<FirstPageMenu>(&recorder);
    struct Case {
        PopupView* menu;
        std::string title;
        std::vector<std::string> titles;
    } cases[] = {{last.get(), "Reached the Last Page", {"Open Next File", "Jump to First Page", "Back to Library"}},
                 {first.get(), "No Previous Page", {"Open Previous File", "Jump to Last Page", "Back to Library"}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        // The cases hold raw pointers, so shared ownership is recovered through shared_from_this
        // before the window takes the panel.
        window->addSubview(std::static_pointer_cast<ui::View>(c.menu->shared_from_this()));
        EXPECT_EQ(title(*c.menu), c.title);
        const gfx::Rect panel = c.menu->contentView()->frame();
        EXPECT_EQ(panel.size, gfx::Size(280, 210));
        EXPECT_EQ(panel.origin, gfx::Point(20, 135)) << "centred on the 320 x 480 screen";
        auto list = buttons(*c.menu);
        ASSERT_EQ(list.size(), 3u);
        const double ys[] = {56, 106, 156};
        for (size_t i = 0; i < 3; ++i) {
            EXPECT_EQ(list[i]->titleForState(ui::kControlStateNormal).value_or(""), c.titles[i]);
            EXPECT_EQ(list[i]->frame(), gfx::Rect(8, ys[i], 264, 46));
        }
        // Removed so that the next case's panel is the only one in the window.
        c.menu->removeFromSuperview();
    }
}

TEST_F(PageMenusTest, EachButtonSendsOneOperationAndTheOverlayCancels) {
    auto last = std::make_shared<LastPageMenu>(&recorder);
    window->addSubview(last);
    host->runUntilIdle();
    for (const auto& b : buttons(*last)) tapCentre(*b);
    // The panel starts at (20, 135), so (10, 10) lies on the overlay.
    host->tap(gfx::Point(10, 10));  // the dimmed overlay, outside the panel
    host->runUntilIdle();
    EXPECT_EQ(recorder.calls, (std::vector<std::string>{"next", "first", "library", "cancel"}));
    EXPECT_EQ(last->superview(), window.get()) << "the panel never removes itself";
    last->removeFromSuperview();

    // Cleared so the second menu's words are not appended after the first menu's.
    recorder.calls.clear();
    auto first = std::make_shared<FirstPageMenu>(&recorder);
    window->addSubview(first);
    host->runUntilIdle();
    for (const auto& b : buttons(*first)) tapCentre(*b);
    // The panel ends at y 135 + 210 = 345, so y 470 is below it and on the overlay.
    host->tap(gfx::Point(300, 470));
    host->runUntilIdle();
    EXPECT_EQ(recorder.calls, (std::vector<std::string>{"previous", "last", "library", "cancel"}));
}

// Partial overrides only the cancel operation. Button taps must therefore reach nothing, rather
// than falling back to cancel.
TEST_F(PageMenusTest, AReceiverWithoutTheOperationIsSkipped) {
    struct Partial : LastPageMenuDelegate {
        void lastPageMenuCancel(LastPageMenu&) override { ++cancels; }
        int cancels = 0;
    } partial;
    auto last = std::make_shared<LastPageMenu>(&partial);
    window->addSubview(last);
    host->runUntilIdle();
    for (const auto& b : buttons(*last)) tapCentre(*b);
    EXPECT_EQ(partial.cancels, 0);
    // With no delegate at all, a tap on the overlay has no receiver and must not count a cancel.
    last->setDelegate(nullptr);
    host->tap(gfx::Point(10, 10));  // no receiver at all
    host->runUntilIdle();
    EXPECT_EQ(partial.cancels, 0);
}

}  // namespace
}  // namespace pagemenustest
