/*
 * Loads one shared module with dlopen on first need and hands out its symbols. searchFolders gives
 * the folders to try; load makes a single attempt, guarded by tried_, and keeps either the handle
 * and path or the reason for failure. All state sits behind mutex_, so calls from any thread see
 * the same outcome, and symbol loads first, then looks up.
 */
#include "fnd/Module.h"

#include <dlfcn.h>

#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace fnd {

namespace fs = std::filesystem;

Module::Module(std::string fileName) : fileName_(std::move(fileName)) {}

std::vector<std::string> Module::searchFolders() {
    // A non-empty KV_MODULE_DIR is the only folder.
    if (const char* dir = std::getenv("KV_MODULE_DIR"); dir && *dir) return {dir};
    std::vector<std::string> folders;
    std::error_code ec;
    const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    if (!ec && exe.has_parent_path()) {
        const fs::path bin = exe.parent_path();
        // "/opt/x/bin/korvane" gives "/opt/x/lib", then "/opt/x/bin"; if the link cannot be read
        // the list is empty.
        folders.push_back((bin.parent_path() / "lib").string());
        folders.push_back(bin.string());
    }
    return folders;
}

bool Module::load(std::string* whyNot) {
    std::lock_guard lock(mutex_);
    if (!tried_) {
        // Set before the attempt, so a failure is never retried.
        tried_ = true;
        const std::vector<std::string> folders = searchFolders();
        std::string tried;
        std::error_code ec;
        for (const auto& folder : folders) {
            const fs::path candidate = fs::path(folder) / fileName_;
            // The first folder holding the file wins; an error from exists counts as absent.
            if (fs::exists(candidate, ec)) {
                path_ = candidate.string();
                break;
            }
            // Lists only the folders checked before a match, for the failure message.
            tried += (tried.empty() ? "" : ", ") + folder;
        }
        // Not beside the program: the loader's own search (LD_LIBRARY_PATH, the program's run
        // path), unless a folder was named.
        const char* named = std::getenv("KV_MODULE_DIR");
        // A bare file name makes dlopen use the loader's own search.
        if (path_.empty() && !(named && *named)) path_ = fileName_;
        if (path_.empty()) {
            why_ = "not found in " + (tried.empty() ? std::string("any folder") : tried);
        } else {
            // Every symbol bound now: a module that does not fit the program fails here, with the
            // missing name, rather than on a later call.
            handle_ = ::dlopen(path_.c_str(), RTLD_NOW | RTLD_LOCAL);
            if (!handle_) {
                const char* error = ::dlerror();
                const std::string said = error ? error : "dlopen failed";
                // Folders are named only when they were searched and the bare-name fallback also
                // failed.
                why_ = path_ == fileName_ && !tried.empty()
                           ? "not found in " + tried + ", nor where the dynamic loader looks (" + said + ")"
                           : said;
                // Cleared so path() stays empty after a failure.
                path_.clear();
            }
        }
    }
    // Rebuilt on each call from the cached why_, so every caller gets the same reason.
    if (!handle_ && whyNot) *whyNot = "cannot load " + fileName_ + ": " + why_;
    return handle_ != nullptr;
}

void* Module::symbol(const char* name, std::string* whyNot) {
    if (!load(whyNot)) return nullptr;
    // load() has already released the lock; it is taken again so the dlerror reset, dlsym and
    // dlerror read run together.
    std::lock_guard lock(mutex_);
    ::dlerror();
    void* address = ::dlsym(handle_, name);
    if (!address && whyNot) {
        const char* error = ::dlerror();
        *whyNot = fileName_ + " has no " + name + (error ? std::string(": ") + error : std::string());
    }
    return address;
}

bool Module::isLoaded() const {
    std::lock_guard lock(mutex_);
    return handle_ != nullptr;
}

std::string Module::path() const {
    std::lock_guard lock(mutex_);
    return handle_ ? path_ : std::string();
}

}  // namespace fnd
