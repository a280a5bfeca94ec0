#pragma once
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fnd/Value.h"

namespace fnd {

using StringsTable = std::map<std::string, std::string, std::less<>>;

// A ".strings" file: `"key" = "value";` entries, `/* */` and `//` comments, the escapes
// \" \\ \n \t \r \UXXXX (and a few more), unquoted simple words, and `"key";` meaning the key
// itself. UTF-8 (with or without a BOM) or UTF-16 with a BOM. A malformed entry is skipped up
// to the next line and counted; everything that parses is kept.
struct StringsTableParse {
    StringsTable entries;
    size_t errorCount = 0;
    size_t firstErrorLine = 0;  // 1-based; 0 when there is no error
    std::string firstError;
};
StringsTableParse parseStringsTable(std::string_view bytes);

// A folder of resources: the application package (the main bundle) or another bundle folder.
// Localized resources live in "<language>.lproj" folders inside it.
class Bundle {
public:
    explicit Bundle(std::string path);
    Bundle(const Bundle&) = delete;
    Bundle& operator=(const Bundle&) = delete;

    // The folder "resources" beside the running executable, made on first use.
    static Bundle& main();
    // Points the main bundle somewhere else (tests, the host) and drops what it had loaded.
    // Not to be called while other threads use the main bundle.
    static void setMainBundlePath(std::string path);

    std::string bundlePath() const;

    // The first existing "<name>.<ext>" in "<lang>.lproj/<subdirectory>" (and
    // "<subdirectory>/<lang>.lproj") for each preferred language, then "en", then
    // "<subdirectory>" itself. With ext empty, an extension in name is split off.
    // Names, extensions or subdirectories with ".." components find nothing.
    std::optional<std::string> pathForResource(std::string_view name, std::string_view ext,
                                               std::string_view subdirectory = {}) const;
    // Every resource with that extension (all when ext is empty) in the same places, one path
    // per file name, each as pathForResource would answer it; sorted by name.
    std::vector<std::string> pathsForResources(std::string_view ext, std::string_view subdirectory = {}) const;

    // "Info.plist" at the bundle's root; empty when missing or unreadable.
    const Dictionary& infoDictionary() const;
    std::optional<Value> objectForInfoDictionaryKey(std::string_view key) const;
    std::string bundleVersion() const;       // "CFBundleVersion"
    std::string shortVersionString() const;  // "CFBundleShortVersionString"
    std::string bundleIdentifier() const;    // "CFBundleIdentifier"

    // The key's text in "<lang>.lproj/<table>.strings" for each preferred language, then
    // English; the key itself when no table has it.
    std::string localizedString(std::string_view key, std::string_view table = "Localizable") const;
    // As above, but value (when not empty) is the answer for a missing key.
    std::string localizedString(std::string_view key, std::string_view value, std::string_view table) const;

private:
    void reset(std::string path);
    std::vector<std::string> lookupLanguages() const;
    std::vector<std::string> candidateFolders(const std::string& root, std::string_view subdirectory) const;
    std::shared_ptr<const StringsTable> table(const std::string& root, const std::string& lang,
                                              std::string_view table) const;

    mutable std::mutex mutex_;
    std::string path_;
    mutable std::shared_ptr<const Dictionary> info_;
    // Dictionaries handed out before a reset stay alive: callers may still hold references.
    mutable std::vector<std::shared_ptr<const Dictionary>> retired_;
    mutable std::map<std::string, std::shared_ptr<const StringsTable>, std::less<>> tables_;
};

}  // namespace fnd
