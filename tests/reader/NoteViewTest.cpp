/*
 * Tests note drawing through touch input on the host. NoteStage passes each touch phase to a
 * NoteView, which draws into a NoteData holding a 600 x 800 canvas shown through a source rect and
 * a scale. stage() resets the shared NoteConfig to pen 0, opaque red, width 8 and eraser 16 before
 * building the views. onScreen maps canvas points to screen points with the same frame-to-source
 * ratio the view uses, so strokes and pixel probes are written in canvas coordinates. The tests
 * check stored stroke points, widths and blend modes, pixels after erase, undo, redo and clear,
 * translucent crossings, tap dots, two-finger endings, and the discarding of open strokes.
 */
#include <gtest/gtest.h>

#include "reader/NoteData.h"
#include "reader/NotePathObject.h"
#include "reader/NoteView.h"
#include "reader/PenTool.h"
#include "reader/ReaderTestSupport.h"
#include "ui/Window.h"

using namespace korvane;

namespace {

// Stands in for the reading screen in note mode: takes the touches and passes them on to the note view.
class NoteStage : public ui::View {
public:
    // Multiple touch is on so that both fingers in the two-finger test reach the note view.
    explicit NoteStage(const gfx::Rect& frame) : ui::View(frame) { setMultipleTouchEnabled(true); }
    void touchesBegan(const ui::TouchSet& t, ui::Event* e) override { note->touchesBegan(t, e); }
    void touchesMoved(const ui::TouchSet& t, ui::Event* e) override { note->touchesMoved(t, e); }
    void touchesEnded(const ui::TouchSet& t, ui::Event* e) override { note->touchesEnded(t, e); }
    void touchesCancelled(const ui::TouchSet& t, ui::Event* e) override { note->touchesCancelled(t, e); }
    std::shared_ptr<NoteView> note;
};

// Counts the tracking callbacks; equal counts mean every tracking that began also ended.
class Tracking : public NoteViewDelegate {
public:
    void noteViewBeganTracking(NoteView&) override { ++began; }
    void noteViewEndedTracking(NoteView&) override { ++ended; }
    int began = 0, ended = 0;
};

constexpr std::uint32_t kWhite = 0xFFFFFFFF;
constexpr std::uint32_t kRed = 0xFFFF0000;

class NoteViewTest : public readertest::ScreenTest {
protected:
    // A page of white under a note view at frame showing src of a 600 x 800 canvas.
    void stage(host::DeviceKind kind, double scale, const gfx::Rect& frame, const gfx::Rect& src) {
        openScreen(kind, scale);
        config().setCurrentToolType(0);
        config().setPenColor(0, gfx::Color(1, 0, 0, 1));
        config().setPenSize(0, 8);
        config().setEraserSize(16);
        stageView = std::make_shared<NoteStage>(window->bounds());
        window->addSubview(stageView);
        note = std::make_shared<NoteData>(gfx::Size{600, 800});
        view = std::make_shared<NoteView>(frame);
        // The scale is frame over source on each axis: a 300 x 400 frame over a 600 x 800 source
        // gives 0.5 by 0.5.
        view->setScale(gfx::Size{frame.size.width / src.size.width, frame.size.height / src.size.height});
        view->setSrcRect(src);
        view->setDataSource(note);
        view->setDelegate(tracking);
        stageView->addSubview(view);
        stageView->note = view;
        host->runUntilIdle();
    }
    NoteConfig& config() { return NoteConfig::sharedConfig(); }
    // The screen point over a canvas point.
    gfx::Point onScreen(gfx::Point canvas) const {
        // For example, frame (0, 0, 320, 480) over source (100, 200, 160, 240) maps canvas (150,
        // 250) to screen (50 * 2, 50 * 2) = (100, 100).
        const gfx::Rect f = view->frame(), s = view->srcRect();
        return gfx::Point{f.origin.x + (canvas.x - s.origin.x) * f.size.width / s.size.width,
                          f.origin.y + (canvas.y - s.origin.y) * f.size.height / s.size.height};
    }
    void drawStroke(std::vector<gfx::Point> canvasPoints) {
        // One finger goes down on the first point, moves through the rest, then lifts.
        const int finger = host->touchDown(onScreen(canvasPoints[0]));
        for (size_t i = 1; i < canvasPoints.size(); ++i) host->touchMove(finger, onScreen(canvasPoints[i]));
        host->touchUp(finger);
        host->runUntilIdle();
    }
    std::uint32_t pixel(gfx::Point canvas) { return host->pixelAt(onScreen(canvas)); }
    std::shared_ptr<NotePathObject> strokeAt(size_t i) const {
        // Throws if there is no drawable at i; returns null if that drawable is not a path object.
        return std::dynamic_pointer_cast<NotePathObject>(note->drawables().at(i));
    }

