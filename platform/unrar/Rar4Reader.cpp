// RAR 1.5-4: our own walk over the block headers (names, flags, sizes, folders, encryption,
// volumes), libunarr for the data. libunarr hides folders and cannot follow volumes, and its
// entry list is not ours to trust for counting, so it is only asked to decode one entry at a
// header offset we found. Volume sets are joined into one in-memory archive first.

#include <fcntl.h>
#include <iconv.h>
#include <sys/stat.h>
#include <unistd.h>
#include <unarr.h>
#include <zlib.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <ctime>
#include <map>
#include <new>

#include "unrar/Reader.h"
#include "unrar/Source.h"

namespace unrar::detail {
namespace {

// The seven signature bytes at the start of every volume. readMainHeader compares them, and
// joinVolumes copies them to the front of the joined image, so block offsets in both kinds of
// source start at 7.
constexpr std::uint8_t kMarker[7] = {'R', 'a', 'r', '!', 0x1a, 0x07, 0x00};
// joinVolumes returns NoMemory as soon as one more header plus its data would push the image past
// 512 MiB. The check runs before those bytes are read.
constexpr std::uint64_t kMaxVolumeSetSize = 512ull * 1024 * 1024;  // joined volumes kept in memory
// The volume walk stops after this many volumes, even when the last end block still announces
// another one.
constexpr int kMaxVolumes = 1000;

// Block types and flags of the format.
enum : std::uint8_t { kMainHead = 0x73, kFileHead = 0x74, kNewSubHead = 0x7a, kEndArc = 0x7b };
// Values overlap across groups: kMainVolume, kFileSplitBefore and kEndNextVolume are all 0x0001.
// Each flag therefore means something only against the flags of its own block type.
enum : std::uint16_t {
    kMainVolume = 0x0001, kMainSolid = 0x0008, kMainNewNaming = 0x0010, kMainLocked = 0x0004,
    kMainEncrypted = 0x0080, kMainFirstVolume = 0x0100,
    kFileSplitBefore = 0x0001, kFileSplitAfter = 0x0002, kFilePassword = 0x0004,
    kFileSolid = 0x0010, kFileDirMask = 0x00e0, kFileLarge = 0x0100, kFileUnicode = 0x0200,
    kLongBlock = 0x8000, kEndNextVolume = 0x0001,
};

// One header as read by readBlock. offset is where the header starts in its source and dataSize is
// the byte count that follows it, so the next block starts at offset + head.size() + dataSize.
struct Block {
    std::uint64_t offset = 0;
    std::uint8_t type = 0;
    std::uint16_t flags = 0;
    std::vector<std::uint8_t> head;  // the whole header, CRC included
    std::uint64_t dataSize = 0;
    bool dataCut = false;  // the data runs past the end of the volume
};

// Reads the block at pos. EndArchive at the exact end of the volume.
int readBlock(const Source& src, std::uint64_t pos, Block& b) {
    // Only a position exactly equal to the source size counts as a clean end. Any other position
    // must hold a readable header.
    if (pos == src.size()) return EndArchive;
    std::uint8_t base[7];
    if (!src.read(pos, base, 7)) return BadData;
    // The fixed prefix is a 16-bit CRC at 0, the type at 2, 16-bit flags at 3 and the 16-bit
    // header size at 5. The size includes these 7 bytes, so smaller values are rejected.
    std::uint16_t headSize = le16(base + 5);
    if (headSize < 7) return BadData;
    b.offset = pos;
    b.type = base[2];
    b.flags = le16(base + 3);
    b.head.resize(headSize);
    if (!src.read(pos, b.head.data(), headSize)) return BadData;
    const std::uint8_t* h = b.head.data();
    // The stored CRC is the low 16 bits of CRC-32 over every header byte after the CRC field. For
    // example, a 40-byte header is checked over bytes 2 to 39.
    if ((crc32Of(h + 2, headSize - 2) & 0xffff) != le16(h)) {
        // Old main headers carry their comment inside but checksum only the fixed part.
        if (!(b.type == kMainHead && headSize > 13 && (crc32Of(h + 2, 11) & 0xffff) == le16(h)))
            return BadData;
    }
    b.dataSize = 0;
    // File and sub-block headers always carry a 32-bit packed size at 7, which is why at least 32
    // bytes are needed. With kFileLarge a high half at 32 joins it: low 0x10 with high 1 gives
    // 0x100000010.
    if (b.type == kFileHead || b.type == kNewSubHead) {
        if (headSize < 32) return BadData;
        b.dataSize = le32(h + 7);
        if (b.flags & kFileLarge) {
            if (headSize < 40) return BadData;
            b.dataSize |= std::uint64_t(le32(h + 32)) << 32;
        }
    } else if (b.flags & kLongBlock) {
        if (headSize < 11) return BadData;
        b.dataSize = le32(h + 7);
    }
    std::uint64_t end = pos + headSize;
    // Comparing against the remaining bytes avoids adding a possibly huge dataSize to end. A cut
    // block still returns Success, and each caller decides how much of it to use.
    b.dataCut = b.dataSize > src.size() - end;
    return Success;
}

// Names in the Unicode field: the 8-bit name, a zero byte, then a packed UTF-16 form.
std::u16string decodePackedName(const std::uint8_t* ansi, std::size_t ansiLen, const std::uint8_t* enc,
                                std::size_t encLen) {
    // The first encoded byte is a shared high byte. Each flag byte then supplies four 2-bit modes,
    // read from the top bits down. Mode 0 emits one byte as a code unit, mode 1 emits one byte
    // under the shared high byte, and mode 2 emits two bytes little-endian. Mode 3 copies a run
    // from the 8-bit name at the same index, optionally adding a correction byte.
    std::u16string out;
    if (encLen == 0) return out;
    // Output is capped at 0x10000 code units. A field cut short by the end of input returns what
    // was decoded so far instead of failing.
    const std::size_t limit = 0x10000;
    std::size_t pos = 0;
    std::uint8_t high = enc[pos++];
    unsigned flags = 0;
    int flagBits = 0;
    while (pos < encLen && out.size() < limit) {
        if (flagBits == 0) {
            flags = enc[pos++];
            flagBits = 8;
        }
        switch ((flags >> 6) & 3) {
            case 0:
                if (pos >= encLen) return out;
                out.push_back(char16_t(enc[pos++]));
                break;
            case 1:
                if (pos >= encLen) return out;
                out.push_back(char16_t(enc[pos++] | (high << 8)));
                break;
            case 2:
                if (pos + 1 >= encLen) return out;
                out.push_back(char16_t(enc[pos] | (enc[pos + 1] << 8)));
                pos += 2;
                break;
            default: {
                if (pos >= encLen) return out;
                // Run length example: 0x03 copies 5 bytes of the 8-bit name unchanged. 0x81 with
                // correction 0x20 copies 3 bytes, each plus 0x20 mod 256, under the high byte.
                // Runs never go past ansiLen.
                unsigned length = enc[pos++];
                if (length & 0x80) {
                    if (pos >= encLen) return out;
                    std::uint8_t correction = enc[pos++];
                    for (length = (length & 0x7f) + 2; length > 0 && out.size() < ansiLen; --length)
                        out.push_back(char16_t(((ansi[out.size()] + correction) & 0xff) | (high << 8)));
                } else {
                    for (length += 2; length > 0 && out.size() < ansiLen; --length)
                        out.push_back(char16_t(ansi[out.size()]));
                }
                break;
            }
        }
        // Shifting two bits left and masking to 8 bits brings the next mode to the top. After four
        // modes flagBits reaches 0 and a new flag byte is loaded.
        flags = (flags << 2) & 0xff;
        flagBits -= 2;
    }
    return out;
}

// Encodes one code point as 1 to 4 UTF-8 bytes. For example, U+00E9 gives 0xC3 0xA9.
void appendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out.push_back(char(c));
    } else if (c < 0x800) {
        out.push_back(char(0xc0 | (c >> 6)));
        out.push_back(char(0x80 | (c & 0x3f)));
    } else if (c < 0x10000) {
        out.push_back(char(0xe0 | (c >> 12)));
        out.push_back(char(0x80 | ((c >> 6) & 0x3f)));
        out.push_back(char(0x80 | (c & 0x3f)));
    } else {
        out.push_back(char(0xf0 | (c >> 18)));
        out.push_back(char(0x80 | ((c >> 12) & 0x3f)));
        out.push_back(char(0x80 | ((c >> 6) & 0x3f)));
        out.push_back(char(0x80 | (c & 0x3f)));
    }
}

