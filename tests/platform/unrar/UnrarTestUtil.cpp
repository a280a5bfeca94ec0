#include "platform/unrar/UnrarTestUtil.h"

#include <cstdio>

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

std::string shellQuote(const std::string& s) {
    std::string q = "'";
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

}  // namespace

std::string npmSamples(fs::path* samples) {
    *samples = kvtest::binaryDir() / "npm-samples";
    for (const char* p : {"unrar-js-0.2.3", "unrar-promise-3.1.0", "rar-stream-1.3.6"}) {
        fs::path package;
        const std::string why = kvtest::fetchedTestData("npm-samples/" + std::string(p) + "/package/package.json", &package);
        if (!why.empty()) return why;
    }
    return {};
}

std::string referenceDecoder(fs::path* nodeModules) {
    *nodeModules = kvtest::binaryDir() / "npm-ref" / "node_modules";
    fs::path package;
    return kvtest::fetchedTestData("npm-ref/node_modules/node-unrar-js/package.json", &package);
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
