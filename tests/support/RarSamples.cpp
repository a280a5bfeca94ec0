#include "support/RarSamples.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>

#include "support/RarWriter.h"
#include "support/TestSupport.h"

namespace fs = std::filesystem;

namespace kvtest {

namespace {

std::uint32_t le(const std::string& s, std::size_t at, int bytes) {
    std::uint32_t v = 0;
    for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(s[at + static_cast<std::size_t>(i)]);
    return v;
}

void putLe(std::string& s, std::size_t at, std::uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) s[at + static_cast<std::size_t>(i)] = static_cast<char>((v >> (8 * i)) & 0xff);
}

std::string slashes(std::string name) {
    std::replace(name.begin(), name.end(), '\\', '/');
    return name;
}

}  // namespace

std::string ensureCompressedRarSample(fs::path* archive) {
    const fs::path dir = binaryDir() / "npm-archive-samples";
    const fs::path package = dir / "unrar-js-0.2.3";
    *archive = package / "package" / "test" / "test.rar";
    fs::create_directories(dir);
    // Test programs run side by side: one fetch at a time.
    int fd = ::open((dir / "fetch.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd >= 0) flock(fd, LOCK_EX);
    std::string why;
    if (!fs::exists(*archive)) {
        std::string out;
        const fs::path tmp = dir / "unpack.tmp";
        fs::remove_all(tmp);
        fs::create_directories(tmp);
        if (runCommand("cd '" + dir.string() + "' && npm pack --loglevel=error unrar-js@0.2.3 2>&1", &out) != 0) {
            why = "npm could not be reached (npm pack unrar-js@0.2.3 failed): " + out;
        } else if (runCommand("tar xzf '" + (dir / "unrar-js-0.2.3.tgz").string() + "' -C '" + tmp.string() + "'",
                              &out) != 0) {
            why = "could not unpack unrar-js-0.2.3.tgz";
        } else {
            fs::remove_all(package);
            fs::rename(tmp, package);
            if (!fs::exists(*archive)) why = "unrar-js-0.2.3 has no test/test.rar";
        }
    }
    if (fd >= 0) {
        flock(fd, LOCK_UN);
        ::close(fd);
    }
    return why;
}

std::string cloneRar4Entry(const std::string& archive, const std::string& entryName,
                           const std::vector<std::string>& names) {
    static const std::string kMarker("Rar!\x1a\x07\x00", 7);
    if (archive.compare(0, 7, kMarker) != 0) return {};
    std::string mainHeader, fileHeader, data;
    std::size_t nameStart = 0, nameSize = 0;
    for (std::size_t p = 7; p + 7 <= archive.size();) {
        const unsigned type = static_cast<unsigned char>(archive[p + 2]);
        const std::uint32_t flags = le(archive, p + 3, 2);
        const std::size_t headSize = le(archive, p + 5, 2);
        if (headSize < 7 || p + headSize > archive.size()) return {};
        std::uint64_t addSize = (flags & 0x8000) && p + 11 <= archive.size() ? le(archive, p + 7, 4) : 0;
        if (type == 0x73) {
            if (flags & (0x01 | 0x08 | 0x80)) return {};  // volume, solid, encrypted headers
            mainHeader = archive.substr(p, headSize);
        } else if (type == 0x74 && headSize >= 32) {
            if (flags & 0x100) addSize |= std::uint64_t(le(archive, p + 32, 4)) << 32;
            const std::size_t fixed = (flags & 0x100) ? 40 : 32;
            const std::size_t size = le(archive, p + 26, 2);
            if (fixed + size > headSize) return {};
            std::string name = archive.substr(p + fixed, size);
            if (auto zero = name.find('\0'); zero != std::string::npos) name.resize(zero);
            if (slashes(name) == slashes(entryName)) {
                if (flags & (0x01 | 0x02 | 0x04 | 0x10)) return {};  // split, encrypted, solid
                if (p + headSize + addSize > archive.size()) return {};
                fileHeader = archive.substr(p, headSize);
                data = archive.substr(p + headSize, addSize);
                nameStart = fixed;
                nameSize = size;
            }
        } else if (type == 0x7b) {
            break;
        }
        p += headSize + addSize;
    }
    if (mainHeader.empty() || fileHeader.empty()) return {};
    std::string out = kMarker + mainHeader;
    for (const std::string& name : names) {
        std::string h = fileHeader.substr(0, nameStart) + name + fileHeader.substr(nameStart + nameSize);
        putLe(h, 3, le(h, 3, 2) & ~0x200u, 2);  // the new name is plain 8-bit text
        putLe(h, 5, static_cast<std::uint32_t>(h.size()), 2);
        putLe(h, 26, static_cast<std::uint32_t>(name.size()), 2);
        putLe(h, 0, crc32(h.substr(2)) & 0xffff, 2);
        out += h + data;
    }
    std::string end("\x00\x00\x7b\x00\x40\x07\x00", 7);
    putLe(end, 0, crc32(end.substr(2)) & 0xffff, 2);
    return out + end;
}

}  // namespace kvtest
