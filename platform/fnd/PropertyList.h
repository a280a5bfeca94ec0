#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "fnd/Error.h"
#include "fnd/Value.h"

// Property lists in the platform's two file formats.
//
// Mapping: integers are 64-bit signed; reals, bools, strings (UTF-8), data, dates, arrays and
// dictionaries map one to one. A keyed-archive reference (binary UID) reads as the dictionary
// {"CF$UID": n}, and such a one-key dictionary is written back as a reference, which is how
// the XML form spells it too. Null has no plist form: null members are skipped when writing
// and a null root is refused.
//
// Reading never trusts the input: more than kMaxPropertyListBytes, nesting deeper than
// kMaxPropertyListDepth, or (binary) shared references that would expand past a budget give
// an error, as does anything malformed.
namespace fnd {

enum class PlistFormat { XML, Binary };

inline constexpr size_t kMaxPropertyListBytes = 64u << 20;
inline constexpr int kMaxPropertyListDepth = 512;

// Error codes (Cocoa domain) of the platform's property-list errors.
inline constexpr std::int64_t kPropertyListReadCorruptError = 3840;
inline constexpr std::int64_t kPropertyListWriteInvalidError = 3852;

// XML or binary, told apart by the content. formatOut receives the format that was read.
std::optional<Value> parsePropertyList(const void* bytes, size_t n, PlistFormat* formatOut = nullptr,
                                       Error* error = nullptr);
std::optional<Value> parsePropertyList(const Data& data, PlistFormat* formatOut = nullptr,
                                       Error* error = nullptr);

// Empty data (and an error, when asked) for a value that has no plist form: a null root,
// strings that are not UTF-8 or hold NUL, nesting deeper than kMaxPropertyListDepth.
// Binary dates are exact. XML dates are whole seconds (rounded down) and, as libplist keeps
// them in 32 bits, clamped to 1932-12-13..2069-01-19 (2001 +/- 2^31 s).
Data serializePropertyList(const Value& value, PlistFormat format, Error* error = nullptr);
std::string propertyListXML(const Value& value);

std::optional<Value> readPropertyListFile(const std::string& path, PlistFormat* formatOut = nullptr,
                                          Error* error = nullptr);
// Written whole to a temporary file beside path and renamed over it.
bool writePropertyListFile(const std::string& path, const Value& value, PlistFormat format,
                           Error* error = nullptr);

}  // namespace fnd
