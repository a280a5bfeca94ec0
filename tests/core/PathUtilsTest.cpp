/*
 * Runs the path helpers against the fixture's temporary home and its docs() folder. The tests
 * cover how a documents path maps to its info and cache companions, the document and image type
 * tests, and the file-name rule. They also cover unique-name copying, modification-date
 * comparison, cache-version dates, MIME detection and named-image lookup at scales one and two.
 * The last test points the main bundle at a temporary folder and puts the old path back at its
 * end. It clears the named-image cache before and after, so images cached from one bundle never
 * answer lookups made against another.
 */
#include "core/CoreTestSupport.h"
#include "core/FileUtil.h"
#include "core/PathUtils.h"
#include "fnd/Bundle.h"
#include "fnd/Strings.h"
#include "gfx/NamedImages.h"

using namespace korvane;
using kvtest::writeFile;
namespace fs = std::filesystem;

class PathUtilsTest : public kvtest::HomeTest {};

TEST_F(PathUtilsTest, MapsLibraryPathsToInformationAndCacheFolders) {
    const std::string h = home.str();
    // The documents folder itself maps to the roots.
    EXPECT_EQ(getPathRelativeToDocuments(docs()), "");
    // An empty relative path gives the ContentsInfo root itself, with no trailing slash; relative
    // paths begin with "/", so the root plus "/A/b.pdf" gives the nested path below.
    EXPECT_EQ(getContentsInfoPath(""), h + "/Library/Korvane/ContentsInfo");
    EXPECT_EQ(getCacheDirectoryOfPath(docs()), h + "/Library/Caches");

    EXPECT_EQ(getPathRelativeToDocuments(docs("A/b.pdf")), "/A/b.pdf");
    EXPECT_EQ(getContentsInfoPath("/A/b.pdf"), h + "/Library/Korvane/ContentsInfo/A/b.pdf");
    EXPECT_EQ(getCacheDirectoryOfPath(docs("A/b.pdf")), h + "/Library/Caches/A/b.pdf");
    // The caches root is stripped, so ".../Library/Caches/A/b.pdf/f0.1" gives "/A/b.pdf/f0.1", the
    // same shape as a documents-relative path.
    EXPECT_EQ(getPathRelativeToCaches(h + "/Library/Caches/A/b.pdf/f0.1"), "/A/b.pdf/f0.1");

    // Other letter case still maps; a path outside Documents has no companions.
    std::string upper = fnd::toUpper(docs()) + "/A/x.cbz";
    EXPECT_EQ(getPathRelativeToDocuments(upper), "/A/x.cbz");
    EXPECT_EQ(getPathRelativeToDocuments("/elsewhere/b.pdf"), std::nullopt);
    EXPECT_EQ(getCacheDirectoryOfPath("/elsewhere/b.pdf"), std::nullopt);

    // A negative page gives no note path; page 0 gives "n.0" inside the document's info folder.
    EXPECT_EQ(getNoteFilePath(docs("A/b.pdf"), -1), std::nullopt);
    EXPECT_EQ(getNoteFilePath(docs("A/b.pdf"), 0), h + "/Library/Korvane/ContentsInfo/A/b.pdf/n.0");
    EXPECT_EQ(getNoteFilePath("/elsewhere/b.pdf", 3), std::nullopt);

    // Only the last extension is dropped: "Some Book.v2.cbz" gives "Some Book.v2".
    EXPECT_EQ(getTitleFromPath("/x/Some Book.v2.cbz"), "Some Book.v2");
    EXPECT_EQ(getFolderDisplayName(docs()), "My Library");
    EXPECT_EQ(getFolderDisplayName(fnd::toUpper(docs())), "My Library");
    EXPECT_EQ(getFolderDisplayName("/"), "My Library");
    EXPECT_EQ(getFolderDisplayName(docs("Comics")), "Comics");
    EXPECT_EQ(getInboxPath(), docs("Inbox"));
    // Unlike getCacheDirectoryOfPath(docs()), this root keeps its trailing slash.
    EXPECT_EQ(getCachesPath(), h + "/Library/Caches/");
}

