#pragma once
#include <cstddef>
#include <string>

namespace korvane {

// Base64 with the standard alphabet and "=" padding, with a carriage return and a line feed after
// every 72 encoded characters. outLength holds the capacity of out on entry; when it is smaller
// than the encoded size nothing is written and the result is false, else it is set to the
// encoded size (no terminating zero is written) and the result is true.
bool OAuthBase64Encode(const void* input, size_t inputLength, char* output, size_t* outLength);

// The encoded size of n input bytes, line breaks included.
size_t OAuthBase64EncodedLength(size_t inputLength);

// The same into a string.
std::string OAuthBase64EncodeToString(const void* input, size_t inputLength);

}  // namespace korvane