// A high surrogate followed by a low one is joined: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200
// = 0x1F600. An unpaired surrogate becomes U+FFFD.
std::string utf16ToUtf8(const std::u16string& s) {
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        char32_t c = s[i];
        if (c >= 0xd800 && c < 0xdc00 && i + 1 < s.size() && s[i + 1] >= 0xdc00 && s[i + 1] < 0xe000) {
            c = 0x10000 + ((c - 0xd800) << 10) + (s[i + 1] - 0xdc00);
            ++i;
        } else if (c >= 0xd800 && c < 0xe000) {
            c = 0xfffd;
        }
        appendUtf8(out, c);
    }
    return out;
}

// Only lead-byte ranges and the number of continuation bytes that follow are checked.
bool isValidUtf8(const std::string& s) {
    std::size_t i = 0;
    while (i < s.size()) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        std::size_t n;
        if (c < 0x80) n = 0;
        else if (c >= 0xc2 && c < 0xe0) n = 1;
        else if (c >= 0xe0 && c < 0xf0) n = 2;
        else if (c >= 0xf0 && c < 0xf5) n = 3;
        else return false;
        // Written as a subtraction so the index cannot pass the end. For example, a lone 0xE3 as
        // the last byte needs 2 more bytes and is rejected.
        if (n > s.size() - i - 1) return false;
        for (std::size_t k = 1; k <= n; ++k)
            if ((static_cast<unsigned char>(s[i + k]) & 0xc0) != 0x80) return false;
        i += n + 1;
    }
    return true;
}

