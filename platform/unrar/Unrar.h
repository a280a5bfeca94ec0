#pragma once
// The RAR reading functions: open an archive, walk its headers in archive order, skip or
// extract each entry, close. Our own header walk (both formats) gives names, folders, sizes,
// flags and checksums; the data is decoded by libunarr (RAR 1.5 to 4, solid included) and
// libarchive (RAR 5), and checked against the header. Volume sets are found from the first
// volume's name (x.part1.rar, x.part2.rar ... or x.rar, x.r00, x.r01 ...) and joined in memory
// (at most 512 MiB in all); when a volume of the set cannot be opened, the header walk ends
// there with OpenError and the entry that continues into it extracts with OpenError. Solid
// archives decode in order: an entry far in costs the ones before it, and once an entry fails
// to decode, the entries after it fail too.
//
// Usage:
//     unrar::OpenArchiveDataEx open;
//     open.ArcName = path;
//     open.OpenMode = unrar::OpenModeExtract;
//     unrar::ArchiveHandle h = unrar::RAROpenArchiveEx(&open);
//     if (open.OpenResult != unrar::Success) { unrar::RARCloseArchive(h); return; }
//     unrar::HeaderDataEx header;
//     while (unrar::RARReadHeaderEx(h, &header) == unrar::Success) {
//         std::vector<uint8_t> bytes;
//         unrar::RARProcessFileToMemory(h, bytes);   // or RARProcessFile(h, OperationSkip, ...)
//     }
//     unrar::RARCloseArchive(h);
//
// Guarantees: an extraction either succeeds with every byte checked (size and CRC where the
// format carries one) or hands out nothing; one entry may hold at most kMaxEntrySize bytes;
// damaged, truncated, encrypted or unsupported input gives a result code, never a crash.
// A handle serves one thread at a time; different handles may be used on different threads.

#include <cstdint>
#include <string>
#include <vector>

namespace unrar {

// Result codes. Numbering is ours; 0 is success.
enum Result : int {
    Success = 0,
    EndArchive = 1,       // no further header
    BadData = 2,          // damaged header or data: checksum mismatch, data ends early, cut header
    BadArchive = 3,       // not a RAR archive
    UnknownFormat = 4,    // a RAR version, method or feature the readers do not support
    OpenError = 5,        // the archive (or a needed volume) could not be opened
    CreateError = 6,      // the destination could not be created, or its name is unsafe
    CloseError = 7,       // the destination could not be completed (close or rename failed)
    ReadError = 8,        // reading the archive failed
    WriteError = 9,       // writing the destination failed
    NoMemory = 10,        // the entry is larger than kMaxEntrySize, or memory ran out
    MissingPassword = 11, // encrypted headers or an encrypted entry; no password is ever taken
    BadArgument = 12,     // no handle, no current header, unknown operation or open mode
};

// Open modes.
enum OpenMode : std::uint32_t {
    OpenModeList = 0,     // headers only: skipping never decodes
    OpenModeExtract = 1,  // headers and data
};

// Operations of RARProcessFile.
enum Operation : int {
    OperationSkip = 0,
    OperationTest = 1,     // decode and check, write nothing
    OperationExtract = 2,  // write to a destination file
};

// Archive flags (OpenArchiveDataEx::Flags).
enum ArchiveFlag : std::uint32_t {
    ArchiveVolume = 0x01,            // part of a multi-volume set
    ArchiveSolid = 0x02,             // entries depend on the ones before them
    ArchiveEncryptedHeaders = 0x04,  // headers are encrypted (the open fails with MissingPassword)
    ArchiveFirstVolume = 0x08,       // the first volume of a set
    ArchiveLocked = 0x10,
};

// Entry flags (HeaderDataEx::Flags).
enum EntryFlag : std::uint32_t {
    EntryDirectory = 0x01,
    EntryEncrypted = 0x02,    // the data needs a password: extraction gives MissingPassword
    EntrySolid = 0x04,        // the entry's data continues from the entries before it
    EntrySplitBefore = 0x08,  // starts in an earlier volume that was not part of the open set
    EntrySplitAfter = 0x10,   // continues in a later volume that could not be found
};

// Largest entry that one extraction will hand out (declared or actual size).
constexpr std::uint64_t kMaxEntrySize = 256ull * 1024 * 1024;

struct Archive;
using ArchiveHandle = Archive*;

// What RAROpenArchiveEx reads and fills. Value-initialised it is all zero / empty.
struct OpenArchiveDataEx {
    std::string ArcName;                   // in: path of the archive (or its first volume), UTF-8
    std::uint32_t OpenMode = OpenModeList;  // in
    int OpenResult = Success;               // out
    std::uint32_t Flags = 0;                // out: ArchiveFlag bits
    int Format = 0;                         // out: 4 for RAR 1.5-4, 5 for RAR 5, 0 when unknown
    int VolumeCount = 0;                    // out: volumes found for the set (1 for a single file)
};

// One entry's header, filled by RARReadHeaderEx.
struct HeaderDataEx {
    std::string FileName;        // UTF-8, '/' between components (folders without a trailing '/')
    std::uint32_t Flags = 0;     // EntryFlag bits
    std::uint32_t PackSize = 0;  // packed size, low and high 32 bits (0 when the reader does not tell)
    std::uint32_t PackSizeHigh = 0;
    std::uint32_t UnpSize = 0;   // unpacked size, low and high 32 bits
    std::uint32_t UnpSizeHigh = 0;
    std::uint32_t FileCRC = 0;   // CRC-32 of the unpacked data when the reader tells it, else 0
    std::int64_t MTime = 0;      // modification time, seconds since 1970-01-01 UTC (0 when unknown)

    std::uint64_t unpackedSize() const { return (std::uint64_t(UnpSizeHigh) << 32) | UnpSize; }
    std::uint64_t packedSize() const { return (std::uint64_t(PackSizeHigh) << 32) | PackSize; }
    bool isDirectory() const { return Flags & EntryDirectory; }
};

// Opens an archive. data->OpenResult says how it went; on failure the answer is nullptr.
// RARCloseArchive accepts whatever this answered.
ArchiveHandle RAROpenArchiveEx(OpenArchiveDataEx* data);

// Reads the next header in archive order (folders included). Success, EndArchive or an error
// code; after an error every later call answers the same code. An entry whose header was read
// but not processed is skipped first.
int RARReadHeaderEx(ArchiveHandle handle, HeaderDataEx* header);

// Processes the entry of the last header read:
// - OperationSkip: moves on (in a solid archive, decoding is put off until an entry is extracted).
// - OperationTest: decodes and checks the data.
// - OperationExtract: destName, when given, is the whole path of the file to write; otherwise
//   the entry's own name is placed below destPath (the current folder when destPath is null),
//   and names that are absolute or hold ".." are refused with CreateError. A folder entry makes
//   that folder (nothing when destName is given). The file is written to a temporary file in
//   the same folder and renamed into place only after the data checked out, so a failed
//   extraction leaves no file behind and never replaces an existing one.
int RARProcessFile(ArchiveHandle handle, int operation, const char* destPath, const char* destName);

// Extracts the entry of the last header read into out (replacing its contents). out is only
// changed on Success. A folder gives Success and no bytes.
int RARProcessFileToMemory(ArchiveHandle handle, std::vector<std::uint8_t>& out);

// Closes the archive and frees the handle. Success, or BadArgument for nullptr.
int RARCloseArchive(ArchiveHandle handle);

// A short English text for a result code, for logs.
const char* resultName(int code);

}  // namespace unrar
