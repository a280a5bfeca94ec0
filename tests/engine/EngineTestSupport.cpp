/*
 * EngineTest adds a Library/Caches folder to the fresh home and pins the locale to en_US; TearDown
 * clears the pinned locale again. writeZip builds an archive entry by entry with minizip. noise
 * and text give repeatable strings that do not or do compress. sha1Hex, asString and findAll turn
 * bytes into values that checks can compare.
 */
#include "engine/EngineTestSupport.h"

#include <zip.h>

#include <filesystem>
#include <random>
#include <stdexcept>

#include "core/PathUtils.h"
#include "crypto/Crypto.h"
#include "fnd/Files.h"
#include "fnd/Locale.h"

namespace kvtest {

void EngineTest::SetUp() {
    HomeTest::SetUp();
    // create_directories also makes the missing Library parent and does nothing if the folder is
    // already there.
    std::filesystem::create_directories(home / "Library" / "Caches");
    // Name order follows the locale; the tests expect English collation whatever the machine's.
    fnd::setCurrentLocaleForTesting(fnd::Locale::fromPosixName("en_US"));
}

void EngineTest::TearDown() { fnd::setCurrentLocaleForTesting(std::nullopt); }

void writeZip(const std::string& path, const std::vector<ZipEntry>& entries) {
    zipFile zf = zipOpen64(path.c_str(), APPEND_STATUS_CREATE);
    if (!zf) throw std::runtime_error("zipOpen64 failed for " + path);
    for (const ZipEntry& e : entries) {
        zip_fileinfo zi{};
        // A fixed entry date keeps the archive bytes the same on every run.
        zi.tmz_date.tm_year = 2020;
        zi.tmz_date.tm_mon = 4;
        zi.tmz_date.tm_mday = 17;
        const bool folder = !e.name.empty() && e.name.back() == '/';
        // Folders and entries with deflate off are stored uncompressed (method 0).
        const int method = folder || !e.deflate ? 0 : Z_DEFLATED;
        // The CRC of the plain data is passed in up front because traditional ZIP encryption needs
        // it in the entry header when a password is set.
        const uLong crc = ::crc32(0, reinterpret_cast<const Bytef*>(e.data.data()), static_cast<uInt>(e.data.size()));
        // Negative window bits write raw deflate data, which is the form ZIP entries hold.
        int rc = zipOpenNewFileInZip4_64(zf, e.name.c_str(), &zi, nullptr, 0, nullptr, 0, nullptr, method,
                                         Z_DEFAULT_COMPRESSION, 0, -MAX_WBITS, DEF_MEM_LEVEL, Z_DEFAULT_STRATEGY,
                                         e.password, crc, 0, e.utf8Name ? 0x800 : 0, 0);
        if (rc != ZIP_OK) throw std::runtime_error("cannot add " + e.name);
        // Empty entries, folders included, skip the write and are only opened and closed.
        if (!e.data.empty() && zipWriteInFileInZip(zf, e.data.data(), static_cast<unsigned>(e.data.size())) != ZIP_OK)
            throw std::runtime_error("cannot write " + e.name);
        if (zipCloseFileInZip(zf) != ZIP_OK) throw std::runtime_error("cannot close " + e.name);
    }
    if (zipClose(zf, nullptr) != ZIP_OK) throw std::runtime_error("zipClose failed for " + path);
}

std::string noise(std::size_t size, unsigned seed) {
    std::mt19937 rng(seed);
    std::string s(size, '\0');
    // Each byte is the low byte of one 32-bit draw, so the same seed always gives the same bytes.
    for (char& c : s) c = static_cast<char>(rng());
    return s;
}

std::string text(std::size_t size, unsigned seed) {
    std::string s;
    std::mt19937 rng(seed);
    while (s.size() < size) s += "page " + std::to_string(rng() % 1000) + " of a comic book\n";
    s.resize(size);
    return s;
}

std::string sha1Hex(const fnd::Data& bytes) { return crypto::hexString(crypto::sha1(bytes), false); }

std::string asString(const std::optional<fnd::Data>& bytes) {
    if (!bytes) return "<none>";
    return std::string(bytes->begin(), bytes->end());
}

std::vector<std::size_t> findAll(const std::string& haystack, const std::string& needle) {
    std::vector<std::size_t> out;
    // Searching again from p + 1 also finds overlapping matches: "aa" in "aaa" gives 0 and 1.
    for (std::size_t p = haystack.find(needle); p != std::string::npos; p = haystack.find(needle, p + 1))
        out.push_back(p);
    return out;
}

}  // namespace kvtest