TEST_F(PathUtilsTest, TypeTests) {
    struct Case { const char* name; bool supported; };
    const Case cases[] = {
        {"a.pdf", true}, {"B.PDF", true}, {"c.cbz", true}, {"d.Rar", true}, {"e.cbr", true},
        {"f.zip", true}, {".hidden.pdf", false}, {"", false}, {"g.txt", false}, {"pdf", false},
    };
    for (const auto& c : cases) EXPECT_EQ(isSupportedDocumentFile(c.name), c.supported) << c.name;

    // isImageFile takes an extension, while isPDFFile below takes a whole path.
    for (const char* ext : {"tiff", "tif", "JPG", "jpeg", "gif", "png", "bmp", "bmpf", "ico", "cur", "xbm"})
        EXPECT_TRUE(isImageFile(ext)) << ext;
    EXPECT_FALSE(isImageFile("txt"));
    EXPECT_FALSE(isImageFile(""));
    EXPECT_TRUE(isPDFFile("/a/b.Pdf"));
    EXPECT_FALSE(isPDFFile("/a/pdf"));
}

// Every name a user types for a file or folder passes this one rule.
TEST_F(PathUtilsTest, FileNameRule) {
    struct Case { std::string name; bool valid; };
    const Case cases[] = {
        {"My Book", true},
        {"日本語の本", true},
        {".hidden", true},
        {"...", true},
        {"a.b.c", true},
        {" leading space", true},
        {std::string(255, 'x'), true},
        {"", false},
        {".", false},
        {"..", false},
        {"a/b", false},
        {"/", false},
        {"../escape", false},
        {"a:b", false},
        {std::string("a\0b", 3), false},
        {"tab\there", false},
        {"new\nline", false},
        {"del\x7f", false},
        {"c1\xc2\x85", false},      // U+0085, a C1 control
        {"nbsp\xc2\xa0", true},     // U+00A0 is not a control
        {std::string(256, 'x'), false},
    };
    // The cases cover the reserved "." and "..", the separators "/" and ":", NUL, tab, newline,
    // DEL and a C1 control, and the 255-byte limit.
    for (const auto& c : cases) EXPECT_EQ(isValidFileName(c.name), c.valid) << c.name;
    // The limit counts bytes: 85 three-byte characters fit, 86 do not.
    std::string kana;
    // Each "あ" is three UTF-8 bytes, so 85 of them make 255 bytes and one more makes 258.
    for (int i = 0; i < 85; ++i) kana += "あ";
    EXPECT_TRUE(isValidFileName(kana));
    EXPECT_FALSE(isValidFileName(kana + "あ"));

    EXPECT_EQ(pathForFileNameInFolder(docs("Comics"), "x.pdf"), docs("Comics") + "/x.pdf");
    // A trailing slash on the folder is not doubled.
    EXPECT_EQ(pathForFileNameInFolder(docs("Comics") + "/", "x.pdf"), docs("Comics") + "/x.pdf");
    EXPECT_EQ(pathForFileNameInFolder("/", "x"), std::optional<std::string>("/x"));
    // Any name failing the rule gives no path, so "a/../../b" cannot climb out of the folder.
    for (const char* bad : {"..", ".", "a/../../b", "", "a:b"})
        EXPECT_EQ(pathForFileNameInFolder(docs("Comics"), bad), std::nullopt) << bad;
    EXPECT_EQ(pathForFileNameInFolder("", "x"), std::nullopt);
}

