#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "fnd/Value.h"

// Digests, HMAC, AES and random bytes over OpenSSL 3's EVP interfaces.
namespace crypto {

using Md5Digest = std::array<uint8_t, 16>;
using Sha1Digest = std::array<uint8_t, 20>;

Md5Digest md5(const void* bytes, size_t n);
Md5Digest md5(std::string_view bytes);
Md5Digest md5(const fnd::Data& bytes);

Sha1Digest sha1(const void* bytes, size_t n);
Sha1Digest sha1(std::string_view bytes);
Sha1Digest sha1(const fnd::Data& bytes);

Sha1Digest hmacSha1(const void* key, size_t keyLength, const void* message, size_t messageLength);
Sha1Digest hmacSha1(std::string_view key, std::string_view message);
Sha1Digest hmacSha1(const fnd::Data& key, const fnd::Data& message);

// AES-128 in CBC mode. key and iv must be 16 bytes each. Without padding the data must be a
// whole number of 16-byte blocks. nullopt on a wrong key or iv size, a partial block without
// padding, or (decrypting) bad padding.
std::optional<fnd::Data> aes128CbcEncrypt(const fnd::Data& key, const fnd::Data& iv, const fnd::Data& data,
                                          bool pkcs7Padding);
std::optional<fnd::Data> aes128CbcDecrypt(const fnd::Data& key, const fnd::Data& iv, const fnd::Data& data,
                                          bool pkcs7Padding);

// Cryptographically strong random bytes; the process stops if the generator cannot deliver.
fnd::Data randomBytes(size_t n);

// Two hex digits per byte.
std::string hexString(const void* bytes, size_t n, bool upperCase);
template <size_t N>
std::string hexString(const std::array<uint8_t, N>& bytes, bool upperCase) {
    return hexString(bytes.data(), N, upperCase);
}
inline std::string hexString(const fnd::Data& bytes, bool upperCase) {
    return hexString(bytes.data(), bytes.size(), upperCase);
}

// A random (version 4) UUID as 36 characters of upper-case hex: "8-4-4-4-12".
std::string uuidString();

}  // namespace crypto
