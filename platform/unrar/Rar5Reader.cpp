// RAR 5: our own walk over the headers (names, flags, sizes, CRCs, encryption, volumes),
// libarchive for the data. libarchive does not check the CRC of stored entries and ignores
// encryption records, so the walk is what decides; libarchive is asked to decode the n-th
// file it meets, and its output is checked against our header. Volume sets are joined into
// one in-memory archive first.
//
// libarchive turns names into the current locale's charset and refuses names it cannot
// convert, so its calls run under a thread-local C.UTF-8 locale (uselocale), leaving the
// process locale alone.

#include <archive.h>
#include <archive_entry.h>
#include <locale.h>

#include <map>
#include <new>

#include "unrar/Reader.h"
#include "unrar/Source.h"

namespace unrar::detail {
namespace {

// The eight bytes every RAR 5 volume starts with: readMainHeader compares the first eight bytes of
// a volume against them, and joinVolumes writes them at the start of the joined image.
constexpr std::uint8_t kSignature[8] = {'R', 'a', 'r', '!', 0x1a, 0x07, 0x01, 0x00};
// Caps the size vint that readBlock reads, so one corrupt header can allocate at most 2 MiB.
constexpr std::uint64_t kMaxHeaderSize = 2 * 1024 * 1024;
// Bounds the joined image and each assembled entry's data; past it, joinVolumes returns NoMemory.
constexpr std::uint64_t kMaxVolumeSetSize = 512ull * 1024 * 1024;
// joinVolumes stops following next-volume names after this many volumes, even if the last end
// header asks for more.
constexpr int kMaxVolumes = 1000;

// Header types, taken from the first vint of each header's body.
enum : std::uint64_t { kMainHead = 1, kFileHead = 2, kServiceHead = 3, kCryptHead = 4, kEndHead = 5 };
// Several bits share values because each group is tested against a different field: the common
// header flags, the main header's archive flags, a file header's file flags and the end header's
// flags.
enum : std::uint64_t {
    kHeadExtra = 0x01, kHeadData = 0x02, kHeadSplitBefore = 0x08, kHeadSplitAfter = 0x10,
    kArcVolume = 0x01, kArcVolumeNumber = 0x02, kArcSolid = 0x04, kArcLocked = 0x10,
    kFileDirectory = 0x01, kFileTime = 0x02, kFileCrc = 0x04, kFileUnknownSize = 0x08,
    kEndNotLast = 0x01,
};

// Switches the calling thread's LC_CTYPE to C.UTF-8 for the lifetime of the object and restores
// the previous locale on destruction. If newlocale failed, get() returns zero, no switch happens
// and old_ stays zero, so the destructor does nothing.
class Utf8Locale {
public:
    Utf8Locale() {
        if (locale_t loc = get()) old_ = uselocale(loc);
    }
    ~Utf8Locale() {
        if (old_) uselocale(old_);
    }
    Utf8Locale(const Utf8Locale&) = delete;
    Utf8Locale& operator=(const Utf8Locale&) = delete;

private:
    // One locale object per thread, created on the first get() call and freed when the thread
    // exits.
    struct Holder {
        locale_t loc = newlocale(LC_CTYPE_MASK, "C.UTF-8", (locale_t)0);
        ~Holder() {
            if (loc) freelocale(loc);
        }
    };
    static locale_t get() {
        thread_local Holder holder;
        return holder.loc;
    }
    // The locale uselocale returned, that is the one to restore; it stays zero when no switch was
    // made.
    locale_t old_ = (locale_t)0;
};

// Little-endian base-128: each byte gives 7 bits, lowest first, and a set high bit means another
// byte follows. For example, 0x96 0x01 gives 0x16 | (1 << 7) = 150. It fails when the input ends
// first, or after ten bytes that all have the high bit set. p is left past every byte consumed,
// even on failure.
bool readVint(const std::uint8_t*& p, const std::uint8_t* end, std::uint64_t& v) {
    v = 0;
    for (int shift = 0; shift < 64 && p < end; shift += 7) {
        std::uint8_t b = *p++;
        v |= std::uint64_t(b & 0x7f) << shift;
        if (!(b & 0x80)) return true;
    }
    return false;
}

// Inverse of readVint: 150 becomes 0x96 0x01. The do-while makes zero a single 0x00 byte, which is
// what makeHeader needs for zero fields.
void putVint(std::vector<std::uint8_t>& out, std::uint64_t v) {
    do {
        std::uint8_t c = v & 0x7f;
        v >>= 7;
        out.push_back(c | (v ? 0x80 : 0));
    } while (v);
}

// One header as readBlock found it; its data area, if any, follows at headEnd and runs for
// dataSize bytes.
struct Block {
    std::uint64_t offset = 0;
    std::uint64_t headEnd = 0;  // offset of the data area
    std::uint64_t type = 0, flags = 0, dataSize = 0;
    std::vector<std::uint8_t> rest;  // the type's own fields and the extra area
    std::size_t extraAt = 0;         // where the extra area starts in rest
    // Set when dataSize claims more bytes than the source holds after the header.
    bool dataCut = false;
};

// Header layout: a 4-byte CRC-32, a size vint, then size bytes holding type, flags, optional extra
// and data sizes, the type's fields and the extra area. Exactly at the source's end it returns
// EndArchive; a short, oversized, CRC-failing or malformed header returns BadData.
int readBlock(const Source& src, std::uint64_t pos, Block& b) {
    if (pos == src.size()) return EndArchive;
    std::uint8_t start[7] = {};
    // At most 7 bytes are read first: the CRC plus up to three size bytes, which cover every size
    // below kMaxHeaderSize. A longer size vint fails readVint here. Fewer than 5 bytes cannot hold
    // the CRC and even one size byte.
    std::size_t avail = static_cast<std::size_t>(std::min<std::uint64_t>(7, src.size() - pos));
    if (avail < 5 || !src.read(pos, start, avail)) return BadData;
    const std::uint8_t* p = start + 4;
    std::uint64_t size;
    if (!readVint(p, start + avail, size) || size == 0 || size > kMaxHeaderSize) return BadData;
    std::size_t sizeLen = static_cast<std::size_t>(p - (start + 4));
    // The whole header on disk; for example, size 30 with a one-byte vint gives 4 + 1 + 30 = 35.
    std::uint64_t total = 4 + sizeLen + size;
    if (total > src.size() - pos) return BadData;
    std::vector<std::uint8_t> head(static_cast<std::size_t>(total));
    if (!src.read(pos, head.data(), head.size())) return BadData;
    // The CRC covers everything after its own four bytes, including the size vint.
    if (crc32Of(head.data() + 4, head.size() - 4) != le32(head.data())) return BadData;
    p = head.data() + 4 + sizeLen;
    const std::uint8_t* end = head.data() + head.size();
    std::uint64_t extraSize = 0;
    b.dataSize = 0;
    if (!readVint(p, end, b.type) || !readVint(p, end, b.flags)) return BadData;
    if ((b.flags & kHeadExtra) && !readVint(p, end, extraSize)) return BadData;
    if ((b.flags & kHeadData) && !readVint(p, end, b.dataSize)) return BadData;
    // The extra area sits at the very end of the header, so it must fit in what remains after the
    // fixed fields.
    if (extraSize > static_cast<std::uint64_t>(end - p)) return BadData;
    b.offset = pos;
    b.headEnd = pos + total;
    b.rest.assign(p, end);
    // For example, rest of 40 bytes with extraSize 12 puts extraAt at 28.
    b.extraAt = b.rest.size() - static_cast<std::size_t>(extraSize);
    // For example, source size 1000, headEnd 900 and dataSize 200 gives a cut. The header is still
    // returned so callers can decide what to do.
    b.dataCut = b.dataSize > src.size() - b.headEnd;
    return Success;
}

// Fields parseFileHeader takes from a file header; crc and mtime mean something only when their
// file flags are set.
struct FileHeader {
    std::uint64_t fileFlags = 0, unpSize = 0, compInfo = 0;
    std::uint32_t crc = 0, mtime = 0;
    std::string name;
    bool encrypted = false, redirect = false;
};

// Field order: file flags, unpacked size, attributes, optional mtime, optional CRC, compression
// info, host OS, name length, name. Every field is bounded by fieldsEnd, the start of the extra
// area. Trailing slashes are stripped so that names compare equal with libarchive's in decode and
// across volume pieces.
int parseFileHeader(const Block& b, FileHeader& f) {
    const std::uint8_t* p = b.rest.data();
    const std::uint8_t* fieldsEnd = b.rest.data() + b.extraAt;
    std::uint64_t attr, hostOS, nameLen;
    if (!readVint(p, fieldsEnd, f.fileFlags) || !readVint(p, fieldsEnd, f.unpSize) || !readVint(p, fieldsEnd, attr))
        return BadData;
    if (f.fileFlags & kFileTime) {
        if (fieldsEnd - p < 4) return BadData;
        f.mtime = le32(p);
        p += 4;
    }
    if (f.fileFlags & kFileCrc) {
        if (fieldsEnd - p < 4) return BadData;
        f.crc = le32(p);
        p += 4;
    }
    if (!readVint(p, fieldsEnd, f.compInfo) || !readVint(p, fieldsEnd, hostOS) || !readVint(p, fieldsEnd, nameLen))
        return BadData;
    // An empty name is refused, as is one running into the extra area.
    if (nameLen == 0 || nameLen > static_cast<std::uint64_t>(fieldsEnd - p)) return BadData;
    f.name.assign(reinterpret_cast<const char*>(p), static_cast<std::size_t>(nameLen));
    if (f.name.find('\0') != std::string::npos) return BadData;
    while (!f.name.empty() && f.name.back() == '/') f.name.pop_back();
    // Extra records: size, type, body.
    const std::uint8_t* e = b.rest.data() + b.extraAt;
    const std::uint8_t* eEnd = b.rest.data() + b.rest.size();
    // Each record's size counts its type and body. The type is read inside those bounds, and the
    // walk jumps to next whatever the body holds. Type 1 marks the entry encrypted.
    while (e < eEnd) {
        std::uint64_t size, type;
        // A zero size is refused so that every pass moves e forward.
        if (!readVint(e, eEnd, size) || size == 0 || size > static_cast<std::uint64_t>(eEnd - e)) return BadData;
        const std::uint8_t* next = e + size;
        if (!readVint(e, next, type)) return BadData;
        if (type == 1) f.encrypted = true;
        if (type == 5) f.redirect = true;  // a link or a copy of another entry: no data of its own
        e = next;
    }
    return Success;
}

// Checks the signature at offset 0, then reads the header at offset 8. A wrong signature gives
// BadArchive, and a file that ends right after it gives BadData. Only a main header or an
// encryption header is accepted; the latter means nothing further can be read.
int readMainHeader(const Source& src, Block& main, bool& encryptedHeaders) {
    std::uint8_t sig[8];
    if (!src.read(0, sig, 8) || std::memcmp(sig, kSignature, 8) != 0) return BadArchive;
    int r = readBlock(src, 8, main);
    if (r == EndArchive) return BadData;
    if (r != Success) return r;
    encryptedHeaders = main.type == kCryptHead;
    if (!encryptedHeaders && main.type != kMainHead) return BadData;
    return Success;
}

// The archive flags are the main header's first field; a malformed field yields 0, which reads as
// a single, non-solid, unlocked archive.
std::uint64_t archiveFlagsOf(const Block& main) {
    const std::uint8_t* p = main.rest.data();
    std::uint64_t flags = 0;
    if (!readVint(p, main.rest.data() + main.extraAt, flags)) return 0;
    return flags;
}

// Builds a header in the layout readBlock expects. The body comes first, then the size vint is
// placed after four placeholder bytes, and the CRC over size and body is written into those bytes
// last.
std::vector<std::uint8_t> makeHeader(std::uint64_t type, std::uint64_t flags, std::uint64_t extraSize,
                                     std::uint64_t dataSize, const std::vector<std::uint8_t>& rest) {
    std::vector<std::uint8_t> h;
    putVint(h, type);
    putVint(h, flags);
    if (flags & kHeadExtra) putVint(h, extraSize);
    if (flags & kHeadData) putVint(h, dataSize);
    h.insert(h.end(), rest.begin(), rest.end());
    std::vector<std::uint8_t> out(4);
    putVint(out, h.size());
    out.insert(out.end(), h.begin(), h.end());
    put32(out.data(), crc32Of(out.data() + 4, out.size() - 4));
    return out;
}

// Puts the volumes starting at firstPath together as one archive in memory (see Rar4Reader).
int joinVolumes(const std::string& firstPath, std::uint64_t archiveFlags, std::vector<std::uint8_t>& image,
                std::map<std::uint64_t, std::uint32_t>& marks, int& volumeCount, int& tail,
                std::uint64_t& firstBlock) {
    // image starts with the signature and a made-up main header. firstBlock is where file headers
    // begin. marks maps an entry header's image offset to its mark bits, and tail is the result
    // that ended the walk, EndArchive when nothing went wrong. NoMemory and ReadError abort the
    // join instead.
    tail = EndArchive;
    image.assign(kSignature, kSignature + 8);
    std::vector<std::uint8_t> mainFields;
    // Only the solid and locked bits are kept; the volume bits are dropped so the image reads as
    // one archive.
    putVint(mainFields, archiveFlags & (kArcSolid | kArcLocked));
    auto mainHead = makeHeader(kMainHead, 0, 0, 0, mainFields);
    image.insert(image.end(), mainHead.begin(), mainHead.end());
    firstBlock = image.size();

    // The entry being assembled: each piece appends its data, and its latest header fields replace
    // the earlier ones.
    struct Open {
        bool active = false;
        std::uint64_t flags = 0, extraSize = 0;
        std::vector<std::uint8_t> rest, data;
        std::string name;
        std::uint32_t mark = 0;
    } open;
    // Writes the open entry as one header with the split flags cleared, the data flag set and the
    // summed data size. A mark, if any, is recorded at the header's image offset, which is the
    // offset next() later sees as the block offset.
    auto flush = [&](std::uint32_t extraMark) -> int {
        if (!open.active) return Success;
        auto h = makeHeader(kFileHead, (open.flags & ~(kHeadSplitBefore | kHeadSplitAfter)) | kHeadData,
                            open.extraSize, open.data.size(), open.rest);
        // The limit is checked before anything is appended, so the image never exceeds it.
        if (image.size() + h.size() + open.data.size() > kMaxVolumeSetSize) return NoMemory;
        std::uint32_t mark = open.mark | extraMark;
        if (mark) marks[image.size()] = mark;
        image.insert(image.end(), h.begin(), h.end());
        image.insert(image.end(), open.data.begin(), open.data.end());
        open = Open{};
        return Success;
    };

    std::string path = firstPath;
    volumeCount = 0;
    // If the walk ends while an entry still expects more pieces, the final flush marks it split
    // after so that extract refuses it; a missing volume adds kMarkVolumeMissing.
    std::uint32_t lastMark = EntrySplitAfter;
    for (;;) {
        int openResult = Success;
        auto src = Source::file(path, openResult);
        if (!src) {
            // The set goes on in a volume we cannot open: the walk ends there with an open error.
            if (volumeCount > 0) {
                lastMark |= kMarkVolumeMissing;
                tail = OpenError;
            }
            break;
        }
        Block main;
        bool enc = false;
        // A later volume with a bad signature or encrypted headers ends the set quietly, leaving
        // tail at EndArchive.
        if (readMainHeader(*src, main, enc) != Success || enc) break;
        ++volumeCount;
        bool more = false;
        // The main header's own data area, if any, is skipped.
        std::uint64_t pos = main.headEnd + main.dataSize;
        for (;;) {
            Block b;
            int r = readBlock(*src, pos, b);
            // A volume without an end header still leads on to the next one when its last piece
            // was split after.
            if (r == EndArchive) break;
            if (r != Success) {
                tail = r;
                more = false;
                break;
            }
            // A missing or unreadable end flags field counts as the last volume.
            if (b.type == kEndHead) {
                const std::uint8_t* p = b.rest.data();
                std::uint64_t endFlags = 0;
                readVint(p, b.rest.data() + b.extraAt, endFlags);
                more = endFlags & kEndNotLast;
                break;
            }
            if (b.type == kFileHead) {
                FileHeader f;
                if (parseFileHeader(b, f) != Success) {
                    tail = BadData;
                    break;
                }
                // A piece continues the open entry only if it is marked split before and has the
                // same name. Otherwise the open entry is flushed as incomplete, and a split-before
                // piece with no predecessor starts a new entry marked EntrySplitBefore.
                bool continues = (b.flags & kHeadSplitBefore) && open.active && f.name == open.name;
                if (!continues) {
                    if (int fr = flush(EntrySplitAfter); fr != Success) return fr;
                    open.active = true;
                    open.name = f.name;
                    open.flags = b.flags;
                    if (b.flags & kHeadSplitBefore) open.mark |= EntrySplitBefore;
                }
                // The last piece's fields carry the whole file's CRC.
                open.rest = b.rest;
                open.extraSize = b.rest.size() - b.extraAt;
                // rest and extraSize now come from this piece, so its extra flag must come with
                // them.
                open.flags = (open.flags & ~kHeadExtra) | (b.flags & kHeadExtra);
                // With a cut data area, only the bytes actually present are taken.
                std::uint64_t take = b.dataCut ? src->size() - b.headEnd : b.dataSize;
                if (open.data.size() + take > kMaxVolumeSetSize) return NoMemory;
                std::size_t at = open.data.size();
                open.data.resize(at + static_cast<std::size_t>(take));
                if (take && !src->read(b.headEnd, open.data.data() + at, static_cast<std::size_t>(take)))
                    return ReadError;
                // The damaged entry is flushed marked split after so extract refuses it, and tail
                // = BadData stops the whole set.
                if (b.dataCut) {
                    tail = BadData;
                    if (int fr = flush(EntrySplitAfter); fr != Success) return fr;
                    break;
                }
                // A split-after piece stays open, and more asks for the next volume.
                if (b.flags & kHeadSplitAfter) {
                    more = true;
                } else if (int fr = flush(0); fr != Success) {
                    return fr;
                }
            }
            // Service and other headers are skipped over along with their data areas.
            pos = b.headEnd + b.dataSize;
        }
        // The set stops at its last volume, at any error recorded in tail, or at the volume cap.
        if (!more || tail != EndArchive || volumeCount >= kMaxVolumes) break;
        std::string next = nextVolumeName(path, true);
        if (next.empty()) break;
        path = next;
    }
    // Flushes an entry still waiting for pieces that never came.
    if (int fr = flush(lastMark); fr != Success) return fr;
    // An end header as a whole archive has: libarchive reads past a compressed entry's data and
    // fails the last entry of an image that ends right after it.
    const auto end = makeHeader(kEndHead, 0, 0, 0, {0});
    // The end header's single zero byte is its flags field, so the not-last bit is clear.
    image.insert(image.end(), end.begin(), end.end());
    return Success;
}

class Rar5Reader final : public Reader {
public:
    // endResult is what next() returns once the headers run out: EndArchive, or the join's tail
    // for a joined image.
    Rar5Reader(std::unique_ptr<Source> src, bool solid, std::uint64_t firstBlock,
               std::map<std::uint64_t, std::uint32_t> marks, int endResult)
        : src_(std::move(src)), solid_(solid), pos_(firstBlock), marks_(std::move(marks)), endResult_(endResult) {}