TEST_F(PathUtilsTest, FreeNamesAndCopies) {
    writeFile(docs("a.pdf"), "x");
    writeFile(docs("a - 1.pdf"), "x");
    // "a.pdf" and "a - 1.pdf" both exist, so the counter moves on to 2.
    EXPECT_EQ(makeUniqueFilePath(docs("a.pdf")), docs("a - 2.pdf"));
    EXPECT_EQ(makeUniqueFilePath(docs("free.pdf")), docs("free.pdf"));
    writeFile(docs("readme"), "x");
    // A name with no extension gets its counter at the very end.
    EXPECT_EQ(makeUniqueFilePath(docs("readme")), docs("readme - 1"));

    writeFile(home / "src.pdf", "source");
    auto copied = copyFileToUniquePath(home.str() + "/src.pdf", docs("a.pdf"));
    ASSERT_TRUE(copied);
    // This copy uses the "a-1" pattern with no spaces, so it does not collide with "a - 1.pdf".
    EXPECT_EQ(*copied, docs("a-1.pdf"));
    EXPECT_EQ(kvtest::readFile(*copied), "source");
    EXPECT_EQ(kvtest::readFile(docs("a.pdf")), "x");  // never overwritten

    // A missing source fails; with replace off, an existing target is refused and keeps its "x".
    EXPECT_FALSE(copyFileReplacing(home.str() + "/missing", docs("z.pdf"), true));
    EXPECT_FALSE(copyFileReplacing(home.str() + "/src.pdf", docs("a.pdf"), false));
    EXPECT_EQ(kvtest::readFile(docs("a.pdf")), "x");
    EXPECT_TRUE(copyFileReplacing(home.str() + "/src.pdf", docs("a.pdf"), true));
    EXPECT_EQ(kvtest::readFile(docs("a.pdf")), "source");

    // The size is that of "source", 6 bytes; a missing file reports 0 rather than failing.
    EXPECT_EQ(getFileSize(docs("a.pdf")), 6u);
    EXPECT_EQ(getFileSize(docs("nothing")), 0u);
    createDirectoryIfMissing(docs("x/y/z"));
    EXPECT_TRUE(isDirectoryAtPath(docs("x/y/z")));
    EXPECT_FALSE(isDirectoryAtPath(docs("a.pdf")));
    EXPECT_TRUE(fileExistsAtPath(docs("a.pdf")));
}

TEST_F(PathUtilsTest, NewerThanAndVersionDates) {
    writeFile(docs("old"), "1");
    writeFile(docs("new"), "2");
    fnd::setModificationDate(docs("old"), fnd::Date(1000));
    fnd::setModificationDate(docs("new"), fnd::Date(2000));
    EXPECT_TRUE(isFileNewerThan(docs("new"), docs("old")));
    EXPECT_FALSE(isFileNewerThan(docs("old"), docs("new")));
    // A missing file is never newer, and any existing file is newer than a missing one.
    EXPECT_FALSE(isFileNewerThan(docs("missing"), docs("old")));
    EXPECT_TRUE(isFileNewerThan(docs("old"), docs("missing")));

    // No version file yet gives no date; once written, the file's modification time is the answer,
    // not its text "1.4".
    EXPECT_EQ(getCacheVersionDate(), std::nullopt);
    writeFile(home / "Library/CACHE_VERSION.txt", "1.4");
    fnd::setModificationDate(home.str() + "/Library/CACHE_VERSION.txt", fnd::Date(5000));
    EXPECT_EQ(getCacheVersionDate(), fnd::Date(5000));

    writeFile(home / "Library/PAGETEXT_CACHE_VERSION.txt", "1.1");
    fnd::setModificationDate(home.str() + "/Library/PAGETEXT_CACHE_VERSION.txt", fnd::Date(7000));
    EXPECT_EQ(getPageTextCacheVersionDate(), fnd::Date(7000));
    // Read once per process: a later change is not seen.
    fnd::setModificationDate(home.str() + "/Library/PAGETEXT_CACHE_VERSION.txt", fnd::Date(8000));
    EXPECT_EQ(getPageTextCacheVersionDate(), fnd::Date(7000));
    // No annotation version file is ever written here, so there is no date.
    EXPECT_EQ(getAnnotationCacheVersionDate(), std::nullopt);
}

