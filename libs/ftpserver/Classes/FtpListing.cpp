/*
 * Builds the text of LIST and NLST replies from POSIX directory reads and the user and group
 * databases. entriesOf gives the raw names without "." and "..". createList runs lstat on each
 * visible one and, for a symbolic link whose resolved path passes isPathInside, uses the target's
 * stat instead. It then formats an ls -l line with permissions from bin2perms, owner and group
 * names, size and a local date. Both lists replace CR and LF in names and are NFC-normalized
 * before they go out.
 */
#include "FtpListing.h"

#include <dirent.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <ctime>
#include <vector>

#include "fnd/Log.h"
#include "fnd/Strings.h"

namespace korvane {

namespace {

// Unreadable or missing folders give an empty list rather than an error; the order is whatever
// readdir returns.
std::vector<std::string> entriesOf(const std::string& path) {
    std::vector<std::string> names;
    DIR* dir = ::opendir(path.c_str());
    if (!dir) return names;
    while (dirent* e = ::readdir(dir)) {
        std::string name = e->d_name;
        if (name == "." || name == "..") continue;
        names.push_back(std::move(name));
    }
    ::closedir(dir);
    return names;
}

// Uses the reentrant lookup with a fixed 4096-byte buffer; when the user is unknown or the lookup
// fails, the numeric id is shown instead.
std::string ownerName(uid_t uid) {
    std::vector<char> buf(4096);
    passwd pw{};
    passwd* found = nullptr;
    if (::getpwuid_r(uid, &pw, buf.data(), buf.size(), &found) == 0 && found && found->pw_name)
        return found->pw_name;
    return std::to_string(uid);
}

// Same fallback as ownerName: the numeric gid when the group cannot be looked up.
std::string groupName(gid_t gid) {
    std::vector<char> buf(4096);
    group gr{};
    group* found = nullptr;
    if (::getgrgid_r(gid, &gr, buf.data(), buf.size(), &found) == 0 && found && found->gr_name)
        return found->gr_name;
    return std::to_string(gid);
}

// "MMM dd HH:mm" in English, in the device's time zone.
std::string listingDate(time_t t) {
    // Fixed English month names, independent of the process locale.
    static const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                    "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    tm local{};
    // A time that cannot be converted shows a fixed date instead of failing the listing.
    if (!::localtime_r(&t, &local)) return "Jan 01 00:00";
    return fnd::format("%s %02d %02d:%02d", kMonths[local.tm_mon % 12], local.tm_mday, local.tm_hour, local.tm_min);
}

// Empty on failure, for example a dangling link; callers treat empty as not resolvable.
std::string realPath(const std::string& path) {
    char buf[PATH_MAX];
    if (!::realpath(path.c_str(), buf)) return {};
    return buf;
}

}  // namespace

// Example: folder /srv/ftp gives the prefix /srv/ftp/, so /srv/ftp/a matches but /srv/ftpx does
// not. Both are compared as plain strings, so callers must pass already-resolved paths.
bool isPathInside(const std::string& path, const std::string& folder) {
    if (folder.empty() || path.empty()) return false;
    if (path == folder) return true;
    std::string prefix = folder.back() == '/' ? folder : folder + "/";
    return path.compare(0, prefix.size(), prefix) == 0;
}

// Example: 5 gives 00000101.
std::string byte2String(std::uint8_t value) {
    std::string s(8, '0');
    for (int i = 0; i < 8; ++i)
        if (value & (0x80 >> i)) s[static_cast<size_t>(i)] = '1';
    return s;
}

// Example: mode 0755 (493) gives 0000000111101101; createList keeps the last nine characters with
// substr(7).
std::string int2BinString(int value) {
    return byte2String(static_cast<std::uint8_t>((value >> 8) & 0xff)) + byte2String(static_cast<std::uint8_t>(value & 0xff));
}

// The letter cycles every three positions, so 111101101 becomes rwxr-xr-x.
std::string bin2perms(const std::string& bits) {
    static const char kLetters[] = {'r', 'w', 'x'};
    std::string out;
    for (size_t i = 0; i < bits.size(); ++i) out += bits[i] == '1' ? kLetters[i % 3] : '-';
    return out;
}

// stat follows links, so a link to a folder counts the target's entries; hidden names are counted
// here, unlike in the listing.
int filesinDirectory(const std::string& path) {
    struct stat st{};
    if (::stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return 0;
    return static_cast<int>(entriesOf(path).size());
}

std::string createList(const std::string& dirPath, const std::string& confineTo) {
    struct stat dirStat{};
    if (::stat(dirPath.c_str(), &dirStat) != 0 || !S_ISDIR(dirStat.st_mode)) return "total 0\r\n";
    std::string lines;
    int count = 0;
    for (const std::string& name : entriesOf(dirPath)) {
        // Names beginning with a dot are neither listed nor counted in the total.
        if (name.empty() || name[0] == '.') continue;
        std::string path = dirPath + (dirPath.back() == '/' ? "" : "/") + name;
        struct stat st{};
        // lstat sees a link as a link first; entries that vanish between readdir and lstat are
        // skipped.
        if (::lstat(path.c_str(), &st) != 0) continue;
        bool countInside = true;
        if (S_ISLNK(st.st_mode)) {
            // Describe the target only when it is ours to show.
            std::string target = realPath(path);
            struct stat targetStat{};
            // A link whose target leaves confineTo, dangles or cannot be stat'ed keeps its own
            // lstat data and gets no item count, so nothing outside the base folder is described.
            if (!target.empty() && (confineTo.empty() || isPathInside(target, confineTo)) &&
                ::stat(target.c_str(), &targetStat) == 0)
                st = targetStat;
            else
                countInside = false;
        }
        const bool isDir = S_ISDIR(st.st_mode);
        // The count column shows at least 1, so files and empty folders both show 1.
        int items = isDir && countInside ? filesinDirectory(path) : 0;
        std::string shownName = name;
        // A line break in a name would forge listing lines.
        for (char& c : shownName)
            if (c == '\n' || c == '\r') c = '?';
        // The type is only d or -, so links and other special files show as -; e.g. mode 0644
        // gives -rw-r--r--.
        lines += fnd::format("%s%s %5i %12s %12s %10llu %s %s\n", isDir ? "d" : "-",
                             bin2perms(int2BinString(static_cast<int>(st.st_mode & 0777)).substr(7)).c_str(),
                             items < 1 ? 1 : items, ownerName(st.st_uid).c_str(), groupName(st.st_gid).c_str(),
                             static_cast<unsigned long long>(st.st_size), listingDate(st.st_mtime).c_str(),
                             shownName.c_str());
        ++count;
    }
    // The total counts only the lines written, i.e. visible entries that lstat could read.
    return fnd::normalizeNFC(fnd::format("total %d\r\n", count) + lines);
}

std::string createNameList(const std::string& dirPath) {
    struct stat dirStat{};
    // NLST names are never stat'ed, so unlike LIST they include entries of any kind.
    if (::stat(dirPath.c_str(), &dirStat) != 0 || !S_ISDIR(dirStat.st_mode)) return {};
    std::string lines;
    for (std::string name : entriesOf(dirPath)) {
        if (name.empty() || name[0] == '.') continue;
        for (char& c : name)
            if (c == '\n' || c == '\r') c = '?';
        lines += name + "\r\n";
    }
    return fnd::normalizeNFC(lines);
}

}  // namespace korvane
