/*
 * Tests ContentsSourceLocalFileSystem and its ContentsSource base against a real library folder
 * under the test home that the RecordsTest fixture provides. A Recorder delegate turns each report
 * into one text line with paths relative to home, so a test can compare the exact sequence of
 * reports, including error codes and the source and destination paths attached to errors. Each
 * test builds files and folders with small helpers, then calls reload, lookups or file operations
 * and checks the listing arrays, the change stamps and what is left on disk. The stamp tests pin
 * both the stamp text and its hash to fixed values.
 */
#include <gtest/gtest.h>

#include <clocale>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/ContentInfo.h"
#include "core/ErrorMessages.h"
#include "core/FileUtil.h"
#include "core/RecordsTestSupport.h"
#include "fnd/Files.h"
#include "fnd/Locale.h"
#include "fnd/Strings.h"
#include "online/ContentsSource.h"
#include "online/ContentsSourceLocalFileSystem.h"

namespace contentssourcetest {
namespace {

namespace fs = std::filesystem;
using korvane::ContentInfo;
using korvane::ContentsSource;
using korvane::ContentsSourceLocalFileSystem;

// Writes every report as one line, paths relative to the home folder.
class Recorder : public korvane::ContentsSourceDelegate {
public:
    // home is the prefix that rel() strips, so it must be the same spelling the source uses in the
    // paths it reports.
    explicit Recorder(std::string home) : home_(std::move(home)) {}

    // Every report and failure appends exactly one entry, in the order the source sends them.
    std::vector<std::string> lines;
    // Keeps the most recent error seen by fail(), so a test can look at fields the line leaves
    // out.
    std::optional<fnd::Error> lastError;

    void contentsSourceWillStartLoading(ContentsSource&) override { lines.push_back("willStart"); }
    void contentsSourceDidReload(ContentsSource&) override { lines.push_back("didReload"); }
    void contentsSourceFailed(ContentsSource&, const std::optional<fnd::Error>&) override { lines.push_back("failed"); }
    void contentsSourceCreatedFolder(ContentsSource&, const std::string& path,
                                     const std::shared_ptr<ContentInfo>& info) override {
        // A null entry prints "none"; otherwise it prints the entry's path and type, e.g. "created
        // Documents/New entry Documents/New folder".
        lines.push_back("created " + rel(path) + " entry " + (info ? rel(info->path()) + " " + info->type() : "none"));
    }
    void contentsSourceCreateFolderFailed(ContentsSource&, const fnd::Error& e) override { fail("createFailed", e); }
    void contentsSourceRenamedPath(ContentsSource&, const std::string& p, const std::string& to) override {
        lines.push_back("renamed " + rel(p) + " -> " + rel(to));
    }
    void contentsSourceRenamePathFailed(ContentsSource&, const fnd::Error& e) override { fail("renameFailed", e); }
    void contentsSourceRemovedPath(ContentsSource&, const std::string& p) override { lines.push_back("removed " + rel(p)); }
    void contentsSourceRemovePathFailed(ContentsSource&, const fnd::Error& e) override { fail("removeFailed", e); }
    void contentsSourceMovedPath(ContentsSource&, const std::string& p, const std::string& to) override {
        lines.push_back("moved " + rel(p) + " -> " + rel(to));
    }
    void contentsSourceMovePathFailed(ContentsSource&, const fnd::Error& e, const std::string& from,
                                      const std::string& to) override {
        fail("moveFailed", e);
        // fail() has just pushed its line, so back() is that line; the move report then reads
        // "moveFailed 1003 srcPath=... dstPath=... from ... to ...".
        lines.back() += " from " + rel(from) + " to " + rel(to);
    }

