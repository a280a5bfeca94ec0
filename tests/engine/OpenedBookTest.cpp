// The book as one open of the reader reads it: listed and counted once for every page made and
// every page count of its path while it is kept, read afresh once the file changes or the open
// is over.
#include <gtest/gtest.h>

#include "core/FileInfo.h"
#include "core/WorkTally.h"
#include "engine/CacheTestSupport.h"
#include "engine/EngineTestSupport.h"
#include "engine/ImageLoader.h"
#include "engine/OpenedBook.h"
#include "fnd/Log.h"
#include "gfx/Image.h"
#include "support/RarWriter.h"
#include "support/TestSupport.h"

using korvane::FileInfo;
using korvane::ImageLoader;
using korvane::OpenedBook;
using korvane::WorkTally;

namespace openedbooktest {

inline std::string colourJpeg(int width, int height) {
    const fnd::Data jpeg = gfx::Image::filled(width, height, 0xFF3366AA, 1)->encodeJPEG(0.9);
    return std::string(jpeg.begin(), jpeg.end());
}

inline void writeArchive(const std::string& path, int pages, int width) {
    std::vector<kvtest::ZipEntry> zip;
    std::vector<kvtest::RarEntry> rar;
    for (int i = 0; i < pages; ++i) {
        zip.push_back({fnd::format("p%03d.jpg", i), colourJpeg(width, 90)});
        rar.push_back({fnd::format("p%03d.jpg", i), colourJpeg(width, 90)});
    }
    if (path.ends_with(".cbz")) kvtest::writeZip(path, zip);
    else kvtest::writeFile(path, kvtest::makeRar4(rar));
}

// The page made from the book itself (no cache file), and its pixel width.
inline int madePageWidth(const std::string& path, int page) {
    auto loader = ImageLoader::initWithPath(path, page, ImageLoader::kSizeFullPage);
    const gfx::ImagePtr image = loader ? loader->createImage() : nullptr;
    return image ? image->pixelWidth() : 0;
}

class OpenedBookTest : public kvtest::CacheTest {};

}  // namespace openedbooktest

using openedbooktest::OpenedBookTest;

TEST_F(OpenedBookTest, AnArchiveIsListedOnceWhileKeptAndAfreshWhenItChanges) {
    for (const char* name : {"book.cbz", "book.cbr"}) {
        SCOPED_TRACE(name);
        const std::string path = docs(name);
        openedbooktest::writeArchive(path, 3, 60);
        auto listings = [] { return WorkTally::total(WorkTally::kArchiveListing); };
        auto counts = [] { return WorkTally::total(WorkTally::kPageCount); };

        std::uint64_t listed = listings(), counted = counts();
        auto book = OpenedBook::open(path);
        EXPECT_EQ(book->numberOfPages(), 3);
        EXPECT_EQ(OpenedBook::current(path), book);
        for (int page = 0; page < 3; ++page) EXPECT_EQ(openedbooktest::madePageWidth(path, page), 60);
        EXPECT_EQ(FileInfo::countPagesOfDocument(path), 3);
        EXPECT_EQ(listings() - listed, 1u);
        EXPECT_EQ(counts() - counted, 1u);

        // Replaced under the open book: its pages and count come from the new file.
        openedbooktest::writeArchive(path, 5, 40);
        EXPECT_EQ(OpenedBook::current(path), nullptr);
        EXPECT_EQ(FileInfo::countPagesOfDocument(path), 5);
        EXPECT_EQ(openedbooktest::madePageWidth(path, 4), 40);

        // The open is over: nothing answers for the path any more.
        book = OpenedBook::open(path);
        EXPECT_EQ(OpenedBook::current(path), book);
        book.reset();
        EXPECT_EQ(OpenedBook::current(path), nullptr);
    }
}
