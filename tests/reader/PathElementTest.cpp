// File order: paths split into folder, name and extension, and sorted as a reader expects.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "reader/PathElement.h"

using korvane::PathElement;

// The extension is what follows the last dot, so archive.tar.gz keeps archive.tar as its name; a
// leading or trailing dot gives no extension and stays in the name.
TEST(PathElement, SplitsAPath) {
    const struct {
        const char* path;
        const char* dir;
        const char* basename;
        const char* ext;
    } cases[] = {
        {"/Documents/Comics/Vol 1.cbz", "/Documents/Comics", "Vol 1", "cbz"},
        {"book", "", "book", ""},
        {"a/archive.tar.gz", "a", "archive.tar", "gz"},
        {"/notes.", "/", "notes.", ""},  // a trailing dot is no extension
        {".hidden", "", ".hidden", ""},
    };
    for (const auto& c : cases) {
        const PathElement e(c.path);
        EXPECT_EQ(e.path(), c.path);
        EXPECT_EQ(e.dir(), c.dir) << c.path;
        EXPECT_EQ(e.basename(), c.basename) << c.path;
        EXPECT_EQ(e.ext(), c.ext) << c.path;
    }
}

// Paths order by folder, then name, then extension, ignoring case and comparing runs of digits by
// value, so Vol 2 precedes vol 9 precedes Vol 10 and an empty extension sorts first.
TEST(PathElement, SortsByFolderThenNameThenExtension) {
    const struct {
        const char* name;
        std::vector<std::string> in, out;
    } cases[] = {
        {"names ignore case", {"C.zip", "b.zip", "A.zip"}, {"A.zip", "b.zip", "C.zip"}},
        {"numbers by value", {"Vol 10.cbz", "vol 9.cbz", "Vol 2.cbz"}, {"Vol 2.cbz", "vol 9.cbz", "Vol 10.cbz"}},
        {"numbered folders by value", {"/c/10/a.cbz", "/c/9/b.cbz"}, {"/c/9/b.cbz", "/c/10/a.cbz"}},
        {"equal names: the extension decides", {"book.cbz", "book.cbr"}, {"book.cbr", "book.cbz"}},
        {"no extension comes first", {"book.zip", "book"}, {"book", "book.zip"}},
        {"the folder first", {"/b/a.pdf", "/a/z.pdf", "/a/b.pdf"}, {"/a/b.pdf", "/a/z.pdf", "/b/a.pdf"}},
        {"the name before the extension", {"ab.c", "a.zz"}, {"a.zz", "ab.c"}},
        {"nothing", {}, {}},
    };
    for (const auto& c : cases) EXPECT_EQ(PathElement::sortPathArray(c.in), c.out) << c.name;
    // compare returns zero for paths differing only in case, and a negative or positive value when
    // the first sorts before or after the second.
    EXPECT_EQ(PathElement("x/B.pdf").compare(PathElement("x/b.PDF")), 0);
    EXPECT_LT(PathElement("a.pdf").compare(PathElement("b.pdf")), 0);
    EXPECT_GT(PathElement("b.pdf").compare(PathElement("a.pdf")), 0);
}
