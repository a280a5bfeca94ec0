/*
 * Tests a 2D drawing context built on cairo. It covers bitmap, surface-backed and recording
 * contexts, and how a y-up or y-down user space at a given scale maps onto bitmap memory whose
 * rows run from the top. It also covers the save/restore state stack, paths, fills, strokes, clips
 * and masks, gradients, images and shadows. Pixels are read back as 32-bit words with alpha in the
 * top byte and premultiplied colour, and compared exactly or channel by channel within a
 * tolerance. Helpers build bitmaps with a chosen origin and scale, and an image whose red top and
 * blue bottom reveal any flip.
 */
#include <gtest/gtest.h>

#include <cairo.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <vector>
#include <thread>

#include "gfx/Context.h"

using gfx::BlendMode;
using gfx::Color;
using gfx::Context;
using gfx::Image;
using gfx::ImagePtr;
using gfx::Origin;
using gfx::Point;
using gfx::Rect;
using gfx::Size;

namespace {

// Packed pixel words with alpha in the top byte, then red, green and blue; red and blue are the
// same colours given as components.
constexpr std::uint32_t kRed = 0xFFFF0000u, kBlue = 0xFF0000FFu, kWhite = 0xFFFFFFFFu;
const Color red = Color::rgba(1, 0, 0), blue = Color::rgba(0, 0, 1);

// Extracts the 8-bit channel at a bit shift; for example ch(kRed, 16) is 0xFF and ch(kRed, 0) is
// 0.
unsigned ch(std::uint32_t v, int shift) { return v >> shift & 0xFF; }

::testing::AssertionResult near(std::uint32_t got, std::uint32_t want, unsigned tol = 2) {
    // Each channel is compared on its own, so rounding or antialiasing up to tol per channel
    // passes, while any channel further off fails with both words printed in hex.
    for (int shift : {24, 16, 8, 0}) {
        if (std::abs(int(ch(got, shift)) - int(ch(want, shift))) > int(tol))
            return ::testing::AssertionFailure() << std::hex << "got 0x" << got << ", want 0x" << want;
    }
    return ::testing::AssertionSuccess();
}

// w and h count device pixels, and the user-space size is them divided by scale: 200×100 at scale
// 2 gives a 100×50 image.
std::unique_ptr<Context> bitmap(int w, int h, Origin o = Origin::BottomLeft, double scale = 1) {
    auto c = Context::createBitmap(w, h, scale, false, o);
    EXPECT_TRUE(c);
    return c;
}

// An image whose top half is red and bottom half blue (rows from the top).
ImagePtr redOverBlue(int w = 4, int h = 4) {
    // Rows run from the top in memory; with h = 4, rows 0–1 are red and rows 2–3 blue. The final
    // false marks the image as having no alpha.
    std::vector<std::uint8_t> px(std::size_t(w) * h * 4);
    auto* p = reinterpret_cast<std::uint32_t*>(px.data());
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) p[y * w + x] = y < h / 2 ? kRed : kBlue;
    return Image::fromARGB32(w, h, std::move(px), std::size_t(w) * 4, 1, false);
}

}  // namespace

TEST(ContextBitmap, DefaultUserSpaceIsYUpFromTheBottomLeft) {
    auto c = bitmap(100, 100);
    c->setFillColor(red);
    // In y-up space, device row = 100 − y, so the user square 0..10 lands in columns 0–9 and rows
    // 90–99.
    c->fillRect(Rect(0, 0, 10, 10));
    // The bottom-left pixels of the bitmap (rows counted from the top in memory).
    EXPECT_EQ(c->pixel(0, 99), kRed);
    EXPECT_EQ(c->pixel(9, 90), kRed);
    EXPECT_EQ(c->pixel(10, 95), 0u);
    EXPECT_EQ(c->pixel(5, 89), 0u);
    EXPECT_EQ(c->pixel(5, 5), 0u);
    EXPECT_TRUE(c->ctm().isIdentity());
    EXPECT_EQ(c->userToDevice(), gfx::AffineTransform(1, 0, 0, -1, 0, 100));
    // The snapshot has the same layout.
    ImagePtr img = c->makeImage();
    EXPECT_EQ(img->pixel(0, 99), kRed);
    EXPECT_EQ(img->pixel(0, 0), 0u);
}

