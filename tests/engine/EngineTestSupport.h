#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/CoreTestSupport.h"
#include "fnd/Value.h"
#include "support/TestSupport.h"

namespace kvtest {

// A fresh app home (HomeTest: its settings and global paths pointed at it) with
// Library/Caches/ as well, and the locale pinned to en_US.
class EngineTest : public HomeTest {
protected:
    void SetUp() override;
    void TearDown() override;
};

struct ZipEntry {
    std::string name;
    std::string data;
    bool deflate = true;
    bool utf8Name = false;          // marks the name as UTF-8 (general purpose flag bit 11)
    const char* password = nullptr; // encrypts the entry (traditional ZIP encryption)
};

// Writes a ZIP archive with minizip, entries in the given order. A name ending in "/" is a folder.
void writeZip(const std::string& path, const std::vector<ZipEntry>& entries);

// Bytes that do not compress, different for each seed.
std::string noise(std::size_t size, unsigned seed);
// Bytes that compress well.
std::string text(std::size_t size, unsigned seed);

std::string sha1Hex(const fnd::Data& bytes);
std::string asString(const std::optional<fnd::Data>& bytes);

// Offsets of every occurrence of a byte pattern.
std::vector<std::size_t> findAll(const std::string& haystack, const std::string& needle);

}  // namespace kvtest
