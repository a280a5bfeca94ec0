/*
 * Exercises the wrapper's handle API (open, read header, process, close) and the walk helpers from
 * UnrarTestUtil over stored archives built by the test writer. Each test writes archives into a
 * TempDir and compares what walk and extractIndex return against the entries as written. The
 * handle tests call the API in the order it needs: open, then read a header and process it in
 * turn, then close. Beyond correct reads, the tests cover misuse, non-archives, truncation,
 * garbage and flipped bytes, encryption, size limits, volume sets and their names, extraction to
 * disk, destination containment and name decoding.
 */
#include <gtest/gtest.h>

#include <clocale>
#include <cstring>
#include <random>
#include <thread>

#include "platform/unrar/UnrarTestUtil.h"
#include "support/RarWriter.h"
#include "support/TestSupport.h"
#include "unrar/Reader.h"
#include "unrar/Unrar.h"

namespace fs = std::filesystem;
using namespace unrartest;
using kvtest::RarEntry;

namespace {

// Five stored entries shared by several tests, returned by reference from one static list.
const std::vector<RarEntry>& sampleEntries() {
    static const std::vector<RarEntry> entries = {
        {"comic/001.jpg", pattern(1000, 1)},
        {"comic", "", true},
        {"comic/empty.jpg", ""},
        {"comic/002.png", pattern(70000, 2)},  // more than one read chunk
        {"comic/003.gif", "GIF89a"},
    };
    return entries;
}

// One format under test: make builds the archive from entries, and format is the number the open
// must report.
struct Format {
    const char* name;
    std::string (*make)(const std::vector<RarEntry>&);
    int format;
};
// Captureless lambdas convert to the plain function pointer that make expects.
const Format kFormats[] = {
    {"rar4", [](const std::vector<RarEntry>& e) { return kvtest::makeRar4(e); }, 4},
    {"rar4-solid", [](const std::vector<RarEntry>& e) { return kvtest::makeRar4(e, {.solid = true}); }, 4},
    {"rar5", [](const std::vector<RarEntry>& e) { return kvtest::makeRar5(e); }, 5},
    {"rar5-solid", [](const std::vector<RarEntry>& e) { return kvtest::makeRar5(e, {.solid = true}); }, 5},
};

TEST(Unrar, StoredArchivesReadWholeInOrder) {
    kvtest::TempDir tmp;
    for (const auto& f : kFormats) {
        SCOPED_TRACE(f.name);
        fs::path p = tmp / (std::string(f.name) + ".rar");
        kvtest::writeFile(p, f.make(sampleEntries()));
        for (std::uint32_t mode : {unrar::OpenModeList, unrar::OpenModeExtract}) {
            Walk w = walk(p.string(), mode);
            ASSERT_EQ(w.openResult, unrar::Success);
            EXPECT_EQ(w.open.Format, f.format);
            // A single file counts as one volume.
            EXPECT_EQ(w.open.VolumeCount, 1);
            // Whether the kind's name contains "solid" decides the expected solid flag.
            EXPECT_EQ(bool(w.open.Flags & unrar::ArchiveSolid), std::strstr(f.name, "solid") != nullptr);
            EXPECT_EQ(w.endResult, unrar::EndArchive);
            ASSERT_EQ(w.items.size(), sampleEntries().size());
            for (std::size_t i = 0; i < w.items.size(); ++i) {
                const auto& want = sampleEntries()[i];
                EXPECT_EQ(w.items[i].name, want.name);
                EXPECT_EQ(w.items[i].dir, want.directory);
                EXPECT_EQ(w.items[i].size, want.data.size());
                EXPECT_EQ(w.items[i].result, unrar::Success);
                EXPECT_EQ(w.items[i].bytes, want.data);
            }
        }
        // Then each entry alone, from first to last.
        for (std::size_t i = 0; i < sampleEntries().size(); ++i) {
            Item it = extractIndex(p.string(), i);
            EXPECT_EQ(it.result, unrar::Success) << i;
            EXPECT_EQ(it.bytes, sampleEntries()[i].data) << i;
        }
    }
}

TEST(Unrar, HeadersCarryTheFacts) {
    kvtest::TempDir tmp;
    fs::path p = tmp / "a.rar";
    // RAR4 marked as made on Windows, with a backslash path and a directory. OpenMode is left as
    // constructed.
    kvtest::writeFile(p, kvtest::makeRar4({{"dir\\x.jpg", "abc"}, {"dir", "", true}}, {.windowsHost = true}));
    unrar::OpenArchiveDataEx open;
    open.ArcName = p.string();
    unrar::ArchiveHandle h = unrar::RAROpenArchiveEx(&open);
    ASSERT_EQ(open.OpenResult, unrar::Success);
    unrar::HeaderDataEx hd;
    ASSERT_EQ(unrar::RARReadHeaderEx(h, &hd), unrar::Success);
    EXPECT_EQ(hd.FileName, "dir/x.jpg");  // Windows separators become '/'
    EXPECT_EQ(hd.UnpSize, 3u);
    // The high half of the 64-bit size is 0 for 3 bytes.
    EXPECT_EQ(hd.UnpSizeHigh, 0u);
    // PackSize equals UnpSize because the entry is stored.
    EXPECT_EQ(hd.PackSize, 3u);
    EXPECT_EQ(hd.FileCRC, kvtest::crc32("abc"));
    EXPECT_EQ(hd.MTime, 1735689600);  // 2025-01-01 00:00
    EXPECT_EQ(hd.Flags, 0u);
    ASSERT_EQ(unrar::RARReadHeaderEx(h, &hd), unrar::Success);  // the unprocessed entry is skipped
    EXPECT_EQ(hd.FileName, "dir");
    EXPECT_EQ(hd.Flags, std::uint32_t(unrar::EntryDirectory));
    EXPECT_EQ(unrar::RARReadHeaderEx(h, &hd), unrar::EndArchive);
    // EndArchive repeats on further reads rather than turning into an error.
    EXPECT_EQ(unrar::RARReadHeaderEx(h, &hd), unrar::EndArchive);
    // With no current entry, processing gives BadArgument.
    EXPECT_EQ(unrar::RARProcessFile(h, unrar::OperationSkip, nullptr, nullptr), unrar::BadArgument);
    EXPECT_EQ(unrar::RARCloseArchive(h), unrar::Success);
}

TEST(Unrar, MisuseGivesBadArgument) {
    kvtest::TempDir tmp;
    fs::path p = tmp / "a.rar";
    kvtest::writeFile(p, kvtest::makeRar5({{"a.jpg", "x"}}));
    unrar::OpenArchiveDataEx open;
    open.ArcName = p.string();
    // 7 is not a valid open mode, so open returns no handle and sets OpenResult.
    open.OpenMode = 7;
    EXPECT_EQ(unrar::RAROpenArchiveEx(&open), nullptr);
    EXPECT_EQ(open.OpenResult, unrar::BadArgument);
    EXPECT_EQ(unrar::RAROpenArchiveEx(nullptr), nullptr);
    // Closing or reading through a null handle is refused as well.
    EXPECT_EQ(unrar::RARCloseArchive(nullptr), unrar::BadArgument);
    unrar::HeaderDataEx hd;
    EXPECT_EQ(unrar::RARReadHeaderEx(nullptr, &hd), unrar::BadArgument);

    open.OpenMode = unrar::OpenModeExtract;
    unrar::ArchiveHandle h = unrar::RAROpenArchiveEx(&open);
    ASSERT_EQ(open.OpenResult, unrar::Success);
    std::vector<std::uint8_t> out;
    EXPECT_EQ(unrar::RARProcessFileToMemory(h, out), unrar::BadArgument);  // no header read yet
    ASSERT_EQ(unrar::RARReadHeaderEx(h, &hd), unrar::Success);
    // 5 is not a valid operation.
    EXPECT_EQ(unrar::RARProcessFile(h, 5, nullptr, nullptr), unrar::BadArgument);
    EXPECT_EQ(unrar::RARProcessFileToMemory(h, out), unrar::Success);  // still current after a bad operation
    EXPECT_EQ(unrar::RARProcessFileToMemory(h, out), unrar::BadArgument);  // processed once only
    unrar::RARCloseArchive(h);
}

TEST(Unrar, WhatIsNotAnArchive) {
    kvtest::TempDir tmp;
    // A file with no marker gives BadArchive. A marker with nothing valid after it gives BadData.
    // An unknown version, or the signature of the "rar 1.4" case, gives UnknownFormat.
    struct Case {
        const char* name;
        std::string bytes;
        int want;
    } cases[] = {
        {"empty", "", unrar::BadArchive},
        {"text", "hello, this is not an archive", unrar::BadArchive},
        {"zip", std::string("PK\x03\x04", 4) + std::string(100, 'z'), unrar::BadArchive},
        {"marker only4", std::string("Rar!\x1a\x07\x00", 7), unrar::BadData},
        {"marker only5", std::string("Rar!\x1a\x07\x01\x00", 8), unrar::BadData},
        {"future version", std::string("Rar!\x1a\x07\x02\x00", 8) + std::string(40, '\0'), unrar::UnknownFormat},
        {"rar 1.4", std::string("RE~^", 4) + std::string(40, '\0'), unrar::UnknownFormat},
        {"marker and garbage4", std::string("Rar!\x1a\x07\x00", 7) + pattern(500, 9), unrar::BadData},
    };
    for (const auto& c : cases) {
        fs::path p = tmp / c.name;
        kvtest::writeFile(p, c.bytes);
        Walk w = walk(p.string());
        EXPECT_EQ(w.openResult, c.want) << c.name;
    }
    // A missing path, a folder and an empty path fail earlier, with OpenError, unlike an empty
    // file's BadArchive.
    EXPECT_EQ(walk((tmp / "missing.rar").string()).openResult, unrar::OpenError);
    EXPECT_EQ(walk(tmp.str()).openResult, unrar::OpenError);  // a folder
    EXPECT_EQ(walk("").openResult, unrar::OpenError);
}

TEST(Unrar, GarbageAfterAValidStartNeverGivesWrongBytes) {
    kvtest::TempDir tmp;
    // A fixed seed, so every run of the same build tries the same rounds.
    std::mt19937 rng(42);
    for (const auto& f : kFormats) {
        std::string good = f.make(sampleEntries());
        for (int round = 0; round < 40; ++round) {
            // Keeps a random prefix of the good archive, from empty to one byte short of whole,
            // and appends up to 2999 bytes of pattern.
            std::string bytes = good.substr(0, rng() % good.size()) + pattern(rng() % 3000, rng());
            fs::path p = tmp / "g.rar";
            kvtest::writeFile(p, bytes);
            Walk w = walk(p.string());
            expectNoWrongBytes(w, sampleEntries(), std::string(f.name) + " garbage round " + std::to_string(round));
        }
    }
}

TEST(Unrar, TruncatedArchivesFailCleanly) {
    kvtest::TempDir tmp;
    std::vector<RarEntry> entries = {{"a.jpg", pattern(300, 3)}, {"d", "", true}, {"b.jpg", pattern(200, 4)}};
    for (const auto& f : kFormats) {
        std::string good = f.make(entries);
        // Where the last entry's data ends: cuts after it only lose the end marker.
        const std::size_t lastEnd = good.rfind(entries.back().data) + entries.back().data.size();
        for (std::size_t cut = 0; cut < lastEnd; ++cut) {
            fs::path p = tmp / "t.rar";
            kvtest::writeFile(p, good.substr(0, cut));
            std::string what = std::string(f.name) + " cut at " + std::to_string(cut);
            Walk w = walk(p.string());
            expectNoWrongBytes(w, entries, what);
            // The last file cannot be whole: its data or the end of its header is missing.
            bool lastWhole = w.items.size() == entries.size() && w.items.back().result == unrar::Success;
            EXPECT_FALSE(lastWhole) << what;
        }
    }
}

TEST(Unrar, FlippedBytesNeverGiveWrongBytes) {
    kvtest::TempDir tmp;
    // Two 64-byte entries. Every byte of each archive is flipped with 0x41 in turn, whether it
    // belongs to a header, the data or the end.
    std::vector<RarEntry> entries = {{"a.jpg", pattern(64, 5)}, {"b.jpg", pattern(64, 6)}};
    for (const auto& f : kFormats) {
        std::string good = f.make(entries);
        for (std::size_t at = 0; at < good.size(); ++at) {
            std::string bytes = good;
            bytes[at] = static_cast<char>(bytes[at] ^ 0x41);
            fs::path p = tmp / "f.rar";
            kvtest::writeFile(p, bytes);
            Walk w = walk(p.string());
            expectNoWrongBytes(w, entries, std::string(f.name) + " flip at " + std::to_string(at));
        }
    }
}

TEST(Unrar, EncryptionAsksForAPassword) {
    kvtest::TempDir tmp;
    // The fourth field marks secret.jpg as encrypted, as the EntryEncrypted check below confirms.
    std::vector<RarEntry> entries = {{"a.jpg", "one"}, {"secret.jpg", "two", false, true}, {"c.jpg", "three"}};
    struct Case {
        const char* name;
        std::string bytes;
        // Set only for non-solid RAR4, the one case where the walk must reach c.jpg past the
        // encrypted entry.
        bool laterReadable;
    } cases[] = {
        {"rar4", kvtest::makeRar4(entries), true},
        {"rar4-solid", kvtest::makeRar4(entries, {.solid = true}), false},
        {"rar5", kvtest::makeRar5(entries), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::path p = tmp / "e.rar";
        kvtest::writeFile(p, c.bytes);
        Walk w = walk(p.string());
        ASSERT_EQ(w.openResult, unrar::Success);
        expectNoWrongBytes(w, entries, c.name);
        ASSERT_GE(w.items.size(), 1u);
        EXPECT_EQ(w.items[0].result, unrar::Success);
        // The walk either lists the encrypted entry with MissingPassword or ends there with that
        // same result.
        if (w.items.size() >= 2) {
            EXPECT_EQ(w.items[1].result, unrar::MissingPassword);
            EXPECT_TRUE(w.items[1].flags & unrar::EntryEncrypted);
        } else {
            EXPECT_EQ(w.endResult, unrar::MissingPassword);
        }
        if (c.laterReadable) {
            ASSERT_EQ(w.items.size(), 3u);
            EXPECT_EQ(w.items[2].result, unrar::Success);
        }
    }
    // With headers encrypted as well, open itself fails with MissingPassword and nothing is
    // listed.
    for (const auto& bytes : {kvtest::makeRar4(entries, {.encryptedHeaders = true}),
                              kvtest::makeRar5(entries, {.encryptedHeaders = true})}) {
        fs::path p = tmp / "eh.rar";
        kvtest::writeFile(p, bytes);
        for (std::uint32_t mode : {unrar::OpenModeList, unrar::OpenModeExtract}) {
            Walk w = walk(p.string(), mode);
            EXPECT_EQ(w.openResult, unrar::MissingPassword);
            EXPECT_TRUE(w.open.Flags & unrar::ArchiveEncryptedHeaders);
            EXPECT_TRUE(w.items.empty());
        }
    }
}

TEST(Unrar, OversizedOrShortEntriesGiveNothing) {
    kvtest::TempDir tmp;
    // One entry declares one byte past kMaxEntrySize over 4 real bytes; another declares 20 bytes
    // over 10.
    RarEntry huge{"huge.jpg", "tiny"};
    huge.declaredSize = unrar::kMaxEntrySize + 1;
    RarEntry shortData{"short.jpg", "0123456789"};
    shortData.declaredSize = 20;
    std::vector<RarEntry> entries = {huge, shortData, {"ok.jpg", "fine"}};
    for (const auto& f : kFormats) {
        SCOPED_TRACE(f.name);
        fs::path p = tmp / "o.rar";
        kvtest::writeFile(p, f.make(entries));
        Walk w = walk(p.string());
        ASSERT_EQ(w.openResult, unrar::Success);
        ASSERT_GE(w.items.size(), 1u);
        // The listed size is the declared one, and that entry gives NoMemory.
        EXPECT_EQ(w.items[0].size, unrar::kMaxEntrySize + 1);
        EXPECT_EQ(w.items[0].result, unrar::NoMemory);
        // Solid kinds may end the walk at the first failed entry, so later items are checked only
        // when they are listed.
        if (w.items.size() >= 2) {
            EXPECT_NE(w.items[1].result, unrar::Success);
        }
        expectNoWrongBytes(w, entries, f.name);
    }
}

TEST(Unrar, VolumeSetsJoinAcrossVolumes) {
    std::vector<RarEntry> entries = {
        {"01.jpg", pattern(250, 11)},   // spans the first two volumes
        {"02.jpg", pattern(50, 12)},    // ends exactly at the end of volume 2 (300 + 100 = 2 * 200)
        {"03.jpg", pattern(600, 13)},   // spans three volumes
        {"04.jpg", pattern(10, 14)},
    };
    const struct {
        const char* what;
        bool rar5;
        bool newNaming;
    } kinds[] = {{"rar4, old naming", false, false}, {"rar4, new naming", false, true}, {"rar5", true, true}};
    for (const auto& kind : kinds) {
        SCOPED_TRACE(kind.what);
        kvtest::TempDir tmp;
        // Volumes of 150 bytes. Per the comments above, 01.jpg spans two volumes, 02.jpg ends on a
        // boundary and 03.jpg spans three, for at least six volumes.
        auto volumes = kind.rar5 ? kvtest::makeRar5Volumes(entries, 150) : kvtest::makeRar4Volumes(entries, 150, kind.newNaming);
        ASSERT_GE(volumes.size(), 6u);
        const std::vector<fs::path> paths = writeVolumeSet(tmp.path(), "book", volumes, kind.newNaming, 2);
        Walk w = walk(paths[0].string());
        ASSERT_EQ(w.openResult, unrar::Success);
        EXPECT_EQ(w.open.VolumeCount, static_cast<int>(volumes.size()));
        // Opened at paths[0], the set must report it as the first volume.
        EXPECT_TRUE(w.open.Flags & unrar::ArchiveFirstVolume);
        EXPECT_EQ(w.endResult, unrar::EndArchive);
        ASSERT_EQ(w.items.size(), entries.size());
        for (std::size_t i = 0; i < entries.size(); ++i) {
            EXPECT_EQ(w.items[i].name, entries[i].name);
            EXPECT_EQ(w.items[i].result, unrar::Success) << i;
            EXPECT_TRUE(w.items[i].bytes == entries[i].data) << i;
        }

        // Without a volume in the middle of 03.jpg, that entry cannot be opened whole, and the
        // walk ends there with the same open error; the entries before read.
        fs::remove(paths[4]);
        for (std::uint32_t mode : {unrar::OpenModeList, unrar::OpenModeExtract}) {
            Walk partial = walk(paths[0].string(), mode);
            ASSERT_EQ(partial.openResult, unrar::Success);
            expectNoWrongBytes(partial, entries, "without a volume");
            EXPECT_EQ(partial.endResult, unrar::OpenError) << unrar::resultName(partial.endResult);
            // Exactly three items: 01, 02 and the broken 03. 04.jpg is never reached.
            ASSERT_EQ(partial.items.size(), 3u);
            EXPECT_EQ(partial.items[0].result, unrar::Success);
            EXPECT_EQ(partial.items[1].result, unrar::Success);
            EXPECT_EQ(partial.items[2].result, unrar::OpenError) << unrar::resultName(partial.items[2].result);
            // 03.jpg is flagged as continuing in a later volume.
            EXPECT_TRUE(partial.items[2].flags & unrar::EntrySplitAfter);
        }
        // Taken alone, 03.jpg fails the same way, while 02.jpg, which lies wholly before the gap,
        // reads.
        EXPECT_EQ(extractIndex(paths[0].string(), 2).result, unrar::OpenError);
        EXPECT_EQ(extractIndex(paths[0].string(), 1).result, unrar::Success);

        // Opened in the middle: the entry that began earlier is listed but gives nothing.
        Walk middle = walk(paths[1].string());
        ASSERT_EQ(middle.openResult, unrar::Success);
        ASSERT_FALSE(middle.items.empty());
        EXPECT_EQ(middle.items[0].name, "01.jpg");
        EXPECT_TRUE(middle.items[0].flags & unrar::EntrySplitBefore);
        // 01.jpg began in the volume before paths[1], so this walk has only its tail and must give
        // BadData.
        EXPECT_EQ(middle.items[0].result, unrar::BadData);
    }
}

// The decoder's own complaints reach our log as whole lines, not its raw standard-error form.
TEST(Unrar, DecoderMessagesGoToOurLog) {
    kvtest::TempDir tmp;
    std::string rar = kvtest::makeRar4({{"page.jpg", pattern(4000, 21)}}, {.endBlock = false});
    // endBlock false puts the stored 4000 bytes at the very end of the file, so size − 4000 is
    // where they start and the flip at +100 lands inside them.
    const std::size_t data = rar.size() - 4000;  // the entry's stored bytes end the file
    rar[data + 100] = static_cast<char>(rar[data + 100] ^ 0x5a);
    kvtest::writeFile(tmp / "bad.rar", rar);
    // stderr is captured around the walk so that the decoder's message can be inspected.
    testing::internal::CaptureStderr();
    Walk w = walk((tmp / "bad.rar").string());
    const std::string printed = testing::internal::GetCapturedStderr();
    ASSERT_EQ(w.items.size(), 1u);
    EXPECT_EQ(w.items[0].result, unrar::BadData);
    // The message must carry the log's prefix, arrive as a whole line ending in a newline, and
    // never show the decoder's own form with a leading "! ".
    EXPECT_NE(printed.find("unarr: "), std::string::npos) << printed;
    EXPECT_NE(printed.find("Checksum of extracted data doesn't match\n"), std::string::npos) << printed;
    EXPECT_EQ(printed.find("! "), std::string::npos) << printed;
}

TEST(Unrar, NextVolumeNames) {
    struct Case {
        const char* path;
        bool newNaming;
        const char* next;
    } cases[] = {
        {"/a/book.rar", false, "/a/book.r00"},
        {"/a/book.RAR", false, "/a/book.R00"},
        {"/a/book.r00", false, "/a/book.r01"},
        {"/a/book.r99", false, "/a/book.s00"},
        {"/a/book.part1.rar", true, "/a/book.part2.rar"},
        {"/a/book.part09.rar", true, "/a/book.part10.rar"},
        {"/a/book.part9.rar", true, "/a/book.part10.rar"},
        {"/a/book.PART001.RAR", true, "/a/book.PART002.RAR"},
        {"/a/book.rar", true, ""},
        {"/a.part1/book", false, ""},
        {"/a/book", false, ""},
    };
    // Old naming goes .rar to .r00, .r01 … .r99 to .s00, keeping the letter case. New naming
    // increments the part number, widening it only when it overflows (9 → 10). An empty string
    // means no next volume name.
    for (const auto& c : cases) EXPECT_EQ(unrar::detail::nextVolumeName(c.path, c.newNaming), c.next) << c.path;
}

TEST(Unrar, ExtractToFileIsWholeOrNothing) {
    kvtest::TempDir tmp;
    fs::path arc = tmp / "a.rar";
    std::vector<RarEntry> entries = {{"page.jpg", "good bytes"}, {"locked.jpg", "x", false, true},
                                     {"sub", "", true}, {"sub/deep.png", "deep"}};
    kvtest::writeFile(arc, kvtest::makeRar4(entries));
    fs::path out = tmp / "out";
    fs::create_directories(out);
    const std::string dest = (out / "temp.dat").string();
    // dest already exists with other contents, so the first extraction must replace it.
    kvtest::writeFile(dest, "old contents");

    unrar::OpenArchiveDataEx open;
    open.ArcName = arc.string();
    open.OpenMode = unrar::OpenModeExtract;
    unrar::ArchiveHandle h = unrar::RAROpenArchiveEx(&open);
    ASSERT_EQ(open.OpenResult, unrar::Success);
    unrar::HeaderDataEx hd;
    ASSERT_EQ(unrar::RARReadHeaderEx(h, &hd), unrar::Success);
    EXPECT_EQ(unrar::RARProcessFile(h, unrar::OperationExtract, out.c_str(), dest.c_str()), unrar::Success);
    EXPECT_EQ(kvtest::readFile(dest), "good bytes");
    ASSERT_EQ(unrar::RARReadHeaderEx(h, &hd), unrar::Success);
    // The encrypted entry fails with MissingPassword and leaves dest as the last good extraction
    // wrote it.
    EXPECT_EQ(unrar::RARProcessFile(h, unrar::OperationExtract, out.c_str(), dest.c_str()),
              unrar::MissingPassword);
    EXPECT_EQ(kvtest::readFile(dest), "good bytes");  // a failed entry replaces nothing
    ASSERT_EQ(unrar::RARReadHeaderEx(h, &hd), unrar::Success);
    // A null destination name extracts under out using the entry's own name; for a directory entry
    // that creates the folder.
    EXPECT_EQ(unrar::RARProcessFile(h, unrar::OperationExtract, out.c_str(), nullptr), unrar::Success);
    EXPECT_TRUE(fs::is_directory(out / "sub"));
    ASSERT_EQ(unrar::RARReadHeaderEx(h, &hd), unrar::Success);
    EXPECT_EQ(unrar::RARProcessFile(h, unrar::OperationExtract, out.c_str(), nullptr), unrar::Success);
    EXPECT_EQ(kvtest::readFile(out / "sub" / "deep.png"), "deep");
    unrar::RARCloseArchive(h);
    // No temporary files left behind.
    std::size_t count = 0;
    for (auto& e : fs::recursive_directory_iterator(out)) count += e.is_regular_file();
    // Only temp.dat and sub/deep.png.
    EXPECT_EQ(count, 2u);
}

TEST(Unrar, EntryNamesNeverEscapeTheDestination) {
    kvtest::TempDir tmp;
    // Parent steps, an absolute path, a doubled separator and a dotted detour must each be
    // rejected by name.
    const char* names[] = {"../escape.jpg", "/abs.jpg", "a/../../b.jpg", "a//b.jpg", "./x/../../c.jpg"};
    fs::path dest = tmp / "dest" / "inner";
    fs::create_directories(dest);
    for (const char* name : names) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(unrar::detail::isSafeRelativeName(name));
        for (bool five : {false, true}) {
            fs::path arc = tmp / "evil.rar";
            std::vector<RarEntry> e = {{name, "evil"}};
            kvtest::writeFile(arc, five ? kvtest::makeRar5(e) : kvtest::makeRar4(e));
            unrar::OpenArchiveDataEx open;
            open.ArcName = arc.string();
            open.OpenMode = unrar::OpenModeExtract;
            unrar::ArchiveHandle h = unrar::RAROpenArchiveEx(&open);
            ASSERT_EQ(open.OpenResult, unrar::Success);
            unrar::HeaderDataEx hd;
            int r = unrar::RARReadHeaderEx(h, &hd);
            // The reader may refuse such a header outright. When it does hand one out, extraction
            // must fail with CreateError.
            if (r == unrar::Success) {
                EXPECT_EQ(unrar::RARProcessFile(h, unrar::OperationExtract, dest.c_str(), nullptr), unrar::CreateError)
                    << hd.FileName;
            }
            unrar::RARCloseArchive(h);
        }
    }
    std::size_t files = 0;
    for (auto& e : fs::recursive_directory_iterator(tmp.path())) files += e.is_regular_file();
    EXPECT_EQ(files, 1u);  // only the archive
    EXPECT_TRUE(unrar::detail::isSafeRelativeName("a/b/c.jpg"));
    // A component that merely starts or ends with dots is accepted.
    EXPECT_TRUE(unrar::detail::isSafeRelativeName("..a/b..jpg"));
}

TEST(Unrar, NamesComeBackAsUtf8WithoutTouchingTheProcessLocale) {
    // The locale is saved here and compared at the end, so decoding names must leave it as it was.
    const std::string before = std::setlocale(LC_ALL, nullptr);
    kvtest::TempDir tmp;
    std::vector<RarEntry> entries = {{"日本語/ページ01.jpg", "a"}, {"café.png", "b"}};
    struct Case {
        const char* file;
        std::string bytes;
    } cases[] = {
        {"u4.rar", kvtest::makeRar4(entries, {.unicodeNames = true})},
        {"p4.rar", kvtest::makeRar4(entries)},
        {"u5.rar", kvtest::makeRar5(entries)},
    };
    for (const auto& c : cases) {
        fs::path p = tmp / c.file;
        kvtest::writeFile(p, c.bytes);
        // On another thread too: the locale change must not be a main-thread-only thing.
        Walk w;
        // The walk runs on a fresh thread and is joined before w is read.
        std::thread([&] { w = walk(p.string()); }).join();
        ASSERT_EQ(w.items.size(), 2u) << c.file;
        EXPECT_EQ(w.items[0].name, entries[0].name) << c.file;
        EXPECT_EQ(w.items[1].name, entries[1].name) << c.file;
        EXPECT_EQ(w.items[1].bytes, "b") << c.file;
    }
    // 8-bit names without the Unicode field are taken as UTF-8 when they are, else as CP932.
    fs::path legacy = tmp / "legacy.rar";
    kvtest::writeFile(legacy, kvtest::makeRar4({{"\x93\xfa\x96\x7b/01.jpg", "x"}, {"caf\xe9.jpg", "y"}}));
    Walk w = walk(legacy.string());
    ASSERT_EQ(w.items.size(), 2u);
    EXPECT_EQ(w.items[0].name, "日本/01.jpg");
    EXPECT_EQ(w.items[1].name, "caf\xc3\xa9.jpg");  // not CP932 either: Latin-1
    EXPECT_EQ(std::setlocale(LC_ALL, nullptr), before);
}

TEST(Unrar, SolidArchivesReadEveryEntryOnItsOwn) {
    kvtest::TempDir tmp;
    std::vector<RarEntry> entries;
    for (int i = 0; i < 30; ++i) {
        char name[32];
        // 32 bytes hold every name up to "p29.jpg".
        std::snprintf(name, sizeof name, "p%d.jpg", i);
        // Sizes from 100 to 129 bytes, each with its own seed i.
        entries.push_back({name, pattern(100 + i, i)});
    }
    for (bool five : {false, true}) {
        fs::path p = tmp / "s.rar";
        kvtest::writeFile(p, five ? kvtest::makeRar5(entries, {.solid = true}) : kvtest::makeRar4(entries, {.solid = true}));
        for (std::size_t i = entries.size(); i-- > 0;) {
            Item it = extractIndex(p.string(), i);
            EXPECT_EQ(it.result, unrar::Success) << i;
            EXPECT_EQ(it.bytes, entries[i].data) << i;
            // In these stored solid archives only RAR4 flags the entries after the first as solid;
            // RAR5 reports the flag on none.
            EXPECT_EQ(bool(it.flags & unrar::EntrySolid), !five && i > 0) << i;
        }
    }
}

}  // namespace
