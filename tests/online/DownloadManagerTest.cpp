// Downloads against a local HTTP peer: the order of reports, the ".part" file and its
// announcement, putting the file in place without overwriting a book, cancels, errors, the
// download cache, retries of time-outs, the limit of running downloads, and Cloud downloads
// through a scripted Cloud client.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/CoreTestSupport.h"
#include "core/ErrorMessages.h"
#include "fnd/Clock.h"
#include "fnd/Log.h"
#include "fnd/NotificationCenter.h"
#include "fnd/URLConnection.h"
#include "fnd/URLError.h"
#include "online/DownloadCacheManager.h"
#include "online/DownloadContentCloud.h"
#include "online/DownloadContentGeneral.h"
#include "online/DownloadManager.h"
#include "online/RemoteContentInfo.h"
#include "online/TransferTestSupport.h"
#include "support/HttpTestServer.h"
#include "support/TestSupport.h"
#include "ui/AlertView.h"

using namespace korvane;
using namespace transfertest;
namespace fs = std::filesystem;
using Events = std::vector<std::string>;

namespace {

// Builds n bytes of lowercase letters whose sequence does not repeat every 26 bytes, so a piece
// written at the wrong offset shows as a difference. Letter i is (7i + i/251) mod 26 counted from
// 'a': i=0 gives 'a' and i=1 gives 'h'. At i=251, 7i alone would give 'p', but the integer
// division adds one every 251 bytes, so it gives 'q'.
std::string pattern(std::size_t n) {
    std::string s(n, '\0');
    for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>('a' + (i * 7 + i / 251) % 26);
    return s;
}

// Copies the bytes of a Data into a string, so that EXPECT_EQ can compare bodies as text.
std::string text(const fnd::Data& d) { return std::string(d.begin(), d.end()); }

// A file's bytes against the expected ones, without printing large bodies. Read piece by piece:
// a whole copy of a large file in memory costs more than the download it checks.
::testing::AssertionResult holds(const std::string& path, const std::string& expected) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return ::testing::AssertionFailure() << path << " is missing";
    // A 1 MiB buffer reused for every read. The last read may fill it only in part, so only
    // gcount() bytes of each read count.
    std::string piece(1u << 20, '\0');
    std::size_t size = 0, at = std::string::npos;
    while (in) {
        in.read(piece.data(), static_cast<std::streamsize>(piece.size()));
        const auto n = static_cast<std::size_t>(in.gcount());
        // The number of bytes in this piece that have a counterpart in expected, which is zero
        // once size has passed the end of expected. With 5 expected bytes and a 7-byte file read
        // at once, comparable is 5, and the two extra bytes only raise size.
        const std::size_t comparable = size < expected.size() ? std::min(n, expected.size() - size) : 0;
        // Only the first mismatch is kept. at stays npos until memcmp finds a difference; then
        // std::mismatch finds it within the piece, and adding size turns it into a file offset.
        if (at == std::string::npos && comparable > 0 &&
            std::memcmp(piece.data(), expected.data() + size, comparable) != 0)
            at = size + static_cast<std::size_t>(
                            std::mismatch(piece.data(), piece.data() + comparable, expected.data() + size).first -
                            piece.data());
        size += n;
    }
    // Success needs both no differing byte within the common length and the same total length. A
    // correct prefix, or a file with extra bytes, fails on size alone.
    if (at == std::string::npos && size == expected.size()) return ::testing::AssertionSuccess();
    // The reported offset is the first differing byte, or else where the shorter of the two ends.
    // In the 7-against-5 example, at stays npos and min gives 5.
    return ::testing::AssertionFailure() << path << ": " << size << " bytes, expected " << expected.size()
                                         << ", first difference at " << std::min({at, size, expected.size()});
}

// A loopback port that nothing listens on.
int closedPort() {
    // Binds to port 0 on loopback so the system picks a free port, and getsockname reads the
    // chosen port back. Closing the socket leaves that port with no listener, and the failure
    // cases expect a connection to it to fail.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    ::close(fd);
    // The port comes back in network byte order; ntohs turns it into the number put in the URL.
    return ntohs(addr.sin_port);
}

// Records "NotificationUpdatedContentsFiles" while alive.
struct NotificationLog {
    // The observer runs on whatever thread posts, which in these tests is the download's own
    // thread, so every access to posts takes the mutex. The lambda captures this. The mutex member
    // makes the struct neither copyable nor movable, which keeps that pointer valid until the
    // destructor unregisters.
    NotificationLog() {
        token = fnd::NotificationCenter::defaultCenter().addObserver(
            DownloadContent::kNotificationUpdatedContentsFiles, nullptr, [this](const fnd::Notification& n) {
                std::lock_guard lock(mutex);
                std::vector<std::string> paths;
                // A missing "pathArray" key, or one that is not an array, records the post with an
                // empty path list. Entries that are not strings are skipped.
                if (const auto* a = n.userInfo.count("pathArray") ? n.userInfo.at("pathArray").array() : nullptr)
                    for (const auto& v : *a)
                        if (v.string()) paths.push_back(*v.string());
                // The sender's address is kept so that a test can compare it with the
                // DownloadContent that announced the file.
                posts.push_back({n.object, paths, std::this_thread::get_id()});
            });
    }
    // Unregistering by token in the destructor ends recording before the mutex and the vector are
    // destroyed.
    ~NotificationLog() { fnd::NotificationCenter::defaultCenter().removeObserver(token); }
    // One notification as received: who sent it, the paths it named and the thread it arrived on.
    struct Post {
        const void* object;
        std::vector<std::string> paths;
        std::thread::id thread;
    };
    // Returns a copy made under the lock, so the caller can look at it while later posts keep
    // arriving.
    std::vector<Post> all() {
        std::lock_guard lock(mutex);
        return posts;
    }
    std::mutex mutex;
    std::vector<Post> posts;
    // The handle returned by addObserver; the destructor needs it to unregister.
    fnd::NotificationCenter::Token token = 0;
};

// Fixture giving each test a home folder through HomeTest, a local HTTP server, a new
// DownloadManager and, when asked, a manual shared clock. TearDown stops whatever the test
// started, so no download outlives the test.
class DownloadTest : public kvtest::HomeTest {
protected:
    void SetUp() override {
        HomeTest::SetUp();
        // Marks this test thread as the main thread before the manager is made. Later checks
        // expect main-thread work, such as releasing an observer, to happen here when runMainUntil
        // or runUntilIdle runs.
        fnd::RunLoop::markMainThread();
        ASSERT_TRUE(server.isRunning());
        // One answered request: the peer's accept loop is running, so stopping it cannot race its start.
        fnd::Error error;
        ASSERT_TRUE(fnd::URLConnection::sendSynchronousRequest(fnd::URLRequest(url(server.url("/ready"))), nullptr, &error));
        // A new manager for each test, so no download or running count carries over between tests.
        manager = DownloadManager::make();
    }
    void TearDown() override {
        // The order matters. Cancel first so no new request starts, then release stalled replies
        // so server threads and the downloads blocked on them can end. Then wait for the queue to
        // drain, and run the main loop once more to deliver the reports and removals posted there.
        manager->cancelAllDownloadingContents();
        server.releaseStalls();
        manager->operationQueue()->waitUntilAllOperationsAreFinished();
        fnd::RunLoop::main().runUntilIdle();
        // Only a test that called useManualClock installed a shared clock; resetting it to nullptr
        // restores the default for the next test.
        if (clock) fnd::setSharedClock(nullptr);
        // Alerts raised by Cloud failures or stop confirmations would otherwise still be there for
        // the next test's frontAlert checks.
        ui::AlertView::dismissAll();
    }

    // Installs a manual clock that starts at 5000 and moves only through advance(), so the test
    // decides when time-outs and speed windows happen. It is kept in the fixture so that TearDown
    // knows to remove it.
    std::shared_ptr<fnd::ManualClock> useManualClock() {
        clock = std::make_shared<fnd::ManualClock>(5000);
        fnd::setSharedClock(clock);
        return clock;
    }

    // Starts a download of a path on the fixture's server. saveTo nullopt keeps the body in
    // memory, overwrite false picks a free numbered name, and cachePolicy 0 is what most tests
    // use.
    std::shared_ptr<DownloadContent> download(const std::string& path, const std::optional<std::string>& saveTo,
                                              const std::shared_ptr<DownloadRecorder>& rec, bool overwrite = false,
                                              int cachePolicy = 0) {
        return manager->addDownloadContent(url(server.url(path)), saveTo, rec, overwrite, cachePolicy);
    }

