#pragma once
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "support/RarWriter.h"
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

// n bytes that do not compress, the same for the same seed.
std::string pattern(std::size_t n, unsigned seed);

// Writes a volume set as the packer names it: STEM.partN.rar (N `partDigits` wide) or STEM.rar,
// STEM.r00, STEM.r01 ... Answers the paths in order.
std::vector<std::filesystem::path> writeVolumeSet(const std::filesystem::path& dir, const std::string& stem,
                                                  const std::vector<std::string>& volumes, bool newNaming,
                                                  int partDigits = 1);

// Every entry of the walk that extracted must be the original entry at that index, byte for byte.
void expectNoWrongBytes(const Walk& w, const std::vector<kvtest::RarEntry>& original, const std::string& what);

}  // namespace unrartest
