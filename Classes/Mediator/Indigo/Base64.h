#pragma once
#include <cstddef>
#include <string>
#include <string_view>

#include "fnd/Value.h"

// Base64 with the alphabet and padding of RFC 4648 ("A"-"Z", "a"-"z", "0"-"9", "+", "/", "=").
namespace korvane {

// The bytes as base64 text; the output length goes to outputLength. Asking for line
// separation changes nothing: no line breaks are written.
std::string NewBase64Encode(const void* buffer, std::size_t length, bool separateLines,
                            std::size_t* outputLength = nullptr);
// Base64 text to bytes. Characters outside the alphabet ("=" and white space included) are
// skipped; a last group of fewer than two characters gives nothing. A length of SIZE_MAX
// means up to the first zero byte.
fnd::Data NewBase64Decode(const char* input, std::size_t length, std::size_t* outputLength = nullptr);

// The data as base64 text.
std::string base64EncodedString(const fnd::Data& data);
// Base64 text to bytes; text that is not ASCII gives no bytes.
fnd::Data dataFromBase64String(std::string_view text);

}  // namespace korvane
