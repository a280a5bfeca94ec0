#pragma once
#include <string>
#include <string_view>

#include "fnd/Error.h"

namespace korvane {

// The application's own error domain and its codes.
inline constexpr const char* KorvaneErrorDomain = "Korvane";
enum KorvaneErrorCode : int {
    kKorvaneErrorCreateFolder = 1000,
    kKorvaneErrorRename = 1001,
    kKorvaneErrorMove = 1002,
    kKorvaneErrorInvalidMovePath = 1003,
    kKorvaneErrorMoveToSameFolder = 1004,
};

// The user information key of an error of the application's domain that says why it failed, in
// words for the user; its message gives it on a line of its own.
inline constexpr const char* kKorvaneFailureReasonKey = "NSLocalizedFailureReason";

// The Cloud client's error domain; its errors carry the server's message under "error".
inline constexpr const char* CloudErrorDomain = "CloudErrorDomain";

// URL-loading codes with messages of their own.
inline constexpr int kURLErrorNotConnectedToInternet = -1009;
inline constexpr int kURLErrorTimedOut = -1001;

// The application's rename error, with why the name was refused when it breaks the name rule.
fnd::Error makeRenameError(std::string_view name);

// One line of text for the user, by the error's domain.
std::string localizedMessage(const fnd::Error& error);
std::string localizedMessageOfNSURLErrorDomain(const fnd::Error& error);
std::string localizedMessageOfKorvaneDomain(const fnd::Error& error);
std::string localizedMessageOfCloudDomain(const fnd::Error& error);

}  // namespace korvane
