/*
 * Turns a configuration dictionary into a colour, dividing integer components by 255 and clamping
 * every channel.
 */
#include "Mediator/MediatorColor.h"

#include <algorithm>
#include <cmath>

#include "Mediator/MediatorValueReaders.h"

namespace korvane {

namespace {

// NaN becomes 1.0 and everything else is clamped to 0..1, so red 300 gives 300/255 ≈ 1.18 → 1, and
// red -20 gives 0.
double clampUnit(double v) { return std::isnan(v) ? 1.0 : std::clamp(v, 0.0, 1.0); }

}  // namespace

std::optional<gfx::Color> mediatorColorWithDict(const fnd::Value& dict) {
    if (!dict.isDictionary()) return std::nullopt;
    int r = 0, g = 0, b = 0;
    if (!mediatorIntVal(&r, dict.find("red")) || !mediatorIntVal(&g, dict.find("green")) ||
        !mediatorIntVal(&b, dict.find("blue")))
        return std::nullopt;
    float alpha = 1.0f;
    float a = 0;
    // A missing or unreadable alpha leaves the colour opaque; a readable value replaces it, even
    // 0.
    if (mediatorFloatVal(&a, dict.find("alpha"))) alpha = a;
    return gfx::Color::rgba(clampUnit(r / 255.0), clampUnit(g / 255.0), clampUnit(b / 255.0),
                            clampUnit(alpha));
}

}  // namespace korvane
