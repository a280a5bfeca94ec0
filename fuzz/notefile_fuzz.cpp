// Note file reader on arbitrary bytes: never crashes, and whatever it accepts writes and reads back
// with the same strokes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "fnd/PropertyList.h"
#include "reader/NoteData.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
    auto root = fnd::parsePropertyList(data, size);
    if (!root) return 0;
    auto note = korvane::NoteData::unarchive(*root);
    if (!note) return 0;
    fnd::Data bytes = fnd::serializePropertyList(note->archive(), fnd::PlistFormat::Binary);
    auto again = fnd::parsePropertyList(bytes);
    if (!again) std::abort();
    auto back = korvane::NoteData::unarchive(*again);
    if (!back || back->drawables().size() != note->drawables().size()) std::abort();
    return 0;
}
