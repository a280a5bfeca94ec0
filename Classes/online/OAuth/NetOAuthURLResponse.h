#pragma once
#include <memory>

#include "fnd/URLResponse.h"
#include "online/OAuth/NetURLRequestParameter.h"

namespace korvane {

// A reply of the OAuth API: the platform response and the OAuth pairs its text carried.
class NetOAuthURLResponse {
public:
    const std::shared_ptr<const fnd::URLResponse>& urlResponse() const { return urlResponse_; }
    void setUrlResponse(std::shared_ptr<const fnd::URLResponse> response) { urlResponse_ = std::move(response); }
    const NetURLParameterDictionary& oauthParameters() const { return oauthParameters_; }
    void setOauthParameters(NetURLParameterDictionary parameters) { oauthParameters_ = std::move(parameters); }

private:
    std::shared_ptr<const fnd::URLResponse> urlResponse_;
    NetURLParameterDictionary oauthParameters_;
};

}  // namespace korvane
