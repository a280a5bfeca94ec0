#include "core/CoreTestSupport.h"
#include "core/FileUtil.h"
#include "core/PathUtils.h"

using namespace korvane;
using kvtest::readFile;
using kvtest::writeFile;
namespace fs = std::filesystem;

class FileUtilTest : public kvtest::HomeTest {
protected:
    // A book with its information folder and its cache folder.
    void makeBook(const std::string& rel, const std::string& content = "book") {
        writeFile(docs(rel), content);
        writeFile(getContentsInfoPath("/" + rel) + "/property.plist", "info:" + rel);
        writeFile(*getCacheDirectoryOfPath(docs(rel)) + "/f0.1", "cache:" + rel);
    }
};

TEST_F(FileUtilTest, MoveFileRules) {
    writeFile(docs("a.pdf"), "A");
    std::string moved = "stale";
    EXPECT_FALSE(FileUtil::moveFile(docs("missing.pdf"), docs("b.pdf"), false, &moved));
    EXPECT_EQ(moved, "");
    EXPECT_FALSE(FileUtil::moveFile(docs("a.pdf"), docs("a.pdf"), true, &moved));

    // Without overwrite a taken name becomes a free one; parents are created.
    writeFile(docs("sub/a.pdf"), "old");
    ASSERT_TRUE(FileUtil::moveFile(docs("a.pdf"), docs("sub/a.pdf"), false, &moved));
    EXPECT_EQ(moved, docs("sub/a - 1.pdf"));
    EXPECT_EQ(readFile(docs("sub/a.pdf")), "old");

    // With overwrite the old item is replaced.
    ASSERT_TRUE(FileUtil::moveFile(docs("sub/a - 1.pdf"), docs("deep/er/a.pdf"), true, &moved));
    writeFile(docs("b.pdf"), "B");
    ASSERT_TRUE(FileUtil::moveFile(docs("b.pdf"), docs("deep/er/a.pdf"), true, &moved));
    EXPECT_EQ(readFile(docs("deep/er/a.pdf")), "B");
}

TEST_F(FileUtilTest, MoveIntoFolderCarriesInformationAndCache) {
    makeBook("Comics/x.cbz");
    fs::create_directories(docs("Done"));
    std::string moved;
    ASSERT_TRUE(FileUtil::moveFileAndDirectoryWithCache(docs("Comics/x.cbz"), docs("Done"), &moved));
    EXPECT_EQ(moved, docs("Done/x.cbz"));
    EXPECT_EQ(readFile(getContentsInfoPath("/Done/x.cbz") + "/property.plist"), "info:Comics/x.cbz");
    EXPECT_EQ(readFile(*getCacheDirectoryOfPath(moved) + "/f0.1"), "cache:Comics/x.cbz");
    EXPECT_FALSE(fs::exists(getContentsInfoPath("/Comics/x.cbz")));
    EXPECT_FALSE(fs::exists(*getCacheDirectoryOfPath(docs("Comics/x.cbz"))));

    // A taken name gets " - 1", and its companions follow that name; a stale information folder
    // at the new place is replaced.
    makeBook("Comics/x.cbz", "second");
    writeFile(getContentsInfoPath("/Done/x - 1.cbz") + "/property.plist", "stale");
    ASSERT_TRUE(FileUtil::moveFileAndDirectoryWithCache(docs("Comics/x.cbz"), docs("Done"), &moved));
    EXPECT_EQ(moved, docs("Done/x - 1.cbz"));
    EXPECT_EQ(readFile(moved), "second");
    EXPECT_EQ(readFile(getContentsInfoPath("/Done/x - 1.cbz") + "/property.plist"), "info:Comics/x.cbz");
    EXPECT_EQ(readFile(docs("Done/x.cbz")), "book");
}

TEST_F(FileUtilTest, RenameAndRemove) {
    makeBook("a.pdf");
    writeFile(docs("taken.pdf"), "t");
    EXPECT_FALSE(FileUtil::renameFileAndDirectoryWithCache(docs("a.pdf"), docs("taken.pdf")));
    EXPECT_EQ(readFile(docs("taken.pdf")), "t");

    ASSERT_TRUE(FileUtil::renameFileAndDirectoryWithCache(docs("a.pdf"), docs("b.pdf")));
    EXPECT_EQ(readFile(getContentsInfoPath("/b.pdf") + "/property.plist"), "info:a.pdf");
    EXPECT_TRUE(fs::exists(*getCacheDirectoryOfPath(docs("b.pdf")) + "/f0.1"));

    fnd::Error error;
    ASSERT_TRUE(FileUtil::removeFileAndDirectoryWithCache(docs("b.pdf"), &error));
    EXPECT_FALSE(fs::exists(docs("b.pdf")));
    EXPECT_FALSE(fs::exists(getContentsInfoPath("/b.pdf")));
    EXPECT_FALSE(fs::exists(*getCacheDirectoryOfPath(docs("b.pdf"))));

    EXPECT_FALSE(FileUtil::removeFileAndDirectoryWithCache(docs("never.pdf"), &error));
    EXPECT_FALSE(error.domain.empty());
}

TEST_F(FileUtilTest, CreateDirectoryAppendsNumbers) {
    std::string created;
    ASSERT_TRUE(FileUtil::createDirectory(docs("New Folder"), &created));
    EXPECT_EQ(created, docs("New Folder"));
    ASSERT_TRUE(FileUtil::createDirectory(docs("New Folder"), &created));
    EXPECT_EQ(created, docs("New Folder1"));
    ASSERT_TRUE(FileUtil::createDirectory(docs("New Folder"), &created));
    EXPECT_EQ(created, docs("New Folder2"));
    ASSERT_TRUE(FileUtil::createDirectory(docs("p/q/r"), &created));
    EXPECT_TRUE(isDirectoryAtPath(docs("p/q/r")));
}
