/*
 * Keeps at most one free-memory panel on the main window, held in a function-local static so the
 * static open and close calls can find it. Opening adds the label, then a one-shot 0.2 s timer
 * fills it and starts a repeating 1 s timer. Both timers hold only a weak reference, so a panel
 * that has been dropped is not kept alive by them.
 */
#include "dialogs/DebugInfoView.h"

#include "core/AppWindow.h"
#include "core/PathUtils.h"
#include "fnd/Log.h"
#include "fnd/RunLoop.h"
#include "ui/Window.h"

namespace korvane {

namespace {
std::shared_ptr<DebugInfoView>& openView() {
    static std::shared_ptr<DebugInfoView> view;
    return view;
}
}  // namespace

std::string DebugInfoView::debugText(std::uint64_t freeBytes) {
    // Converts bytes to megabytes: 3145728 bytes prints as 3.00, right-aligned in ten characters.
    return "DebugInfo\n\n" + fnd::format("FreeMem: %10.2f [MB]", double(freeBytes) / 1024.0 / 1024.0);
}

DebugInfoView::DebugInfoView() : ui::Label(gfx::Rect(30, 30, 500, 500)) {
    setUserInteractionEnabled(false);
    setTextColor(gfx::Color::whiteColor());
    setBackgroundColor(gfx::Color::rgba(0, 0, 1, 0.3));
    setOpaque(false);
    setNumberOfLines(40);
    setLineBreakMode(gfx::LineBreakMode::WordWrap);
}

DebugInfoView::~DebugInfoView() {
    if (firstTimer_) firstTimer_->invalidate();
    if (timer_) timer_->invalidate();
}

void DebugInfoView::update() { setText(debugText(getFreeMemory())); }

std::shared_ptr<DebugInfoView> DebugInfoView::current() { return openView(); }

void DebugInfoView::openDebugInfo() {
    // A panel still on a window counts as open; one whose window is gone is closed here and
    // replaced.
    if (openView() && openView()->window()) return;
    closeDebugInfo();  // one left on a window that is gone
    auto window = getAppWindow();
    if (!window) return;
    auto view = std::make_shared<DebugInfoView>();
    window->addSubview(view);
    openView() = view;
    std::weak_ptr<DebugInfoView> weak = view;
    view->firstTimer_ = fnd::Timer::scheduled(0.2, false, [weak](fnd::Timer&) {
        auto self = weak.lock();
        if (!self) return;
        self->update();
        // The repeating timer is created inside the first one, so it exists only after the first
        // update has run.
        self->timer_ = fnd::Timer::scheduled(1.0, true, [weak](fnd::Timer&) {
            if (auto s = weak.lock()) s->update();
        });
    });
}

void DebugInfoView::closeDebugInfo() {
    auto view = std::move(openView());
    // The static is empty before the timers stop and the view is removed, so current() already
    // reports null.
    openView() = nullptr;
    if (!view) return;
    if (view->firstTimer_) view->firstTimer_->invalidate();
    if (view->timer_) view->timer_->invalidate();
    view->removeFromSuperview();
}

}  // namespace korvane
