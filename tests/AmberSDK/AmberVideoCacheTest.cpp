// The video cache: records, and downloads that resume with a Range request.
#include <gtest/gtest.h>

#include <cstdlib>
#include <mutex>

#include "AmberGenericAdView.h"
#include "AmberJSONAdView.h"
#include "AmberTestSupport.h"
#include "AmberVideoCache.h"
#include "fnd/PropertyList.h"
#include "support/MovieClip.h"

using namespace korvane;
using kvtest::HttpReply;
using kvtest::HttpRequestRecord;

namespace {

// The minimal JSON of a video ad, with "expiration" added only when one is given, parsed by
// AmberJSONAd with a null second argument.
std::shared_ptr<AmberJSONAd> videoAd(const std::string& id, const std::string& url, const std::string& expiration = "") {
    std::string text = R"({"type":"video","video":{"id":")" + id + R"(","content-url":")" + url + R"(")" +
                       (expiration.empty() ? "" : R"(,"expiration":")" + expiration + R"(")") + "}}";
    return std::make_shared<AmberJSONAd>(fnd::Data(text.begin(), text.end()), nullptr);
}

// Relays a download's end to its record, as the video view does.
struct Relay : AmberURLDownloadDelegate {
    // Must be set before a download starts. Both ends are passed on to it, so the record updates
    // its own state as it would under the video view.
    std::shared_ptr<AmberVideoCache> record;
    int finished = 0, failed = 0;
    void downloadDidFinish(AmberURLDownload& d) override {
        ++finished;
        record->downloadDidFinish(d);
    }
    void downloadDidFail(AmberURLDownload& d, const fnd::Error& e) override {
        ++failed;
        record->downloadDidFail(d, e);
    }
    // The sum of both ends; download() waits for it to grow, whichever way the attempt ended.
    int ends() const { return finished + failed; }
};

class AmberVideoCacheTest : public ambertest::AmberFixture {
protected:
    void SetUp() override {
        AmberFixture::SetUp();
        // The clip is made once per process and kept in a static temp folder. If it cannot be
        // made, the value stays empty and every test of this fixture is skipped.
        static const std::string clip = [] {
            static kvtest::TempDir dir;
            std::string path = (dir / "clip.webm").string();
            std::string why = kvtest::makeMovieClip(path, 1.0);
            return why.empty() ? kvtest::readFile(path) : std::string();
        }();
        movie = clip;
        if (movie.empty()) GTEST_SKIP() << "no movie clip could be made here";
    }
    // Serves the movie at the path: Range requests get the asked rest as 206 unless `answer`
    // says otherwise for that request.
    void serveMovie(const std::string& path, std::function<std::optional<HttpReply>(const HttpRequestRecord&)> answer = {}) {
        server.on(path, [this, answer](const HttpRequestRecord& req) {
            // A reply from `answer` is used as it stands. Returning nullopt falls through to the
            // default movie serving.
            if (answer)
                if (auto special = answer(req)) return *special;
            HttpReply r = reply(movie, "video/webm");
            std::string range = req.header("Range");
            if (!range.empty()) {
                // substr(6) skips "bytes=", and stoul stops at the '-'. For example, "bytes=1000-"
                // gives from = 1000, and for a 5000-byte movie the reply is 206 with bytes 1000 to
                // 4999 and "Content-Range: bytes 1000-4999/5000".
                std::size_t from = std::stoul(range.substr(6));
                r.status = 206;
                r.body = movie.substr(from);
                r.headers = {{"Content-Range", "bytes " + std::to_string(from) + "-" + std::to_string(movie.size() - 1) +
                                                   "/" + std::to_string(movie.size())}};
            }
            return r;
        });
    }
    // Returns true once a new finish or failure arrives, and false if waitFor gives up first.
    bool download(Relay& relay) {
        const int before = relay.ends();
        relay.record->startOrFinishDownloadWithDelegate(&relay);
        return waitFor([&] { return relay.ends() > before; });
    }

