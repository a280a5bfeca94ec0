// The ZIP page source on damaged, hostile and encrypted input, unpacking and writing.
#include <gtest/gtest.h>
#include <zip.h>

#include <filesystem>
#include <ctime>
#include <functional>
#include <random>

#include "engine/EngineTestSupport.h"
#include "engine/ZipPageArchive.h"

namespace fs = std::filesystem;

namespace {

using kvtest::asString;

// Reads four bytes at `at` as a little-endian number; the top byte is widened to 32 bits before
// its shift of 24. For example, bytes 01 02 03 04 give 0x04030201. The caller keeps `at + 3`
// inside the string.
std::uint32_t le32(const std::string& s, std::size_t at) {
    return static_cast<unsigned char>(s[at]) | static_cast<unsigned char>(s[at + 1]) << 8 |
           static_cast<unsigned char>(s[at + 2]) << 16 | std::uint32_t(static_cast<unsigned char>(s[at + 3])) << 24;
}
// Where an entry's data starts, from its local header.
std::size_t dataOffset(const std::string& z, std::size_t local) {
    // Reads a little-endian 16-bit field of the local header.
    auto u16 = [&](std::size_t at) { return static_cast<std::size_t>(static_cast<unsigned char>(z[at]) | static_cast<unsigned char>(z[at + 1]) << 8); };
    // A local header is 30 fixed bytes, then the name (its length at offset 26), then the extra
    // field (its length at offset 28). For example, "a.jpg" with no extra field has its data at
    // local + 35.
    return local + 30 + u16(local + 26) + u16(local + 28);
}
// Writes the low 16 bits of `v` little-endian over two existing bytes; it never grows the string.
void put16(std::string& s, std::size_t at, unsigned v) {
    s[at] = static_cast<char>(v & 0xff);
    s[at + 1] = static_cast<char>(v >> 8);
}
// Writes `v` little-endian over four existing bytes, lowest byte first.
void put32(std::string& s, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) s[at + static_cast<std::size_t>(i)] = static_cast<char>((v >> (8 * i)) & 0xff);
}

// Records the failure messages the source sends itself.
class RecordingZip : public korvane::ZipPageArchive {
public:
    // Keeps every failure message in order, so a test can check the last one or that there were
    // none.
    void OutputErrorMessage(const std::string& message) override { messages.push_back(message); }
    std::vector<std::string> messages;
};

class ZipPageArchiveTest : public kvtest::EngineTest {
protected:
    // Three pages: a stored one, a deflated one and a stored one last in the file.
    std::vector<kvtest::ZipEntry> threePages() {
        // The seeds differ, so no two pages share bytes. A page read from the wrong entry
        // therefore never matches by chance.
        return {{"a.jpg", kvtest::noise(3000, 1), false},
                {"b.jpg", kvtest::text(50000, 2), true},
                {"c.jpg", kvtest::noise(4000, 3), false}};
    }

    std::string writeBook(const std::vector<kvtest::ZipEntry>& entries, const std::string& name = "book.cbz") {
        const std::string path = docs(name);
        kvtest::writeZip(path, entries);
        return path;
    }

    // Offsets of the central directory record and the local header of the named entry.
    static std::pair<std::size_t, std::size_t> records(const std::string& zip, const std::string& name) {
        // Scans for each central directory signature. The name length is at offset 28, the name at
        // 46, and the local header's offset at 42.
        for (std::size_t c : kvtest::findAll(zip, "PK\x01\x02")) {
            const std::size_t nameLength = static_cast<unsigned char>(zip[c + 28]) | zip[c + 29] << 8;
            if (zip.compare(c + 46, nameLength, name) == 0) return {c, le32(zip, c + 42)};
        }
        // The test is marked failed but goes on. The zero offsets then point at the first local
        // header.
        ADD_FAILURE() << "no entry " << name;
        return {0, 0};
    }
};

