#pragma once
// The inside of the RAR functions: one reader per archive format.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "unrar/Unrar.h"

namespace unrar::detail {

// Walks one archive in order. next() makes an entry current; skip() or extract() finishes it.
class Reader {
public:
    virtual ~Reader() = default;
    // Success, EndArchive or an error code.
    virtual int next(HeaderDataEx& header) = 0;
    // Leaves the current entry without handing out its data.
    virtual int skip() = 0;
    // Decodes the current entry and checks it; with out == nullptr the bytes are dropped.
    // out is only written on Success.
    virtual int extract(std::vector<std::uint8_t>* out) = 0;
};

// Kept with an entry's marks (beside its EntryFlag bits, never handed out): the entry continues
// in a volume that could not be opened, so extracting it is an open error.
constexpr std::uint32_t kMarkVolumeMissing = 0x80000000u;

// Each fills info (Flags, Format, VolumeCount) and answers a reader, or nullptr with result set.
std::unique_ptr<Reader> openRar4(const std::string& path, bool extractMode, OpenArchiveDataEx& info,
                                 int& result);
std::unique_ptr<Reader> openRar5(const std::string& path, bool extractMode, OpenArchiveDataEx& info,
                                 int& result);

// Names of the volumes that follow path in a set ("x.part1.rar" -> "x.part2.rar", "x.rar" ->
// "x.r00"); empty when the name follows neither pattern.
std::string nextVolumeName(const std::string& path, bool newNaming);

// Sends libunarr's own warning lines to our log instead of standard error. Call before the
// library is first used; later calls do nothing.
void routeUnarrMessages();

// Whether a header's name may be placed below a destination folder.
bool isSafeRelativeName(const std::string& name);

}  // namespace unrar::detail