    // A prefix test: with home "/h", "/h/Documents/A" becomes "Documents/A" because one more
    // character, the slash, is cut. Paths not under home, including "", come back unchanged, which
    // is why an empty path prints as "srcPath=".
    std::string rel(const std::string& path) const {
        return path.rfind(home_, 0) == 0 ? path.substr(home_.size() + 1) : path;
    }

private:
    void fail(const std::string& what, const fnd::Error& e) {
        lastError = e;
        // The domain is printed only when it is not KorvaneErrorDomain, giving "createFailed 1000"
        // but "removeFailed NSPOSIXErrorDomain 2".
        std::string line = what + " " + (e.domain == korvane::KorvaneErrorDomain ? "" : e.domain + " ") +
                           std::to_string(e.code);
        // The source key is checked before the destination key. A key is added only when it is
        // present and holds a string, so a move of a missing item prints neither.
        for (const char* key : {ContentsSource::kSrcPathKey, ContentsSource::kDstPathKey}) {
            if (const auto* v = e.userInfo.count(key) ? e.userInfo.at(key).string() : nullptr)
                line += std::string(" ") + key + "=" + rel(*v);
        }
        lines.push_back(line);
    }
    std::string home_;
};

// Each test gets a fresh recorder and a local source whose base and current directory are both the
// library folder.
class ContentsSourceTest : public kvtest::RecordsTest {
protected:
    void SetUp() override {
        RecordsTest::SetUp();
        // Pins the locale so the name order in listings does not depend on the machine running the
        // tests.
        fnd::setCurrentLocaleForTesting(fnd::Locale::fromPosixName("en_US"));
        recorder = std::make_unique<Recorder>(home.str());
        source = std::make_shared<ContentsSourceLocalFileSystem>();
        // The source gets a raw pointer, so the recorder must outlive the source; see the member
        // order below.
        source->setDelegate(recorder.get());
        source->setBaseDirectory(docs());
        source->setDirectory(docs());
    }
    void TearDown() override {
        // Removes the locale override so it does not leak into other tests.
        fnd::setCurrentLocaleForTesting(std::nullopt);
        RecordsTest::TearDown();
    }

    // Creates any missing parent folders first, so nested paths such as "A/x.pdf" work in one
    // call. The default content is one byte.
    void file(const std::string& rel, const std::string& bytes = "x") {
        fs::create_directories(fs::path(docs(rel)).parent_path());
        kvtest::writeFile(docs(rel), bytes);
    }
    void folder(const std::string& rel) { fs::create_directories(docs(rel)); }
    // symlink_status does not follow links, so a link counts as present even when its target is
    // gone.
    bool exists(const std::string& rel) { return fs::exists(fs::symlink_status(docs(rel))); }

    // Only the last path component is kept, so expectations stay independent of where the library
    // lives.
    static std::vector<std::string> names(const ContentsSource::ContentInfoArray& array) {
        std::vector<std::string> out;
        for (const auto& e : array) out.push_back(fnd::lastPathComponent(e->path()));
        return out;
    }
    // Builds the stamp from the name, modification date and size read from disk. A listing is
    // expected to give the same value for each visible item.
    std::uint32_t stampOf(const std::string& rel) {
        auto attributes = fnd::attributesOfItem(docs(rel), false);
        EXPECT_TRUE(attributes) << rel;
        return ContentsSource::hashOfFile(fnd::lastPathComponent(rel), attributes->modificationDate, attributes->size);
    }

