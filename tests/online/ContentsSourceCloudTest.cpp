// The Cloud contents source against a local fake of the Cloud API over TLS (a private authority
// stands in for the real one). Waits run the main loop until the expected report arrives.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "core/ContentInfo.h"
#include "core/ContentsManager.h"
#include "core/CoreTestSupport.h"
#include "core/ErrorMessages.h"
#include "core/FileProperty.h"
#include "core/PathUtils.h"
#include "fnd/Files.h"
#include "fnd/Log.h"
#include "fnd/PropertyList.h"
#include "fnd/RunLoop.h"
#include "fnd/Strings.h"
#include "online/Cloud/CloudRestClient.h"
#include "online/Cloud/CloudSession.h"
#include "online/CloudMetadataRecord.h"
#include "online/ContentsSourceCloud.h"
#include "online/RemoteContentInfo.h"
#include "platform/fnd/LoopTestHelpers.h"
#include "support/HttpTestServer.h"

namespace contentssourcecloudtest {
namespace {

using korvane::CloudMetadata;
using korvane::CloudMetadataRecord;
using korvane::CloudRestClient;
using korvane::CloudSession;
using korvane::ContentInfo;
using korvane::ContentsManager;
using korvane::ContentsSource;
using korvane::ContentsSourceCloud;
using kvtest::HttpReply;
using kvtest::jsonReply;
using kvtest::HttpRequestRecord;
using kvtest::HttpTestServer;

// Turns every delegate callback into one event string, so a test can compare the whole sequence at
// once. Failure strings carry the error's domain and code when there is one.
struct Recorder : korvane::ContentsSourceDelegate {
    std::vector<std::string> events;
    std::optional<fnd::Error> error;
    std::shared_ptr<ContentInfo> created;

    // Keeps the error so a test can inspect it. With no error, the event is just "<what> failed",
    // which is how the unreadable-cache test tells a failure without an error object apart.
    void failed(const char* what, const std::optional<fnd::Error>& e) {
        error = e;
        events.push_back(e ? fnd::format("%s failed %s %lld", what, e->domain.c_str(), static_cast<long long>(e->code))
                           : std::string(what) + " failed");
    }
    void contentsSourceWillStartLoading(ContentsSource&) override { events.push_back("start"); }
    void contentsSourceDidReload(ContentsSource&) override { events.push_back("reloaded"); }
    void contentsSourceFailed(ContentsSource&, const std::optional<fnd::Error>& e) override { failed("listing", e); }
    void contentsSourceCreatedFolder(ContentsSource&, const std::string& p, const std::shared_ptr<ContentInfo>& c) override {
        created = c;
        events.push_back("created " + p);
    }
    void contentsSourceCreateFolderFailed(ContentsSource&, const fnd::Error& e) override { failed("create", e); }
    void contentsSourceRenamedPath(ContentsSource&, const std::string& p, const std::string& t) override {
        events.push_back("renamed " + p + " " + t);
    }
    void contentsSourceRenamePathFailed(ContentsSource&, const fnd::Error& e) override { failed("rename", e); }
    void contentsSourceRemovedPath(ContentsSource&, const std::string& p) override { events.push_back("removed " + p); }
    void contentsSourceRemovePathFailed(ContentsSource&, const fnd::Error& e) override { failed("remove", e); }
    void contentsSourceMovedPath(ContentsSource&, const std::string& p, const std::string& t) override {
        events.push_back("moved " + p + " " + t);
    }
    void contentsSourceMovePathFailed(ContentsSource&, const fnd::Error& e, const std::string& f,
                                      const std::string& t) override {
        failed("move", e);
        // Adds the from and to paths to the failure event, so each move case expects them at the
        // end. An empty target leaves a trailing space.
        events.back() += " " + f + " " + t;
    }
};

const char* const kBooks = R"({"path": "/Books", "is_dir": true, "hash": "h1", "contents": [
    {"path": "/Books/a.pdf", "bytes": 10, "revision": 3, "modified": "Sat, 21 Aug 2010 22:31:20 +0000"},
    {"path": "/Books/b.cbz", "bytes": 20, "revision": 5},
    {"path": "/Books/c.pdf", "bytes": 30, "revision": 1},
    {"path": "/Books/notes.txt", "bytes": 1, "revision": 1},
    {"path": "/Books/Sub", "is_dir": true, "revision": 2}]})";

