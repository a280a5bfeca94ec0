#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <mutex>
#include <set>

#include "core/FileInfo.h"
#include "core/FileProperty.h"
#include "core/FolderProperty.h"
#include "core/PathUtils.h"
#include "core/Preferences.h"
#include "core/RecordsTestSupport.h"
#include "fnd/Log.h"
#include "fnd/PropertyList.h"
#include "fnd/RunLoop.h"

using namespace korvane;
using kvtest::readFile;
using kvtest::writeFile;
namespace fs = std::filesystem;

namespace {

// Every key at a valid value, as a saved record holds it.
fnd::Value fullRecord() {
    fnd::Value d = fnd::Value::makeDictionary();
    d["numberOfPages"] = 40;
    d["lastPage"] = 3;
    d["portraitPageStyle"] = 1;
    d["landscapePageStyle"] = 2;
    d["pageDirection"] = 1;
    d["startWithFrontCover"] = 0;
    d["lastDate"] = fnd::Date(700000000.0);
    d["revision"] = 12;
    return d;
}

}  // namespace

class FilePropertyTest : public kvtest::RecordsTest {
protected:
    std::string book() const { return docs("Comics/a.cbz"); }
    std::string recordFile() const { return getContentsInfoPath("/Comics/a.cbz") + "/property.plist"; }
};

TEST_F(FilePropertyTest, EveryFieldRoundTripsThroughABinaryFileOthersCanRead) {
    writeFile(book(), "PK\x03\x04");
    FileProperty p(book());
    p.setNumberOfPages(120);
    p.setLastPage(7);
    p.setPortraitPageStyle(2);
    p.setLandscapePageStyle(1);
    p.setPageDirection(1);
    p.setStartWithFrontCover(0);
    p.setLastDate(fnd::Date(700000000.25));
    p.setRevision(1234567890123LL);
    ASSERT_TRUE(p.save());
    EXPECT_EQ(readFile(recordFile()).substr(0, 8), "bplist00");

    FileProperty q(book());
    EXPECT_EQ(q.numberOfPages(), 120);
    EXPECT_EQ(q.lastPage(), 7);
    EXPECT_EQ(q.portraitPageStyle(), 2);
    EXPECT_EQ(q.landscapePageStyle(), 1);
    EXPECT_EQ(q.pageDirection(), 1);
    EXPECT_EQ(q.startWithFrontCover(), 0);
    EXPECT_EQ(q.lastDate(), fnd::Date(700000000.25));
    EXPECT_EQ(q.revision(), 1234567890123LL);

    EXPECT_EQ(python(R"(
d = plistlib.load(open(')" + recordFile() + R"(', 'rb'))
print(sorted((k, type(v).__name__) for k, v in d.items()))
print(d['revision'], (d['lastDate'] - datetime.datetime(2001, 1, 1)).total_seconds())
)"),
              "[('landscapePageStyle', 'int'), ('lastDate', 'datetime'), ('lastPage', 'int'), "
              "('numberOfPages', 'int'), ('pageDirection', 'int'), ('portraitPageStyle', 'int'), "
              "('revision', 'int'), ('startWithFrontCover', 'int')]\n"
              "1234567890123 700000000.25\n");
}

