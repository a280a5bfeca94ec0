#pragma once
#include <functional>
#include <string>

#include "gfx/Color.h"
#include "gfx/Context.h"
#include "gfx/Image.h"

namespace ui::detail {

// The blue of selected and "on" parts of the drawn controls.
inline constexpr gfx::Color kControlBlue{0.16, 0.45, 0.93, 1};
inline constexpr gfx::Color kControlTrackGrey{0.78, 0.79, 0.81, 1};
inline constexpr gfx::Color kControlEdge{0.45, 0.47, 0.5, 1};

// A picture of `size` points drawn at the main screen's scale by `draw` (y down), kept under
// `key` for that scale: the controls' default looks are drawn once per process and scale.
gfx::ImagePtr drawnImage(const std::string& key, gfx::Size size, const std::function<void(gfx::Context&)>& draw);

}  // namespace ui::detail
