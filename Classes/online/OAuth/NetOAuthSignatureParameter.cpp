/*
 * Builds the "oauth_signature" parameter of a signed request. The constructor chooses the method
 * by name. HMAC-SHA1 joins the HTTP method, the normalized URL and the parameter text into a base
 * string, signs it with the secret and Base64-encodes the digest. PLAINTEXT stores the secret
 * itself. NetOAuthURLRequest passes text that is already sorted and encoded, and it appends the
 * result after the sorted parameters.
 */
#include "online/OAuth/NetOAuthSignatureParameter.h"

#include "crypto/Crypto.h"
#include "fnd/Log.h"
#include "online/OAuth/NetOAuthException.h"
#include "online/OAuth/NetOAuthURLRequest.h"
#include "online/OAuth/NetURLEscapingAdditions.h"
#include "online/OAuth/NetURLParameterAdditions.h"
#include "online/OAuth/OAuthBase64.h"

namespace korvane {

namespace {
constexpr const char* kSignatureName = "oauth_signature";
}

std::string NetOAuthSignatureParameter::signatureBaseStringUsingParameterString(std::string_view parameterText,
                                                                                const NetOAuthURLRequest& request) {
    // The already escaped parameter text is escaped a second time, so "a=b%20c" turns into
    // "a%3Db%2520c" in the base string.
    return request.HTTPMethod() + "&" + stringByAddingURIPercentEscapes(absoluteNormalizedString(request.url())) +
           "&" + stringByAddingURIPercentEscapes(parameterText);
}

std::string NetOAuthSignatureParameter::HMAC_SHA1SignatureForText(std::string_view text, std::string_view secret) {
    crypto::Sha1Digest digest = crypto::hmacSha1(secret, text);
    // The 20-byte SHA-1 digest encodes to 28 characters, fewer than the 72 that would add a line
    // break, so 32 bytes are enough.
    char buffer[32];
    size_t length = sizeof buffer;
    // If encoding fails, the signature is an empty string and no exception is raised.
    if (!OAuthBase64Encode(digest.data(), digest.size(), buffer, &length)) return {};
    return std::string(buffer, length);
}

NetOAuthSignatureParameter::NetOAuthSignatureParameter(std::string_view parameterText, std::string_view secret,
                                                       const NetOAuthURLRequest& request,
                                                       std::string_view signatureMethod) {
    // The method names are compared exactly, so "hmac-sha1" falls through to the exception.
    if (signatureMethod == "HMAC-SHA1") {
        *this = initUsingHMAC_SHA1WithText(parameterText, secret, request);
    } else if (signatureMethod == "PLAINTEXT") {
        setName(kSignatureName);
        // The secret is stored unescaped; URLEncodedParameterString escapes it when the request is
        // built.
        setValue(std::string(secret));
    } else {
        // "%.*s" with an explicit length is used because a string_view need not end in a zero
        // byte.
        throw NetOAuthException(
            "Unsupported Signature Method",
            fnd::format("The signature method \"%.*s\" is not currently support by NetOAuthConnection",
                        static_cast<int>(signatureMethod.size()), signatureMethod.data()));
    }
}

NetOAuthSignatureParameter NetOAuthSignatureParameter::initUsingHMAC_SHA1WithText(std::string_view parameterText,
                                                                                   std::string_view secret,
                                                                                   const NetOAuthURLRequest& request) {
    // The private default constructor can be reached here because this is a static member.
    NetOAuthSignatureParameter parameter;
    parameter.setName(kSignatureName);
    parameter.setValue(HMAC_SHA1SignatureForText(signatureBaseStringUsingParameterString(parameterText, request), secret));
    return parameter;
}

}  // namespace korvane