// 8-bit names are the packer's code page; Japanese archives (CP932) are the ones we expect.
std::string legacyToUtf8(const std::string& s) {
    // Valid UTF-8, pure ASCII included, is returned unchanged, so CP932 is tried only on other
    // byte sequences.
    if (isValidUtf8(s)) return s;
    iconv_t cd = iconv_open("UTF-8", "CP932");
    if (cd != (iconv_t)-1) {
        // The buffer allows three output bytes per input byte plus slack. A CP932 result is used
        // only when iconv reports no error and consumed all input; otherwise the Latin-1 fallback
        // runs.
        std::string out(s.size() * 3 + 4, '\0');
        char* in = const_cast<char*>(s.data());
        std::size_t inLeft = s.size();
        char* o = out.data();
        std::size_t outLeft = out.size();
        std::size_t r = iconv(cd, &in, &inLeft, &o, &outLeft);
        iconv_close(cd);
        if (r != std::size_t(-1) && inLeft == 0) {
            out.resize(out.size() - outLeft);
            return out;
        }
    }
    // Each byte maps to the code point of the same value, e.g. 0xE9 to U+00E9, so this path always
    // produces output.
    std::string out;  // Latin-1 never fails
    for (unsigned char c : s) appendUtf8(out, c);
    return out;
}

struct FileHeader {
    std::uint16_t flags = 0;
    std::uint64_t packSize = 0, unpSize = 0;
    std::uint8_t hostOS = 0, unpVer = 0, method = 0;
    std::uint32_t crc = 0, dosTime = 0, attr = 0;
    std::string rawName;
    std::string name;  // UTF-8, '/' separators
};

// Expects a kFileHead block from readBlock. readBlock already guaranteed at least 32 header bytes,
// or 40 with kFileLarge, so the fixed-offset reads stay inside the header. Only the name bounds
// are checked here.
int parseFileHeader(const Block& b, FileHeader& f) {
    const std::uint8_t* h = b.head.data();
    std::size_t headSize = b.head.size();
    f.flags = b.flags;
    f.packSize = b.dataSize;
    f.unpSize = le32(h + 11);
    f.hostOS = h[15];
    f.crc = le32(h + 16);
    f.dosTime = le32(h + 20);
    f.unpVer = h[24];
    f.method = h[25];
    std::size_t nameSize = le16(h + 26);
    f.attr = le32(h + 28);
    std::size_t nameAt = 32;
    if (f.flags & kFileLarge) {
        f.unpSize |= std::uint64_t(le32(h + 36)) << 32;
        nameAt = 40;
    }
    // An empty name, or one that runs past the header, makes the whole entry BadData.
    if (nameSize == 0 || nameAt + nameSize > headSize) return BadData;
    f.rawName.assign(reinterpret_cast<const char*>(h + nameAt), nameSize);
    const std::uint8_t* n = h + nameAt;
    // The first zero byte splits the name field. With kFileUnicode the bytes before it are the
    // 8-bit name and the bytes after it are the packed form that decodePackedName expands against
    // that name.
    const std::uint8_t* zero = static_cast<const std::uint8_t*>(std::memchr(n, 0, nameSize));
    if (f.flags & kFileUnicode) {
        if (zero) {
            std::size_t ansiLen = static_cast<std::size_t>(zero - n);
            f.name = utf16ToUtf8(decodePackedName(n, ansiLen, zero + 1, nameSize - ansiLen - 1));
        } else {
            f.name = legacyToUtf8(f.rawName);  // the Unicode flag without a packed part: UTF-8
        }
    } else {
        // Without the Unicode flag, anything after a zero byte is dropped.
        f.name = legacyToUtf8(zero ? std::string(reinterpret_cast<const char*>(n), zero - n) : f.rawName);
    }
    // Components are separated by backslashes in archives made on Windows, and in some others.
    std::replace(f.name.begin(), f.name.end(), '\\', '/');
    while (!f.name.empty() && f.name.back() == '/') f.name.pop_back();
    // Trailing separators are stripped, so "dir\" lists as "dir". A name made only of separators
    // ends up empty.
    return Success;
}

// In the DOS packed form, bits 25-31 hold years since 1980, 21-24 the month, 16-20 the day, 11-15
// the hour, 5-10 the minute and 0-4 two-second units. For example, year 44, month 3, day 15,
// 12:30, 10 units gives 2024-03-15 12:30:20, read as UTC by timegm. A zero value means no time and
// gives 0.
std::int64_t dosTimeToUnix(std::uint32_t t) {
    if (t == 0) return 0;
    struct tm tm{};
    tm.tm_year = int((t >> 25) & 0x7f) + 80;
    tm.tm_mon = int((t >> 21) & 0x0f) - 1;
    tm.tm_mday = int((t >> 16) & 0x1f);
    tm.tm_hour = int((t >> 11) & 0x1f);
    tm.tm_min = int((t >> 5) & 0x3f);
    tm.tm_sec = int(t & 0x1f) * 2;
    return static_cast<std::int64_t>(timegm(&tm));
}

