/*
 * Draws control images once per key and screen scale and keeps them in a process-wide cache
 * guarded by a mutex, held while drawing.
 */
#include "ui/detail/ControlArt.h"

#include <cmath>
#include <map>
#include <mutex>

#include "ui/Screen.h"

namespace ui::detail {

gfx::ImagePtr drawnImage(const std::string& key, gfx::Size size, const std::function<void(gfx::Context&)>& draw) {
    static std::mutex mutex;
    static std::map<std::pair<std::string, double>, gfx::ImagePtr> cache;
    const double scale = Screen::mainScreen().scale();
    std::lock_guard lock(mutex);
    auto& slot = cache[{key, scale}];
    if (slot) return slot;
    // The pixel size rounds up: 10.3 points at scale 2 gives ceil(20.6) = 21 pixels.
    auto ctx = gfx::Context::createBitmap(int(std::ceil(size.width * scale)), int(std::ceil(size.height * scale)),
                                          scale, gfx::Origin::TopLeft);
    // A failed context leaves the slot empty, so a later call tries again.
    if (!ctx) return nullptr;
    draw(*ctx);
    slot = ctx->makeImage();
    return slot;
}

}  // namespace ui::detail
