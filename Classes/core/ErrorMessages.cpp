/*
 * Builds the application's rename error and turns errors into one message for the user,
 * dispatching by domain to one formatter each. The application's codes get fixed messages with the
 * code appended and, when present, a reason line. Cloud errors use the server's text. Any other
 * domain uses the error's own description.
 */
#include "core/ErrorMessages.h"

#include "core/PathUtils.h"

#include "fnd/Localization.h"
#include "fnd/Log.h"

namespace korvane {

using fnd::L;
using fnd::LF;

namespace {
const char* kUnknownError = "An unknown error has occurred.";
}

fnd::Error makeRenameError(std::string_view name) {
    fnd::Dictionary info;
    // The reason key is set only when fileNameRefusal gives a reason; otherwise the dictionary
    // stays empty and the message gets no reason line.
    if (auto why = fileNameRefusal(name)) info[kKorvaneFailureReasonKey] = *why;
    return fnd::Error(KorvaneErrorDomain, kKorvaneErrorRename, std::move(info));
}

std::string localizedMessage(const fnd::Error& error) {
    // The domains are compared in this order; any unmatched domain falls back to the error's own
    // localized description.
    if (error.domain == fnd::kURLErrorDomain) return localizedMessageOfNSURLErrorDomain(error);
    if (error.domain == KorvaneErrorDomain) return localizedMessageOfKorvaneDomain(error);
    if (error.domain == CloudErrorDomain) return localizedMessageOfCloudDomain(error);
    return error.localizedDescription();
}

std::string localizedMessageOfNSURLErrorDomain(const fnd::Error& error) {
    const int code = static_cast<int>(error.code);
    // Only these two codes get text of their own, with the code appended, so -1009 gives the
    // internet message ending "(-1009)".
    if (code == kURLErrorNotConnectedToInternet)
        return fnd::format(LF("Unable to access internet. (%d)").c_str(), code);
    if (code == kURLErrorTimedOut) return fnd::format(LF("The operation timed out. (%d)").c_str(), code);
    return error.localizedDescription();
}

std::string localizedMessageOfKorvaneDomain(const fnd::Error& error) {
    const char* message = kUnknownError;
    switch (error.code) {
    case kKorvaneErrorCreateFolder: message = "Cannot create folder."; break;
    case kKorvaneErrorRename: message = "Cannot rename the file/directory."; break;
    case kKorvaneErrorMove: message = "Cannot move the file/directory."; break;
    case kKorvaneErrorInvalidMovePath:
        message = "Cannot move file/directory. The source or destination path is invalid.";
        break;
    case kKorvaneErrorMoveToSameFolder: message = "Cannot move file/directory to same directory."; break;
    default: break;
    }
    // The chosen English message is localized, then formatted with the code, so 1002 gives the
    // move message followed by "(code:1002)"; an unlisted code uses the unknown-error text.
    std::string text = fnd::format(LF("%@ (code:%d)").c_str(), L(message).c_str(), static_cast<int>(error.code));
    // Why, when the failure knows it (a name refused, say).
    auto reason = error.userInfo.find(kKorvaneFailureReasonKey);
    // A missing, non-string or empty reason adds nothing to the text.
    if (reason != error.userInfo.end() && reason->second.string() && !reason->second.string()->empty())
        text += "\n" + *reason->second.string();
    return text;
}

std::string localizedMessageOfCloudDomain(const fnd::Error& error) {
    auto it = error.userInfo.find("error");
    if (it != error.userInfo.end()) {
        // The "error" entry may be a string used as it stands, or a dictionary whose first entry
        // in iteration order gives the text if that entry is a string.
        if (const std::string* s = it->second.string()) return *s;
        if (const fnd::Dictionary* d = it->second.dictionary(); d && !d->empty()) {
            if (const std::string* s = d->begin()->second.string()) return *s;
        }
    }
    // Every other shape falls back to the localized unknown-error text.
    return L(kUnknownError);
}

}  // namespace korvane
