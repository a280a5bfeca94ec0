#pragma once
#include <memory>
#include <optional>

#include "fnd/URLConnection.h"
#include "online/OAuth/NetOAuthCredentialConcreteStore.h"
#include "online/OAuth/NetOAuthURLRequest.h"

namespace korvane {

// A URL connection whose request carries the OAuth parameters of a credential store and is signed
// with the store's signing key and method.
class NetOAuthConnection {
public:
    // The request with the store's OAuth parameters added, signed.
    static fnd::URLRequest signedRequest(NetOAuthURLRequest request, const NetOAuthCredentialConcreteStore& credentials);
    // connectionWithRequest:delegate:credentials: / initWithRequest:delegate:credentials: — started
    // on the current thread's run loop.
    static std::shared_ptr<fnd::URLConnection> connectionWithRequest(NetOAuthURLRequest request,
                                                                     std::weak_ptr<fnd::URLConnectionDelegate> delegate,
                                                                     const NetOAuthCredentialConcreteStore& credentials);
    // Blocks until done: the body and the response, or nullopt and the error.
    static std::optional<fnd::Data> sendSynchronousRequest(NetOAuthURLRequest request,
                                                           const NetOAuthCredentialConcreteStore& credentials,
                                                           std::shared_ptr<const fnd::URLResponse>* response,
                                                           fnd::Error* error);
};

}  // namespace korvane
