/*
 * Checks several small dialog pieces: MessageViewSynchronous, which blocks a background thread
 * until its alert is answered and is refused on the main thread; IndicatorView's centred spinner;
 * GradientView's vertical fill; the DebugInfoView overlay and its periodic refresh; and
 * ProgressViewController's labels, button and delegate calls. Each test builds its own screen. The
 * synchronous dialog uses the real clock with a worker thread, while the others step the headless
 * host.
 */
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "dialogs/DebugInfoView.h"
#include "dialogs/DialogTestSupport.h"
#include "dialogs/GradientView.h"
#include "dialogs/IndicatorView.h"
#include "dialogs/MessageViewSynchronous.h"
#include "dialogs/ProgressViewController.h"
#include "fnd/RunLoop.h"
#include "ui/ActivityIndicatorView.h"
#include "ui/AlertView.h"
#include "ui/Button.h"
#include "ui/Label.h"
#include "ui/ProgressView.h"

using gfx::Point;
using gfx::Rect;

// show() runs on a worker thread and blocks it while the main thread pumps its run loop until the
// alert appears, answers it, then joins the worker. The alert carries a trailing Cancel after the
// given titles. Pressing Cancel, at index 2, must give index -1 and canceled, the same as a system
// cancel.
TEST(MessageViewSynchronous, ABackgroundThreadWaitsForTheAnswer) {
    struct Case {
        const char* name;
        int press;  // a button, or -1: the system cancels the alert
        int index;
        bool canceled;
    };
    const Case cases[] = {
        {"first title", 0, 0, false},
        {"second title", 1, 1, false},
        {"Cancel, the last button", 2, -1, true},
        {"cancelled by the system", -1, -1, true},
    };
    for (const Case& c : cases) {
        // The real clock, so a lost post cannot hang the test: the waits below time out.
        uitest::Screen s(host::HeadlessOptions{.manualClock = false});
        korvane::MessageViewSynchronous dialog("Remote Sync", "The file has changed.", {"Download", "Upload"});
        std::thread worker([&] { dialog.show(); });
        // At most 50 turns of up to 0.1 s each, about 5 s in all, waiting for the alert posted
        // from the worker thread.
        for (int turn = 0; turn < 50 && !ui::AlertView::frontAlert(); ++turn) fnd::RunLoop::main().runOnce(0.1);
        auto alert = ui::AlertView::frontAlert();
        ASSERT_TRUE(alert) << c.name;
        EXPECT_EQ(alert->title(), "Remote Sync");
        EXPECT_EQ(alert->buttonTitles(), (std::vector<std::string>{"Download", "Upload", "Cancel"}));
        if (c.press >= 0)
            alert->pressButton(c.press);
        else
            alert->cancelAlert();
        // join returns only once show() has come back on the worker, so the results read below are
        // final.
        worker.join();
        EXPECT_EQ(dialog.selectedButtonIndex(), c.index) << c.name;
        EXPECT_EQ(dialog.canceled(), c.canceled) << c.name;
    }
}

// Debug builds must abort with a message containing "main thread". Release builds must answer at
// once as cancelled with index -1.
TEST(MessageViewSynchronousDeathTest, RefusedOnTheMainThread) {
    uitest::Screen s;
    korvane::MessageViewSynchronous dialog("Title", "Message", {"A", "B"});
#ifdef NDEBUG
    // Answered at once as cancelled, without an alert that nobody waits for.
    dialog.show();
    EXPECT_TRUE(dialog.canceled());
    EXPECT_EQ(dialog.selectedButtonIndex(), -1);
    // runUntilIdle flushes anything posted to the main loop, so a late alert would show up in
    // frontAlert().
    s.host.runUntilIdle();
    EXPECT_FALSE(ui::AlertView::frontAlert());
#else
    EXPECT_DEATH(dialog.show(), "main thread");
#endif
}

TEST(IndicatorView, CentredHiddenAndSpinningWhenShown) {
    uitest::Screen s;
    // A 100x100 view centred on the point: (160,208) minus 50 gives origin (110,158), and the
    // spinner sits at the view's own centre (50,50).
    auto view = std::make_shared<korvane::IndicatorView>(Point(160, 208));
    EXPECT_EQ(view->frame(), Rect(110, 158, 100, 100));
    EXPECT_TRUE(view->isHidden());
    EXPECT_EQ(view->indicator()->center(), Point(50, 50));
    EXPECT_EQ(view->indicator()->style(), ui::ActivityIndicatorViewStyle::WhiteLarge);
    s.window->addSubview(view);
    view->showIndicator(true);
    EXPECT_FALSE(view->isHidden());
    EXPECT_TRUE(view->indicator()->isAnimating());
    // It keeps its size and its relative place when the screen view turns.
    s.window->setFrame(Rect(0, 0, 480, 320));
    EXPECT_EQ(view->frame().size, gfx::Size(100, 100));
    // Turning the window from 320x480 to 480x320 scales the free margins, not the view. Horizontal
    // free space goes from 220 to 380, so minX becomes 110*380/220 = 190. Vertical free space goes
    // from 380 to 220, so minY becomes 158*220/380, about 91.5.
    EXPECT_DOUBLE_EQ(view->frame().minX(), 110.0 * 380 / 220);
    EXPECT_DOUBLE_EQ(view->frame().minY(), 158.0 * 220 / 380);
    view->showIndicator(false);
    EXPECT_TRUE(view->isHidden());
    EXPECT_FALSE(view->indicator()->isAnimating());
}