TEST(ContextBitmap, ScaleAndTopLeftOrigin) {
    // At scale 2 the 10×10 user square covers 20×20 pixels at the bottom left, columns 0–19 and
    // rows 80–99.
    auto up = bitmap(200, 100, Origin::BottomLeft, 2);
    up->setFillColor(red);
    up->fillRect(Rect(0, 0, 10, 10));
    EXPECT_EQ(up->pixel(19, 99), kRed);
    EXPECT_EQ(up->pixel(19, 80), kRed);
    EXPECT_EQ(up->pixel(20, 99), 0u);
    EXPECT_EQ(up->pixel(0, 79), 0u);
    // ctm maps into a y-up device space, so for a y-up context it holds only the scale;
    // userToDevice is the one that maps to rows in memory.
    EXPECT_EQ(up->ctm(), gfx::AffineTransform(2, 0, 0, 2, 0, 0));
    EXPECT_EQ(up->makeImage()->size(), Size(100, 50));

    // With a top-left origin at scale 2, the same square covers pixels 0–19 on both axes from the
    // top.
    auto down = bitmap(200, 100, Origin::TopLeft, 2);
    down->setFillColor(red);
    down->fillRect(Rect(0, 0, 10, 10));
    EXPECT_EQ(down->pixel(0, 0), kRed);
    EXPECT_EQ(down->pixel(19, 19), kRed);
    EXPECT_EQ(down->pixel(20, 20), 0u);
    EXPECT_EQ(down->pixel(0, 99), 0u);
    // A y-down space looks flipped from the platform's device space.
    EXPECT_EQ(down->ctm(), gfx::AffineTransform(2, 0, 0, -2, 0, 100));
    EXPECT_EQ(down->userToDevice(), gfx::AffineTransform(2, 0, 0, 2, 0, 0));
}

TEST(ContextBitmap, RefusesUnreasonableSizes) {
    EXPECT_FALSE(Context::createBitmap(0, 10));
    EXPECT_FALSE(Context::createBitmap(10, -1));
    // A side longer than 20000 pixels is rejected; at 10000×10000 each side is allowed, but 4
    // bytes per pixel make 400,000,000 bytes in total.
    EXPECT_FALSE(Context::createBitmap(20001, 10));
    EXPECT_FALSE(Context::createBitmap(10000, 10000));  // 400 MB
    // A zero or NaN scale is rejected as well.
    EXPECT_FALSE(Context::createBitmap(10, 10, 0));
    EXPECT_FALSE(Context::createBitmap(10, 10, NAN));
    auto c = Context::createBitmap(3, 2);
    ASSERT_TRUE(c);
    // 3 pixels × 4 bytes gives 12 bytes per row, with no padding.
    EXPECT_EQ(c->bytesPerRow(), 12u);
    EXPECT_NE(c->data(), nullptr);
}

TEST(ContextBitmap, OpaqueBitmapsAndSnapshots) {
    auto c = Context::createBitmap(10, 10, 1, true);
    // An opaque bitmap starts as black with full alpha, not as transparent zero.
    EXPECT_EQ(c->pixel(5, 5), 0xFF000000u);
    c->setFillColor(Color::white(1));
    c->fillRect(Rect(0, 0, 10, 10));
    // makeImage takes a snapshot; drawing into c afterwards must not show in before.
    ImagePtr before = c->makeImage();
    EXPECT_FALSE(before->hasAlpha());
    c->clearRect(Rect(0, 0, 5, 10));
    ImagePtr after = c->makeImage();
    EXPECT_EQ(before->pixel(1, 1), kWhite);  // the snapshot did not change
    EXPECT_EQ(after->pixel(1, 1), 0xFF000000u);  // cleared reads as black in an opaque bitmap
    EXPECT_EQ(after->pixel(8, 1), kWhite);
}

TEST(ContextBitmap, ExistingSurfacesAndDirectPixelWrites) {
    // An RGB24 surface has no alpha channel; 20 pixels wide at scale 2 gives a user width of 10.
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 20, 10);
    auto c = Context::createForSurface(s, 2, Origin::TopLeft);
    cairo_surface_destroy(s);  // the context keeps its own reference
    ASSERT_TRUE(c);
    EXPECT_EQ(c->pixelWidth(), 20);
    c->setFillColor(red);
    // The 5×5 user square covers 10×10 pixels, so (9, 9) is inside and (10, 9) is outside.
    c->fillRect(Rect(0, 0, 5, 5));
    EXPECT_EQ(c->pixel(9, 9), kRed);
    EXPECT_EQ(c->pixel(10, 9) >> 24, 0xFFu);  // no alpha in such a surface: reads opaque
    EXPECT_FALSE(c->makeImage()->hasAlpha());
    // A null surface yields no context.
    EXPECT_FALSE(Context::createForSurface(nullptr, 1, Origin::TopLeft));

    auto b = bitmap(4, 4, Origin::TopLeft);
    std::uint32_t blueWord = kBlue;
    // Writes one blue pixel straight into the buffer at the start of row 3; dataChanged tells the
    // context about that outside write before it is read or drawn on again.
    std::memcpy(b->data() + b->bytesPerRow() * 3, &blueWord, 4);
    b->dataChanged();
    EXPECT_EQ(b->pixel(0, 3), kBlue);
    // This snapshot is taken before the red fill, so its column 3 stays transparent.
    ImagePtr img = b->makeImage();
    b->setFillColor(red);
    b->fillRect(Rect(2, 0, 2, 4));
    EXPECT_EQ(b->pixel(0, 3), kBlue);
    EXPECT_EQ(b->pixel(3, 3), kRed);
    EXPECT_EQ(img->pixel(3, 3), 0u);
}