    std::shared_ptr<NoteStage> stageView;
    std::shared_ptr<NoteView> view;
    std::shared_ptr<NoteData> note;
    std::shared_ptr<Tracking> tracking = std::make_shared<Tracking>();
};

// Whatever the screen scale, view size or zoom, a stroke lands on the same canvas points.
TEST_F(NoteViewTest, StrokesLandOnTheSamePagePointsAtEveryScaleAndZoom) {
    struct Case {
        const char* name;
        host::DeviceKind kind;
        double scale;
        gfx::Rect frame, src;
    } cases[] = {
        {"phone@1, whole page", host::DeviceKind::Phone, 1, gfx::Rect(10, 20, 300, 400), gfx::Rect(0, 0, 600, 800)},
        {"phone@2, whole page", host::DeviceKind::Phone, 2, gfx::Rect(10, 20, 300, 400), gfx::Rect(0, 0, 600, 800)},
        {"phone@2, zoomed in", host::DeviceKind::Phone, 2, gfx::Rect(0, 0, 320, 480), gfx::Rect(100, 200, 160, 240)},
        {"tablet@1, zoomed in", host::DeviceKind::Tablet, 1, gfx::Rect(0, 0, 768, 1024), gfx::Rect(100, 200, 192, 256)},
    };
    const std::vector<gfx::Point> canvas{{150, 250}, {200, 300}, {250, 350}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        stage(c.kind, c.scale, c.frame, c.src);
        drawStroke(canvas);
        ASSERT_EQ(note->drawables().size(), 1u);
        auto stroke = strokeAt(0);
        ASSERT_TRUE(stroke->path());
        const auto& points = stroke->path()->points();
        // With three input points the path holds four, because its start is stored twice.
        ASSERT_EQ(points.size(), 4u);  // the start twice: a tap alone leaves a dot
        const gfx::Point want[] = {canvas[0], canvas[0], canvas[1], canvas[2]};
        for (size_t i = 0; i < 4; ++i) {
            EXPECT_NEAR(points[i].x, want[i].x, 1e-6) << i;
            EXPECT_NEAR(points[i].y, want[i].y, 1e-6) << i;
        }
        EXPECT_EQ(stroke->path()->lineWidth(), 8);
        // A pen stroke replaces what lies under it rather than blending with it.
        EXPECT_EQ(stroke->blendMode(), gfx::BlendMode::Copy);
        EXPECT_EQ(pixel({200, 300}), kRed);
        // 20 canvas units above the line is well outside its half width of 4.
        EXPECT_EQ(pixel({200, 280}), kWhite);
        EXPECT_EQ(tracking->began, tracking->ended);
    }
}

TEST_F(NoteViewTest, EraseUndoRedoAndClearShowOnTheScreen) {
    stage(host::DeviceKind::Phone, 2, gfx::Rect(10, 20, 300, 400), gfx::Rect(0, 0, 600, 800));
    drawStroke({{100, 200}, {500, 200}});
    const gfx::Point crossing{300, 200}, aside{150, 200};
    EXPECT_EQ(pixel(crossing), kRed);

    config().setCurrentToolType(NoteConfig::kEraserToolType);
    drawStroke({{300, 100}, {300, 300}});
    ASSERT_EQ(note->drawables().size(), 2u);
    // The eraser is stored as a path of its own, with the Clear blend mode, the eraser size as
    // width and an opaque colour.
    EXPECT_EQ(strokeAt(1)->blendMode(), gfx::BlendMode::Clear);
    EXPECT_EQ(strokeAt(1)->path()->lineWidth(), 16);
    ASSERT_TRUE(strokeAt(1)->strokeColor());
    EXPECT_EQ(strokeAt(1)->strokeColor()->alpha, 1);
    // The eraser clears the note, not the page under it.
    EXPECT_EQ(pixel(crossing), kWhite);
    EXPECT_EQ(pixel(aside), kRed);

    struct Step {
        const char* name;
        void (NoteData::*act)();
        std::uint32_t atCrossing, aside;
    } steps[] = {
        {"undo the eraser", &NoteData::undoNote, kRed, kRed},
        {"undo the pen", &NoteData::undoNote, kWhite, kWhite},
        {"redo the pen", &NoteData::redoNote, kRed, kRed},
        {"redo the eraser", &NoteData::redoNote, kWhite, kRed},
        {"clear", &NoteData::clearNote, kWhite, kWhite},
        {"redo after clear", &NoteData::redoNote, kWhite, kWhite},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.name);
        ((*note).*s.act)();
        // The note data is changed directly, not through touches, so the view is refreshed before
        // its pixels are read.
        view->refresh();
        EXPECT_EQ(pixel(crossing), s.atCrossing);
        EXPECT_EQ(pixel(aside), s.aside);
    }
}