    // Members are destroyed in reverse order, so source goes before the recorder it points to.
    std::unique_ptr<Recorder> recorder;
    std::shared_ptr<ContentsSourceLocalFileSystem> source;
};

// ---- change stamps ----

// These values are stored on disk and compared in later runs: they must never change.
TEST(ContentsSourceStamp, HashValuesAreFixed) {
    // The input of the last case is the stamp text of the first Stamp row below, which links the
    // two tables.
    struct Case {
        const char* text;
        std::uint32_t hash;
    } cases[] = {
        {"", 0x811c9dc5u},
        {"a", 0xe40c292cu},
        {"foobar", 0xbf9cf968u},
        {"Book.pdf1700000000.500000ff", 0x57757383u},
    };
    // Compared exactly, since stored values from earlier runs must keep matching.
    for (const auto& c : cases) EXPECT_EQ(ContentsSource::stableStringHash(c.text), c.hash) << c.text;

    // The rows show the text layout: name, seconds with six decimals, then the size in lowercase
    // hex. "Book.pdf" at 1700000000.5 with size 0x1000000ff gives "Book.pdf1700000000.500000ff".
    struct Stamp {
        const char* name;
        double unixSeconds;
        std::uint64_t size;
        const char* text;
        std::uint32_t hash;
    } stamps[] = {
        // Only the low 32 bits of the size count.
        {"Book.pdf", 1700000000.5, 0x1000000ffull, "Book.pdf1700000000.500000ff", 0x57757383u},
        {"漫画 第1巻.cbz", 0.0, 0, "漫画 第1巻.cbz0.0000000", 0x8608648cu},
        {"x.pdf", -1.25, 1, "x.pdf-1.2500001", 0x96ec9ec3u},
    };
    for (const auto& s : stamps) {
        // Negative seconds are allowed: -1.25 prints as "-1.250000".
        const fnd::Date date = fnd::Date::fromUnix(s.unixSeconds);
        EXPECT_EQ(ContentsSource::stampText(s.name, date, s.size), s.text);
        EXPECT_EQ(ContentsSource::hashOfFile(s.name, date, s.size), s.hash) << s.name;
    }
}

TEST(ContentsSourceStamp, DecimalPointDoesNotFollowTheCLocale) {
    const std::string before = ContentsSource::stampText("a", fnd::Date::fromUnix(1.5), 2);
    // Passing nullptr only queries the locale. The result is copied because a later setlocale call
    // may overwrite the buffer it points to.
    const char* previous = std::setlocale(LC_NUMERIC, nullptr);
    const std::string saved = previous ? previous : "C";
    // Tries two locales that use a decimal comma; the test is skipped when neither one is
    // installed.
    if (!std::setlocale(LC_NUMERIC, "de_DE.UTF-8") && !std::setlocale(LC_NUMERIC, "fr_FR.UTF-8"))
        GTEST_SKIP() << "no locale with a decimal comma installed";
    const std::string during = ContentsSource::stampText("a", fnd::Date::fromUnix(1.5), 2);
    // Restored before the checks, so the rest of the process runs under the previous numeric
    // locale whatever the outcome.
    std::setlocale(LC_NUMERIC, saved.c_str());
    // "a" + "1.500000" + "2": a point, not a comma, even under the comma locale.
    EXPECT_EQ(before, "a1.5000002");
    EXPECT_EQ(during, before);
}

// ---- listing ----

TEST_F(ContentsSourceTest, ListingSkipsHiddenAndUnknownButStampsEverythingVisible) {
    // Four kinds of item: hidden, a listed type, an unlisted type and a folder.
    file(".hidden.pdf");
    file("Book.pdf", "%PDF-1.4");
    file("notes.txt", "text");
    folder("Sub");
    source->reload();

    // A reload reports exactly these two events in this order, with no failure.
    EXPECT_EQ(recorder->lines, (std::vector<std::string>{"willStart", "didReload"}));
    EXPECT_EQ(names(source->contentsArray()), std::vector<std::string>{"Book.pdf"});
    EXPECT_EQ(names(source->directoriesArray()), std::vector<std::string>{"Sub"});
    EXPECT_EQ(source->contentsArray()[0]->type(), "PDF");
    EXPECT_EQ(source->directoriesArray()[0]->type(), "folder");

    // Stamps are summed in 32 bits. The unlisted notes.txt and the folder count, the hidden file
    // does not.
    const std::uint32_t expected = stampOf("Book.pdf") + stampOf("notes.txt") + stampOf("Sub");
    EXPECT_EQ(source->hashOfContents(), expected);
    // hashOfContents is kept from the last reload, while hashOfDirectory reads the disk again;
    // right after a reload they agree.
    EXPECT_EQ(source->hashOfDirectory(docs()), expected);
}

TEST_F(ContentsSourceTest, StampFollowsChangesUntilTheNextListing) {
    file("a.pdf");
    file("b.zip");
    source->reload();
    const std::uint32_t listed = source->hashOfContents();
    EXPECT_EQ(source->hashOfDirectory(docs()), listed);

    auto attributes = fnd::attributesOfItem(docs("a.pdf"));
    // Moving the modification time by 60 seconds changes a.pdf's stamp text and so its hash.
    ASSERT_TRUE(fnd::setModificationDate(docs("a.pdf"), attributes->modificationDate.addingTimeInterval(60)));
    // The disk-based value sees the change at once, while the value stored at reload stays the
    // same.
    EXPECT_NE(source->hashOfDirectory(docs()), listed);
    EXPECT_EQ(source->hashOfContents(), listed);

    source->reload();
    EXPECT_EQ(source->hashOfContents(), source->hashOfDirectory(docs()));
    EXPECT_NE(source->hashOfContents(), listed);

    // A hidden file changes nothing; a file of any other type does.
    const std::uint32_t now = source->hashOfContents();
    // A dot-prefixed name is left out of the stamp.
    file(".DS_Store");
    EXPECT_EQ(source->hashOfDirectory(docs()), now);
    file("readme.txt");
    EXPECT_NE(source->hashOfDirectory(docs()), now);
}

// A folder that exists but is empty and one that does not exist are handled alike.
TEST_F(ContentsSourceTest, MissingOrEmptyFolderListsEmptyWithStampZero) {
    file("x.pdf");
    folder("Sub");
    folder("Empty");
    source->reload();
    ASSERT_EQ(source->numberOfContents(), 1);
    for (const std::string& dir : {docs("Empty"), docs("Missing")}) {
        recorder->lines.clear();
        source->setDirectory(dir);
        source->reload();
        // A missing folder still ends in didReload, not in a failure report.
        EXPECT_EQ(recorder->lines, (std::vector<std::string>{"willStart", "didReload"})) << dir;
        EXPECT_EQ(source->numberOfContents(), 0);
        EXPECT_EQ(source->numberOfDirectories(), 0);
        EXPECT_EQ(source->hashOfContents(), 0u);
        EXPECT_EQ(source->hashOfDirectory(dir), 0u);
    }
}

// The localized comparison ignoring case: digits compare one by one ("10" before "2"), letter
// case does not count, Japanese names follow the Latin ones. Names that compare equal keep the
// byte order of their file names.
// Localized, ignoring case, numbers by value; titles that read the same in byte order.
TEST_F(ContentsSourceTest, ListingOrderByNameAsPeopleReadIt) {
    const std::vector<std::string> expected = {
        "apple.pdf", "Banana.zip", "Book.cbz", "book.pdf", "Comic 1.cbr", "Comic 2.rar", "comic 10.cbz",
        "Vol.1.pdf", "vol.9.pdf", "Vol.10.pdf", "あいう.pdf", "アイウ.zip", "かきく.pdf", "漫画.cbz",
    };
    // Created in an order unlike the expected one.
    for (auto it = expected.rbegin(); it != expected.rend(); ++it) file(*it);
    // The same order is expected under both locales, so the sorting must not change with the
    // current locale.
    for (const char* locale : {"en_US", "ja_JP"}) {
        fnd::setCurrentLocaleForTesting(fnd::Locale::fromPosixName(locale));
        source->reload();
        EXPECT_EQ(names(source->contentsArray()), expected) << locale;
    }
}

// Lookups match the whole path without regard to case. The index lookups search only their own
// array; contentInfoByPath searches both.
TEST_F(ContentsSourceTest, LookupsIgnoreCase) {
    file("Comics/Book.pdf");
    folder("Comics/Sub");
    source->setDirectory(docs("Comics"));
    source->reload();
    EXPECT_EQ(source->contentIndexByPath(docs("comics/BOOK.PDF")), 0);
    EXPECT_EQ(source->directoryIndexByPath(docs("COMICS/sub")), 0);
    // Sub is a folder, so the content index does not find it.
    EXPECT_EQ(source->contentIndexByPath(docs("Comics/Sub")), -1);
    EXPECT_EQ(source->directoryIndexByPath(docs("Comics/Other")), -1);
    ASSERT_TRUE(source->contentInfoByPath(docs("Comics/sub")));
    EXPECT_EQ(source->contentInfoByPath(docs("Comics/sub"))->type(), "folder");
    EXPECT_EQ(source->contentInfoByPath(docs("Comics/none")), nullptr);

    // A file and a folder with the same path: the file is found first.
    source->directoriesArray().push_back(ContentInfo::initWithPath(docs("Comics/Book.pdf")));
    // directoriesArray() hands back the array itself, so a test can plant an entry. The file entry
    // is returned because contents are searched first.
    EXPECT_EQ(source->contentInfoByPath(docs("Comics/Book.pdf")), source->contentsArray()[0]);
}

// The result is the part of the current directory after the base, starting with "/", or empty at
// the base itself. It is nullopt outside the base.
TEST_F(ContentsSourceTest, PathFromBaseDirectory) {
    struct Case {
        std::string current;
        std::optional<std::string> expected;
    } cases[] = {
        {docs(), ""},
        {docs() + "/", ""},
        {docs("Sub"), "/Sub"},
        {home.str() + "/DOCUMENTS/Sub/Deeper", "/Sub/Deeper"},
        {home.str() + "/Documents2", std::nullopt},
        {home.str() + "/Library", std::nullopt},
    };
    for (const auto& c : cases) {
        // The plain base class is used, so this logic does not need the local file system.
        auto s = std::make_shared<ContentsSource>();
        s->setBaseDirectory(docs());
        s->setDirectory(c.current);
        EXPECT_EQ(s->currentPathFromBaseDirectory(), c.expected) << c.current;
        EXPECT_EQ(s->getPathFromBaseDirectory(c.current), c.expected) << c.current;
    }
    auto unset = std::make_shared<ContentsSource>();
    // With no base directory set, no path can be computed.
    EXPECT_EQ(unset->currentPathFromBaseDirectory(), std::nullopt);
}

// Changing only the case of the path keeps the spelling stored first; any other change replaces
// it.
TEST_F(ContentsSourceTest, SetDirectoryIgnoresACaseOnlyChange) {
    source->setDirectory(docs("Sub"));
    source->setDirectory(docs("SUB"));
    EXPECT_EQ(source->currentDirectory(), docs("Sub"));
    source->setDirectory(docs("Other"));
    EXPECT_EQ(source->currentDirectory(), docs("Other"));
}

// ---- file operations ----

// One operation on a small library, the reports it gives and what is on disk afterwards.
struct OperationCase {
    // Shown as the trace label when a check fails.
    const char* title;
    // The second argument turns a library-relative path into an absolute one.
    std::function<void(ContentsSource&, const std::function<std::string(const std::string&)>&)> run;
    // The full expected list of report lines; any extra report also fails the case.
    std::vector<std::string> reports;
    // Paths relative to the library; "../" entries lie beside it, outside the library.
    std::vector<std::string> present;
    std::vector<std::string> absent;
};

TEST_F(ContentsSourceTest, OperationsReportOutcomesAndCodes) {
    // Across these cases, failed creates give 1000, failed renames 1001, and failed removes a
    // POSIX-domain code. Failed moves give 1003 for bad endpoints, 1004 for a case-only change of
    // the same folder and 1002 for a missing source, the last without path keys. A taken name
    // becomes "A1" for a new folder and "z - 1.zip" for a moved file.
    const std::vector<OperationCase> cases = {
        {"create", [](ContentsSource& s, auto p) { s.createFolder(p("New")); },
         {"created Documents/New entry Documents/New folder"}, {"New"}, {}},
        {"create a taken name picks a free one", [](ContentsSource& s, auto p) { s.createFolder(p("A")); },
         {"created Documents/A1 entry Documents/A1 folder"}, {"A", "A1"}, {}},
        {"create below a new folder", [](ContentsSource& s, auto p) { s.createFolder(p("Deep/Er")); },
         {"created Documents/Deep/Er entry Documents/Deep/Er folder"}, {"Deep/Er"}, {}},
        {"create with a colon", [](ContentsSource& s, auto p) { s.createFolder(p("a:b")); },
         {"createFailed 1000"}, {}, {"a:b"}},
        {"create with a NUL byte", [](ContentsSource& s, auto p) { s.createFolder(p(std::string("a\0b", 3))); },
         {"createFailed 1000"}, {}, {"a"}},
        {"create climbing out", [](ContentsSource& s, auto p) { s.createFolder(p("A/../../Escape")); },
         {"createFailed 1000"}, {}, {"../Escape"}},
        {"create dot-dot", [](ContentsSource& s, auto p) { s.createFolder(p("A/..")); }, {"createFailed 1000"}, {}, {}},
        {"create outside the library",
         [](ContentsSource& s, auto p) { s.createFolder(fnd::deletingLastPathComponent(p("")) + "/Outside"); },
         {"createFailed 1000"}, {}, {"../Outside"}},
        {"create the library itself", [](ContentsSource& s, auto p) { s.createFolder(p("")); },
         {"createFailed 1000"}, {}, {}},

        {"rename", [](ContentsSource& s, auto p) { s.renamePath(p("A/x.pdf"), "y.pdf"); },
         {"renamed Documents/A/x.pdf -> Documents/A/y.pdf"}, {"A/y.pdf"}, {"A/x.pdf"}},
        {"rename a folder", [](ContentsSource& s, auto p) { s.renamePath(p("A"), "Renamed"); },
         {"renamed Documents/A -> Documents/Renamed"}, {"Renamed/x.pdf"}, {"A"}},
        {"rename onto an existing name", [](ContentsSource& s, auto p) { s.renamePath(p("A/x.pdf"), "z.zip"); },
         {"renameFailed 1001"}, {"A/x.pdf", "A/z.zip"}, {}},
        {"rename a missing item", [](ContentsSource& s, auto p) { s.renamePath(p("A/none.pdf"), "q.pdf"); },
         {"renameFailed 1001"}, {}, {"A/q.pdf"}},
        {"rename to empty", [](ContentsSource& s, auto p) { s.renamePath(p("A/x.pdf"), ""); },
         {"renameFailed 1001"}, {"A/x.pdf"}, {}},
        {"rename to dot", [](ContentsSource& s, auto p) { s.renamePath(p("A/x.pdf"), "."); },
         {"renameFailed 1001"}, {"A/x.pdf"}, {}},
        {"rename to dot-dot", [](ContentsSource& s, auto p) { s.renamePath(p("A/x.pdf"), ".."); },
         {"renameFailed 1001"}, {"A/x.pdf"}, {}},
        {"rename into another folder", [](ContentsSource& s, auto p) { s.renamePath(p("A/x.pdf"), "../B/x.pdf"); },
         {"renameFailed 1001"}, {"A/x.pdf"}, {"B/x.pdf"}},
        {"rename with a colon", [](ContentsSource& s, auto p) { s.renamePath(p("A/x.pdf"), "a:b.pdf"); },
         {"renameFailed 1001"}, {"A/x.pdf"}, {}},
        {"rename with a NUL byte",
         [](ContentsSource& s, auto p) { s.renamePath(p("A/x.pdf"), std::string("y\0.pdf", 6)); },
         {"renameFailed 1001"}, {"A/x.pdf"}, {"A/y"}},
        {"rename the library itself", [](ContentsSource& s, auto p) { s.renamePath(p(""), "Other"); },
         {"renameFailed 1001"}, {"A"}, {}},

        {"move", [](ContentsSource& s, auto p) { s.movePath(p("A/x.pdf"), p("B")); },
         {"moved Documents/A/x.pdf -> Documents/B/x.pdf"}, {"B/x.pdf"}, {"A/x.pdf"}},
        {"move onto a taken name", [](ContentsSource& s, auto p) { s.movePath(p("A/z.zip"), p("B")); },
         {"moved Documents/A/z.zip -> Documents/B/z - 1.zip"}, {"B/z.zip", "B/z - 1.zip"}, {"A/z.zip"}},
        {"move a folder", [](ContentsSource& s, auto p) { s.movePath(p("A"), p("B")); },
         {"moved Documents/A -> Documents/B/A"}, {"B/A/x.pdf"}, {"A"}},
        {"move to the same folder in other case", [](ContentsSource& s, auto p) { s.movePath(p("A/x.pdf"), p("a")); },
         {"moveFailed 1004 srcPath=Documents/A/x.pdf dstPath=Documents/a from Documents/A/x.pdf to Documents/a"},
         {"A/x.pdf"}, {}},
        {"move with an empty destination", [](ContentsSource& s, auto p) { s.movePath(p("A/x.pdf"), ""); },
         {"moveFailed 1003 srcPath=Documents/A/x.pdf dstPath= from Documents/A/x.pdf to "}, {"A/x.pdf"}, {}},
        {"move with an empty source", [](ContentsSource& s, auto p) { s.movePath("", p("B")); },
         {"moveFailed 1003 srcPath= dstPath=Documents/B from  to Documents/B"}, {}, {}},
        {"move a folder into itself", [](ContentsSource& s, auto p) { s.movePath(p("A"), p("A")); },
         {"moveFailed 1003 srcPath=Documents/A dstPath=Documents/A from Documents/A to Documents/A"}, {"A/x.pdf"}, {}},
        {"move a folder below itself", [](ContentsSource& s, auto p) { s.movePath(p("A"), p("a/Inner")); },
         {"moveFailed 1003 srcPath=Documents/A dstPath=Documents/a/Inner from Documents/A to Documents/a/Inner"},
         {"A/x.pdf", "A/Inner"}, {"A/Inner/A"}},
        {"move a folder through a link into itself", [](ContentsSource& s, auto p) { s.movePath(p("A"), p("LinkToA")); },
         {"moveFailed 1003 srcPath=Documents/A dstPath=Documents/LinkToA from Documents/A to Documents/LinkToA"},
         {"A/x.pdf"}, {}},
        {"move out of the library", [](ContentsSource& s, auto p) { s.movePath(p("A/x.pdf"), p("..")); },
         {"moveFailed 1003 srcPath=Documents/A/x.pdf dstPath=Documents/.. from Documents/A/x.pdf to Documents/.."},
         {"A/x.pdf"}, {"../x.pdf"}},
        {"move the library itself", [](ContentsSource& s, auto p) { s.movePath(p(""), p("B")); },
         {"moveFailed 1003 srcPath=Documents dstPath=Documents/B from Documents to Documents/B"}, {"A"}, {"B/Documents"}},
        {"move a missing item", [](ContentsSource& s, auto p) { s.movePath(p("A/none.pdf"), p("B")); },
         {"moveFailed 1002 from Documents/A/none.pdf to Documents/B"}, {}, {"B/none.pdf"}},

        {"remove", [](ContentsSource& s, auto p) { s.removePath(p("A/x.pdf")); }, {"removed Documents/A/x.pdf"}, {"A"},
         {"A/x.pdf"}},
        {"remove a folder", [](ContentsSource& s, auto p) { s.removePath(p("A")); }, {"removed Documents/A"}, {}, {"A"}},
        {"remove a missing item", [](ContentsSource& s, auto p) { s.removePath(p("none.pdf")); },
         {"removeFailed NSPOSIXErrorDomain 2"}, {}, {}},
        {"remove the library itself", [](ContentsSource& s, auto p) { s.removePath(p("")); },
         {"removeFailed NSPOSIXErrorDomain 1"}, {"A/x.pdf"}, {}},
        {"remove climbing out", [](ContentsSource& s, auto p) { s.removePath(p("A/../../Library")); },
         {"removeFailed NSPOSIXErrorDomain 1"}, {"../Library"}, {}},
        {"remove outside the library",
         [](ContentsSource& s, auto p) { s.removePath(fnd::deletingLastPathComponent(p("")) + "/Library"); },
         {"removeFailed NSPOSIXErrorDomain 1"}, {"../Library"}, {}},
    };
    // Every case starts from the same layout: A/x.pdf, A/z.zip, A/Inner, B, B/z.zip and the link
    // LinkToA.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        // Removes what the previous case left, then recreates the empty library folder.
        fs::remove_all(docs());
        folder("");
        file("A/x.pdf");
        file("A/z.zip");
        folder("A/Inner");
        folder("B");
        file("B/z.zip");
        // The link points into A, so moving A onto it would put A inside itself; one case expects
        // that move to be refused.
        fs::create_directory_symlink(docs("A/Inner"), docs("LinkToA"));
        recorder->lines.clear();
        // An empty path maps to docs() itself, so the "library itself" cases pass the library's
        // own path.
        c.run(*source, [&](const std::string& rel) { return rel.empty() ? docs() : docs(rel); });
        EXPECT_EQ(recorder->lines, c.reports);
        for (const auto& p : c.present) EXPECT_TRUE(exists(p)) << p;
        for (const auto& p : c.absent) EXPECT_FALSE(exists(p)) << p;
    }
}

// Each item has a companion folder under the caches path, addressed by the item's path relative to
// the library. Moves and removes must carry it along or delete it.
TEST_F(ContentsSourceTest, OperationsCarryCompanionFoldersAlong) {
    file("A/x.pdf");
    folder("B");
    const std::string cache = korvane::getCachesPath() + "A/x.pdf";
    fs::create_directories(cache);
    kvtest::writeFile(cache + "/f1.1", "page");
    source->movePath(docs("A/x.pdf"), docs("B"));
    // The cached page followed the file into its new folder, and the old cache folder is gone.
    EXPECT_TRUE(fs::exists(korvane::getCachesPath() + "B/x.pdf/f1.1"));
    EXPECT_FALSE(fs::exists(cache));
    source->removePath(docs("B/x.pdf"));
    // Removing the item also removes its companion folder.
    EXPECT_FALSE(fs::exists(korvane::getCachesPath() + "B/x.pdf"));
}

TEST_F(ContentsSourceTest, ReportsEditTheListingAsTheyShould) {
    file("A/x.pdf");
    file("A/y.pdf");
    folder("A/Sub");
    folder("B");
    source->setDirectory(docs("A"));
    source->reload();

    // A failed rename leaves the arrays alone.
    source->renamePath(docs("A/x.pdf"), "y.pdf");
    EXPECT_EQ(names(source->contentsArray()), (std::vector<std::string>{"x.pdf", "y.pdf"}));

    // The local source reports a move before any entry has the new path: the old entry stays
    // until the next listing.
    source->movePath(docs("A/x.pdf"), docs("B"));
    EXPECT_EQ(names(source->contentsArray()), (std::vector<std::string>{"x.pdf", "y.pdf"}));
    // Only a reload drops the moved file from A's listing.
    source->reload();
    EXPECT_EQ(names(source->contentsArray()), std::vector<std::string>{"y.pdf"});

    // A removal takes its entry out, files before folders, the path compared ignoring case.
    source->removePath(docs("A/Sub"));
    EXPECT_EQ(source->numberOfDirectories(), 0);
    source->directoriesArray().push_back(ContentInfo::initWithPath(docs("A/y.pdf")));
    // Removes the file entry and leaves the planted folder entry with the same path, so one report
    // takes out a single entry.
    source->handleRemovedPath(docs("a/Y.PDF"));
    EXPECT_EQ(source->numberOfContents(), 0);
    // The planted folder entry is still there.
    EXPECT_EQ(source->numberOfDirectories(), 1);

    // An entry that already carries its new path (as an online source gives it) leaves the
    // listing when the item went to another folder, not when it stayed in the same one.
    source->contentsArray().push_back(ContentInfo::initWithPath(docs("B/q.pdf")));
    source->contentsArray().push_back(ContentInfo::initWithPath(docs("A/r.pdf")));
    // A rename inside A keeps its entry, so the count stays 2.
    source->handleMovedPath(docs("A/r0.pdf"), docs("A/r.pdf"));
    EXPECT_EQ(source->numberOfContents(), 2);
    // A's listing drops the entry for the item moved to b/Q.pdf, which matches B/q.pdf apart from
    // case, while r.pdf stays.
    source->handleMovedPath(docs("A/q.pdf"), docs("b/Q.pdf"));
    EXPECT_EQ(names(source->contentsArray()), std::vector<std::string>{"r.pdf"});
}

// The owner may drop the source from inside a report; the source finishes safely.
TEST_F(ContentsSourceTest, OwnerMayDropTheSourceInsideAReport) {
    // A delegate that drops the test's only shared_ptr to the source while a report is running.
    struct Dropper : korvane::ContentsSourceDelegate {
        // Points at the fixture's source member, so reset() ends the fixture's ownership.
        std::shared_ptr<ContentsSourceLocalFileSystem>* owner = nullptr;
        int reports = 0;
        void contentsSourceWillStartLoading(ContentsSource&) override {
            ++reports;
            owner->reset();
        }
        // Still called after the drop in willStart, and the listing is complete at that point.
        void contentsSourceDidReload(ContentsSource& s) override {
            ++reports;
            EXPECT_EQ(s.numberOfContents(), 1);
        }
        void contentsSourceRemovedPath(ContentsSource&, const std::string&) override {
            ++reports;
            owner->reset();
        }
    } dropper;
    file("a.pdf");
    dropper.owner = &source;
    source->setDelegate(&dropper);
    source->reload();
    // willStart and didReload were both delivered although the source lost its owner in the first
    // one.
    EXPECT_EQ(dropper.reports, 2);
    EXPECT_EQ(source, nullptr);

    // A fresh source with only a base directory set, enough for removePath.
    source = std::make_shared<ContentsSourceLocalFileSystem>();
    source->setBaseDirectory(docs());
    source->setDelegate(&dropper);
    source->removePath(docs("a.pdf"));
    // The removed-path report came and dropped this source as well, without any further report.
    EXPECT_EQ(dropper.reports, 3);
}

// The plain base class lists nothing and ignores reload and createFolder without sending reports.
TEST(ContentsSourceBase, DoesNothingAndAcceptsValidNames) {
    auto s = std::make_shared<ContentsSource>();
    EXPECT_EQ(s->contentsSourceType(), 0);
    s->reload();
    s->createFolder("/x");
    EXPECT_EQ(s->numberOfContents(), 0);
    // Names starting with a dot, including "...", are valid; the rejected set is empty, ".", "..",
    // and names with a slash, a colon or a NUL byte.
    for (const char* name : {"a", "a b.pdf", "日本語", ".hidden", "..."}) EXPECT_TRUE(ContentsSource::isValidItemName(name)) << name;
    for (std::string name : {std::string(), std::string("."), std::string(".."), std::string("a/b"), std::string("a:b"),
                             std::string("a\0b", 3)})
        EXPECT_FALSE(ContentsSource::isValidItemName(name)) << name;
}

}  // namespace
}  // namespace contentssourcetest
