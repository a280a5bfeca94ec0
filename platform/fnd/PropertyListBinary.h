#pragma once
// Internal to PropertyList.cpp: the binary ("bplist00") codec and shared helpers.
//
// The binary form is read and written here rather than by libplist 2.2, whose binary reader
// expands shared references without a bound, recurses without a depth limit, and keeps dates
// in 32-bit seconds (a date after 2069 reads back as 1933, sub-second dates before 2001 lose
// their sign).
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "fnd/Value.h"

namespace fnd::plistdetail {

// Budgets for what one binary plist may expand to through shared references.
inline constexpr std::uint64_t kMaxNodes = 2u << 20;
inline constexpr std::uint64_t kMaxExpandedBytes = 64u << 20;  // what one file may hold

// nullopt with a reason in *why when the bytes are not a sound binary plist.
std::optional<Value> readBinary(const std::uint8_t* bytes, size_t n, std::string* why);

// false with a reason when the value has no binary plist form.
bool writeBinary(const Value& root, Data* out, std::string* why);

// s with every malformed sequence replaced by U+FFFD.
std::string sanitizeUTF8(std::string_view s);

}  // namespace fnd::plistdetail