TEST_F(FilePropertyTest, StoredValuesOutsideTheChoicesMeanTheDefaultSetting) {
    using Get = std::function<std::int64_t(const FileProperty&)>;
    const Get pages = [](const FileProperty& p) { return p.numberOfPages(); };
    const Get portrait = [](const FileProperty& p) { return p.portraitPageStyle(); };
    const Get landscape = [](const FileProperty& p) { return p.landscapePageStyle(); };
    const Get direction = [](const FileProperty& p) { return p.pageDirection(); };
    const Get cover = [](const FileProperty& p) { return p.startWithFrontCover(); };
    const Get revision = [](const FileProperty& p) { return p.revision(); };
    const Get lastPage = [](const FileProperty& p) { return p.lastPage(); };
    struct Case {
        const char* key;
        std::optional<fnd::Value> stored;  // nullopt: key missing
        Get get;
        std::int64_t expected;
    };
    const Case cases[] = {
        {"pageDirection", fnd::Value(2), direction, -1},
        {"pageDirection", std::nullopt, direction, 0},
        {"pageDirection", fnd::Value(std::int64_t(1) << 32), direction, -1},  // not cut down to 0
        {"portraitPageStyle", fnd::Value(3), portrait, -1},
        {"portraitPageStyle", fnd::Value(-1), portrait, -1},
        {"portraitPageStyle", std::nullopt, portrait, 0},
        {"landscapePageStyle", std::nullopt, landscape, 0},
        {"landscapePageStyle", fnd::Value(2), landscape, 2},
        {"startWithFrontCover", std::nullopt, cover, -1},
        {"startWithFrontCover", fnd::Value(1), cover, 1},
        {"startWithFrontCover", fnd::Value(true), cover, 1},
        {"startWithFrontCover", fnd::Value(5), cover, -1},
        {"revision", std::nullopt, revision, -1},
        {"revision", fnd::Value(0), revision, 0},
        {"numberOfPages", std::nullopt, pages, 0},
        {"lastPage", fnd::Value("17"), lastPage, 17},
    };
    fs::create_directories(fs::path(recordFile()).parent_path());
    for (const Case& c : cases) {
        fnd::Value d = fullRecord();
        if (c.stored) d[c.key] = *c.stored;
        else d.erase(c.key);
        ASSERT_TRUE(fnd::writePropertyListFile(recordFile(), d, fnd::PlistFormat::Binary));
        FileProperty p(book());
        EXPECT_EQ(c.get(p), c.expected) << c.key << " stored as "
                                        << (c.stored ? c.stored->debugDescription() : "missing");
    }
}

TEST_F(FilePropertyTest, SavingFillsTheDateAndWritesRevisionOnlyWhenThereIsOne) {
    FileProperty p(book());
    ASSERT_FALSE(p.lastDate());
    ASSERT_TRUE(p.save());
    EXPECT_EQ(p.lastDate(), fnd::Date(kNow));  // kept in the record too
    const std::string check = R"(
d = plistlib.load(open(')" + recordFile() + R"(', 'rb'))
print('revision' in d, d.get('revision'), (d['lastDate'] - datetime.datetime(2001, 1, 1)).total_seconds())
)";
    EXPECT_EQ(python(check), "False None 800000000.0\n");
    p.setRevision(0);
    ASSERT_TRUE(p.save());
    EXPECT_EQ(python(check), "True 0 800000000.0\n");
}

TEST_F(FilePropertyTest, AMissingRecordGivesDefaultsAndLeavesTheDiskAlone) {
    writeFile(book(), "PK\x03\x04");
    FileProperty p(book());
    EXPECT_EQ(p.numberOfPages(), FileInfo(book()).numPages());
    EXPECT_EQ(p.portraitPageStyle(), -1);
    EXPECT_EQ(p.landscapePageStyle(), -1);
    EXPECT_EQ(p.pageDirection(), -1);
    EXPECT_EQ(p.startWithFrontCover(), -1);
    EXPECT_EQ(p.revision(), -1);
    EXPECT_FALSE(fs::exists(getContentsInfoPath("/Comics/a.cbz")));

    FileProperty none;
    EXPECT_FALSE(none.load());
    EXPECT_FALSE(none.save());
    FileProperty outside("/elsewhere/book.pdf");
    EXPECT_FALSE(outside.save());
}

// A record that cannot be read gives the defaults for this reading, but the page, layout and
// progress it held are kept aside whole, a copy per damage, never replaced by the next save.
TEST_F(FilePropertyTest, ADamagedRecordIsKeptAsideAndNeverOverwritten) {
    writeFile(book(), "PK\x03\x04");
    fs::create_directories(fs::path(recordFile()).parent_path());
    ASSERT_TRUE(fnd::writePropertyListFile(recordFile(), fullRecord(), fnd::PlistFormat::Binary));
    const std::string whole = readFile(recordFile());
    const std::string xml = fnd::propertyListXML(fullRecord());
    struct Case {
        const char* name;
        std::string bytes;
    };
    const Case cases[] = {
        {"cut short", whole.substr(0, whole.size() - 20)},
        {"random bytes", "bplist00 but then nothing sensible"},
        {"XML cut short", xml.substr(0, xml.size() / 2)},
        {"a list at the top", fnd::propertyListXML(fnd::Value::makeArray({40, 3}))},
        {"empty", ""},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.name);
        writeFile(recordFile(), c.bytes);
        FileProperty p(book());
        EXPECT_EQ(p.pageDirection(), -1);
        EXPECT_EQ(p.lastPage(), 0);
        const std::string aside = recordFile() + ".damaged." + std::to_string(i + 1);
        EXPECT_TRUE(readFile(aside) == c.bytes) << "not kept whole";
        p.setLastPage(4);
        ASSERT_TRUE(p.save());
        EXPECT_EQ(FileProperty(book()).lastPage(), 4);
    }
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_TRUE(readFile(recordFile() + ".damaged." + std::to_string(i + 1)) == cases[i].bytes) << cases[i].name;
}

