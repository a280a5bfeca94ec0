#pragma once
// Writes stored (uncompressed) RAR 4 and RAR 5 archives for tests, byte by byte.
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
};

struct Rar4Options {
    bool solid = false;            // archive-wide solid flag
    bool unicodeNames = false;     // names with non-ASCII characters go in the packed Unicode field
    bool windowsHost = false;      // host OS Windows (names may use backslashes)
    bool encryptedHeaders = false; // main header says the headers are encrypted
    bool endBlock = true;
};

// One archive file.
std::string makeRar4(const std::vector<RarEntry>& entries, const Rar4Options& options = {});

// A volume set: the entries' data is cut into volumes of at most volumeDataSize data bytes each,
// entries spanning volumes are split. newNaming picks "x.partN.rar" over "x.rar, x.r00, ...".
// Answers the volumes' bytes in order.
std::vector<std::string> makeRar4Volumes(const std::vector<RarEntry>& entries, std::size_t volumeDataSize,
                                         bool newNaming);

struct Rar5Options {
    bool solid = false;           // archive-wide solid flag (entries stay stored)
    bool encryptedHeaders = false;
};

std::string makeRar5(const std::vector<RarEntry>& entries, const Rar5Options& options = {});

// A RAR 5 volume set ("x.partN.rar"), cut as makeRar4Volumes cuts; stored entries, not solid.
std::vector<std::string> makeRar5Volumes(const std::vector<RarEntry>& entries, std::size_t volumeDataSize);

std::uint32_t crc32(const std::string& bytes, std::uint32_t crc = 0);

}  // namespace kvtest