// ---- volume sets ----

struct VolumeInfo {
    std::uint16_t mainFlags = 0;
};

// After the signature, the block at 7 must be a main header of at least 13 bytes. A file that ends
// right after the signature is BadData, not a clean end.
int readMainHeader(const Source& src, Block& main) {
    std::uint8_t sig[7];
    if (!src.read(0, sig, 7) || std::memcmp(sig, kMarker, 7) != 0) return BadArchive;
    int r = readBlock(src, 7, main);
    if (r == EndArchive) return BadData;
    if (r != Success) return r;
    if (main.type != kMainHead || main.head.size() < 13) return BadData;
    return Success;
}

// Joins the volumes that start at firstPath into one archive in memory: each entry's pieces
// are put together under its first header (split flags cleared, sizes and CRC of the whole).
// Entries whose start or end is missing are kept and marked, so they list but never extract.
int joinVolumes(const std::string& firstPath, const Source& first, const Block& firstMain,
                std::vector<std::uint8_t>& image, std::map<std::uint64_t, std::uint32_t>& marks,
                int& volumeCount, int& tail) {
    // tail starts as EndArchive, so a set walked to its final end block lets the reader end
    // cleanly. Errors met later replace tail but still return Success, so entries before them stay
    // listed.
    tail = EndArchive;
    image.assign(kMarker, kMarker + 7);
    std::vector<std::uint8_t> mainHead = firstMain.head;
    // The copied main header loses its volume, naming and first-volume bits and gets a fresh CRC,
    // so the image reads as a single archive. The main header's own data is not copied, which is
    // why openRar4 starts the reader at 7 + head size.
    put16(mainHead.data() + 3, firstMain.flags & ~(kMainVolume | kMainNewNaming | kMainFirstVolume));
    put16(mainHead.data(), crc32Of(mainHead.data() + 2, mainHead.size() - 2) & 0xffff);
    image.insert(image.end(), mainHead.begin(), mainHead.end());

    // The naming scheme of the first volume is used for every following volume name.
    const bool newNaming = firstMain.flags & kMainNewNaming;
    std::string path = firstPath;
    // owned holds the later volume currently being read; first is only borrowed. Moving a new
    // source into owned releases the previous one.
    std::unique_ptr<Source> owned;
    const Source* src = &first;
    // The entry being put together across volumes.
    bool open = false;
    std::size_t openHeadAt = 0, openHeadSize = 0;
    std::uint64_t openPacked = 0;
    std::string openName;
    volumeCount = 0;

    // Rewrites the open entry's copied header in the image. It clears both split flags, writes the
    // total packed size (and its high half for large entries) and recomputes the header CRC.
    // extraMark is OR-ed into marks under that header's image offset, the same offset
    // Rar4Reader::next later sees as b.offset. With no open entry it does nothing.
    auto closeOpen = [&](std::uint32_t extraMark) {
        if (!open) return;
        std::uint8_t* h = image.data() + openHeadAt;
        std::uint16_t flags = le16(h + 3) & ~(kFileSplitBefore | kFileSplitAfter);
        put16(h + 3, flags);
        put32(h + 7, static_cast<std::uint32_t>(openPacked));
        if (flags & kFileLarge) put32(h + 32, static_cast<std::uint32_t>(openPacked >> 32));
        put16(h, crc32Of(h + 2, openHeadSize - 2) & 0xffff);
        if (extraMark) marks[openHeadAt] |= extraMark;
        open = false;
    };

    for (;;) {
        ++volumeCount;
        bool nextVolume = false;
        // In the first volume the walk starts after the main header and its data. Later volumes
        // re-read their own main header; one without a valid signature and main header ends the
        // walk as if the set stopped there.
        std::uint64_t pos = 7 + (src == &first ? firstMain.head.size() + firstMain.dataSize : 0);
        if (src != &first) {
            Block main;
            if (readMainHeader(*src, main) != Success) break;
            pos = 7 + main.head.size() + main.dataSize;
        }
        for (;;) {
            Block b;
            int r = readBlock(*src, pos, b);
            if (r == EndArchive) break;
            if (r != Success) {  // what came before stays readable; the walk ends with the error
                // An unreadable block ends the walk. Any entry still waiting for pieces is closed
                // as cut at its end, and the error becomes tail.
                closeOpen(EntrySplitAfter);
                tail = r;
                return Success;
            }
            // The end block's next-volume flag alone decides whether another volume follows. It
            // overrides a value set by a split piece.
            if (b.type == kEndArc) {
                nextVolume = b.flags & kEndNextVolume;
                break;
            }
            // Only file blocks are copied. Sub-blocks and other blocks are stepped over and never
            // appear in the image.
            if (b.type == kFileHead) {
                FileHeader f;
                if (parseFileHeader(b, f) != Success) {
                    closeOpen(EntrySplitAfter);
                    tail = BadData;
                    return Success;
                }
                // A cut block contributes only the bytes actually present. For example, a 60-byte
                // header at 1000 in a 2000-byte volume, with dataSize 5000, takes 940 bytes.
                std::uint64_t take = b.dataCut ? src->size() - (pos + b.head.size()) : b.dataSize;
                if (image.size() + b.head.size() + take > kMaxVolumeSetSize) return NoMemory;
                // A piece continues the open entry only if it is split-before and has the same
                // name. Any other split-before piece starts a new entry marked EntrySplitBefore,
                // and a still-open previous entry is closed as cut.
                bool continues = (f.flags & kFileSplitBefore) && open && f.name == openName;
                if (!continues) {
                    closeOpen(EntrySplitAfter);
                    open = true;
                    openHeadAt = image.size();
                    openHeadSize = b.head.size();
                    openPacked = 0;
                    openName = f.name;
                    image.insert(image.end(), b.head.begin(), b.head.end());
                    if (f.flags & kFileSplitBefore) marks[openHeadAt] |= EntrySplitBefore;
                } else {
                    // The last piece carries the CRC of the whole file.
                    put32(image.data() + openHeadAt + 16, f.crc);
                }
                // Each piece's data is appended directly after the earlier ones, so the first
                // header's packed size, written by closeOpen, covers all pieces contiguously.
                std::size_t at = image.size();
                image.resize(at + take);
                if (take && !src->read(pos + b.head.size(), image.data() + at, take)) return ReadError;
                openPacked += take;
                // A piece cut by the end of its volume ends the whole walk as BadData.
                if (b.dataCut) {
                    closeOpen(EntrySplitAfter);
                    tail = BadData;
                    return Success;
                }
                // A finished entry is closed with no mark. A split-after piece lets the walk move
                // on even when this volume ends without an end block.
                if (!(f.flags & kFileSplitAfter)) closeOpen(0);
                else nextVolume = true;
            }
            // Steps over the full data size; cut blocks have already returned above.
            pos = b.offset + b.head.size() + b.dataSize;
        }
        // The walk stops when no next volume is announced or the volume cap is reached.
        if (!nextVolume || volumeCount >= kMaxVolumes) break;
        // An empty result means the current name fits neither naming scheme, which ends the walk.
        std::string next = nextVolumeName(path, newNaming);
        if (next.empty()) break;
        int openResult = Success;
        auto s = Source::file(next, openResult);
        // Entries waiting for pieces are marked both cut and volume-missing, so extract reports
        // OpenError for them rather than BadData.
        if (!s) {
            // The set goes on in a volume we cannot open: the walk ends there with an open error.
            closeOpen(EntrySplitAfter | kMarkVolumeMissing);
            tail = OpenError;
            return Success;
        }
        owned = std::move(s);
        src = owned.get();
        path = next;
    }
    // Reached when no next volume is announced, the cap is hit, no next name can be formed, or a
    // later volume has a bad main header. An entry still waiting for pieces is marked cut.
    closeOpen(EntrySplitAfter);
    return Success;
}

