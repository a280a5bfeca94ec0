/*
 * Turns an optional JSON value into text with Teal_TreeJSON: nullopt for none, an empty string
 * when writing fails.
 */
#include "TealMacros.h"

#include "Teal_TreeJSON.h"

namespace korvane {

std::optional<std::string> TealMacros::jsonify(const std::optional<TealJsonValue>& object) {
    if (!object) return std::nullopt;
    Teal_TreeJSON json;
    fnd::Error error;
    auto text = json.stringWithObject(*object, &error);
    return text ? *text : std::string();
}

}  // namespace korvane
