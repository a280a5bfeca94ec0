#include "host/FrameRenderer.h"

#include <cmath>

#include "ui/Application.h"
#include "ui/Compositor.h"
#include "ui/Screen.h"
#include "ui/Window.h"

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

}  // namespace

void FrameRenderer::render(gfx::Context& context) {
    ui::Application& app = ui::Application::shared();
    app.updateWindows();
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
