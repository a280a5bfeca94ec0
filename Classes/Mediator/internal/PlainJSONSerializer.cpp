/*
 * Each method serializes through the wrapped PlainJSONDataSerializer and copies the bytes into a
 * std::string, so its output and exceptions are the data serializer's.
 */
#include "Mediator/internal/PlainJSONSerializer.h"

namespace korvane {

namespace {

std::string text(const fnd::Data& d) { return std::string(d.begin(), d.end()); }

}  // namespace

std::string PlainJSONSerializer::serializeObject(const fnd::Value& value) const {
    return text(serializer_.serializeObject(value));
}

std::string PlainJSONSerializer::serializeArray(const fnd::Array& array) const {
    return text(serializer_.serializeArray(array));
}

std::string PlainJSONSerializer::serializeDictionary(const fnd::Dictionary& dictionary) const {
    return text(serializer_.serializeDictionary(dictionary));
}

}  // namespace korvane
