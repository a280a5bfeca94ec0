#pragma once
#include <string>
#include <string_view>

#include "Mediator/internal/PlainSerializedJSONData.h"
#include "fnd/Value.h"

namespace korvane {

// The platform's values to JSON bytes: null, booleans ("true", "false"), numbers (decimal
// text), strings, arrays and dictionaries, data (read as UTF-8 text and written as a string)
// and ready-made JSON bytes. No spaces anywhere.
//
// Dates have no JSON form: std::invalid_argument "Cannot serialize data of type 'Date'".
// Data that is not UTF-8, NaN and the infinities give std::invalid_argument
// "Could not serialize object '...'". Control characters without a short escape are written
// as \u00XX, so that the output is always valid JSON; exponents are written without "+"
// ("1e21"), so that PlainJSONScanner reads them back.
class PlainJSONDataSerializer {
public:
    static PlainJSONDataSerializer serializer() { return PlainJSONDataSerializer(); }

    fnd::Data serializeObject(const fnd::Value& value) const;
    fnd::Data serializeObject(const PlainSerializedJSONData& ready) const { return ready.data(); }
    fnd::Data serializeNull() const;
    fnd::Data serializeNumber(const fnd::Value& number) const;
    fnd::Data serializeString(std::string_view string) const;
    fnd::Data serializeArray(const fnd::Array& array) const;
    fnd::Data serializeDictionary(const fnd::Dictionary& dictionary) const;

private:
    void append(const fnd::Value& value, std::string& out, unsigned depth) const;
    void appendString(std::string_view s, std::string& out) const;
    void appendNumber(const fnd::Value& number, std::string& out) const;
};

}  // namespace korvane