class ContentsSourceCloudTest : public kvtest::HomeTest {
protected:
    // The main thread is marked before any loop-driven wait. The endpoints are saved for TearDown,
    // then pointed at the local TLS fake. A shared session with an access token is installed so
    // the source actually sends requests.
    void SetUp() override {
        HomeTest::SetUp();
        fnd::RunLoop::markMainThread();
        ASSERT_TRUE(api.isRunning());
        saved = CloudRestClient::serviceEndpoints();
        CloudRestClient::setServiceEndpoints(
            {"127.0.0.1:" + std::to_string(api.port()), "127.0.0.1:" + std::to_string(api.port()), api.certificatePath()});
        session = CloudSession::initWithConsumerKey("ck", "cs");
        session->updateAccessToken("at", "as");
        CloudSession::setSharedSession(session);
        base = docs("Cloud");
        books = base + "/Books";
        std::filesystem::create_directories(books);
        source = std::make_shared<ContentsSourceCloud>();
        source->setDelegate(&recorder);
        source->setBaseDirectory(base);
        source->setDirectory(books);
    }
    void TearDown() override {
        // The source is dropped before the shared session is removed. The endpoints are
        // process-wide, so they are restored here so later tests do not reach this fixture's
        // server.
        source.reset();
        CloudSession::setSharedSession(nullptr);
        CloudRestClient::setServiceEndpoints(saved);
    }

    bool waitFor(size_t n) {
        // Runs the main loop until at least n events have arrived; the ASSERTs check the bool this
        // returns.
        return kvtest::runLoopUntil([&] { return recorder.events.size() >= n; });
    }
    // Lists the folder and waits for the outcome (start + one report).
    void list() {
        // The recorder is reset so each listing is compared from an empty list. It waits for 2
        // events: "start" plus exactly one outcome.
        recorder = Recorder();
        source->reload();
        ASSERT_TRUE(waitFor(2));
    }
    std::map<std::string, int> syncStates() {
        std::map<std::string, int> out;
        // Keys are last path components, and folders get a trailing slash so a file and a folder
        // with the same name stay distinct.
        for (auto& c : source->contentsArray()) out[fnd::lastPathComponent(c->path())] = c->syncStat();
        for (auto& c : source->directoriesArray()) out[fnd::lastPathComponent(c->path()) + "/"] = c->syncStat();
        return out;
    }
    static void put(const std::string& path, const std::string& text = "x") { kvtest::writeFile(path, text); }
    // Writes a saved revision into the file's properties, the same store that a finished download
    // or upload writes to.
    static void saveRevision(const std::string& path, std::int64_t revision) {
        korvane::FileProperty p(path);
        p.setRevision(revision);
        ASSERT_TRUE(p.save());
    }
    // Dereferences the optional cache directory of the books folder, so a test calling this relies
    // on one existing.
    std::string cacheFile(const char* name) { return *korvane::getCacheDirectoryOfPath(books) + "/" + name; }

    HttpTestServer api{HttpTestServer::Kind::TLS};
    korvane::CloudServiceEndpoints saved;
    std::shared_ptr<CloudSession> session;
    std::string base, books;
    std::shared_ptr<ContentsSourceCloud> source;
    Recorder recorder;
};

