// Both archive page sources over the same set of entries: which entries are pages, in which
// order, and that every page comes back byte for byte, read in any order.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "engine/EngineTestSupport.h"
#include "engine/RarPageArchive.h"
#include "engine/ZipPageArchive.h"
#include "support/JpegWriter.h"
#include "support/RarWriter.h"

namespace {

using kvtest::asString;

// isCompressedRar depends on this order: every value from Rar4Compressed onward counts as a
// compressed RAR. A new value placed after it would be treated as compressed too.
enum class Format {
    ZipStored, ZipDeflated, Rar4, Rar4Solid, Rar4Volumes, Rar5, Rar5Solid,
    Rar4Compressed, Rar4SolidCompressed, Rar4VolumesCompressed, Rar5Compressed, Rar5SolidCompressed,
};

// The result becomes each instantiated test's name suffix. "?" is returned only for a value that
// the switch does not list.
const char* formatName(Format f) {
    switch (f) {
        case Format::ZipStored: return "ZipStored";
        case Format::ZipDeflated: return "ZipDeflated";
        case Format::Rar4: return "Rar4";
        case Format::Rar4Solid: return "Rar4Solid";
        case Format::Rar4Volumes: return "Rar4Volumes";
        case Format::Rar5: return "Rar5";
        case Format::Rar5Solid: return "Rar5Solid";
        case Format::Rar4Compressed: return "Rar4Compressed";
        case Format::Rar4SolidCompressed: return "Rar4SolidCompressed";
        case Format::Rar4VolumesCompressed: return "Rar4VolumesCompressed";
        case Format::Rar5Compressed: return "Rar5Compressed";
        case Format::Rar5SolidCompressed: return "Rar5SolidCompressed";
    }
    return "?";
}

// This compares enum positions, so it holds only while all compressed RAR values stay after
// Rar4Compressed.
bool isCompressedRar(Format f) { return f >= Format::Rar4Compressed; }

bool isZip(Format f) { return f == Format::ZipStored || f == Format::ZipDeflated; }

struct Item {
    std::string name;  // a trailing "/" marks a folder
    std::string data;
};

// The entries, in archive order, that the rules have to sort out.
std::vector<Item> bookEntries() {
    // Each entry's position in this list is its archive index, the number that kExpectedPages
    // pairs with a name; for example "1.jpg" is index 2. Of the 13 entries, the folder, the
    // __MACOSX shadow, ".thumb.jpg", "notes.txt" and the empty "cover.jpg" are expected to be left
    // out, which leaves 8 pages.
    return {
        {"10.jpg", kvtest::noise(70000, 1)},        // larger than one read chunk
        {"2.jpg", kvtest::text(5000, 2)},
        {"1.jpg", kvtest::noise(300, 3)},
        {"Ch1/B.png", kvtest::text(140000, 4)},
        {"dir/", ""},                               // a folder counts in the index, not as a page
        {"ch1/a.png", kvtest::noise(1, 5)},
        {"__MACOSX/._01.jpg", kvtest::noise(90, 6)},  // resource-fork shadow
        {".thumb.jpg", kvtest::noise(90, 7)},
        {"notes.txt", kvtest::text(800, 8)},
        {"cover.jpg", ""},                          // empty: not a page
        {"\xe3\x83\x9a\xe3\x83\xbc\xe3\x82\xb8.jpg", kvtest::noise(500, 9)},  // a Japanese name is a page too
        {"Extra.JPEG", kvtest::noise(20000, 10)},
        {"scan.tif", kvtest::noise(64, 11)},
    };
}

// Page order with each page's archive index: numbers by value, case ignored, folders included.
const std::vector<std::pair<std::string, int>> kExpectedPages = {
    {"1.jpg", 2},     {"2.jpg", 1},     {"10.jpg", 0},
    {"ch1/a.png", 5}, {"Ch1/B.png", 3}, {"Extra.JPEG", 11},
    {"scan.tif", 12}, {"\xe3\x83\x9a\xe3\x83\xbc\xe3\x82\xb8.jpg", 10},
};

// A page source of either kind behind one face.
struct Source {
    // open fills exactly one of zip and rar. Every accessor uses zip when it is set and rar
    // otherwise.
    std::unique_ptr<korvane::ZipPageArchive> zip;
    std::unique_ptr<korvane::RarPageArchive> rar;
    // Holds the result of the open call. Tests that need a readable archive assert it first.
    bool opened = false;