    ~Rar5Reader() override { closeArchive(); }

    // Walks headers from pos_, passing over anything but file headers and numbering the file
    // headers in fileIndex_ so that decode can find the same entry in libarchive. The first
    // non-success result is kept in sticky_ and returned by every later call.
    int next(HeaderDataEx& out) override {
        if (sticky_ != Success) return sticky_;
        cur_.valid = false;
        for (;;) {
            Block b;
            int r = readBlock(*src_, pos_, b);
            if (r == EndArchive) return sticky_ = endResult_;
            if (r != Success) return sticky_ = r;
            // A joined image's end header ends the walk with what ended the join.
            if (b.type == kEndHead) return sticky_ = endResult_;
            if (b.type != kFileHead) {
                // A cut data area on a non-file header leaves no later position to read from.
                if (b.dataCut) return sticky_ = BadData;
                pos_ = b.headEnd + b.dataSize;
                continue;
            }
            FileHeader f;
            if (parseFileHeader(b, f) != Success) return sticky_ = BadData;
            cur_ = Current{};
            cur_.valid = true;
            cur_.index = ++fileIndex_;
            cur_.file = f;
            cur_.dataCut = b.dataCut;
            cur_.packSize = b.dataSize;
            // marks_ is filled only for joined images; it is keyed by the header's offset in the
            // image.
            auto m = marks_.find(b.offset);
            if (m != marks_.end()) cur_.marks = m->second;
            if (b.flags & kHeadSplitBefore) cur_.marks |= EntrySplitBefore;
            if (b.flags & kHeadSplitAfter) cur_.marks |= EntrySplitAfter;
            // A cut entry is still handed out, but the walk ends after it with BadData.
            if (b.dataCut) {
                pos_ = src_->size();
                endResult_ = BadData;
            } else {
                pos_ = b.headEnd + b.dataSize;
            }
            fillHeader(out);
            return Success;
        }
    }

