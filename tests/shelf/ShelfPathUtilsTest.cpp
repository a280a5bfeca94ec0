// Paths on the shelf compare exactly: "Comics" and "comics" are two folders; a match that
// differs in case counts only when it is the only one.
#include <gtest/gtest.h>

#include "core/ContentInfo.h"
#include "shelf/ShelfPathUtils.h"

using namespace korvane;

TEST(ShelfPathUtils, SamePathAndParentFolder) {
    EXPECT_TRUE(isSamePath("/d/Comics", "/d/Comics"));
    EXPECT_TRUE(isSamePath("/d/Comics/", "/d/Comics"));
    EXPECT_FALSE(isSamePath("/d/Comics", "/d/comics"));
    EXPECT_FALSE(isSamePath("/d/Comic", "/d/Comics"));
    EXPECT_TRUE(isSamePath("/", "/"));
    EXPECT_EQ(parentFolderOfPath("/d/Comics/a.pdf"), "/d/Comics");
    EXPECT_EQ(parentFolderOfPath("/d/Comics/"), "/d");
}

TEST(ShelfPathUtils, AnEntryIsFoundExactlyOrByItsOnlyCaseFoldedMatch) {
    std::vector<std::shared_ptr<ContentInfo>> entries = {
        ContentInfo::initWithPath("/d/a.pdf"), ContentInfo::initWithPath("/d/A.pdf"),
        ContentInfo::initWithPath("/d/Manga.cbz"), nullptr};
    struct Case {
        const char* path;
        int index;
    };
    for (const Case& c : {Case{"/d/a.pdf", 0}, Case{"/d/A.pdf", 1}, Case{"/d/A.PDF", -1}, Case{"/d/manga.CBZ", 2},
                          Case{"/d/Manga.cbz", 2}, Case{"/d/none.pdf", -1}, Case{"", -1}}) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(indexOfEntryWithPath(entries, c.path), c.index);
    }
}