TEST_F(ContentsSourceCloudTest, MapsPathsBetweenTheBaseFolderAndTheCloudRoot) {
    EXPECT_EQ(source->getRemotePathFromLocalPath(base), "/");
    EXPECT_EQ(source->getRemotePathFromLocalPath(books + "/a.pdf"), "/Books/a.pdf");
    EXPECT_EQ(source->getRemotePathFromLocalPath(docs("CLOUD/Books")), "/Books");
    // "Cloud2" starts with the same letters as the base folder but is not inside it, so matching
    // works on whole path components rather than a string prefix. The line before shows the
    // component match ignores case.
    EXPECT_EQ(source->getRemotePathFromLocalPath(docs("Cloud2/x.pdf")), std::nullopt);
    EXPECT_EQ(source->getRemotePathFromLocalPath(docs("Other")), std::nullopt);
    EXPECT_EQ(source->getRemotePathOfFilename("x.pdf"), "/Books/x.pdf");
    EXPECT_EQ(source->getRemotePathOfFilename(""), std::nullopt);
    EXPECT_EQ(source->getLocalPathFromRemotePath("/Books/x.pdf"), books + "/x.pdf");
    EXPECT_EQ(source->getLocalPathFromRemotePath("/"), base);
    // Rejects any remote path with "..", with a "." segment, or without a leading slash, so no
    // server text can name a place outside the base folder.
    for (const char* hostile : {"/../x", "/Books/../../x", "Books", "/a/./b"})
        EXPECT_EQ(source->getLocalPathFromRemotePath(hostile), std::nullopt) << hostile;
}

TEST_F(ContentsSourceCloudTest, MergesTheRemoteListingWithLocalFilesAndKeepsIt) {
    // Answers 304 when the request carries the stored hash h1 and the full listing otherwise, so
    // the second list() has to rebuild from the stored record.
    api.on("/0/metadata/cloud/Books", HttpTestServer::Handler([](const HttpRequestRecord& r) {
               return r.target.find("hash=h1") != std::string::npos ? jsonReply("", 304) : jsonReply(kBooks);
           }));
    put(books + "/a.pdf");
    saveRevision(books + "/a.pdf", 3);  // up to date
    put(books + "/b.cbz");              // no saved revision
    put(books + "/C.PDF");              // same name as a remote file but for case
    put(books + "/notes.txt");          // a type the reader does not open
    put(books + "/local.pdf");
    put(books + "/.hidden.pdf");
    std::filesystem::create_directories(books + "/Mine");

    list();
    EXPECT_EQ(recorder.events, (std::vector<std::string>{"start", "reloaded"}));
    // notes.txt and the hidden file are left out. The local C.PDF does not count as a copy of the
    // remote c.pdf, which gets the same state as the remote-only Sub/. local.pdf and Mine/ exist
    // only on the device.
    const std::map<std::string, int> expected{{"a.pdf", 2}, {"b.cbz", 4}, {"c.pdf", 1},
                                              {"local.pdf", 0}, {"Sub/", 1}, {"Mine/", 0}};
    EXPECT_EQ(syncStates(), expected);
    auto remoteOnly = source->contentInfoByPath(books + "/c.pdf");
    ASSERT_TRUE(remoteOnly);
    EXPECT_TRUE(remoteOnly->downloadable());
    EXPECT_EQ(remoteOnly->remoteContentInfo()->path(), "/Books/c.pdf");
    EXPECT_EQ(remoteOnly->remoteContentInfo()->size(), 30u);
    // A local-only file still gets an online item, at the path an upload would use.
    EXPECT_EQ(source->contentInfoByPath(books + "/local.pdf")->remoteContentInfo()->path(), "/Books/local.pdf");
    // Sorted by name; the stamp is the local folder's.
    EXPECT_EQ(fnd::lastPathComponent(source->contentsArray().front()->path()), "a.pdf");
    // The listing's stamp comes from hashing the local folder, not from the server's h1.
    EXPECT_EQ(source->hashOfContents(), source->hashOfDirectory(books));

    // Both cache files, the record as a binary property list of the record form.
    EXPECT_EQ(kvtest::readFile(cacheFile("CLOUD_METADATA_HASH")), "h1");
    fnd::PlistFormat format{};
    auto stored = fnd::readPropertyListFile(cacheFile("CLOUD_METADATA"), &format);
    ASSERT_TRUE(stored && stored->dictionary());
    EXPECT_EQ(format, fnd::PlistFormat::Binary);
    // The stored record keeps all 5 children, notes.txt included, even though the listing drops
    // it. Dates are stored as text under the record form's own key names.
    EXPECT_EQ((*stored)["contents"].size(), 5u);
    EXPECT_TRUE((*stored)["contents"].at(0)["lastModifiedDate"].isString());
    EXPECT_EQ((*stored)["contents"].at(0)["contents"].size(), 0u);

    // Listed again: the server answers "unchanged" to the stored hash and the stored record
    // gives the same listing.
    list();
    EXPECT_EQ(recorder.events, (std::vector<std::string>{"start", "reloaded"}));
    EXPECT_EQ(syncStates(), expected);
    auto seen = api.requestsFor("/0/metadata/cloud/Books");
    ASSERT_EQ(seen.size(), 2u);
    // The first request had no stored hash to send; the second carries h1 read from the hash file.
    EXPECT_EQ(seen[0].target.find("hash="), std::string::npos);
    EXPECT_NE(seen[1].target.find("hash=h1"), std::string::npos);
    // The date rebuilt from the stored record equals a fresh parse of the server's text, so
    // storing it loses nothing.
    EXPECT_EQ(source->contentInfoByPath(books + "/a.pdf")->remoteContentInfo()->date(),
              CloudMetadata::dateFormatter().dateFromString("Sat, 21 Aug 2010 22:31:20 +0000"));
}

