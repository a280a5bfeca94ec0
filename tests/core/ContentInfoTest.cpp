// Content entries: types, icons and sorting; every lazily read field for PDF, CBZ, CBR, folders,
// ".part" files and missing paths; reload, downloaded and rename.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/ContentInfo.h"
#include "core/FileProperty.h"
#include "core/FolderProperty.h"
#include "core/PathUtils.h"
#include "core/RecordsTestSupport.h"
#include "engine/ZipPageArchive.h"
#include "fnd/Files.h"
#include "fnd/NotificationCenter.h"
#include "gfx/Image.h"
#include "support/RarWriter.h"

using korvane::ContentInfo;
using korvane::FileProperty;
using kvtest::writeFile;
namespace fs = std::filesystem;

namespace {

// A PDF of `pages` pages with the catalog entries given, written with a correct cross-reference
// table.
std::string smallPdf(int pages, const std::string& catalogExtra = "") {
    // Objects are numbered from 1: the catalog is 1, the page tree 2 and the pages from 3, so for
    // pages = 2 the kids are "3 0 R 4 0 R " with /Count 2.
    std::vector<std::string> objects;
    std::string kids;
    for (int i = 0; i < pages; ++i) kids += std::to_string(3 + i) + " 0 R ";
    objects.push_back("<< /Type /Catalog /Pages 2 0 R " + catalogExtra + " >>");
    objects.push_back("<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages) + " >>");
    for (int i = 0; i < pages; ++i) objects.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] >>");
    // The header comes first, so the first object's offset is past it.
    std::string out = "%PDF-1.4\n";
    std::vector<std::size_t> offsets;
    for (std::size_t i = 0; i < objects.size(); ++i) {
        // Each offset is taken before its object is appended, so its cross-reference entry points
        // at the "N 0 obj" line.
        offsets.push_back(out.size());
        out += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    // The table's own offset is saved for startxref.
    const std::size_t xref = out.size();
    // The section starts at object 0 and so has one more entry than there are objects; entry 0 is
    // the free-list head.
    out += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
    char line[32];
    for (std::size_t off : offsets) {
        // Every entry is exactly 20 bytes: a 10-digit offset, space, a 5-digit generation, space,
        // "n", space and newline; the 32-byte buffer holds it.
        std::snprintf(line, sizeof line, "%010zu 00000 n \n", off);
        out += line;
    }
    // /Size counts object 0 too, matching the table; startxref gives the byte offset of the "xref"
    // keyword.
    out += "trailer\n<< /Size " + std::to_string(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
           std::to_string(xref) + "\n%%EOF\n";
    return out;
}

// A 4 x 4 grey PNG returned as a byte string so writeFile can store it.
std::string tinyPNG() {
    fnd::Data png = gfx::Image::filled(4, 4, 0xFF808080)->encodePNG();
    return std::string(png.begin(), png.end());
}

// Builds on kvtest::RecordsTest, whose home folder and docs() paths the tests use.
class ContentInfoTest : public kvtest::RecordsTest {
protected:
    // A CBZ holding these entries, written by the app's own ZIP writer.
    void writeCBZ(const std::string& path, const std::vector<std::string>& names) {
        // Each entry is staged through one scratch file, overwritten per name, then added to the
        // archive under that name.
        korvane::ZipPageArchive zip;
        ASSERT_TRUE(zip.CreateZipFile2(path));
        for (const std::string& name : names) {
            const std::string source = (home / "zip-source").string();
            // Only ".png" names get a real image; other names get plain text, so they are present
            // without being pages.
            writeFile(source, name.ends_with(".png") ? tinyPNG() : std::string("text"));
            ASSERT_TRUE(zip.addFileToZip(source, name));
        }
        ASSERT_TRUE(zip.CloseZipFile2());
    }
    void writeCBR(const std::string& path, const std::vector<std::string>& names) {
        std::vector<kvtest::RarEntry> entries;
        // Every CBR entry holds the same PNG, whatever its name.
        for (const std::string& name : names) entries.push_back({name, tinyPNG()});
        writeFile(path, kvtest::makeRar4(entries));
    }
    // fs::file_size throws for a missing path, so this is only called for items that exist.
    static std::uint64_t sizeOf(const std::string& path) { return fs::file_size(path); }
};

TEST(ContentInfoClass, TypesByName) {
    const std::pair<const char*, const char*> cases[] = {
        {"Book.CBZ", "CBZ"},      {"a.pdf", "PDF"},           {"a.PdF", "PDF"},      {"x.zip", "ZIP"},
        {"x.rar", "RAR"},         {"Vol. 2.cbr", "CBR"},      {"x.part", "part"},    {"x.pdf.part", "part"},
        {".hidden.pdf", "Unknown"}, {"notes", "Unknown"},     {"a.txt", "Unknown"},  {"", "Unknown"},
        {"/Documents/.dir/c.pdf", "PDF"}, {"/Documents/dir/.c.pdf", "Unknown"}, {"a.", "Unknown"},
    };
    // The type follows the extension with case ignored, and ".part" wins over any inner extension;
    // a name starting with a dot is Unknown whatever its extension, while a dot-named parent
    // folder does not matter.
    for (auto [name, type] : cases) EXPECT_EQ(ContentInfo::getContentType(name), type) << name;
}

TEST(ContentInfoClass, IconNamesByType) {
    const std::pair<const char*, const char*> cases[] = {
        {"PDF", "icon_pdf.png"},         {"ZIP", "icon_zip.png"},         {"CBZ", "icon_cbz.png"},
        {"RAR", "icon_rar.png"},         {"CBR", "icon_cbr.png"},         {"part", "icon_part.png"},
        {"Unknown", "icon_unknown.png"}, {"folder", "icon_folder.png"},   {"NotFound", "icon_notfound.png"},
        {"pdf", "icon_common.png"},      {"", "icon_common.png"},
    };
    // The lookup is case sensitive: lowercase "pdf" and the empty type fall back to the common
    // icon.
    for (auto [type, icon] : cases) EXPECT_EQ(ContentInfo::getFileIconName(type), icon) << type;
}

// Names as people read them: numbers by value, case ignored, equal-reading names by their bytes.
TEST(ContentInfoClass, SortingIsByNameWhateverTheKey) {
    std::vector<std::shared_ptr<ContentInfo>> entries;
    // Entries made from names alone, with no file on disk.
    for (const char* name : {"b", "a", "A", "c", "a10", "Vol 10", "a9", "vol 2"})
        entries.push_back(ContentInfo::initWithName(name));
    auto names = [](const std::vector<std::shared_ptr<ContentInfo>>& list) {
        std::vector<std::string> out;
        for (const auto& e : list) out.push_back(e->name());
        return out;
    };
    // Keys 0, 1 and 7 all give the same order: "A" before "a" because equal-reading names fall
    // back to their bytes, "a9" before "a10" by number, and "vol 2" before "Vol 10" with case
    // ignored.
    for (int key : {0, 1, 7}) {
        EXPECT_EQ(names(ContentInfo::sortContents(entries, key, false)),
                  (std::vector<std::string>{"A", "a", "a9", "a10", "b", "c", "vol 2", "Vol 10"}));
        // Descending is the exact reverse of the ascending list.
        EXPECT_EQ(names(ContentInfo::sortContents(entries, key, true)),
                  (std::vector<std::string>{"Vol 10", "vol 2", "c", "b", "a10", "a9", "a", "A"}));
    }
}

// Every field of an entry, per kind of item.
TEST_F(ContentInfoTest, EntriesAnswerEveryFieldForEachKindOfItem) {
    fs::create_directories(docs("Shelf/Sub"));
    // Three pages and an R2L direction, which the table expects as direction 2.
    writeFile(docs("Shelf/book.pdf"), smallPdf(3, "/ViewerPreferences << /Direction /R2L >>"));
    // Two images and a text file; the expected page count of 2 shows only images count.
    writeCBZ(docs("Shelf/comic.cbz"), {"p1.png", "p2.png", "readme.txt"});
    writeCBR(docs("Shelf/comic.cbr"), {"a.png", "b.png", "c.png", "d.png"});
    writeFile(docs("Shelf/file.pdf.part"), "half a download");
    writeFile(docs("Shelf/.hidden"), "x");
    writeFile(docs("Shelf/Sub/inner.pdf"), smallPdf(1));
    fs::create_symlink(docs("Shelf/nowhere"), docs("Shelf/dangling"));
    // A known modification date, checked after the loop against a fresh entry.
    fnd::setModificationDate(docs("Shelf/book.pdf"), fnd::Date(700000000));

    // One row per item; sized means the item exists, so a date and a size are expected.
    const struct {
        std::string rel, name, type;
        bool sized;
        int pages, direction, files, folders;
    } cases[] = {
        {"Shelf/book.pdf", "book", "PDF", true, 3, 2, 0, 0},
        {"Shelf/comic.cbz", "comic", "CBZ", true, 2, 0, 0, 0},
        {"Shelf/comic.cbr", "comic", "CBR", true, 4, 0, 0, 0},
        {"Shelf/file.pdf.part", "file.pdf", "part", true, 0, 0, 0, 0},
        // The folder: three books, the part file and the hidden file count; the dangling link does not.
        {"Shelf", "Shelf", "folder", true, 0, 0, 5, 1},
        {"Shelf/gone.pdf", "gone", "NotFound", false, 0, 0, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rel);
        auto entry = ContentInfo::initWithPath(docs(c.rel));
        // Nothing is read at construction: every loaded flag starts false.
        EXPECT_FALSE(entry->loadedFileAttributes());
        EXPECT_FALSE(entry->loadedFileProperty());
        EXPECT_FALSE(entry->loadedFolderProperty());
        EXPECT_FALSE(entry->loadedNumberOfFilesAndSubDirectories());
        EXPECT_FALSE(entry->loadedPageDirection());
        EXPECT_EQ(entry->name(), c.name);
        EXPECT_EQ(entry->path(), docs(c.rel));

        // Asking for the type reads the file attributes, which flips their flag.
        EXPECT_EQ(entry->type(), c.type);
        EXPECT_TRUE(entry->loadedFileAttributes());
        if (c.sized) {
            ASSERT_TRUE(entry->date());
            EXPECT_EQ(*entry->date(), fnd::attributesOfItem(docs(c.rel))->modificationDate);
            // Only files are compared with the size on disk.
            if (c.type != "folder") {
                EXPECT_EQ(entry->size(), sizeOf(docs(c.rel)));
            }
        } else {
            // A missing path gives no date and size 0.
            EXPECT_FALSE(entry->date());
            EXPECT_EQ(entry->size(), 0u);
        }
        EXPECT_EQ(entry->numberOfPages(), c.pages);
        EXPECT_EQ(entry->lastPage(), 0);
        EXPECT_FALSE(entry->lastDate());
        // -1 when no record has been saved.
        EXPECT_EQ(entry->revision(), -1);
        // Both property objects exist even for a missing path.
        ASSERT_TRUE(entry->fileProperty());
        ASSERT_TRUE(entry->folderProperty());
        EXPECT_EQ(entry->folderProperty()->path(), docs(c.rel));
        EXPECT_EQ(entry->pageDirection(), c.direction);
        EXPECT_EQ(entry->numberOfFiles(), c.files);
        EXPECT_EQ(entry->numberOfSubDirectories(), c.folders);
        // True for every item that exists, folders and part files included.
        EXPECT_EQ(entry->downloaded(), c.type != "NotFound");
        // The expected value is the caches path directly followed by the Documents-relative path.
        EXPECT_EQ(entry->pathCacheDirectory(), korvane::getCachesPath() + c.rel);
        // Reading every field must not create a record file.
        EXPECT_FALSE(fs::exists(FileProperty::propertyFilePath(docs(c.rel)).value())) << "reading writes nothing";
    }
    EXPECT_EQ(*ContentInfo::initWithPath(docs("Shelf/book.pdf"))->date(), fnd::Date(700000000));
}

TEST_F(ContentInfoTest, LinksAreDescribedNotFollowed) {
    fs::create_directories(docs("Real"));
    fs::create_directory_symlink(docs("Real"), docs("Link"));
    fs::create_symlink(docs("missing.pdf"), docs("broken.pdf"));
    // A link to a folder is typed Unknown rather than folder.
    EXPECT_EQ(ContentInfo::initWithPath(docs("Link"))->type(), "Unknown");
    auto broken = ContentInfo::initWithPath(docs("broken.pdf"));
    EXPECT_EQ(broken->type(), "PDF");
    // A broken link still takes its type from its name and has a date.
    EXPECT_TRUE(broken->date());
}

TEST_F(ContentInfoTest, PageDirectionComesFromThePDFOnce) {
    // /L2R gives 1, /R2L as a name or a string gives 2, and any other value or no /Direction gives
    // 0.
    const std::pair<std::string, int> cases[] = {
        {"/ViewerPreferences << /Direction /L2R >>", 1},
        {"/ViewerPreferences << /Direction /R2L >>", 2},
        {"/ViewerPreferences << /Direction (R2L) >>", 2},
        {"/ViewerPreferences << /Direction /RTL >>", 0},
        {"/ViewerPreferences << /HideMenubar true >>", 0},
        {"", 0},
    };
    for (const auto& [extra, direction] : cases) {
        writeFile(docs("d.pdf"), smallPdf(1, extra));
        EXPECT_EQ(ContentInfo::initWithPath(docs("d.pdf"))->pageDirection(), direction) << extra;
    }
    writeFile(docs("junk.pdf"), "%PDF-1.4 nothing here");
    // A file that cannot be parsed gives 0.
    EXPECT_EQ(ContentInfo::initWithPath(docs("junk.pdf"))->pageDirection(), 0);
    // Only PDFs are asked: a ZIP that holds R2L text is not.
    writeFile(docs("fake.zip"), smallPdf(1, "/ViewerPreferences << /Direction /R2L >>"));
    // The file is typed ZIP from its name, so its R2L text is never read.
    EXPECT_EQ(ContentInfo::initWithPath(docs("fake.zip"))->pageDirection(), 0);

    writeFile(docs("d.pdf"), smallPdf(1, "/ViewerPreferences << /Direction /R2L >>"));
    auto entry = ContentInfo::initWithPath(docs("d.pdf"));
    EXPECT_EQ(entry->pageDirection(), 2);
    writeFile(docs("d.pdf"), smallPdf(1, "/ViewerPreferences << /Direction /L2R >>"));
    // The direction survives reload: it is worked out once per entry.
    entry->reload();
    EXPECT_EQ(entry->pageDirection(), 2) << "worked out once per entry";
}

TEST_F(ContentInfoTest, SettersDoNotMarkAGroupAsRead) {
    writeCBZ(docs("a.cbz"), {"1.png"});
    {
        // A saved record with values unlike those set below; the block ends once it is saved.
        FileProperty record(docs("a.cbz"));
        record.setNumberOfPages(120);
        record.setLastPage(7);
        record.setLastDate(fnd::Date(700000000));
        ASSERT_TRUE(record.save());
    }
    auto entry = ContentInfo::initWithPath(docs("a.cbz"));
    entry->setNumberOfPages(5);
    entry->setType("PDF");
    // Setting a field before its group is read does nothing: the first read loads the record over
    // it.
    EXPECT_EQ(entry->numberOfPages(), 120) << "the book's record, not the value set";
    EXPECT_EQ(entry->lastPage(), 7);
    EXPECT_EQ(entry->lastDate(), fnd::Date(700000000));
    EXPECT_EQ(entry->type(), "CBZ");
    // Once read, a setter's value stays until the next reload.
    entry->setNumberOfPages(5);
    entry->setType("PDF");
    EXPECT_EQ(entry->numberOfPages(), 5);
    EXPECT_EQ(entry->type(), "PDF");
    // Reload reads the disk again and drops the set values.
    entry->reload();
    EXPECT_EQ(entry->numberOfPages(), 120);
    EXPECT_EQ(entry->type(), "CBZ");
}

TEST_F(ContentInfoTest, RevisionIsSavedAtOnce) {
    writeCBZ(docs("r.cbz"), {"1.png"});
    auto entry = ContentInfo::initWithPath(docs("r.cbz"));
    EXPECT_EQ(entry->revision(), -1);
    entry->setRevision(7);
    // setRevision saves the record at once, as a fresh record read from disk shows.
    EXPECT_EQ(FileProperty(docs("r.cbz")).revision(), 7);
    // Read through the record each time.
    entry->fileProperty()->setRevision(9);
    // revision() reads through the entry's record, so a change made there is seen.
    EXPECT_EQ(entry->revision(), 9);
}

TEST_F(ContentInfoTest, ReloadReadsTheDiskAgain) {
    fs::create_directories(docs("F"));
    writeFile(docs("F/a.pdf"), smallPdf(1));
    auto folder = ContentInfo::initWithPath(docs("F"));
    EXPECT_EQ(folder->numberOfFiles(), 1);
    writeFile(docs("F/b.pdf"), smallPdf(2));
    fs::create_directories(docs("F/G"));
    // The count is cached after the first read.
    EXPECT_EQ(folder->numberOfFiles(), 1) << "kept until reload";
    folder->reload();
    // Reload clears the count's loaded flag so it is read again on demand.
    EXPECT_FALSE(folder->loadedNumberOfFilesAndSubDirectories());
    EXPECT_EQ(folder->numberOfFiles(), 2);
    EXPECT_EQ(folder->numberOfSubDirectories(), 1);

    auto book = ContentInfo::initWithPath(docs("F/b.pdf"));
    EXPECT_EQ(book->size(), sizeOf(docs("F/b.pdf")));
    writeFile(docs("F/b.pdf"), smallPdf(5));
    book->reload();
    // Unlike the count, attributes and both properties are read again during reload itself.
    EXPECT_TRUE(book->loadedFileAttributes() && book->loadedFileProperty() && book->loadedFolderProperty());
    EXPECT_EQ(book->size(), sizeOf(docs("F/b.pdf")));
    EXPECT_EQ(book->numberOfPages(), 5);
}

TEST_F(ContentInfoTest, DownloadedReloadsAnEntryThatWasMissing) {
    auto entry = ContentInfo::initWithPath(docs("later.pdf"));
    EXPECT_EQ(entry->type(), "NotFound");
    EXPECT_FALSE(entry->downloaded());
    writeFile(docs("later.pdf"), smallPdf(4));
    // Asking downloaded() on a missing entry checks the disk again and reloads once the file
    // appears.
    EXPECT_TRUE(entry->downloaded());
    EXPECT_EQ(entry->type(), "PDF");
    EXPECT_EQ(entry->numberOfPages(), 4);
}

TEST_F(ContentInfoTest, RenameKeepsTheExtensionAndMovesCompanions) {
    fs::create_directories(docs("Shelf/Old"));
    writeCBZ(docs("Shelf/Comic.zip"), {"1.png"});
    writeFile(docs("Shelf/abc.pdf"), smallPdf(1));
    writeFile(docs("Shelf/Taken.zip"), "x");
    // The cache folder is named after the full file name, extension included, and must follow the
    // rename.
    fs::create_directories(korvane::getCachesPath() + "Shelf/Comic.zip");
    writeFile(korvane::getCachesPath() + "Shelf/Comic.zip/f.0", "cached");

    std::vector<fnd::Notification> posted;
    auto& center = fnd::NotificationCenter::defaultCenter();
    // Collects every rename notification; the observer is removed at the end because it refers to
    // locals.
    const auto token = center.addObserver(ContentInfo::kNotificationChangedNameOfContent, nullptr,
                                          [&](const fnd::Notification& n) { posted.push_back(n); });

    auto comic = ContentInfo::initWithPath(docs("Shelf/Comic.zip"));
    // The new name is given without its extension; ".zip" is kept.
    ASSERT_TRUE(comic->rename("New"));
    EXPECT_EQ(comic->path(), docs("Shelf/New.zip"));
    EXPECT_EQ(comic->name(), "New");
    EXPECT_TRUE(fs::exists(docs("Shelf/New.zip")));
    EXPECT_FALSE(fs::exists(docs("Shelf/Comic.zip")));
    EXPECT_EQ(kvtest::readFile(korvane::getCachesPath() + "Shelf/New.zip/f.0"), "cached");
    ASSERT_EQ(posted.size(), 1u);
    // Exactly one notice, whose object is the entry itself and whose user info carries the old
    // path.
    EXPECT_EQ(posted[0].object, comic.get());
    EXPECT_EQ(posted[0].userInfo.at("oldPath"), fnd::Value(docs("Shelf/Comic.zip")));

    auto folder = ContentInfo::initWithPath(docs("Shelf/Old"));
    // The folder can take "New" although "New.zip" exists: folders have no extension, so the names
    // differ.
    ASSERT_TRUE(folder->rename("New"));
    EXPECT_EQ(folder->path(), docs("Shelf/New"));
    EXPECT_TRUE(fs::is_directory(docs("Shelf/New")));

    // Refused, with nothing changed and nothing posted: a change of case only, a taken name,
    // and names that would leave the folder.
    posted.clear();
    auto abc = ContentInfo::initWithPath(docs("Shelf/abc.pdf"));
    // Refused: a change of case only, the current name, the empty name and names with separators.
    for (const char* name : {"ABC", "abc", "", "../abc", "x/y"}) EXPECT_FALSE(abc->rename(name)) << name;
    auto taken = ContentInfo::initWithPath(docs("Shelf/New.zip"));
    // "Taken.zip" already exists, so this is refused without touching it.
    EXPECT_FALSE(taken->rename("Taken"));
    EXPECT_FALSE(folder->rename(".."));
    EXPECT_FALSE(folder->rename("."));
    EXPECT_EQ(abc->path(), docs("Shelf/abc.pdf"));
    EXPECT_EQ(abc->name(), "abc");
    EXPECT_TRUE(fs::exists(docs("Shelf/abc.pdf")));
    EXPECT_EQ(kvtest::readFile(docs("Shelf/Taken.zip")), "x");
    EXPECT_TRUE(posted.empty());
    // Removed so the callback cannot run after the locals it captures are gone.
    center.removeObserver(token);
}

}  // namespace
