/*
 * Test helpers for the unrar API. They open an archive, read its headers in order and extract each
 * wanted entry into memory as an Item, with its header facts, result code, bytes and SHA-1 hex.
 * walk does this for every entry, and extractIndex skips to one entry. The other helpers make
 * seeded incompressible data, write volume files under the packer's names and check a walk against
 * the entries it was built from.
 */
#include "platform/unrar/UnrarTestUtil.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <random>

#include "crypto/Crypto.h"
#include "support/TestSupport.h"

namespace unrartest {

// Each digest byte becomes two lowercase hex digits, so buf needs three chars to hold the
// terminator.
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
    // Headers are read until a call does not return Success, and that code is kept in endResult.
    // Each header read gets one extraction call before the next read.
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
        // A failed entry is still pushed with empty bytes and sha1, so items stay in archive
        // order.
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
    // If the archive ends before index, it.result holds that header-read code and the name stays
    // empty.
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

std::string pattern(std::size_t n, unsigned seed) {
    std::string s(n, '\0');
    std::mt19937 rng(seed);
    // Each char keeps the low byte of a 32-bit draw, so the same n and seed always give equal
    // strings.
    for (auto& c : s) c = static_cast<char>(rng());
    return s;
}

void expectNoWrongBytes(const Walk& w, const std::vector<kvtest::RarEntry>& original, const std::string& what) {
    for (std::size_t i = 0; i < w.items.size(); ++i) {
        const Item& it = w.items[i];
        // Entries are matched by position: items[i] against original[i]. ASSERT_LT returns early
        // if the walk saw more entries than the original has.
        if (it.result != unrar::Success || it.dir) continue;
        ASSERT_LT(i, original.size()) << what;
        EXPECT_EQ(it.name, original[i].name) << what << " entry " << i;
        EXPECT_TRUE(it.bytes == original[i].data) << what << " entry " << i << ": wrong bytes handed out";
    }
}

std::vector<std::filesystem::path> writeVolumeSet(const std::filesystem::path& dir, const std::string& stem,
                                                  const std::vector<std::string>& volumes, bool newNaming,
                                                  int partDigits) {
    std::vector<std::filesystem::path> paths;
    for (std::size_t i = 0; i < volumes.size(); ++i) {
        char name[256];
        // With stem "a" and partDigits 2, this writes a.part01.rar, a.part02.rar. Old naming
        // writes a.rar, then a.r00, a.r01, because the suffix is i - 1.
        if (newNaming) std::snprintf(name, sizeof name, "%s.part%0*zu.rar", stem.c_str(), partDigits, i + 1);
        else if (i == 0) std::snprintf(name, sizeof name, "%s.rar", stem.c_str());
        else std::snprintf(name, sizeof name, "%s.r%02zu", stem.c_str(), i - 1);
        paths.push_back(dir / name);
        kvtest::writeFile(paths.back(), volumes[i]);
    }
    return paths;
}

}  // namespace unrartest