TEST_F(ContentsSourceCloudTest, AFailedRequestListsTheStoredRecordAsANormalReload) {
    api.on("/0/metadata/cloud/Books", jsonReply(kBooks));
    list();
    put(books + "/local.pdf");
    api.on("/0/metadata/cloud/Books", jsonReply(R"({"error": "down"})", 503));
    list();
    EXPECT_EQ(recorder.events, (std::vector<std::string>{"start", "reloaded"}));
    // Only local.pdf exists locally in this test, so a.pdf, b.cbz and c.pdf come back remote-only
    // from the stored record, even though the request failed with 503.
    EXPECT_EQ(syncStates(), (std::map<std::string, int>{{"a.pdf", 1}, {"b.cbz", 1}, {"c.pdf", 1}, {"local.pdf", 0}, {"Sub/", 1}}));

    // A folder never listed shows only its local files, each local-only.
    source->setDirectory(base + "/Fresh");
    std::filesystem::create_directories(base + "/Fresh");
    put(base + "/Fresh/x.cbr");
    api.on("/0/metadata/cloud/Fresh", jsonReply(R"({"error": "down"})", 500));
    list();
    EXPECT_EQ(recorder.events, (std::vector<std::string>{"start", "reloaded"}));
    // The new folder has no stored record, so after a failed request only its local file shows, as
    // local-only.
    EXPECT_EQ(syncStates(), (std::map<std::string, int>{{"x.cbr", 0}}));

    // Without a session nothing is asked and the stored record is listed.
    CloudSession::setSharedSession(nullptr);
    source = std::make_shared<ContentsSourceCloud>();
    source->setDelegate(&recorder);
    source->setBaseDirectory(base);
    source->setDirectory(books);
    list();
    EXPECT_EQ(recorder.events, (std::vector<std::string>{"start", "reloaded"}));
    // Without a session, no request is sent. The count is 4: a.pdf, b.cbz and c.pdf from the
    // stored record plus local.pdf, since folders are not counted as contents.
    EXPECT_EQ(source->numberOfContents(), 4);
}

