/*
 * Wraps OpenSSL's EVP digest, HMAC, cipher and random calls in small functions over raw pointers,
 * string views and Data buffers. Digests, HMAC and random bytes treat an OpenSSL failure as fatal
 * through KV_ASSERT. The AES functions instead return nullopt for wrong sizes or a failing step.
 * uuidString builds on randomBytes and hexString.
 */
#include "crypto/Crypto.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>

#include <algorithm>
#include <climits>
#include <memory>

#include "fnd/Log.h"

namespace crypto {

namespace {

// N must equal the digest size of md; the assert checks the reported length against it, for
// example 16 for MD5 and 20 for SHA-1.
template <size_t N>
std::array<uint8_t, N> digest(const EVP_MD* md, const void* bytes, size_t n) {
    std::array<uint8_t, N> out{};
    unsigned int len = 0;
    static const uint8_t kEmpty = 0;
    // A null pointer is swapped for the address of a zero byte so OpenSSL always gets a valid
    // address; with n of 0 that byte is never read.
    int ok = EVP_Digest(bytes ? bytes : &kEmpty, n, out.data(), &len, md, nullptr);
    KV_ASSERT(ok == 1 && len == N, "message digest failed");
    return out;
}

struct CipherCtxDeleter {
    void operator()(EVP_CIPHER_CTX* c) const { EVP_CIPHER_CTX_free(c); }
};

std::optional<fnd::Data> aes128Cbc(bool encrypt, const fnd::Data& key, const fnd::Data& iv, const fnd::Data& data,
                                   bool padding) {
    if (key.size() != 16 || iv.size() != 16) return std::nullopt;
    // Leaves room for the extra padding block, so data.size() + 16 and the int casts below cannot
    // overflow.
    if (data.size() > static_cast<size_t>(INT_MAX) - 32) return std::nullopt;
    // Without padding nothing can complete a partial block; decryption always needs whole blocks,
    // padded or not.
    if (!padding && data.size() % 16 != 0) return std::nullopt;
    if (!encrypt && data.size() % 16 != 0) return std::nullopt;
    std::unique_ptr<EVP_CIPHER_CTX, CipherCtxDeleter> ctx(EVP_CIPHER_CTX_new());
    if (!ctx) return std::nullopt;
    if (EVP_CipherInit_ex(ctx.get(), EVP_aes_128_cbc(), nullptr, key.data(), iv.data(), encrypt ? 1 : 0) != 1) {
        return std::nullopt;
    }
    EVP_CIPHER_CTX_set_padding(ctx.get(), padding ? 1 : 0);
    // One block more than the input covers padding on encryption. For example, 20 bytes give len1
    // 16 and len2 16, and the buffer of 36 is trimmed to 32.
    fnd::Data out(data.size() + 16);
    int len1 = 0;
    // Update is skipped for empty input; Final still runs, so padded encryption of nothing yields
    // one 16-byte block.
    if (!data.empty() &&
        EVP_CipherUpdate(ctx.get(), out.data(), &len1, data.data(), static_cast<int>(data.size())) != 1) {
        return std::nullopt;
    }
    int len2 = 0;
    if (EVP_CipherFinal_ex(ctx.get(), out.data() + len1, &len2) != 1) return std::nullopt;  // bad padding
    out.resize(static_cast<size_t>(len1 + len2));
    return out;
}

}  // namespace

Md5Digest md5(const void* bytes, size_t n) { return digest<16>(EVP_md5(), bytes, n); }
Md5Digest md5(std::string_view bytes) { return md5(bytes.data(), bytes.size()); }
Md5Digest md5(const fnd::Data& bytes) { return md5(bytes.data(), bytes.size()); }

Sha1Digest sha1(const void* bytes, size_t n) { return digest<20>(EVP_sha1(), bytes, n); }
Sha1Digest sha1(std::string_view bytes) { return sha1(bytes.data(), bytes.size()); }
Sha1Digest sha1(const fnd::Data& bytes) { return sha1(bytes.data(), bytes.size()); }

Sha1Digest hmacSha1(const void* key, size_t keyLength, const void* message, size_t messageLength) {
    static const uint8_t kEmpty = 0;
    // HMAC takes the key length as int but the message length as size_t, so only the key needs
    // this bound.
    KV_ASSERT(keyLength <= static_cast<size_t>(INT_MAX), "HMAC key too long");
    Sha1Digest out{};
    unsigned int len = 0;
    const unsigned char* r = HMAC(EVP_sha1(), key ? key : &kEmpty, static_cast<int>(keyLength),
                                  static_cast<const unsigned char*>(message ? message : &kEmpty), messageLength,
                                  out.data(), &len);
    KV_ASSERT(r != nullptr && len == out.size(), "HMAC-SHA1 failed");
    return out;
}

Sha1Digest hmacSha1(std::string_view key, std::string_view message) {
    return hmacSha1(key.data(), key.size(), message.data(), message.size());
}

Sha1Digest hmacSha1(const fnd::Data& key, const fnd::Data& message) {
    return hmacSha1(key.data(), key.size(), message.data(), message.size());
}

std::optional<fnd::Data> aes128CbcEncrypt(const fnd::Data& key, const fnd::Data& iv, const fnd::Data& data,
                                          bool pkcs7Padding) {
    return aes128Cbc(true, key, iv, data, pkcs7Padding);
}

std::optional<fnd::Data> aes128CbcDecrypt(const fnd::Data& key, const fnd::Data& iv, const fnd::Data& data,
                                          bool pkcs7Padding) {
    return aes128Cbc(false, key, iv, data, pkcs7Padding);
}

fnd::Data randomBytes(size_t n) {
    fnd::Data out(n);
    size_t done = 0;
    while (done < n) {
        // RAND_bytes takes an int count, so large requests are filled in pieces of at most 1 MiB.
        int chunk = static_cast<int>(std::min<size_t>(n - done, 1 << 20));
        int ok = RAND_bytes(out.data() + done, chunk);
        KV_ASSERT(ok == 1, "random generator failed");
        done += static_cast<size_t>(chunk);
    }
    return out;
}

std::string hexString(const void* bytes, size_t n, bool upperCase) {
    const char* digits = upperCase ? "0123456789ABCDEF" : "0123456789abcdef";
    auto p = static_cast<const uint8_t*>(bytes);
    std::string out;
    out.reserve(n * 2);
    for (size_t i = 0; i < n; ++i) {
        // The high nibble comes first, so byte 0x3A with lower case gives "3a".
        out += digits[p[i] >> 4];
        out += digits[p[i] & 0xF];
    }
    return out;
}

std::string uuidString() {
    fnd::Data b = randomBytes(16);
    b[6] = static_cast<uint8_t>((b[6] & 0x0F) | 0x40);  // version 4
    b[8] = static_cast<uint8_t>((b[8] & 0x3F) | 0x80);  // RFC 4122 variant
    std::string hex = hexString(b, true);
    // Groups of 8, 4, 4, 4 and 12 hex digits from the 32 characters of 16 bytes, joined by four
    // dashes into 36 characters.
    return hex.substr(0, 8) + "-" + hex.substr(8, 4) + "-" + hex.substr(12, 4) + "-" + hex.substr(16, 4) + "-" +
           hex.substr(20);
}

}  // namespace crypto