    // pos_ already points past the entry's data, so leaving the entry only ends it.
    int skip() override {
        if (!cur_.valid) return BadArgument;
        cur_.valid = false;
        return Success;
    }

    // cur_ is cleared before any check, so a second extract of the same entry returns BadArgument.
    // Directories succeed with no bytes, and the cheap refusals come before any decoding.
    int extract(std::vector<std::uint8_t>* out) override {
        if (!cur_.valid) return BadArgument;
        Current c = cur_;
        cur_.valid = false;
        const FileHeader& f = c.file;
        if (f.fileFlags & kFileDirectory) {
            if (out) out->clear();
            return Success;
        }
        if (f.encrypted) return MissingPassword;
        if (f.redirect) return UnknownFormat;
        if (c.marks & kMarkVolumeMissing) return OpenError;
        // Entries joined from several pieces have their split flags cleared, so split marks here
        // mean pieces that could not be joined.
        if (c.dataCut || (c.marks & (EntrySplitBefore | EntrySplitAfter))) return BadData;
        const bool sizeKnown = !(f.fileFlags & kFileUnknownSize);
        // A known size is checked before decoding; an unknown one is checked while decoding.
        if (out && sizeKnown && f.unpSize > kMaxEntrySize) return NoMemory;
        return decode(c, out);
    }

private:
    // Copy of the entry next() made current, with its file-header index and marks.
    struct Current {
        bool valid = false;
        std::int64_t index = -1;  // among the file headers
        FileHeader file;
        bool dataCut = false;
        std::uint64_t packSize = 0;
        std::uint32_t marks = 0;
    };