TEST_F(ContentsSourceCloudTest, UnchangedWithoutAStoredRecordClearsTheCacheAndFails) {
    api.on("/0/metadata/cloud/Books", jsonReply(kBooks));
    list();
    std::filesystem::remove(cacheFile("CLOUD_METADATA"));
    // The record file exists but does not parse, while the hash file still holds h1, so the
    // request carries a hash whose record cannot be read.
    kvtest::writeFile(cacheFile("CLOUD_METADATA"), "not a property list");
    api.on("/0/metadata/cloud/Books", jsonReply("", 304));
    list();
    // The stored hash was sent, but the record behind it does not read.
    EXPECT_EQ(recorder.events, (std::vector<std::string>{"start", "listing failed"}));
    // The failure comes with no error object. Both cache files are then removed, so the next
    // request asks for the full listing.
    EXPECT_FALSE(recorder.error);
    EXPECT_FALSE(fnd::fileExists(cacheFile("CLOUD_METADATA")));
    EXPECT_FALSE(fnd::fileExists(cacheFile("CLOUD_METADATA_HASH")));
    // The next listing asks without a hash.
    api.on("/0/metadata/cloud/Books", jsonReply(kBooks));
    list();
    EXPECT_EQ(api.requestsFor("/0/metadata/cloud/Books").back().target.find("hash="), std::string::npos);
    EXPECT_EQ(recorder.events.back(), "reloaded");
}

TEST_F(ContentsSourceCloudTest, HostileListingsNeverReachOutsideTheFolder) {
    // A stored record is read back unchecked by the client: only direct children are mapped.
    const fnd::Value record = fnd::Value(fnd::Dictionary{
        {"path", "/Books"},
        {"isDirectory", true},
        {"contents", fnd::Array{fnd::Dictionary{{"path", "/Books/../../../escape.pdf"}},
                                fnd::Dictionary{{"path", "/Other/elsewhere.pdf"}},
                                fnd::Dictionary{{"path", "/Books/deep/er.pdf"}},
                                fnd::Dictionary{{"path", "/Books/.."}, {"isDirectory", true}},
                                fnd::Dictionary{{"totalBytes", 3}},
                                fnd::Dictionary{{"path", "/Books/ok.pdf"}, {"revision", 2}}}}});
    // The record is written with the record form's own key names (isDirectory, totalBytes), as if
    // this source had stored it.
    std::filesystem::create_directories(fnd::deletingLastPathComponent(cacheFile("CLOUD_METADATA")));
    ASSERT_TRUE(fnd::writePropertyListFile(cacheFile("CLOUD_METADATA"), record, fnd::PlistFormat::Binary));
    api.on("/0/metadata/cloud/Books", jsonReply(R"({"error": "down"})", 500));
    list();
    // Of the six stored children, only ok.pdf is a direct child with a path. The escaping path,
    // the other folder, the deeper file, the ".." folder and the pathless entry are all dropped.
    // The 500 reply makes the source use this stored record.
    EXPECT_EQ(syncStates(), (std::map<std::string, int>{{"ok.pdf", 1}}));

    // A reply for another folder is not taken as this one's, nor stored as it.
    api.on("/0/metadata/cloud/Books",
           jsonReply(R"({"path": "/Other", "is_dir": true, "hash": "evil", "contents": [{"path": "/Other/x.pdf"}]})"));
    list();
    EXPECT_EQ(recorder.events.back(), "reloaded");
    // The reply for /Other does not replace the listing: ok.pdf still comes from the stored
    // record, and its hash is never written.
    EXPECT_EQ(syncStates(), (std::map<std::string, int>{{"ok.pdf", 1}}));
    EXPECT_FALSE(fnd::fileExists(cacheFile("CLOUD_METADATA_HASH")));

    // The base folder is the whole Cloud: removing it is refused without asking the server.
    recorder = Recorder();
    source->removePath(base);
    ASSERT_TRUE(waitFor(1));
    // The rfind at position 0 checks that the event starts with "remove failed", whatever domain
    // and code follow.
    EXPECT_EQ(recorder.events[0].rfind("remove failed", 0), 0u);
    EXPECT_TRUE(api.requestsFor("/0/fileops/delete").empty());
    EXPECT_TRUE(fnd::fileExists(base));
}

