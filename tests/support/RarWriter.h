#pragma once
// Writes RAR 4 and RAR 5 archives for tests, byte by byte: entries stored, or compressed with the
// format's LZ method (RAR 4: the 2.9 method; RAR 5: its own) by a simple greedy encoder whose
// Huffman tables are built from the counts of each block.
#include <cstdint>
#include <string>
#include <vector>

namespace kvtest {

struct RarEntry {
    std::string name;   // as stored: UTF-8 (RAR 5) or 8-bit / Unicode field (RAR 4)
    std::string data;
    bool directory = false;
    bool encrypted = false;  // sets the format's encryption mark; the data stays plain
    std::uint64_t declaredSize = ~0ull;  // unpacked size written in the header; default: data's size
    bool compressed = false;  // packed with the format's LZ method (empty data: no packed bytes)
};

// What the encoder wrote, summed over an archive's compressed entries: lets a test see that its
// data really exercises matches, repeated distances and long distances.
struct RarPackStats {
    std::size_t literals = 0;
    std::size_t matches = 0;      // with a distance of their own
    std::size_t repeats = 0;      // at one of the four last distances
    std::size_t lastRepeats = 0;  // the last match's length and distance again
    std::size_t blocks = 0;       // Huffman table sets written
    std::uint32_t longestDistance = 0;
};

struct Rar4Options {
    bool solid = false;            // archive-wide solid flag
    bool unicodeNames = false;     // names with non-ASCII characters go in the packed Unicode field
    bool windowsHost = false;      // host OS Windows (names may use backslashes)
    bool encryptedHeaders = false; // main header says the headers are encrypted
    bool endBlock = true;
    RarPackStats* stats = nullptr;  // summed into when given
};

// One archive file.
std::string makeRar4(const std::vector<RarEntry>& entries, const Rar4Options& options = {});

// A volume set: the entries' data is cut into volumes of at most volumeDataSize data bytes each,
// entries spanning volumes are split. newNaming picks "x.partN.rar" over "x.rar, x.r00, ...".
// Answers the volumes' bytes in order. A compressed entry's packed data is what is cut.
std::vector<std::string> makeRar4Volumes(const std::vector<RarEntry>& entries, std::size_t volumeDataSize,
                                         bool newNaming);

struct Rar5Options {
    bool solid = false;  // archive-wide solid flag; compressed entries continue the one before
    bool encryptedHeaders = false;
    RarPackStats* stats = nullptr;
};

std::string makeRar5(const std::vector<RarEntry>& entries, const Rar5Options& options = {});

// A RAR 5 volume set ("x.partN.rar"), cut as makeRar4Volumes cuts; not solid.
std::vector<std::string> makeRar5Volumes(const std::vector<RarEntry>& entries, std::size_t volumeDataSize);

std::uint32_t crc32(const std::string& bytes, std::uint32_t crc = 0);

}  // namespace kvtest
