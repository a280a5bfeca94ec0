/*
 * Holds a request's URL, HTTP method and parameters until it is signed. Signing sorts the stored
 * parameters in place and joins them into encoded text. It then signs that text using this
 * object's URL and method, and appends the signature last. The result becomes the query of a GET
 * request or the form body of a POST request. Only a request that was built without an exception
 * is stored as urlRequest().
 */
#include "online/OAuth/NetOAuthURLRequest.h"

#include <algorithm>

#include "fnd/Log.h"
#include "online/OAuth/NetOAuthException.h"
#include "online/OAuth/NetOAuthSignatureParameter.h"
#include "online/OAuth/NetURLParameterAdditions.h"

namespace korvane {

NetOAuthURLRequest::NetOAuthURLRequest(fnd::URL url, NetURLRequestParameterArray parameters)
    : url_(std::move(url)), parameters_(std::move(parameters)) {
    // The reserve is only a capacity hint for the OAuth parameters that are usually added later; a
    // given array is left as it is.
    if (parameters_.empty()) parameters_.reserve(10);
}

NetOAuthURLRequest NetOAuthURLRequest::initWithURLRequest(const fnd::URLRequest& request) {
    NetURLRequestParameterArray parameters;
    // Query names are kept as written and values are percent-decoded; they are escaped again when
    // the request is signed.
    if (auto query = request.url().query()) parameters = NetURLRequestParameter::parametersFromString(*query);
    NetOAuthURLRequest made(urlByRemovingQuery(request.url()), std::move(parameters));
    made.setHTTPMethod(request.httpMethod());
    return made;
}

void NetOAuthURLRequest::addParameters(const NetURLRequestParameterArray& parameters) {
    parameters_.insert(parameters_.end(), parameters.begin(), parameters.end());
}

fnd::URLRequest NetOAuthURLRequest::urlRequestSignedWithSecret(std::string_view secret,
                                                               std::string_view signatureMethod) {
    // operator< compares the escaped forms. The sort is stable, so parameters that compare equal
    // keep the order they were added in. Afterwards parameters() returns them sorted.
    std::stable_sort(parameters_.begin(), parameters_.end());
    std::string parameterText = NetURLRequestParameter::parameterStringForParameters(parameters_);
    // An unsupported signature method throws here, after the parameters have been sorted but
    // before any request is built.
    NetOAuthSignatureParameter signature(parameterText, secret, *this, signatureMethod);
    // The signature comes last, outside the sort.
    parameterText += '&';
    parameterText += signature.URLEncodedParameterString();

    fnd::URLRequest request(url_);
    request.setHTTPMethod(httpMethod_);
    if (httpMethod_ == "GET") {
        // The query is built from url_, which is expected to hold no query of its own.
        auto withQuery = fnd::URL::parse(url_.absoluteString() + "?" + parameterText);
        // The parameter text is escaped and always parses.
        if (withQuery) request.setURL(*withQuery);
    } else if (httpMethod_ == "POST") {
        request.setHTTPBody(fnd::Data(parameterText.begin(), parameterText.end()));
        // The length is the byte count of the body text, which is plain ASCII after escaping.
        request.setValue(std::to_string(parameterText.size()), "Content-Length");
        request.setValue(std::string("application/x-www-form-urlencoded"), "Content-Type");
    } else {
        // The method names are compared exactly, so a method such as "get" is rejected.
        throw NetOAuthException("UnhandledHTTPMethodException",
                                fnd::format("The requested HTTP method, %s, is not supported", httpMethod_.c_str()));
    }
    // Stored only on success, so an exception leaves the previous signed request in place.
    urlRequest_ = request;
    return request;
}

}  // namespace korvane
