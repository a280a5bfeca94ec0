/*
 * One-call conversions between JSON text and values. Each builds a fresh parser or writer with the
 * defaults (depth limit 512, compact, keys unsorted) and returns only the optional result.
 */
#include "json/TreeJSONAdditions.h"

#include "json/TreeJsonParser.h"
#include "json/TreeJsonWriter.h"

namespace korvane {

std::optional<std::string> JSONRepresentation(const TreeJsonValue& value) {
    TreeJsonWriter writer;
    return writer.stringWithObject(value);
}

std::optional<std::string> JSONFragment(const TreeJsonValue& value) {
    TreeJsonWriter writer;
    return writer.stringWithFragment(value);
}

std::optional<TreeJsonValue> JSONValue(std::optional<std::string_view> text) {
    TreeJsonParser parser;
    return parser.objectWithString(text);
}

std::optional<TreeJsonValue> JSONFragmentValue(std::optional<std::string_view> text) {
    TreeJsonParser parser;
    return parser.fragmentWithString(text);
}

}  // namespace korvane
