// The pen note of a page tray on a headless phone, the tray inside a zooming scroll view as on
// the reading screen: strokes drawn through the note view land on page-image pixels at every
// zoom, the note is saved to its page's file and shows again when the page comes back, and the
// note's own operations show at once.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "engine/AsyncImageView.h"
#include "engine/ImageLoader.h"
#include "engine/PageBookSupport.h"
#include "reader/NoteConfig.h"
#include "reader/NoteData.h"
#include "reader/NotePathObject.h"
#include "reader/NoteView.h"
#include "reader/PageTrayView.h"
#include "reader/PageTrayViewDelegate.h"
#include "reader/ReaderTestSupport.h"
#include "ui/ScrollView.h"
#include "ui/Window.h"

using namespace korvane;
using gfx::Point;
using gfx::Rect;
using gfx::Size;

namespace pagetraynotetest {
namespace {

constexpr std::uint32_t kRed = 0xFFFF0000;

// Stands in for the reading screen in note mode: takes the touches over the page and passes them
// on to the tray's note view.
class NoteStage : public ui::View {
public:
    explicit NoteStage(const Rect& frame) : ui::View(frame) {}
    void touchesBegan(const ui::TouchSet& t, ui::Event* e) override { tray->noteView()->touchesBegan(t, e); }
    void touchesMoved(const ui::TouchSet& t, ui::Event* e) override { tray->noteView()->touchesMoved(t, e); }
    void touchesEnded(const ui::TouchSet& t, ui::Event* e) override { tray->noteView()->touchesEnded(t, e); }
    void touchesCancelled(const ui::TouchSet& t, ui::Event* e) override { tray->noteView()->touchesCancelled(t, e); }
    std::shared_ptr<PageTrayView> tray;
};

class Zooming : public ui::ScrollViewDelegate {
public:
    ui::View* viewForZoomingInScrollView(ui::ScrollView&) override { return zoomBase; }
    ui::View* zoomBase = nullptr;
};

// What the tray told its delegate, as "load 0", "release 0" (the page the slot showed).
class NoteWatcher : public PageTrayViewDelegate {
public:
    void pageTrayViewDidLoadNote(PageTrayView& tray, const std::shared_ptr<NoteData>& note) override {
        EXPECT_EQ(tray.noteData(), note);
        events.push_back("load " + std::to_string(tray.page()));
    }
    void pageTrayViewWillReleaseNote(PageTrayView& tray, const std::shared_ptr<NoteData>& note) override {
        EXPECT_EQ(tray.noteData(), note) << "told while the tray still has it";
        events.push_back("release " + std::to_string(tray.page()));
    }
    std::vector<std::string> events;
};

class PageTrayNoteTest : public readertest::ScreenTest {
protected:
    void SetUp() override {
        ScreenTest::SetUp();
        NoteConfig& config = NoteConfig::sharedConfig();
        config.setCurrentToolType(0);
        config.setPenColor(0, gfx::Color(1, 0, 0, 1));
        config.setPenSize(0, 9);

        book = docs("book.cbz");
        kvtest::writePageBook(book, {{480, 720}, {480, 720}});
        for (int page : {0, 1})
            ASSERT_TRUE(ImageLoader::initWithPath(book, page, ImageLoader::kSizeFullPage)->createImage());

        scroll = std::make_shared<ui::ScrollView>(window->bounds());
        scroll->setMaximumZoomScale(4);
        scroll->setDelegate(&zooming);
        zoomBase = std::make_shared<ui::View>(window->bounds());
        zooming.zoomBase = zoomBase.get();
        scroll->addSubview(zoomBase);
        scroll->setContentSize(window->bounds().size);
        tray = std::make_shared<PageTrayView>(window->bounds());
        tray->setDelegate(watcher);
        content = std::make_shared<AsyncImageView>(window->bounds());
        tray->setContentView(content);
        zoomBase->addSubview(tray);
        window->addSubview(scroll);
        stage = std::make_shared<NoteStage>(window->bounds());
        stage->tray = tray;
        window->addSubview(stage);
        host->runUntilIdle();
    }
    void TearDown() override {
        stage.reset();
        tray.reset();
        content.reset();
        zoomBase.reset();
        scroll.reset();
        ScreenTest::TearDown();
    }
    // As the reading screen shows a page: the image from its cache, laid out, then links and note.
    void showPage(int page) {
        tray->setContentPath(book, page, true);
        ASSERT_TRUE(tray->loadedImage());
        tray->layoutContentView();
        tray->loadLinks();
        host->runUntilIdle();
    }
    void zoomTo(double scale, Point offset) {
        scroll->setZoomScale(scale);
        scroll->setContentOffset(offset);
        tray->updateNoteViewFrame(*scroll);
        host->runUntilIdle();
    }
    // The screen point over a point of the page image (480 x 720 pixels laid over 320 x 480).
    Point onScreen(Point canvas) const {
        const Rect c = content->frame();
        return tray->convertPointTo(Point(c.origin.x + canvas.x * c.size.width / 480,
                                          c.origin.y + canvas.y * c.size.height / 720),
                                    nullptr);
    }
    void drawStroke(const std::vector<Point>& canvas) {
        const int finger = host->touchDown(onScreen(canvas[0]));
        for (size_t i = 1; i < canvas.size(); ++i) host->touchMove(finger, onScreen(canvas[i]));
        host->touchUp(finger);
        host->runUntilIdle();
    }
    // The point of the page image under a screen point.
    Point onCanvas(Point screen) const {
        const Rect c = content->frame();
        const Point p = tray->convertPointFrom(screen, nullptr);
        return Point((p.x - c.origin.x) * 480 / c.size.width, (p.y - c.origin.y) * 720 / c.size.height);
    }
    std::uint32_t pixel(Point canvas) { return host->pixelAt(onScreen(canvas)); }
    std::vector<Point> pointsOf(size_t stroke) const {
        auto object = std::dynamic_pointer_cast<NotePathObject>(tray->noteData()->drawables().at(stroke));
        return object && object->path() ? object->path()->points() : std::vector<Point>();
    }
    std::string noteFile() const { return *tray->noteDataFileName(); }

