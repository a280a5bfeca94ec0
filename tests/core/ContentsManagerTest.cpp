/*
 * Tests ContentsManager: how a path picks the local or the online source and its base folder, how
 * listing and single operations are forwarded to the source and relayed to a delegate, how batched
 * moves and removals run one item per run-loop turn, how they are cancelled, how the manager copes
 * with a delegate that destroys or redirects it mid-report, and copyFile. Recorder turns each
 * delegate callback into one text line with paths relative to Documents, so a test compares the
 * whole ordered report list at once. FakeOnlineSource is registered through setContentsSourceMaker
 * and logs its calls to a static list. The fixture fixes the locale and clears that list in SetUp,
 * and TearDown unregisters the maker so later tests get the default sources.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/ContentInfo.h"
#include "core/ContentsManager.h"
#include "core/FileUtil.h"
#include "core/FolderProperty.h"
#include "core/RecordsTestSupport.h"
#include "fnd/Files.h"
#include "fnd/Locale.h"
#include "fnd/RunLoop.h"
#include "fnd/Strings.h"
#include "online/ContentsSourceLocalFileSystem.h"

namespace {

namespace fs = std::filesystem;
using korvane::ContentInfo;
using korvane::ContentsManager;
using korvane::ContentsSource;

// Writes every report as one line, paths relative to Documents.
class Recorder : public korvane::ContentsManagerDelegate {
public:
    // Reports in the order the manager delivered them; tests clear it between phases.
    std::vector<std::string> lines;
    // The Documents root, filled in by the fixture's SetUp before any manager is built.
    std::string docs;

    // The root itself becomes "/"; a path under it keeps its leading slash, e.g. docs
    // "/h/Documents" and "/h/Documents/A/x.pdf" give "/A/x.pdf".
    std::string rel(const std::string& p) const {
        if (p == docs) return "/";
        // The prefix test includes the trailing "/" so a sibling such as "/h/DocumentsX" is not
        // cut; any other path is returned whole.
        return p.rfind(docs + "/", 0) == 0 ? p.substr(docs.size()) : p;
    }
    // Space-separated paths inside brackets; an empty list gives "[]".
    std::string list(const std::vector<std::string>& paths) const {
        std::string out = "[";
        for (const auto& p : paths) {
            // A size above 1 means something already follows the opening bracket, so a separator
            // is needed.
            if (out.size() > 1) out += ' ';
            out += rel(p);
        }
        return out + "]";
    }
    // Only the numeric code is recorded, so expectations match on code and not on message text.
    static std::string code(const fnd::Error& e) { return std::to_string(e.code); }

    void contentsManagerWillStartLoading(ContentsManager&, const std::string& d) override {
        lines.push_back("willStart " + rel(d));
    }
    void contentsManagerLoaded(ContentsManager&, const std::string& d) override { lines.push_back("loaded " + rel(d)); }
    // The optional error is ignored; a failed load only records that it happened.
    void contentsManagerLoadFailed(ContentsManager&, const std::optional<fnd::Error>&) override {
        lines.push_back("loadFailed");
    }
    void contentsManagerCreatedFolder(ContentsManager&, const std::string& p, const std::shared_ptr<ContentInfo>&) override {
        lines.push_back("created " + rel(p));
    }
    void contentsManagerCreateFolderFailed(ContentsManager&, const fnd::Error& e) override {
        lines.push_back("createFailed " + code(e));
    }
    void contentsManagerRenamedPath(ContentsManager&, const std::string& p, const std::string& t) override {
        lines.push_back("renamed " + rel(p) + " -> " + rel(t));
    }
    void contentsManagerRenamePathFailed(ContentsManager&, const fnd::Error& e) override {
        lines.push_back("renameFailed " + code(e));
    }
    void contentsManagerMovedPath(ContentsManager&, const std::string& p, const std::string& t) override {
        lines.push_back("moved " + rel(p) + " -> " + rel(t));
    }
    void contentsManagerMovePathFailed(ContentsManager&, const fnd::Error& e) override {
        lines.push_back("moveFailed " + code(e));
    }
    void contentsManagerRemovedPath(ContentsManager&, const std::string& p) override { lines.push_back("removed " + rel(p)); }
    void contentsManagerRemovePathFailed(ContentsManager&, const fnd::Error& e) override {
        lines.push_back("removeFailed " + code(e));
    }
    // The mask is echoed back so tests can check it reaches the report unchanged.
    void contentsManagerMovedFiles(ContentsManager&, const std::vector<std::string>& m, const std::string& t,
                                   int mask) override {
        lines.push_back("movedFiles " + list(m) + " to " + rel(t) + " mask " + std::to_string(mask));
    }
    void contentsManagerMoveFilesFailed(ContentsManager&, const fnd::Error& e, const std::vector<std::string>& m,
                                        const std::string& t, int mask) override {
        lines.push_back("moveFilesFailed " + code(e) + " " + list(m) + " to " + rel(t) + " mask " + std::to_string(mask));
    }
    void contentsManagerRemovedFiles(ContentsManager&, const std::vector<std::string>& r, int mask) override {
        lines.push_back("removedFiles " + list(r) + " mask " + std::to_string(mask));
    }
    void contentsManagerRemoveFilesFailed(ContentsManager&, const fnd::Error& e, const std::vector<std::string>& r,
                                          int mask) override {
        lines.push_back("removeFilesFailed " + code(e) + " " + list(r) + " mask " + std::to_string(mask));
    }
};

// Stands in for the online source: records what it is asked and answers at once.
class FakeOnlineSource : public ContentsSource {
public:
    // Static because instances are made by the registered maker, out of the test's reach; cleared
    // in SetUp so each test sees only its own calls.
    static inline std::vector<std::string> calls;
    // Reporting the cloud type is what makes the manager treat this source as the online one.
    int contentsSourceType() const override { return kTypeCloud; }
    // Answers synchronously: the start and finish handlers run inside reload, so the manager's
    // relayed reports arrive before reload returns.
    void reload() override {
        calls.push_back("reload " + currentDirectory());
        handleWillStartLoading();
        handleDidReload();
    }
    // Logs the base directory so tests can check the manager positioned this source at the item's
    // base; the target is the sibling path with the new name, and nothing on disk is touched.
    void renamePath(const std::string& path, const std::string& toName) override {
        calls.push_back("rename base " + baseDirectory());
        handleRenamedPath(path, fnd::appendingPathComponent(fnd::deletingLastPathComponent(path), toName));
    }
    // Reports success without deleting anything.
    void removePath(const std::string& path) override {
        calls.push_back("remove base " + baseDirectory());
        handleRemovedPath(path);
    }
};

class ContentsManagerTest : public kvtest::RecordsTest {
protected:
    void SetUp() override {
        // The base SetUp runs first because docs() depends on the home folder it prepares.
        RecordsTest::SetUp();
        // Fixes the locale so results do not depend on the machine's setting.
        fnd::setCurrentLocaleForTesting(fnd::Locale::fromPosixName("en_US"));
        recorder.docs = docs();
        FakeOnlineSource::calls.clear();
    }
    void TearDown() override {
        // Unregisters the fake maker so later tests get the default online source handling.
        ContentsManager::setContentsSourceMaker(ContentsSource::kTypeCloud, nullptr);
        fnd::setCurrentLocaleForTesting(std::nullopt);
        RecordsTest::TearDown();
    }

    // Creates the parent folders first, so any depth of relative path works; the content is always
    // "x".
    void file(const std::string& rel) {
        fs::create_directories(fs::path(docs(rel)).parent_path());
        kvtest::writeFile(docs(rel), "x");
    }
    bool exists(const std::string& rel) { return fs::exists(docs(rel)); }
    // The created path comes back through the out parameter and is what the tests use, rather than
    // docs(name); EXPECT keeps the test running if creation fails.
    std::string makeCloudFolder(const std::string& name) {
        std::string created;
        EXPECT_TRUE(korvane::FileUtil::createCloudDirectory(docs(name), &created));
        return created;
    }
    // Each call of the maker yields a fresh fake source.
    static void useFakeOnlineSource() {
        ContentsManager::setContentsSourceMaker(ContentsSource::kTypeCloud,
                                                [] { return std::make_shared<FakeOnlineSource>(); });
    }
    // One run-loop turn's worth of due work.
    static void turn() { fnd::RunLoop::current().runOnce(0); }
    // Runs the loop until no work remains, finishing any batch however many items it has.
    static void settle() { fnd::RunLoop::current().runUntilIdle(); }

    // A fixture member, so it outlives managers declared in test bodies; managers hold only a raw
    // pointer to it.
    Recorder recorder;
};

// ---- choosing the source ----

TEST_F(ContentsManagerTest, SourceTypeByPath) {
    // Only a binding made at the top level of Documents by createCloudDirectory counts as online.
    const std::string cloud = makeCloudFolder("Cloud");
    fs::create_directories(docs("Plain/Sub"));
    fs::create_directories(docs("Cloud/Sub/Deeper"));
    // A folder bound below the top level does not count, nor a binding of another kind.
    korvane::FolderProperty nested(docs("Plain/Sub"));
    // A cloud binding one level down, which must still resolve as local.
    nested.setNetworkSettings(fnd::Dictionary{{"type", fnd::Value("cloud")}});
    ASSERT_TRUE(nested.save());
    fs::create_directories(docs("Other"));
    korvane::FolderProperty other(docs("Other"));
    // A top-level binding whose type is not "cloud", also expected to resolve as local.
    other.setNetworkSettings(fnd::Dictionary{{"type", fnd::Value("webdav")}});
    ASSERT_TRUE(other.save());

    // Expected source type and base folder for each path; type 0 is local and 2 is the online
    // source.
    struct Case {
        std::string path;
        int type;
        std::string base;
    } cases[] = {
        {docs(), 0, docs()},
        {"", 0, docs()},
        {docs("Plain"), 0, docs()},
        {docs("Plain/Sub/book.pdf"), 0, docs()},
        {docs("Other/x.pdf"), 0, docs()},
        {cloud, 2, cloud},
        {docs("Cloud/Sub/Deeper/book.pdf"), 2, cloud},
    };
    for (const auto& c : cases) {
        // Seeded with a marker so the check below proves the out parameter is written for every
        // path, the empty one included.
        std::string base = "unset";
        EXPECT_EQ(ContentsManager::getContentsSourceTypeByPath(c.path, &base), c.type) << c.path;
        EXPECT_EQ(base, c.base) << c.path;
        // The base-only query must agree with the out parameter of the type query.
        EXPECT_EQ(ContentsManager::getBaseDirectoryByPath(c.path), c.base) << c.path;
    }
}

TEST_F(ContentsManagerTest, ExistsCloudDirectory) {
    fs::create_directories(docs("Plain"));
    file("loose.pdf");
    // Plain folders and loose files are not enough; only a bound folder makes this true.
    EXPECT_FALSE(ContentsManager::existsCloudDirectory());
    makeCloudFolder("Cloud");
    EXPECT_TRUE(ContentsManager::existsCloudDirectory());
}

TEST_F(ContentsManagerTest, PicksTheLocalSourceForOrdinaryFoldersAndTheOnlineOneForBoundFolders) {
    fs::create_directories(docs("Plain"));
    const std::string cloud = makeCloudFolder("Cloud");
    fs::create_directories(cloud + "/Sub");
    useFakeOnlineSource();

    // The local source is rooted at Documents even when the manager opens a subfolder.
    ContentsManager manager(docs("Plain"), std::nullopt, &recorder);
    EXPECT_EQ(manager.contentsSourceType(), 0);
    EXPECT_EQ(manager.contentsSource()->contentsSourceType(), 0);
    EXPECT_TRUE(std::dynamic_pointer_cast<korvane::ContentsSourceLocalFileSystem>(manager.contentsSource()));
    EXPECT_EQ(manager.contentsSource()->baseDirectory(), docs());
    EXPECT_EQ(manager.currentDirectory(), docs("Plain"));

    // Moving into a bound folder swaps in the online source, rooted at the bound folder and given
    // the URL.
    manager.setDirectory(cloud + "/Sub", "https://example.invalid/Sub");
    EXPECT_EQ(manager.contentsSourceType(), 2);
    ASSERT_TRUE(std::dynamic_pointer_cast<FakeOnlineSource>(manager.contentsSource()));
    EXPECT_EQ(manager.contentsSource()->baseDirectory(), cloud);
    EXPECT_EQ(manager.currentDirectory(), cloud + "/Sub");
    EXPECT_EQ(manager.contentsSource()->currentURL(), "https://example.invalid/Sub");
    // The manager installs itself as the new source's delegate, which is how source events reach
    // the recorder.
    EXPECT_EQ(manager.contentsSource()->delegate(), &manager);
    manager.reload();
    // The fake was asked to reload the manager's current directory.
    EXPECT_EQ(FakeOnlineSource::calls, std::vector<std::string>{"reload " + cloud + "/Sub"});
    EXPECT_EQ(recorder.lines, (std::vector<std::string>{"willStart /Cloud/Sub", "loaded /Cloud/Sub"}));

    // Operations: mask 3 goes to the source that serves the item, positioned at its base;
    // any other mask to the local file system.
    file("Cloud/Sub/a.pdf");
    recorder.lines.clear();
    // Mask 3 routes to the fake, which logs that it was positioned at the bound folder's base.
    manager.renameContent(cloud + "/Sub/a.pdf", "b.pdf", ContentsManager::kSourceMaskLocalAndOnline);
    EXPECT_EQ(FakeOnlineSource::calls.back(), "rename base " + cloud);
    EXPECT_TRUE(exists("Cloud/Sub/a.pdf"));  // the stand-in changes nothing on disk
    // The local mask renames the file on disk even inside a bound folder.
    manager.renameContent(cloud + "/Sub/a.pdf", "b.pdf", ContentsManager::kSourceMaskLocal);
    EXPECT_TRUE(exists("Cloud/Sub/b.pdf"));
    // The local source stays rooted at Documents with Documents as its current folder.
    EXPECT_EQ(manager.contentsSourceByType(0)->baseDirectory(), docs());
    EXPECT_EQ(manager.contentsSourceByType(0)->currentDirectory(), docs());
    // An unknown type gives no source.
    EXPECT_EQ(manager.contentsSourceByType(7), nullptr);
    // Both renames report the same line, since the fake builds the same sibling target path as the
    // local rename.
    EXPECT_EQ(recorder.lines, (std::vector<std::string>{"renamed /Cloud/Sub/a.pdf -> /Cloud/Sub/b.pdf",
                                                        "renamed /Cloud/Sub/a.pdf -> /Cloud/Sub/b.pdf"}));
}

// Until the online source is registered a bound folder is listed from the device.
TEST_F(ContentsManagerTest, BoundFolderWithoutAnOnlineSourceListsItsLocalFiles) {
    const std::string cloud = makeCloudFolder("Cloud");
    file("Cloud/a.pdf");
    ContentsManager manager(cloud, std::nullopt, &recorder);
    // The path still classifies as online, yet with no maker registered the source in use is local
    // (type 0) and rooted at the bound folder.
    EXPECT_EQ(manager.contentsSourceType(), 2);
    EXPECT_EQ(manager.contentsSource()->contentsSourceType(), 0);
    EXPECT_EQ(manager.contentsSource()->baseDirectory(), cloud);
    manager.reload();
    // So the files already on the device are listed.
    EXPECT_EQ(manager.numberOfContents(), 1);
}

// ---- listing through the manager ----

TEST_F(ContentsManagerTest, ListingIsForwardedAndRelayed) {
    file("Comics/b.pdf");
    file("Comics/A.zip");
    file("Comics/notes.txt");
    fs::create_directories(docs("Comics/Sub"));
    ContentsManager manager(docs("Comics"), std::nullopt, &recorder);
    // Counts stay zero until reload reads the folder.
    EXPECT_EQ(manager.numberOfTotal(), 0);  // nothing until reload
    manager.reload();
    EXPECT_EQ(recorder.lines, (std::vector<std::string>{"willStart /Comics", "loaded /Comics"}));
    // notes.txt is left out of the contents: only the two book files count.
    ASSERT_EQ(manager.numberOfContents(), 2);
    EXPECT_EQ(manager.numberOfDirectories(), 1);
    EXPECT_EQ(manager.numberOfTotal(), 3);
    // A before b: ordering ignores case.
    EXPECT_EQ(manager.contents()[0]->name(), "A");
    EXPECT_EQ(manager.contents()[1]->name(), "b");
    EXPECT_EQ(manager.directories()[0]->name(), "Sub");
    // Lookups by path ignore case in every component: "comics/B.PDF" finds b.pdf at index 1 and
    // "sub" finds Sub.
    EXPECT_EQ(manager.contentIndexByPath(docs("comics/B.PDF")), 1);
    EXPECT_EQ(manager.directoryIndexByPath(docs("Comics/sub")), 0);
    EXPECT_NE(manager.hashOfContents(), 0u);
    // hashOfDirectory reads the folder again, so it matches the loaded listing until the disk
    // changes.
    EXPECT_EQ(manager.hashOfDirectory(docs("Comics")), manager.hashOfContents());
    file("Comics/c.cbz");
    // One new file on disk makes the fresh hash differ from the loaded one.
    EXPECT_NE(manager.hashOfDirectory(docs("Comics")), manager.hashOfContents());
}

TEST_F(ContentsManagerTest, DefaultManagerListsDocuments) {
    ContentsManager& shared = ContentsManager::getDefaultManager();
    // The same instance is returned on each call.
    EXPECT_EQ(&shared, &ContentsManager::getDefaultManager());
    EXPECT_EQ(fnd::lastPathComponent(shared.currentDirectory()), "Documents");
    EXPECT_EQ(shared.contentsSourceType(), 0);
}

// ---- single operations ----

TEST_F(ContentsManagerTest, SingleOperationsReportThroughTheManager) {
    file("A/x.pdf");
    file("A/y.pdf");
    fs::create_directories(docs("B"));
    ContentsManager manager(docs("A"), std::nullopt, &recorder);
    manager.reload();
    // Clears the reload reports so only the operations below are compared.
    recorder.lines.clear();

    // Every call returns true even when the operation fails; the outcome arrives only through the
    // delegate, synchronously and in call order.
    EXPECT_TRUE(manager.createFolder(docs("New")));
    EXPECT_TRUE(manager.createFolder(docs("Bad:Name")));
    EXPECT_TRUE(manager.renameContent(docs("A/x.pdf"), "z.pdf", ContentsManager::kSourceMaskLocal));
    // z.pdf onto the existing y.pdf: this is expected to fail, reported as code 1001.
    EXPECT_TRUE(manager.renameContent(docs("A/z.pdf"), "y.pdf", ContentsManager::kSourceMaskLocalAndOnline));
    EXPECT_TRUE(manager.moveContent(docs("A/z.pdf"), docs("B"), ContentsManager::kSourceMaskLocal));
    // A move of y.pdf to docs("a"), which differs from the existing folder A only in case:
    // expected to fail with code 1004.
    EXPECT_TRUE(manager.moveContent(docs("A/y.pdf"), docs("a"), ContentsManager::kSourceMaskLocal));
    // Moving B into its own subfolder: expected to fail with code 1003.
    EXPECT_TRUE(manager.moveDirectory(docs("B"), docs("B/Inside"), ContentsManager::kSourceMaskLocal));
    EXPECT_TRUE(manager.moveDirectory(docs("New"), docs("B"), ContentsManager::kSourceMaskLocal));
    manager.removeContent(docs("B/z.pdf"), ContentsManager::kSourceMaskLocal);
    // The second removal of the same file fails with code 2, unlike the 100x codes of the other
    // failures.
    manager.removeContent(docs("B/z.pdf"), ContentsManager::kSourceMaskLocal);
    // Mask 3 on a path outside any bound folder is still served locally and succeeds.
    manager.removeDirectory(docs("B/New"), ContentsManager::kSourceMaskLocalAndOnline);
    EXPECT_EQ(recorder.lines, (std::vector<std::string>{
                                  "created /New",
                                  "createFailed 1000",
                                  "renamed /A/x.pdf -> /A/z.pdf",
                                  "renameFailed 1001",
                                  "moved /A/z.pdf -> /B/z.pdf",
                                  "moveFailed 1004",
                                  "moveFailed 1003",
                                  "moved /New -> /B/New",
                                  "removed /B/z.pdf",
                                  "removeFailed 2",
                                  "removed /B/New",
                              }));
}

// ---- batches ----

TEST_F(ContentsManagerTest, BatchMoveGoesOneItemPerTurn) {
    file("A/1.pdf");
    file("A/2.pdf");
    file("A/3.pdf");
    fs::create_directories(docs("B"));
    ContentsManager manager(docs("A"), std::nullopt, &recorder);
    // The call only schedules the batch and returns true.
    ASSERT_TRUE(manager.moveFiles({docs("A/1.pdf"), docs("A/2.pdf"), docs("A/3.pdf")}, docs("B"), 1));
    EXPECT_TRUE(manager.isMovingFiles());
    EXPECT_TRUE(exists("A/1.pdf"));  // nothing happens inside the call

    // Each turn moves exactly one item, in list order.
    turn();
    EXPECT_TRUE(exists("B/1.pdf"));
    EXPECT_TRUE(exists("A/2.pdf"));
    turn();
    EXPECT_TRUE(exists("B/2.pdf"));
    EXPECT_TRUE(exists("A/3.pdf"));
    turn();
    // After the last item moves no report has been made yet; it needs one more turn, so three
    // items take four turns.
    EXPECT_TRUE(recorder.lines.empty());
    turn();
    // The report lists the items at their new paths together with the mask.
    EXPECT_EQ(recorder.lines, std::vector<std::string>{"movedFiles [/B/1.pdf /B/2.pdf /B/3.pdf] to /B mask 1"});
    // The batch counts as running until its report is made.
    EXPECT_FALSE(manager.isMovingFiles());
}

TEST_F(ContentsManagerTest, BatchMoveStopsAtTheFirstFailure) {
    file("A/1.pdf");
    file("A/3.pdf");
    fs::create_directories(docs("B"));
    ContentsManager manager(docs("A"), std::nullopt, &recorder);
    // The missing second item stops the batch.
    ASSERT_TRUE(manager.moveFiles({docs("A/1.pdf"), docs("A/missing.pdf"), docs("A/3.pdf")}, docs("B"), 1));
    // A second batch move is refused while the first runs; a removal batch may run beside it.
    EXPECT_FALSE(manager.moveFiles({docs("A/3.pdf")}, docs("B"), 1));
    EXPECT_TRUE(manager.removeFiles({}, 1));
    settle();
    // The empty removal reports first; the move report lists only the item moved before the
    // failure.
    EXPECT_EQ(recorder.lines, (std::vector<std::string>{"removedFiles [] mask 1",
                                                        "moveFilesFailed 1002 [/B/1.pdf] to /B mask 1"}));
    // The third item was never tried.
    EXPECT_TRUE(exists("A/3.pdf"));
    EXPECT_FALSE(exists("B/3.pdf"));
    EXPECT_FALSE(manager.isMovingFiles());

    // The manager is free for the next batch.
    recorder.lines.clear();
    // Once the failure is reported the move slot is free again.
    EXPECT_TRUE(manager.moveFiles({docs("A/3.pdf")}, docs("B"), 1));
    settle();
    EXPECT_EQ(recorder.lines, std::vector<std::string>{"movedFiles [/B/3.pdf] to /B mask 1"});
}

TEST_F(ContentsManagerTest, BatchMoveRefusalsEndTheBatch) {
    file("A/1.pdf");
    file("A/2.pdf");
    ContentsManager manager(docs("A"), std::nullopt, &recorder);
    // The target is the items' own folder, so the first item is refused and the batch ends with
    // nothing moved, using the same code 1004 as the single refused move above.
    ASSERT_TRUE(manager.moveFiles({docs("A/1.pdf"), docs("A/2.pdf")}, docs("A"), 1));
    settle();
    EXPECT_EQ(recorder.lines, std::vector<std::string>{"moveFilesFailed 1004 [] to /A mask 1"});
}

TEST_F(ContentsManagerTest, BatchRemoval) {
    file("A/1.pdf");
    file("A/2.pdf");
    fs::create_directories(docs("A/Sub"));
    ContentsManager manager(docs("A"), std::nullopt, &recorder);

    // An empty list reports on the next turn, not inside the call.
    ASSERT_TRUE(manager.removeFiles({}, 3));
    EXPECT_TRUE(recorder.lines.empty());
    turn();
    EXPECT_EQ(recorder.lines, std::vector<std::string>{"removedFiles [] mask 3"});

    recorder.lines.clear();
    // Files and folders alike are removed; the missing third item fails with code 2 and ends the
    // batch, leaving 2.pdf.
    ASSERT_TRUE(manager.removeFiles({docs("A/1.pdf"), docs("A/Sub"), docs("A/none.pdf"), docs("A/2.pdf")}, 1));
    // A second removal batch is refused while one is pending.
    EXPECT_FALSE(manager.removeFiles({docs("A/2.pdf")}, 1));
    settle();
    // The failure report lists the items removed before the failure.
    EXPECT_EQ(recorder.lines, std::vector<std::string>{"removeFilesFailed 2 [/A/1.pdf /A/Sub] mask 1"});
    EXPECT_TRUE(exists("A/2.pdf"));

    recorder.lines.clear();
    // After the failed batch is reported, a new one is accepted.
    ASSERT_TRUE(manager.removeFiles({docs("A/2.pdf")}, 1));
    settle();
    EXPECT_EQ(recorder.lines, std::vector<std::string>{"removedFiles [/A/2.pdf] mask 1"});
}

// Cancel stops a batch before its next item; the items done so far are its result.
TEST_F(ContentsManagerTest, CancelStopsABatchAtTheNextItem) {
    file("A/1.pdf");
    file("A/2.pdf");
    file("A/3.pdf");
    fs::create_directories(docs("B"));
    ContentsManager manager(docs("A"), std::nullopt, &recorder);
    // Cancelling with no batch running has no effect and no report.
    manager.cancelMoveFiles();  // nothing runs: nothing happens
    ASSERT_TRUE(manager.moveFiles({docs("A/1.pdf"), docs("A/2.pdf"), docs("A/3.pdf")}, docs("B"), 1));
    // One turn moves 1.pdf before the cancel.
    turn();
    manager.cancelMoveFiles();
    settle();
    // A cancelled batch reports success with the items done so far, not a failure.
    EXPECT_EQ(recorder.lines, std::vector<std::string>{"movedFiles [/B/1.pdf] to /B mask 1"});
    EXPECT_TRUE(exists("A/2.pdf") && exists("A/3.pdf"));
    EXPECT_FALSE(manager.isMovingFiles());

    recorder.lines.clear();
    ASSERT_TRUE(manager.removeFiles({docs("A/2.pdf"), docs("A/3.pdf")}, 1));
    // Cancelling before the first turn gives a success report with an empty list and removes
    // nothing.
    manager.cancelRemoveFiles();  // before the first item
    settle();
    EXPECT_EQ(recorder.lines, std::vector<std::string>{"removedFiles [] mask 1"});
    EXPECT_TRUE(exists("A/2.pdf") && exists("A/3.pdf"));
}

// Names a user might type for a rename: every one that is not a plain name inside its folder is
// refused by the source, and nothing changes anywhere.
TEST_F(ContentsManagerTest, HostileNewNamesAreRefused) {
    file("A/x.pdf");
    ContentsManager manager(docs("A"), std::nullopt, &recorder);
    // Names with parent references, dots, separators, a colon, a tab, an embedded NUL (built with
    // an explicit length of 8) and 300 characters.
    for (const std::string& name : {std::string("../x.pdf"), std::string("../../../etc/x"), std::string(".."),
                                    std::string("."), std::string(""), std::string("a/b.pdf"), std::string("a:b.pdf"),
                                    std::string("tab\t.pdf"), std::string("nul\0.pdf", 8), std::string(300, 'x')}) {
        recorder.lines.clear();
        // The call itself still returns true; the refusal arrives only as the report.
        EXPECT_TRUE(manager.renameContent(docs("A/x.pdf"), name, ContentsManager::kSourceMaskLocal));
        // The message prints the length rather than the name, since some names hold control
        // characters.
        EXPECT_EQ(recorder.lines, std::vector<std::string>{"renameFailed 1001"}) << name.size();
        EXPECT_TRUE(exists("A/x.pdf"));
    }
    std::vector<std::string> all;
    // Walks the whole home folder to prove no copy or moved file appeared anywhere else.
    for (const auto& e : fs::recursive_directory_iterator(home.str())) all.push_back(e.path().filename());
    EXPECT_EQ(std::count(all.begin(), all.end(), "x.pdf"), 1);
}

// The screen may let go of the manager from inside any report.
TEST_F(ContentsManagerTest, DelegateMayDestroyTheManagerInsideAReport) {
    // Each callback resets the unique_ptr that owns the manager, so the manager is destroyed while
    // its own report is still on the stack.
    struct Destroyer : korvane::ContentsManagerDelegate {
        std::unique_ptr<ContentsManager>* owner = nullptr;
        std::vector<std::string> seen;
        void contentsManagerLoaded(ContentsManager&, const std::string&) override {
            seen.push_back("loaded");
            owner->reset();
        }
        void contentsManagerMoveFilesFailed(ContentsManager&, const fnd::Error&, const std::vector<std::string>&,
                                            const std::string&, int) override {
            seen.push_back("moveFilesFailed");
            owner->reset();
        }
        void contentsManagerRemovedPath(ContentsManager&, const std::string&) override {
            seen.push_back("removed");
            owner->reset();
        }
    } destroyer;
    file("A/1.pdf");
    file("A/2.pdf");
    auto manager = std::make_unique<ContentsManager>(docs("A"), std::nullopt, &destroyer);
    destroyer.owner = &manager;
    manager->reload();
    // The manager is gone after the load report and reload returned without touching it.
    EXPECT_EQ(manager, nullptr);

    manager = std::make_unique<ContentsManager>(docs("A"), std::nullopt, &destroyer);
    // The removal report likewise destroys the manager inside removeContent.
    manager->removeContent(docs("A/1.pdf"), 1);
    EXPECT_EQ(manager, nullptr);

    manager = std::make_unique<ContentsManager>(docs("A"), std::nullopt, &destroyer);
    // The first item is missing, so the batch fails at once; the failure report destroys the
    // manager.
    ASSERT_TRUE(manager->moveFiles({docs("A/none.pdf"), docs("A/2.pdf")}, docs("B"), 1));
    settle();
    EXPECT_EQ(manager, nullptr);
    // Each scenario delivered exactly its one report, in this order.
    EXPECT_EQ(destroyer.seen, (std::vector<std::string>{"loaded", "removed", "moveFilesFailed"}));
    // The second item was never moved, since the batch stopped at the first failure.
    EXPECT_TRUE(exists("A/2.pdf"));

    // A manager destroyed with a batch pending leaves nothing behind on the loop.
    manager = std::make_unique<ContentsManager>(docs("A"), std::nullopt, &destroyer);
    ASSERT_TRUE(manager->removeFiles({docs("A/2.pdf")}, 1));
    // Destroyed before the loop runs the scheduled batch.
    manager.reset();
    settle();
    // The pending removal never ran after the manager was gone.
    EXPECT_TRUE(exists("A/2.pdf"));
}

TEST_F(ContentsManagerTest, DelegateMayOpenAnotherFolderInsideAReport) {
    struct Opener : korvane::ContentsManagerDelegate {
        std::string next;
        int loads = 0;
        // Only the first load redirects; the nested reload's own report increments the counter to
        // 2 and stops there.
        void contentsManagerLoaded(ContentsManager& m, const std::string&) override {
            if (++loads == 1) {
                m.setDirectory(next);
                m.reload();
            }
        }
    } opener;
    file("A/1.pdf");
    file("B/1.pdf");
    file("B/2.pdf");
    opener.next = docs("B");
    ContentsManager manager(docs("A"), std::nullopt, &opener);
    manager.reload();
    // The nested reload completes inside the first report, giving exactly two loads.
    EXPECT_EQ(opener.loads, 2);
    EXPECT_EQ(manager.currentDirectory(), docs("B"));
    // The listing is that of the second folder, not the first.
    EXPECT_EQ(manager.numberOfContents(), 2);
}

// ---- copies ----

TEST_F(ContentsManagerTest, CopyFile) {
    kvtest::writeFile(docs("a.pdf"), "new");
    kvtest::writeFile(docs("b.pdf"), "old");

    // Without overwrite an existing target is kept and the copy gets a numbered name, " - 1"
    // before the extension.
    EXPECT_TRUE(ContentsManager::copyFile(docs("a.pdf"), docs("b.pdf")));
    EXPECT_EQ(kvtest::readFile(docs("b - 1.pdf")), "new");
    EXPECT_EQ(kvtest::readFile(docs("b.pdf")), "old");

    // With overwrite the target's content is replaced.
    EXPECT_TRUE(ContentsManager::copyFile(docs("a.pdf"), docs("b.pdf"), true));
    EXPECT_EQ(kvtest::readFile(docs("b.pdf")), "new");

    // The same path with overwrite must not lose the file.
    EXPECT_TRUE(ContentsManager::copyFile(docs("a.pdf"), docs("a.pdf"), true));
    EXPECT_EQ(kvtest::readFile(docs("a.pdf")), "new");

    // Missing parent folders of the target are created.
    EXPECT_TRUE(ContentsManager::copyFile(docs("a.pdf"), docs("Deep/Er/c.pdf")));
    EXPECT_EQ(kvtest::readFile(docs("Deep/Er/c.pdf")), "new");

    // A missing source fails and creates no target.
    EXPECT_FALSE(ContentsManager::copyFile(docs("missing.pdf"), docs("d.pdf")));
    EXPECT_FALSE(exists("d.pdf"));
}

}  // namespace
