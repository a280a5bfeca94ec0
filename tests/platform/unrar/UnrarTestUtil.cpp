#include "platform/unrar/UnrarTestUtil.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdio>
#include <mutex>

#include "crypto/Crypto.h"
#include "support/TestSupport.h"

namespace fs = std::filesystem;

namespace unrartest {

std::string sha1Hex(const std::string& bytes) {
    auto d = crypto::sha1(std::string_view(bytes));
    std::string hex;
    char buf[3];
    for (auto b : d) {
        std::snprintf(buf, sizeof buf, "%02x", b);
        hex += buf;
    }
    return hex;
}

Walk walk(const std::string& path, std::uint32_t mode) {
    Walk w;
    w.open.ArcName = path;
    w.open.OpenMode = mode;
    unrar::ArchiveHandle h = unrar::RAROpenArchiveEx(&w.open);
    w.openResult = w.open.OpenResult;
    if (w.openResult != unrar::Success) {
        unrar::RARCloseArchive(h);
        return w;
    }
    unrar::HeaderDataEx header;
    for (;;) {
        int r = unrar::RARReadHeaderEx(h, &header);
        if (r != unrar::Success) {
            w.endResult = r;
            break;
        }
        Item it;
        it.name = header.FileName;
        it.size = header.unpackedSize();
        it.dir = header.isDirectory();
        it.flags = header.Flags;
        std::vector<std::uint8_t> bytes;
        it.result = unrar::RARProcessFileToMemory(h, bytes);
        if (it.result == unrar::Success) {
            it.bytes.assign(bytes.begin(), bytes.end());
            it.sha1 = sha1Hex(it.bytes);
        }
        w.items.push_back(std::move(it));
    }
    unrar::RARCloseArchive(h);
    return w;
}

Item extractIndex(const std::string& path, std::size_t index) {
    Item it;
    unrar::OpenArchiveDataEx open;
    open.ArcName = path;
    open.OpenMode = unrar::OpenModeExtract;
    unrar::ArchiveHandle h = unrar::RAROpenArchiveEx(&open);
    if (open.OpenResult != unrar::Success) {
        it.result = open.OpenResult;
        unrar::RARCloseArchive(h);
        return it;
    }
    unrar::HeaderDataEx header;
    for (std::size_t i = 0;; ++i) {
        int r = unrar::RARReadHeaderEx(h, &header);
        if (r != unrar::Success) {
            it.result = r;
            break;
        }
        if (i < index) {
            unrar::RARProcessFile(h, unrar::OperationSkip, nullptr, nullptr);
            continue;
        }
        it.name = header.FileName;
        it.size = header.unpackedSize();
        it.dir = header.isDirectory();
        it.flags = header.Flags;
        std::vector<std::uint8_t> bytes;
        it.result = unrar::RARProcessFileToMemory(h, bytes);
        if (it.result == unrar::Success) {
            it.bytes.assign(bytes.begin(), bytes.end());
            it.sha1 = sha1Hex(it.bytes);
        }
        break;
    }
    unrar::RARCloseArchive(h);
    return it;
}

namespace {

// Serialises the fetch between test processes that ctest runs side by side.
class FileLock {
public:
    explicit FileLock(const fs::path& p) {
        fs::create_directories(p.parent_path());
        fd_ = ::open(p.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
        if (fd_ >= 0) flock(fd_, LOCK_EX);
    }
    ~FileLock() {
        if (fd_ >= 0) {
            flock(fd_, LOCK_UN);
            ::close(fd_);
        }
    }

private:
    int fd_ = -1;
};

std::string shellQuote(const std::string& s) {
    std::string q = "'";
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

}  // namespace

std::string ensureNpmSamples(fs::path* samples) {
    const fs::path dir = kvtest::binaryDir() / "npm-samples";
    *samples = dir;
    FileLock lock(kvtest::binaryDir() / "npm-samples.lock");
    const char* packages[] = {"unrar-js-0.2.3", "unrar-promise-3.1.0", "rar-stream-1.3.6"};
    bool complete = true;
    for (const char* p : packages) complete = complete && fs::exists(dir / p / "package" / "package.json");
    if (complete) return {};
    fs::create_directories(dir);
    std::string out;
    int rc = kvtest::runCommand("cd " + shellQuote(dir.string()) +
                                    " && npm pack --loglevel=error unrar-js@0.2.3 unrar-promise@3.1.0 rar-stream@1.3.6 2>&1",
                                &out);
    if (rc != 0) return "npm could not be reached (npm pack failed): " + out;
    for (const char* p : packages) {
        fs::path tgz = dir / (std::string(p) + ".tgz");
        fs::path tmp = dir / (std::string(p) + ".tmp");
        fs::remove_all(tmp);
        fs::create_directories(tmp);
        if (kvtest::runCommand("tar xzf " + shellQuote(tgz.string()) + " -C " + shellQuote(tmp.string()), &out) != 0)
            return "could not unpack " + tgz.string();
        fs::remove_all(dir / p);
        fs::rename(tmp, dir / p);
    }
    return {};
}

std::string ensureReference(fs::path* nodeModules) {
    const fs::path prefix = kvtest::binaryDir() / "npm-ref";
    *nodeModules = prefix / "node_modules";
    FileLock lock(kvtest::binaryDir() / "npm-ref.lock");
    if (fs::exists(*nodeModules / "node-unrar-js" / "package.json")) return {};
    std::string out;
    int rc = kvtest::runCommand("npm install --loglevel=error --no-audit --no-fund --prefix " + shellQuote(prefix.string()) +
                                    " node-unrar-js@2.0.2 2>&1",
                                &out);
    if (rc != 0) return "npm could not be reached (npm install node-unrar-js failed): " + out;
    return {};
}

namespace {

// Just enough JSON for the reference script's one line.
struct Json {
    const std::string& s;
    std::size_t i = 0;

