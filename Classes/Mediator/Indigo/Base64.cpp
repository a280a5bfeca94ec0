/*
 * Encodes and decodes standard base64 with '=' padding, using a 64-character alphabet and a
 * reverse table built at compile time. Encoding turns three bytes at a time into four characters
 * and pads a last one or two bytes. Decoding collects the values of alphabet characters only, four
 * at a time, and turns each full or partial group into bytes. The two string helpers wrap these
 * for fnd::Data.
 */
#include "Mediator/Indigo/Base64.h"

#include <array>
#include <cstdint>
#include <cstring>

namespace korvane {

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Each byte outside the alphabet maps to -1, which the decoder skips, so '=' and line breaks
// simply vanish.
constexpr std::array<int, 256> makeDecodeTable() {
    std::array<int, 256> t{};
    for (auto& v : t) v = -1;
    for (int i = 0; i < 64; ++i) t[static_cast<unsigned char>(kAlphabet[i])] = i;
    return t;
}
constexpr std::array<int, 256> kDecode = makeDecodeTable();

}  // namespace

std::string NewBase64Encode(const void* buffer, std::size_t length, bool separateLines, std::size_t* outputLength) {
    (void)separateLines;  // chunks of 48 bytes with it, one chunk without: the same output
    const auto* in = static_cast<const std::uint8_t*>(buffer);
    std::string out;
    // Four characters for each started group of three bytes: 5 bytes reserve 8.
    out.reserve((length + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 3 <= length; i += 3) {
        // Worked: "Man" is 0x4D 0x61 0x6E, giving 0x4D616E, which splits into 19, 22, 5, 46 and so
        // "TWFu".
        const std::uint32_t v = (in[i] << 16) | (in[i + 1] << 8) | in[i + 2];
        out.push_back(kAlphabet[(v >> 18) & 63]);
        out.push_back(kAlphabet[(v >> 12) & 63]);
        out.push_back(kAlphabet[(v >> 6) & 63]);
        out.push_back(kAlphabet[v & 63]);
    }
    // One byte left: two characters carry its 8 bits plus 4 zero bits, and "==" fills the group.
    if (length - i == 1) {
        const std::uint32_t v = in[i] << 16;
        out.push_back(kAlphabet[(v >> 18) & 63]);
        out.push_back(kAlphabet[(v >> 12) & 63]);
        out += "==";
    } else if (length - i == 2) {
        const std::uint32_t v = (in[i] << 16) | (in[i + 1] << 8);
        out.push_back(kAlphabet[(v >> 18) & 63]);
        out.push_back(kAlphabet[(v >> 12) & 63]);
        out.push_back(kAlphabet[(v >> 6) & 63]);
        out.push_back('=');
    }
    if (outputLength) *outputLength = out.size();
    return out;
}

fnd::Data NewBase64Decode(const char* input, std::size_t length, std::size_t* outputLength) {
    if (!input) length = 0;
    // With a null input the length is already 0 here, so strlen is never reached with null.
    if (length == static_cast<std::size_t>(-1)) length = std::strlen(input);
    fnd::Data out;
    out.reserve((length + 3) / 4 * 3);
    int group[4];
    int n = 0;
    auto flush = [&] {
        // Two values (12 bits) give one byte, three give two, four give three, and a lone value
        // gives none. For example, "TQ" is 19 and 16, and (19<<2)|(16>>4) = 77, which is 'M'.
        if (n >= 2) out.push_back(static_cast<std::uint8_t>((group[0] << 2) | (group[1] >> 4)));
        if (n >= 3) out.push_back(static_cast<std::uint8_t>(((group[1] & 15) << 4) | (group[2] >> 2)));
        if (n >= 4) out.push_back(static_cast<std::uint8_t>(((group[2] & 3) << 6) | group[3]));
        n = 0;
    };
    for (std::size_t i = 0; i < length; ++i) {
        const int v = kDecode[static_cast<unsigned char>(input[i])];
        if (v < 0) continue;
        group[n++] = v;
        if (n == 4) flush();
    }
    flush();
    if (outputLength) *outputLength = out.size();
    return out;
}

std::string base64EncodedString(const fnd::Data& data) { return NewBase64Encode(data.data(), data.size(), true); }

fnd::Data dataFromBase64String(std::string_view text) {
    for (char c : text) {
        // A single byte above 127 rejects the whole text, whereas other non-alphabet characters
        // are only skipped.
        if (static_cast<unsigned char>(c) > 127) return fnd::Data();
    }
    return NewBase64Decode(text.data(), text.size());
}

}  // namespace korvane
