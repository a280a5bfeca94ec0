/*
 * Reads and writes the pen settings in the stored preferences at every call, and serves the
 * palette and sizes from fixed tables. The shared instance keeps no state of its own. Every index
 * is clamped into its table first, so 7 against a count of 3 becomes 2 and -1 becomes 0.
 */
#include "reader/NoteConfig.h"

#include <algorithm>
#include <string>

#include "core/Preferences.h"

namespace korvane {

namespace {

// Red, green, blue and alpha on 0 to 255; getPalettePenColor divides each by 255.
constexpr std::array<std::array<int, 4>, 11> kPalette{{
    {0, 182, 223, 90},
    {97, 220, 68, 90},
    {255, 231, 41, 90},
    {255, 156, 63, 90},
    {255, 82, 91, 90},
    {255, 3, 160, 90},
    {220, 22, 180, 90},
    {244, 40, 55, 255},
    {0, 28, 168, 255},
    {42, 39, 35, 255},
    {255, 255, 255, 255},
}};
constexpr std::array<int, 3> kPenSizes{2, 8, 20};

// Out-of-range indices are a caller's fault; clamping keeps a bad setting from reaching outside.
int clampIndex(int index, int count) { return std::clamp(index, 0, count - 1); }

// penKey("pen_size", 1) gives the key "pen_size1".
std::string penKey(const char* stem, int pen) { return stem + std::to_string(pen); }

}  // namespace

NoteConfig& NoteConfig::sharedConfig() {
    // Built once, on first use.
    static NoteConfig config;
    return config;
}

std::array<int, 4> NoteConfig::getPalettePenColorInt(int index) const {
    return kPalette[size_t(clampIndex(index, int(kPalette.size())))];
}

gfx::Color NoteConfig::getPalettePenColor(int index) const {
    const auto c = getPalettePenColorInt(index);
    return gfx::Color(c[0] / 255.0, c[1] / 255.0, c[2] / 255.0, c[3] / 255.0);
}

gfx::Color NoteConfig::lookOnWhite(const gfx::Color& pen) {
    // Blends each channel over white: channel 0 at alpha 0.35 gives 0.65, and any channel at alpha
    // 1 stays as it is.
    auto onWhite = [&](double channel) { return channel * pen.alpha + (1 - pen.alpha); };
    return gfx::Color(onWhite(pen.red), onWhite(pen.green), onWhite(pen.blue), 1);
}

int NoteConfig::getPalettePenSize(int index) const {
    return kPenSizes[size_t(clampIndex(index, int(kPenSizes.size())))];
}

void NoteConfig::setCurrentToolType(int type) { Preferences::setInteger("pen_type_index", type); }
int NoteConfig::getCurrentToolType() const { return Preferences::getInteger("pen_type_index"); }

void NoteConfig::setPenSize(int pen, int size) {
    // Clamped against the three pen sizes, so a pen index of 5 writes the key pen_size2.
    Preferences::setInteger(penKey("pen_size", clampIndex(pen, getNumPenSizes())), size);
}
int NoteConfig::getPenSize(int pen) const {
    return Preferences::getInteger(penKey("pen_size", clampIndex(pen, getNumPenSizes())));
}

void NoteConfig::setEraserSize(int size) { Preferences::setInteger("eraser_size", size); }
int NoteConfig::getEraserSize() const { return Preferences::getInteger("eraser_size"); }

void NoteConfig::setPenColor(int pen, const gfx::Color& color) {
    // Clamped against the five palettes instead, so these keys run from pen_palette0 to
    // pen_palette4.
    Preferences::setColor(penKey("pen_palette", clampIndex(pen, getNumPalettes())), color);
}
gfx::Color NoteConfig::getPenColor(int pen) const {
    return Preferences::getColor(penKey("pen_palette", clampIndex(pen, getNumPalettes())));
}

void NoteConfig::setNoteMenuPosition(int position) { Preferences::setInteger("notemenu_position", position); }
int NoteConfig::noteMenuPosition() const { return Preferences::getInteger("notemenu_position"); }

}  // namespace korvane
