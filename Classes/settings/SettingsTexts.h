#pragma once
#include "gfx/Color.h"

namespace korvane {

// The colour of a chosen value in the settings tables (checked rows, values beside titles).
inline constexpr gfx::Color kSettingsValueColor = gfx::Color::rgba(0.22, 0.33, 0.53, 1.0);

}  // namespace korvane