    // Serves the reply only once the returned call is made: on loopback a download could
    // otherwise finish before the test has looked at it running.
    std::function<void()> serveAfterALook(const std::string& path, kvtest::HttpReply reply) {
        // The promise lives in a shared_ptr held by the returned function, and the handler holds
        // only the shared future, so either may outlive the other. Call the returned function at
        // most once: a second set_value on the same promise throws.
        auto looked = std::make_shared<std::promise<void>>();
        std::shared_future<void> lookedAt = looked->get_future().share();
        server.on(path, [reply, lookedAt](const kvtest::HttpRequestRecord&) {
            // The wait is bounded, so a test that fails before calling the returned function still
            // gets its reply after kHangBound instead of leaving the server thread hanging.
            lookedAt.wait_for(kvtest::kHangBound);
            return reply;
        });
        // A ready shared future stays ready, so this one call releases every request on the path,
        // both waiting ones and later ones.
        return [looked] { looked->set_value(); };
    }

    // Waits for the final report, then for the removal from the manager.
    void finish(const std::shared_ptr<DownloadRecorder>& rec, const std::shared_ptr<DownloadContent>& dc) {
        // The final report comes first and the manager drops the content afterwards. The second
        // wait keeps a later step from still finding it listed.
        ASSERT_TRUE(runMainUntil([&] { return rec->ended(); }));
        ASSERT_TRUE(runMainUntil([&] {
            auto all = manager->contents();
            return std::find(all.begin(), all.end(), dc) == all.end();
        }));
    }

    // Started when the fixture is built; SetUp asserts that it runs and has answered once.
    kvtest::HttpTestServer server;
    // The manager under test, made anew in each SetUp.
    std::shared_ptr<DownloadManager> manager;
    // Set only by useManualClock; TearDown uses it to tell whether a shared clock has to be
    // removed.
    std::shared_ptr<fnd::ManualClock> clock;
};

// ---- success ----

TEST_F(DownloadTest, FileArrivesThroughItsPartFileWithReportsInOrder) {
    // 300 KiB sent in 4096-byte chunks, so the body arrives in many pieces rather than one.
    const std::string body = pattern(300 * 1024);
    struct Case {
        const char* name;
        kvtest::HttpReply::Framing framing;
        std::int64_t expected;
    };
    // expectedSize is the Content-Length when one is sent, and -1 for chunked replies and for
    // replies that end when the connection closes.
    const Case cases[] = {{"length", kvtest::HttpReply::Framing::Length, static_cast<std::int64_t>(body.size())},
                          {"chunked", kvtest::HttpReply::Framing::Chunked, -1},
                          {"no length", kvtest::HttpReply::Framing::NoLength, -1}};
    // Every case serves "/book.pdf" through its own serveAfterALook handler and saves to its own
    // destination, named after the case.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        kvtest::HttpReply reply;
        reply.body = body;
        reply.contentType = "application/pdf";
        reply.framing = c.framing;
        reply.chunkSize = 4096;
        auto lookedAt = serveAfterALook("/book.pdf", reply);
        const std::string dest = docs(std::string(c.name) + ".pdf");

        NotificationLog notes;
        auto rec = std::make_shared<DownloadRecorder>();
        bool foundDuringReport = false, partGoneAtReport = false;
        // Runs inside the finish report. It checks that the content can still be found by its path
        // at that moment, and that the part file has already been renamed to the destination with
        // the whole body.
        rec->onFinish = [&](DownloadContent& dc) {
            foundDuringReport = manager->getDownloadContentByPath(dest).get() == &dc;
            partGoneAtReport = !fs::exists(dest + ".part") && holds(dest, body);
        };
        auto dc = download("/book.pdf", dest, rec);
        ASSERT_TRUE(dc);
        // Before any byte arrives, the content already names its part file (the destination plus
        // ".part"), and the manager counts the destination as being downloaded.
        EXPECT_EQ(dc->temporaryFilePath(), dest + ".part");
        EXPECT_TRUE(manager->downloadingFileExistsAt(dest));
        // Released only after those checks, so they saw the download running rather than already
        // done.
        lookedAt();
        finish(rec, dc);

        EXPECT_EQ(rec->log(), (Events{"start", "response", "progress", "finish"}));
        // The start is told by the caller's thread, everything else on the download's own.
        for (std::size_t i = 1; i < rec->threads.size(); ++i)
            EXPECT_NE(rec->threads[i], std::this_thread::get_id()) << "reports come on the download's thread";
        EXPECT_TRUE(foundDuringReport);
        EXPECT_TRUE(partGoneAtReport);
        EXPECT_EQ(dc->stat(), DownloadContent::kStateFinished);
        EXPECT_EQ(dc->path(), dest);
        // Once the download ends, the part path is cleared, the received size equals the body, and
        // the destination no longer counts as being downloaded.
        EXPECT_FALSE(dc->temporaryFilePath());
        EXPECT_EQ(dc->recievedSize(), static_cast<std::int64_t>(body.size()));
        EXPECT_EQ(dc->expectedSize(), c.expected);
        EXPECT_EQ(dc->MIMEType(), "application/pdf");
        EXPECT_FALSE(dc->cachehit());
        EXPECT_FALSE(dc->data()) << "a download to a file keeps nothing in memory";
        EXPECT_TRUE(holds(dest, body));
        EXPECT_FALSE(manager->downloadingFileExistsAt(dest));

        // Each case has its own NotificationLog, so it counts only its own announcement: one post,
        // naming the part file, sent by this content from a thread other than the test's.
        const auto posts = notes.all();
        ASSERT_EQ(posts.size(), 1u) << "the part file is announced once, when it is made";
        EXPECT_EQ(posts[0].object, dc.get());
        EXPECT_EQ(posts[0].paths, std::vector<std::string>{dest + ".part"});
        EXPECT_NE(posts[0].thread, std::this_thread::get_id());
    }
    // The request the manager makes.
    const auto seen = server.requestsFor("/book.pdf");
    // The server's record builds up over all three cases; only the method of the first request is
    // checked.
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen[0].method, "GET");
}

TEST_F(DownloadTest, PartFileHoldsWhatHasArrivedAndALeftoverIsReplaced) {
    const std::string body = pattern(200000);
    // A peer whose raw HTTP bytes the test writes itself, so sending can stop at a chosen point
    // and go on later.
    ScriptedPeer peer;
    ASSERT_TRUE(peer.isRunning());
    const std::string dest = docs("a.zip");
    // The leftover is longer than the body. Since holds also compares lengths, the check shows the
    // file was replaced, not written over in place.
    kvtest::writeFile(dest + ".part", std::string(300000, 'L'));  // left by an interrupted run

    NotificationLog notes;
    auto rec = std::make_shared<DownloadRecorder>();
    auto dc = manager->addDownloadContent(url(peer.url("/a.zip")), dest, rec, false, 0);
    ASSERT_TRUE(waitUntil([&] { return peer.accepted() == 1; }));
    // head(n) is a response head announcing n body bytes; only the first 50000 body bytes follow
    // for now.
    peer.send(0, ScriptedPeer::head(body.size()) + body.substr(0, 50000));
    ASSERT_TRUE(waitUntil([&] { return dc->recievedSize() == 50000; }));
    EXPECT_EQ(dc->stat(), DownloadContent::kStateRunning);
    // Midway, the bytes so far are only in the part file, and the part file holds exactly those
    // bytes, none of the leftover.
    EXPECT_FALSE(fs::exists(dest)) << "nothing under the final name before the end";
    EXPECT_TRUE(holds(dest + ".part", body.substr(0, 50000)));
    // Found by either path, without regard to case.
    std::string upper = dest + ".PART";
    // Lookups ignore case under either name, so ".PART" and "A.ZIP" still find the content.
    EXPECT_EQ(manager->getDownloadContentByTemporaryPath(upper), dc);
    EXPECT_EQ(manager->getDownloadContentByPath(docs("A.ZIP")), dc);

    peer.send(0, body.substr(50000));
    finish(rec, dc);
    EXPECT_TRUE(holds(dest, body));
    // The announcement goes out only when the part file is made, and this one already existed.
    EXPECT_TRUE(notes.all().empty()) << "an existing part file is not announced again";
}