// ---- the reader ----

class Rar4Reader final : public Reader {
public:
    // firstBlock is the offset of the first block after the main header. marks is keyed by header
    // offsets within src. endResult is what next returns when the walk reaches the exact end of
    // src.
    Rar4Reader(std::unique_ptr<Source> src, std::uint16_t mainFlags, std::uint64_t firstBlock,
               std::map<std::uint64_t, std::uint32_t> marks, int endResult)
        : src_(std::move(src)), mainFlags_(mainFlags), pos_(firstBlock), marks_(std::move(marks)),
          endResult_(endResult) {}

    // Releases the unarr handles, if extraction ever opened them.
    ~Rar4Reader() override { closeUnarr(); }

    // Each error is kept in sticky_, so every later call returns the same value. Calling next
    // while an entry is still current skips that entry. Blocks other than file blocks are stepped
    // over unless their data is cut.
    int next(HeaderDataEx& out) override {
        if (sticky_ != Success) return sticky_;
        if (cur_.valid) skip();
        for (;;) {
            Block b;
            int r = readBlock(*src_, pos_, b);
            // For a joined image this is the path always taken, since joinVolumes copies no end
            // block. A walk cut during joining thus reports tail after the last listed entry.
            if (r == EndArchive) return sticky_ = endResult_;
            if (r != Success) return sticky_ = r;
            // An end block ends the walk cleanly, whatever endResult_ holds.
            if (b.type == kEndArc) return sticky_ = EndArchive;
            if (b.type != kFileHead) {
                if (b.dataCut) return sticky_ = BadData;
                pos_ = b.offset + b.head.size() + b.dataSize;
                continue;
            }
            FileHeader f;
            if (parseFileHeader(b, f) != Success) return sticky_ = BadData;
            cur_ = Current{};
            cur_.valid = true;
            cur_.headerOffset = b.offset;
            cur_.dataCut = b.dataCut;
            cur_.file = f;
            // Join marks come first, then split flags from the header itself. In a joined image
            // closeOpen cleared those flags, so only the marks apply there.
            auto m = marks_.find(b.offset);
            if (m != marks_.end()) cur_.marks = m->second;
            if (f.flags & kFileSplitBefore) cur_.marks |= EntrySplitBefore;
            if (f.flags & kFileSplitAfter) cur_.marks |= EntrySplitAfter;
            // A cut entry is the last thing in the file: the walk ends after it, as damaged.
            if (b.dataCut) {
                // Nothing can follow a cut entry, so the next call reaches the end and returns
                // BadData.
                pos_ = src_->size();
                endResult_ = BadData;
            } else {
                pos_ = b.offset + b.head.size() + b.dataSize;
            }
            fillHeader(out);
            return Success;
        }
    }

