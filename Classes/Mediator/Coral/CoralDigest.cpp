/*
 * Returns raw bytes, and SHA-1 and MD5 digests of UTF-8 text, as lower-case hexadecimal through
 * the crypto library.
 */
#include "Mediator/Coral/CoralDigest.h"

#include "crypto/Crypto.h"

namespace korvane::coral {

std::string hexString(const void* bytes, size_t n) { return crypto::hexString(bytes, n, false); }

std::string sha1String(std::string_view utf8) { return crypto::hexString(crypto::sha1(utf8), false); }

std::string md5String(std::string_view utf8) { return crypto::hexString(crypto::md5(utf8), false); }

}  // namespace korvane::coral