TEST_F(ZipPageArchiveTest, GarbageEmptyAndMissingFilesOpenWithNoPages) {
    // Five ways to have no archive: random bytes, an empty file, a bare end-of-directory signature
    // cut after its 4 bytes, a valid archive with no entries, and no file. Each must fail to open,
    // list nothing and report why.
    kvtest::writeFile(docs("garbage.cbz"), kvtest::noise(5000, 9));
    kvtest::writeFile(docs("empty.cbz"), "");
    kvtest::writeFile(docs("pk.cbz"), "PK\x05\x06");
    writeBook({}, "noentries.cbz");
    for (const char* name : {"garbage.cbz", "empty.cbz", "pk.cbz", "noentries.cbz", "missing.cbz"}) {
        SCOPED_TRACE(name);
        RecordingZip zip;
        EXPECT_FALSE(zip.ZipOpenFile(docs(name)));
        EXPECT_FALSE(zip.isOpen());
        EXPECT_EQ(zip.ZipGetNumImages(), 0);
        EXPECT_FALSE(zip.ZipFileWithIndex(0));
        EXPECT_FALSE(zip.messages.empty());
    }
}

// One damaged entry gives no page; the others still read whole.
TEST_F(ZipPageArchiveTest, ADamagedEntryGivesNoPageAndLeavesTheOthers) {
    // Each case damages its own copy of these clean bytes, so cases never build on each other's
    // damage.
    const auto entries = threePages();
    const std::string clean = kvtest::readFile(writeBook(entries));
    struct Case {
        const char* what;
        const char* entry;
        std::function<void(std::string&, std::size_t central, std::size_t local)> damage;
        const char* message;
    };
    const std::vector<Case> cases = {
        {"stored data changed (CRC)", "a.jpg",
         [](std::string& z, std::size_t, std::size_t local) { z[dataOffset(z, local) + 100] ^= 0x40; },
         "Failed to reading zip file"},
        {"deflate stream broken", "b.jpg",
         [](std::string& z, std::size_t, std::size_t local) {
             // Overwrites 64 bytes of the deflate stream, starting 20 bytes in, with 0xff.
             for (std::size_t i = 0; i < 64; ++i) z[dataOffset(z, local) + 20 + i] = '\xff';
         },
         "Failed to reading zip file"},
        {"data ends before the declared size", "c.jpg",
         [](std::string& z, std::size_t central, std::size_t local) {
             // Offsets 20 and 24 of the directory record, and 18 and 22 of the local header, are
             // the packed and unpacked sizes. All four become 104000 so they agree, but the
             // 4000-byte entry's data runs out first.
             for (std::size_t at : {central + 20, central + 24, local + 18, local + 22}) put32(z, at, 4000 + 100000);
         },
         "Failed to reading zip file"},
        {"declared size of 4 GiB", "b.jpg",
         [](std::string& z, std::size_t central, std::size_t local) {
             // Only the unpacked size changes, to just under 4 GiB. The source must refuse it up
             // front ("Error occurs") rather than try to read it.
             put32(z, central + 24, 0xfffffff0u);
             put32(z, local + 22, 0xfffffff0u);
         },
         "Error occurs"},
        {"stored size disagrees with packed size", "a.jpg",
         [](std::string& z, std::size_t central, std::size_t local) {
             // A stored entry's unpacked size (here 200 MiB) must equal its packed size (still
             // 3000). The mismatch is rejected as a header error.
             put32(z, central + 24, 200u << 20);
             put32(z, local + 22, 200u << 20);
         },
         "Error occurs"},
        {"unsupported method (bzip2)", "b.jpg",
         [](std::string& z, std::size_t central, std::size_t local) {
             // The method field is at offset 10 of the directory record and 8 of the local header.
             // Method 12 is bzip2.
             put16(z, central + 10, 12);
             put16(z, local + 8, 12);
         },
         "Error occurs"},
        {"local header disagrees with the directory", "c.jpg",
         [](std::string& z, std::size_t, std::size_t local) { put16(z, local + 8, 8); }, "Error occurs"},
    };
    // The damage shows only when a page is read. Opening still succeeds and lists all three pages,
    // and the other two must come back byte for byte.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string damaged = clean;
        auto [central, local] = records(damaged, c.entry);
        c.damage(damaged, central, local);
        kvtest::writeFile(docs("damaged.cbz"), damaged);
        RecordingZip zip;
        ASSERT_TRUE(zip.ZipOpenFile(docs("damaged.cbz")));
        ASSERT_EQ(zip.ZipGetNumImages(), 3);
        for (int page = 0; page < 3; ++page) {
            const auto& e = entries[static_cast<std::size_t>(page)];
            auto bytes = zip.ZipFileWithIndex(page);
            if (e.name == c.entry) {
                EXPECT_FALSE(bytes) << "damaged page handed out, " << (bytes ? bytes->size() : 0) << " bytes";
                ASSERT_FALSE(zip.messages.empty());
                EXPECT_EQ(zip.messages.back(), c.message);
            } else {
                EXPECT_EQ(asString(bytes), e.data) << e.name;
            }
        }
    }
}