TEST_F(DownloadTest, ExistingBooksAreOnlyReplacedWhenAsked) {
    kvtest::HttpReply reply;
    reply.body = "NEW";
    server.on("/book.pdf", reply);
    struct Case {
        const char* name;
        std::vector<std::string> existing;
        bool overwrite;
        std::string expectedName;
    };
    // A taken name gets " - N" before the extension, where N is the first number not taken.
    // overwrite true writes over the existing book instead.
    const Case cases[] = {
        {"free name", {}, false, "book.pdf"},
        {"taken: first free number", {"book.pdf"}, false, "book - 1.pdf"},
        {"numbers taken too", {"book.pdf", "book - 1.pdf"}, false, "book - 2.pdf"},
        {"overwrite replaces", {"book.pdf"}, true, "book.pdf"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Cleared for each case, so each case sees only its own existing files.
        fs::remove_all(docs("shelf"));
        for (const auto& name : c.existing) kvtest::writeFile(docs("shelf/" + name), "OLD " + name);
        auto rec = std::make_shared<DownloadRecorder>();
        std::optional<std::string> pathAtReport;
        // Read inside the finish report, showing that the chosen name is in place before observers
        // hear of the end.
        rec->onFinish = [&](DownloadContent& dc) { pathAtReport = dc.path(); };
        auto dc = download("/book.pdf", docs("shelf/book.pdf"), rec, c.overwrite);
        finish(rec, dc);
        EXPECT_EQ(pathAtReport, docs("shelf/" + c.expectedName)) << "observers read the name chosen";
        EXPECT_EQ(kvtest::readFile(docs("shelf/" + c.expectedName)), "NEW");
        // Books that were not the target keep their old content.
        for (const auto& name : c.existing)
            if (name != c.expectedName) {
                EXPECT_EQ(kvtest::readFile(docs("shelf/" + name)), "OLD " + name);
            }
        EXPECT_FALSE(fs::exists(docs("shelf/book.pdf.part")));
    }
}

TEST_F(DownloadTest, TwoDownloadsToOnePathUseTwoPartFiles) {
    ScriptedPeer peer;
    kvtest::HttpReply two;
    two.body = "second";
    server.on("/two", two);
    const std::string dest = docs("same.pdf");
    auto rec1 = std::make_shared<DownloadRecorder>();
    auto rec2 = std::make_shared<DownloadRecorder>();
    // The first download goes to a scripted peer that the test holds back; the second goes to the
    // HTTP server and can finish first.
    auto first = manager->addDownloadContent(url(peer.url("/one")), dest, rec1, false, 0);
    auto second = download("/two", dest, rec2);
    // Two different part files, although both downloads name the same destination.
    EXPECT_NE(first->temporaryFilePath(), second->temporaryFilePath());
    EXPECT_EQ(manager->getDownloadContentByPath(dest), first) << "lookups find the first one added";
    ASSERT_TRUE(waitUntil([&] { return peer.accepted() == 1; }));
    // Announces 5 bytes but sends only 3, so the first download stays running while the second
    // completes.
    peer.send(0, ScriptedPeer::head(5) + "fir");
    ASSERT_TRUE(waitUntil([&] { return first->recievedSize() == 3; }));
    // The second one finishes first and takes "same.pdf". When the first ends, it finds the name
    // taken and gets "same - 1.pdf" under the overwrite-false rule.
    finish(rec2, second);
    EXPECT_EQ(kvtest::readFile(dest), "second");
    peer.send(0, "st");
    finish(rec1, first);
    EXPECT_EQ(first->path(), docs("same - 1.pdf"));
    EXPECT_EQ(kvtest::readFile(docs("same - 1.pdf")), "first");
}

TEST_F(DownloadTest, AnObserverMayMoveTheDestinationWhenTheResponseArrives) {
    kvtest::HttpReply reply;
    reply.body = "moved along";
    server.on("/x", reply);
    auto rec = std::make_shared<DownloadRecorder>();
    NotificationLog notes;
    // The move happens in the response report, before the part file exists. The single
    // announcement therefore names the part file beside the new destination, and nothing is
    // written at the old one. Returning true lets the download go on.
    rec->onResponse = [&](DownloadContent& dc) {
        dc.changePath(docs("renamed/right.pdf"));
        return true;
    };
    auto dc = download("/x", docs("wrong.pdf"), rec);
    finish(rec, dc);
    EXPECT_EQ(kvtest::readFile(docs("renamed/right.pdf")), "moved along");
    EXPECT_FALSE(fs::exists(docs("wrong.pdf")));
    ASSERT_EQ(notes.all().size(), 1u);
    EXPECT_EQ(notes.all()[0].paths, std::vector<std::string>{docs("renamed/right.pdf.part")});
}

TEST_F(DownloadTest, MemoryDownloadsKeepTheBytesAndLeaveNoFile) {
    kvtest::HttpReply reply;
    reply.body = pattern(70000);
    reply.contentType = "image/png";
    auto lookedAt = serveAfterALook("/icon.png", reply);
    auto rec = std::make_shared<DownloadRecorder>();
    std::optional<std::string> tempAtReport;
    bool tempExistedAtReport = false;
    // Read inside the finish report, before the temporary file is deleted.
    rec->onFinish = [&](DownloadContent& dc) {
        tempAtReport = dc.temporaryFilePath();
        tempExistedAtReport = tempAtReport && fs::exists(*tempAtReport);
    };
    // No destination, so the body is kept in memory. A second download of the same URL, added at
    // the same moment, must get its own temporary file.
    auto dc = download("/icon.png", std::nullopt, rec);
    auto other = download("/icon.png", std::nullopt, std::make_shared<DownloadRecorder>());
    ASSERT_TRUE(dc->temporaryFilePath());
    // The temporary file exists, empty, from the start, in tmp/Downloads under the home folder,
    // even though the bytes go to memory.
    EXPECT_TRUE(kvtest::readFile(*dc->temporaryFilePath()).empty());
    EXPECT_EQ(fs::path(*dc->temporaryFilePath()).parent_path(), home / "tmp" / "Downloads");
    EXPECT_NE(dc->temporaryFilePath(), other->temporaryFilePath()) << "two made at once never share a file";
    lookedAt();
    finish(rec, dc);
    // The body is in data(), and after the report the temporary file is gone.
    ASSERT_TRUE(dc->data());
    EXPECT_EQ(text(*dc->data()), reply.body);
    EXPECT_TRUE(tempExistedAtReport) << "the file is still there for the observers";
    EXPECT_FALSE(fs::exists(*tempAtReport));
}

// ---- size ----

// A download into the library has no size limit but the disk's: larger than any reply held in
// memory, announced or not, and with names up to the file system's limit. A body that cannot fit
// is refused with the reason, before its first byte when its length is announced, and leaves
// nothing behind; only a reply held in memory keeps the 64 MiB cap.
TEST_F(DownloadTest, LargeDownloadsGoToDiskUpToItsFreeSpace) {
    // Past the 64 MiB that a reply held in memory may have; a block that does not divide the
    // length, repeated, so that a piece out of place shows.
    // Built once and sent without copies: a copy of 64 MiB costs more than its transfer.
    auto big = std::make_shared<std::string>((64u << 20) + 4096, '\0');
    // A block of 1 MiB + 7 bytes. big is 67,112,960 bytes; 64 whole blocks fill 67,109,312 of
    // them, and the min in the loop cuts the last copy to the 3,648 bytes that are left.
    const std::string block = pattern((1u << 20) + 7);
    for (std::size_t at = 0; at < big->size(); at += block.size())
        big->replace(at, block.size(), block, 0, std::min(block.size(), big->size() - at));
    // The first 24 MiB of big, used as the body of the free-space cases.
    const auto medium = std::make_shared<const std::string>(big->substr(0, 24u << 20));
    const auto small = std::make_shared<const std::string>("short");
    const std::string longName = std::string(251, 'n') + ".cbz";  // 255 bytes
    std::atomic<std::int64_t> freeBytes{-1};  // -1: the real disk
    // freeBytes is atomic because the probe runs on the download's thread while the loop below
    // sets it. Returning nullopt leaves the real disk's figure in force.
    DownloadContentGeneral::setFreeSpaceProbe([&](const std::string& folder) -> std::optional<std::int64_t> {
        if (freeBytes < 0) return std::nullopt;
        // The disk fills as the part files in the folder grow.
        std::int64_t used = 0;
        for (const auto& e : fs::directory_iterator(folder))
            if (e.path().extension() == ".part") used += static_cast<std::int64_t>(e.file_size());
        return freeBytes - used;
    });
    struct Case {
        const char* name;
        kvtest::HttpReply::Framing framing;
        std::optional<std::string> destination;  // given when the response arrives, as the browser does
        std::int64_t freeBytes;                  // -1: the real disk
        std::string saved;                       // "": nothing is saved
        std::string errorText;                   // part of the failure's message
    };
    // The "255-byte name taken" case relies on the case before it having saved that name, since
    // the library folder is not cleared between cases. Its expected stem is cut to 247 bytes so
    // that, with " - 1.cbz", the name stays at 255. The announced free-space case needs 24 MiB
    // against 20 MiB above the reserve.
    const Case cases[] = {
        {"over 64 MiB, announced", kvtest::HttpReply::Framing::Length, docs("big.cbz"), -1, docs("big.cbz"), ""},
        {"over 64 MiB, never announced", kvtest::HttpReply::Framing::NoLength, docs("endless.cbz"), -1,
         docs("endless.cbz"), ""},
        {"a 255-byte name", kvtest::HttpReply::Framing::Length, docs(longName), -1, docs(longName), ""},
        {"a 255-byte name taken", kvtest::HttpReply::Framing::Length, docs(longName), -1,
         docs(std::string(247, 'n') + " - 1.cbz"), ""},
        {"announced, more than is free", kvtest::HttpReply::Framing::Length, docs("nofit.cbz"),
         DownloadContentGeneral::kFreeSpaceReserve + (20 << 20), "",
         "Not enough free space for this file: it needs 24.0 MB, and 20.0 MB is free."},
        {"never announced, more than is free", kvtest::HttpReply::Framing::NoLength, docs("nofit.cbz"),
         DownloadContentGeneral::kFreeSpaceReserve + (4 << 20), "",
         "Not enough free space for this file: a download stops while 64.0 MB is still free."},
        {"held in memory", kvtest::HttpReply::Framing::Length, std::nullopt, -1, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        kvtest::HttpReply reply;
        const std::string name = c.name;
        // The body is picked by the case's name: "255-byte" cases get "short", the "free" cases
        // the 24 MiB medium, and all others the full big body. sharedBody gives the server a
        // pointer, so no copy is made.
        const std::shared_ptr<const std::string> body = name.find("255-byte") != std::string::npos ? small
                                                        : name.find("free") != std::string::npos   ? medium
                                                                                                    : big;
        reply.sharedBody = body;
        reply.contentType = "application/x-cbz";
        reply.framing = c.framing;
        // Each case replaces the handler on "/book".
        server.on("/book", std::move(reply));
        freeBytes = c.freeBytes;
        auto rec = std::make_shared<DownloadRecorder>();
        // The destination is set only in the response report. Without one, the body stays in
        // memory, where the 64 MiB cap refuses big.
        rec->onResponse = [&](DownloadContent& dc) {
            if (c.destination) dc.changePath(c.destination);
            return true;
        };
        auto dc = download("/book", std::nullopt, rec);
        finish(rec, dc);
        if (!c.saved.empty()) {
            ASSERT_EQ(dc->stat(), DownloadContent::kStateFinished) << (rec->error ? rec->error->localizedDescription() : "");
            EXPECT_EQ(dc->path(), c.saved);
            EXPECT_TRUE(holds(c.saved, *body));
        } else {
            EXPECT_EQ(dc->stat(), DownloadContent::kStateFailed);
            ASSERT_TRUE(rec->error);
            // With no destination, the failure is the URL domain's DataLengthExceedsMaximum and no
            // bytes are kept. With one, the user is told about the shortage and nothing is left at
            // the destination.
            if (!c.destination) {
                EXPECT_EQ(rec->error->code, static_cast<int>(fnd::URLErrorCode::DataLengthExceedsMaximum));
                EXPECT_FALSE(dc->data());
            } else {
                EXPECT_EQ(localizedMessage(*rec->error), c.errorText);
                EXPECT_FALSE(fs::exists(*c.destination));
            }
        }
        // No part file is left anywhere in the library.
        for (const auto& e : fs::recursive_directory_iterator(docs()))
            EXPECT_NE(e.path().extension(), ".part") << e.path();
    }
    // Resets the probe so later tests use the real disk.
    DownloadContentGeneral::setFreeSpaceProbe(nullptr);
}

// A body that does not say its length, and never ends, stops while the reserve is still free:
// at no moment does the part file take more than what was free above the reserve, and the user
// is told why. A body longer than the length it states ends at that length.
TEST_F(DownloadTest, ABodyWithoutEndStopsWhileTheReserveIsFree) {
    constexpr std::int64_t kRoom = 20 << 20;  // free above the reserve
    const std::int64_t reserve = DownloadContentGeneral::kFreeSpaceReserve;
    std::atomic<std::int64_t> mostUsed{0};
    // The probe counts only .part files in the folder, so the free space it reports falls byte for
    // byte as the part file grows.
    DownloadContentGeneral::setFreeSpaceProbe([&](const std::string& folder) -> std::optional<std::int64_t> {
        std::int64_t used = 0;
        for (const auto& e : fs::directory_iterator(folder))
            if (e.path().extension() == ".part") used += static_cast<std::int64_t>(e.file_size());
        return reserve + kRoom - used;
    });
    // Far more than there is room for, as if it never ended.
    auto endless = std::make_shared<std::string>(std::size_t(64) << 20, 'e');
    kvtest::HttpReply reply;
    reply.sharedBody = endless;
    reply.contentType = "application/x-cbz";
    reply.framing = kvtest::HttpReply::Framing::NoLength;
    server.on("/endless", reply);
    auto rec = std::make_shared<DownloadRecorder>();
    // Samples the part file's size at each progress report. The largest sample must not pass
    // kRoom, which means the reserve was never touched.
    rec->onProgress = [&](DownloadContent& dc) {
        const auto part = dc.temporaryFilePath();
        std::error_code ec;
        // When file_size fails it sets ec, and that sample is skipped.
        const auto size = part ? static_cast<std::int64_t>(fs::file_size(*part, ec)) : 0;
        if (!ec && size > mostUsed) mostUsed = size;
    };
    auto dc = download("/endless", docs("endless.cbz"), rec);
    finish(rec, dc);
    EXPECT_EQ(dc->stat(), DownloadContent::kStateFailed);
    ASSERT_TRUE(rec->error);
    EXPECT_EQ(localizedMessage(*rec->error),
              "Not enough free space for this file: a download stops while 64.0 MB is still free.");
    EXPECT_GT(mostUsed.load(), 0);
    EXPECT_LE(mostUsed.load(), kRoom) << "the part file ate into the reserve";
    EXPECT_FALSE(fs::exists(docs("endless.cbz")));
    EXPECT_FALSE(fs::exists(docs("endless.cbz.part")));
    // Reset before the second half, which uses the real disk.
    DownloadContentGeneral::setFreeSpaceProbe(nullptr);

    kvtest::HttpReply longer;
    longer.body = "12345 and what the length does not cover";
    longer.contentType = "application/x-cbz";
    longer.framing = kvtest::HttpReply::Framing::NoLength;
    // A Content-Length of 5 sent with a body that runs on. Only the first 5 bytes are saved, and
    // the download still counts as finished.
    longer.headers = {{"Content-Length", "5"}};
    server.on("/longer", longer);
    auto rec2 = std::make_shared<DownloadRecorder>();
    auto dc2 = download("/longer", docs("longer.cbz"), rec2);
    finish(rec2, dc2);
    EXPECT_EQ(dc2->stat(), DownloadContent::kStateFinished);
    EXPECT_EQ(kvtest::readFile(docs("longer.cbz")), "12345");
}

// ---- stopping ----

TEST_F(DownloadTest, RefusingTheResponseStopsBeforeAnythingIsWritten) {
    kvtest::HttpReply reply;
    reply.body = "<html>not a book</html>";
    reply.contentType = "text/html";
    server.on("/page", reply);
    NotificationLog notes;
    auto rec = std::make_shared<DownloadRecorder>();
    // Returning false from the response report refuses the download. It ends as cancelled, with no
    // progress, no part file and no announcement.
    rec->onResponse = [](DownloadContent& dc) { return dc.MIMEType() != "text/html"; };
    auto dc = download("/page", docs("page.pdf"), rec);
    finish(rec, dc);
    EXPECT_EQ(rec->log(), (Events{"start", "response", "cancel"}));
    EXPECT_EQ(dc->stat(), DownloadContent::kStateCancelled);
    EXPECT_FALSE(fs::exists(docs("page.pdf.part")));
    EXPECT_FALSE(fs::exists(docs("page.pdf")));
    EXPECT_TRUE(notes.all().empty());
}

TEST_F(DownloadTest, CancelStopsTheTransferOnceAndRemovesThePartFile) {
    kvtest::HttpReply reply;
    reply.body = pattern(100000);
    // The server stops after 10000 bytes, so the download stays running until releaseStalls.
    reply.stallAfterBytes = 10000;
    server.on("/big", reply);
    const std::string dest = docs("big.cbz");
    auto rec = std::make_shared<DownloadRecorder>();
    auto dc = download("/big", dest, rec);
    // Waits until reports cover 10000 bytes, so the part file exists.
    ASSERT_TRUE(rec->reportedUpTo(*dc, 10000));
    ASSERT_TRUE(fs::exists(dest + ".part"));

    // cancel acts at once on this thread: the state and the part file change before it returns,
    // while removal from the manager waits for the next turn of the main loop.
    dc->cancel();
    EXPECT_EQ(dc->stat(), DownloadContent::kStateCancelled);
    EXPECT_FALSE(fs::exists(dest + ".part"));
    EXPECT_EQ(manager->getDownloadContentByPath(dest), dc) << "kept until the next turn";
    // A second cancel adds nothing; finals stays at 1.
    dc->cancel();
    // Releasing the stall lets the server thread end. The bytes it then sends must not bring the
    // download back.
    server.releaseStalls();
    finish(rec, dc);
    manager->operationQueue()->waitUntilAllOperationsAreFinished();
    EXPECT_EQ(rec->log(), (Events{"start", "response", "progress", "cancel"}));
    EXPECT_EQ(rec->finals.load(), 1);
    EXPECT_FALSE(fs::exists(dest));
    EXPECT_FALSE(fs::exists(dest + ".part"));
}

TEST_F(DownloadTest, FinalStatesIgnoreCancel) {
    kvtest::HttpReply ok;
    ok.body = "fine";
    server.on("/ok", ok);
    auto done = std::make_shared<DownloadRecorder>();
    auto finished = download("/ok", docs("ok.pdf"), done);
    auto failedRec = std::make_shared<DownloadRecorder>();
    // "/missing" has no handler on the server, and this download ends in failure.
    auto failed = download("/missing", docs("missing.pdf"), failedRec);
    finish(done, finished);
    finish(failedRec, failed);
    // Cancel on a finished or failed content changes neither its state nor its report count.
    // Removing it from the manager leaves the saved file in place.
    finished->cancel();
    failed->cancel();
    manager->removeDownloadContent(finished);
    EXPECT_EQ(finished->stat(), DownloadContent::kStateFinished);
    EXPECT_EQ(failed->stat(), DownloadContent::kStateFailed);
    EXPECT_EQ(done->finals.load(), 1);
    EXPECT_EQ(failedRec->finals.load(), 1);
    EXPECT_EQ(kvtest::readFile(docs("ok.pdf")), "fine");
}

TEST_F(DownloadTest, StopConfirmationCancelsOnStop) {
    kvtest::HttpReply reply;
    reply.body = pattern(50000);
    // Stalling after 100 bytes keeps the download running while the alert is up.
    reply.stallAfterBytes = 100;
    server.on("/slow", reply);
    auto rec = std::make_shared<DownloadRecorder>();
    auto dc = download("/slow", docs("slow.pdf"), rec);
    ASSERT_TRUE(waitUntil([&] { return dc->recievedSize() == 100; }));
    // The first pass presses index 1, "Cancel", which closes the alert and leaves the download
    // running. The second presses 0, "Stop", which cancels it.
    for (int press : {1, 0}) {
        dc->showConfirmationToStopDownloading();
        auto alert = ui::AlertView::frontAlert();
        ASSERT_TRUE(alert);
        EXPECT_EQ(alert->title(), "Stop downloading");
        EXPECT_EQ(alert->message(), "Are you sure you want to stop downloading the file?");
        EXPECT_EQ(alert->buttonTitles(), (std::vector<std::string>{"Stop", "Cancel"}));
        alert->pressButton(press);
        EXPECT_EQ(dc->stat(), press == 0 ? DownloadContent::kStateCancelled : DownloadContent::kStateRunning);
    }
    // Waits for the cancel report from the Stop press.
    finish(rec, dc);
}

// ---- failures ----

TEST_F(DownloadTest, FailuresReachTheObserversAndLeaveNoFile) {
    kvtest::HttpReply cut;
    cut.body = pattern(40000);
    // The connection drops after 5000 of the 40000 bytes.
    cut.dropAfterBytes = 5000;
    server.on("/cut", cut);
    kvtest::HttpReply gone;
    gone.status = 404;
    gone.body = "<html>Not Found</html>";
    gone.contentType = "text/html";
    server.on("/gone", gone);

    const std::string closedURL = "http://127.0.0.1:" + std::to_string(closedPort()) + "/x";

    struct Case {
        const char* name;
        std::string url;
        std::optional<fnd::URLErrorCode> code;  // nullopt: any code of the URL domain but a time-out
        std::optional<int> status;
    };
    // An error status gives BadServerResponse, with the status in userInfo. A closed port gives
    // CannotConnectToHost, and ftp and file URLs give UnsupportedURL. A cut body may give any
    // URL-domain code except TimedOut.
    const Case cases[] = {
        {"error status", server.url("/gone"), fnd::URLErrorCode::BadServerResponse, 404},
        {"cut short", server.url("/cut"), std::nullopt, std::nullopt},
        {"nobody listening", closedURL, fnd::URLErrorCode::CannotConnectToHost, std::nullopt},
        {"not http", "ftp://127.0.0.1/x.pdf", fnd::URLErrorCode::UnsupportedURL, std::nullopt},
        {"file URL", "file:///etc/hostname", fnd::URLErrorCode::UnsupportedURL, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string dest = docs(std::string(c.name) + ".pdf");
        auto rec = std::make_shared<DownloadRecorder>();
        auto dc = manager->addDownloadContent(url(c.url), dest, rec, false, 0);
        finish(rec, dc);
        EXPECT_EQ(dc->stat(), DownloadContent::kStateFailed);
        ASSERT_TRUE(rec->error);
        EXPECT_EQ(rec->error->domain, fnd::kURLErrorDomain);
        if (c.code) {
            EXPECT_EQ(rec->error->code, static_cast<int>(*c.code));
        }
        // Every case must fail for its own reason, not through a time-out.
        EXPECT_NE(rec->error->code, static_cast<int>(fnd::URLErrorCode::TimedOut));
        if (c.status) {
            EXPECT_EQ(rec->error->userInfo.at("statusCode").toInteger(), *c.status);
        }
        EXPECT_EQ(rec->log().front(), "start");
        // The log ends with "error " followed by the numeric code.
        EXPECT_EQ(rec->log().back(), "error " + std::to_string(rec->error->code));
        EXPECT_FALSE(fs::exists(dest));
        EXPECT_FALSE(fs::exists(dest + ".part"));
        EXPECT_TRUE(ui::AlertView::visibleAlerts().empty()) << "HTTP downloads never alert";
    }
}

TEST_F(DownloadTest, ServerCertificatesAreAlwaysVerified) {
    // A TLS server with its own certificate, which is not trusted by default.
    kvtest::HttpTestServer tls(kvtest::HttpTestServer::Kind::TLS);
    ASSERT_TRUE(tls.isRunning());
    kvtest::HttpReply reply;
    reply.body = "secret book";
    tls.on("/b.pdf", reply);

    // A self-signed server is refused, whatever the download's observers would like.
    auto refused = std::make_shared<DownloadRecorder>();
    auto dc = manager->addDownloadContent(url(tls.url("/b.pdf")), docs("b.pdf"), refused, false, 0);
    finish(refused, dc);
    ASSERT_TRUE(refused->error);
    EXPECT_EQ(refused->error->domain, fnd::kURLErrorDomain);
    // The code must lie between ClientCertificateRequired and SecureConnectionFailed, inclusive.
    EXPECT_LE(refused->error->code, static_cast<int>(fnd::URLErrorCode::SecureConnectionFailed));
    EXPECT_GE(refused->error->code, static_cast<int>(fnd::URLErrorCode::ClientCertificateRequired));
    EXPECT_FALSE(fs::exists(docs("b.pdf")));

    // Trusted through an authority of the caller's request, it loads.
    fnd::URLRequest request(url(tls.url("/b.pdf")));
    // The request carries the server's certificate as its authority file.
    // addDownloadContentWithRequest keeps that request and takes "Other" as the identifier.
    request.setCertificateAuthorityFile(tls.certificatePath());
    auto trusted = std::make_shared<DownloadRecorder>();
    auto ok = manager->addDownloadContentWithRequest(request, docs("b.pdf"), trusted, false, 0, "Other", {});
    finish(trusted, ok);
    EXPECT_EQ(kvtest::readFile(docs("b.pdf")), "secret book");
    EXPECT_EQ(ok->identifier(), "Other");
}

TEST_F(DownloadTest, DestinationsThatAreNotAFileNameAreRefused) {
    kvtest::HttpReply reply;
    reply.body = "x";
    server.on("/x", reply);
    // "..", ".", a trailing slash, a relative name and an empty string are each refused by
    // isValidDestinationPath, and a download to any of them fails.
    for (const std::string& dest : {docs(".."), docs("."), docs("folder/"), std::string("relative.pdf"), std::string()}) {
        SCOPED_TRACE(dest);
        EXPECT_FALSE(DownloadContent::isValidDestinationPath(dest));
        auto rec = std::make_shared<DownloadRecorder>();
        auto dc = download("/x", dest, rec);
        finish(rec, dc);
        EXPECT_EQ(dc->stat(), DownloadContent::kStateFailed);
    }
    // None of them reaches the server, and the library folder stays empty.
    EXPECT_TRUE(server.requestsFor("/x").empty());
    EXPECT_EQ(fs::directory_iterator(docs()) == fs::directory_iterator(), true) << "nothing written";
}

// ---- redirects ----

TEST_F(DownloadTest, RedirectsAndRequestsObserversSubstitute) {
    kvtest::HttpReply a, b;
    a.body = "from a";
    b.body = "from b";
    server.on("/a", a);
    server.on("/b", b);
    // "/old" answers with a redirect to "/a".
    server.redirect("/old", "/a");

    auto plain = std::make_shared<DownloadRecorder>();
    auto followed = download("/old", docs("followed.pdf"), plain);
    finish(plain, followed);
    EXPECT_EQ(kvtest::readFile(docs("followed.pdf")), "from a");
    auto general = std::dynamic_pointer_cast<DownloadContentGeneral>(followed);
    ASSERT_TRUE(general);
    // originRequest keeps the URL first asked for, not the one the redirect led to.
    EXPECT_EQ(general->originRequest().url().path(), "/old");

    auto substitute = std::make_shared<DownloadRecorder>();
    int asked = 0;
    // Returning true with an answer decides the request. The first call, with no redirect, keeps
    // the request as it is; the call on the redirect swaps in "/b".
    substitute->onWillSend = [&](DownloadContent&, const fnd::URLRequest& r, const fnd::URLResponse* redirect,
                                 std::optional<fnd::URLRequest>* answer) {
        ++asked;
        fnd::URLRequest changed = r;
        if (redirect) changed.setURL(url(server.url("/b")));
        *answer = changed;
        return true;
    };
    auto second = std::make_shared<DownloadRecorder>();
    second->onWillSend = [&](DownloadContent&, const fnd::URLRequest&, const fnd::URLResponse*,
                             std::optional<fnd::URLRequest>* answer) {
        *answer = std::nullopt;  // never asked: the first observer that answers decides
        return true;
    };
    auto dc = manager->addDownloadContent(url(server.url("/old")), docs("substituted.pdf"), substitute, false, 0);
    // Added after the first observer. Because the first one answers every time, this one's nullopt
    // answer, which would cancel, is never reached.
    dc->addDelegate(second);
    finish(substitute, dc);
    EXPECT_EQ(kvtest::readFile(docs("substituted.pdf")), "from b");
    EXPECT_EQ(asked, 2) << "the first request and the redirect";

    auto refuse = std::make_shared<DownloadRecorder>();
    // Returning false leaves the first request alone. On the redirect, the nullopt answer stops
    // the download before any response, so the log holds only start and cancel.
    refuse->onWillSend = [](DownloadContent&, const fnd::URLRequest&, const fnd::URLResponse* redirect,
                            std::optional<fnd::URLRequest>* answer) {
        if (!redirect) return false;
        *answer = std::nullopt;
        return true;
    };
    auto stopped = download("/old", docs("refused.pdf"), refuse);
    finish(refuse, stopped);
    EXPECT_EQ(refuse->log(), (Events{"start", "cancel"}));
    EXPECT_FALSE(fs::exists(docs("refused.pdf")));
}

// ---- download cache ----

TEST_F(DownloadTest, CachePolicyFiveAnswersFromTheDownloadCacheWithoutTheNetwork) {
    const std::string iconURL = server.url("/favicon.ico");
    kvtest::writeFile(home / "icon.bin", "CACHED ICON");
    // Stores a local file as the cache entry for the icon's URL.
    ASSERT_TRUE(DownloadCacheManager::defaultManager().storeURLToCache(iconURL, (home / "icon.bin").string(), 1));
    kvtest::HttpReply net;
    net.body = "FROM THE NETWORK";
    // The network serves a different body, so a reply from the cache can be told apart from one
    // from the network.
    server.on("/favicon.ico", net);
    server.on("/other.ico", net);

    // Into memory: finished before the add returns.
    auto rec = std::make_shared<DownloadRecorder>();
    // With policy 5 and a cache entry, the whole download happens inside addDownloadContent: both
    // reports come on this thread, and no temporary file is made.
    auto dc = manager->addDownloadContent(url(iconURL), std::nullopt, rec, true, 5);
    EXPECT_EQ(rec->log(), (Events{"start", "finish"}));
    EXPECT_EQ(rec->threads.front(), std::this_thread::get_id());
    EXPECT_TRUE(dc->cachehit());
    EXPECT_EQ(dc->stat(), DownloadContent::kStateFinished);
    ASSERT_TRUE(dc->data());
    EXPECT_EQ(text(*dc->data()), "CACHED ICON");
    EXPECT_FALSE(dc->temporaryFilePath());
    // Still listed until the main loop turns once.
    EXPECT_EQ(manager->contents().size(), 1u);
    fnd::RunLoop::main().runUntilIdle();
    EXPECT_TRUE(manager->contents().empty()) << "dropped on the next turn";

    // To a file, under the overwrite rule.
    kvtest::writeFile(docs("icon.ico"), "MINE");
    auto toFile = std::make_shared<DownloadRecorder>();
    auto copied = manager->addDownloadContent(url(iconURL), docs("icon.ico"), toFile, false, 5);
    EXPECT_TRUE(copied->cachehit());
    EXPECT_EQ(copied->path(), docs("icon - 1.ico"));
    EXPECT_EQ(kvtest::readFile(docs("icon - 1.ico")), "CACHED ICON");
    EXPECT_EQ(kvtest::readFile(docs("icon.ico")), "MINE");
    EXPECT_FALSE(fs::exists(docs("icon.ico.part")));

    // Other policies, and URLs not in the cache, go to the network.
    for (auto [path, policy] : {std::pair<const char*, int>{"/favicon.ico", 2}, {"/other.ico", 5}}) {
        auto r = std::make_shared<DownloadRecorder>();
        auto d = manager->addDownloadContent(url(server.url(path)), std::nullopt, r, true, policy);
        finish(r, d);
        EXPECT_FALSE(d->cachehit());
        ASSERT_TRUE(d->data());
        EXPECT_EQ(text(*d->data()), "FROM THE NETWORK");
    }
    EXPECT_EQ(server.requestsFor("/favicon.ico").size() + server.requestsFor("/other.ico").size(), 2u);
}

// ---- time-outs, speed and the limit of running downloads ----

TEST_F(DownloadTest, TimeOutsAreTriedAgainFromTheStart) {
    auto manual = useManualClock();
    std::atomic<int> served{0};
    const std::string body = pattern(30000);
    // The handler counts requests; each try after a time-out is a new request.
    server.on("/flaky", kvtest::HttpTestServer::Handler([&](const kvtest::HttpRequestRecord&) {
                  kvtest::HttpReply r;
                  r.body = body;
                  // The first try sends part of the body, the second nothing; the third all.
                  const int n = ++served;
                  if (n == 1) r.stallAfterBytes = 1000;
                  if (n == 2) r.stallBeforeHeaders = true;
                  return r;
              }));
    const std::string dest = docs("flaky.pdf");
    auto rec = std::make_shared<DownloadRecorder>();
    auto dc = download("/flaky", dest, rec);
    auto general = std::dynamic_pointer_cast<DownloadContentGeneral>(dc);
    for (int tries = 1; tries <= 2; ++tries) {
        // Waits until the server has seen try number tries, then moves the manual clock past
        // kTimeoutInterval. The try then times out and the next one starts.
        ASSERT_TRUE(runMainUntil([&] { return served.load() == tries; }));
        if (tries == 1) {
            // Time spent in a report does not count as the server's: the clock moves after it.
            ASSERT_TRUE(rec->reportedUpTo(*dc, 1000));
        }
        manual->advance(DownloadContentGeneral::kTimeoutInterval + 1);
    }
    finish(rec, dc);
    // Two time-outs, so two retries; the third try completes.
    EXPECT_EQ(general->countRetry(), 2);
    EXPECT_EQ(dc->stat(), DownloadContent::kStateFinished);
    EXPECT_TRUE(holds(dest, body)) << "nothing of an earlier try stays in front";
    const auto log = rec->log();
    EXPECT_EQ(std::count(log.begin(), log.end(), "start"), 1) << "a retry is not a new start";
    EXPECT_EQ(log.back(), "finish");

    // The eleventh time-out ends it.
    ScriptedPeer silent;
    ASSERT_TRUE(silent.isRunning());
    auto lost = std::make_shared<DownloadRecorder>();
    // The silent peer accepts connections but never answers.
    auto hopeless = manager->addDownloadContent(url(silent.url("/never")), docs("never.pdf"), lost, false, 0);
    // kMaxRetries + 1 tries: the first and every retry. Each one is still running before the clock
    // moves past the time-out.
    for (int tries = 1; tries <= DownloadContentGeneral::kMaxRetries + 1; ++tries) {
        ASSERT_TRUE(runMainUntil([&] { return silent.accepted() == tries; }));
        EXPECT_EQ(hopeless->stat(), DownloadContent::kStateRunning);
        manual->advance(DownloadContentGeneral::kTimeoutInterval + 1);
    }
    finish(lost, hopeless);
    ASSERT_TRUE(lost->error);
    EXPECT_EQ(lost->error->code, static_cast<int>(fnd::URLErrorCode::TimedOut));
    // countRetry stops at kMaxRetries, the error is TimedOut, and no part file remains.
    EXPECT_EQ(std::dynamic_pointer_cast<DownloadContentGeneral>(hopeless)->countRetry(), DownloadContentGeneral::kMaxRetries);
    EXPECT_EQ(silent.accepted(), DownloadContentGeneral::kMaxRetries + 1);
    EXPECT_FALSE(fs::exists(docs("never.pdf.part")));
}

TEST_F(DownloadTest, SpeedIsMeasuredOverWindowsOfThreeSeconds) {
    auto manual = useManualClock();
    ScriptedPeer peer;
    auto rec = std::make_shared<DownloadRecorder>();
    auto dc = manager->addDownloadContent(url(peer.url("/s")), docs("s.pdf"), rec, false, 0);
    auto received = [&](std::int64_t n) { return rec->reportedUpTo(*dc, n); };
    ASSERT_TRUE(waitUntil([&] { return peer.accepted() == 1; }));
    // Announces 30000 bytes and sends 20000 while the manual clock stands at its start.
    peer.send(0, ScriptedPeer::head(30000) + std::string(20000, 's'));
    ASSERT_TRUE(received(20000));
    EXPECT_EQ(dc->downloadSpeed(), 0.0f) << "no window has closed yet";
    // Exactly 3 seconds after the start, the window is still open.
    manual->advance(3.0);
    peer.send(0, std::string(4000, 's'));
    ASSERT_TRUE(received(24000));
    EXPECT_EQ(dc->downloadSpeed(), 0.0f) << "3 seconds do not close a window";
    // Now 4 seconds after the start; the next piece that arrives closes the window.
    manual->advance(1.0);
    peer.send(0, std::string(6000, 's'));
    finish(rec, dc);
    // The first piece after the mark closed the window: the bytes since its start over 4 seconds.
    const std::int64_t closedAt = dc->lastSize();
    EXPECT_GT(closedAt, 24000);
    EXPECT_LE(closedAt, 30000);
    // If the last 6000 bytes arrive as one piece, closedAt is 30000 and the speed is 30000 / 4.0 =
    // 7500 bytes per second. The window starts at 0 bytes because none had closed before.
    EXPECT_FLOAT_EQ(dc->downloadSpeed(), static_cast<float>(closedAt / 4.0));
    EXPECT_EQ(dc->recievedSize(), 30000);
}

TEST_F(DownloadTest, AtMostSixteenDownloadsRunAtOnce) {
    useManualClock();  // nothing times out while the downloads wait
    ScriptedPeer silent;
    ASSERT_TRUE(silent.isRunning());
    std::vector<std::shared_ptr<DownloadContent>> all;
    // Twenty downloads to a peer that never answers, with no observer.
    for (int i = 0; i < 20; ++i) {
        const std::string name = fnd::format("f%d", i);
        all.push_back(manager->addDownloadContent(url(silent.url("/" + name)), docs(name + ".pdf"), nullptr, false, 0));
    }
    // Exactly kMaxConcurrentOperationCount connections are made; the rest wait in the queue.
    ASSERT_TRUE(waitUntil([&] { return silent.accepted() == DownloadManager::kMaxConcurrentOperationCount; }));
    auto queue = manager->operationQueue();
    int executing = 0;
    for (const auto& op : queue->operations()) executing += op->isExecuting() ? 1 : 0;
    EXPECT_EQ(executing, DownloadManager::kMaxConcurrentOperationCount);
    // All twenty operations are in the queue, and a waiting download still reports kStateRunning.
    EXPECT_EQ(queue->operationCount(), 20);
    for (const auto& dc : all) EXPECT_EQ(dc->stat(), DownloadContent::kStateRunning) << "waiting ones count as running";

    // Cancelling one download frees a place, and one waiting download connects.
    all[3]->cancel();
    ASSERT_TRUE(waitUntil([&] { return silent.accepted() == DownloadManager::kMaxConcurrentOperationCount + 1; }));
    // cancelAllDownloadingContents empties the manager's list at once, before the queue has
    // drained.
    manager->cancelAllDownloadingContents();
    EXPECT_TRUE(manager->contents().empty());
    queue->waitUntilAllOperationsAreFinished();
    for (const auto& dc : all) EXPECT_EQ(dc->stat(), DownloadContent::kStateCancelled);
}

TEST_F(DownloadTest, DroppedObserversHearNothingMore) {
    ScriptedPeer peer;
    auto kept = std::make_shared<DownloadRecorder>();
    auto removed = std::make_shared<DownloadRecorder>();
    auto gone = std::make_shared<DownloadRecorder>();
    auto dc = manager->addDownloadContent(url(peer.url("/d")), docs("d.pdf"), kept, false, 0);
    dc->addDelegate(removed);
    dc->addDelegate(gone);
    dc->addDelegate(kept);  // once is enough
    ASSERT_TRUE(waitUntil([&] { return peer.accepted() == 1; }));
    peer.send(0, ScriptedPeer::head(200) + std::string(100, 'd'));
    ASSERT_TRUE(kept->reportedUpTo(*dc, 100));
    // Removed by pointer, so it gets no final report.
    dc->removeDelegate(removed.get());
    std::weak_ptr<DownloadRecorder> weakGone = gone;
    // This was the only strong reference to gone; the content does not keep it alive.
    gone.reset();
    // A report under way lets go of it on the main thread.
    EXPECT_TRUE(runMainUntil([&] { return weakGone.expired(); })) << "observers are not owned";
    peer.send(0, std::string(100, 'd'));
    finish(kept, dc);
    EXPECT_EQ(kept->log(), (Events{"start", "response", "progress", "finish"}));
    EXPECT_EQ(removed->finals.load(), 0);
    // Only kept remains: the removed observer, the expired one and the second add of kept do not
    // count.
    EXPECT_EQ(dc->delegates().size(), 1u);
}

// An observer whose owner lets go while a report runs on the download's thread ends on the
// main thread (a screen must never end on a download's thread).
TEST_F(DownloadTest, AnObserverDroppedDuringAReportEndsOnTheMainThread) {
    // An observer whose first progress report blocks on the download's thread until the test has
    // dropped its own reference, so the report holds the last one. Its destructor records the
    // thread it ran on.
    struct Owned : DownloadContentDelegate {
        std::promise<void> inReport;
        std::shared_future<void> ownerGone;
        std::thread::id* endedOn = nullptr;
        std::atomic<bool> told{false};
        ~Owned() override { *endedOn = std::this_thread::get_id(); }
        void downloadContentDidDownload(DownloadContent&) override {}
        void downloadContentDidCancel(DownloadContent&) override {}
        void downloadContentError(DownloadContent&, const fnd::Error&) override {}
        void downloadContentProgress(DownloadContent&) override {
            // Only the first progress report blocks; for every later one, exchange returns true.
            if (told.exchange(true)) return;
            inReport.set_value();
            ownerGone.wait_for(kvtest::kHangBound);
        }
    };
    ScriptedPeer peer;
    std::thread::id endedOn;
    std::promise<void> gone;
    auto owned = std::make_shared<Owned>();
    // endedOn points at a local of the test body, which the observer must not outlive;
    // runMainUntil below waits for it to end.
    owned->endedOn = &endedOn;
    owned->ownerGone = gone.get_future().share();
    std::future<void> reporting = owned->inReport.get_future();
    // No destination, so this is a memory download.
    auto dc = manager->addDownloadContent(url(peer.url("/d")), std::nullopt, owned, false, 0);
    ASSERT_TRUE(waitUntil([&] { return peer.accepted() == 1; }));
    peer.send(0, ScriptedPeer::head(200) + std::string(100, 'd'));
    ASSERT_EQ(reporting.wait_for(kvtest::kHangBound), std::future_status::ready);
    std::weak_ptr<Owned> weak = owned;
    owned.reset();  // the report holds the last reference now
    gone.set_value();
    // The object ends only when the main loop runs, on this thread, not on the download's thread
    // that held it.
    ASSERT_TRUE(runMainUntil([&] { return weak.expired(); }));
    EXPECT_EQ(endedOn, std::this_thread::get_id());
    // The peer never sends the rest, so cancel ends the download before TearDown.
    dc->cancel();
}

// ---- Cloud downloads ----

class CloudDownloadTest : public DownloadTest {
protected:
    // Builds a RemoteContentInfo of the given type for a path; the other constructor arguments are
    // the same in every test.
    RemoteContentInfo record(const std::string& path, int type = RemoteContentInfo::kRemoteTypeCloud) {
        return RemoteContentInfo(type, path, "PDF", 9, std::nullopt, false, 0, 0, 3, std::nullopt);
    }
    // Metadata as the Cloud client reports it: a size under "bytes" and a path.
    CloudMetadata metadata(std::int64_t bytes) {
        return CloudMetadata(fnd::Dictionary{{"bytes", fnd::Value(bytes)}, {"path", fnd::Value("/Books/b.pdf")}});
    }
    FakeCloud cloud;  // outlives the downloads, which the tear-down drops
};

TEST_F(CloudDownloadTest, RecordThenFileThenInPlace) {
    auto rec = std::make_shared<DownloadRecorder>();
    const std::string dest = docs("Cloud/b.pdf");
    // The record's path goes to loadMetadata at once. The content then stays running until the
    // test plays the client's replies through its delegate.
    auto dc = manager->addDownloadContentWithRemoteContentInfo(record("/Books/b.pdf"), dest, rec, true);
    ASSERT_TRUE(std::dynamic_pointer_cast<DownloadContentCloud>(dc));
    EXPECT_EQ(dc->stat(), DownloadContent::kStateRunning);
    EXPECT_EQ(cloud.calls, (Events{"loadMetadata /Books/b.pdf"}));
    ASSERT_EQ(cloud.clients.size(), 1u);
    auto* client = cloud.clients[0];

    // When the metadata arrives, its size becomes expectedSize and a file load starts into the
    // part file beside the destination.
    client->delegate->cloudClientLoadedMetadata(metadata(1000));
    EXPECT_EQ(dc->expectedSize(), 1000);
    EXPECT_EQ(cloud.calls.back(), "loadFile /Books/b.pdf -> " + dest + ".part");
    // Progress is a fraction of the metadata size: 0.3333 × 1000 = 333.3, which gives 333.
    client->delegate->cloudClientLoadProgress(0.3333f);
    EXPECT_EQ(dc->recievedSize(), 333);
    // The test writes the part file itself, as the client would, before reporting it loaded.
    kvtest::writeFile(dest + ".part", "CLOUD BYTES");
    client->delegate->cloudClientLoadedFile(dest + ".part");
    // A Cloud download has no "response" entry, and every report comes on the thread that called
    // the delegate, here the test's.
    EXPECT_EQ(rec->log(), (Events{"start", "progress", "finish"}));
    for (auto id : rec->threads) EXPECT_EQ(id, std::this_thread::get_id());
    EXPECT_EQ(kvtest::readFile(dest), "CLOUD BYTES");
    EXPECT_FALSE(fs::exists(dest + ".part"));
    EXPECT_TRUE(ui::AlertView::visibleAlerts().empty());
    fnd::RunLoop::main().runUntilIdle();
    // Dropped from the manager on the next turn of the main loop.
    EXPECT_TRUE(manager->contents().empty());

    // A record whose type is not kRemoteTypeCloud gets no content.
    EXPECT_FALSE(manager->addDownloadContentWithRemoteContentInfo(record("/x.pdf", 1), docs("x.pdf"), rec, true))
        << "only Cloud records";
}

TEST_F(CloudDownloadTest, FailuresAlertAndCancelStopsTheClient) {
    struct Case {
        const char* name;
        bool metadataFirst;
    };
    // Whether the metadata request fails, or the file load fails after metadata with half a part
    // file written, the ending must be the same.
    for (const Case& c : {Case{"record request fails", false}, Case{"file load fails", true}}) {
        SCOPED_TRACE(c.name);
        // Cleared for each case, so frontAlert shows this case's alert.
        ui::AlertView::dismissAll();
        auto rec = std::make_shared<DownloadRecorder>();
        auto dc = manager->addDownloadContentWithRemoteContentInfo(record("/b.pdf"), docs("b.pdf"), rec, true);
        auto* client = cloud.clients.back();
        // The error code 404 shows up in the log as "error 404".
        const fnd::Error refused(CloudErrorDomain, 404, fnd::Dictionary{{"error", fnd::Value("File not found")}});
        if (c.metadataFirst) {
            client->delegate->cloudClientLoadedMetadata(metadata(10));
            kvtest::writeFile(docs("b.pdf.part"), "half");
            client->delegate->cloudClientLoadFileFailed(refused);
        } else {
            client->delegate->cloudClientLoadMetadataFailed(refused);
        }
        EXPECT_EQ(rec->log(), (Events{"start", "error 404"}));
        auto alert = ui::AlertView::frontAlert();
        ASSERT_TRUE(alert);
        EXPECT_EQ(alert->title(), "Error");
        // The message is the file name, a newline, then the error's localized message.
        EXPECT_EQ(alert->message(), "Failed to download file: b.pdf\n" + localizedMessage(refused));
        EXPECT_FALSE(fs::exists(docs("b.pdf.part")));
        EXPECT_FALSE(fs::exists(docs("b.pdf")));
    }

    auto rec = std::make_shared<DownloadRecorder>();
    auto dc = manager->addDownloadContentWithRemoteContentInfo(record("/c.pdf"), docs("c.pdf"), rec, true);
    auto* client = cloud.clients.back();
    client->delegate->cloudClientLoadedMetadata(metadata(10));
    // Cleared so that only the calls cancel makes are checked: the file load is cancelled first,
    // then the client.
    cloud.calls.clear();
    dc->cancel();
    EXPECT_EQ(cloud.calls, (Events{"cancelFileLoad /c.pdf", "cancel"}));
    client->delegate->cloudClientLoadedFile(docs("c.pdf.part"));  // a late reply changes nothing
    EXPECT_EQ(rec->log(), (Events{"start", "cancel"}));
    EXPECT_EQ(dc->stat(), DownloadContent::kStateCancelled);
}

TEST_F(CloudDownloadTest, WithoutACloudClientTheDownloadFails) {
    // The maker returns nullptr, so no client can be made. The download fails at once inside
    // addDownloadContentWithRemoteContentInfo, with a Cloud-domain error and an alert.
    CloudTransferClient::setMaker([](CloudTransferClientDelegate*) { return nullptr; });
    auto rec = std::make_shared<DownloadRecorder>();
    auto dc = manager->addDownloadContentWithRemoteContentInfo(record("/b.pdf"), docs("b.pdf"), rec, true);
    ASSERT_TRUE(dc);
    EXPECT_EQ(dc->stat(), DownloadContent::kStateFailed);
    ASSERT_TRUE(rec->error);
    EXPECT_EQ(rec->error->domain, CloudErrorDomain);
    EXPECT_TRUE(ui::AlertView::frontAlert());
}

}  // namespace