// A record keeps no pixels, tells whether anything visible was drawn, and plays back into a
// bitmap exactly as the same drawing made directly.
TEST(ContextBitmap, RecordingsTellInkAndPlayBackLikeDirectDrawing) {
    struct Case {
        const char* what;
        std::function<void(Context&)> draw;
        bool ink;
    };
    // The first four cases draw nothing visible: nothing at all, a path that is never painted, a
    // fill beyond the 20×16 user area, and a fill outside the clip. The last three paint.
    const std::vector<Case> cases = {
        {"nothing", [](Context&) {}, false},
        {"a path that is never filled", [](Context& c) { c.addRect(Rect(1, 1, 5, 5)); }, false},
        {"a fill outside the bitmap", [](Context& c) { c.fillRect(Rect(40, 40, 5, 5)); }, false},
        {"a fill clipped away", [](Context& c) {
             c.clipToRect(Rect(0, 0, 2, 2));
             c.fillRect(Rect(10, 10, 5, 5));
         }, false},
        {"a fill", [](Context& c) { c.fillRect(Rect(2, 3, 5, 4)); }, true},
        {"a stroke with a shadow", [](Context& c) {
             c.setShadow(Size(2, 2), 2, Color::rgba(0, 0, 1, 0.5));
             c.setStrokeColor(red);
             c.strokeRect(Rect(4, 4, 8, 6), 2);
         }, true},
        {"an image and text", [](Context& c) {
             c.drawImageUpright(*redOverBlue(), Rect(1, 1, 6, 6));
             c.drawText("Hg", Point(8, 2), gfx::Font::systemFont(9));
         }, true},
    };
    for (const auto& k : cases) {
        for (double scale : {1.0, 2.0}) {
            // Sizes are given in pixels, as for bitmaps, so the user space stays 20×16 at both
            // scales.
            auto rec = Context::createRecording(int(20 * scale), int(16 * scale), scale, Origin::TopLeft);
            ASSERT_TRUE(rec);
            EXPECT_TRUE(rec->isRecording());
            // A recording holds no pixels: data is null, there is no image, and pixel reads 0.
            EXPECT_EQ(rec->data(), nullptr);
            EXPECT_FALSE(rec->makeImage());
            EXPECT_EQ(rec->pixel(1, 1), 0u);
            k.draw(*rec);
            EXPECT_EQ(rec->hasInk(), k.ink) << k.what;

            // The same drawing made directly and replayed into an identical bitmap must agree
            // within 1 per channel at every pixel; ASSERT stops at the first mismatch instead of
            // reporting hundreds.
            auto direct = bitmap(int(20 * scale), int(16 * scale), Origin::TopLeft, scale);
            k.draw(*direct);
            auto played = bitmap(int(20 * scale), int(16 * scale), Origin::TopLeft, scale);
            rec->replay(*played);
            for (int y = 0; y < played->pixelHeight(); ++y)
                for (int x = 0; x < played->pixelWidth(); ++x)
                    ASSERT_TRUE(near(played->pixel(x, y), direct->pixel(x, y), 1))
                        << k.what << " at " << x << ", " << y << " scale " << scale;
        }
    }
    // A zero-sized recording is refused just like a zero-sized bitmap.
    EXPECT_FALSE(Context::createRecording(0, 10, 1, Origin::TopLeft));
}

TEST(ContextState, CurrentContextStackIsPerThread) {
    EXPECT_EQ(Context::currentContext(), nullptr);
    auto a = bitmap(2, 2), b = bitmap(2, 2);
    Context::pushCurrent(*a);
    // currentContext is the top of the stack, so the later push wins.
    Context::pushCurrent(*b);
    EXPECT_EQ(Context::currentContext(), b.get());
    Context* seen = a.get();
    // Another thread has its own stack, which is empty.
    std::thread([&] { seen = Context::currentContext(); }).join();
    EXPECT_EQ(seen, nullptr);
    Context::popCurrent();
    EXPECT_EQ(Context::currentContext(), a.get());
    // Destroying a context removes it from this thread's stack without a popCurrent.
    a.reset();  // a dying context leaves the stack
    EXPECT_EQ(Context::currentContext(), nullptr);
    Context::popCurrent();  // harmless when empty
}

TEST(ContextState, SaveRestoreCoversColourTransformClipAndStyle) {
    auto c = bitmap(20, 20, Origin::TopLeft);
    c->setFillColor(red);
    c->save();
    c->setFillColor(blue);
    c->translateCTM(10, 0);
    c->clipToRect(Rect(0, 0, 5, 5));
    c->setAlpha(0.5);
    c->setBlendMode(BlendMode::Multiply);
    c->setLineWidth(7);
    // One restore undoes everything set since the matching save, including the clip and the
    // transform.
    c->restore();
    c->restore();  // unmatched: ignored
    EXPECT_EQ(c->fillColor(), red);
    EXPECT_EQ(c->alpha(), 1);
    EXPECT_EQ(c->blendMode(), BlendMode::Normal);
    EXPECT_EQ(c->lineWidth(), 1);  // the default
    EXPECT_TRUE(c->userToDevice().isIdentity());
    // The fill reaching the far corner proves that the 5×5 clip went away with the restore.
    c->fillRect(Rect(0, 0, 20, 20));
    EXPECT_EQ(c->pixel(19, 19), kRed);  // no clip left
}

