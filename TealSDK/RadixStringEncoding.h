#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "fnd/Value.h"

namespace korvane {

// Bytes to text and back in a base that is a power of two (2 to 128), by an alphabet: base 64
// (standard and web-safe), base 32 (standard, extended hex, Crockford), hexadecimal, binary.
// Bits are taken most significant first; padding fills encoded text up to a whole block.
class RadixStringEncoding {
public:
    static RadixStringEncoding rfc4648Base64StringEncoding();
    static RadixStringEncoding rfc4648Base64WebsafeStringEncoding();
    static RadixStringEncoding rfc4648Base32StringEncoding();
    static RadixStringEncoding rfc4648Base32HexStringEncoding();
    static RadixStringEncoding crockfordBase32StringEncoding();
    static RadixStringEncoding hexStringEncoding();
    static RadixStringEncoding binaryStringEncoding();

    // An encoding of any alphabet: ASCII, a power of two from 2 to 128 characters long, no
    // character twice. nullopt otherwise.
    static std::optional<RadixStringEncoding> stringEncodingWithString(std::string_view alphabet);

    std::string encode(const fnd::Data& data) const;
    std::string encode(const void* bytes, std::size_t length) const;
    std::string encodeString(std::string_view utf8) const;
    // nullopt for text with characters outside the alphabet, data after padding, or leftover
    // bits that are not zero.
    std::optional<fnd::Data> decode(std::string_view text) const;
    // The decoded bytes as UTF-8 text; nullopt also when they are not valid UTF-8.
    std::optional<std::string> stringByDecoding(std::string_view text) const;

    bool doPad() const { return doPad_; }
    void setDoPad(bool doPad) { doPad_ = doPad; }
    char paddingChar() const { return paddingChar_; }
    // Also marks the character as padding for decoding. It must be ASCII.
    void setPaddingChar(char c);
    // Characters that decode like the alphabet character before them ("AaBb": a as A, b as B).
    void addDecodeSynonyms(std::string_view synonyms);
    // Characters skipped when decoding; one that already has a meaning stops the program.
    void ignoreCharacters(std::string_view characters);

    // "<Base64 StringEncoder: <41424344 ...>>": the base and the alphabet's bytes.
    std::string description() const;

private:
    static constexpr int kUnmapped = -1;
    static constexpr int kPadding = -2;
    static constexpr int kIgnored = -3;

    RadixStringEncoding() = default;
    static RadixStringEncoding fixed(std::string_view alphabet, bool pad);

    std::string charMap_;                    // the alphabet
    std::array<int, 128> reverseCharMap_{};  // character -> value, or one of the marks above
    int shift_ = 0;                          // bits per character
    int mask_ = 0;
    bool doPad_ = false;
    char paddingChar_ = '=';
    int padLen_ = 0;  // characters per padded block
};

}  // namespace korvane
