/*
 * Produces HTTP requests signed with OAuth 1.0 from a credential store: each entry point first
 * adds the store's OAuth parameters and then signs with the store's signing key, using HMAC-SHA1
 * when the store names no method. The asynchronous and blocking paths both go through
 * signedRequest, so both sign in the same way.
 */
#include "online/OAuth/NetOAuthConnection.h"

namespace korvane {

// The request is taken by value, so the caller's copy is unchanged. Each call gets a fresh nonce
// and timestamp, which means a retried request is signed anew.
fnd::URLRequest NetOAuthConnection::signedRequest(NetOAuthURLRequest request,
                                                  const NetOAuthCredentialConcreteStore& credentials) {
    request.addParameters(credentials.oauthParameters());
    return request.urlRequestSignedWithSecret(credentials.signingKey(),
                                              credentials.signatureMethod().value_or("HMAC-SHA1"));
}

std::shared_ptr<fnd::URLConnection> NetOAuthConnection::connectionWithRequest(
    NetOAuthURLRequest request, std::weak_ptr<fnd::URLConnectionDelegate> delegate,
    const NetOAuthCredentialConcreteStore& credentials) {
    return fnd::URLConnection::make(signedRequest(std::move(request), credentials), std::move(delegate));
}

std::optional<fnd::Data> NetOAuthConnection::sendSynchronousRequest(NetOAuthURLRequest request,
                                                                    const NetOAuthCredentialConcreteStore& credentials,
                                                                    std::shared_ptr<const fnd::URLResponse>* response,
                                                                    fnd::Error* error) {
    return fnd::URLConnection::sendSynchronousRequest(signedRequest(std::move(request), credentials), response, error);
}

}  // namespace korvane