TEST_F(ContentsSourceCloudTest, CreatesFoldersOnTheServerOnly) {
    api.on("/0/fileops/create_folder", jsonReply(R"({"path": "/Books/New", "is_dir": true, "revision": 4})"));
    source->createFolder(books + "/New");
    ASSERT_TRUE(waitFor(1));
    // The created folder is reported at its local path but exists only on the server. No local
    // directory is made, as the next checks show.
    EXPECT_EQ(recorder.events, (std::vector<std::string>{"created " + books + "/New"}));
    ASSERT_TRUE(recorder.created);
    EXPECT_EQ(recorder.created->syncStat(), 1);  // listed as remote-only
    EXPECT_FALSE(fnd::fileExists(books + "/New"));
    auto seen = api.requestsFor("/0/fileops/create_folder");
    ASSERT_EQ(seen.size(), 1u);
    // The request body is form-encoded, so the slashes in /Books/New appear as %2F.
    EXPECT_NE(seen[0].body.find("path=%2FBooks%2FNew"), std::string::npos) << seen[0].body;

    struct Case {
        HttpReply reply;
        std::string event;
    };
    const Case cases[] = {
        {jsonReply(R"({"error": "exists"})", 403), "create failed CloudErrorDomain 403"},
        // A reply naming a place outside the bound folder is refused.
        {jsonReply(R"({"path": "/../../New", "is_dir": true})"), "create failed CloudErrorDomain 1002"},
    };
    for (const auto& c : cases) {
        recorder = Recorder();
        api.on("/0/fileops/create_folder", c.reply);
        source->createFolder(books + "/New");
        ASSERT_TRUE(waitFor(1));
        EXPECT_EQ(recorder.events.at(0), c.event);
    }
    recorder = Recorder();
    // A ".." name is refused before any request, with an error in the Korvane domain.
    source->createFolder(books + "/..");
    ASSERT_TRUE(waitFor(1));
    EXPECT_EQ(recorder.events.at(0), "create failed Korvane 1000");
}

TEST_F(ContentsSourceCloudTest, RenamesOnTheServerThenLocallyWithTheNewRevision) {
    api.on("/0/metadata/cloud/Books", jsonReply(kBooks));
    put(books + "/a.pdf");
    saveRevision(books + "/a.pdf", 3);
    // After the listing, a.pdf has both a local copy and saved revision 3, so the rename has to
    // move the file and update its revision.
    list();
    api.on("/0/fileops/move", jsonReply(R"({"path": "/Books/z.pdf", "bytes": 10, "revision": 9})"));
    recorder = Recorder();
    source->renamePath(books + "/a.pdf", "z.pdf");
    ASSERT_TRUE(waitFor(1));
    EXPECT_EQ(recorder.events, (std::vector<std::string>{"renamed " + books + "/a.pdf " + books + "/z.pdf"}));
    EXPECT_FALSE(fnd::fileExists(books + "/a.pdf"));
    EXPECT_TRUE(fnd::fileExists(books + "/z.pdf"));
    // The revision from the move reply (9) replaces the saved 3 on the renamed file, and also on
    // the entry's online item.
    EXPECT_EQ(korvane::FileProperty(books + "/z.pdf").revision(), 9);
    auto entry = source->contentInfoByPath(books + "/z.pdf");
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->remoteContentInfo()->revision(), 9);
    EXPECT_EQ(entry->remoteContentInfo()->path(), "/Books/z.pdf");

    // A remote-only item is renamed on the server alone.
    recorder = Recorder();
    source->renamePath(books + "/c.pdf", "d.pdf");
    ASSERT_TRUE(waitFor(1));
    EXPECT_EQ(recorder.events.at(0), "renamed " + books + "/c.pdf " + books + "/d.pdf");
    // c.pdf had no local copy, so the rename changes only the server; no d.pdf appears on the
    // device.
    EXPECT_FALSE(fnd::fileExists(books + "/d.pdf"));

    // A name that is not one plain name never reaches the server; a refusal carries its code.
    const size_t asked = api.requestsFor("/0/fileops/move").size();
    recorder = Recorder();
    source->renamePath(books + "/z.pdf", "../../z.pdf");
    ASSERT_TRUE(waitFor(1));
    EXPECT_EQ(recorder.events.at(0), "rename failed Korvane 1001");
    // The request count is taken before and checked after, which shows the "../../z.pdf" name
    // never reached the server.
    EXPECT_EQ(api.requestsFor("/0/fileops/move").size(), asked);
    api.on("/0/fileops/move", jsonReply(R"({"error": "conflict"})", 409));
    recorder = Recorder();
    source->renamePath(books + "/z.pdf", "y.pdf");
    ASSERT_TRUE(waitFor(1));
    EXPECT_EQ(recorder.events.at(0), "rename failed CloudErrorDomain 409");
    // The 409 refusal leaves the local file under its old name.
    EXPECT_TRUE(fnd::fileExists(books + "/z.pdf"));
}

