#pragma once
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "unrar/Unrar.h"

namespace unrartest {

// One entry as a walk saw it: header facts and the outcome of extracting it.
struct Item {
    std::string name;
    std::uint64_t size = 0;
    bool dir = false;
    std::uint32_t flags = 0;
    int result = unrar::Success;  // of the extraction
    std::string bytes;            // only when result is Success
    std::string sha1;             // hex, of bytes
};

struct Walk {
    int openResult = unrar::Success;
    unrar::OpenArchiveDataEx open;
    std::vector<Item> items;
    int endResult = unrar::EndArchive;  // what ended the header walk
};

// Opens path and extracts every entry to memory, in archive order.
Walk walk(const std::string& path, std::uint32_t mode = unrar::OpenModeExtract);

// Extracts the entry at archive index i alone (skipping the ones before), as a page source does.
Item extractIndex(const std::string& path, std::size_t index);

std::string sha1Hex(const std::string& bytes);

// The npm samples and the reference decoder, as scripts/fetch-test-data.sh fetches them into the
// build folder. Empty when they are there, else why not (kvtest::fetchedTestData).
std::string npmSamples(std::filesystem::path* samples);
std::string referenceDecoder(std::filesystem::path* nodeModules);

struct RefEntry {
    std::string name;
    std::uint64_t size = 0;
    bool dir = false;
    std::string sha1;
};
struct RefListing {
    bool ok = false;
    std::string error;
    std::vector<RefEntry> entries;
};
// Runs the reference decoder over an archive; false with why when it could not be run.
bool runReference(const std::filesystem::path& nodeModules, const std::string& archive, RefListing& out,
                  std::string& why);

}  // namespace unrartest