    // Only drops the current entry. Positions come from header sizes, so no data has to be read to
    // move on.
    int skip() override {
        if (!cur_.valid) return BadArgument;
        cur_.valid = false;
        return Success;
    }

    // The current entry is copied and cleared before any check, so every outcome consumes it; a
    // second call returns BadArgument.
    int extract(std::vector<std::uint8_t>* out) override {
        if (!cur_.valid) return BadArgument;
        Current c = cur_;
        cur_.valid = false;
        const FileHeader& f = c.file;
        // An entry counts as a directory only when all three bits of kFileDirMask are set; it
        // yields no bytes.
        if ((f.flags & kFileDirMask) == kFileDirMask) {
            if (out) out->clear();
            return Success;
        }
        // The checks run in order: encryption, then a missing volume, then cut or incomplete
        // pieces. An entry that is several of these reports the first one.
        if (f.flags & kFilePassword) return MissingPassword;
        if (c.marks & kMarkVolumeMissing) return OpenError;
        if (c.dataCut || (c.marks & (EntrySplitBefore | EntrySplitAfter))) return BadData;
        // The size cap applies only when bytes are kept. Discarding extraction decodes in chunks,
        // so it has no such limit.
        if (out && f.unpSize > kMaxEntrySize) return NoMemory;
        // Only method 0x30 to 0x35 and version 13 to 36 reach unarr. Other values return
        // UnknownFormat before unarr is opened.
        if (f.method < 0x30 || f.method > 0x35 || f.unpVer < 13 || f.unpVer > 36) return UnknownFormat;
        // Empty entries never touch unarr. Their stored CRC must be 0 or the CRC of empty input.
        if (f.unpSize == 0) {
            if (f.crc != 0 && f.crc != crc32Of(nullptr, 0)) return BadData;
            if (out) out->clear();
            return Success;
        }
        return decodeAt(c.headerOffset, f, out);
    }

private:
    // A snapshot of the entry last listed by next: its header offset, cut state, marks and parsed
    // header.
    struct Current {
        bool valid = false;
        std::uint64_t headerOffset = 0;
        bool dataCut = false;
        std::uint32_t marks = 0;
        FileHeader file;
    };

    // Read from the main flags. The flags passed in for a joined set keep this bit.
    bool solid() const { return mainFlags_ & kMainSolid; }

    // The 64-bit sizes are split into 32-bit halves. EntrySolid is set only when both the archive
    // and the entry are solid.
    void fillHeader(HeaderDataEx& h) const {
        const FileHeader& f = cur_.file;
        h = HeaderDataEx{};
        h.FileName = f.name;
        if ((f.flags & kFileDirMask) == kFileDirMask) h.Flags |= EntryDirectory;
        if (f.flags & kFilePassword) h.Flags |= EntryEncrypted;
        if ((f.flags & kFileSolid) && solid()) h.Flags |= EntrySolid;
        h.Flags |= cur_.marks & (EntrySplitBefore | EntrySplitAfter);
        h.PackSize = static_cast<std::uint32_t>(f.packSize);
        h.PackSizeHigh = static_cast<std::uint32_t>(f.packSize >> 32);
        h.UnpSize = static_cast<std::uint32_t>(f.unpSize);
        h.UnpSizeHigh = static_cast<std::uint32_t>(f.unpSize >> 32);
        h.FileCRC = f.crc;
        h.MTime = dosTimeToUnix(f.dosTime);
    }

    // Opened lazily on the first extract: a file source by path, a memory source by its bytes. On
    // failure both handles stay null, so a later call tries again.
    bool openUnarr() {
        if (ar_) return true;
        routeUnarrMessages();
        stream_ = src_->isFile() ? ar_open_file(src_->path().c_str())
                                 : ar_open_memory(src_->bytes().data(), src_->bytes().size());
        if (!stream_) return false;
        ar_ = ar_open_rar_archive(stream_);
        if (!ar_) {
            ar_close(stream_);
            stream_ = nullptr;
            return false;
        }
        return true;
    }