    std::string book;
    Zooming zooming;
    std::shared_ptr<ui::ScrollView> scroll;
    std::shared_ptr<ui::View> zoomBase;
    std::shared_ptr<PageTrayView> tray;
    std::shared_ptr<AsyncImageView> content;
    std::shared_ptr<NoteStage> stage;
    std::shared_ptr<NoteWatcher> watcher = std::make_shared<NoteWatcher>();
};

void expectPoints(const std::vector<Point>& got, const std::vector<Point>& want) {
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) {
        EXPECT_NEAR(got[i].x, want[i].x, 1e-6) << i;
        EXPECT_NEAR(got[i].y, want[i].y, 1e-6) << i;
    }
}

TEST_F(PageTrayNoteTest, StrokesLandOnTheSamePagePixelsAtEveryZoom) {
    showPage(0);
    ASSERT_TRUE(tray->noteData());
    EXPECT_FALSE(tray->noteView()->isHidden());
    EXPECT_EQ(tray->noteData()->canvasSize(), Size(480, 720)) << "a new note is the size of the page image";

    const struct {
        const char* name;
        double zoom;
        Point offset;
    } cases[] = {
        {"zoom 1", 1, Point(0, 0)},
        {"zoom 2, top left", 2, Point(0, 0)},
        {"zoom 2, middle", 2, Point(150, 260)},
        {"zoom 3.5, bottom right", 3.5, Point(800, 1200)},
    };
    Point firstMid;  // a point of the first stroke, checked at every zoom
    for (size_t i = 0; i < std::size(cases); ++i) {
        const auto& c = cases[i];
        SCOPED_TRACE(c.name);
        zoomTo(c.zoom, c.offset);
        if (c.zoom > 1) {
            EXPECT_LT(tray->noteView()->srcRect().size.width, 480) << "only the part on screen";
        }
        // A stroke across the part of the page on screen.
        const Point topLeft = onCanvas(Point(0, 0)), bottomRight = onCanvas(Point(320, 480));
        auto at = [&](double fx, double fy) {
            return Point(topLeft.x + fx * (bottomRight.x - topLeft.x), topLeft.y + fy * (bottomRight.y - topLeft.y));
        };
        const std::vector<Point> stroke{at(0.1, 0.3), at(0.3, 0.4), at(0.6, 0.5), at(0.9, 0.4)};
        if (i == 0) firstMid = at(0.45, 0.45);
        drawStroke(stroke);
        ASSERT_EQ(tray->noteData()->drawables().size(), i + 1);
        expectPoints(pointsOf(i), {stroke[0], stroke[0], stroke[1], stroke[2], stroke[3]});

        // The first stroke shows where it was drawn, wherever that is on screen now.
        if (window->bounds().contains(onScreen(firstMid))) {
            EXPECT_EQ(pixel(firstMid), kRed);
        } else {
            EXPECT_EQ(i, std::size(cases) - 1) << "only the last case leaves it off screen";
        }
    }
}

TEST_F(PageTrayNoteTest, TheNoteIsSavedAndShowsAgainWhenThePageComesBack) {
    showPage(0);
    const std::string page0 = noteFile();
    const std::vector<Point> stroke{Point(100, 200), Point(300, 200)};
    drawStroke(stroke);
    EXPECT_TRUE(tray->noteData()->dirty());
    tray->saveNote();
    ASSERT_TRUE(std::filesystem::exists(page0));
    EXPECT_FALSE(tray->noteData()->dirty());
    EXPECT_EQ(NoteData::load(page0)->canvasSize(), Size(480, 720));

    // The slot is reused for the next page: the note goes, the next page's (none yet) comes.
    zoomTo(2, Point(100, 100));
    tray->setContentPath(book, 1, true);
    EXPECT_FALSE(tray->noteData());
    EXPECT_TRUE(tray->noteView()->isHidden());
    EXPECT_FALSE(tray->loadedNote());
    showPage(1);
    tray->updateNoteViewFrame(*scroll);
    ASSERT_TRUE(tray->noteData());
    EXPECT_TRUE(tray->noteData()->drawables().empty());
    EXPECT_EQ(kvtest::pageOfColour(pixel(Point(200, 200))), 1);
    tray->saveNote();
    EXPECT_FALSE(std::filesystem::exists(noteFile())) << "an untouched page gets no file";

    // And back, still zoomed: the stroke shows where it was drawn.
    tray->setContentPath(book, 0, true);
    showPage(0);
    tray->updateNoteViewFrame(*scroll);
    ASSERT_TRUE(tray->noteData());
    ASSERT_EQ(tray->noteData()->drawables().size(), 1u);
    expectPoints(pointsOf(0), {stroke[0], stroke[0], stroke[1]});
    EXPECT_EQ(pixel(Point(200, 200)), kRed);
    EXPECT_EQ(tray->noteData()->undoableCount(), 0) << "what was saved cannot be undone";

    EXPECT_EQ(watcher->events, (std::vector<std::string>{"load 0", "release 1", "load 1", "release 0", "load 0"}))
        << "the page the slot shows when it lets a note go is already the next one";
    tray->removeFromSuperview();
    stage->tray.reset();
    tray.reset();
    EXPECT_EQ(watcher->events.back(), "release 0") << "a tray that goes lets its note go";
}

TEST_F(PageTrayNoteTest, ANoteGoesBackToThePageItWasDrawnOn) {
    showPage(0);
    const std::string page0 = noteFile();
    drawStroke({Point(100, 100), Point(200, 100)});
    // Something loads another page into the content view behind the tray's back.
    content->loadImageWithPath(book, 1, true, ImageLoader::kSizeFullPage);
    ASSERT_EQ(tray->page(), 1);
    tray->saveNote();
    EXPECT_TRUE(std::filesystem::exists(page0));
    EXPECT_FALSE(std::filesystem::exists(noteFile()));
}

TEST_F(PageTrayNoteTest, UndoRedoAndClearShowAtOnceAndAClearedNoteLosesItsFile) {
    showPage(0);
    const Point a(100, 150), b(100, 450);
    drawStroke({a, Point(300, 150)});
    drawStroke({b, Point(300, 450)});
    tray->saveNote();
    const std::string file = noteFile();
    ASSERT_TRUE(std::filesystem::exists(file));
    drawStroke({Point(100, 600), Point(300, 600)});

    const struct {
        const char* name;
        void (PageTrayView::*act)();
        bool aShows, bShows, thirdShows;
    } steps[] = {
        {"undo", &PageTrayView::undoNote, true, true, false},
        {"undo past the save does nothing", &PageTrayView::undoNote, true, true, false},
        {"redo", &PageTrayView::redoNote, true, true, true},
        {"clear", &PageTrayView::clearNote, false, false, false},
        {"redo after clear does nothing", &PageTrayView::redoNote, false, false, false},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.name);
        ((*tray).*s.act)();
        host->runUntilIdle();
        EXPECT_EQ(pixel(a) == kRed, s.aShows);
        EXPECT_EQ(pixel(b) == kRed, s.bShows);
        EXPECT_EQ(pixel(Point(100, 600)) == kRed, s.thirdShows);
    }
    tray->saveNote();
    EXPECT_FALSE(std::filesystem::exists(file));

    // A slot without a page has no note, and its operations do nothing.
    tray->setContentPath(std::nullopt, 0, true);
    tray->loadNote();
    EXPECT_FALSE(tray->noteData());
    tray->undoNote();
    tray->saveNote();
}

}  // namespace
}  // namespace pagetraynotetest
