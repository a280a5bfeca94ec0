// The RAR page source on damaged, encrypted and changing input.
#include <gtest/gtest.h>

#include <filesystem>
#include <random>

#include "engine/EngineTestSupport.h"
#include "engine/RarPageArchive.h"
#include "support/RarWriter.h"

namespace fs = std::filesystem;

namespace {

using kvtest::asString;

class RarPageArchiveTest : public kvtest::EngineTest {
protected:
    std::vector<kvtest::RarEntry> threePages() {
        return {{"a.jpg", kvtest::noise(3000, 1)}, {"b.jpg", kvtest::noise(5000, 2)}, {"c.jpg", kvtest::noise(4000, 3)}};
    }
};

TEST_F(RarPageArchiveTest, UnreadableArchivesReportFailureAndHaveNoPages) {
    kvtest::writeFile(docs("garbage.cbr"), kvtest::noise(5000, 9));
    kvtest::writeFile(docs("empty.cbr"), "");
    kvtest::writeFile(docs("marker.cbr"), std::string("Rar!\x1a\x07\x00", 7));
    kvtest::writeFile(docs("locked4.cbr"), kvtest::makeRar4(threePages(), {.encryptedHeaders = true}));
    kvtest::writeFile(docs("locked5.cbr"), kvtest::makeRar5(threePages(), {.encryptedHeaders = true}));
    for (const char* name : {"garbage.cbr", "empty.cbr", "marker.cbr", "locked4.cbr", "locked5.cbr", "missing.cbr"}) {
        SCOPED_TRACE(name);
        korvane::RarPageArchive rar;
        EXPECT_FALSE(rar.RarOpenFile(docs(name)));
        EXPECT_EQ(rar.RarGetNumImages(), 0);
        EXPECT_FALSE(rar.RarFileWithIndex(0));
    }
}

TEST_F(RarPageArchiveTest, EncryptedEntriesAreListedButGiveNoBytes) {
    auto entries = threePages();
    entries[1].encrypted = true;  // marked encrypted; the data itself is plain
    for (const std::string& bytes : {kvtest::makeRar4(entries), kvtest::makeRar5(entries)}) {
        kvtest::writeFile(docs("book.cbr"), bytes);
        korvane::RarPageArchive rar;
        ASSERT_TRUE(rar.RarOpenFile(docs("book.cbr")));
        ASSERT_EQ(rar.RarGetNumImages(), 3);
        EXPECT_FALSE(rar.RarFileWithIndex(1));
        EXPECT_EQ(asString(rar.RarFileWithIndex(0)), entries[0].data);
        EXPECT_EQ(asString(rar.RarFileWithIndex(2)), entries[2].data);
    }
}

// An entry that promises more than the archive holds gives no page, never a padded buffer.
TEST_F(RarPageArchiveTest, DeclaredSizesBeyondTheDataGiveNoPage) {
    auto entries = threePages();
    entries[2].declaredSize = 400000;
    entries[1].declaredSize = 300ull << 20;  // beyond what one page may take
    for (const std::string& bytes : {kvtest::makeRar4(entries), kvtest::makeRar5(entries)}) {
        kvtest::writeFile(docs("book.cbr"), bytes);
        korvane::RarPageArchive rar;
        rar.RarOpenFile(docs("book.cbr"));
        for (int page = 0; page < rar.RarGetNumImages(); ++page) {
            auto got = rar.RarFileWithIndex(page);
            const auto& name = rar.fileNameList()[static_cast<std::size_t>(page)].name;
            if (name == "a.jpg")
                EXPECT_EQ(asString(got), entries[0].data);
            else
                EXPECT_FALSE(got) << name;
        }
    }
}

// Cut or flipped archives: every page that comes back is exactly its entry's bytes.
TEST_F(RarPageArchiveTest, CutOrFlippedArchivesNeverGiveWrongBytes) {
    const auto entries = threePages();
    for (const std::string& clean : {kvtest::makeRar4(entries), kvtest::makeRar5(entries)}) {
        std::mt19937 rng(11);
        std::vector<std::string> variants;
        for (std::size_t cut = 0; cut < clean.size(); cut += 499) variants.push_back(clean.substr(0, cut));
        for (int i = 0; i < 200; ++i) {
            std::string v = clean;
            v[rng() % v.size()] ^= static_cast<char>(1u << (rng() % 8));
            variants.push_back(v);
        }
        int pagesRead = 0;
        for (std::size_t n = 0; n < variants.size(); ++n) {
            kvtest::writeFile(docs("variant.cbr"), variants[n]);
            korvane::RarPageArchive rar;
            rar.RarOpenFile(docs("variant.cbr"));
            for (int page = 0; page < rar.RarGetNumImages(); ++page) {
                auto bytes = rar.RarFileWithIndex(page);
                if (!bytes) continue;
                const int index = rar.fileNameList()[static_cast<std::size_t>(page)].index;
                ASSERT_GE(index, 0);
                ASSERT_LT(index, 3);
                ASSERT_EQ(asString(bytes), entries[static_cast<std::size_t>(index)].data) << "variant " << n;
                ++pagesRead;
            }
        }
        EXPECT_GT(pagesRead, 0);
    }
}

// A cut archive keeps the pages before the cut; the page cut short is not handed out.
TEST_F(RarPageArchiveTest, ATruncatedArchiveKeepsTheWholePagesBeforeTheCut) {
    const auto entries = threePages();
    const std::string clean = kvtest::makeRar4(entries);
    kvtest::writeFile(docs("cut.cbr"), clean.substr(0, clean.size() - 2000));
    korvane::RarPageArchive rar;
    ASSERT_TRUE(rar.RarOpenFile(docs("cut.cbr")));
    ASSERT_GE(rar.RarGetNumImages(), 2);
    EXPECT_EQ(asString(rar.RarFileWithIndex(0)), entries[0].data);
    EXPECT_EQ(asString(rar.RarFileWithIndex(1)), entries[1].data);
    EXPECT_FALSE(rar.RarFileWithIndex(2));
}

// The archive is opened anew for every page: when it changed since it was listed, a page whose
// entry moved gives nothing rather than another entry's bytes.
TEST_F(RarPageArchiveTest, AnArchiveChangedAfterListingNeverGivesAnotherPagesBytes) {
    auto entries = threePages();
    kvtest::writeFile(docs("book.cbr"), kvtest::makeRar5(entries));
    korvane::RarPageArchive rar;
    ASSERT_TRUE(rar.RarOpenFile(docs("book.cbr")));
    std::swap(entries[0], entries[2]);  // c.jpg now first, a.jpg last
    kvtest::writeFile(docs("book.cbr"), kvtest::makeRar5(entries));
    EXPECT_FALSE(rar.RarFileWithIndex(0));  // a.jpg was at index 0
    EXPECT_EQ(asString(rar.RarFileWithIndex(1)), entries[1].data);  // b.jpg did not move
    EXPECT_FALSE(rar.RarFileWithIndex(2));
}

TEST_F(RarPageArchiveTest, CloseForgetsPathAndPages) {
    kvtest::writeFile(docs("book.cbr"), kvtest::makeRar4(threePages()));
    korvane::RarPageArchive rar;
    ASSERT_TRUE(rar.RarOpenFile(docs("book.cbr")));
    EXPECT_EQ(rar.path(), docs("book.cbr"));
    EXPECT_TRUE(rar.RarCloseFile());
    EXPECT_EQ(rar.path(), "");
    EXPECT_EQ(rar.RarGetNumImages(), 0);
    EXPECT_FALSE(rar.RarFileWithIndex(0));
    EXPECT_TRUE(rar.RarFileTo(docs("out"), true));
    EXPECT_FALSE(fs::exists(docs("out")));
}

// Extraction goes to memory: nothing is left in the caches folder or beside the archive.
TEST_F(RarPageArchiveTest, PagesAreExtractedWithoutTemporaryFiles) {
    kvtest::writeFile(docs("book.cbr"), kvtest::makeRar4(threePages(), {.solid = true}));
    korvane::RarPageArchive rar;
    ASSERT_TRUE(rar.RarOpenFile(docs("book.cbr")));
    for (int page = 2; page >= 0; --page) ASSERT_TRUE(rar.RarFileWithIndex(page));
    EXPECT_TRUE(fs::is_empty(home / "Library" / "Caches"));
    std::vector<std::string> names;
    for (auto& e : fs::directory_iterator(docs(""))) names.push_back(e.path().filename());
    EXPECT_EQ(names, std::vector<std::string>{"book.cbr"});
}

}  // namespace