TEST(ContextState, TransformsApplyInContextOrder) {
    auto c = bitmap(100, 100, Origin::TopLeft);
    c->translateCTM(50, 10);
    c->scaleCTM(2, 3);
    // Translating and then scaling maps user (x, y) to (2x + 50, 3y + 10).
    EXPECT_EQ(c->userToDevice(), gfx::AffineTransform(2, 0, 0, 3, 50, 10));
    c->setFillColor(red);
    c->fillRect(Rect(0, 0, 5, 5));  // -> device (50, 10) to (60, 25)
    // The device range is half-open, so column 60 and row 25 are the first pixels outside it.
    EXPECT_EQ(c->pixel(50, 10), kRed);
    EXPECT_EQ(c->pixel(59, 24), kRed);
    EXPECT_EQ(c->pixel(60, 24), 0u);
    EXPECT_EQ(c->pixel(59, 25), 0u);

    auto r = bitmap(100, 100, Origin::TopLeft);
    r->translateCTM(50, 50);
    r->rotateCTM(M_PI / 2);  // +x now points down the bitmap
    r->setFillColor(red);
    // After translating to (50, 50) and rotating by π/2, user (x, y) maps to device (50 − y, 50 +
    // x). The rect with x from 10 to 30 and y from −2 to 2 therefore covers columns 48–52 and rows
    // 60–80.
    r->fillRect(Rect(10, -2, 20, 4));
    EXPECT_EQ(r->pixel(50, 75), kRed);
    EXPECT_EQ(r->pixel(75, 50), 0u);

    auto k = bitmap(10, 10, Origin::TopLeft);
    k->concatCTM(gfx::AffineTransform::makeTranslation(3, 4));
    // A translation of (3, 4) in a y-down 10-pixel bitmap puts the origin at row 4, which is y =
    // 10 − 4 = 6 in the y-up device space that ctm describes.
    EXPECT_EQ(k->ctm().apply(Point(0, 0)), Point(3, 6));  // y-up device space of a 10 px bitmap
}

TEST(ContextState, SingularTransformDrawsNothingAndRecovers) {
    auto c = bitmap(10, 10);
    c->setFillColor(red);
    c->save();
    // A zero scale makes the transform singular; the fill, the image and the text then draw
    // nothing rather than failing.
    c->scaleCTM(0, 0);
    EXPECT_EQ(c->userToDevice().a, 0);
    c->fillRect(Rect(0, 0, 10, 10));
    c->drawImage(*redOverBlue(), Rect(0, 0, 10, 10));
    c->drawText("x", Rect(0, 0, 10, 10), gfx::Font::systemFont(8));
    EXPECT_EQ(c->pixel(5, 5), 0u);
    // restore brings back the invertible transform, so drawing works again.
    c->restore();
    c->setLineDash(0, {-1, 2});  // invalid dashes must not poison the context either
    // A negative line width is passed as well, and the later fill must still paint.
    c->setLineWidth(-3);
    c->fillRect(Rect(0, 0, 10, 10));
    EXPECT_EQ(c->pixel(5, 5), kRed);
}

TEST(ContextPaint, BlendModesCopyClearMultiplyAndAlpha) {
    auto c = bitmap(40, 10, Origin::TopLeft);
    c->setFillColor(blue);
    c->fillRect(Rect(0, 0, 40, 10));

    c->setFillColor(red.withAlpha(0.5));
    // Half-alpha red over opaque blue keeps full alpha, red 0x80 and about half of blue (0x7F),
    // giving 0xFF80007F.
    c->fillRect(Rect(0, 0, 10, 10));  // normal: blended
    c->setBlendMode(BlendMode::Copy);
    c->fillRect(Rect(10, 0, 10, 10));  // copy: replaces, alpha and all
    c->setBlendMode(BlendMode::Clear);
    // Clear leaves zero in every channel, alpha included.
    c->fillRect(Rect(20, 0, 10, 10));
    c->setBlendMode(BlendMode::Multiply);
    c->setFillColor(Color::rgba(1, 0, 1));
    // Multiply takes per-channel products, so magenta (1, 0, 1) times blue (0, 0, 1) is blue.
    c->fillRect(Rect(30, 0, 10, 10));

    EXPECT_TRUE(near(c->pixel(5, 5), 0xFF80007Fu));
    // Copy keeps the half alpha, and red is stored premultiplied as 0x80.
    EXPECT_TRUE(near(c->pixel(15, 5), 0x80800000u));
    EXPECT_EQ(c->pixel(25, 5), 0u);
    EXPECT_EQ(c->pixel(35, 5), kBlue);  // magenta x blue = blue

    auto a = bitmap(10, 10);
    // A global alpha of 0.5 scales opaque white to 0x80 in every premultiplied channel.
    a->setAlpha(0.5);
    a->setFillColor(Color::white(1));
    a->fillRect(Rect(0, 0, 10, 10));
    EXPECT_TRUE(near(a->pixel(5, 5), 0x80808080u));
    // Blend modes keep the platform's numbering.
    EXPECT_EQ(int(BlendMode::Clear), 16);
    EXPECT_EQ(int(BlendMode::Copy), 17);
    EXPECT_EQ(int(BlendMode::PlusLighter), 27);
}