TEST_F(FilePropertyTest, RecordInTheOldCacheFolderMovesToTheInformationFolder) {
    const std::string old = *getCacheDirectoryOfPath(book()) + "/property.plist";
    fnd::Value d = fullRecord();
    d["lastPage"] = 9;
    fs::create_directories(fs::path(old).parent_path());
    ASSERT_TRUE(fnd::writePropertyListFile(old, d, fnd::PlistFormat::Binary));
    EXPECT_EQ(FileProperty(book()).lastPage(), 9);
    EXPECT_FALSE(fs::exists(old));
    EXPECT_TRUE(fs::exists(recordFile()));
    EXPECT_EQ(FileProperty(book()).lastPage(), 9);
}

TEST_F(FilePropertyTest, RecordsWrittenByOtherToolsAreRead) {
    // Binary and XML forms, as another program would write them.
    for (const char* fmt : {"FMT_BINARY", "FMT_XML"}) {
        python(std::string(R"(
path = ')") + recordFile() + R"('
os.makedirs(os.path.dirname(path), exist_ok=True)
plistlib.dump({'numberOfPages': 31, 'lastPage': 30, 'portraitPageStyle': 2, 'landscapePageStyle': 0,
               'pageDirection': 1, 'startWithFrontCover': 1, 'revision': 2**40,
               'lastDate': datetime.datetime(2020, 5, 1, 12, 0, 0)}, open(path, 'wb'), fmt=plistlib.)" +
               fmt + ")\n");
        FileProperty p(book());
        EXPECT_EQ(p.numberOfPages(), 31) << fmt;
        EXPECT_EQ(p.lastPage(), 30);
        EXPECT_EQ(p.portraitPageStyle(), 2);
        EXPECT_EQ(p.landscapePageStyle(), 0);
        EXPECT_EQ(p.pageDirection(), 1);
        EXPECT_EQ(p.startWithFrontCover(), 1);
        EXPECT_EQ(p.revision(), std::int64_t(1) << 40);
        EXPECT_EQ(p.lastDate(), fnd::Date::fromUnix(1588334400.0));
    }
}

// Two copies of one record, each loaded before the other wrote (the reader's, the settings
// screen's, the book entry's): each save writes the fields its copy set over the record as the
// other left it, never the other's fields as they were at its load.
TEST_F(FilePropertyTest, ACopyWritesOnlyTheFieldsItSetOverTheRecordOnTheDisk) {
    using Set = std::function<void(FileProperty&)>;
    struct Case {
        const char* field;
        Set set;               // what the first copy writes
        const char* expected;  // the record after both saves
    };
    auto describe = [](const FileProperty& p) {
        return fnd::format("pages %d last %d portrait %d landscape %d direction %d cover %d date %.0f revision %lld",
                           p.numberOfPages(), p.lastPage(), p.portraitPageStyle(), p.landscapePageStyle(),
                           p.pageDirection(), p.startWithFrontCover(),
                           p.lastDate() ? p.lastDate()->timeIntervalSinceReferenceDate() : -1.0,
                           static_cast<long long>(p.revision()));
    };
    const Case cases[] = {
        {"numberOfPages", [](FileProperty& p) { p.setNumberOfPages(41); },
         "pages 41 last 9 portrait 1 landscape 2 direction 1 cover 0 date 700000000 revision 12"},
        {"lastPage", [](FileProperty& p) { p.setLastPage(5); },
         "pages 40 last 5 portrait 1 landscape 2 direction 1 cover 0 date 700000000 revision 12"},
        {"portraitPageStyle", [](FileProperty& p) { p.setPortraitPageStyle(2); },
         "pages 40 last 9 portrait 2 landscape 2 direction 1 cover 0 date 700000000 revision 12"},
        {"landscapePageStyle", [](FileProperty& p) { p.setLandscapePageStyle(-1); },
         "pages 40 last 9 portrait 1 landscape -1 direction 1 cover 0 date 700000000 revision 12"},
        {"pageDirection", [](FileProperty& p) { p.setPageDirection(0); },
         "pages 40 last 9 portrait 1 landscape 2 direction 0 cover 0 date 700000000 revision 12"},
        {"startWithFrontCover", [](FileProperty& p) { p.setStartWithFrontCover(1); },
         "pages 40 last 9 portrait 1 landscape 2 direction 1 cover 1 date 700000000 revision 12"},
        {"lastDate", [](FileProperty& p) { p.setLastDate(fnd::Date(750000000.0)); },
         "pages 40 last 9 portrait 1 landscape 2 direction 1 cover 0 date 750000000 revision 12"},
        {"revision", [](FileProperty& p) { p.setRevision(13); },
         "pages 40 last 9 portrait 1 landscape 2 direction 1 cover 0 date 700000000 revision 13"},
        {"revision cleared", [](FileProperty& p) { p.setRevision(-1); },
         "pages 40 last 9 portrait 1 landscape 2 direction 1 cover 0 date 700000000 revision -1"},
    };
    writeFile(book(), "PK\x03\x04");
    fs::create_directories(fs::path(recordFile()).parent_path());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.field);
        ASSERT_TRUE(fnd::writePropertyListFile(recordFile(), fullRecord(), fnd::PlistFormat::Binary));
        FileProperty first(book()), second(book());
        second.setLastPage(9);
        ASSERT_TRUE(second.save());
        c.set(first);
        ASSERT_TRUE(first.save());
        EXPECT_EQ(describe(FileProperty(book())), c.expected);
        EXPECT_EQ(describe(first), c.expected) << "the copy holds the record it wrote";
        // Saved again with nothing set since, the other copy changes nothing.
        ASSERT_TRUE(second.save());
        EXPECT_EQ(describe(FileProperty(book())), c.expected);
    }
}