    // 64-bit sizes are split into 32-bit halves: 0x100000002 gives UnpSize 2 and UnpSizeHigh 1. An
    // unknown size is reported as 0.
    void fillHeader(HeaderDataEx& h) const {
        const FileHeader& f = cur_.file;
        h = HeaderDataEx{};
        h.FileName = f.name;
        if (f.fileFlags & kFileDirectory) h.Flags |= EntryDirectory;
        if (f.encrypted) h.Flags |= EntryEncrypted;
        if (f.compInfo & 0x40) h.Flags |= EntrySolid;
        h.Flags |= cur_.marks & (EntrySplitBefore | EntrySplitAfter);
        const std::uint64_t size = (f.fileFlags & kFileUnknownSize) ? 0 : f.unpSize;
        h.UnpSize = static_cast<std::uint32_t>(size);
        h.UnpSizeHigh = static_cast<std::uint32_t>(size >> 32);
        h.PackSize = static_cast<std::uint32_t>(cur_.packSize);
        h.PackSizeHigh = static_cast<std::uint32_t>(cur_.packSize >> 32);
        h.FileCRC = (f.fileFlags & kFileCrc) ? f.crc : 0;
        h.MTime = (f.fileFlags & kFileTime) ? f.mtime : 0;
    }

    // libarchive reads the file by path in 64 KiB blocks, or reads the joined image in place; src_
    // owns that image and is destroyed only after the destructor has closed the archive.
    bool openArchive() {
        if (a_) return true;
        a_ = archive_read_new();
        if (!a_) return false;
        archive_read_support_format_rar5(a_);
        int r = src_->isFile() ? archive_read_open_filename(a_, src_->path().c_str(), 1 << 16)
                               : archive_read_open_memory(a_, src_->bytes().data(), src_->bytes().size());
        if (r != ARCHIVE_OK) {
            closeArchive();
            return false;
        }
        // A fresh archive sits before its first entry, with no data pending to skip.
        laIndex_ = -1;
        laDone_ = true;
        return true;
    }