TEST(ContextPaint, FillRulesStrokesAndPaths) {
    auto c = bitmap(100, 100, Origin::TopLeft);
    c->setFillColor(red);
    c->addRect(Rect(0, 0, 40, 40));
    c->addRect(Rect(10, 10, 20, 20));
    // Under the even-odd rule the inner square is covered twice and becomes a hole.
    c->eoFillPath();
    EXPECT_EQ(c->pixel(5, 5), kRed);
    EXPECT_EQ(c->pixel(20, 20), 0u);  // the hole
    EXPECT_TRUE(c->isPathEmpty());    // filling consumed the path
    c->addRect(Rect(50, 0, 40, 40));
    c->addRect(Rect(60, 10, 20, 20));
    // The nonzero rule fills the inner square as well.
    c->fillPath();
    EXPECT_EQ(c->pixel(70, 20), kRed);  // winding: no hole

    // Butt caps end at the end point, square caps go half the width beyond.
    auto s = bitmap(100, 20, Origin::TopLeft);
    s->setStrokeColor(blue);
    // A 4-wide line centred on y = 5 covers rows 3–6, so row 9 stays empty. Square caps reach 2
    // pixels before x = 10, so column 8 is painted only on the second line.
    s->setLineWidth(4);
    s->setLineCap(gfx::LineCap::Butt);
    s->strokeLineSegments({Point(10, 5), Point(90, 5)});
    s->setLineCap(gfx::LineCap::Square);
    s->strokeLineSegments({Point(10, 15), Point(90, 15)});
    EXPECT_EQ(s->pixel(50, 5), kBlue);
    EXPECT_EQ(s->pixel(8, 5), 0u);
    EXPECT_EQ(s->pixel(8, 15), kBlue);
    EXPECT_EQ(s->pixel(50, 9), 0u);

    // A dashed line leaves gaps.
    auto d = bitmap(100, 10, Origin::TopLeft);
    d->setStrokeColor(blue);
    d->setLineWidth(4);
    // A dash of 10 on and 10 off from x = 0 paints columns 0–9, leaves 10–19 empty and paints
    // 20–29.
    d->setLineDash(0, {10, 10});
    d->moveTo(0, 5);
    d->lineTo(100, 5);
    d->strokePath();
    EXPECT_EQ(d->pixel(5, 5), kBlue);
    EXPECT_EQ(d->pixel(15, 5), 0u);
    EXPECT_EQ(d->pixel(25, 5), kBlue);
}

TEST(ContextPaint, RectOperationsLeaveThePathUnderConstructionAlone) {
    auto c = bitmap(100, 100, Origin::TopLeft);
    c->moveTo(60, 60);
    c->lineTo(90, 60);
    c->lineTo(90, 90);
    c->lineTo(60, 90);
    c->closePath();
    c->setFillColor(blue);
    // Each of these whole-shape operations draws without consuming or extending the closed square
    // begun above, so the square can still be filled afterwards.
    c->fillRect(Rect(0, 0, 10, 10));
    c->strokeRect(Rect(20, 20, 10, 10));
    c->clearRect(Rect(0, 0, 2, 2));
    c->drawImage(*redOverBlue(), Rect(40, 0, 10, 10));
    c->drawLinearGradient(gfx::Gradient::make({red, red}), Point(0, 0), Point(1, 0));
    c->drawText("A", Point(0, 40), gfx::Font::systemFont(10));
    EXPECT_FALSE(c->isPathEmpty());
    Rect box = c->pathBoundingBox();
    EXPECT_EQ(box, Rect(60, 60, 30, 30));
    c->setFillColor(red);
    c->fillPath();
    EXPECT_EQ(c->pixel(75, 75), kRed);
}