TEST_F(ContentsSourceCloudTest, MovesOnTheServerThenLocally) {
    api.on("/0/metadata/cloud/Books", jsonReply(kBooks));
    put(books + "/a.pdf");
    // The destination folder is created locally so the file has somewhere to land after the server
    // agrees.
    std::filesystem::create_directories(base + "/Other");
    list();
    api.on("/0/fileops/move", jsonReply(R"({"path": "/Other/a.pdf", "revision": 6})"));
    recorder = Recorder();
    source->movePath(books + "/a.pdf", base + "/Other");
    ASSERT_TRUE(waitFor(1));
    EXPECT_EQ(recorder.events, (std::vector<std::string>{"moved " + books + "/a.pdf " + base + "/Other/a.pdf"}));
    EXPECT_TRUE(fnd::fileExists(base + "/Other/a.pdf"));
    EXPECT_EQ(korvane::FileProperty(base + "/Other/a.pdf").revision(), 6);
    EXPECT_EQ(source->contentIndexByPath(books + "/a.pdf"), -1);
    // /Other is not the listed folder, so the moved entry leaves this source's listing under both
    // the old and the new path.
    EXPECT_EQ(source->contentIndexByPath(base + "/Other/a.pdf"), -1);  // it left the listing
    auto seen = api.requestsFor("/0/fileops/move");
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_NE(seen[0].body.find("to_path=%2FOther%2Fa.pdf"), std::string::npos) << seen[0].body;

    struct Case {
        std::string from, to;
        std::string event;
    };
    api.on("/0/fileops/move", jsonReply(R"({"error": "gone"})", 404));
    // Only the first case reaches the server and gets the 404. Moving into the folder the file
    // already sits in, to an empty target, or outside the base folder is each refused locally with
    // a Korvane-domain code.
    const Case cases[] = {
        {books + "/b.cbz", base + "/Other", "move failed CloudErrorDomain 404 " + books + "/b.cbz " + base + "/Other"},
        {books + "/b.cbz", books, "move failed Korvane 1004 " + books + "/b.cbz " + books},
        {books + "/b.cbz", "", "move failed Korvane 1003 " + books + "/b.cbz "},
        {books + "/b.cbz", docs("Elsewhere"), "move failed Korvane 1003 " + books + "/b.cbz " + docs("Elsewhere")},
    };
    for (const auto& c : cases) {
        recorder = Recorder();
        source->movePath(c.from, c.to);
        ASSERT_TRUE(waitFor(1)) << c.event;
        EXPECT_EQ(recorder.events.at(0), c.event);
    }
    // One successful move plus the single 404 case gives 2 requests; the three locally refused
    // cases add none.
    EXPECT_EQ(api.requestsFor("/0/fileops/move").size(), 2u);
}

