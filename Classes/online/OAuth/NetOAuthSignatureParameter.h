#pragma once
#include <string>
#include <string_view>

#include "online/OAuth/NetURLRequestParameter.h"

namespace korvane {

class NetOAuthURLRequest;

// The parameter "oauth_signature" of a signed request.
class NetOAuthSignatureParameter : public NetURLRequestParameter {
public:
    // The HTTP method, the escaped normalized URL and the escaped parameter text, joined by "&".
    // The URL is taken as written: scheme and host keep their case and no port is removed.
    static std::string signatureBaseStringUsingParameterString(std::string_view parameterText,
                                                               const NetOAuthURLRequest& request);
    // HMAC-SHA1 of the text with the secret as key, Base64-encoded (28 characters).
    static std::string HMAC_SHA1SignatureForText(std::string_view text, std::string_view secret);

    // The signature of the (sorted, encoded) parameter text: "HMAC-SHA1" signs the base string,
    // "PLAINTEXT" gives the secret itself. Throws NetOAuthException ("Unsupported Signature
    // Method") for any other method.
    NetOAuthSignatureParameter(std::string_view parameterText, std::string_view secret,
                               const NetOAuthURLRequest& request, std::string_view signatureMethod);
    // The HMAC-SHA1 form.
    static NetOAuthSignatureParameter initUsingHMAC_SHA1WithText(std::string_view parameterText,
                                                                 std::string_view secret,
                                                                 const NetOAuthURLRequest& request);

    const char* className() const override { return "NetOAuthSignatureParameter"; }

private:
    NetOAuthSignatureParameter() = default;
};

}  // namespace korvane
