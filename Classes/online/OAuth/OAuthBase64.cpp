/*
 * Encodes bytes as Base64 into a buffer sized by the caller. The size is computed first, the
 * capacity is checked, and then full 3-byte groups and a padded tail are written. Line breaks are
 * inserted as the output grows. The string form sizes its buffer with the same length function.
 */
#include "online/OAuth/OAuthBase64.h"

#include <cstdint>

namespace korvane {

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr size_t kLineLength = 72;             // characters per line
constexpr size_t kLineStride = kLineLength + 2;  // with CR LF

}  // namespace

size_t OAuthBase64EncodedLength(size_t inputLength) {
    // Each started group of 3 bytes gives 4 characters: 20 bytes give 28.
    size_t encoded = (inputLength + 2) / 3 * 4;
    // Adds 2 characters for each full line of 72: 54 bytes give 72 characters plus a final CR LF,
    // 74 in all.
    return encoded % kLineLength + encoded / kLineLength * kLineStride;
}

bool OAuthBase64Encode(const void* input, size_t inputLength, char* output, size_t* outLength) {
    if (!outLength) return false;
    size_t needed = OAuthBase64EncodedLength(inputLength);
    // With no input the needed size is 0, so output may be null.
    if (*outLength < needed || (needed > 0 && !output)) return false;
    *outLength = needed;

    const auto* in = static_cast<const uint8_t*>(input);
    size_t pos = 0;
    auto lineBreak = [&] {
        // Because 72 is a multiple of 4, a line always ends right after a group of 4.
        if (pos % kLineStride == kLineLength) {
            output[pos++] = '\r';
            output[pos++] = '\n';
        }
    };
    size_t i = 0;
    for (; i + 3 <= inputLength; i += 3) {
        uint32_t v = uint32_t(in[i]) << 16 | uint32_t(in[i + 1]) << 8 | in[i + 2];
        output[pos++] = kAlphabet[(v >> 18) & 63];
        output[pos++] = kAlphabet[(v >> 12) & 63];
        output[pos++] = kAlphabet[(v >> 6) & 63];
        output[pos++] = kAlphabet[v & 63];
        lineBreak();
    }
    size_t rest = inputLength - i;
    if (rest > 0) {
        // A tail of 1 or 2 bytes is padded with zero bits; the characters those bits would give
        // are replaced by "=".
        uint32_t v = uint32_t(in[i]) << 16 | (rest == 2 ? uint32_t(in[i + 1]) << 8 : 0);
        output[pos++] = kAlphabet[(v >> 18) & 63];
        output[pos++] = kAlphabet[(v >> 12) & 63];
        output[pos++] = rest == 2 ? kAlphabet[(v >> 6) & 63] : '=';
        output[pos++] = '=';
        lineBreak();
    }
    return true;
}

std::string OAuthBase64EncodeToString(const void* input, size_t inputLength) {
    std::string out(OAuthBase64EncodedLength(inputLength), '\0');
    size_t n = out.size();
    // The result can be ignored because n equals the exact needed size.
    OAuthBase64Encode(input, inputLength, out.data(), &n);
    out.resize(n);
    return out;
}

}  // namespace korvane
