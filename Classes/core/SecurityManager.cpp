/*
 * Decides whether a library path sits behind a folder lock, and runs one folder-password request
 * at a time for the shared manager. Each require call builds a Request, lets begin() cancel
 * whatever was pending, then either answers at once with allowed or shows a prompt tagged with a
 * fresh promptId_. The prompt's answer reaches answer(), which drops stale ids, and then the
 * success, failure or cancel handler. Each handler takes the request out of pending_ and clears
 * state before calling back, so a callback that starts another request finds the manager idle.
 */
#include "core/SecurityManager.h"

#include "core/FolderProperty.h"
#include "core/PathUtils.h"
#include "core/Preferences.h"
#include "core/StringUtils.h"
#include "core/WorkTally.h"
#include "dialogs/AlertUtils.h"
#include "fnd/Localization.h"
#include "fnd/Strings.h"
#include "ui/Application.h"

namespace korvane {

namespace {

// The folder that holds a path: "" for a bare name, "/" for a child of the root.
std::string parentPath(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    // Trailing slashes go first. Examples: "/a/b/" becomes "/a/b", the slash at 2 gives "/a"; "/a"
    // has its slash at 0 and gives "/"; "name" has none and gives "".
    const auto slash = path.rfind('/');
    if (slash == std::string::npos) return "";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// Equal contents, taking the same time wherever the first difference lies.
bool equalInConstantTime(std::string_view a, std::string_view b) {
    // Only a length mismatch returns early; the loop ORs every byte's XOR and always runs to the
    // end, so a mismatch does not stop it sooner.
    if (a.size() != b.size()) return false;
    unsigned char difference = 0;
    for (size_t i = 0; i < a.size(); ++i) difference |= static_cast<unsigned char>(a[i] ^ b[i]);
    return difference == 0;
}

}  // namespace

SecurityManager& SecurityManager::defaultManager() {
    // Never deleted: the resign observer's lambda captures this, so the manager stays valid
    // whenever that notification is delivered.
    static auto* manager = new SecurityManager;
    return *manager;
}

SecurityManager::SecurityManager() {
    // Leaving the foreground cancels a prompt on screen, so its request hears cancelled rather
    // than waiting behind a hidden prompt.
    resignObserver_ = fnd::NotificationCenter::defaultCenter().addObserver(
        ui::kApplicationWillResignActiveNotification, nullptr,
        [this](const fnd::Notification&) { notificationApplicationWillResignActive(); });
}

namespace {

bool lockedOnTheWay(const std::string& path) {
    const std::string& documents = getDocumentsPath();
    // Climbs parent by parent and stops at Documents (compared ignoring case), "/" or "", so none
    // of those is checked. Example, with Documents "/x/Documents": "/x/Documents/a/b" checks
    // ".../a/b", then ".../a", then stops. A path outside Documents climbs until "/".
    for (std::string p = path; !p.empty() && p != "/" && !fnd::equalsIgnoringCase(p, documents); p = parentPath(p)) {
        if (FolderProperty(p).passwordLock()) return true;
    }
    return false;
}

}  // namespace

bool SecurityManager::isSecurityLockedFolder(const std::string& path) {
    // A lock protects its folder's books however a path reaches them: by the folders the path
    // names (a symbolic link's own record among them), and by those it really is (a link in the
    // library to a locked folder, "..").
    if (lockedOnTheWay(fnd::standardizingPath(path))) return true;
    // The resolved form is walked only when it differs from the path as given, so a plain path is
    // not checked twice.
    const auto real = getResolvedDocumentsPath(path);
    return real && *real != path && lockedOnTheWay(*real);
}

bool SecurityManager::isAllowedPath(const std::string& path) const {
    if (!isSecurityLockedFolder(path)) return true;
    // A folder unlocked this run opens every path it contains.
    for (const auto& unlocked : allowedPathList_) {
        if (containsPath(path, unlocked)) return true;
    }
    return false;
}

void SecurityManager::requireAccessingAtPath(const std::string& path, PathCallback callback, std::any object) {
    Request request;
    request.path = path;
    request.callbackForPath = std::move(callback);
    request.object = std::move(object);
    WorkTally::count(WorkTally::kLockCheck);
    SecurityManager& self = defaultManager();
    // With no folder password set, isAllowedPath is not consulted at all.
    const bool allowed = !hasFolderPassword() || self.isAllowedPath(path);
    // begin() runs even when allowed: a pending request is answered cancelled first, so this one
    // always takes its place.
    self.begin(std::move(request));
    if (allowed) {
        // Moved out and cleared before calling back, so a callback that starts another request is
        // not itself cancelled as pending.
        Request done = std::move(*self.pending_);
        self.clearArguments();
        callBack(done, kResultAllowed);
        return;
    }
    self.showPrompt(kIdentifierForPath);
}

void SecurityManager::requireAccessingForPathList(const std::vector<std::string>& paths, PathListCallback callback,
                                                  std::any object) {
    Request request;
    request.pathList = paths;
    request.callbackForPathList = std::move(callback);
    request.object = std::move(object);
    WorkTally::count(WorkTally::kLockCheck);
    SecurityManager& self = defaultManager();
    // The list is allowed only if every path is. The first path that is not stops the scan, and
    // one prompt covers the whole list. Example: ["a" open, "b" locked] prompts once, and success
    // unlocks both.
    bool allowed = !hasFolderPassword();
    if (!allowed) {
        allowed = true;
        for (const auto& path : paths) {
            if (!self.isAllowedPath(path)) {
                allowed = false;
                break;
            }
        }
    }
    self.begin(std::move(request));
    if (allowed) {
        Request done = std::move(*self.pending_);
        self.clearArguments();
        callBack(done, kResultAllowed);
        return;
    }
    self.showPrompt(kIdentifierForPath);
}

void SecurityManager::requireFolderPasswordWithTarget(FolderPasswordCallback callback, std::any object) {
    Request request;
    request.callbackForFolderPassword = std::move(callback);
    request.object = std::move(object);
    SecurityManager& self = defaultManager();
    self.begin(std::move(request));
    // Checked after begin(), so even an immediate answer first cancels any pending request.
    if (!hasFolderPassword()) {
        Request done = std::move(*self.pending_);
        self.clearArguments();
        callBack(done, kResultAllowed);
        return;
    }
    self.showPrompt(kIdentifierFolderPassword);
}

void SecurityManager::clearAllowedPathList() { defaultManager().allowedPathList_.clear(); }

// An absent stored value and an empty one both mean no password.
bool SecurityManager::hasFolderPassword() { return !Preferences::getString(kFolderPasswordKey).value_or("").empty(); }

bool SecurityManager::isEqualToPassword(std::string_view prefKey, std::string_view rowPassword) {
    const std::string stored = Preferences::getString(prefKey).value_or("");
    if (stored.empty()) return false;
    // Both sides are digests of the same form, so equal lengths reach the full constant-time loop.
    return equalInConstantTime(stored, getMD5(rowPassword));
}

void SecurityManager::setPassword(std::string_view prefKey, std::string_view rowPassword) {
    // Written through at once rather than left for a later synchronize.
    Preferences::setString(prefKey, getMD5(rowPassword));
    Preferences::synchronize();
}

// Drops the prompt handle without cancelling it; cancelPending takes the handle out first so that
// it can close the prompt.
void SecurityManager::clearArguments() {
    pending_.reset();
    pendingIdentifier_.clear();
    passwordPromptView_.reset();
}

void SecurityManager::begin(Request request) {
    cancelPending();
    pending_ = std::move(request);
}

void SecurityManager::cancelPending() {
    if (!pending_) return;
    // The request and prompt are moved out and the state cleared first, so the cancelled callback
    // runs with the manager idle.
    Request request = std::move(*pending_);
    auto prompt = std::move(passwordPromptView_);
    clearArguments();
    ++promptId_;  // whatever the old prompt answers now is not for the next request
    // cancel() comes after the id bump, so any answer it triggers is dropped by answer().
    if (prompt) prompt->cancel();
    callBack(request, kResultCancelled);
}

void SecurityManager::showPrompt(const char* identifier) {
    pendingIdentifier_ = identifier;
    // The lambda carries this prompt's id, so a late answer from an earlier prompt is recognised
    // as stale.
    const std::uint64_t id = ++promptId_;
    passwordPromptView_ =
        showPasswordPrompt({fnd::L("Enter folder password"), kFolderPasswordKey, identifier},
                           [this, id](PasswordPromptAnswer a) { answer(id, a); });
}

void SecurityManager::answer(std::uint64_t promptId, PasswordPromptAnswer answer) {
    // A stale id or an empty pending_ is ignored. Example: prompt 3 is pending; a new request
    // bumps promptId_ to 4 in cancelPending and shows prompt 5. A late answer from 3 then fails
    // this check.
    if (promptId != promptId_ || !pending_) return;
    const std::string identifier = pendingIdentifier_;
    switch (answer) {
        case PasswordPromptAnswer::Successed:
            passwordPromptViewSuccessed(identifier);
            break;
        case PasswordPromptAnswer::Failed:
            passwordPromptViewFailed(identifier);
            break;
        case PasswordPromptAnswer::Canceled:
            passwordPromptViewCanceled(identifier);
            break;
    }
}

void SecurityManager::passwordPromptViewSuccessed(const std::string& /*identifier*/) {
    if (!pending_) return;
    Request request = std::move(*pending_);
    clearArguments();
    // Unlocked before the caller hears, so a caller that checks again finds the folder open.
    if (request.path) allowedPathList_.insert(*request.path);
    // A list unlocks each of its paths, including those already allowed.
    if (request.pathList) allowedPathList_.insert(request.pathList->begin(), request.pathList->end());
    callBack(request, kResultAllowed);
}

void SecurityManager::passwordPromptViewFailed(const std::string& /*identifier*/) {
    if (!pending_) return;
    Request request = std::move(*pending_);
    clearArguments();
    // The caller hears wrong password before the alert shows; the prompt handle is already
    // released by then.
    callBack(request, kResultWrongPassword);
    showAlert(fnd::L("Error"), fnd::L("Wrong password entered."));
}

void SecurityManager::passwordPromptViewCanceled(const std::string& /*identifier*/) {
    if (!pending_) return;
    Request request = std::move(*pending_);
    clearArguments();
    callBack(request, kResultCancelled);
}

void SecurityManager::notificationApplicationWillResignActive() {
    if (!passwordPromptView_) return;
    // The prompt answers Canceled through answer(); a prompt that has gone quiet is answered for.
    auto prompt = passwordPromptView_;
    const std::uint64_t id = promptId_;
    // The id is taken before cancel(): if the prompt answers Canceled itself, that answer empties
    // pending_, and the call below finds nothing left to do.
    prompt->cancel();
    answer(id, PasswordPromptAnswer::Canceled);
}

void SecurityManager::callBack(const Request& request, int result) {
    // Only the callback matching the request's shape fires, and only when its path or list is set.
    if (request.callbackForPath && request.path) request.callbackForPath(*request.path, result, request.object);
    if (request.callbackForPathList && request.pathList)
        request.callbackForPathList(*request.pathList, result, request.object);
    if (request.callbackForFolderPassword) request.callbackForFolderPassword(result, request.object);
}

}  // namespace korvane
