/*
 * Supplies a real compressed RAR 4 archive for tests and builds new RAR 4 archives from copies of
 * one of its entries. cloneRar4Entry walks the blocks by head size plus any data size, keeping the
 * main header and the header and packed data of the entry whose name matches. It then writes the
 * marker, the main header, one rewritten header with the unchanged packed data per new name, and a
 * fresh end block. Header fields are read and patched in place with little-endian helpers. Each
 * rewritten header's two-byte check is recomputed from CRC-32 over everything after that check.
 */
#include "support/RarSamples.h"

#include <algorithm>
#include <cstdint>

#include "support/RarWriter.h"
#include "support/TestSupport.h"

namespace fs = std::filesystem;

namespace kvtest {

namespace {

// Reads `bytes` bytes little-endian by folding from the highest byte down, e.g. bytes 0x34 0x12
// with bytes = 2 give 0x1234; there is no bounds check, so callers keep at + bytes inside s.
std::uint32_t le(const std::string& s, std::size_t at, int bytes) {
    std::uint32_t v = 0;
    for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(s[at + static_cast<std::size_t>(i)]);
    return v;
}

// Overwrites bytes that already exist, so s must be long enough before the call.
void putLe(std::string& s, std::size_t at, std::uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) s[at + static_cast<std::size_t>(i)] = static_cast<char>((v >> (8 * i)) & 0xff);
}

// Names are compared with backslashes turned into slashes, so either separator matches.
std::string slashes(std::string name) {
    std::replace(name.begin(), name.end(), '\\', '/');
    return name;
}

}  // namespace

std::string compressedRarSample(fs::path* archive) {
    return fetchedTestData("npm-samples/unrar-js-0.2.3/package/test/test.rar", archive);
}

std::string cloneRar4Entry(const std::string& archive, const std::string& entryName,
                           const std::vector<std::string>& names) {
    static const std::string kMarker("Rar!\x1a\x07\x00", 7);
    // Only input that starts with the seven-byte RAR 4 marker is accepted; anything else gives an
    // empty result.
    if (archive.compare(0, 7, kMarker) != 0) return {};
    std::string mainHeader, fileHeader, data;
    std::size_t nameStart = 0, nameSize = 0;
    // Each block starts with a two-byte check, a type byte, two flag bytes and a two-byte head
    // size, so 7 bytes must remain to read one.
    for (std::size_t p = 7; p + 7 <= archive.size();) {
        const unsigned type = static_cast<unsigned char>(archive[p + 2]);
        const std::uint32_t flags = le(archive, p + 3, 2);
        const std::size_t headSize = le(archive, p + 5, 2);
        // A head size below the 7 fixed bytes, or one running past the end, stops everything with
        // an empty result.
        if (headSize < 7 || p + headSize > archive.size()) return {};
        // With flag 0x8000 the block has data after its header, sized by the 4 bytes after the
        // fixed part; the walk skips header and data together.
        std::uint64_t addSize = (flags & 0x8000) && p + 11 <= archive.size() ? le(archive, p + 7, 4) : 0;
        if (type == 0x73) {
            if (flags & (0x01 | 0x08 | 0x80)) return {};  // volume, solid, encrypted headers
            mainHeader = archive.substr(p, headSize);
        } else if (type == 0x74 && headSize >= 32) {
            // Flag 0x100 adds a high 32-bit half of the packed size at offset 32, which also moves
            // the name from offset 32 to 40.
            if (flags & 0x100) addSize |= std::uint64_t(le(archive, p + 32, 4)) << 32;
            const std::size_t fixed = (flags & 0x100) ? 40 : 32;
            const std::size_t size = le(archive, p + 26, 2);
            if (fixed + size > headSize) return {};
            std::string name = archive.substr(p + fixed, size);
            // A name may hold a zero followed by a Unicode part; only the part before the zero is
            // compared.
            if (auto zero = name.find('\0'); zero != std::string::npos) name.resize(zero);
            // If several entries match, the last one wins, because these fields are overwritten.
            if (slashes(name) == slashes(entryName)) {
                if (flags & (0x01 | 0x02 | 0x04 | 0x10)) return {};  // split, encrypted, solid
                // The packed data must lie wholly inside the archive.
                if (p + headSize + addSize > archive.size()) return {};
                fileHeader = archive.substr(p, headSize);
                data = archive.substr(p + headSize, addSize);
                nameStart = fixed;
                nameSize = size;
            }
        } else if (type == 0x7b) {
            // The end block stops the walk, so anything after it is ignored.
            break;
        }
        p += headSize + addSize;
    }
    // Without a main header or a matching entry there is nothing to copy.
    if (mainHeader.empty() || fileHeader.empty()) return {};
    std::string out = kMarker + mainHeader;
    for (const std::string& name : names) {
        // Splices the new name in place of the old name field, keeping every byte before and after
        // it.
        std::string h = fileHeader.substr(0, nameStart) + name + fileHeader.substr(nameStart + nameSize);
        putLe(h, 3, le(h, 3, 2) & ~0x200u, 2);  // the new name is plain 8-bit text
        // Head size and name size follow the new name, e.g. a 40-byte header whose 10-byte name
        // becomes 5 bytes gets head size 35.
        putLe(h, 5, static_cast<std::uint32_t>(h.size()), 2);
        putLe(h, 26, static_cast<std::uint32_t>(name.size()), 2);
        // The check is computed last, over type through the end, so it covers the patched fields.
        putLe(h, 0, crc32(h.substr(2)) & 0xffff, 2);
        out += h + data;
    }
    // A seven-byte end block with no data; its zeroed check is filled in next.
    std::string end("\x00\x00\x7b\x00\x40\x07\x00", 7);
    putLe(end, 0, crc32(end.substr(2)) & 0xffff, 2);
    return out + end;
}

}  // namespace kvtest
