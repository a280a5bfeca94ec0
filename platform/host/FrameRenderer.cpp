#include "host/FrameRenderer.h"

#include <cmath>

#include "ui/Application.h"
#include "ui/Compositor.h"
#include "ui/Screen.h"
#include "ui/Window.h"
#include "ui/detail/Animator.h"

namespace host {

namespace {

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
    if (ui::detail::Animator::shared().isRunning()) s.clockTime = ui::detail::Animator::shared().now();
    const ui::Screen& screen = ui::Screen::mainScreen();
    s.screen = screen.bounds();
    s.scale = screen.scale();
    s.statusBar = app.statusBarFrame();
    s.statusBarStyle = int(app.statusBarStyle());
    for (ui::Window* w : app.windows())
        if (!w->isHidden()) s.windows.push_back(w);
    return s;
}

bool FrameRenderer::frameIsDue() {
    Stamp now = stamp();
    return now.finishing || !(now == lastDrawn());
}

const FrameRenderer::Stamp& FrameRenderer::lastStamp() { return lastDrawn(); }

void FrameRenderer::render(gfx::Context& context) {
    ui::Application& app = ui::Application::shared();
    // Taken before drawing: a change made while drawing makes the next frame due.
    ui::Compositor::beginFrame();
    lastDrawn() = stamp();
    context.save();
    context.setFillColor(gfx::Color::black());
    context.fillRect(ui::Screen::mainScreen().bounds());
    context.restore();
    for (ui::Window* w : app.windows()) {
        if (w->isHidden()) continue;
        ui::Compositor::render(w->layer(), context);
    }
    drawStatusBar(context);
}

std::unique_ptr<gfx::Context> FrameRenderer::renderFrame() {
    const ui::Screen& screen = ui::Screen::mainScreen();
    gfx::Rect b = screen.bounds();
    double s = screen.scale();
    auto ctx = gfx::Context::createBitmap(int(std::lround(b.size.width * s)), int(std::lround(b.size.height * s)),
                                          s, true, gfx::Origin::TopLeft);
    if (ctx) render(*ctx);
    return ctx;
}

gfx::ImagePtr FrameRenderer::renderImage() {
    auto ctx = renderFrame();
    return ctx ? ctx->makeImage() : nullptr;
}

}  // namespace host
