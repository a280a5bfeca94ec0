/*
 * Keeps generic passwords in one text file keyed by service and account. Each public call takes
 * one process-wide mutex, loads the whole file into a map, then reads or changes that map and,
 * when changing it, writes the whole map back through save. A store that exists but cannot be read
 * counts as empty; only setPassword moves it aside before writing over it.
 */
#include "keychain/Keychain.h"

#include <sys/stat.h>

#include <map>
#include <mutex>
#include <utility>

#include "fnd/Files.h"
#include "fnd/Log.h"
#include "fnd/Strings.h"

namespace keychain {

namespace {

// One item per line: service, account and password, each percent-escaped (so tabs, line ends
// and "%" never appear raw), separated by tabs. Lines that do not read are skipped.
constexpr std::string_view kHeader = "korvane-keychain 1";

using Items = std::map<std::pair<std::string, std::string>, std::string>;

// A function-local static, so the mutex exists before any call uses it; it makes each
// load-change-save run as one step within this process.
std::mutex& storeMutex() {
    static std::mutex m;
    return m;
}

std::string escape(std::string_view s) { return fnd::percentEscape(s, "\t\r\n%"); }

// A store that exists but is not ours to read is kept aside (numbered, never replacing an
// earlier copy) before a write replaces it.
Items load(bool* unreadable = nullptr) {
    Items items;
    if (unreadable) *unreadable = false;
    // The limit passed is 16u << 20 = 16,777,216 bytes.
    auto data = fnd::readFile(storePath(), nullptr, 16u << 20);
    if (!data) {
        // A missing file is simply empty; a file that exists but could not be read is marked
        // unreadable.
        if (unreadable) *unreadable = fnd::fileExists(storePath());
        return items;
    }
    std::string text(data->begin(), data->end());
    auto lines = fnd::split(text, "\n");
    // A missing or different header makes the whole file unreadable, so nothing in it is taken as
    // items.
    if (lines.empty() || lines[0] != kHeader) {
        if (unreadable) *unreadable = true;
        return items;
    }
    for (size_t i = 1; i < lines.size(); ++i) {
        auto fields = fnd::split(lines[i], "\t");
        if (fields.size() != 3) continue;
        auto service = fnd::percentUnescape(fields[0]);
        auto account = fnd::percentUnescape(fields[1]);
        auto password = fnd::percentUnescape(fields[2]);
        if (!service || !account || !password) continue;
        // When two lines share a service and account, the later line's password wins.
        items[{*service, *account}] = *password;
    }
    return items;
}

bool save(const Items& items, bool setAsideOld) {
    if (setAsideOld) {
        fnd::Error error;
        auto aside = fnd::moveAside(storePath(), ".unreadable", &error);
        if (!aside) {
            // Writing now would destroy the only copy of whatever the store held.
            fnd::logLine("Keychain: cannot keep the unreadable password store aside: " + error.localizedDescription());
            return false;
        }
        fnd::logLine("Keychain: the unreadable password store was kept aside as " + *aside);
    }
    std::string folder = fnd::deletingLastPathComponent(storePath());
    // The chmod result is not checked; a failed chmod does not stop the write.
    if (!fnd::createDirectory(folder, true)) return false;
    ::chmod(folder.c_str(), 0700);
    std::string text(kHeader);
    text += "\n";
    for (const auto& [key, password] : items)
        text += escape(key.first) + "\t" + escape(key.second) + "\t" + escape(password) + "\n";
    fnd::Error error;
    if (!fnd::writeFileAtomically(storePath(), text, &error, 0600)) {
        fnd::logLine("Keychain: cannot write the password store: " + error.localizedDescription());
        return false;
    }
    return true;
}

}  // namespace

std::string storePath() { return fnd::homeDirectory() + "/Library/Keychains/generic-passwords"; }

std::optional<std::string> findPassword(std::string_view service, std::string_view account) {
    std::lock_guard lock(storeMutex());
    Items items = load();
    auto it = items.find({std::string(service), std::string(account)});
    if (it == items.end()) return std::nullopt;
    return it->second;
}

bool setPassword(std::string_view service, std::string_view account, std::string_view password) {
    std::lock_guard lock(storeMutex());
    bool unreadable = false;
    Items items = load(&unreadable);
    // Replaces any password already stored for this pair.
    items[{std::string(service), std::string(account)}] = std::string(password);
    return save(items, unreadable);
}

bool deletePassword(std::string_view service, std::string_view account) {
    std::lock_guard lock(storeMutex());
    // An unreadable store loads as empty, so erase finds nothing and the file is left untouched.
    Items items = load();
    if (!items.erase({std::string(service), std::string(account)})) return false;
    return save(items, false);
}

}  // namespace keychain