TEST_F(ZipPageArchiveTest, EncryptedEntriesAreListedButGiveNoBytes) {
    // Only b.jpg is encrypted. It is still counted as a page, fails with exactly one message, and
    // does not stop c.jpg from reading.
    auto entries = threePages();
    entries[1].password = "secret";
    RecordingZip zip;
    ASSERT_TRUE(zip.ZipOpenFile(writeBook(entries)));
    ASSERT_EQ(zip.ZipGetNumImages(), 3);
    EXPECT_FALSE(zip.ZipFileWithIndex(1));
    EXPECT_EQ(zip.messages, std::vector<std::string>{"Error occurs"});
    EXPECT_EQ(asString(zip.ZipFileWithIndex(2)), entries[2].data);
}

// Whatever a damaged archive gives, a page is never partly right: it is the entry's exact bytes
// or nothing.
TEST_F(ZipPageArchiveTest, CutOrFlippedArchivesNeverGiveWrongBytes) {
    const auto entries = threePages();
    const std::string clean = kvtest::readFile(writeBook(entries));
    // A fixed seed makes the 300 flipped variants the same on every run.
    std::mt19937 rng(5);
    std::vector<std::string> variants;
    // Prefixes cut every 997 bytes: 0, 997, 1994, ..., up to the file's length.
    for (std::size_t cut = 0; cut < clean.size(); cut += 997) variants.push_back(clean.substr(0, cut));
    for (int i = 0; i < 300; ++i) {
        std::string v = clean;
        v[rng() % v.size()] ^= static_cast<char>(1u << (rng() % 8));
        variants.push_back(v);
    }
    int pagesRead = 0;
    for (std::size_t n = 0; n < variants.size(); ++n) {
        kvtest::writeFile(docs("variant.cbz"), variants[n]);
        korvane::ZipPageArchive zip(docs("variant.cbz"));
        for (int page = 0; page < zip.ZipGetNumImages(); ++page) {
            auto bytes = zip.ZipFileWithIndex(page);
            if (!bytes) continue;
            // `index` is the entry's position in the archive, not the page number. It picks which
            // original bytes the page must equal exactly.
            const int index = zip.fileNameList()[static_cast<std::size_t>(page)].index;
            ASSERT_GE(index, 0);
            ASSERT_LT(index, 3);
            ASSERT_EQ(asString(bytes), entries[static_cast<std::size_t>(index)].data) << "variant " << n;
            ++pagesRead;
        }
    }
    EXPECT_GT(pagesRead, 0);  // the flips outside an entry leave it readable
}

TEST_F(ZipPageArchiveTest, CloseForgetsThePagesAndReopenReadsAgain) {
    const auto entries = threePages();
    const std::string path = writeBook(entries);
    korvane::ZipPageArchive zip(path);
    ASSERT_EQ(zip.ZipGetNumImages(), 3);
    // `numberEntry` counts the archive's entries as the archive states them; here all three are
    // pages.
    EXPECT_EQ(zip.globalInfo().numberEntry, 3u);
    EXPECT_TRUE(zip.ZipCloseFile());
    EXPECT_FALSE(zip.isOpen());
    EXPECT_EQ(zip.ZipGetNumImages(), 0);
    EXPECT_FALSE(zip.ZipFileWithIndex(0));
    // The same object opens again after a close, and its pages read as before.
    ASSERT_TRUE(zip.ZipOpenFile(path));
    EXPECT_EQ(asString(zip.ZipFileWithIndex(2)), entries[2].data);
}