    // The archive is closed before the stream it reads from. Both pointers are nulled, so repeated
    // calls do nothing.
    void closeUnarr() {
        if (ar_) ar_close_archive(ar_);
        if (stream_) ar_close(stream_);
        ar_ = nullptr;
        stream_ = nullptr;
    }

    // Decodes unarr's current entry (declared size n); into out, or dropped in chunks.
    int decodeCurrent(std::uint64_t n, std::uint32_t crc, std::vector<std::uint8_t>* out) {
        // unarr's size for its current entry must match the header's unpacked size before any
        // decoding starts.
        if (ar_entry_get_size(ar_) != n) return BadData;
        std::uint32_t got = 0;
        if (out) {
            std::vector<std::uint8_t> buf;
            try {
                buf.resize(static_cast<std::size_t>(n));
            } catch (const std::bad_alloc&) {
                return NoMemory;
            }
            if (!ar_entry_uncompress(ar_, buf.data(), buf.size())) return BadData;
            got = crc32Of(buf.data(), buf.size());
            if (got != crc) return BadData;
            *out = std::move(buf);
            return Success;
        }
        // Without out, data is decoded in 64 KiB chunks under a running CRC. For example, 150000
        // bytes are decoded as 65536, 65536 and 18928.
        std::vector<std::uint8_t> chunk(1 << 16);
        while (n > 0) {
            std::size_t step = static_cast<std::size_t>(std::min<std::uint64_t>(n, chunk.size()));
            if (!ar_entry_uncompress(ar_, chunk.data(), step)) return BadData;
            got = crc32Of(chunk.data(), step, got);
            n -= step;
        }
        return got == crc ? Success : BadData;
    }

    int decodeAt(std::uint64_t offset, const FileHeader& f, std::vector<std::uint8_t>* out) {
        // Once a solid chain has failed, every later extract fails without touching unarr.
        if (broken_) return BadData;
        if (!openUnarr()) return UnknownFormat;
        if (!solid()) {
            // For non-solid archives unarr parses the entry at the header offset, and the offset
            // it reports must be the same.
            if (!ar_parse_entry_at(ar_, static_cast<off64_t>(offset)) ||
                static_cast<std::uint64_t>(ar_entry_get_offset(ar_)) != offset)
                return BadData;
            return decodeCurrent(f.unpSize, f.crc, out);
        }
        // Solid: every entry before this one is decoded in order (each decoded once).
        if (solidAt_ >= 0 && (static_cast<std::uint64_t>(solidAt_) > offset ||
                              (static_cast<std::uint64_t>(solidAt_) == offset && solidDone_))) {
            // Going back starts the chain again.
            closeUnarr();
            // Solid state cannot go back. A target at or before an entry already decoded reopens
            // unarr and restarts from the first entry; for example, after the entry at 500, asking
            // for 300 decodes from the start again.
            solidAt_ = -1;
            if (!openUnarr()) return UnknownFormat;
        }
        for (;;) {
            // Moves unarr to its next entry when none is current or the current one is already
            // decoded.
            if (solidAt_ < 0 || solidDone_) {
                if (!ar_parse_entry(ar_)) {
                    broken_ = true;
                    return BadData;
                }
                solidAt_ = ar_entry_get_offset(ar_);
                solidDone_ = false;
            }
            std::uint64_t at = static_cast<std::uint64_t>(solidAt_);
            // Passing the target means unarr never saw an entry at that offset, so the chain is
            // marked broken.
            if (at > offset) {
                broken_ = true;
                return BadData;
            }
            if (at == offset) {
                solidDone_ = true;
                int r = decodeCurrent(f.unpSize, f.crc, out);
                // Only BadData breaks the chain. NoMemory leaves it usable, but this entry counts
                // as decoded.
                if (r == BadData) broken_ = true;
                return r;
            }
            // An earlier entry: decode it and drop the bytes, checking it against its own header.
            Block b;
            // The earlier entry's header is re-read from src at unarr's offset, for its own size
            // and CRC.
            FileHeader earlier;
            if (readBlock(*src_, at, b) != Success || b.type != kFileHead ||
                parseFileHeader(b, earlier) != Success) {
                broken_ = true;
                return BadData;
            }
            // Marked decoded before decoding, so a failure is never retried at the same entry.
            solidDone_ = true;
            // An encrypted earlier entry stops the chain, and every later solid entry then fails
            // too.
            if (earlier.flags & kFilePassword) {
                broken_ = true;
                return MissingPassword;
            }
            if (decodeCurrent(earlier.unpSize, earlier.crc, nullptr) != Success) {
                broken_ = true;
                return BadData;
            }
        }
    }

    std::unique_ptr<Source> src_;
    std::uint16_t mainFlags_;
    // Offset of the next block next will read. It moves past each listed entry as soon as that
    // entry is listed.
    std::uint64_t pos_;
    std::map<std::uint64_t, std::uint32_t> marks_;
    // Becomes BadData once a cut entry has been listed.
    int endResult_;
    Current cur_;
    int sticky_ = Success;