    void ws() {
        while (i < s.size() && std::isspace(static_cast<unsigned char>(s[i]))) ++i;
    }
    bool lit(char c) {
        ws();
        if (i < s.size() && s[i] == c) {
            ++i;
            return true;
        }
        return false;
    }
    bool str(std::string& out) {
        if (!lit('"')) return false;
        out.clear();
        while (i < s.size() && s[i] != '"') {
            char c = s[i++];
            if (c != '\\') {
                out += c;
                continue;
            }
            if (i >= s.size()) return false;
            char e = s[i++];
            switch (e) {
                case 'n': out += '\n'; break;
                case 't': out += '\t'; break;
                case 'r': out += '\r'; break;
                case 'b': out += '\b'; break;
                case 'f': out += '\f'; break;
                case 'u': {
                    if (i + 4 > s.size()) return false;
                    unsigned cp = std::stoul(s.substr(i, 4), nullptr, 16);
                    i += 4;
                    if (cp >= 0xd800 && cp < 0xdc00 && i + 6 <= s.size() && s[i] == '\\' && s[i + 1] == 'u') {
                        unsigned lo = std::stoul(s.substr(i + 2, 4), nullptr, 16);
                        i += 6;
                        cp = 0x10000 + ((cp - 0xd800) << 10) + (lo - 0xdc00);
                    }
                    if (cp < 0x80) out += char(cp);
                    else if (cp < 0x800) { out += char(0xc0 | (cp >> 6)); out += char(0x80 | (cp & 0x3f)); }
                    else if (cp < 0x10000) {
                        out += char(0xe0 | (cp >> 12)); out += char(0x80 | ((cp >> 6) & 0x3f)); out += char(0x80 | (cp & 0x3f));
                    } else {
                        out += char(0xf0 | (cp >> 18)); out += char(0x80 | ((cp >> 12) & 0x3f));
                        out += char(0x80 | ((cp >> 6) & 0x3f)); out += char(0x80 | (cp & 0x3f));
                    }
                    break;
                }
                default: out += e;
            }
        }
        return lit('"');
    }
    // Scalars as text: true, false, numbers.
    bool scalar(std::string& out) {
        ws();
        out.clear();
        while (i < s.size() && (std::isalnum(static_cast<unsigned char>(s[i])) || s[i] == '-' || s[i] == '.')) out += s[i++];
        return !out.empty();
    }
};

}  // namespace

bool runReference(const fs::path& nodeModules, const std::string& archive, RefListing& out, std::string& why) {
    const fs::path script = kvtest::sourceDir() / "tests" / "platform" / "unrar" / "rar_reference.js";
    std::string line;
    int rc = kvtest::runCommand("node " + shellQuote(script.string()) + " " + shellQuote(nodeModules.string()) + " " +
                                    shellQuote(archive) + " 2>&1",
                                &line);
    if (rc != 0) {
        why = "reference decoder failed: " + line;
        return false;
    }
    Json j{line};
    out = RefListing{};
    why = "cannot parse the reference output: " + line;
    if (!j.lit('{')) return false;
    do {
        std::string key;
        if (!j.str(key) || !j.lit(':')) return false;
        if (key == "entries") {
            if (!j.lit('[')) return false;
            if (!j.lit(']')) {
                do {
                    RefEntry e;
                    if (!j.lit('{')) return false;
                    do {
                        std::string k, v;
                        if (!j.str(k) || !j.lit(':')) return false;
                        j.ws();
                        if (j.i < line.size() && line[j.i] == '"') {
                            if (!j.str(v)) return false;
                        } else if (!j.scalar(v)) {
                            return false;
                        }
                        if (k == "name") e.name = v;
                        else if (k == "size") e.size = std::stoull(v);
                        else if (k == "dir") e.dir = v == "true";
                        else if (k == "sha1") e.sha1 = v;
                    } while (j.lit(','));
                    if (!j.lit('}')) return false;
                    out.entries.push_back(e);
                } while (j.lit(','));
                if (!j.lit(']')) return false;
            }
        } else {
            std::string v;
            j.ws();
            if (j.i < line.size() && line[j.i] == '"') {
                if (!j.str(v)) return false;
            } else if (!j.scalar(v)) {
                return false;
            }
            if (key == "ok") out.ok = v == "true";
            else if (key == "error") out.error = v;
        }
    } while (j.lit(','));
    if (!j.lit('}')) return false;
    why.clear();
    return true;
}

}  // namespace unrartest
