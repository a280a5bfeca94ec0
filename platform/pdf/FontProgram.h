#pragma once
#include <array>
#include <optional>
#include <string>

#include "pdf/Object.h"

namespace pdf {

// The encoding a font program carries itself: for each code 0...255 the name of the glyph it
// selects ("" for codes the program leaves unused).
using BuiltinEncoding = std::array<std::string, 256>;

// The built-in encoding of an embedded font program: a Type 1 program (FontFile), a bare CFF
// program or an OpenType font with CFF outlines (FontFile3). Nothing when the program does not
// load, has no single-byte encoding of its own (CID-keyed and TrueType programs) or names no
// glyph at all. Thread-safe; costs a parse of the program, so callers keep the answer.
std::optional<BuiltinEncoding> builtinEncoding(const Stream& program);
std::optional<BuiltinEncoding> builtinEncoding(const fnd::Data& program);

}  // namespace pdf