TEST(ContextPaint, ArcsFollowTheYUpSenseOfClockwise) {
    auto c = bitmap(100, 100);
    // In y-up space, going counter-clockwise from angle 0 to π/2 runs from (90, 50) to (50, 90),
    // so the box spans 50–90 on both axes and the arc ends at (50, 90).
    c->addArc(50, 50, 40, 0, M_PI / 2, false);  // the short way, counter-clockwise
    Rect shortWay = c->pathBoundingBox();
    EXPECT_NEAR(shortWay.minX(), 50, 0.5);
    EXPECT_NEAR(shortWay.maxY(), 90, 0.5);
    EXPECT_NEAR(shortWay.minY(), 50, 0.5);
    ASSERT_TRUE(c->currentPoint());
    EXPECT_NEAR(c->currentPoint()->x, 50, 1e-6);
    EXPECT_NEAR(c->currentPoint()->y, 90, 1e-6);
    c->beginPath();
    // Going clockwise takes the long way through angles π and 3π/2, so the arc reaches x = 10 and
    // y = 10.
    c->addArc(50, 50, 40, 0, M_PI / 2, true);  // three quarters round
    Rect longWay = c->pathBoundingBox();
    EXPECT_NEAR(longWay.minX(), 10, 0.5);
    EXPECT_NEAR(longWay.minY(), 10, 0.5);

    // A rounded corner: the arc ends on the second line, one radius from the corner.
    c->beginPath();
    c->moveTo(10, 10);
    c->addArcToPoint(90, 10, 90, 90, 20);
    ASSERT_TRUE(c->currentPoint());
    EXPECT_NEAR(c->currentPoint()->x, 90, 1e-6);
    EXPECT_NEAR(c->currentPoint()->y, 30, 1e-6);
    Rect corner = c->pathBoundingBox();
    EXPECT_NEAR(corner.maxX(), 90, 0.5);
    EXPECT_NEAR(corner.minY(), 10, 0.5);
    // Collinear points just draw the line.
    c->beginPath();
    c->moveTo(0, 0);
    // When the three points are collinear no arc fits, so only a line to (10, 0) is added.
    c->addArcToPoint(10, 0, 20, 0, 5);
    EXPECT_EQ(*c->currentPoint(), Point(10, 0));
}

TEST(ContextPaint, EllipsesAndRoundedRects) {
    auto c = bitmap(100, 100, Origin::TopLeft);
    c->setFillColor(red);
    // The ellipse is centred at (50, 25) with semi-axes 50 and 25: (2, 2) lies outside the curve
    // near the corner, while (97, 25) lies inside near the right end.
    c->fillEllipseInRect(Rect(0, 0, 100, 50));
    EXPECT_EQ(c->pixel(50, 25), kRed);
    EXPECT_EQ(c->pixel(2, 2), 0u);
    EXPECT_EQ(c->pixel(97, 25), kRed);
    c->addRoundedRect(Rect(0, 60, 100, 40), 15);
    c->fillPath();
    EXPECT_EQ(c->pixel(50, 80), kRed);
    // The radius of 15 cuts away the corner pixel, while (20, 60) lies on the straight top edge
    // beyond the curve.
    EXPECT_EQ(c->pixel(0, 60), 0u);  // corner cut away
    EXPECT_EQ(c->pixel(20, 60), kRed);
    c->addRoundedRect(Rect(0, 0, 0, 0), 5);  // degenerate shapes add nothing and break nothing
    c->addEllipseInRect(Rect(5, 5, 0, 10));
    EXPECT_TRUE(c->isPathEmpty());
}

TEST(ContextClip, RectAndMask) {
    auto c = bitmap(100, 100, Origin::TopLeft);
    c->save();
    c->clipToRect(Rect(10, 10, 20, 20));
    // clipBoundingBox reports the clip in user units.
    EXPECT_EQ(c->clipBoundingBox(), Rect(10, 10, 20, 20));
    c->setFillColor(red);
    c->fillRect(Rect(0, 0, 100, 100));
    // The restore comes after the fill, so the clip shapes what was drawn but no longer limits
    // later drawing.
    c->restore();
    EXPECT_EQ(c->pixel(15, 15), kRed);
    EXPECT_EQ(c->pixel(5, 5), 0u);
    EXPECT_EQ(c->pixel(35, 35), 0u);

    // An opaque mask works by brightness; it is placed like an image (top row at maxY in y-up).
    std::vector<std::uint8_t> px(10 * 10 * 4);
    auto* p = reinterpret_cast<std::uint32_t*>(px.data());
    // The top five rows are white and the bottom five black; without alpha the mask works by
    // brightness.
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 10; ++x) p[y * 10 + x] = y < 5 ? kWhite : 0xFF000000u;
    ImagePtr topWhite = Image::fromARGB32(10, 10, px, 40, 1, false);
    auto m = bitmap(100, 100);  // y-up
    // In y-up space the mask's top row lands at maxY, the visual top, which is memory row 0, so
    // the upper rows show through.
    m->clipToMask(Rect(0, 0, 100, 100), *topWhite);
    m->setFillColor(blue);
    m->fillRect(Rect(0, 0, 100, 100));
    EXPECT_EQ(m->pixel(50, 10), kBlue);  // visual top shows
    EXPECT_EQ(m->pixel(50, 90), 0u);

    // A mask with alpha works by alpha; nested masks narrow each other; outside the rect nothing.
    ImagePtr half = Image::fromARGB32(2, 1, {0, 0, 0, 0x80, 0, 0, 0, 0xFF}, 8, 1, true);
    auto n = bitmap(100, 100, Origin::TopLeft);
    // Without interpolation the two mask pixels stay hard halves; smoothing would blend them near
    // column 40.
    n->setInterpolationQuality(gfx::InterpolationQuality::None);
    n->clipToMask(Rect(0, 0, 80, 100), *half);
    n->setFillColor(Color::white(1));
    n->fillRect(Rect(0, 0, 100, 100));
    EXPECT_TRUE(near(n->pixel(20, 50), 0x80808080u));
    EXPECT_EQ(n->pixel(60, 50), kWhite);
    EXPECT_EQ(n->pixel(90, 50), 0u);

    auto both = bitmap(100, 100, Origin::TopLeft);
    both->setInterpolationQuality(gfx::InterpolationQuality::None);
    both->save();
    both->clipToMask(Rect(0, 0, 80, 100), *half);
    // The second mask splits at 50 instead. At x = 20 both masks give half, so 0x40; at 45 the
    // first is full and the second half, so 0x80; at 60 both are full.
    both->clipToMask(Rect(0, 0, 100, 100), *half);
    both->setFillColor(Color::white(1));
    both->fillRect(Rect(0, 0, 100, 100));
    both->restore();
    EXPECT_TRUE(near(both->pixel(20, 50), 0x40404040u, 3));  // half of half
    EXPECT_TRUE(near(both->pixel(45, 50), 0x80808080u));     // full x half
    EXPECT_EQ(both->pixel(60, 50), kWhite);
    both->setFillColor(Color::white(1));
    // The restore dropped both masks, so a new fill reaches full white everywhere.
    both->fillRect(Rect(0, 0, 100, 100));  // restore dropped the masks
    EXPECT_EQ(both->pixel(20, 50), kWhite);
}

