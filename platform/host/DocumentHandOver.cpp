#include "host/DocumentHandOver.h"

#include <cerrno>
#include <filesystem>
#include <random>

#include "fnd/Files.h"
#include "ui/Application.h"

namespace host {

namespace fs = std::filesystem;

std::string fileURLForPath(const std::string& path) {
    std::error_code ec;
    std::string abs = fs::absolute(path, ec).lexically_normal().string();
    if (ec) abs = path;
    static const char* hex = "0123456789ABCDEF";
    std::string out = "file://";
    for (unsigned char c : abs) {
        bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                     std::string_view("/-._~!$&'()*+,;=:@").find(char(c)) != std::string_view::npos;
        if (plain) {
            out += char(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

namespace {

fnd::Error posixError(int code, const std::string& path) { return fnd::Error::posix(code, path); }

// The copy's hidden name: this and a random 32-bit number in decimal.
constexpr std::string_view kPartialPrefix = ".handover-";

// "name.ext", then "name-1.ext", "name-2.ext", ... until one is free.
std::string freeName(const fs::path& folder, const fs::path& name) {
    std::string stem = name.stem().string(), ext = name.extension().string();
    if (stem.empty()) {  // ".hidden" has no extension of its own
        stem = name.string();
        ext.clear();
    }
    for (int n = 0;; ++n) {
        std::string candidate = n == 0 ? name.string() : stem + "-" + std::to_string(n) + ext;
        std::error_code ec;
        if (!fs::exists(folder / candidate, ec) && !fs::is_symlink(folder / candidate, ec)) return candidate;
    }
}

}  // namespace

std::optional<std::string> handOverDocument(const std::string& path, fnd::Error* error,
                                            const std::string& sourceApplication) {
    bool isDir = false;
    if (!fnd::fileExists(path, &isDir) || isDir) {
        if (error) *error = posixError(isDir ? EISDIR : ENOENT, path);
        return std::nullopt;
    }
    fs::path inbox = fs::path(fnd::homeDirectory()) / "Documents" / "Inbox";
    if (!fnd::createDirectory(inbox.string(), true, error)) return std::nullopt;
    // Only the file's own name is used: nothing of the path it came from can lead elsewhere.
    fs::path name = fs::path(path).filename();
    if (name.empty() || name == "." || name == "..") name = "Document";
    // Copied under a hidden name first, so the inbox never shows half a file.
    std::random_device rd;
    std::string partial = (inbox / (std::string(kPartialPrefix) + std::to_string(rd()))).string();
    if (!fnd::copyItem(path, partial, error)) return std::nullopt;
    std::string target;
    for (int attempt = 0;; ++attempt) {
        target = (inbox / freeName(inbox, name)).string();
        fnd::Error moveError;
        if (fnd::moveItem(partial, target, &moveError)) break;
        // Taken meanwhile: try the next free name; any other failure ends it.
        if (attempt > 100 || moveError.code != EEXIST) {
            fnd::removeItem(partial);
            if (error) *error = moveError;
            return std::nullopt;
        }
    }
    ui::Application::shared().handOverURL(fileURLForPath(target), sourceApplication);
    return target;
}

bool isUnfinishedHandOverName(std::string_view name) {
    if (!name.starts_with(kPartialPrefix)) return false;
    const std::string_view number = name.substr(kPartialPrefix.size());
    if (number.empty() || number.size() > 10) return false;  // 4294967295 has ten digits
    for (char c : number)
        if (c < '0' || c > '9') return false;
    return true;
}

}  // namespace host