TEST_F(PathUtilsTest, MIMETypeByFirstBytesThenExtension) {
    struct Case { const char* name; std::string bytes; std::optional<std::string> mime; };
    // Leading bytes decide first, and the extension refines the result. A ZIP signature becomes
    // cbz or epub by extension but stays plain zip for ".cbr". A RAR signature gives the RAR type
    // unless the name ends in ".cbr". When the bytes match nothing or are too short, the extension
    // alone decides, as with "noise.rar" and the empty "short.cbz". ".PART" gives octet-stream
    // even over PDF bytes.
    const Case cases[] = {
        {"zip-named.cbr", "PK\x03\x04rest", "application/zip"},
        {"book.cbz", "PK\x03\x04", "application/x-cbz"},
        {"book.epub", "PK\x03\x04", "application/epub+zip"},
        {"book.cbr", "Rar!\x1a\x07", "application/x-cbr"},
        {"book.rar", "Rar!\x1a\x07", "application/x-rar-compressed"},
        {"book.zip", "Rar!\x1a\x07", "application/x-rar-compressed"},
        {"pdf-named.zip", "%PDF-1.4", "application/pdf"},
        {"short.pdf", "%P", "application/pdf"},
        {"short.cbz", "", "application/x-cbz"},
        {"noise.rar", "abcdefgh", "application/x-rar-compressed"},
        {"notes.txt", "%PDF", "application/pdf"},
        {"notes.txt", "hello", std::nullopt},
        {"download.PART", "%PDF", "application/octet-stream"},
    };
    for (const auto& c : cases) {
        std::string path = docs(c.name);
        writeFile(path, c.bytes);
        EXPECT_EQ(FileUtil::getMIMEType(path), c.mime) << c.name;
    }
    // A file that cannot be read falls back to its extension, and an unknown extension gives none.
    EXPECT_EQ(FileUtil::getMIMEType(docs("missing.cbr")), "application/x-cbr");
    EXPECT_EQ(FileUtil::getMIMEType(docs("missing.doc")), std::nullopt);
}

TEST_F(PathUtilsTest, NamedImagesPreferTheirDoubleSizeOnScaleTwo) {
    kvtest::TempDir bundle;
    const std::string previous = fnd::Bundle::main().bundlePath();
    fnd::Bundle::setMainBundlePath(bundle.str());
    auto write = [&](const std::string& name, int side) {
        auto img = gfx::Image::filled(side, side, 0xff00ff00);
        fnd::Data png = img->encodePNG();
        writeFile(bundle / name, std::string(png.begin(), png.end()));
    };
    write("bookshelf_icon.png", 10);
    write("bookshelf_icon@2x.png", 20);
    write("only1x.png", 8);
    // Clears images cached from the previous bundle before the first lookup.
    gfx::clearNamedImageCache();

    auto one = loadImageNamed("bookshelf_icon.png");
    ASSERT_TRUE(one);
    EXPECT_EQ(one->pixelWidth(), 10);
    // A second lookup returns the very same cached object.
    EXPECT_EQ(loadImageNamed("bookshelf_icon.png"), one);  // cached
    // Only the file name is kept, and the folder part of the argument is ignored.
    EXPECT_EQ(getBundleResourcePath("/any/where/bookshelf_icon.png"), bundle.str() + "/bookshelf_icon.png");
    EXPECT_EQ(getBookshelfIconPath(docs()), bundle.str() + "/bookshelf_icon.png");

    // At scale 2 the bare name finds the @2x file: 20 pixels at scale 2 make a 10-point image, the
    // same size as the plain one.
    useDevice(fnd::DeviceFacts::Idiom::Phone, 2.0);
    auto two = loadImageNamed("bookshelf_icon");
    ASSERT_TRUE(two);
    EXPECT_EQ(two->pixelWidth(), 20);
    EXPECT_EQ(two->scale(), 2.0);
    EXPECT_EQ(two->size().width, 10);
    // With no @2x file the plain image is used, and it stays at scale 1.
    auto fallback = loadImageNamed("only1x.png");
    ASSERT_TRUE(fallback);
    EXPECT_EQ(fallback->scale(), 1.0);
    EXPECT_FALSE(loadImageNamed("missing.png"));

    // A folder's own icon in its cache folder wins, with "@2x" on scale 2.
    writeFile(home / "Library/Caches/Comics/bookshelf_icon@2x.png", "x");
    // The folder's cache directory is the one getCacheDirectoryOfPath gives, here
    // home/Library/Caches/Comics.
    EXPECT_EQ(getBookshelfIconPath(docs("Comics")), home.str() + "/Library/Caches/Comics/bookshelf_icon@2x.png");

    gfx::clearNamedImageCache();
    fnd::Bundle::setMainBundlePath(previous);
}
