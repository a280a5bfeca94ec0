/*
 * Draws the device's screen into a graphics context and decides when a new frame is needed.
 * stamp() brings the windows up to date, then records everything a frame depends on: the
 * compositor's change generation, the animation clock, screen geometry, the status bar and the
 * visible windows in order. render() saves that stamp before drawing, and frameIsDue() compares a
 * fresh stamp against it. Drawing starts at the frontmost opaque window that covers the whole
 * screen, skipping the black fill and everything beneath it, and ends with the status bar.
 * renderFrame() and renderImage() wrap render() with a bitmap of the main screen's pixel size.
 */
#include "host/FrameRenderer.h"

#include <cmath>
#include <optional>
#include <vector>

#include "ui/Application.h"
#include "ui/Compositor.h"
#include "ui/Screen.h"
#include "ui/Window.h"
#include "ui/detail/Animator.h"

namespace host {

namespace {

// Fills the status bar's frame in the colour its style picks: white at 0.78 by default, black for
// BlackOpaque, white(0, 0.5) for BlackTranslucent. An empty frame draws nothing, and save/restore
// keeps the fill colour from reaching later drawing.
void drawStatusBar(gfx::Context& c) {
    const ui::Application& app = ui::Application::shared();
    gfx::Rect bar = app.statusBarFrame();
    if (bar.isEmpty()) return;
    gfx::Color color = gfx::Color::white(0.78);
    switch (app.statusBarStyle()) {
        case ui::StatusBarStyle::Default: break;
        case ui::StatusBarStyle::BlackOpaque: color = gfx::Color::black(); break;
        case ui::StatusBarStyle::BlackTranslucent: color = gfx::Color::white(0, 0.5); break;
    }
    c.save();
    c.setFillColor(color);
    c.fillRect(bar);
    c.restore();
}

// Whether the window covers the whole screen with an opaque background of its own, so that
// nothing drawn before it shows.
bool coversScreen(const ui::Window& w, const gfx::Rect& screen) {
    if (w.isHidden()) return false;
    const ui::Layer& layer = w.layer();
    if (!layer.animationEntries().empty()) return false;  // its look may be in motion
    const ui::LayerState s = layer.presentationState();
    if (s.hidden || s.opacity < 1 || !s.backgroundColor || s.backgroundColor->alpha < 1 || s.cornerRadius > 0)
        return false;
    // Only a scale plus a translation keeps the bounds an upright rectangle, so a non-affine
    // transform, or any shear or rotation (b or c not zero), counts as not covering.
    const gfx::Transform3D placed = s.toSuperlayer();
    if (!placed.isAffine()) return false;
    const gfx::AffineTransform a = placed.affine();
    if (a.b != 0 || a.c != 0) return false;
    return a.apply(s.bounds).contains(screen);
}

// A function-local static, so every host compares against the same last-drawn stamp.
FrameRenderer::Stamp& lastDrawn() {
    static FrameRenderer::Stamp s;
    return s;
}

}  // namespace

FrameRenderer::Stamp FrameRenderer::stamp() {
    ui::Application& app = ui::Application::shared();
    app.updateWindows();
    Stamp s;
    s.generation = ui::Compositor::changeGeneration();
    s.finishing = ui::Compositor::finishedLookDue();
    // clockTime stays 0 while nothing animates, so an idle animator does not make each stamp
    // differ.
    if (ui::detail::Animator::shared().isRunning()) s.clockTime = ui::detail::Animator::shared().now();
    const ui::Screen& screen = ui::Screen::mainScreen();
    s.screen = screen.bounds();
    s.scale = screen.scale();
    s.statusBar = app.statusBarFrame();
    s.statusBarStyle = int(app.statusBarStyle());
    // Windows are compared by pointer, so adding, hiding or reordering one changes the stamp.
    for (ui::Window* w : app.windows())
        if (!w->isHidden()) s.windows.push_back(w);
    return s;
}

bool FrameRenderer::frameIsDue() {
    Stamp now = stamp();
    // finishing forces a frame even when the stamps match, since the finished look appears only by
    // drawing again.
    return now.finishing || !(now == lastDrawn());
}

const FrameRenderer::Stamp& FrameRenderer::lastStamp() { return lastDrawn(); }

void FrameRenderer::render(gfx::Context& context) {
    ui::Application& app = ui::Application::shared();
    // Taken before drawing: a change made while drawing makes the next frame due.
    ui::Compositor::beginFrame();
    lastDrawn() = stamp();
    // The screen is black where no window lies; what an opaque full-screen window hides, the
    // black and the windows under it, is not drawn at all.
    const gfx::Rect screen = ui::Screen::mainScreen().bounds();
    const std::vector<ui::Window*> windows = app.windows();
    std::optional<std::size_t> cover;
    // Walks from the front window backward and stops at the first cover. With three windows where
    // index 1 covers, drawing starts at 1, and window 0 and the black fill are skipped.
    for (std::size_t i = windows.size(); i-- > 0 && !cover;)
        if (coversScreen(*windows[i], screen)) cover = i;
    if (!cover) {
        context.save();
        context.setFillColor(gfx::Color::black());
        context.fillRect(screen);
        context.restore();
    }
    // With no cover, value_or(0) draws every window, starting at the back.
    for (std::size_t i = cover.value_or(0); i < windows.size(); ++i) {
        if (windows[i]->isHidden()) continue;
        ui::Compositor::render(windows[i]->layer(), context);
    }
    drawStatusBar(context);
}

std::unique_ptr<gfx::Context> FrameRenderer::renderFrame() {
    const ui::Screen& screen = ui::Screen::mainScreen();
    gfx::Rect b = screen.bounds();
    double s = screen.scale();
    // The pixel size is points times scale, rounded: 320×480 points at scale 2 give 640×960.
    auto ctx = gfx::Context::createBitmap(int(std::lround(b.size.width * s)), int(std::lround(b.size.height * s)),
                                          s, true, gfx::Origin::TopLeft);
    if (ctx) render(*ctx);
    return ctx;
}

gfx::ImagePtr FrameRenderer::renderImage() {
    auto ctx = renderFrame();
    // Null when the bitmap could not be made.
    return ctx ? ctx->makeImage() : nullptr;
}

}  // namespace host
