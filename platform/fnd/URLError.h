#pragma once
#include <string>

#include "fnd/Error.h"

namespace fnd {

class URL;

// Codes of the URL-loading error domain (kURLErrorDomain), numbered as on the platform.
enum class URLErrorCode : int {
    Unknown = -1,
    Cancelled = -999,
    BadURL = -1000,
    TimedOut = -1001,
    UnsupportedURL = -1002,
    CannotFindHost = -1003,
    CannotConnectToHost = -1004,
    NetworkConnectionLost = -1005,
    DNSLookupFailed = -1006,
    HTTPTooManyRedirects = -1007,
    ResourceUnavailable = -1008,
    NotConnectedToInternet = -1009,
    RedirectToNonExistentLocation = -1010,
    BadServerResponse = -1011,
    UserCancelledAuthentication = -1012,
    UserAuthenticationRequired = -1013,
    ZeroByteResource = -1014,
    CannotDecodeRawData = -1015,
    CannotDecodeContentData = -1016,
    CannotParseResponse = -1017,
    RequestBodyStreamExhausted = -1021,
    FileDoesNotExist = -1100,
    FileIsDirectory = -1101,
    NoPermissionsToReadFile = -1102,
    DataLengthExceedsMaximum = -1103,
    SecureConnectionFailed = -1200,
    ServerCertificateHasBadDate = -1201,
    ServerCertificateUntrusted = -1202,
    ServerCertificateHasUnknownRoot = -1203,
    ServerCertificateNotYetValid = -1204,
    ClientCertificateRejected = -1205,
    ClientCertificateRequired = -1206,
    CannotLoadFromNetwork = -2000,
};

// The user-info key holding the failing URL's text (without user name and password).
inline constexpr const char* kURLErrorFailingURLStringKey = "NSErrorFailingURLStringKey";
// libcurl's own words about a transport failure, for logs (never shown to the user).
inline constexpr const char* kURLErrorDebugDescriptionKey = "NSDebugDescription";

// An error of the URL-loading domain with a plain English description; failingURL may be null.
Error makeURLError(URLErrorCode code, const URL* failingURL = nullptr);
std::string urlErrorDescription(URLErrorCode code);

// The URL-loading code for a libcurl result (a CURLcode). Name-resolution and connection
// failures read as "not connected" when the machine has no network (networkReachable false).
URLErrorCode urlErrorCodeForCurlCode(int curlCode, bool networkReachable);

// True when some interface other than loopback is up with an address.
bool networkInterfaceIsUp();

}  // namespace fnd
