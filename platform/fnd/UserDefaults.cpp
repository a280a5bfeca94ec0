/*
 * A key-value store in which stored values take precedence over registered defaults. One mutex
 * guards every member. Any accessor first calls loadLocked, which reads the plist file once.
 * Setters only change memory and set dirty_; synchronize writes the file. A file that cannot be
 * read is moved aside, and if that move fails, keepInPlace_ makes synchronize refuse to write over
 * it. Methods ending in Locked expect the mutex to be held already.
 */
#include "fnd/UserDefaults.h"

#include <cerrno>

#include "fnd/Files.h"
#include "fnd/Log.h"
#include "fnd/PropertyList.h"

namespace fnd {

// The instance is created once and never destroyed. pathFromHome_ defers building the path until
// the first load, so resetForTesting lets a changed home folder take effect.
UserDefaults& UserDefaults::standard() {
    static UserDefaults* shared = [] {
        auto* d = new UserDefaults();  // alive until exit, like the platform's
        d->pathFromHome_ = true;
        return d;
    }();
    return *shared;
}

UserDefaults::UserDefaults(std::string storagePath) : path_(std::move(storagePath)) {}

// Loads first because the standard instance's path is only computed during the load.
std::string UserDefaults::storagePath() const {
    std::lock_guard lock(mutex_);
    loadLocked();
    return path_;
}

// The caller must hold mutex_. loaded_ is set before reading, so a failed or damaged read is not
// retried until resetForTesting. A missing file or missing folder (ENOENT, ENOTDIR) leaves an
// empty domain silently.
void UserDefaults::loadLocked() const {
    if (loaded_) return;
    loaded_ = true;
    if (pathFromHome_)
        path_ = homeDirectory() + "/Library/Preferences/" + kDomainName + ".plist";
    stored_.clear();
    Error error;
    auto value = readPropertyListFile(path_, nullptr, &error);
    std::string problem;
    if (!value) {
        bool missing = error.domain == kPOSIXErrorDomain && (error.code == ENOENT || error.code == ENOTDIR);
        if (missing) return;
        problem = error.localizedDescription();
    } else if (const Dictionary* d = value->dictionary()) {
        stored_ = *d;
        return;
    } else {
        problem = "its root is not a dictionary";
    }
    // Every setting the user made is in that file: keep it whole before anything writes here.
    Error moveError;
    // The file is kept whole so that the next synchronize writes a fresh file without destroying
    // the unreadable one.
    keptAside_ = moveAside(path_, kDamagedSuffix, &moveError);
    if (keptAside_) {
        logLine("UserDefaults: " + path_ + " could not be read (" + problem + "); kept aside as " + *keptAside_ +
                ", starting from the defaults");
    } else {
        // This blocks synchronize from writing, so the unreadable file is never replaced.
        keepInPlace_ = true;
        logLine("UserDefaults: " + path_ + " could not be read (" + problem + ") nor kept aside (" +
                moveError.localizedDescription() + "); it is left as it is and not written over");
    }
}

// A stored value takes precedence over a registered one. The pointer stays valid only while the
// lock is held.
const Value* UserDefaults::lookupLocked(std::string_view key) const {
    loadLocked();
    if (auto it = stored_.find(key); it != stored_.end()) return &it->second;
    if (auto it = registered_.find(key); it != registered_.end()) return &it->second;
    return nullptr;
}

void UserDefaults::registerDefaults(const Dictionary& defaults) {
    std::lock_guard lock(mutex_);
    // A key already registered is overwritten, so a later registration wins.
    for (const auto& [key, value] : defaults) registered_[key] = value;
}

std::optional<Value> UserDefaults::objectForKey(std::string_view key) const {
    std::lock_guard lock(mutex_);
    if (const Value* v = lookupLocked(key)) return *v;
    return std::nullopt;
}

void UserDefaults::setObject(std::string_view key, Value value) {
    // This runs before locking because removeObject takes the same non-recursive mutex; locking
    // here first would deadlock.
    if (value.isNull()) {
        removeObject(key);
        return;
    }
    std::lock_guard lock(mutex_);
    loadLocked();
    auto it = stored_.find(key);
    if (it != stored_.end()) {
        // Setting a value equal to the stored one leaves dirty_ unchanged, so synchronize has
        // nothing to write.
        if (it->second == value) return;
        it->second = std::move(value);
    } else {
        stored_.emplace(std::string(key), std::move(value));
    }
    dirty_ = true;
}

// Only a stored value is removed, so a registered default for the key becomes visible again.
void UserDefaults::removeObject(std::string_view key) {
    std::lock_guard lock(mutex_);
    loadLocked();
    auto it = stored_.find(key);
    if (it == stored_.end()) return;
    stored_.erase(it);
    dirty_ = true;
}

std::int64_t UserDefaults::integerForKey(std::string_view key) const {
    std::lock_guard lock(mutex_);
    const Value* v = lookupLocked(key);
    return v ? v->toInteger(0) : 0;
}

bool UserDefaults::boolForKey(std::string_view key) const {
    std::lock_guard lock(mutex_);
    const Value* v = lookupLocked(key);
    return v ? v->toBool(false) : false;
}

// doubleForKey takes the lock; its result is narrowed to float.
float UserDefaults::floatForKey(std::string_view key) const { return static_cast<float>(doubleForKey(key)); }

double UserDefaults::doubleForKey(std::string_view key) const {
    std::lock_guard lock(mutex_);
    const Value* v = lookupLocked(key);
    return v ? v->toReal(0.0) : 0.0;
}

std::optional<std::string> UserDefaults::stringForKey(std::string_view key) const {
    std::lock_guard lock(mutex_);
    const Value* v = lookupLocked(key);
    if (v && v->string()) return *v->string();
    return std::nullopt;
}

std::optional<Date> UserDefaults::dateForKey(std::string_view key) const {
    std::lock_guard lock(mutex_);
    const Value* v = lookupLocked(key);
    if (v && v->date()) return *v->date();
    return std::nullopt;
}

std::optional<Data> UserDefaults::dataForKey(std::string_view key) const {
    std::lock_guard lock(mutex_);
    const Value* v = lookupLocked(key);
    if (v && v->data()) return *v->data();
    return std::nullopt;
}

std::optional<Dictionary> UserDefaults::dictionaryForKey(std::string_view key) const {
    std::lock_guard lock(mutex_);
    const Value* v = lookupLocked(key);
    if (v && v->dictionary()) return *v->dictionary();
    return std::nullopt;
}

std::optional<Array> UserDefaults::arrayForKey(std::string_view key) const {
    std::lock_guard lock(mutex_);
    const Value* v = lookupLocked(key);
    if (v && v->array()) return *v->array();
    return std::nullopt;
}

// The cast to long long selects Value's integer constructor for int64_t on every platform.
void UserDefaults::setInteger(std::string_view key, std::int64_t value) { setObject(key, Value(static_cast<long long>(value))); }
void UserDefaults::setBool(std::string_view key, bool value) { setObject(key, Value(value)); }
void UserDefaults::setFloat(std::string_view key, float value) { setObject(key, Value(value)); }
void UserDefaults::setDouble(std::string_view key, double value) { setObject(key, Value(value)); }
void UserDefaults::setString(std::string_view key, std::string value) { setObject(key, Value(std::move(value))); }

// Order of checks: load; an unchanged domain returns true without touching the file; a
// kept-in-place file returns false with the failure left untouched; then the folder is created and
// the file written. dirty_ is cleared only after a successful write, so the next call retries.
bool UserDefaults::synchronize(Error* failure) {
    std::lock_guard lock(mutex_);
    loadLocked();
    if (!dirty_) return true;
    if (keepInPlace_) return false;
    size_t slash = path_.find_last_of('/');
    // slash > 0 skips creating a folder for a path directly under "/". A path with no slash is
    // written where it stands.
    if (slash != std::string::npos && slash > 0) {
        Error dirError;
        if (!createDirectory(path_.substr(0, slash), true, &dirError)) {
            // A caller that takes the error logs it as it sees fit.
            if (!failure) logLine("UserDefaults: cannot create the folder of " + path_ + ": " + dirError.localizedDescription());
            if (failure) *failure = dirError;
            return false;
        }
    }
    Error error;
    if (!writePropertyListFile(path_, Value(stored_), PlistFormat::Binary, &error)) {
        if (!failure) logLine("UserDefaults: cannot write " + path_ + ": " + error.localizedDescription());
        if (failure) *failure = error;
        return false;
    }
    dirty_ = false;
    return true;
}

// Neither pathFromHome_ nor path_ is reset. The standard instance rebuilds its path on the next
// load; other instances keep theirs.
void UserDefaults::resetForTesting() {
    std::lock_guard lock(mutex_);
    loaded_ = false;
    stored_.clear();
    registered_.clear();
    dirty_ = false;
    keptAside_.reset();
    keepInPlace_ = false;
}

// Loads first, so the answer reflects the first read even when nothing else has been used yet.
std::optional<std::string> UserDefaults::keptAsidePath() const {
    std::lock_guard lock(mutex_);
    loadLocked();
    return keptAside_;
}

}  // namespace fnd
