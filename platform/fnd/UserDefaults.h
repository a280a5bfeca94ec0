#pragma once
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "fnd/Date.h"
#include "fnd/Error.h"
#include "fnd/Value.h"

namespace fnd {

// Registered defaults (in memory only) over one persistent domain, a binary plist file.
// Every operation is safe from any thread.
class UserDefaults {
public:
    static constexpr const char* kDomainName = "com.korvane.Korvane";

    // Stored at <home>/Library/Preferences/<kDomainName>.plist, read on first use.
    static UserDefaults& standard();

    explicit UserDefaults(std::string storagePath);
    UserDefaults(const UserDefaults&) = delete;
    UserDefaults& operator=(const UserDefaults&) = delete;

    std::string storagePath() const;

    // Merged into the registered defaults; a later registration wins for the same key.
    void registerDefaults(const Dictionary& defaults);

    // The stored value, else the registered one.
    std::optional<Value> objectForKey(std::string_view key) const;
    void setObject(std::string_view key, Value value);  // a null value removes the key
    void removeObject(std::string_view key);

    // Numbers convert into each other and strings are parsed, as the platform does;
    // anything else (or nothing) gives 0 / false.
    std::int64_t integerForKey(std::string_view key) const;
    bool boolForKey(std::string_view key) const;
    float floatForKey(std::string_view key) const;
    double doubleForKey(std::string_view key) const;
    // These answer only a value of their own type.
    std::optional<std::string> stringForKey(std::string_view key) const;
    std::optional<Date> dateForKey(std::string_view key) const;
    std::optional<Data> dataForKey(std::string_view key) const;
    std::optional<Dictionary> dictionaryForKey(std::string_view key) const;
    std::optional<Array> arrayForKey(std::string_view key) const;

    void setInteger(std::string_view key, std::int64_t value);
    void setBool(std::string_view key, bool value);
    void setFloat(std::string_view key, float value);
    void setDouble(std::string_view key, double value);
    void setString(std::string_view key, std::string value);

    // Writes the persistent domain (binary plist, atomically) when it changed since it was
    // read or last written. False when the write failed; the values stay in memory and the
    // next call tries again, and a failed write's error is in `error` (logged here only when
    // the caller takes no error). A file that could not be read nor kept aside is never written
    // over (false, no error).
    bool synchronize(Error* error = nullptr);

    // A file that is there but cannot be read as a dictionary (cut short, other bytes, another
    // root, a folder or a pipe in its place) is kept aside whole at the first read
    // (fnd::moveAside) and the domain starts empty. Where it went, or nullopt when that did not
    // happen in this process.
    std::optional<std::string> keptAsidePath() const;

    // Forgets everything in memory (registered defaults included, and where a file was kept
    // aside); the next use reads the file again, and standard() recomputes its path from the
    // home folder then.
    void resetForTesting();

private:
    UserDefaults() = default;  // standard(): path from the home folder
    void loadLocked() const;
    const Value* lookupLocked(std::string_view key) const;

    mutable std::mutex mutex_;
    mutable std::string path_;
    bool pathFromHome_ = false;
    mutable bool loaded_ = false;
    mutable Dictionary stored_;
    Dictionary registered_;
    bool dirty_ = false;
    mutable std::optional<std::string> keptAside_;
    mutable bool keepInPlace_ = false;
};

}  // namespace fnd