    std::string movie;
};

TEST_F(AmberVideoCacheTest, DownloadResumesAfterACutWithARangeRequestAndIsByteIdentical) {
    // Half the movie. For example, a 5000-byte clip is cut after 2500 bytes, and the retry must
    // then ask for "bytes=2500-".
    const std::size_t cut = movie.size() / 2;
    int calls = 0;
    serveMovie("/v/clip.webm", [&](const HttpRequestRecord&) -> std::optional<HttpReply> {
        // Only the first request is cut. After it, calls++ > 0 returns nullopt, so the resumed
        // request gets the default 206 answer.
        if (calls++ > 0) return std::nullopt;
        HttpReply r = reply(movie, "video/webm");
        r.dropAfterBytes = cut;  // the first attempt is cut halfway
        return r;
    });
    Relay relay;
    relay.record = AmberVideoCache::make(videoAd("clip-1", server.url("/v/clip.webm")));
    ASSERT_TRUE(relay.record);
    EXPECT_EQ(relay.record->localPath(), AmberVideoCache::cacheFolder() + "/video-clip-1.webm");

    ASSERT_TRUE(download(relay));
    // A cut counts as a failure, yet the bytes received stay on disk for the next attempt to
    // resume from.
    EXPECT_EQ(relay.failed, 1);
    EXPECT_EQ(kvtest::readFile(relay.record->localPath()), movie.substr(0, cut));
    EXPECT_FALSE(relay.record->isDownloadComplete());
    // The cache does not count a partial file, so cacheExists stays false until the download
    // completes.
    EXPECT_FALSE(AmberVideoCache::cacheExists("clip-1"));

    ASSERT_TRUE(download(relay));
    EXPECT_EQ(relay.finished, 1);
    auto requests = server.requestsFor("/v/clip.webm");
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_FALSE(requests[0].hasHeader("Range"));
    // The resumed request asks for exactly the bytes after those already on disk, and the first
    // request asked for none.
    EXPECT_EQ(requests[1].header("Range"), "bytes=" + std::to_string(cut) + "-");
    EXPECT_EQ(kvtest::readFile(relay.record->localPath()).size(), movie.size());
    EXPECT_TRUE(kvtest::readFile(relay.record->localPath()) == movie);
    EXPECT_TRUE(relay.record->isDownloadComplete());

    // The record is on disk, and the video waits to be played.
    auto stored = AmberVideoCache::loadFromArchive("clip-1");
    ASSERT_TRUE(stored);
    EXPECT_TRUE(stored->downloadFinished());
    EXPECT_EQ(stored->url()->absoluteString(), server.url("/v/clip.webm"));
    EXPECT_EQ(stored->ad()->videoId(), "clip-1");
    auto pending = fnd::readPropertyListFile(AmberVideoCache::pendingVideoPath());
    ASSERT_TRUE(pending);
    EXPECT_EQ((*pending)["needToPlayVideo"].toString(), "clip-1");
}

TEST_F(AmberVideoCacheTest, RangeAnswersThatDoNotFitAreNotAppended) {
    const std::size_t have = 1000;
    struct Case {
        const char* name;
        std::function<HttpReply()> answer;
        bool finishes;  // else the 1000 bytes on disk stay as they were
        bool unused;
    };
    // Only a full 200 replaces the file. A 206 that starts at byte 10 instead of 1000, a 416, or a
    // 503 must leave the 1000 bytes on disk untouched.
    const Case cases[] = {
        {"200 rewrites the file", [&] { return reply(movie, "video/webm"); }, true, false},
        {"206 of another range",
         [&] {
             HttpReply r = reply(movie.substr(10), "video/webm", 206);
             r.headers = {{"Content-Range", "bytes 10-" + std::to_string(movie.size() - 1) + "/*"}};
             return r;
         },
         false, true},
        {"416", [&] { return reply("", "text/plain", 416); }, false, true},
        {"server error", [&] { return reply("busy", "text/plain", 503); }, false, true},
    };
    // n is incremented before the id is built. So the first case uses path /r0.webm and id
    // range-1, which keeps every case's path and record apart.
    int n = 0;
    for (const auto& c : cases) {
        const std::string path = "/r" + std::to_string(n++) + ".webm";
        // The case is captured by reference. It outlives the handler's use, because each download
        // completes within its own iteration.
        serveMovie(path, [&](const HttpRequestRecord&) -> std::optional<HttpReply> { return c.answer(); });
        Relay relay;
        relay.record = AmberVideoCache::make(videoAd("range-" + std::to_string(n), server.url(path)));
        // Writing the first 1000 bytes in advance makes the record resume, so every case must ask
        // for "bytes=1000-".
        fnd::createDirectory(AmberVideoCache::cacheFolder(), true);
        kvtest::writeFile(relay.record->localPath(), movie.substr(0, have));
        ASSERT_TRUE(download(relay)) << c.name;
        EXPECT_EQ(server.requestsFor(path).back().header("Range"), "bytes=1000-") << c.name;
        EXPECT_EQ(relay.finished, c.finishes ? 1 : 0) << c.name;
        const std::string expected = c.finishes ? movie : movie.substr(0, have);
        EXPECT_TRUE(kvtest::readFile(relay.record->localPath()) == expected) << c.name;
    }
}

TEST_F(AmberVideoCacheTest, RecordsNamesPlaysAndExpiry) {
    // Ids are reduced to safe names; a URL without an extension gives a name ending in ".".
    EXPECT_EQ(AmberVideoCache::sanitizedId("../../etc/passwd"), "etcpasswd");
    // A 200-character id is shortened to exactly kMaxIdLength.
    EXPECT_EQ(AmberVideoCache::sanitizedId(std::string(200, 'a')).size(), AmberVideoCache::kMaxIdLength);
    // "../.." is reduced the same way as the path above and leaves nothing of itself, so make
    // returns no record.
    EXPECT_FALSE(AmberVideoCache::make(videoAd("../..", "http://x/v.webm")));
    auto bare = AmberVideoCache::make(videoAd("bare", "http://x/video"));
    // The extension comes from the content URL. "/video" has none, so the name keeps its dot with
    // nothing after it.
    EXPECT_EQ(bare->localPath(), AmberVideoCache::cacheFolder() + "/video-bare.");

    auto record = AmberVideoCache::make(videoAd("plays", "http://x/v.webm", "2001-01-01 00:00:00 +0000"));
    // Increments add up: 1 and then 3 gives 4, and the total survives a save and a reload.
    record->incrementNumPlaysBy(1);
    EXPECT_EQ(record->numPlays(), 1);
    record->incrementNumPlaysBy(3);
    EXPECT_EQ(record->numPlays(), 4);
    ASSERT_TRUE(record->save());
    auto back = AmberVideoCache::loadFromArchive("plays");
    ASSERT_TRUE(back);
    EXPECT_EQ(back->numPlays(), 4);
    EXPECT_FALSE(AmberVideoCache::loadFromArchive("missing"));

    // A finished download past its expiry is deleted when asked about.
    fnd::createDirectory(AmberVideoCache::cacheFolder(), true);
    kvtest::writeFile(record->localPath(), movie);
    // The expiration set above is already past. Asking isDownloadComplete of a finished record
    // therefore answers false and deletes the video file.
    record->setDownloadFinished(true);
    EXPECT_FALSE(record->isDownloadComplete());
    EXPECT_FALSE(fnd::fileExists(record->localPath()));

    // A record file that is not a record is no record.
    kvtest::writeFile(AmberVideoCache::archivePathFor("junk"), "not a plist");
    // An archive file that does not parse gives null, the same as a missing one.
    EXPECT_FALSE(AmberVideoCache::loadFromArchive("junk"));
}

TEST_F(AmberVideoCacheTest, TheLastFinishedVideoIsTheOneThatWaits) {
    serveMovie("/a.webm");
    serveMovie("/b.webm");
    for (const char* id : {"first", "second"}) {
        Relay relay;
        // The id "first" is served /a.webm and "second" is served /b.webm, so each record
        // downloads its own file.
        relay.record = AmberVideoCache::make(videoAd(id, server.url(std::string("/") + (id[0] == 'f' ? "a" : "b") + ".webm")));
        ASSERT_TRUE(download(relay));
        EXPECT_EQ(relay.finished, 1);
    }
    auto pending = fnd::readPropertyListFile(AmberVideoCache::pendingVideoPath());
    ASSERT_TRUE(pending);
    // The pending-video file is overwritten, not added to: after two downloads it holds one key,
    // naming the later one.
    EXPECT_EQ((*pending)["needToPlayVideo"].toString(), "second");
    EXPECT_EQ(pending->size(), 1u);
}

// An ad's id and its video's extension cannot name the SDK's own files: the pending-video
// record, or the ad's own record.
TEST_F(AmberVideoCacheTest, AnAdsNamesCannotReachTheSDKsOwnRecords) {
    // The extensions .plist and .amberarchive make the video names match the SDK's own kinds of
    // files; the ids "cachedVideo" and "w" are the ones put to the test.
    serveMovie("/v.plist");
    serveMovie("/w.amberarchive");
    Relay first;
    first.record = AmberVideoCache::make(videoAd("cachedVideo", server.url("/v.plist")));
    ASSERT_TRUE(download(first));
    EXPECT_EQ(first.finished, 1);
    auto pending = fnd::readPropertyListFile(AmberVideoCache::pendingVideoPath());
    ASSERT_TRUE(pending) << "the pending-video record was overwritten by the video";
    EXPECT_EQ((*pending)["needToPlayVideo"].toString(), "cachedVideo");
    // The video's path must differ from the pending-video file even with id "cachedVideo" and a
    // .plist extension.
    EXPECT_NE(first.record->localPath(), AmberVideoCache::pendingVideoPath());

    Relay second;
    second.record = AmberVideoCache::make(videoAd("w", server.url("/w.amberarchive")));
    ASSERT_TRUE(download(second));
    EXPECT_EQ(second.finished, 1);
    auto back = AmberVideoCache::loadFromArchive("w");
    // With id "w" and an .amberarchive extension, the ad's archived record must still load and
    // still point at the intact movie.
    ASSERT_TRUE(back) << "the ad's record was overwritten by its video";
    EXPECT_TRUE(back->isDownloadComplete());
    EXPECT_TRUE(kvtest::readFile(back->localPath()) == movie);
}

// A video ad: cached on its first request (which fails), played from the cache on the next,
// with its button, start and end pixels, to the player's end.
TEST_F(AmberVideoCacheTest, VideoAdIsCachedThenPlaysThroughTheMoviePlayerToItsEnd) {
    std::string why;
    // Playback is needed from here on; without a movie player the test is skipped.
    if (!media::MoviePlayer::isAvailable(&why)) GTEST_SKIP() << "no movie playback here: " << why;
    serveMovie("/ad.webm");
    // A video ad with a start activity and one Skip button at (10, 20), whose link ends the video.
    server.on("/getAd.php5",
              reply(R"({"type":"video","meta-data":{"apid":"from-server"},"video":{"id":"ad-video","content-url":")" +
                        server.url("/ad.webm") +
                        R"(","startActivity":"VIDEO_START","buttons":[{"title":"Skip","url":"ambersdk://endVideo",)"
                        R"("x-location":10,"y-location":20,"component":"skip"}]}})",
                    "application/json"));
    const std::string pixels = "/productiton/common/pixel/image.php";
    server.on(pixels, reply("", "image/gif"));
    // The peer is the whole run's: pixels of earlier tests come before.
    const std::size_t earlier = server.requestsFor(pixels).size();
    ambertest::Recorder r;
    // A 15-second refresh, so each advance(15) below reaches the next refresh tick.
    r.refresh = 15;
    auto view = std::static_pointer_cast<AmberGenericAdView>(
        AmberAdView::adWithFrame(gfx::Rect(0, 0, 320, 53), 1, std::string("apid-9"), &r, true, true));
    root->addSubview(view);
    ASSERT_TRUE(waitFor([&] { return r.outcomes() > 0; }));
    // The first request fails because the video is not cached yet. Caching goes on after that
    // failure.
    EXPECT_EQ(r.calls, std::vector<std::string>{"failed"});
    EXPECT_FALSE(view->isManualRefreshEnabled());  // no refreshing while the video caches
    EXPECT_FALSE(view->isTimerRunning());
    // The pending-video file appearing marks the end of caching, and refreshing is switched back
    // on with it.
    ASSERT_TRUE(waitFor([&] { return fnd::fileExists(AmberVideoCache::pendingVideoPath()); }));
    EXPECT_TRUE(view->isManualRefreshEnabled());
    EXPECT_TRUE(view->isTimerRunning());

    // The next tick plays the cached video instead of asking for an ad.
    const auto asked = server.requestsFor("/getAd.php5").size();
    advance(15);
    // No new ad request is made: the tick plays the cached video instead, and that removes the
    // pending-video file.
    EXPECT_EQ(server.requestsFor("/getAd.php5").size(), asked);
    EXPECT_FALSE(fnd::fileExists(AmberVideoCache::pendingVideoPath()));
    EXPECT_EQ(r.calls.back(), "succeeded");
    auto& video = *view->jsonAdView()->videoAdView();
    ASSERT_TRUE(video.player());
    // Starting playback counts one play in the archived record.
    EXPECT_EQ(AmberVideoCache::loadFromArchive("ad-video")->numPlays(), 1);
    ASSERT_TRUE(waitFor([&] { return video.firstPlay() && !video.buttons().empty(); }));
    EXPECT_EQ(video.buttons()[0]->titleForState(ui::kControlStateNormal), "Skip");
    EXPECT_EQ(video.buttons()[0]->frame().origin, gfx::Point(10, 20));
    // The refresh timer is stopped while the video plays.
    EXPECT_FALSE(view->isTimerRunning());
    // Either a frame has been shown or the player has already ended. Both let the test go on
    // without waiting forever.
    ASSERT_TRUE(waitFor([&] { return !video.player() || video.player()->framesShown() > 0; }));
    if (const char* dir = std::getenv("KV_SNAPSHOT_DIR")) {
        EXPECT_TRUE(screen->host.writeSnapshot(std::string(dir) + "/amber-video-buttons.png"));
    }

    ASSERT_TRUE(waitFor([&] { return !video.player(); }));
    EXPECT_TRUE(view->isTimerRunning());  // the end asks for refreshing again
    // Two pixels are expected since the offset: the start with the server's apid, then the end as
    // an interaction.
    ASSERT_TRUE(waitFor([&] { return server.requestsFor(pixels).size() >= earlier + 2; }));
    auto logged = server.requestsFor(pixels);
    // Only this test's pixels are kept, so indexes 0 and 1 are the start and the end.
    logged.erase(logged.begin(), logged.begin() + long(earlier));
    EXPECT_NE(logged[0].target.find("activity=VIDEO_START"), std::string::npos);
    EXPECT_NE(logged[0].target.find("component=video_play"), std::string::npos);
    EXPECT_NE(logged[0].target.find("apid=from-server"), std::string::npos);
    EXPECT_NE(logged[1].target.find("activity=INTERACTION"), std::string::npos);
    EXPECT_NE(logged[1].target.find("component=video_ended"), std::string::npos);
    // Refreshing is switched off so its timer does not outlive the test.
    view->disableAdRefresh();
}

// A cached file that will not play is fetched whole again, with no end reported; played then, a
// user who leaves it ends it with the end callback and its pixel, and the refresh runs again.
TEST_F(AmberVideoCacheTest, ADamagedCachedVideoIsFetchedAgainAndAUserWhoLeavesEndsItWithRefresh) {
    std::string why;
    if (!media::MoviePlayer::isAvailable(&why)) GTEST_SKIP() << "no movie playback here: " << why;
    serveMovie("/again.webm");
    server.on("/getAd.php5", reply(R"({"type":"video","video":{"id":"again","content-url":")" +
                                       server.url("/again.webm") + R"("}})",
                                   "application/json"));
    const std::string pixels = "/productiton/common/pixel/image.php";
    server.on(pixels, reply("", "image/gif"));
    const std::size_t earlier = server.requestsFor(pixels).size();
    // Counts the end pixels logged since this test began, ignoring the earlier tests' entries.
    auto endPixels = [&] {
        auto logged = server.requestsFor(pixels);
        int n = 0;
        for (std::size_t i = earlier; i < logged.size(); ++i)
            n += logged[i].target.find("component=video_ended") != std::string::npos;
        return n;
    };
    ambertest::Recorder r;
    r.refresh = 15;
    auto view = std::static_pointer_cast<AmberGenericAdView>(
        AmberAdView::adWithFrame(gfx::Rect(0, 0, 320, 53), 1, std::string("apid-again"), &r, true, true));
    root->addSubview(view);
    ASSERT_TRUE(waitFor([&] { return fnd::fileExists(AmberVideoCache::pendingVideoPath()); }));
    // Refreshing is back on only after caching has finished, so the archived record and its file
    // are final.
    ASSERT_TRUE(waitFor([&] { return view->isManualRefreshEnabled(); }));
    auto record = AmberVideoCache::loadFromArchive("again");
    ASSERT_TRUE(record);
    // The cached file is replaced with text the player cannot play, while the record still counts
    // it as complete.
    kvtest::writeFile(record->localPath(), "not a movie at all");

    // The next tick plays the damaged file: the player fails with -50, and the file is fetched
    // again from its start.
    advance(15);
    auto& video = *view->jsonAdView()->videoAdView();
    ASSERT_TRUE(waitFor([&] { return server.requestsFor("/again.webm").size() == 2; }));
    // The second fetch has no Range header: the damaged file is fetched whole rather than resumed
    // from its length.
    EXPECT_FALSE(server.requestsFor("/again.webm")[1].hasHeader("Range"));
    EXPECT_FALSE(video.player());
    ASSERT_TRUE(waitFor([&] { return fnd::fileExists(AmberVideoCache::pendingVideoPath()); }));
    // The fetch replaces the damaged bytes with the full movie and marks it pending again, with
    // the timer running.
    EXPECT_TRUE(kvtest::readFile(record->localPath()) == movie);
    EXPECT_TRUE(view->isTimerRunning());
    EXPECT_EQ(endPixels(), 0);  // a video that broke off is not reported as ended

    // The tick after plays it; the user leaves through the player.
    advance(15);
    ASSERT_TRUE(video.player());
    ASSERT_TRUE(waitFor([&] { return video.firstPlay(); }));
    EXPECT_FALSE(view->isTimerRunning());
    // The user leaves through the player. That must end the video, send one end pixel and restart
    // the refresh timer.
    video.player()->userDidExit();
    ASSERT_TRUE(waitFor([&] { return !video.player(); }));
    EXPECT_TRUE(view->isTimerRunning());
    ASSERT_TRUE(waitFor([&] { return endPixels() == 1; }));
    view->disableAdRefresh();
}

}  // namespace
