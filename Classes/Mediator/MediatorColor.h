#pragma once
#include <optional>

#include "fnd/Value.h"
#include "gfx/Color.h"

namespace korvane {

// A configuration colour from {"red", "green", "blue"} (integers 0-255) and an optional "alpha"
// (a fraction 0-1). nullopt when a component is missing or unreadable. Components outside their
// range are clamped.
std::optional<gfx::Color> mediatorColorWithDict(const fnd::Value& dict);

}  // namespace korvane