// Stored pages are read from where their data starts, which the local header's own extra field
// (here longer than the directory's, or the 64-bit sizes of a zip64 entry) moves on.
TEST_F(ZipPageArchiveTest, StoredPagesAfterLocalExtraFieldsReadWhole) {
    const std::string path = docs("extras.cbz");
    // Built with minizip directly, so the local headers can carry fields the directory lacks. p1
    // gets a local-only extra field, and p2 a zip64 one.
    const std::vector<std::pair<std::string, std::string>> pages = {
        {"p1.jpg", kvtest::noise(200000, 4)}, {"p2.jpg", kvtest::noise(70000, 5)}, {"p3.jpg", kvtest::noise(9, 6)}};
    // A 4-byte field header (tag, then length 5) plus "extra": 9 bytes in all. They are passed as
    // the local extra field only.
    const char localExtra[] = "\x99\x99\x05\x00" "extra";  // tag 0x9999, 5 bytes
    zipFile zf = zipOpen64(path.c_str(), APPEND_STATUS_CREATE);
    ASSERT_TRUE(zf);
    for (std::size_t i = 0; i < pages.size(); ++i) {
        zip_fileinfo zi{};
        const bool extra = i == 0, zip64 = i == 1;
        // Method 0 stores the data. The last argument asks for a zip64 entry, for p2 only.
        ASSERT_EQ(zipOpenNewFileInZip64(zf, pages[i].first.c_str(), &zi, extra ? localExtra : nullptr, extra ? 9 : 0,
                                        nullptr, 0, nullptr, 0, 0, zip64 ? 1 : 0),
                  ZIP_OK);
        zipWriteInFileInZip(zf, pages[i].second.data(), static_cast<unsigned>(pages[i].second.size()));
        zipCloseFileInZip(zf);
    }
    zipClose(zf, nullptr);
    RecordingZip zip;
    ASSERT_TRUE(zip.ZipOpenFile(path));
    ASSERT_EQ(zip.ZipGetNumImages(), 3);
    // Read last page first, so each page must be found from its own header rather than from where
    // the previous read stopped.
    for (int i = 2; i >= 0; --i) EXPECT_EQ(asString(zip.ZipFileWithIndex(i)), pages[static_cast<std::size_t>(i)].second) << i;
    EXPECT_TRUE(zip.messages.empty());
}

TEST_F(ZipPageArchiveTest, LongNamesAreReadWhole) {
    // A 905-byte name (600 + 1 + 300 + 4), longer than a short fixed name buffer would hold.
    const std::string longName = std::string(600, 'x') + "/" + std::string(300, 'y') + ".png";
    korvane::ZipPageArchive zip(writeBook({{longName, "long"}, {"short.png", "short"}}));
    ASSERT_EQ(zip.ZipGetNumImages(), 2);
    // Pages are in name order: "short.png" sorts before the x's, so the long name is page 1.
    EXPECT_EQ(zip.fileNameList()[1].filename, longName);
    EXPECT_EQ(asString(zip.ZipFileWithIndex(1)), "long");
}