// A copy bound to its book writes only while that book is at its path: moved away, replaced by
// another book, or deleted, the save fails and leaves the record at the path as it is.
TEST_F(FilePropertyTest, ACopyBoundToItsBookWritesNothingOnceAnotherIsThere) {
    const std::string elsewhere = docs("Comics/elsewhere.cbz");
    for (const char* change : {"replaced", "moved away", "deleted"}) {
        SCOPED_TRACE(change);
        fs::remove_all(getContentsInfoPath("/Comics/a.cbz"));
        writeFile(book(), "PK\x03\x04 the first book");
        FileProperty bound(book());
        ASSERT_TRUE(bound.bindToDocumentFile());
        bound.setLastPage(3);
        ASSERT_TRUE(bound.save()) << "written while it is the book read";
        const std::string change_ = change;
        if (change_ == "deleted") {
            fs::remove(book());
        } else {
            fs::rename(book(), elsewhere);
            if (change_ == "replaced") writeFile(book(), "PK\x03\x04 another book");
        }
        bound.setLastPage(8);
        EXPECT_FALSE(bound.save());
        bound.saveInBackground();
        FileProperty later(docs("Comics/b.cbz"));
        ASSERT_TRUE(later.save());  // after the writes asked before it
        EXPECT_EQ(FileProperty(book()).lastPage(), 3) << "the book's record changed";
        fs::remove(elsewhere);
    }
    FileProperty unbound(docs("Comics/b.cbz"));
    EXPECT_FALSE(unbound.bindToDocumentFile()) << "no book to bind to";
    unbound.setLastPage(2);
    EXPECT_TRUE(unbound.save());
}

