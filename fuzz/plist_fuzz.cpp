// Property-list reader on arbitrary bytes; whatever it accepts must write and read back.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "fnd/PropertyList.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
    fnd::Error error;
    auto value = fnd::parsePropertyList(data, size, nullptr, &error);
    if (!value) return 0;
    for (fnd::PlistFormat format : {fnd::PlistFormat::Binary, fnd::PlistFormat::XML}) {
        fnd::Data bytes = fnd::serializePropertyList(*value, format, &error);
        if (bytes.empty()) continue;  // e.g. a string with NUL has no XML form
        // Our own output must read back, unless expanding shared references made it too big.
        if (bytes.size() <= fnd::kMaxPropertyListBytes && !fnd::parsePropertyList(bytes)) std::abort();
    }
    return 0;
}