    void closeArchive() {
        if (a_) archive_read_free(a_);
        a_ = nullptr;
    }

    // libarchive only moves forward, so a request for an earlier entry, or for the same one
    // already read, closes the archive and walks again from the start. For example, after entry 3
    // is read, extracting entry 2 reopens the archive and reads headers 0 through 2.
    int decode(const Current& c, std::vector<std::uint8_t>* out) {
        if (broken_) return BadData;
        Utf8Locale loc;
        if (a_ && (laIndex_ > c.index || (laIndex_ == c.index && laDone_))) closeArchive();  // start again
        if (!openArchive()) return UnknownFormat;
        archive_entry* e = nullptr;
        // Unread data of the entry libarchive is on must be skipped before the next header.
        while (laIndex_ < c.index) {
            if (!laDone_ && archive_read_data_skip(a_) != ARCHIVE_OK) return fail();
            int r = archive_read_next_header(a_, &e);
            if (r != ARCHIVE_OK && r != ARCHIVE_WARN) return fail();
            ++laIndex_;
            laDone_ = false;
        }
        // libarchive must be at the same entry as our walk.
        const char* name = e ? archive_entry_pathname_utf8(e) : nullptr;
        std::string laName = name ? name : "";
        while (!laName.empty() && laName.back() == '/') laName.pop_back();
        if (!e || laName != c.file.name) return fail();
        // From here on the entry's data counts as consumed, whatever happens below.
        laDone_ = true;

        const bool sizeKnown = !(c.file.fileFlags & kFileUnknownSize);
        std::vector<std::uint8_t> buf;
        std::uint32_t crc = 0;
        std::uint64_t total = 0;
        for (;;) {
            const void* block = nullptr;
            size_t len = 0;
            la_int64_t off = 0;
            int r = archive_read_data_block(a_, &block, &len, &off);
            if (r == ARCHIVE_EOF) break;
            // A failed read may already have handed out wrong bytes: the whole entry fails.
            if (r != ARCHIVE_OK || off < 0 || static_cast<std::uint64_t>(off) != total) return fail();
            total += len;
            // More bytes than the header promises fail at once instead of after the entry ends.
            if (sizeKnown && total > c.file.unpSize) return fail();
            // The cap applies only when bytes are kept; with out null, the whole entry is read and
            // checked.
            if (out && total > kMaxEntrySize) {
                laDone_ = false;  // the rest is skipped before the next entry
                return NoMemory;
            }
            // The CRC is chained block by block, so it equals the CRC of the whole entry.
            crc = crc32Of(static_cast<const std::uint8_t*>(block), len, crc);
            if (out && len) {
                try {
                    buf.insert(buf.end(), static_cast<const std::uint8_t*>(block),
                               static_cast<const std::uint8_t*>(block) + len);
                } catch (const std::bad_alloc&) {
                    laDone_ = false;
                    return NoMemory;
                }
            }
        }
        if (sizeKnown && total != c.file.unpSize) return fail();
        // Decoded bytes that fail the CRC are handed to solidFail.
        if ((c.file.fileFlags & kFileCrc) && crc != c.file.crc) return solidFail();
        if (out) *out = std::move(buf);
        return Success;
    }