// The book read changed where it is (appended to, its date touched, or a new revision put over
// it, the old file gone): it is still the book read, and the bound copy writes its record.
TEST_F(FilePropertyTest, ACopyBoundToItsBookFollowsItsEditsAndItsNextRevision) {
    for (const char* change : {"edited in place", "touched only", "new revision put over it"}) {
        SCOPED_TRACE(change);
        fs::remove_all(getContentsInfoPath("/Comics/a.cbz"));
        writeFile(book(), "PK\x03\x04 the first book");
        FileProperty bound(book());
        ASSERT_TRUE(bound.bindToDocumentFile());
        const std::string change_ = change;
        if (change_ == "edited in place") {
            std::ofstream(book(), std::ios::binary | std::ios::app) << "appended bytes";
        } else if (change_ == "touched only") {
            fs::last_write_time(book(), fs::last_write_time(book()) + std::chrono::seconds(5));
        } else {
            writeFile(docs("Comics/download.tmp"), "PK\x03\x04 the next revision");
            fs::rename(docs("Comics/download.tmp"), book());
        }
        bound.setLastPage(8);
        EXPECT_TRUE(bound.save());
        EXPECT_EQ(FileProperty(book()).lastPage(), 8);
        bound.setLastPage(9);
        bound.saveInBackground();
        FileProperty later(docs("Comics/b.cbz"));
        ASSERT_TRUE(later.save());  // after the writes asked before it
        EXPECT_EQ(FileProperty(book()).lastPage(), 9);
    }
}

// A background write dropped while the book was away: once it is back, the same copy's next save
// still writes the field the dropped one carried.
TEST_F(FilePropertyTest, AFieldOfADroppedBackgroundWriteGoesWithTheNextSave) {
    fs::remove_all(getContentsInfoPath("/Comics/a.cbz"));
    writeFile(book(), "PK\x03\x04 the first book");
    FileProperty bound(book());
    ASSERT_TRUE(bound.bindToDocumentFile());
    bound.setLastPage(3);
    ASSERT_TRUE(bound.save());
    const std::string away = docs("Comics/away.cbz");
    fs::rename(book(), away);
    bound.setLastPage(9);
    bound.saveInBackground();
    FileProperty later(docs("Comics/b.cbz"));
    ASSERT_TRUE(later.save());  // after the dropped write
    EXPECT_EQ(FileProperty(book()).lastPage(), 3);
    fs::rename(away, book());
    bound.setRevision(14);
    ASSERT_TRUE(bound.save());
    const FileProperty after(book());
    EXPECT_EQ(after.revision(), 14);
    EXPECT_EQ(after.lastPage(), 9) << "the page of the dropped write is lost";
}

// Every record is written on one thread for the program's life, never the caller's: a thread
// started per write took a malloc arena of its own, or one another thread had just let go of,
// and left what it freed there. Writes of two copies, in the background and waited for, still
// land in the order asked.
TEST_F(FilePropertyTest, RecordsAreWrittenOnOneThreadInTheOrderAsked) {
    writeFile(book(), "PK\x03\x04");
    struct Writers {
        Writers() {
            FileProperty::setWriteObserverForTesting([this] {
                std::lock_guard guard(lock);
                threads.insert(::gettid());
            });
        }
        ~Writers() { FileProperty::setWriteObserverForTesting(nullptr); }
        std::mutex lock;
        std::set<pid_t> threads;
    } writers;
    FileProperty reader(book()), settings(book());
    for (int page = 1; page <= 6; ++page) {
        SCOPED_TRACE(page);
        reader.setLastPage(page);
        reader.saveInBackground();
        settings.setPortraitPageStyle(page % 3);
        ASSERT_TRUE(settings.save());  // after the background write asked before it
        const FileProperty stored(book());
        EXPECT_EQ(stored.lastPage(), page);
        EXPECT_EQ(stored.portraitPageStyle(), page % 3);
    }
    std::lock_guard guard(writers.lock);
    EXPECT_EQ(writers.threads.size(), 1u);
    EXPECT_FALSE(writers.threads.contains(::gettid())) << "written on the caller's thread";
}

// The writer posts to the main loop when a background write ends. Asked before anything else
// in the process, that must not make the writer's thread the main loop: what is posted there
// (a save alert) would never run, and no alert would be shown again.
TEST_F(FilePropertyTest, ABackgroundWriteLeavesTheMainLoopOnTheThreadThatRunsIt) {
    writeFile(book(), "PK\x03\x04");
    FileProperty background(book());
    background.setLastPage(3);
    background.saveInBackground();
    FileProperty after(book());
    ASSERT_TRUE(after.save());  // after the background write asked before it
    EXPECT_TRUE(fnd::RunLoop::isMainThread());
}