    int count() const { return zip ? zip->ZipGetNumImages() : rar->RarGetNumImages(); }
    // Returns an empty optional for an index outside the pages, as
    // IndexesOutsideThePagesGiveNothing checks.
    std::optional<fnd::Data> page(int i) { return zip ? zip->ZipFileWithIndex(i) : rar->RarFileWithIndex(i); }
    // Gives (name, archive index) pairs in page order. The zip list calls the name field filename
    // and the rar list calls it name.
    std::vector<std::pair<std::string, int>> listing() const {
        std::vector<std::pair<std::string, int>> out;
        if (zip)
            for (auto& m : zip->fileNameList()) out.push_back({m.filename, m.index});
        else
            for (auto& m : rar->fileNameList()) out.push_back({m.name, m.index});
        return out;
    }
};

class ArchivePageOrder : public kvtest::EngineTest, public ::testing::WithParamInterface<Format> {
protected:
    // Writes the items in the parameter's format and opens a page source on it.
    Source open(const std::vector<Item>& items) {
        const Format f = GetParam();
        Source s;
        // ZIP entries are always marked as having UTF-8 names, and they are deflated only for
        // ZipDeflated.
        if (isZip(f)) {
            std::vector<kvtest::ZipEntry> entries;
            for (const Item& it : items)
                entries.push_back({it.name, it.data, f == Format::ZipDeflated, /*utf8Name=*/true});
            const std::string path = docs("book.cbz");
            kvtest::writeZip(path, entries);
            s.zip = std::make_unique<korvane::ZipPageArchive>();
            s.opened = s.zip->ZipOpenFile(path);
            return s;
        }
        std::vector<kvtest::RarEntry> entries;
        for (const Item& it : items) {
            kvtest::RarEntry e;
            // A RAR entry carries its folder flag separately, so a trailing "/" sets directory and
            // is stripped from the name: "dir/" becomes the directory "dir". The emptiness check
            // keeps back() off an empty name.
            e.directory = !it.name.empty() && it.name.back() == '/';
            e.name = e.directory ? it.name.substr(0, it.name.size() - 1) : it.name;
            e.data = it.data;
            e.compressed = isCompressedRar(f);
            entries.push_back(e);
        }
        std::string path = docs("book.cbr");
        // Each writer call is chosen by format. The Rar4 writers are always asked for unicode
        // names, while the Rar5 writers take no such option.
        switch (f) {
            case Format::Rar4:
            case Format::Rar4Compressed: kvtest::writeFile(path, kvtest::makeRar4(entries, {.unicodeNames = true})); break;
            case Format::Rar4Solid:
            case Format::Rar4SolidCompressed:
                kvtest::writeFile(path, kvtest::makeRar4(entries, {.solid = true, .unicodeNames = true}));
                break;
            case Format::Rar4Volumes:
            case Format::Rar4VolumesCompressed: {
                // Each returned volume is written as book.partN.rar, counting N from 1. The source
                // is then opened on part 1.
                auto volumes = kvtest::makeRar4Volumes(entries, 50000, /*newNaming=*/true);
                for (std::size_t i = 0; i < volumes.size(); ++i)
                    kvtest::writeFile(docs("book.part" + std::to_string(i + 1) + ".rar"), volumes[i]);
                path = docs("book.part1.rar");
                break;
            }
            case Format::Rar5:
            case Format::Rar5Compressed: kvtest::writeFile(path, kvtest::makeRar5(entries)); break;
            case Format::Rar5Solid:
            case Format::Rar5SolidCompressed: kvtest::writeFile(path, kvtest::makeRar5(entries, {.solid = true})); break;
            // This is reached only by the ZIP formats, and those already returned above.
            default: break;
        }
        s.rar = std::make_unique<korvane::RarPageArchive>();
        s.opened = s.rar->RarOpenFile(path);
        return s;
    }
};

TEST_P(ArchivePageOrder, ListsImageEntriesInNameOrderWithTheirArchiveIndex) {
    Source s = open(bookEntries());
    ASSERT_TRUE(s.opened);
    EXPECT_EQ(s.listing(), kExpectedPages);
    EXPECT_EQ(s.count(), static_cast<int>(kExpectedPages.size()));
}

TEST_P(ArchivePageOrder, EveryPageIsByteIdenticalInAnyReadingOrder) {
    const auto items = bookEntries();
    Source s = open(items);
    ASSERT_TRUE(s.opened);
    // Looks up the page's archive index in kExpectedPages, checks that the item at that index has
    // the expected name, and returns its bytes.
    auto expected = [&](int page) {
        const auto& [name, index] = kExpectedPages[static_cast<std::size_t>(page)];
        EXPECT_EQ(items[static_cast<std::size_t>(index)].name, name);
        return items[static_cast<std::size_t>(index)].data;
    };
    std::vector<int> order(kExpectedPages.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = static_cast<int>(i);
    // Forward, backward, shuffled, and the same page twice in a row.
    std::vector<int> reads = order;
    reads.insert(reads.end(), order.rbegin(), order.rend());
    std::shuffle(order.begin(), order.end(), std::mt19937(42));
    reads.insert(reads.end(), order.begin(), order.end());
    reads.push_back(order.back());
    for (int page : reads) {
        SCOPED_TRACE("page " + std::to_string(page));
        EXPECT_EQ(asString(s.page(page)), expected(page));
    }
}

TEST_P(ArchivePageOrder, IndexesOutsideThePagesGiveNothing) {
    Source s = open(bookEntries());
    ASSERT_TRUE(s.opened);
    // Each of these must give no data: one below the first page, exactly one past the last,
    // further past, and both int extremes.
    for (int i : {-1, s.count(), s.count() + 1, INT32_MIN, INT32_MAX}) EXPECT_FALSE(s.page(i)) << i;
}

// opened is not asserted here, so the test requires only that count is 0 and that page 0 gives
// nothing. A text file, a folder and an empty PNG supply no page.
TEST_P(ArchivePageOrder, AnArchiveWithoutImagesOpensWithNoPages) {
    Source s = open({{"readme.txt", "hello"}, {"folder/", ""}, {"empty.png", ""}});
    EXPECT_EQ(s.count(), 0);
    EXPECT_FALSE(s.page(0));
}

TEST_P(ArchivePageOrder, NamesEqualButForCaseFollowByteOrderWhateverTheArchiveOrder) {
    Source s = open({{"b.jpg", "third"}, {"a.jpg", "second"}, {"A.jpg", "first"}});
    ASSERT_TRUE(s.opened);
    // Because "A" (0x41) sorts before "a" (0x61), the listing is A.jpg, a.jpg, b.jpg, while their
    // archive indexes run 2, 1, 0.
    EXPECT_EQ(s.listing(), (std::vector<std::pair<std::string, int>>{{"A.jpg", 2}, {"a.jpg", 1}, {"b.jpg", 0}}));
    EXPECT_EQ(asString(s.page(0)), "first");
    EXPECT_EQ(asString(s.page(1)), "second");
}

// Each row is one book: its entry names in archive order, and the page order expected.
TEST_P(ArchivePageOrder, PagesFollowTheNamesAsPeopleReadThem) {
    struct Book {
        const char* what;
        std::vector<std::string> names;
        std::vector<std::string> pages;
    };
    // In the padded-or-not row, the same number falls back to byte order, and '0' (0x30) comes
    // before '1' (0x31), so "01.jpg" comes first.
    const std::vector<Book> books = {
        {"numbers by value", {"10.jpg", "9.jpg", "100.jpg", "1.jpg", "11.jpg"},
         {"1.jpg", "9.jpg", "10.jpg", "11.jpg", "100.jpg"}},
        {"zero-padded names keep their text order", {"003.jpg", "010.jpg", "001.jpg", "100.jpg", "002.jpg"},
         {"001.jpg", "002.jpg", "003.jpg", "010.jpg", "100.jpg"}},
        {"prefix, case and number", {"Page10.png", "page2.png", "PAGE1.png", "page1a.png"},
         {"PAGE1.png", "page1a.png", "page2.png", "Page10.png"}},
        {"folders by number first", {"vol10/p1.jpg", "vol2/p10.jpg", "vol2/p9.jpg", "Vol1/p1.jpg"},
         {"Vol1/p1.jpg", "vol2/p9.jpg", "vol2/p10.jpg", "vol10/p1.jpg"}},
        {"digits before letters", {"credits.jpg", "2.jpg", "cover.jpg", "1.jpg"},
         {"1.jpg", "2.jpg", "cover.jpg", "credits.jpg"}},
        {"full-width digits by value",
         {"\xe7\xac\xac\xef\xbc\x91\xef\xbc\x90\xe8\xa9\xb1.jpg", "\xe7\xac\xac\xef\xbc\x92\xe8\xa9\xb1.jpg"},
         {"\xe7\xac\xac\xef\xbc\x92\xe8\xa9\xb1.jpg", "\xe7\xac\xac\xef\xbc\x91\xef\xbc\x90\xe8\xa9\xb1.jpg"}},
        {"same number, padded or not: byte order", {"1.jpg", "01.jpg"}, {"01.jpg", "1.jpg"}},
    };
    for (const Book& book : books) {
        SCOPED_TRACE(book.what);
        std::vector<Item> items;
        // Each page's content names its entry, so a read that returns the wrong entry shows up in
        // the final comparison.
        for (const std::string& name : book.names) items.push_back({name, "bytes of " + name});
        Source s = open(items);
        ASSERT_TRUE(s.opened);
        std::vector<std::string> pages;
        for (const auto& [name, index] : s.listing()) {
            // The archive index of each listed page must point back to the same name in the book's
            // input list.
            EXPECT_EQ(book.names[static_cast<std::size_t>(index)], name);
            pages.push_back(name);
        }
        EXPECT_EQ(pages, book.pages);
        ASSERT_FALSE(pages.empty());
        // Reads the last page to check that its bytes belong to the last name in the listing.
        EXPECT_EQ(asString(s.page(static_cast<int>(pages.size()) - 1)), "bytes of " + pages.back());
    }
}

// Every Format value runs every TEST_P above. The lambda turns the parameter into the test name
// through formatName.
INSTANTIATE_TEST_SUITE_P(Formats, ArchivePageOrder,
                         ::testing::Values(Format::ZipStored, Format::ZipDeflated, Format::Rar4, Format::Rar4Solid,
                                           Format::Rar4Volumes, Format::Rar5, Format::Rar5Solid, Format::Rar4Compressed,
                                           Format::Rar4SolidCompressed, Format::Rar4VolumesCompressed,
                                           Format::Rar5Compressed, Format::Rar5SolidCompressed),
                         [](const auto& info) { return std::string(formatName(info.param)); });

// A comic of compressed JPEG pages, as packers write them: folder names in another case, a hidden
// file, an upper-case extension. Each page a different picture, so a mix-up shows.
class CompressedRarPages : public kvtest::EngineTest {};

TEST_F(CompressedRarPages, JpegPagesListInOrderAndComeBackWhole) {
    // ".hidden.jpg" is expected to be left out, while "Cover.JPG" with its upper-case extension
    // stays. "V1/1.jpg" lists first despite its folder's different case, giving archive indexes 2,
    // 1, 0, 4.
    const std::vector<std::string> names = {"v1/10.jpg", "v1/2.jpg", "V1/1.jpg", "v1/.hidden.jpg", "v1/Cover.JPG"};
    std::vector<std::string> jpegs;
    // Widths 600, 608, 616 and so on give each JPEG different bytes, so two pages cannot compare
    // equal by chance.
    for (std::size_t i = 0; i < names.size(); ++i) jpegs.push_back(kvtest::flatGreyJpeg(600 + 8 * static_cast<int>(i), 900));
    // Both passes write to the same file name, so the second pass replaces the RAR 4 file with a
    // RAR 5 one.
    for (bool five : {false, true}) {
        SCOPED_TRACE(five ? "rar5" : "rar4");
        std::vector<kvtest::RarEntry> entries;
        for (std::size_t i = 0; i < names.size(); ++i) {
            entries.push_back({names[i], jpegs[i]});
            entries.back().compressed = true;
        }
        kvtest::writeFile(docs("pages.cbr"), five ? kvtest::makeRar5(entries) : kvtest::makeRar4(entries));

        korvane::RarPageArchive rar;
        ASSERT_TRUE(rar.RarOpenFile(docs("pages.cbr")));
        std::vector<std::pair<std::string, int>> listing;
        for (auto& m : rar.fileNameList()) listing.push_back({m.name, m.index});
        EXPECT_EQ(listing, (std::vector<std::pair<std::string, int>>{
                               {"V1/1.jpg", 2}, {"v1/2.jpg", 1}, {"v1/10.jpg", 0}, {"v1/Cover.JPG", 4}}));
        // Reads pages out of order, so each read has to find its entry and not rely on the
        // previous read's position.
        for (int page : {3, 0, 2, 1}) {
            auto bytes = rar.RarFileWithIndex(page);
            ASSERT_TRUE(bytes) << page;
            // The expected bytes are those of the JPEG at the archive index that the listing gives
            // for this page.
            EXPECT_EQ(asString(bytes), jpegs[static_cast<std::size_t>(listing[static_cast<std::size_t>(page)].second)])
                << page;
        }
    }
}

// A text file beside one picture, in folders named with backslashes: one page.
TEST_F(CompressedRarPages, ABookOfOnePictureHasOnePage) {
    const std::string jpeg = kvtest::flatGreyJpeg(640, 480);
    std::vector<kvtest::RarEntry> entries = {{"testContent\\hello.txt", "Hello, this is the text of the first file"},
                                             {"testContent\\pug.jpg", jpeg}};
    for (auto& e : entries) e.compressed = true;
    // windowsHost writes the archive as if made on Windows. The listed name then uses "/" where
    // the entry's name had "\\".
    kvtest::writeFile(docs("one.cbr"), kvtest::makeRar4(entries, {.windowsHost = true}));
    korvane::RarPageArchive rar;
    ASSERT_TRUE(rar.RarOpenFile(docs("one.cbr")));
    ASSERT_EQ(rar.RarGetNumImages(), 1);
    EXPECT_EQ(rar.fileNameList()[0].name, "testContent/pug.jpg");
    // The text file is entry 0, so the only page is archive index 1 and is read as page 0.
    EXPECT_EQ(rar.fileNameList()[0].index, 1);
    EXPECT_EQ(asString(rar.RarFileWithIndex(0)), jpeg);
}

}  // namespace