TEST_F(ContentsSourceCloudTest, RemovesOnTheServerThenTheLocalCopy) {
    api.on("/0/metadata/cloud/Books", jsonReply(kBooks));
    put(books + "/a.pdf");
    list();
    api.on("/0/fileops/delete", jsonReply(R"({"path": "/Books/a.pdf", "is_deleted": true})"));
    struct Case {
        std::string path;
        bool hadLocalCopy;
    };
    // A local copy goes too; a remote-only item leaves the device alone.
    for (const Case& c : {Case{books + "/a.pdf", true}, Case{books + "/c.pdf", false}}) {
        EXPECT_EQ(fnd::fileExists(c.path), c.hadLocalCopy);
        recorder = Recorder();
        source->removePath(c.path);
        ASSERT_TRUE(waitFor(1));
        EXPECT_EQ(recorder.events, (std::vector<std::string>{"removed " + c.path}));
        EXPECT_FALSE(fnd::fileExists(c.path));
        EXPECT_EQ(source->contentIndexByPath(c.path), -1);
    }
    // Removing files inside the folder leaves the folder itself in place.
    EXPECT_TRUE(fnd::fileExists(books));
    api.on("/0/fileops/delete", jsonReply(R"({"error": "denied"})", 403));
    put(books + "/b.cbz");
    recorder = Recorder();
    source->removePath(books + "/b.cbz");
    ASSERT_TRUE(waitFor(1));
    EXPECT_EQ(recorder.events.at(0), "remove failed CloudErrorDomain 403");
    // A refused delete leaves the local copy untouched.
    EXPECT_TRUE(fnd::fileExists(books + "/b.cbz"));
}

TEST_F(ContentsSourceCloudTest, RecordFormReadsBackTheSameRecord) {
    // The reply carries fields beyond the plain listing and a byte count above the 32-bit range.
    // This checks that the stored record keeps them.
    const char* reply = R"({"path": "/Books", "is_dir": true, "hash": "h", "root": "cloud", "icon": "folder",
        "size": "1 KB", "thumb_exists": true, "revision": 12, "contents": [
        {"path": "/Books/a.pdf", "bytes": 5000000000, "modified": "Sat, 21 Aug 2010 22:31:20 +0000"}]})";
    api.on("/0/metadata/cloud/Books", jsonReply(reply));
    list();
    auto stored = CloudMetadataRecord::initWithFile(cacheFile("CLOUD_METADATA"));
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->revision(), 12);
    EXPECT_EQ(stored->icon(), "folder");
    EXPECT_TRUE(stored->thumbnailExists());
    ASSERT_TRUE(stored->contents() && stored->contents()->size() == 1);
    // 5000000000 comes back exactly, so the byte count is not narrowed to 32 bits anywhere on the
    // way through the cache.
    EXPECT_EQ(stored->contents()->at(0).totalBytes(), 5000000000);
    // Converting to a dictionary and loading it back gives an equal record.
    EXPECT_EQ(CloudMetadataRecord::loadDictionary(CloudMetadataRecord::dict(*stored)), *stored);
    // Writing a date as text and reading it back keeps the fractional seconds exactly.
    EXPECT_EQ(CloudMetadataRecord::dateFromText(CloudMetadataRecord::dateText(fnd::Date(123.456789))),
              fnd::Date(123.456789));
    for (const char* bad : {"", "abc", "1e999", "12x"})
        EXPECT_EQ(CloudMetadataRecord::dateFromText(bad), std::nullopt) << bad;
    EXPECT_EQ(CloudMetadataRecord::initWithFile(cacheFile("missing")), std::nullopt);
}

TEST_F(ContentsSourceCloudTest, TheManagerServesCloudFoldersWithThisSourceOnceRegistered) {
    ContentsSourceCloud::registerContentsSourceMaker();
    // The maker registry is static, so after registration the manager builds this source for the
    // Cloud type.
    auto made = ContentsManager::makeContentsSource(ContentsSource::kTypeCloud);
    ASSERT_TRUE(made);
    EXPECT_EQ(made->contentsSourceType(), ContentsSource::kTypeCloud);
    EXPECT_TRUE(std::dynamic_pointer_cast<ContentsSourceCloud>(made));
    // Clearing the maker undoes the registration, so later tests start without it.
    ContentsManager::setContentsSourceMaker(ContentsSource::kTypeCloud, nullptr);
}

}  // namespace

}  // namespace contentssourcecloudtest
