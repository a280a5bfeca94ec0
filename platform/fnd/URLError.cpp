/*
 * Turns URL-loading failures into errors of the URL error domain. Each code gets a fixed English
 * description. makeURLError puts that description, and the failing URL's text when one is given,
 * into an Error's user info. urlErrorCodeForCurlCode maps a libcurl result onto a code, splitting
 * resolution and connection failures on a reachability flag that networkInterfaceIsUp can supply
 * by scanning the machine's interfaces. The functions share no state and can be called in any
 * order.
 */
#include "fnd/URLError.h"

#include <curl/curl.h>
#include <ifaddrs.h>
#include <net/if.h>

#include "fnd/URL.h"

namespace fnd {

// Codes that share a message fall through to one return: raw and content decoding, a bad-date and
// a not-yet-valid certificate, an untrusted and an unknown-root certificate. Unknown breaks out to
// the generic text at the end. An int cast into the enum that matches no enumerator also gets the
// generic text.
std::string urlErrorDescription(URLErrorCode code) {
    switch (code) {
        case URLErrorCode::Cancelled: return "cancelled";
        case URLErrorCode::BadURL: return "bad URL";
        case URLErrorCode::TimedOut: return "The request timed out.";
        case URLErrorCode::UnsupportedURL: return "unsupported URL";
        case URLErrorCode::CannotFindHost: return "A server with the specified hostname could not be found.";
        case URLErrorCode::CannotConnectToHost: return "Could not connect to the server.";
        case URLErrorCode::NetworkConnectionLost: return "The network connection was lost.";
        case URLErrorCode::DNSLookupFailed: return "The host name could not be looked up.";
        case URLErrorCode::HTTPTooManyRedirects: return "too many HTTP redirects";
        case URLErrorCode::ResourceUnavailable: return "The requested resource is not available.";
        case URLErrorCode::NotConnectedToInternet: return "The Internet connection appears to be offline.";
        case URLErrorCode::RedirectToNonExistentLocation: return "The redirect location does not exist.";
        case URLErrorCode::BadServerResponse: return "The server sent a response that could not be understood.";
        case URLErrorCode::UserCancelledAuthentication: return "The authentication was cancelled.";
        case URLErrorCode::UserAuthenticationRequired: return "Authentication is required to reach this resource.";
        case URLErrorCode::ZeroByteResource: return "The resource is empty.";
        case URLErrorCode::CannotDecodeRawData:
        case URLErrorCode::CannotDecodeContentData: return "The data could not be decoded.";
        case URLErrorCode::CannotParseResponse: return "The response could not be parsed.";
        case URLErrorCode::RequestBodyStreamExhausted: return "The request body could not be read.";
        case URLErrorCode::FileDoesNotExist: return "The requested file does not exist.";
        case URLErrorCode::FileIsDirectory: return "The requested file is a folder.";
        case URLErrorCode::NoPermissionsToReadFile: return "There is no permission to read the file.";
        case URLErrorCode::DataLengthExceedsMaximum: return "The resource exceeds the maximum size.";
        case URLErrorCode::SecureConnectionFailed:
            return "An SSL error has occurred and a secure connection to the server cannot be made.";
        case URLErrorCode::ServerCertificateHasBadDate:
        case URLErrorCode::ServerCertificateNotYetValid: return "The certificate for this server has an invalid date.";
        case URLErrorCode::ServerCertificateUntrusted:
        case URLErrorCode::ServerCertificateHasUnknownRoot: return "The certificate for this server is invalid.";
        case URLErrorCode::ClientCertificateRejected: return "The server did not accept the certificate.";
        case URLErrorCode::ClientCertificateRequired: return "The server requires a client certificate.";
        case URLErrorCode::CannotLoadFromNetwork: return "The resource could not be loaded from the network.";
        case URLErrorCode::Unknown: break;
    }
    return "An unknown error occurred.";
}

// The enum's int value becomes the Error code, so TimedOut gives code -1001 with "The request
// timed out.". A null or empty URL leaves the failing-URL key out of the user info entirely,
// rather than storing an empty string.
Error makeURLError(URLErrorCode code, const URL* failingURL) {
    Dictionary info;
    info[kLocalizedDescriptionKey] = urlErrorDescription(code);
    if (failingURL && !failingURL->isEmpty())
        info[kURLErrorFailingURLStringKey] = failingURL->stringWithoutCredentials();
    return Error(kURLErrorDomain, static_cast<int>(code), std::move(info));
}

// The result arrives as an int and is cast back to CURLcode. CURLE_OK yields Unknown because
// success names no failure. Example: CURLE_COULDNT_RESOLVE_HOST gives CannotFindHost (-1003) when
// networkReachable is true and NotConnectedToInternet (-1009) when it is false. Any code not
// listed falls to default and gives Unknown.
URLErrorCode urlErrorCodeForCurlCode(int curlCode, bool networkReachable) {
    switch (static_cast<CURLcode>(curlCode)) {
        case CURLE_OK: return URLErrorCode::Unknown;
        case CURLE_UNSUPPORTED_PROTOCOL: return URLErrorCode::UnsupportedURL;
        case CURLE_URL_MALFORMAT: return URLErrorCode::BadURL;
        // A proxy name that cannot be resolved is reported the same way as a host name that cannot
        // be resolved.
        case CURLE_COULDNT_RESOLVE_PROXY:
        case CURLE_COULDNT_RESOLVE_HOST:
            return networkReachable ? URLErrorCode::CannotFindHost : URLErrorCode::NotConnectedToInternet;
        case CURLE_COULDNT_CONNECT:
            return networkReachable ? URLErrorCode::CannotConnectToHost : URLErrorCode::NotConnectedToInternet;
        case CURLE_OPERATION_TIMEDOUT: return URLErrorCode::TimedOut;
        // The server answered, but with a reply that cannot be used; this is kept apart from a
        // connection that broke.
        case CURLE_WEIRD_SERVER_REPLY:
        case CURLE_HTTP_RETURNED_ERROR:
        case CURLE_RANGE_ERROR: return URLErrorCode::BadServerResponse;
        // The connection ended early or broke mid-transfer, including an empty reply and HTTP/2 or
        // HTTP/3 stream errors.
        case CURLE_GOT_NOTHING:
        case CURLE_PARTIAL_FILE:
        case CURLE_SEND_ERROR:
        case CURLE_RECV_ERROR:
        case CURLE_HTTP2:
        case CURLE_HTTP2_STREAM:
        case CURLE_HTTP3: return URLErrorCode::NetworkConnectionLost;
        case CURLE_TOO_MANY_REDIRECTS: return URLErrorCode::HTTPTooManyRedirects;
        // libcurl reports this when one of the transfer's callbacks asked it to stop, so it reads
        // as a cancellation.
        case CURLE_ABORTED_BY_CALLBACK: return URLErrorCode::Cancelled;
        // The request body could not be read, or could not be rewound to send it again.
        case CURLE_READ_ERROR:
        case CURLE_SEND_FAIL_REWIND: return URLErrorCode::RequestBodyStreamExhausted;
        case CURLE_BAD_CONTENT_ENCODING: return URLErrorCode::CannotDecodeContentData;
        case CURLE_FILESIZE_EXCEEDED: return URLErrorCode::DataLengthExceedsMaximum;
        // A local file that cannot be read and a remote file that is not found both read as a
        // missing file.
        case CURLE_FILE_COULDNT_READ_FILE:
        case CURLE_REMOTE_FILE_NOT_FOUND: return URLErrorCode::FileDoesNotExist;
        case CURLE_REMOTE_ACCESS_DENIED: return URLErrorCode::NoPermissionsToReadFile;
        case CURLE_LOGIN_DENIED:
        case CURLE_AUTH_ERROR: return URLErrorCode::UserAuthenticationRequired;
        // The server's certificate failed verification, issuer checks, key pinning or status
        // checks.
        case CURLE_PEER_FAILED_VERIFICATION:
        case CURLE_SSL_ISSUER_ERROR:
        case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
        case CURLE_SSL_INVALIDCERTSTATUS: return URLErrorCode::ServerCertificateUntrusted;
        // Failures while setting up TLS (handshake, ciphers, CA or CRL files, crypto engine,
        // shutdown) that are not about the server's certificate itself.
        case CURLE_SSL_CONNECT_ERROR:
        case CURLE_SSL_CIPHER:
        case CURLE_SSL_CACERT_BADFILE:
        case CURLE_SSL_CRL_BADFILE:
        case CURLE_SSL_ENGINE_NOTFOUND:
        case CURLE_SSL_ENGINE_SETFAILED:
        case CURLE_SSL_ENGINE_INITFAILED:
        case CURLE_SSL_SHUTDOWN_FAILED:
        case CURLE_USE_SSL_FAILED: return URLErrorCode::SecureConnectionFailed;
        case CURLE_SSL_CERTPROBLEM: return URLErrorCode::ClientCertificateRejected;
        case CURLE_SSL_CLIENTCERT: return URLErrorCode::ClientCertificateRequired;
        // Proxy, local-interface and connection-pool failures use the same reachability split as
        // CURLE_COULDNT_CONNECT.
        case CURLE_PROXY:
        case CURLE_INTERFACE_FAILED:
        case CURLE_NO_CONNECTION_AVAILABLE:
            return networkReachable ? URLErrorCode::CannotConnectToHost : URLErrorCode::NotConnectedToInternet;
        default: return URLErrorCode::Unknown;
    }
}

// Walks the getifaddrs list and stops at the first entry that is up, is not loopback, and has an
// IPv4 or IPv6 address. Entries with no address or with another address family are skipped. A
// machine with only loopback up gives false.
bool networkInterfaceIsUp() {
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) return true;  // cannot tell: do not claim to be offline
    bool up = false;
    // The !up test in the loop condition ends the scan at the first match.
    for (ifaddrs* a = list; a && !up; a = a->ifa_next) {
        if (!a->ifa_addr || !(a->ifa_flags & IFF_UP) || (a->ifa_flags & IFF_LOOPBACK)) continue;
        int family = a->ifa_addr->sa_family;
        up = family == AF_INET || family == AF_INET6;
    }
    // The list is freed on every path where getifaddrs succeeded; the early return above happens
    // before a list exists.
    freeifaddrs(list);
    return up;
}

}  // namespace fnd
