/*
 * Drives one moving page. step turns the clock into clamped progress and passes it to the
 * subclass's calcAnimation. The two layer builders give subclasses their layer, copied from the
 * page image views with implicit animations off.
 */
#include "reader/PageTransitionPage.h"

#include <algorithm>
#include <cmath>

#include "engine/AsyncImageView.h"
#include "fnd/Clock.h"
#include "reader/PageTransitionGeometry.h"
#include "ui/Transaction.h"

namespace korvane {

float PageTransitionPage::progressAt(double now) const {
    const double elapsed = now - startTime_;
    // A zero or negative duration jumps straight to t = 1. Otherwise 0.15 s into a 0.3 s turn
    // gives t = 0.5.
    const float t = duration_ > 0 ? static_cast<float>(elapsed / duration_) : 1.0f;
    // A NaN progress is treated as the end.
    if (std::isnan(t)) return 1.0f;
    return std::clamp(t, 0.0f, 1.0f);
}

bool PageTransitionPage::step(double now) {
    calcAnimation(progressAt(now));
    return now - startTime_ > duration_;
}

bool PageTransitionPage::step() { return step(fnd::sharedClock()->now()); }

std::shared_ptr<ui::Layer> PageTransitionPage::layerForImageView(const AsyncImageView* view, bool doubleSided) {
    auto layer = ui::Layer::create();
    ui::Transaction::withoutActions([&] {
        layer->setDoubleSided(doubleSided);
        if (!view) return;
        layer->setContents(view->image());
        layer->setFrame(view->frame());
    });
    return layer;
}

std::shared_ptr<ui::Layer> PageTransitionPage::layerForSpread(const AsyncImageView* first,
                                                              const AsyncImageView* second) {
    auto container = ui::Layer::create();
    ui::Transaction::withoutActions([&] {
        container->setDoubleSided(false);
        const gfx::Rect a = first ? first->frame() : gfx::Rect(), b = second ? second->frame() : gfx::Rect();
        container->setFrame(spreadContainerFrame(a, b));
        // The container starts at the origin, so sublayers that keep the views' frames line up
        // with where those views sit.
        for (const AsyncImageView* view : {first, second})
            if (view) container->addSublayer(layerForImageView(view, true));
    });
    return container;
}

}  // namespace korvane
