// Compressed archives from our writer. The decoding is the libraries'; what these check is ours
// around it: the walk, reads in chunks, the size and CRC checks, solid order, skip or extract,
// volumes joined, and damage that never hands out wrong bytes. The expectation is the data
// that was compressed.
#include <gtest/gtest.h>

#include <cstring>

#include "platform/unrar/UnrarTestUtil.h"
#include "support/JpegWriter.h"
#include "support/RarWriter.h"
#include "support/TestSupport.h"

namespace fs = std::filesystem;
using namespace unrartest;
using kvtest::RarEntry;

namespace {

// Text lines that repeat with small changes: matches at new and at repeated distances.
std::string records(std::size_t n, unsigned seed) {
    // The noise holds 4 bytes for every 30 output bytes, plus 64. Each line is at least 37
    // characters, so for n = 200000 there are at most 5406 lines. Those lines read noise indices
    // up to 21622 of the 26730 bytes, so the modulo never wraps.
    const std::string noise = pattern(4 * n / 30 + 64, seed);
    std::string s;
    for (std::size_t i = 0; s.size() < n; ++i) {
        // Line i uses noise byte 4i+k as a value from 0 to 255. k = 0 picks the page (mod 200), k
        // = 1 the panel (mod 9) and k = 2 the balloon number. Byte 4i+3 is never read, so
        // neighbouring lines differ only in a few digits.
        const auto r = [&](std::size_t k) { return static_cast<unsigned char>(noise[(4 * i + k) % noise.size()]); };
        s += "page " + std::to_string(r(0) % 200) + " panel " + std::to_string(r(1) % 9) + ", balloon " +
             std::to_string(r(2)) + " of the book\n";
    }
    // The loop stops only after a line has pushed the length to n or beyond, so the last line can
    // overshoot. Cutting back makes records(5000, …) exactly 5000 bytes, and the size-mismatch
    // test measures its declared 6000 and 4000 against that.
    s.resize(n);
    return s;
}

// The list is taken by value and every copy is marked compressed. The caller's entries, which
// serve as the expected data, stay as written.
std::vector<RarEntry> packed(std::vector<RarEntry> entries) {
    for (auto& e : entries) e.compressed = true;
    return entries;
}

// One archive flavour to build: format is 4 or 5, and solid asks for a single solid stream across
// entries.
struct Kind {
    const char* name;
    int format;
    bool solid;
};
// Each non-solid kind comes right before its solid twin of the same format. The first test's size
// comparison depends on that order.
const Kind kKinds[] = {{"rar4", 4, false}, {"rar4-solid", 4, true}, {"rar5", 5, false}, {"rar5-solid", 5, true}};

// Any format other than 4 is built as RAR5. Every entry is packed first. When stats is given, it
// receives the writer's counts of matches, repeats, distances and blocks.
std::string make(const Kind& k, const std::vector<RarEntry>& entries, kvtest::RarPackStats* stats = nullptr) {
    return k.format == 4 ? kvtest::makeRar4(packed(entries), {.solid = k.solid, .stats = stats})
                         : kvtest::makeRar5(packed(entries), {.solid = k.solid, .stats = stats});
}

// A book's worth: a real JPEG, a folder, an empty file, text long enough for several Huffman
// blocks, a copy of bytes more than 256 KiB back, and the text again (a solid archive finds it
// in the entry before).
const std::vector<RarEntry>& bookEntries() {
    // Built once on first call and returned by reference, so every test and every index lookup
    // sees the same seven entries in the same order.
    static const std::vector<RarEntry> entries = [] {
        // The same 3000 bytes open and close 003.bin with 300000 bytes between them. The second
        // copy therefore lies 303000 bytes back, past 0x40000 (262144), which the longestDistance
        // check below needs.
        const std::string far = pattern(3000, 1);
        return std::vector<RarEntry>{
            {"comic/001.jpg", kvtest::flatGreyJpeg(640, 960)},
            {"comic", "", true},
            {"comic/empty.jpg", ""},
            {"comic/002.txt", records(200000, 2)},
            {"comic/003.bin", far + pattern(300000, 3) + far},
            {"comic/004.gif", "GIF89a"},
            {"comic/005.txt", records(200000, 2)},
        };
    }();
    return entries;
}

// For each kind, the test builds the book with stats and checks that the writer used matches and
// long distances. It then checks that solid shrinks the archive, walks it in both open modes
// against the entries, and finally takes every entry alone.
TEST(UnrarCompressed, EveryEntryReadsBackInOrderAndAlone) {
    kvtest::TempDir tmp;
    // Set by each non-solid kind and read by the solid kind that follows it in kKinds. If that
    // order changed, a solid kind would compare against 0 or against the other format, and the
    // check would fail.
    std::size_t plainSize = 0;
    for (const auto& k : kKinds) {
        SCOPED_TRACE(k.name);
        kvtest::RarPackStats stats;
        const std::string bytes = make(k, bookEntries(), &stats);
        // The archive exercises what the formats can say, not only literals.
        EXPECT_GT(stats.matches, 1000u);
        EXPECT_GT(stats.repeats, 100u);
        EXPECT_GT(stats.longestDistance, 0x40000u);
        // More blocks than the seven entries means at least one entry is spread over several
        // blocks.
        EXPECT_GT(stats.blocks, bookEntries().size());
        if (k.format == 4) {
            // Only the RAR4 writer's stats are expected to report lastRepeats.
            EXPECT_GT(stats.lastRepeats, 0u);
        }
        if (!k.solid) {
            plainSize = bytes.size();
        } else {
            // 002.txt and 005.txt are both records(200000, 2). In a solid stream the second can be
            // coded as matches into the first, so the solid archive must be more than 10000 bytes
            // smaller than the plain one of the same format.
            EXPECT_LT(bytes.size() + 10000, plainSize) << "the solid stream does not reach into the entry before";
        }

        const fs::path p = tmp / (std::string(k.name) + ".rar");
        kvtest::writeFile(p, bytes);
        // Listing mode and extracting mode must yield the same walk: the same names, flags, sizes
        // and bytes.
        for (std::uint32_t mode : {unrar::OpenModeList, unrar::OpenModeExtract}) {
            Walk w = walk(p.string(), mode);
            ASSERT_EQ(w.openResult, unrar::Success);
            EXPECT_EQ(w.open.Format, k.format);
            EXPECT_EQ(bool(w.open.Flags & unrar::ArchiveSolid), k.solid);
            EXPECT_EQ(w.endResult, unrar::EndArchive);
            // Asserted so that the loop below can index items and bookEntries together without
            // running past either.
            ASSERT_EQ(w.items.size(), bookEntries().size());
            for (std::size_t i = 0; i < w.items.size(); ++i) {
                const auto& want = bookEntries()[i];
                SCOPED_TRACE(want.name);
                EXPECT_EQ(w.items[i].name, want.name);
                EXPECT_EQ(w.items[i].dir, want.directory);
                EXPECT_EQ(w.items[i].size, want.data.size());
                ASSERT_EQ(w.items[i].result, unrar::Success) << unrar::resultName(w.items[i].result);
                // EXPECT_TRUE on == rather than EXPECT_EQ keeps a failure from printing both
                // strings, some of which are hundreds of kilobytes long.
                EXPECT_TRUE(w.items[i].bytes == want.data);
            }
        }
        // Each on its own, last first: a solid archive decodes the ones before and drops them.
        for (std::size_t i = bookEntries().size(); i-- > 0;) {
            Item it = extractIndex(p.string(), i);
            ASSERT_EQ(it.result, unrar::Success) << i << " " << unrar::resultName(it.result);
            EXPECT_TRUE(it.bytes == bookEntries()[i].data) << i;
        }
    }
}

// Each entry of a solid stream alone, last first: the ones before are decoded and dropped.
TEST(UnrarCompressed, SolidEntriesReadOnTheirOwnLastFirst) {
    kvtest::TempDir tmp;
    std::vector<RarEntry> entries;
    // Twelve entries of 3000 + 500·i bytes, from 3000 up to 8500, all generated with seed 7.
    for (int i = 0; i < 12; ++i) entries.push_back({"p" + std::to_string(i) + ".txt", records(3000 + 500 * i, 7)});
    for (const auto& k : kKinds) {
        // Only the two solid kinds, since the point is to take a later entry whose stream begins
        // in the earlier ones.
        if (!k.solid) continue;
        SCOPED_TRACE(k.name);
        const fs::path p = tmp / "s.rar";
        kvtest::writeFile(p, make(k, entries));
        for (std::size_t i = entries.size(); i-- > 0;) {
            Item it = extractIndex(p.string(), i);
            EXPECT_EQ(it.result, unrar::Success) << i;
            EXPECT_TRUE(it.bytes == entries[i].data) << i;
            // Every entry after the first carries the solid flag in both formats here. The stored
            // RAR5 solid archives in the plain Unrar tests report it on none.
            EXPECT_EQ(bool(it.flags & unrar::EntrySolid), i > 0) << i;
        }
    }
}

// Entries whose header says another size than the data has give nothing.
TEST(UnrarCompressed, SizesThatDisagreeWithTheDataGiveNothing) {
    kvtest::TempDir tmp;
    // A declared size one past kMaxEntrySize is reported by the walk as NoMemory (asserted below),
    // not attempted.
    RarEntry huge{"huge.jpg", records(5000, 1)};
    huge.declaredSize = unrar::kMaxEntrySize + 1;
    RarEntry longer{"longer.jpg", records(5000, 2)};
    // Declared sizes of 6000 and 4000 against 5000 real bytes. Data that ends early and data that
    // runs past its declared end must both fail.
    longer.declaredSize = 6000;
    RarEntry shorter{"shorter.jpg", records(5000, 3)};
    shorter.declaredSize = 4000;
    const std::vector<RarEntry> entries = {huge, longer, shorter, {"ok.jpg", records(5000, 4)}};
    for (const auto& k : kKinds) {
        // Only non-solid kinds, so the walk reaches ok.jpg and every broken entry is listed.
        if (k.solid) continue;  // a failed entry ends a solid stream
        SCOPED_TRACE(k.name);
        const fs::path p = tmp / "o.rar";
        kvtest::writeFile(p, make(k, entries));
        Walk w = walk(p.string());
        ASSERT_EQ(w.openResult, unrar::Success);
        ASSERT_EQ(w.items.size(), entries.size());
        EXPECT_EQ(w.items[0].result, unrar::NoMemory);
        EXPECT_NE(w.items[1].result, unrar::Success);
        EXPECT_NE(w.items[2].result, unrar::Success);
        // ok.jpg is not required to succeed. What is required is that nothing handed out differs
        // from what was written.
        expectNoWrongBytes(w, entries, k.name);
        // Taken alone by index, the two wrong-size entries still fail rather than giving a cut or
        // padded result.
        for (std::size_t i : {1u, 2u}) EXPECT_NE(extractIndex(p.string(), i).result, unrar::Success) << i;
    }
}

// Cut anywhere or with a byte changed anywhere, an archive still never hands out wrong bytes,
// and the changes inside the packed data are found.
TEST(UnrarCompressed, DamageNeverGivesWrongBytes) {
    kvtest::TempDir tmp;
    const fs::path p = tmp / "d.rar";
    const std::vector<RarEntry> entries = {
        {"testContent/hello.txt", "Hello, this is the text of the first file"},
        {"testContent/pug.jpg", kvtest::flatGreyJpeg(320, 480)},
        {"testContent/notes.txt", records(12000, 5)},
    };
    for (const auto& k : kKinds) {
        SCOPED_TRACE(k.name);
        const std::string good = make(k, entries);
        // Every 101st prefix length is tried, from 0 (an empty file) up to short of the whole
        // archive.
        for (std::size_t cut = 0; cut < good.size(); cut += 101) {
            kvtest::writeFile(p, good.substr(0, cut));
            const std::string what = std::string(k.name) + " cut at " + std::to_string(cut);
            Walk w = walk(p.string());
            expectNoWrongBytes(w, entries, what);
            // A strict prefix must never yield the last entry complete and passing its check.
            EXPECT_FALSE(w.items.size() == entries.size() && w.items.back().result == unrar::Success) << what;
        }
        std::size_t caught = 0;
        // Every 37th byte is flipped with 0x10 in a fresh copy of good, so each round has exactly
        // one changed byte.
        for (std::size_t at = 0; at < good.size(); at += 37) {
            std::string bytes = good;
            bytes[at] = static_cast<char>(bytes[at] ^ 0x10);
            kvtest::writeFile(p, bytes);
            Walk w = walk(p.string());
            expectNoWrongBytes(w, entries, std::string(k.name) + " flip at " + std::to_string(at));
            // Counts the entries that report BadData across all flips. One flip can add several.
            for (const Item& it : w.items) caught += it.result == unrar::BadData;
        }
        // More than half the flip positions must be caught as BadData. For example, a 3700-byte
        // archive gets 100 flips and needs more than 50 catches.
        EXPECT_GT(caught, good.size() / 37 / 2);
    }
}

// A compressed entry that fails its check replaces nothing and leaves no partial file behind.
TEST(UnrarCompressed, ExtractToFileIsWholeOrNothing) {
    kvtest::TempDir tmp;
    const std::vector<RarEntry> entries = {{"page.txt", records(20000, 31)}, {"damaged.txt", records(20000, 32)}};
    for (const auto& k : kKinds) {
        SCOPED_TRACE(k.name);
        // Two records of 20000 bytes each. The flip 40 bytes from the end lands in the second
        // entry's packed bytes, so the first still extracts cleanly.
        std::string bytes = make(k, entries);
        bytes[bytes.size() - 40] = static_cast<char>(bytes[bytes.size() - 40] ^ 0x08);  // in the last packed data
        const fs::path arc = tmp / "a.rar";
        kvtest::writeFile(arc, bytes);
        const fs::path out = tmp / "out";
        fs::create_directories(out);
        const std::string dest = (out / "temp.dat").string();

        unrar::OpenArchiveDataEx open;
        open.ArcName = arc.string();
        open.OpenMode = unrar::OpenModeExtract;
        unrar::ArchiveHandle h = unrar::RAROpenArchiveEx(&open);
        ASSERT_EQ(open.OpenResult, unrar::Success);
        unrar::HeaderDataEx hd;
        ASSERT_EQ(unrar::RARReadHeaderEx(h, &hd), unrar::Success);
        // The first entry is extracted to dest as an explicit file name, with out as the folder.
        EXPECT_EQ(unrar::RARProcessFile(h, unrar::OperationExtract, out.c_str(), dest.c_str()), unrar::Success);
        EXPECT_TRUE(kvtest::readFile(dest) == entries[0].data);
        ASSERT_EQ(unrar::RARReadHeaderEx(h, &hd), unrar::Success);
        // The damaged second entry goes to the same dest and fails its check. dest must still hold
        // the first entry's bytes, not a partial or replaced file.
        EXPECT_EQ(unrar::RARProcessFile(h, unrar::OperationExtract, out.c_str(), dest.c_str()), unrar::BadData);
        EXPECT_TRUE(kvtest::readFile(dest) == entries[0].data);
        unrar::RARCloseArchive(h);
        std::size_t files = 0;
        // Only temp.dat may exist. A failed extraction leaves no temporary or partial file
        // anywhere under out.
        for (auto& e : fs::recursive_directory_iterator(out)) files += e.is_regular_file();
        EXPECT_EQ(files, 1u);
        // Cleared so the next kind starts with an empty folder and an independent file count.
        fs::remove_all(out);
    }
}

// Two compressed archives must report the same header facts for a JPEG and a folder with a
// non-ASCII name. One is RAR4 from a Windows host with backslash paths and Unicode names; the
// other is RAR5.
TEST(UnrarCompressed, HeadersCarryTheFacts) {
    kvtest::TempDir tmp;
    const std::string jpeg = kvtest::flatGreyJpeg(800, 1200);
    const fs::path p = tmp / "f.rar";
    const std::string dir = "\xe3\x83\x87\xe3\x82\xa3\xe3\x83\xac\xe3\x82\xaf\xe3\x83\x88\xe3\x83\xaa";  // ディレクトリ
    struct Case {
        const char* what;
        std::string bytes;
        int format;
    } cases[] = {
        {"rar4, made on Windows",
         kvtest::makeRar4(packed({{"testContent\\pug.jpg", jpeg}, {dir, "", true}}),
                          {.unicodeNames = true, .windowsHost = true}),
         4},
        {"rar5", kvtest::makeRar5(packed({{"testContent/pug.jpg", jpeg}, {dir, "", true}})), 5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        kvtest::writeFile(p, c.bytes);
        unrar::OpenArchiveDataEx open;
        open.ArcName = p.string();
        open.OpenMode = unrar::OpenModeExtract;
        unrar::ArchiveHandle h = unrar::RAROpenArchiveEx(&open);
        ASSERT_EQ(open.OpenResult, unrar::Success);
        EXPECT_EQ(open.Format, c.format);
        unrar::HeaderDataEx hd;
        ASSERT_EQ(unrar::RARReadHeaderEx(h, &hd), unrar::Success);
        // The RAR4 name was written with a backslash and comes back with '/'.
        EXPECT_EQ(hd.FileName, "testContent/pug.jpg");
        EXPECT_EQ(hd.UnpSize, jpeg.size());
        EXPECT_GT(hd.PackSize, 0u);
        EXPECT_LT(hd.PackSize, jpeg.size() / 2);  // compressed, not stored
        EXPECT_EQ(hd.FileCRC, kvtest::crc32(jpeg));
        // No entry flags at all: the JPEG is not solid, encrypted, split or a directory.
        EXPECT_EQ(hd.Flags, 0u);
        std::vector<std::uint8_t> out;
        ASSERT_EQ(unrar::RARProcessFileToMemory(h, out), unrar::Success);
        // Checked first so that memcmp never reads past a shorter buffer.
        ASSERT_GE(out.size(), 3u);
        EXPECT_EQ(std::memcmp(out.data(), "\xff\xd8\xff", 3), 0);  // a whole JPEG
        EXPECT_TRUE(std::string(out.begin(), out.end()) == jpeg);
        ASSERT_EQ(unrar::RARReadHeaderEx(h, &hd), unrar::Success);
        EXPECT_EQ(hd.FileName, dir);
        EXPECT_EQ(hd.Flags, std::uint32_t(unrar::EntryDirectory));
        // Exactly two entries, so the third read reaches the end.
        EXPECT_EQ(unrar::RARReadHeaderEx(h, &hd), unrar::EndArchive);
        unrar::RARCloseArchive(h);
    }
}

// Four packed entries are split into volumes of 1000 bytes for three naming schemes. The set is
// walked from the first volume, then walked again with a middle volume removed.
TEST(UnrarCompressed, VolumeSetsJoinTheirPackedPieces) {
    const std::vector<RarEntry> entries = packed({
        {"splitted1.txt", records(9000, 11)},  // packed pieces in two or three volumes each
        {"splitted2.txt", records(4000, 12)},
        {"splitted3.jpg", kvtest::flatGreyJpeg(400, 400)},
        {"splitted4.txt", records(9000, 14)},
    });
    const struct {
        const char* what;
        bool rar5;
        bool newNaming;
    } kinds[] = {{"rar4, old naming", false, false}, {"rar4, new naming", false, true}, {"rar5", true, true}};
    for (const auto& kind : kinds) {
        SCOPED_TRACE(kind.what);
        kvtest::TempDir tmp;
        // 1000 is the volume size given to the writer. At that size these entries need at least
        // three volumes.
        auto volumes = kind.rar5 ? kvtest::makeRar5Volumes(entries, 1000) : kvtest::makeRar4Volumes(entries, 1000, kind.newNaming);
        ASSERT_GE(volumes.size(), 3u);
        const std::vector<fs::path> paths = writeVolumeSet(tmp.path(), "multi", volumes, kind.newNaming);
        Walk w = walk(paths[0].string());
        ASSERT_EQ(w.openResult, unrar::Success);
        // The open must report as many volumes as the writer produced.
        EXPECT_EQ(w.open.VolumeCount, static_cast<int>(volumes.size()));
        EXPECT_TRUE(w.open.Flags & unrar::ArchiveVolume);
        EXPECT_EQ(w.endResult, unrar::EndArchive);
        ASSERT_EQ(w.items.size(), entries.size());
        for (std::size_t i = 0; i < entries.size(); ++i) {
            EXPECT_EQ(w.items[i].name, entries[i].name);
            ASSERT_EQ(w.items[i].result, unrar::Success) << i << " " << unrar::resultName(w.items[i].result);
            EXPECT_TRUE(w.items[i].bytes == entries[i].data) << i;
            // Each entry must also read alone from the first volume, which means skipping earlier
            // packed pieces across volume boundaries.
            EXPECT_TRUE(extractIndex(paths[0].string(), i).bytes == entries[i].data) << i;
        }
        // A volume missing in the middle: what came before it still reads, nothing wrong after.
        fs::remove(paths[paths.size() / 2]);
        Walk partial = walk(paths[0].string());
        ASSERT_EQ(partial.openResult, unrar::Success);
        expectNoWrongBytes(partial, entries, "without a volume");
        // The walk stops at the missing volume with OpenError, and the entry that needed that
        // volume reports the same error.
        EXPECT_EQ(partial.endResult, unrar::OpenError) << unrar::resultName(partial.endResult);
        ASSERT_FALSE(partial.items.empty());
        EXPECT_EQ(partial.items.back().result, unrar::OpenError);
    }
}

// Archives of every kind the writer makes, stored and compressed: each entry as written.
TEST(UnrarCompressed, EveryKindOfArchiveReadsBackAsWritten) {
    // Stored and compressed archives for each option the writer offers. Each is walked, and each
    // entry is also taken alone.
    kvtest::TempDir tmp;
    const std::vector<RarEntry> entries = {
        {"book/001.jpg", "\xff\xd8\xff\xe0 page one"},
        {"book", "", true},
        {"book/empty.png", ""},
        {"book/002.png", records(300000, 21)},
        {"notes.txt", "plain text\n"},
    };
    std::vector<RarEntry> named = entries;
    named.push_back({"\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e/\xe3\x83\x9a\xe3\x83\xbc\xe3\x82\xb8.jpg", "japanese"});
    named.push_back({"emoji \xf0\x9f\x98\x80.png", "astral"});
    // Windows-host names carry backslashes. The comparison below converts the expected name to use
    // '/'.
    const std::vector<RarEntry> windows = {{"dir\\sub\\a.jpg", records(2000, 22)}, {"dir\\sub", "", true}};

    struct Case {
        const char* file;
        std::vector<RarEntry> entries;
        std::string bytes;
    } cases[] = {
        {"stored4.rar", entries, kvtest::makeRar4(entries)},
        {"solid4.rar", entries, kvtest::makeRar4(packed(entries), {.solid = true})},
        {"utf8names4.rar", named, kvtest::makeRar4(packed(named))},
        {"unicode4.rar", named, kvtest::makeRar4(packed(named), {.unicodeNames = true})},
        {"windows4.rar", windows, kvtest::makeRar4(packed(windows), {.windowsHost = true})},
        {"noend4.rar", entries, kvtest::makeRar4(packed(entries), {.endBlock = false})},
        {"stored5.rar", named, kvtest::makeRar5(named)},
        {"packed5.rar", named, kvtest::makeRar5(packed(named))},
        {"solid5.rar", entries, kvtest::makeRar5(packed(entries), {.solid = true})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const fs::path p = tmp / c.file;
        kvtest::writeFile(p, c.bytes);
        Walk w = walk(p.string());
        ASSERT_EQ(w.openResult, unrar::Success);
        // noend4.rar has no end block, yet the walk must still finish with EndArchive.
        EXPECT_EQ(w.endResult, unrar::EndArchive);
        ASSERT_EQ(w.items.size(), c.entries.size());
        for (std::size_t i = 0; i < c.entries.size(); ++i) {
            std::string name = c.entries[i].name;
            // The reader gives '/' where a name had '\\', so the expected name is converted the
            // same way before comparing.
            std::replace(name.begin(), name.end(), '\\', '/');
            EXPECT_EQ(w.items[i].name, name);
            EXPECT_EQ(w.items[i].dir, c.entries[i].directory);
            EXPECT_EQ(w.items[i].size, c.entries[i].data.size());
            ASSERT_EQ(w.items[i].result, unrar::Success) << i << " " << unrar::resultName(w.items[i].result);
            EXPECT_TRUE(w.items[i].bytes == c.entries[i].data) << i;
            EXPECT_TRUE(extractIndex(p.string(), i).bytes == c.entries[i].data) << i;
        }
    }
}

}  // namespace