TEST(ContextGradient, EndColoursAndExtension) {
    gfx::Gradient g = gfx::Gradient::make({red, blue});
    auto full = bitmap(100, 10, Origin::TopLeft);
    // Red fades to blue across 100 pixels, so the midpoint is about half of each, 0xFF800080.
    full->drawLinearGradient(g, Point(0, 0), Point(100, 0));
    EXPECT_TRUE(near(full->pixel(0, 5), kRed, 4));
    EXPECT_TRUE(near(full->pixel(99, 5), kBlue, 4));
    EXPECT_TRUE(near(full->pixel(50, 5), 0xFF800080u, 4));

    // Without options, pixels before the start (x = 30) and after the end (x = 70) stay
    // transparent; each flag paints its own side in that end's colour.
    struct Case {
        unsigned options;
        std::uint32_t left, right;
    } cases[] = {
        {0, 0u, 0u},
        {gfx::kGradientDrawsBeforeStartLocation, kRed, 0u},
        {gfx::kGradientDrawsAfterEndLocation, 0u, kBlue},
        {gfx::kGradientDrawsBeforeStartLocation | gfx::kGradientDrawsAfterEndLocation, kRed, kBlue},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.options);
        auto ctx = bitmap(100, 10, Origin::TopLeft);
        ctx->drawLinearGradient(g, Point(30, 0), Point(70, 0), c.options);
        EXPECT_EQ(ctx->pixel(10, 5), c.left);
        EXPECT_EQ(ctx->pixel(90, 5), c.right);
        // The gradient changes by about 255/40 ≈ 6.4 per pixel, and pixel 31's centre lies 1.5
        // pixels in (about 10 off pure red), so a tolerance of 16 covers it.
        EXPECT_TRUE(near(ctx->pixel(31, 5), kRed, 16));
        EXPECT_TRUE(near(ctx->pixel(69, 5), kBlue, 16));
    }

    // Radial: centre in the start colour, the rim in the end colour, outside by the options.
    for (unsigned opts : {0u, unsigned(gfx::kGradientDrawsAfterEndLocation)}) {
        auto r = bitmap(100, 100);
        // The start radius is 0 and the end radius 40. (88, 50) lies 38 from the centre, close to
        // the rim, and (2, 2) lies outside the circle, so it is painted only with the after-end
        // option.
        r->drawRadialGradient(g, Point(50, 50), 0, Point(50, 50), 40, opts);
        EXPECT_TRUE(near(r->pixel(50, 50), kRed, 8));
        EXPECT_TRUE(near(r->pixel(50 + 38, 50), kBlue, 16));
        EXPECT_EQ(r->pixel(2, 2), opts ? kBlue : 0u);
    }
    // A gradient is clipped like any drawing.
    auto cl = bitmap(100, 10, Origin::TopLeft);
    // Only the left half is clipped in, so the blue end at column 75 never appears.
    cl->clipToRect(Rect(0, 0, 50, 10));
    cl->drawLinearGradient(g, Point(0, 0), Point(100, 0));
    EXPECT_EQ(cl->pixel(75, 5), 0u);
}