    ar_stream* stream_ = nullptr;
    ar_archive* ar_ = nullptr;
    std::int64_t solidAt_ = -1;  // offset of unarr's current entry in a solid archive
    bool solidDone_ = false;     // whether that entry was decoded already
    bool broken_ = false;        // a solid chain that failed once stays failed
};

}  // namespace

std::string nextVolumeName(const std::string& path, bool newNaming) {
    std::size_t slash = path.find_last_of('/');
    std::size_t base = slash == std::string::npos ? 0 : slash + 1;
    if (newNaming) {
        // name.partN.rar: N grows, keeping its width (part9 -> part10).
        std::string lower = path;
        std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
        if (lower.size() < 4 || lower.compare(lower.size() - 4, 4, ".rar") != 0) return {};
        std::size_t end = path.size() - 4;
        std::size_t digits = end;
        while (digits > base && std::isdigit(static_cast<unsigned char>(path[digits - 1]))) --digits;
        // digits < base + 5 keeps ".part" inside the file name rather than in a folder part of the
        // path.
        if (digits == end || digits < base + 5 || lower.compare(digits - 5, 5, ".part") != 0) return {};
        std::string num = path.substr(digits, end - digits);
        std::string next = num;
        int i = static_cast<int>(next.size()) - 1;
        for (; i >= 0; --i) {
            if (next[i] == '9') {
                next[i] = '0';
            } else {
                ++next[i];
                break;
            }
        }
        // All digits were nines, so a leading 1 widens the number.
        if (i < 0) next.insert(next.begin(), '1');
        return path.substr(0, digits) + next + path.substr(end);
    }
    // name.rar -> name.r00 ... name.r99 -> name.s00 ...
    std::size_t dot = path.find_last_of('.');
    // The extension must be exactly three characters after the last dot in the file name.
    if (dot == std::string::npos || dot < base || path.size() - dot != 4) return {};
    std::string ext = path.substr(dot + 1);
    bool upper = std::isupper(static_cast<unsigned char>(ext[0]));
    std::string lowerExt = ext;
    for (char& c : lowerExt) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (lowerExt == "rar") return path.substr(0, dot + 1) + (upper ? "R00" : "r00");
    if (!std::isalpha(static_cast<unsigned char>(ext[0])) || !std::isdigit(static_cast<unsigned char>(ext[1])) ||
        !std::isdigit(static_cast<unsigned char>(ext[2])))
        return {};
    // The next number: r07 gives 8. At 100 the number wraps to 0 and the letter advances.
    int n = (ext[1] - '0') * 10 + (ext[2] - '0') + 1;
    char letter = ext[0];
    if (n == 100) {
        n = 0;
        if (letter == 'z' || letter == 'Z') return {};
        ++letter;
    }
    std::string next;
    next.push_back(letter);
    next.push_back(static_cast<char>('0' + n / 10));
    next.push_back(static_cast<char>('0' + n % 10));
    return path.substr(0, dot + 1) + next;
}

// extractMode is ignored. Any volume opened here, first or not, starts a join from this path.
std::unique_ptr<Reader> openRar4(const std::string& path, bool /*extractMode*/, OpenArchiveDataEx& info,
                                 int& result) {
    result = Success;
    auto src = Source::file(path, result);
    if (!src) return nullptr;
    Block main;
    result = readMainHeader(*src, main);
    if (result != Success) return nullptr;
    info.Format = 4;
    info.VolumeCount = 1;
    if (main.flags & kMainVolume) info.Flags |= ArchiveVolume;
    if (main.flags & kMainFirstVolume) info.Flags |= ArchiveFirstVolume;
    if (main.flags & kMainSolid) info.Flags |= ArchiveSolid;
    if (main.flags & kMainLocked) info.Flags |= ArchiveLocked;
    // The flag is recorded before returning, so the caller can see why opening failed.
    if (main.flags & kMainEncrypted) {
        info.Flags |= ArchiveEncryptedHeaders;
        result = MissingPassword;
        return nullptr;
    }
    // The reader gets the joined image with volume bits cleared. It starts at 7 + main header size
    // because the main header's data was not copied.
    if (main.flags & kMainVolume) {
        std::vector<std::uint8_t> image;
        std::map<std::uint64_t, std::uint32_t> marks;
        int volumes = 0, tail = EndArchive;
        result = joinVolumes(path, *src, main, image, marks, volumes, tail);
        if (result != Success) return nullptr;
        info.VolumeCount = volumes;
        std::uint16_t joinedFlags = main.flags & ~(kMainVolume | kMainNewNaming | kMainFirstVolume);
        return std::make_unique<Rar4Reader>(Source::memory(std::move(image)), joinedFlags,
                                            7 + main.head.size(), std::move(marks), tail);
    }
    // For a single archive, the first block follows the main header and its data.
    std::uint64_t first = 7 + main.head.size() + main.dataSize;
    return std::make_unique<Rar4Reader>(std::move(src), main.flags, first,
                                        std::map<std::uint64_t, std::uint32_t>{}, EndArchive);
}

}  // namespace unrar::detail
