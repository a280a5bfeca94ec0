#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "fnd/Value.h"

namespace korvane::pagetext {

// A page's text cache file: a header of four little-endian u32 (kMark, the text's length n in
// UTF-16 units, the folding its folded copy was made under, 0), then the text in n UTF-16LE
// units, then the same text folded as search compares it in n more. The length makes a file cut
// short or grown a damaged one; a folded copy of another folding (another Unicode version) is
// not used, the text is folded again.
constexpr std::size_t kHeaderSize = 16;
constexpr std::uint32_t kMark = 0x3174766B;  // "kvt1"
// Raise it with any change to how search folds text (PDFPage::foldedForSearch).
constexpr std::uint32_t kFoldingScheme = 1;

struct Layout {
    std::size_t length = 0;      // in UTF-16 units
    bool foldedCurrent = false;  // folded under this process's folding
};

// The file's layout; nullopt when it is not such a file or not of its whole length.
std::optional<Layout> layoutOf(const fnd::Data& bytes);
// The text or its folded copy, copied into `to` (room for layout.length units).
void copyText(const fnd::Data& bytes, const Layout& layout, char16_t* to);
void copyFolded(const fnd::Data& bytes, const Layout& layout, char16_t* to);
// The file of a text and its folded copy (as long as the text).
fnd::Data encode(std::u16string_view text, std::u16string_view folded);

}  // namespace korvane::pagetext
