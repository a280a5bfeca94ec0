// Frame costs of the compositor: a screen of plain views, and a page turned in perspective
// (pixman's projective path) against the same page drawn flat (cairo's affine path).
#include <benchmark/benchmark.h>

#include <cmath>

#include "host/FrameRenderer.h"
#include "host/HeadlessHost.h"
#include "ui/Layer.h"
#include "ui/Screen.h"
#include "ui/Transaction.h"
#include "ui/View.h"
#include "ui/Window.h"

namespace {

struct Scene {
    explicit Scene(host::DeviceKind kind) : host(host::HeadlessOptions{kind, 2}) {
        ui::Application::shared().setStatusBarHidden(true);
        window = std::make_shared<ui::Window>(ui::Screen::mainScreen().bounds());
        window->setBackgroundColor(gfx::Color::white(1));
        window->makeKeyAndVisible();
    }
    host::HeadlessHost host;
    std::shared_ptr<ui::Window> window;
};

void BM_FrameOfPlainViews(benchmark::State& state) {
    Scene s(host::DeviceKind::Phone);
    for (int i = 0; i < 40; ++i) {
        auto v = std::make_shared<ui::View>(gfx::Rect(8 * (i % 5), 11 * i, 300, 40));
        v->setBackgroundColor(gfx::Color(0.1 * (i % 10), 0.5, 1 - 0.02 * i, 0.8));
        s.window->addSubview(v);
    }
    s.host.runUntilIdle();
    auto ctx = gfx::Context::createBitmap(640, 960, 2, true, gfx::Origin::TopLeft);
    for (auto _ : state) {
        host::FrameRenderer::render(*ctx);
        benchmark::DoNotOptimize(ctx->data());
    }
}
BENCHMARK(BM_FrameOfPlainViews)->Unit(benchmark::kMillisecond);

// A 600 x 800 point page (1200 x 1600 pixels) on a tablet at scale 2, turned by the angle given
// in degrees (0: flat, drawn by cairo).
void BM_PageTurnedInPerspective(benchmark::State& state) {
    Scene s(host::DeviceKind::Tablet);
    auto hostView = std::make_shared<ui::View>(ui::Screen::mainScreen().bounds());
    s.window->addSubview(hostView);
    gfx::Transform3D p;
    p.m34 = -0.0005;
    hostView->layer().setSublayerTransform(p);
    auto page = ui::Layer::create();
    page->setBounds(gfx::Rect(0, 0, 600, 800));
    page->setPosition(gfx::Point(384, 512));
    page->setContents(gfx::Image::filled(1200, 1600, gfx::Color(0.8, 0.2, 0.2).argb32(), 2));
    page->setTransform(gfx::Transform3D::makeRotation(state.range(0) * M_PI / 180, 0, 1, 0));
    hostView->layer().addSublayer(page);
    s.host.runUntilIdle();
    auto ctx = gfx::Context::createBitmap(1536, 2048, 2, true, gfx::Origin::TopLeft);
    for (auto _ : state) {
        host::FrameRenderer::render(*ctx);
        benchmark::DoNotOptimize(ctx->data());
    }
}
BENCHMARK(BM_PageTurnedInPerspective)->Arg(0)->Arg(30)->Arg(60)->Unit(benchmark::kMillisecond);

void BM_TapThroughADeepHierarchy(benchmark::State& state) {
    Scene s(host::DeviceKind::Phone);
    ui::View* parent = s.window.get();
    for (int i = 0; i < 30; ++i) {
        auto v = std::make_shared<ui::View>(gfx::Rect(1, 1, 300, 460));
        parent->addSubview(v);
        parent = v.get();
    }
    for (auto _ : state) {
        s.host.tap(gfx::Point(100, 100));
        s.host.advance(0.5);  // keep taps from counting up
    }
}
BENCHMARK(BM_TapThroughADeepHierarchy)->Unit(benchmark::kMicrosecond);

}  // namespace