// A pen replaces what lies under it on the note: crossing strokes of a translucent pen do not
// darken each other.
TEST_F(NoteViewTest, TranslucentPenStrokesDoNotBuildUpWhereTheyCross) {
    // The source rect equals the frame, so canvas and screen points match one to one.
    stage(host::DeviceKind::Phone, 2, gfx::Rect(0, 0, 300, 400), gfx::Rect(0, 0, 300, 400));
    config().setPenColor(0, gfx::Color(1, 0, 0, 0.5));
    drawStroke({{50, 100}, {250, 100}});
    drawStroke({{150, 20}, {150, 200}});
    const std::uint32_t single = pixel({100, 100}), crossing = pixel({150, 100});
    EXPECT_NE(single, kWhite);
    EXPECT_NE(single, kRed);
    // Because of the Copy blend, where the strokes cross the colour equals that of a single
    // stroke.
    EXPECT_EQ(crossing, single);
}

TEST_F(NoteViewTest, ATapLeavesARoundDotOfThePenWidth) {
    stage(host::DeviceKind::Phone, 1, gfx::Rect(0, 0, 300, 400), gfx::Rect(0, 0, 300, 400));
    config().setPenSize(0, 20);
    host->tap(onScreen({100, 100}));
    host->runUntilIdle();
    ASSERT_EQ(note->drawables().size(), 1u);
    EXPECT_EQ(strokeAt(0)->path()->lineWidth(), 20);
    EXPECT_EQ(pixel({100, 100}), kRed);
    // A width of 20 gives a radius of 10, so 8 below the centre is inside the dot and 13 below is
    // outside.
    EXPECT_EQ(pixel({100, 108}), kRed);
    EXPECT_EQ(pixel({100, 113}), kWhite);
    // The corner at (108, 108) lies about 11.3 from the centre: inside a square of width 20 but
    // outside the circle.
    EXPECT_EQ(pixel({108, 108}), kWhite);  // round, not square
}

TEST_F(NoteViewTest, LiftingOneOfTwoFingersEndsBothStrokes) {
    stage(host::DeviceKind::Tablet, 1, gfx::Rect(0, 0, 600, 800), gfx::Rect(0, 0, 600, 800));
    const int a = host->newFinger(), b = host->newFinger();
    using F = ui::Application::FingerInput;
    host->touches({F{a, ui::TouchPhase::Began, {100, 100}}, F{b, ui::TouchPhase::Began, {300, 300}}});
    host->touches({F{a, ui::TouchPhase::Moved, {150, 100}}, F{b, ui::TouchPhase::Moved, {350, 300}}});
    // Finger a lifting stores both open strokes at once; b's later move and lift add nothing more.
    host->touches({F{a, ui::TouchPhase::Ended, {150, 100}}});
    EXPECT_EQ(note->drawables().size(), 2u);
    host->touches({F{b, ui::TouchPhase::Moved, {400, 300}}});
    host->touches({F{b, ui::TouchPhase::Ended, {400, 300}}});
    EXPECT_EQ(note->drawables().size(), 2u);
    auto* pen = dynamic_cast<PenTool*>(view->currentTool());
    ASSERT_TRUE(pen);
    EXPECT_FALSE(pen->isDrawing());
}

TEST_F(NoteViewTest, OpenStrokesGoWhenThePageMovesOrTheTouchIsCancelled) {
    stage(host::DeviceKind::Phone, 1, gfx::Rect(0, 0, 300, 400), gfx::Rect(0, 0, 300, 400));
    struct Case {
        const char* name;
        std::function<void(int finger)> interrupt;
    } cases[] = {
        {"page zoomed", [this](int) { view->setSrcRect(gfx::Rect(0, 0, 150, 200)); }},
        {"touch cancelled", [this](int finger) { host->touchCancel(finger); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The source rect is reset on every case because the zoom case changes it.
        view->setSrcRect(gfx::Rect(0, 0, 300, 400));
        const int finger = host->touchDown({50, 50});
        host->touchMove(finger, {200, 50});
        // The open stroke is drawn before it is stored.
        EXPECT_EQ(pixel({120, 50}), kRed);  // drawn while open
        c.interrupt(finger);
        host->touchUp(finger);
        host->runUntilIdle();
        // The zoom or the cancel throws the open stroke away, so the later lift stores nothing.
        EXPECT_TRUE(note->drawables().empty());
        // The 1:1 source rect is restored before the probe, so onScreen points at the same spot as
        // before.
        view->setSrcRect(gfx::Rect(0, 0, 300, 400));
        EXPECT_EQ(pixel({120, 50}), kWhite);
    }
}

}  // namespace