    // libarchive's place can no longer be trusted; later entries fail too.
    int fail() {
        broken_ = true;
        return BadData;
    }
    // Wrong bytes in a solid archive spoil the entries after it; elsewhere only this one.
    int solidFail() { return solid_ ? fail() : BadData; }

    std::unique_ptr<Source> src_;
    bool solid_;
    // Offset of the next header next() reads.
    std::uint64_t pos_;
    std::map<std::uint64_t, std::uint32_t> marks_;
    int endResult_;
    // First non-success result of next(), returned again on every later call.
    int sticky_ = Success;
    // Index of the last file header handed out; the first file header gets 0.
    std::int64_t fileIndex_ = -1;
    Current cur_;

    archive* a_ = nullptr;
    std::int64_t laIndex_ = -1;  // libarchive's current entry among the file headers
    bool laDone_ = true;         // whether its data was read or skipped
    // Once set, decode returns BadData without touching libarchive.
    bool broken_ = false;
};

}  // namespace

std::unique_ptr<Reader> openRar5(const std::string& path, bool /*extractMode*/, OpenArchiveDataEx& info,
                                 int& result) {
    // Opens the first volume and reads its main header, then fills info. A volume set is rebuilt
    // in memory from path by joinVolumes; a single archive is read in place, starting after the
    // main header's data.
    result = Success;
    auto src = Source::file(path, result);
    if (!src) return nullptr;
    Block main;
    bool encryptedHeaders = false;
    result = readMainHeader(*src, main, encryptedHeaders);
    if (result != Success) return nullptr;
    info.Format = 5;
    info.VolumeCount = 1;
    // With encrypted headers nothing further can be read, so only the flag is reported.
    if (encryptedHeaders) {
        info.Flags |= ArchiveEncryptedHeaders;
        result = MissingPassword;
        return nullptr;
    }
    const std::uint64_t f = archiveFlagsOf(main);
    if (f & kArcVolume) info.Flags |= ArchiveVolume;
    // The first volume is the one whose main header carries no volume number.
    if ((f & kArcVolume) && !(f & kArcVolumeNumber)) info.Flags |= ArchiveFirstVolume;
    if (f & kArcSolid) info.Flags |= ArchiveSolid;
    if (f & kArcLocked) info.Flags |= ArchiveLocked;
    if (f & kArcVolume) {
        std::vector<std::uint8_t> image;
        std::map<std::uint64_t, std::uint32_t> marks;
        int volumes = 0, tail = EndArchive;
        std::uint64_t first = 0;
        // The file is closed before the join, which opens path again as its first volume.
        src.reset();
        result = joinVolumes(path, f, image, marks, volumes, tail, first);
        if (result != Success) return nullptr;
        info.VolumeCount = volumes;
        return std::make_unique<Rar5Reader>(Source::memory(std::move(image)), f & kArcSolid, first,
                                            std::move(marks), tail);
    }
    const std::uint64_t first = main.headEnd + main.dataSize;
    return std::make_unique<Rar5Reader>(std::move(src), f & kArcSolid, first,
                                        std::map<std::uint64_t, std::uint32_t>{}, EndArchive);
}

}  // namespace unrar::detail
