#pragma once
#include <optional>
#include <string>

#include "online/OAuth/NetURLRequestParameter.h"

namespace korvane {

// Makes the protocol parameters and the signing key of each signed request.
class NetOAuthParameterFactory {
public:
    virtual ~NetOAuthParameterFactory() = default;

    // Consumer key, token (when there is one), signature method, timestamp, nonce, version; a new
    // timestamp and nonce on every call.
    virtual NetURLRequestParameterArray oauthParameters() const = 0;
    virtual NetURLRequestParameter oauthConsumerKeyParameter() const = 0;
    virtual std::optional<NetURLRequestParameter> oauthTokenParameter() const = 0;
    virtual NetURLRequestParameter oauthSignatureMethodParameter() const = 0;
    virtual NetURLRequestParameter oauthTimestampParameter() const = 0;
    virtual NetURLRequestParameter oauthNonceParameter() const = 0;
    virtual NetURLRequestParameter oauthVersionParameter() const = 0;
    virtual std::optional<std::string> signatureMethod() const = 0;
    virtual void setSignatureMethod(std::optional<std::string> method) = 0;
    virtual std::string signingKey() const = 0;
    virtual std::string timestamp() const = 0;
};

}  // namespace korvane
