#pragma once
#include <any>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/PasswordPromptPresenter.h"
#include "fnd/NotificationCenter.h"

namespace korvane {

// The password lock. Folders of the library may be locked with one shared folder password, and
// the whole application with a start-up password. This shared service tells whether a path is
// locked, keeps the folders unlocked in this run, and asks for the folder password on behalf of
// a caller, who hears the outcome through a callback: 0 allowed, 1 wrong password, 2 cancelled.
//
// Passwords are never stored: the keychain keeps (through the settings' keys) the MD5 digest of
// the password's UTF-8 bytes as 32 upper-case hexadecimal digits ("" when none is set). Digests are compared in constant time
// and no password or digest is ever logged.
//
// One request is pending at a time. A new request answers the pending one with 2 (cancelled)
// before it takes its place, so no caller waits forever. Main thread only.
class SecurityManager {
public:
    static constexpr int kResultAllowed = 0;
    static constexpr int kResultWrongPassword = 1;
    static constexpr int kResultCancelled = 2;

    static constexpr const char* kFolderPasswordKey = "folder_password";
    static constexpr const char* kStartupPasswordKey = "startup_password";
    static constexpr const char* kIdentifierForPath = "EnterFolderPasswordForPath";
    static constexpr const char* kIdentifierFolderPassword = "EnterFolderPassword";
    static constexpr const char* kIdentifierStartupPassword = "AskStartupPassword";

    // Callback forms of the three requests: (path, result, object), (paths, result, object) and
    // (result, object).
    using PathCallback = std::function<void(const std::string& path, int result, const std::any& object)>;
    using PathListCallback =
        std::function<void(const std::vector<std::string>& paths, int result, const std::any& object)>;
    using FolderPasswordCallback = std::function<void(int result, const std::any& object)>;

    // The shared manager, made on first use, alive until exit.
    static SecurityManager& defaultManager();

    // Locked: the folder or one of its ancestors below Documents has its password lock set, as
    // the path names them or as the file system resolves it (symbolic links, ".."). Documents
    // itself, "/" and "" are never locked.
    static bool isSecurityLockedFolder(const std::string& path);

    // Calls back at once with 0 when the path is allowed, or when no folder password is set (a
    // lock without a password could never be opened); otherwise asks for the folder password.
    static void requireAccessingAtPath(const std::string& path, PathCallback callback, std::any object = {});
    // The same for a list: one prompt for the whole list at its first path that is not allowed.
    static void requireAccessingForPathList(const std::vector<std::string>& paths, PathListCallback callback,
                                            std::any object = {});
    // Calls back at once with 0 when no folder password is set; otherwise asks for it.
    static void requireFolderPasswordWithTarget(FolderPasswordCallback callback, std::any object = {});

    // Forgets every folder unlocked so far.
    static void clearAllowedPathList();
    static bool hasFolderPassword();
    // The digest stored under the key equals the typed password's digest. Nothing stored (or an
    // empty value) matches no password, the empty one included.
    static bool isEqualToPassword(std::string_view prefKey, std::string_view rowPassword);
    // Stores the typed password's digest under the key and writes the settings.
    static void setPassword(std::string_view prefKey, std::string_view rowPassword);

    // Not locked, or at or below a folder unlocked in this run.
    bool isAllowedPath(const std::string& path) const;
    const std::set<std::string>& allowedPathList() const { return allowedPathList_; }
    // Forgets the pending request without answering it.
    void clearArguments();
    // The prompt being shown, or null.
    const std::shared_ptr<PasswordPromptHandle>& passwordPromptView() const { return passwordPromptView_; }

    // The prompt's answers.
    void passwordPromptViewSuccessed(const std::string& identifier);
    void passwordPromptViewFailed(const std::string& identifier);
    void passwordPromptViewCanceled(const std::string& identifier);
    // A prompt on screen is cancelled: its request hears 2.
    void notificationApplicationWillResignActive();

    SecurityManager(const SecurityManager&) = delete;
    SecurityManager& operator=(const SecurityManager&) = delete;

private:
    struct Request {
        std::optional<std::string> path;
        std::optional<std::vector<std::string>> pathList;
        PathCallback callbackForPath;
        PathListCallback callbackForPathList;
        FolderPasswordCallback callbackForFolderPassword;
        std::any object;
    };

    SecurityManager();
    // Answers the pending request with 2 and closes its prompt.
    void cancelPending();
    void begin(Request request);
    void showPrompt(const char* identifier);
    void answer(std::uint64_t promptId, PasswordPromptAnswer answer);
    static void callBack(const Request& request, int result);

    std::set<std::string> allowedPathList_;
    std::optional<Request> pending_;
    std::string pendingIdentifier_;
    std::shared_ptr<PasswordPromptHandle> passwordPromptView_;
    std::uint64_t promptId_ = 0;
    fnd::NotificationCenter::Token resignObserver_ = 0;
};

}  // namespace korvane