TEST(GradientView, TopToBottom) {
    dialogtest::AppScreen s;
    auto view = std::make_shared<korvane::GradientView>(Rect(0, 0, 100, 200));
    s.window->addSubview(view);
    dialogtest::Frame grey(s.host);
    // Samples are taken half a point inside the top and bottom edges and at the middle, each
    // within a small tolerance.
    EXPECT_TRUE(uitest::near(grey.at(Point(50, 0.5)), 153, 153, 153, 3));
    EXPECT_TRUE(uitest::near(grey.at(Point(50, 100)), 77, 77, 77, 4));
    EXPECT_TRUE(uitest::near(grey.at(Point(50, 199.5)), 0, 0, 0, 3));
    // After new start and end colours, the same edges must read pure red at the top and pure blue
    // at the bottom.
    view->setStartColorWithRed(1, 0, 0);
    view->setEndColorWithRed(0, 0, 1);
    dialogtest::Frame coloured(s.host);
    EXPECT_TRUE(uitest::near(coloured.at(Point(10, 0.5)), 255, 0, 0, 3));
    EXPECT_TRUE(uitest::near(coloured.at(Point(10, 199.5)), 0, 0, 255, 3));
}

TEST(DebugInfoView, OpensOnceAndRefreshes) {
    // 3 MiB plus 512 KiB is 3,670,016 bytes, written as 3.50 with two decimals.
    EXPECT_EQ(korvane::DebugInfoView::debugText(3 * 1024 * 1024 + 512 * 1024),
              "DebugInfo\n\nFreeMem:       3.50 [MB]");
    dialogtest::AppScreen s;
    korvane::DebugInfoView::openDebugInfo();
    // The second open must not add a second overlay; one subview is expected.
    korvane::DebugInfoView::openDebugInfo();
    auto view = korvane::DebugInfoView::current();
    ASSERT_TRUE(view);
    EXPECT_EQ(s.window->subviews().size(), 1u);
    EXPECT_EQ(view->frame(), Rect(30, 30, 500, 500));
    EXPECT_FALSE(view->isUserInteractionEnabled());
    EXPECT_EQ(view->text(), "");
    s.host.advance(0.2);
    EXPECT_EQ(view->text().rfind("DebugInfo\n\nFreeMem: ", 0), 0u);
    view->setText("");
    // After the text is cleared, 0.9 s brings no refresh but 1.0 s in total does, so the text
    // refreshes about once a second.
    s.host.advance(0.9);
    EXPECT_EQ(view->text(), "");
    s.host.advance(0.1);
    EXPECT_NE(view->text(), "");
    korvane::DebugInfoView::closeDebugInfo();
    EXPECT_FALSE(korvane::DebugInfoView::current());
    EXPECT_TRUE(s.window->subviews().empty());
    // After closeDebugInfo the view's text stays empty even after 2 s, so the refresh stops with
    // the close.
    view->setText("");
    s.host.advance(2);
    EXPECT_EQ(view->text(), "");
}

namespace {
struct ProgressLog : korvane::ProgressViewDelegate {
    void progressViewDelegateDidFinish(korvane::ProgressViewController&) override { log.push_back("finished"); }
    void progressViewDelegateOnOK(korvane::ProgressViewController&) override { log.push_back("ok"); }
    void progressViewDelegateOnCancel(korvane::ProgressViewController&) override { log.push_back("cancel"); }
    std::vector<std::string> log;
};
}  // namespace

TEST(ProgressViewController, ReportsAndItsButton) {
    // The percentage is a whole number padded to three characters: 0.456 gives 46, written " 46
    // %", and 1 gives "100 %".
    EXPECT_EQ(korvane::progressPercentageText(0), "  0 %");
    EXPECT_EQ(korvane::progressPercentageText(0.456f), " 46 %");
    EXPECT_EQ(korvane::progressPercentageText(1), "100 %");
    // Without didFinish the button reads Cancel and a tap reports cancel. After didFinish it reads
    // Done, the spinner stops, and a tap reports finished then ok. Either way the tap dismisses
    // the modal controller.
    for (bool finish : {false, true}) {
        uitest::Screen s;
        auto root = std::make_shared<ui::ViewController>();
        s.window->setRootViewController(root.get());
        auto progress = std::make_shared<korvane::ProgressViewController>();
        ProgressLog log;
        progress->setDelegate(&log);
        root->presentModalViewController(progress, false);
        s.host.runUntilIdle();
        ASSERT_TRUE(progress->button && progress->indicator && progress->progressView);
        progress->didStart();
        EXPECT_TRUE(progress->indicator->isAnimating());
        progress->updateWithTitle("Generating Cache", "Page 12", 0.456f);
        EXPECT_EQ(progress->titleLabel->text(), "Generating Cache");
        EXPECT_EQ(progress->detailLabel->text(), "Page 12");
        EXPECT_FLOAT_EQ(float(progress->progressView->progress()), 0.456f);
        EXPECT_EQ(progress->percentageLabel->text(), " 46 %");
        EXPECT_EQ(progress->button->currentTitle(), "Cancel");
        if (finish) {
            progress->didFinish();
            EXPECT_EQ(progress->button->currentTitle(), "Done");
            EXPECT_FALSE(progress->indicator->isAnimating());
            EXPECT_TRUE(progress->isFinished());
        }
        Rect b = progress->button->convertRectTo(progress->button->bounds(), nullptr);
        s.host.tap(Point(b.midX(), b.midY()));
        s.host.advance(0.5);
        EXPECT_EQ(root->modalViewController(), nullptr);
        const std::vector<std::string> expected =
            finish ? std::vector<std::string>{"finished", "ok"} : std::vector<std::string>{"cancel"};
        EXPECT_EQ(log.log, expected);
        // Detaching the root controller lets the next pass start from an empty window.
        s.window->setRootViewController(nullptr);
    }
}