// A child forked while the writer runs (a death test of the fast style forks without exec) has
// no writer thread: its own save lands, and the parent's writes stay the parent's.
TEST_F(FilePropertyTest, ASaveInAChildForkedWhileTheWriterRunsLands) {
    writeFile(book(), "PK\x03\x04");
    {
        FileProperty started(book());
        started.setLastPage(4);
        ASSERT_TRUE(started.save());  // the writer runs in this process now
    }
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::alarm(unsigned(kvtest::kHangBound.count()));  // a hang ends the child by the signal
        bool saved = true;
        for (int page = 5; page <= 8; ++page) {  // the child's writer, asked again and again
            FileProperty p(book());
            p.setLastPage(page);
            saved = p.save() && saved;
        }
        std::_Exit(saved && FileProperty(book()).lastPage() == 8 ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "the child's save hung (signal " << WTERMSIG(status) << ")";
    EXPECT_EQ(WEXITSTATUS(status), 0);
    // The parent's writer still serves the parent.
    FileProperty after(book());
    EXPECT_EQ(after.lastPage(), 8);
    after.setLastPage(9);
    EXPECT_TRUE(after.save());
    EXPECT_EQ(FileProperty(book()).lastPage(), 9);
}

TEST(FileInfoTest, NameIsTheTitleAndOnlyPathNameAndPagesAreFilled) {
    FileInfo info("/x/Documents/Comics/Vol. 1.cbz");
    EXPECT_EQ(info.path(), "/x/Documents/Comics/Vol. 1.cbz");
    EXPECT_EQ(info.name(), "Vol. 1");
    EXPECT_EQ(info.size(), 0);
    EXPECT_EQ(info.type(), 0);
    EXPECT_EQ(info.date(), 0);
}

// ---- Folder records

class FolderPropertyTest : public kvtest::RecordsTest {
protected:
    void bind(const std::string& rel) {
        FolderProperty f(docs(rel));
        f.setNetworkSettings(fnd::Dictionary{{"type", fnd::Value("cloud")}});
        ASSERT_TRUE(f.save());
    }
};

TEST_F(FolderPropertyTest, AttributesAndNetworkTypeFollowTheTopLevelBinding) {
    fs::create_directories(docs("Cloud/x/y"));
    fs::create_directories(docs("A/B/C"));
    fs::create_directories(docs("Local/sub"));
    bind("Cloud");
    bind("A/B");  // a binding below the top level counts for the folder only

    struct Case {
        std::string rel;
        int attribute;
        std::optional<std::string> type;
        bool expandSubfolders;
    };
    const Case cases[] = {
        {"", 0x02, std::nullopt, true},  // Documents
        {"Inbox", 0x02, std::nullopt, false},
        {"Local", 0x71, std::nullopt, false},
        {"Local/sub", 0x71, std::nullopt, false},
        {"Cloud", 0x4C, "cloud", false},
        {"Cloud/x", 0x55, "cloud", false},
        {"Cloud/x/y", 0x55, "cloud", false},
        {"A/B", 0x4C, "cloud", false},
        {"A/B/C", 0x71, std::nullopt, false},
    };
    for (const Case& c : cases) {
        FolderProperty f(docs(c.rel));
        EXPECT_EQ(f.folderAttribute(), c.attribute) << c.rel;
        EXPECT_EQ(f.networkType(), c.type) << c.rel;
        EXPECT_EQ(f.expandSubfolders(), c.expandSubfolders) << c.rel;
    }

    std::string base;
    EXPECT_EQ(FolderProperty::getNetworkTypeByPath(docs("Cloud/x/y/book.pdf"), &base), "cloud");
    EXPECT_EQ(base, docs("Cloud"));
    EXPECT_EQ(FolderProperty::getNetworkTypeByPath(docs("A/B/c.pdf"), &base), std::nullopt);
    EXPECT_EQ(base, getDocumentsPath());
    EXPECT_EQ(FolderProperty::getNetworkTypeByPath("/not/in/the/library", &base), std::nullopt);
    EXPECT_EQ(base, getDocumentsPath());
}

TEST_F(FolderPropertyTest, RecordRoundTripsAndAlwaysCarriesTheFlags) {
    FolderProperty f(docs("Shelf"));
    EXPECT_FALSE(f.passwordLock());
    f.setPasswordLock(true);
    f.setExpanded(true);
    f.setExpandSubfolders(true);
    ASSERT_TRUE(f.save());
    EXPECT_TRUE(FolderProperty::folderPropertyFileExistsAtPathDir(docs("Shelf")));
    const std::string file = *FolderProperty::propertyFilePath(docs("Shelf"));
    EXPECT_EQ(readFile(file).substr(0, 8), "bplist00");
    EXPECT_EQ(python("print(sorted(plistlib.load(open('" + file + "', 'rb')).items()))\n"),
              "[('expandSubfolders', True), ('expanded', True), ('passwordLock', True)]\n");

    FolderProperty g(docs("Shelf"));
    EXPECT_TRUE(g.passwordLock());
    EXPECT_TRUE(g.expanded());
    EXPECT_TRUE(g.expandSubfolders());
    EXPECT_FALSE(g.networkSettings());

    // Documents keeps its record at the top of the information folders.
    FolderProperty docsRecord(getDocumentsPath());
    ASSERT_TRUE(docsRecord.save());
    EXPECT_TRUE(fs::exists(getContentsInfoPath("") + "/folderproperty.plist"));

    // A file written elsewhere, without "passwordLock" and with settings.
    python("plistlib.dump({'networkSettings': {'type': 'cloud', 'username': 'kim'}, 'expanded': False}, open('" +
           file + "', 'wb'), fmt=plistlib.FMT_BINARY)\n");
    FolderProperty h(docs("Shelf"));
    EXPECT_FALSE(h.passwordLock());
    ASSERT_TRUE(h.networkSettings());
    EXPECT_EQ((*h.networkSettings())["username"], fnd::Value("kim"));
    EXPECT_EQ(h.folderAttribute(), 0x4C);
}

TEST_F(FolderPropertyTest, FailedSaveReportsFailureAndKeepsTheOldFile) {
    bind("Cloud");
    const std::string file = *FolderProperty::propertyFilePath(docs("Cloud"));
    const std::string before = readFile(file);
    FolderProperty f(docs("Cloud"));
    f.networkSettings()->insert_or_assign("username", fnd::Value(std::string("bad \xff bytes")));
    EXPECT_FALSE(f.save());
    EXPECT_EQ(readFile(file), before);

}

// A folder record that cannot be read is kept aside whole (its online binding is in there), a copy
// per damage; the folder counts as locked while a folder password is set, since nobody knows.
TEST_F(FolderPropertyTest, ADamagedRecordIsKeptAsideAndTheLockFailsSafe) {
    bind("Cloud");
    const std::string file = *FolderProperty::propertyFilePath(docs("Cloud"));
    const std::string whole = readFile(file);
    struct Case {
        const char* name;
        std::string bytes;
        const char* folderPassword;
        bool locked;
    };
    const Case cases[] = {
        {"cut short, no folder password", "<plist><dict><key>passwordLock</key>", "", false},
        {"cut short, a folder password", whole.substr(0, whole.size() - 9), "81dc9bdb52d04dc20036dbd8313ed055", true},
        {"a list at the top, a folder password", fnd::propertyListXML(fnd::Value::makeArray({1})),
         "81dc9bdb52d04dc20036dbd8313ed055", true},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.name);
        Preferences::setString("folder_password", c.folderPassword);
        writeFile(file, c.bytes);
        FolderProperty g(docs("Cloud"));
        EXPECT_EQ(g.passwordLock(), c.locked);
        EXPECT_EQ(g.folderAttribute(), 0x71);
        EXPECT_TRUE(readFile(file + ".damaged." + std::to_string(i + 1)) == c.bytes) << "not kept whole";
        ASSERT_TRUE(g.save());
        EXPECT_EQ(FolderProperty(docs("Cloud")).passwordLock(), c.locked);
    }
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_TRUE(readFile(file + ".damaged." + std::to_string(i + 1)) == cases[i].bytes) << cases[i].name;
}