// Names as stored, with and without the entry's UTF-8 flag, and what the page list shows.
TEST_F(ZipPageArchiveTest, NamesAreReadAsUTF8OrCodePage437AndAllArePages) {
    struct Stored {
        const char* bytes;
        bool flagged;
        const char* shown;
    };
    const std::vector<Stored> names = {
        {"\xe3\x83\x9a\xe3\x83\xbc\xe3\x82\xb8 3.jpg", true, "\xe3\x83\x9a\xe3\x83\xbc\xe3\x82\xb8 3.jpg"},  // flagged UTF-8
        {"\xe3\x83\x9a\xe3\x83\xbc\xe3\x82\xb8 10.jpg", false, "\xe3\x83\x9a\xe3\x83\xbc\xe3\x82\xb8 10.jpg"},  // unflagged UTF-8
        {"caf\x82/\x9anter.png", false, "caf\xc3\xa9/\xc3\x9cnter.png"},  // code page 437: é, Ü
        {"\xe1\xe0\xe2.gif", false, "\xc3\x9f\xce\xb1\xce\x93.gif"},      // ß α Γ, not valid UTF-8
        {"bad\xff.jpg", true, "bad\xef\xbf\xbd.jpg"},                          // flagged, yet not UTF-8
        {"plain.jpg", false, "plain.jpg"},
        {"\x82tude.txt", false, nullptr},                                         // not an image
    };
    std::vector<kvtest::ZipEntry> entries;
    // Each page's bytes begin "page " and then its stored name, so a page can be matched back to
    // its entry.
    for (const Stored& n : names) entries.push_back({n.bytes, std::string("page ") + n.bytes, true, n.flagged});
    korvane::ZipPageArchive zip(writeBook(entries));
    std::vector<std::string> shown;
    for (const auto& m : zip.fileNameList()) {
        shown.push_back(m.filename);
        EXPECT_EQ(names[static_cast<std::size_t>(m.index)].shown, m.filename);
    }
    // The .txt entry is not listed. "3.jpg" comes before "10.jpg", so numbers in names are
    // compared by value, not byte by byte.
    EXPECT_EQ(shown, (std::vector<std::string>{"bad\xef\xbf\xbd.jpg", "caf\xc3\xa9/\xc3\x9cnter.png", "plain.jpg",
                                               "\xc3\x9f\xce\xb1\xce\x93.gif",
                                               "\xe3\x83\x9a\xe3\x83\xbc\xe3\x82\xb8 3.jpg",
                                               "\xe3\x83\x9a\xe3\x83\xbc\xe3\x82\xb8 10.jpg"}));
    for (int page = 0; page < zip.ZipGetNumImages(); ++page) {
        const auto& m = zip.fileNameList()[static_cast<std::size_t>(page)];
        EXPECT_EQ(asString(zip.ZipFileWithIndex(page)), std::string("page ") + names[static_cast<std::size_t>(m.index)].bytes);
    }
}

class ZipUnpack : public ZipPageArchiveTest {
protected:
    class Answer : public korvane::ZipPageArchiveDelegate {
    public:
        // Answers every overwrite question the same way and records which paths were asked about.
        explicit Answer(bool yes) : yes_(yes) {}
        bool shouldOverwriteFile(const std::string& path) override {
            asked.push_back(path);
            return yes_;
        }
        std::vector<std::string> asked;

    private:
        bool yes_;
    };
};

TEST_F(ZipUnpack, UnpacksSafeNamesAndRefusesNamesThatLeaveTheFolder) {
    // Unpacks two levels down, so an escape of one or more levels still lands inside the test's
    // folder, where it can be checked.
    const std::string out = docs("out/inner");
    korvane::ZipPageArchive zip(writeBook({{"pages/", ""},
                                           {"pages/01.jpg", "one"},
                                           {"../escape.jpg", "bad"},
                                           {"/tmp/absolute.jpg", "bad"},
                                           {"pages/../../../escape2.jpg", "bad"},
                                           {"win\\path.jpg", "two"},
                                           {"notes.txt", "three"}}));
    fs::create_directories(out);
    // The call reports failure because some names were refused, yet the safe entries are still
    // written.
    EXPECT_FALSE(zip.ZipFileTo(out, false));  // some entries were refused
    EXPECT_EQ(kvtest::readFile(out + "/pages/01.jpg"), "one");
    // A backslash in a name is taken as a folder separator.
    EXPECT_EQ(kvtest::readFile(out + "/win/path.jpg"), "two");
    EXPECT_EQ(kvtest::readFile(out + "/notes.txt"), "three");
    EXPECT_FALSE(fs::exists(docs("out/escape.jpg")));
    EXPECT_FALSE(fs::exists(docs("escape2.jpg")));
    EXPECT_FALSE(fs::exists(docs("out/inner/escape.jpg")));
    // The path may already exist from something else, so only these contents would show an escape.
    EXPECT_FALSE(fs::exists("/tmp/absolute.jpg") && kvtest::readFile("/tmp/absolute.jpg") == "bad");
    // No temporary ".unzip-part" file may be left anywhere under out.
    for (auto& e : fs::recursive_directory_iterator(docs("out")))
        EXPECT_EQ(e.path().string().find(".unzip-part"), std::string::npos) << e.path();
}