TEST(ContextImage, DrawImageFollowsThePlatformsOrientation) {
    ImagePtr img = redOverBlue();
    // y-up: upright.
    auto up = bitmap(20, 20);
    // In y-up space the image's top row is drawn at maxY, so red shows in the upper memory rows.
    up->drawImage(*img, Rect(0, 0, 20, 20));
    EXPECT_EQ(up->pixel(10, 2), kRed);
    EXPECT_EQ(up->pixel(10, 17), kBlue);
    // y-down: the plain call shows it mirrored, as the platform does; the upright call does not.
    auto down = bitmap(20, 20, Origin::TopLeft);
    // The plain call in y-down space shows the image flipped, so blue is at the top;
    // drawImageUpright undoes that flip in either space.
    down->drawImage(*img, Rect(0, 0, 20, 20));
    EXPECT_EQ(down->pixel(10, 2), kBlue);
    down->drawImageUpright(*img, Rect(0, 0, 20, 20));
    EXPECT_EQ(down->pixel(10, 2), kRed);
    up->drawImageUpright(*img, Rect(0, 0, 20, 20));
    EXPECT_EQ(up->pixel(10, 2), kRed);

    // Into a sub-rectangle, with alpha, and with nearest-neighbour sampling.
    auto part = bitmap(40, 40);
    part->setInterpolationQuality(gfx::InterpolationQuality::None);
    // The y-up rect from y = 10 to 30 covers memory rows 10–29. Red fills rows 10–19 and blue rows
    // 20–29, each at half alpha and premultiplied to 0x80.
    part->setAlpha(0.5);
    part->drawImage(*img, Rect(10, 10, 20, 20));  // y-up: bitmap rows 10..29
    EXPECT_EQ(part->pixel(5, 5), 0u);
    EXPECT_TRUE(near(part->pixel(20, 12), 0x80800000u));
    EXPECT_TRUE(near(part->pixel(20, 27), 0x80000080u));
    EXPECT_EQ(part->pixel(20, 35), 0u);
}

TEST(ContextShadow, ShadowFallsByTheOffsetInDefaultUserSpace) {
    for (Origin o : {Origin::BottomLeft, Origin::TopLeft}) {
        SCOPED_TRACE(int(o));
        auto c = bitmap(100, 100, o);
        // Down-right on the bitmap in both spaces.
        double dy = o == Origin::TopLeft ? 10 : -10;
        c->setShadow(Size(10, dy), 0, Color::rgba(0, 0, 0, 1));
        c->setFillColor(red);
        // In y-up space the rect from y = 50 to 80 maps to rows 100 − 80 = 20 through 49, the same
        // as in y-down space.
        Rect r = o == Origin::TopLeft ? Rect(20, 20, 30, 30) : Rect(20, 50, 30, 30);
        c->fillRect(r);  // bitmap rows 20..49 either way
        EXPECT_EQ(c->pixel(30, 30), kRed);
        // The shadow moved by (10, 10) covers 30–59 on both axes, so (55, 55) lies outside the red
        // and shows only black.
        EXPECT_EQ(c->pixel(55, 55), 0xFF000000u);  // shadow only
        EXPECT_EQ(c->pixel(15, 15), 0u);
        EXPECT_EQ(c->pixel(55, 15), 0u);
    }
    // Blur spreads it; the default colour is a third-alpha black; turning it off works.
    auto b = bitmap(100, 100, Origin::TopLeft);
    // With no colour given, the default shadow is black at a third of full alpha. A pixel 3
    // outside the rect gets some of the blur, but less than 85, which is a third of 255.
    b->setShadow(Size(0, 0), 10);
    b->setFillColor(red);
    b->fillRect(Rect(30, 30, 40, 40));
    std::uint32_t edge = b->pixel(27, 50);
    EXPECT_GT(ch(edge, 24), 0u);
    EXPECT_LT(ch(edge, 24), 85u);
    EXPECT_EQ(b->pixel(50, 50), kRed);
    // A null colour turns the shadow off, so nothing appears to the right of the new square.
    b->setShadow(Size(0, 0), 10, std::nullopt);
    b->fillRect(Rect(0, 90, 10, 10));
    EXPECT_EQ(b->pixel(12, 95), 0u);
}

TEST(ContextShadow, ShadowAndMaskTogether) {
    auto c = bitmap(100, 100, Origin::TopLeft);
    c->setInterpolationQuality(gfx::InterpolationQuality::None);
    // As the checks show, this opaque 2×1 mask stretched over the bitmap lets the left 50 columns
    // through and blocks the right half.
    ImagePtr leftHalf = Image::fromARGB32(2, 1, {255, 255, 255, 255, 0, 0, 0, 255}, 8, 1, false);
    c->clipToMask(Rect(0, 0, 100, 100), *leftHalf);
    c->setShadow(Size(10, 10), 0, Color::rgba(0, 0, 0, 1));
    c->setFillColor(red);
    // The red square covers 10–39 and its shadow 20–49, all inside the left half, so (45, 45) is
    // pure shadow.
    c->fillRect(Rect(10, 10, 30, 30));
    EXPECT_EQ(c->pixel(20, 20), kRed);
    EXPECT_EQ(c->pixel(45, 45), 0xFF000000u);
    // The second square and its shadow both lie in the blocked half, so neither appears.
    c->fillRect(Rect(60, 10, 30, 30));  // right half masked away, shadow included
    EXPECT_EQ(c->pixel(70, 20), 0u);
    EXPECT_EQ(c->pixel(95, 45), 0u);
}
