/*
 * Thin helpers: one parses JSON bytes through the general deserializer whatever the top-level
 * value is, the other gives a fixed set of line-break code points.
 */
#include "Mediator/internal/PlainJSONExtensions.h"

#include "Mediator/internal/PlainJSONDeserializer.h"

namespace korvane {

std::optional<fnd::Value> dictionaryWithJSONData(const std::optional<fnd::Data>& data, fnd::Error* error) {
    return PlainJSONDeserializer::deserializer().deserialize(data, error);
}

const std::u32string& linebreaksCharacterSet() {
    static const std::u32string set = {U'\n', U'\f', U'\r', U'\u0085', U'\u2028', U'\u2029'};
    return set;
}

}  // namespace korvane
