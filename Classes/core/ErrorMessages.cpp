#include "core/ErrorMessages.h"

#include "fnd/Localization.h"
#include "fnd/Log.h"

namespace korvane {

using fnd::L;
using fnd::LF;

namespace {
const char* kUnknownError = "An unknown error has occurred.";
}

std::string localizedMessage(const fnd::Error& error) {
    if (error.domain == fnd::kURLErrorDomain) return localizedMessageOfNSURLErrorDomain(error);
    if (error.domain == KorvaneErrorDomain) return localizedMessageOfKorvaneDomain(error);
    if (error.domain == CloudErrorDomain) return localizedMessageOfCloudDomain(error);
    return error.localizedDescription();
}

std::string localizedMessageOfNSURLErrorDomain(const fnd::Error& error) {
    const int code = static_cast<int>(error.code);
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
    return fnd::format(LF("%@ (code:%d)").c_str(), L(message).c_str(), static_cast<int>(error.code));
}

std::string localizedMessageOfCloudDomain(const fnd::Error& error) {
    auto it = error.userInfo.find("error");
    if (it != error.userInfo.end()) {
        if (const std::string* s = it->second.string()) return *s;
        if (const fnd::Dictionary* d = it->second.dictionary(); d && !d->empty()) {
            if (const std::string* s = d->begin()->second.string()) return *s;
        }
    }
    return L(kUnknownError);
}

}  // namespace korvane
