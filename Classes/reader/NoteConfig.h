#pragma once
#include <array>

#include "gfx/Color.h"

namespace korvane {

// The pen setup shared by every note: the selected tool (pens 0 to 2, the eraser 3), each pen's
// colour and size, the eraser size and where the note menu sits. Kept in the settings, read
// there at each call. Also the fixed palettes the pickers offer.
class NoteConfig {
public:
    static constexpr int kEraserToolType = 3;

    static NoteConfig& sharedConfig();

    int getNumPalettePenColors() const { return 11; }
    std::array<int, 4> getPalettePenColorInt(int index) const;
    gfx::Color getPalettePenColor(int index) const;
    // The opaque colour a stroke of the pen shows on a white page: what the pen's swatches show,
    // whatever lies behind them.
    static gfx::Color lookOnWhite(const gfx::Color& pen);
    int getNumPalettePenSizes() const { return 3; }
    int getPalettePenSize(int index) const;
    static constexpr std::array<int, 3> kEraserSizes{16, 40, 80};

    void setCurrentToolType(int type);
    int getCurrentToolType() const;
    int getNumPenSizes() const { return 3; }
    void setPenSize(int pen, int size);
    int getPenSize(int pen) const;
    void setEraserSize(int size);
    int getEraserSize() const;
    int getNumPalettes() const { return 5; }
    void setPenColor(int pen, const gfx::Color& color);
    gfx::Color getPenColor(int pen) const;
    // 0 at the top, 1 at the bottom.
    void setNoteMenuPosition(int position);
    int noteMenuPosition() const;
};

}  // namespace korvane