TEST_F(ZipUnpack, ExistingFilesAreReplacedByFlagOrByTheDelegate) {
    const std::string out = docs("out");
    korvane::ZipPageArchive zip(writeBook({{"a.txt", "new"}}));
    struct Case {
        bool overwrite;
        std::shared_ptr<Answer> delegate;
        const char* expected;
        bool asked;
    };
    // The overwrite flag replaces files without asking the delegate. Without the flag, the
    // delegate's answer decides. With no delegate, the file is replaced.
    const Case cases[] = {
        {true, std::make_shared<Answer>(false), "new", false},
        {false, std::make_shared<Answer>(false), "old", true},
        {false, std::make_shared<Answer>(true), "new", true},
        {false, nullptr, "new", false},
    };
    for (const Case& c : cases) {
        // Reset to "old" before every case, since earlier cases replace it.
        kvtest::writeFile(out + "/a.txt", "old");
        zip.setDelegate(c.delegate);
        // Declining to overwrite still counts as success.
        EXPECT_TRUE(zip.ZipFileTo(out, c.overwrite));
        EXPECT_EQ(kvtest::readFile(out + "/a.txt"), c.expected);
        if (c.delegate) {
            EXPECT_EQ(c.delegate->asked.size(), c.asked ? 1u : 0u);
        }
    }
}

TEST_F(ZipUnpack, ADamagedEntryLeavesNoFileBehind) {
    std::string bytes = kvtest::readFile(writeBook({{"a.txt", kvtest::noise(2000, 4), false}}));
    // The first entry's local header is at offset 0. Its stored data gets one bit flipped 500
    // bytes in.
    bytes[dataOffset(bytes, 0) + 500] ^= 1;
    kvtest::writeFile(docs("bad.zip"), bytes);
    korvane::ZipPageArchive zip;
    zip.ZipOpenFile(docs("bad.zip"));
    EXPECT_FALSE(zip.ZipFileTo(docs("out"), true));
    EXPECT_FALSE(fs::exists(docs("out/a.txt")));
    // Neither the finished file nor the partly written one may remain.
    EXPECT_FALSE(fs::exists(docs("out/a.txt.unzip-part")));
}

TEST_F(ZipPageArchiveTest, WrittenArchivesReadBack) {
    kvtest::writeFile(docs("p1.png"), kvtest::text(30000, 1));
    kvtest::writeFile(docs("p2.png"), kvtest::noise(3000, 2));
    {
        korvane::ZipPageArchive writer;
        ASSERT_TRUE(writer.CreateZipFile2(docs("made.cbz")));
        EXPECT_TRUE(writer.addFileToZip(docs("p2.png"), "b/2.png"));
        EXPECT_TRUE(writer.addFileToZip(docs("p1.png"), "a/1.png"));
        // A missing source file fails on its own, and the archive still closes well.
        EXPECT_FALSE(writer.addFileToZip(docs("missing.png"), "c.png"));
        EXPECT_TRUE(writer.CloseZipFile2());
    }
    korvane::ZipPageArchive zip(docs("made.cbz"));
    ASSERT_EQ(zip.ZipGetNumImages(), 2);
    // a/1.png was added second but is page 0, because pages are in name order.
    EXPECT_EQ(asString(zip.ZipFileWithIndex(0)), kvtest::text(30000, 1));
    EXPECT_EQ(asString(zip.ZipFileWithIndex(1)), kvtest::noise(3000, 2));
    std::string listing;
    // unzip -Z -T lists the entries with sortable decimal times. An exit code of 0 also shows that
    // unzip accepts the archive.
    ASSERT_EQ(kvtest::runCommand("unzip -Z -T '" + docs("made.cbz") + "' 2>&1", &listing), 0) << listing;
    // The entries carry today's date.
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    const std::string year = std::to_string(local.tm_year + 1900);
    EXPECT_NE(listing.find(year), std::string::npos) << listing;
}

}  // namespace
