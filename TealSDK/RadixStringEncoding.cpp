/*
 * Encodes bytes as text in a power-of-two base, each character carrying shift_ bits, and decodes
 * such text back. A table maps each ASCII character to its digit value or to a marker for
 * unmapped, padding or ignored. The factories build the table from the alphabet and then add the
 * padding character, synonyms or ignored characters. encode packs bits most significant first and
 * may pad to a whole block. decode reverses that, skipping ignored characters and failing on
 * unmapped ones, on data after padding and on nonzero leftover bits.
 */
#include "RadixStringEncoding.h"

#include <numeric>

#include "fnd/Log.h"
#include "fnd/Strings.h"

namespace korvane {

std::optional<RadixStringEncoding> RadixStringEncoding::stringEncodingWithString(std::string_view alphabet) {
    const std::size_t length = alphabet.size();
    // Only lengths 2, 4, ..., 128 pass, so every digit is a whole number of bits, at most 7.
    if (length < 2 || length > 128 || (length & (length - 1)) != 0) return std::nullopt;
    RadixStringEncoding e;
    e.reverseCharMap_.fill(kUnmapped);
    for (std::size_t i = 0; i < length; ++i) {
        const unsigned char c = static_cast<unsigned char>(alphabet[i]);
        // A non-ASCII or repeated character rejects the alphabet; otherwise each character's index
        // becomes its digit value.
        if (c > 127 || e.reverseCharMap_[c] != kUnmapped) return std::nullopt;
        e.reverseCharMap_[c] = static_cast<int>(i);
    }
    e.charMap_ = std::string(alphabet);
    while ((1u << e.shift_) < length) ++e.shift_;
    e.mask_ = (1 << e.shift_) - 1;
    // padLen_ is the number of digits in the smallest whole-byte block: base64 gives lcm(8,6)/6 =
    // 4, base32 40/5 = 8, hex 8/4 = 2.
    e.padLen_ = std::lcm(8, e.shift_) / e.shift_;
    return e;
}

RadixStringEncoding RadixStringEncoding::fixed(std::string_view alphabet, bool pad) {
    auto e = stringEncodingWithString(alphabet);
    KV_ASSERT(e.has_value(), "built-in alphabet");
    if (pad) {
        e->setDoPad(true);
        e->setPaddingChar('=');
    }
    return *e;
}

RadixStringEncoding RadixStringEncoding::rfc4648Base64StringEncoding() {
    return fixed("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/", true);
}

RadixStringEncoding RadixStringEncoding::rfc4648Base64WebsafeStringEncoding() {
    return fixed("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_", true);
}

RadixStringEncoding RadixStringEncoding::rfc4648Base32StringEncoding() {
    return fixed("ABCDEFGHIJKLMNOPQRSTUVWXYZ234567", true);
}

RadixStringEncoding RadixStringEncoding::rfc4648Base32HexStringEncoding() {
    return fixed("0123456789ABCDEFGHIJKLMNOPQRSTUV", true);
}

RadixStringEncoding RadixStringEncoding::crockfordBase32StringEncoding() {
    RadixStringEncoding e = fixed("0123456789ABCDEFGHJKMNPQRSTVWXYZ", false);
    // Each listed character that already holds a digit sets the value for the unmapped ones after
    // it: 'o' and 'O' read as 0, 'i', 'I', 'l' and 'L' as 1, and lower-case letters as their
    // upper-case forms.
    e.addDecodeSynonyms("0oO1iIlLAaBbCcDdEeFfGgHhJjKkMmNnPpQqRrSsTtVvWwXxYyZz");
    return e;
}

RadixStringEncoding RadixStringEncoding::hexStringEncoding() {
    RadixStringEncoding e = fixed("0123456789ABCDEF", false);
    e.addDecodeSynonyms("AaBbCcDdEeFf");
    return e;
}

RadixStringEncoding RadixStringEncoding::binaryStringEncoding() { return fixed("01", false); }

void RadixStringEncoding::setPaddingChar(char c) {
    KV_ASSERT(static_cast<unsigned char>(c) < 128, "padding character must be ASCII");
    paddingChar_ = c;
    // Entered in the table so decode can tell padding from data.
    reverseCharMap_[static_cast<unsigned char>(c)] = kPadding;
}

void RadixStringEncoding::addDecodeSynonyms(std::string_view synonyms) {
    int current = kUnmapped;
    for (char ch : synonyms) {
        const unsigned char c = static_cast<unsigned char>(ch);
        KV_ASSERT(c < 128, "synonyms must be ASCII");
        // A character with a digit value (>= 0) sets the value given to the unmapped characters
        // that follow; an unmapped character before any such character gets kUnmapped.
        if (reverseCharMap_[c] >= 0) {
            current = reverseCharMap_[c];
        } else {
            reverseCharMap_[c] = current;
        }
    }
}

void RadixStringEncoding::ignoreCharacters(std::string_view characters) {
    for (char ch : characters) {
        const unsigned char c = static_cast<unsigned char>(ch);
        KV_ASSERT(c < 128, "ignored characters must be ASCII");
        KV_ASSERT(reverseCharMap_[c] == kUnmapped, "Character already mapped");
        reverseCharMap_[c] = kIgnored;
    }
}

std::string RadixStringEncoding::encode(const fnd::Data& data) const { return encode(data.data(), data.size()); }

std::string RadixStringEncoding::encodeString(std::string_view utf8) const {
    return encode(utf8.data(), utf8.size());
}

std::string RadixStringEncoding::encode(const void* bytes, std::size_t length) const {
    // Empty input gives an empty string, with no padding block.
    if (length == 0) return std::string();
    const auto* in = static_cast<const unsigned char*>(bytes);
    const std::size_t bits = length * 8;
    // The bit count is rounded up to whole digits, then to whole blocks when padding: 1 byte in
    // base64 is 2 digits, padded to 4.
    std::size_t outLen = (bits + static_cast<std::size_t>(shift_) - 1) / static_cast<std::size_t>(shift_);
    if (doPad_) {
        const std::size_t block = static_cast<std::size_t>(padLen_);
        outLen = (outLen + block - 1) / block * block;
    }
    std::string out;
    out.reserve(outLen);
    unsigned buffer = 0;
    int buffered = 0;
    for (std::size_t i = 0; i < length; ++i) {
        buffer = (buffer << 8) | in[i];
        buffered += 8;
        // Emits every complete digit; fewer than shift_ bits stay behind, so the buffer never
        // holds more than 14 bits.
        while (buffered >= shift_) {
            buffered -= shift_;
            out.push_back(charMap_[(buffer >> buffered) & static_cast<unsigned>(mask_)]);
        }
        // Clears the bits already emitted so the buffer stays small however long the input is.
        buffer &= (1u << buffered) - 1;
    }
    // The last partial digit is filled with zero bits on the right: "M" (0x4D) gives 'T' from
    // 010011, then 01 filled to 010000 gives 'Q', and padding makes "TQ==".
    if (buffered > 0) out.push_back(charMap_[(buffer << (shift_ - buffered)) & static_cast<unsigned>(mask_)]);
    while (doPad_ && out.size() < outLen) out.push_back(paddingChar_);
    KV_ASSERT(out.size() == outLen, "Underflowed output buffer");
    return out;
}

std::optional<fnd::Data> RadixStringEncoding::decode(std::string_view text) const {
    fnd::Data out;
    out.reserve(text.size() * static_cast<std::size_t>(shift_) / 8);
    unsigned buffer = 0;
    int buffered = 0;
    bool padded = false;
    for (char ch : text) {
        const unsigned char c = static_cast<unsigned char>(ch);
        // Non-ASCII characters lie outside the table, so they fail.
        if (c > 127) return std::nullopt;
        const int value = reverseCharMap_[c];
        if (value == kIgnored) continue;
        if (value == kPadding) {
            padded = true;
            continue;
        }
        // An unmapped character, or any data after padding, fails; padding characters are only
        // recorded.
        if (value < 0 || padded) return std::nullopt;
        buffer = (buffer << shift_) | static_cast<unsigned>(value);
        buffered += shift_;
        // One check is enough: with shift_ at most 7, at most one byte completes per character.
        if (buffered >= 8) {
            buffered -= 8;
            out.push_back(static_cast<std::uint8_t>(buffer >> buffered));
            buffer &= (1u << buffered) - 1;
        }
    }
    // "TQ==" ends with 4 zero bits and gives 0x4D; "TR==" leaves a 1 bit and fails.
    if (buffer != 0) return std::nullopt;  // leftover bits must be zero
    KV_ASSERT(out.size() <= text.size() * static_cast<std::size_t>(shift_) / 8, "Overflowed buffer");
    return out;
}

std::optional<std::string> RadixStringEncoding::stringByDecoding(std::string_view text) const {
    auto data = decode(text);
    if (!data) return std::nullopt;
    std::string s(data->begin(), data->end());
    // Decoded bytes that are not valid UTF-8 give nothing.
    if (!fnd::isValidUTF8(s)) return std::nullopt;
    return s;
}

std::string RadixStringEncoding::description() const {
    static const char* hex = "0123456789abcdef";
    std::string bytes = "<";
    for (std::size_t i = 0; i < charMap_.size(); ++i) {
        // Shows the alphabet's bytes in hex, four per group, after "Base" plus 1 << shift_, e.g.
        // Base64.
        if (i > 0 && i % 4 == 0) bytes.push_back(' ');
        const unsigned char c = static_cast<unsigned char>(charMap_[i]);
        bytes.push_back(hex[c >> 4]);
        bytes.push_back(hex[c & 15]);
    }
    bytes.push_back('>');
    return fnd::format("<Base%d StringEncoder: %s>", 1 << shift_, bytes.c_str());
}

}  // namespace korvane
