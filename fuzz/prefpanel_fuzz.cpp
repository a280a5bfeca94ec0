// Reads outside bytes as a settings-bundle page and asks every specifier for its texts.
#include <cstddef>
#include <cstdint>

#include "fnd/PropertyList.h"
#include "settings/PrefPanelReader.h"

using namespace korvane;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::optional<fnd::Value> page = fnd::parsePropertyList(data, size);
    if (!page) return 0;
    PrefPanelReader reader("Fuzz", *page);
    // The reader must give one header and one footer per settings section; any mismatch traps.
    if (reader.headers().size() != reader.settings().size() || reader.footers().size() != reader.settings().size())
        __builtin_trap();
    for (const auto& section : reader.settings()) {
        for (const auto& s : section) {
            // Every specifier the reader keeps must report valid, and its text accessors must not
            // crash.
            if (!s->isValid()) __builtin_trap();
            (void)s->localizedTitle();
            (void)s->localizedDescription();
            (void)s->cellName();
            (void)s->getKey();
        }
    }
    return 0;
}
