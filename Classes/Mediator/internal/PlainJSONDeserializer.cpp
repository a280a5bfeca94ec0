/*
 * Turns JSON bytes into a value tree by handing them to a new PlainJSONScanner on each call. The
 * three entry points differ only in the scan they start with: any value, a dictionary or an array.
 * Missing or empty input is refused before a scanner is made. A failed scan comes back as nullopt
 * with the scanner's error.
 */
#include "Mediator/internal/PlainJSONDeserializer.h"

#include "Mediator/internal/PlainJSONScanner.h"

namespace korvane {

const char* const PlainJSONDeserializerErrorDomain = "PlainJSONDeserializerErrorDomain";

namespace {

// True, with error code -1 of this domain, when the optional holds nothing or holds zero bytes;
// callers stop there, so *data is read only when it has content.
bool noBytes(const std::optional<fnd::Data>& data, fnd::Error* error) {
    if (data && !data->empty()) return false;
    if (error) *error = fnd::Error(PlainJSONDeserializerErrorDomain, -1);
    return true;
}

}  // namespace

std::optional<fnd::Value> PlainJSONDeserializer::deserialize(const std::optional<fnd::Data>& data,
                                                             fnd::Error* error) const {
    if (noBytes(data, error)) return std::nullopt;
    auto scanner = PlainJSONScanner::scannerWithData(*data);
    std::optional<fnd::Value> value;
    if (!scanner->scanJSONObject(value, error)) return std::nullopt;
    return value;
}

std::optional<fnd::Value> PlainJSONDeserializer::deserializeAsDictionary(const std::optional<fnd::Data>& data,
                                                                         fnd::Error* error) const {
    if (noBytes(data, error)) return std::nullopt;
    auto scanner = PlainJSONScanner::scannerWithData(*data);
    fnd::Value value;
    if (!scanner->scanJSONDictionary(value, error)) return std::nullopt;
    return value;
}

std::optional<fnd::Value> PlainJSONDeserializer::deserializeAsArray(const std::optional<fnd::Data>& data,
                                                                    fnd::Error* error) const {
    if (noBytes(data, error)) return std::nullopt;
    auto scanner = PlainJSONScanner::scannerWithData(*data);
    fnd::Value value;
    if (!scanner->scanJSONArray(value, error)) return std::nullopt;
    return value;
}

}  // namespace korvane
