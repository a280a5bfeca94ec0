#pragma once
#include <string>

#include "fnd/Localization.h"
#include "gfx/Color.h"

namespace korvane {

// The colour of a chosen value in the settings tables (checked rows, values beside titles).
inline constexpr gfx::Color kSettingsValueColor = gfx::Color::rgba(0.22, 0.33, 0.53, 1.0);

// The application's legal notice, shown below the last section of the settings.
inline std::string legalNotice() {
    return fnd::L("Korvane reads PDF, ZIP and RAR books.\nCopyright \u00a9 the Korvane developers.");
}

}  // namespace korvane
