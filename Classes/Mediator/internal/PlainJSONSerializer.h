/*
 * Wraps the data serializer to give its JSON bytes as text; it holds nothing but a
 * PlainJSONDataSerializer.
 */
#pragma once
#include <string>

#include "Mediator/internal/PlainJSONDataSerializer.h"
#include "fnd/Value.h"

namespace korvane {

// PlainJSONDataSerializer's output as UTF-8 text.
class PlainJSONSerializer {
public:
    static PlainJSONSerializer serializer() { return PlainJSONSerializer(); }

    std::string serializeObject(const fnd::Value& value) const;
    std::string serializeArray(const fnd::Array& array) const;
    std::string serializeDictionary(const fnd::Dictionary& dictionary) const;

private:
    // Has no data members of its own, so a copy per wrapper carries no state.
    PlainJSONDataSerializer serializer_;
};

}  // namespace korvane
