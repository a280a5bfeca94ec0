#pragma once
#include <optional>
#include <string>
#include <string_view>

#include "fnd/URL.h"
#include "fnd/URLRequest.h"
#include "online/OAuth/NetURLRequestParameter.h"

namespace korvane {

// A request under construction: a URL without query, an HTTP method and the parameters to sign.
// urlRequestSignedWithSecret turns it into a platform request signed by OAuth 1.0.
class NetOAuthURLRequest {
public:
    // initWithURL:andParameters: — method "GET".
    NetOAuthURLRequest(fnd::URL url, NetURLRequestParameterArray parameters = {});
    // From a platform request: its URL without the query, the query's parameters, its method.
    static NetOAuthURLRequest initWithURLRequest(const fnd::URLRequest& request);

    const fnd::URL& url() const { return url_; }
    void setUrl(fnd::URL url) { url_ = std::move(url); }
    const std::string& HTTPMethod() const { return httpMethod_; }
    void setHTTPMethod(std::string method) { httpMethod_ = std::move(method); }
    // The last signed request.
    const std::optional<fnd::URLRequest>& urlRequest() const { return urlRequest_; }
    void setUrlRequest(std::optional<fnd::URLRequest> request) { urlRequest_ = std::move(request); }
    const NetURLRequestParameterArray& parameters() const { return parameters_; }
    void setParameters(NetURLRequestParameterArray parameters) { parameters_ = std::move(parameters); }
    void addParameters(const NetURLRequestParameterArray& parameters);

    // Sorts the parameters, signs them with the secret ("HMAC-SHA1" or "PLAINTEXT") and returns
    // the platform request: for GET the parameters and the signature (last) in the query, for
    // POST in an "application/x-www-form-urlencoded" body. Throws NetOAuthException for another
    // signature method ("Unsupported Signature Method") or another HTTP method
    // ("UnhandledHTTPMethodException").
    fnd::URLRequest urlRequestSignedWithSecret(std::string_view secret, std::string_view signatureMethod);

private:
    fnd::URL url_;
    std::string httpMethod_ = "GET";
    std::optional<fnd::URLRequest> urlRequest_;
    NetURLRequestParameterArray parameters_;
};

}  // namespace korvane
