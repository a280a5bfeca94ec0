// The movie player over GStreamer, with short clips the tests make themselves.
#include <gtest/gtest.h>
#include <gst/gst.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "fnd/Module.h"
#include "fnd/NotificationCenter.h"
#include "fnd/Sanitizers.h"
#include "host/HeadlessHost.h"
#include "media/MovieEngine.h"
#include "media/MoviePlayer.h"
#include "platform/ui/UiTestHelpers.h"
#include "support/MainLoopWait.h"
#include "support/MovieClip.h"
#include "support/TestSupport.h"

using media::FinishReason;
using media::MoviePlayer;
using media::PlaybackState;

#if KV_ASAN
// Full stacks for the leak checker: the quark table GLib drops (see tests/lsan-suppressions.txt)
// is told apart by the library load it was made in.
extern "C" const char* __asan_default_options() { return "fast_unwind_on_malloc=0"; }
#endif

namespace {

using kvtest::makeMovieClip;

// Records what a player posts.
struct Heard {
    // Every notification name in arrival order, drawn from the three names the constructor
    // observes.
    std::vector<std::string> names;
    std::vector<PlaybackState> states;
    // Set by each finish notification; finished() tests only this, so a later finish would
    // overwrite an earlier reason.
    std::optional<FinishReason> reason;
    // Left empty unless the finish notification's userInfo holds the error key.
    std::optional<fnd::Error> error;
    // One token per observed name, kept so the destructor can remove exactly these observers.
    std::vector<fnd::NotificationCenter::Token> tokens;

    // The callbacks capture this and &player, so a Heard must stay where it was built and must go
    // before its player; each test declares the player first to get that order.
    explicit Heard(MoviePlayer& player) {
        auto& c = fnd::NotificationCenter::defaultCenter();
        for (const char* name : {media::kMoviePlayerPlaybackStateDidChangeNotification,
                                 media::kMoviePlayerLoadStateDidChangeNotification,
                                 media::kMoviePlayerPlaybackDidFinishNotification}) {
            tokens.push_back(c.addObserver(name, &player, [this, &player](const fnd::Notification& n) {
                names.push_back(n.name);
                // The state is read from the player when the notification arrives, not from the
                // notification, so it shows the state after the change.
                if (n.name == media::kMoviePlayerPlaybackStateDidChangeNotification) states.push_back(player.playbackState());
                if (n.name == media::kMoviePlayerPlaybackDidFinishNotification) {
                    // at() throws if a finish notification lacks the reason key, so a missing
                    // reason fails the test instead of passing silently.
                    reason = FinishReason(n.userInfo.at(media::kMoviePlayerPlaybackDidFinishReasonUserInfoKey).toInteger());
                    auto it = n.userInfo.find(media::kMoviePlayerErrorUserInfoKey);
                    if (it != n.userInfo.end()) {
                        // The userInfo value is put under kUnderlyingErrorKey of an otherwise
                        // empty error so that underlyingError() turns it back into an fnd::Error.
                        fnd::Error carrier("", 0);
                        carrier.userInfo[fnd::kUnderlyingErrorKey] = it->second;
                        error = carrier.underlyingError();
                    }
                }
            }));
        }
    }
    // Removing the observers here stops any callback from reaching this object or its player once
    // it is gone.
    ~Heard() {
        for (auto t : tokens) fnd::NotificationCenter::defaultCenter().removeObserver(t);
    }
    bool finished() const { return reason.has_value(); }
};

// Each test gets a UI screen to show the player's view in and a temporary folder for the clips it
// makes.
class MoviePlayerTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string why;
        // Skipping in SetUp skips the test body, so machines without playback report a skip, with
        // the reason, not a failure.
        if (!MoviePlayer::isAvailable(&why)) GTEST_SKIP() << "no movie playback here: " << why;
    }
    // Only builds the URL; nothing is written, which is how the missing file case is made.
    fnd::URL fileURL(const std::string& name) { return fnd::URL::fileURL((dir.path() / name).string()); }
    std::string clip(const std::string& name, double seconds) {
        const std::string path = (dir.path() / name).string();
        // An empty string means the clip was made; anything else is the reason, reported as a
        // failure while the path is still returned.
        const std::string why = makeMovieClip(path, seconds);
        EXPECT_EQ(why, "");
        return path;
    }

    uitest::Screen screen;
    kvtest::TempDir dir;
};

TEST_F(MoviePlayerTest, AClipPlaysToItsEndInTheView) {
    const std::string path = clip("clip.webm", 1.0);
    auto player = MoviePlayer::create(fnd::URL::fileURL(path));
    player->setControlStyle(media::ControlStyle::None);
    player->view()->setFrame(screen.window->bounds());
    screen.window->addSubview(player->view());
    Heard heard(*player);
    player->play();
    // ASSERT stops the test if the wait gives up, so the checks below never read an unfinished
    // player.
    ASSERT_TRUE(kvtest::runMainLoopUntil([&] { return heard.finished(); }));
    EXPECT_EQ(heard.reason, FinishReason::PlaybackEnded);
    EXPECT_EQ(heard.names.front(), media::kMoviePlayerPlaybackStateDidChangeNotification);
    EXPECT_EQ(heard.names.back(), media::kMoviePlayerPlaybackDidFinishNotification);
    // Exactly two changes: playing at the start and stopped at the end.
    EXPECT_EQ(heard.states, (std::vector<PlaybackState>{PlaybackState::Playing, PlaybackState::Stopped}));
    EXPECT_EQ(player->loadState(), media::kLoadStatePlayable | media::kLoadStatePlaythroughOK);
    EXPECT_NEAR(player->duration(), 1.0, 0.1);
    EXPECT_GT(player->framesShown(), 0u);
    // The picture is fitted into the view: 160 x 120 in a 320 x 480 screen leaves black above.
    const auto& contents = player->view()->layer().contents();
    ASSERT_TRUE(contents);
    // The contents keep the clip's own pixel size; the fitting happens when they are drawn into
    // the view.
    EXPECT_EQ(contents->pixelWidth(), 160);
    EXPECT_EQ(contents->pixelHeight(), 120);
    // Fitting 160 x 120 into 320 x 480 scales by min(320/160, 480/120) = 2, giving 320 x 240;
    // centred, it spans rows 120 to 360, so row 20 is black and row 240 is picture.
    EXPECT_TRUE(uitest::near(screen.host.pixelAt({160, 20}), 0, 0, 0));
    EXPECT_FALSE(uitest::near(screen.host.pixelAt({20, 240}), 0, 0, 0));
    // Taking the view out leaves the shared window without a view whose player is about to go.
    player->view()->removeFromSuperview();
}

TEST_F(MoviePlayerTest, FilesThatCannotPlayEndWithTheErrorReason) {
    // A clip cut short of its stated length, a text file and a missing file.
    const std::string full = clip("long.webm", 2.0);
    std::string bytes = kvtest::readFile(full);
    // Keeping 2/5 of the bytes of a two-second clip leaves a file whose header promises more than
    // it holds.
    kvtest::writeFile(dir.path() / "cut.webm", bytes.substr(0, bytes.size() * 2 / 5));
    kvtest::writeFile(dir.path() / "notes.webm", std::string(4000, 'a') + "\nplain text, not a movie\n");
    for (const char* name : {"cut.webm", "notes.webm", "missing.webm"}) {
        SCOPED_TRACE(name);
        auto player = MoviePlayer::create(fileURL(name));
        Heard heard(*player);
        player->play();
        ASSERT_TRUE(kvtest::runMainLoopUntil([&] { return heard.finished(); }));
        EXPECT_EQ(heard.reason, FinishReason::PlaybackError);
        ASSERT_TRUE(heard.error);
        EXPECT_EQ(heard.error->domain, media::kMediaPlayerErrorDomain);
        EXPECT_EQ(heard.error->code, media::kMediaPlayerErrorCannotPlayFile);
        EXPECT_EQ(player->playbackState(), PlaybackState::Stopped);
    }
}

TEST_F(MoviePlayerTest, PauseAndStopAreStatesAndDoneIsTheUserLeaving) {
    const std::string path = clip("clip.webm", 2.0);
    auto player = MoviePlayer::create(fnd::URL::fileURL(path));
    player->view()->setFrame(screen.window->bounds());
    screen.window->addSubview(player->view());
    Heard heard(*player);
    player->play();
    // Waiting for a shown frame means pause and stop act on a player that is really playing.
    ASSERT_TRUE(kvtest::runMainLoopUntil([&] { return player->framesShown() > 0; }));
    player->pause();
    EXPECT_EQ(player->playbackState(), PlaybackState::Paused);
    player->stop();
    EXPECT_EQ(player->playbackState(), PlaybackState::Stopped);
    // Pause and stop change the state only; neither posts the finish notification.
    EXPECT_FALSE(heard.finished());
    player->play();
    // The Done control at the top left.
    screen.host.tap({40, 24});
    ASSERT_TRUE(heard.finished());
    EXPECT_EQ(heard.reason, FinishReason::UserExited);
    EXPECT_EQ(heard.states, (std::vector<PlaybackState>{PlaybackState::Playing, PlaybackState::Paused,
                                                        PlaybackState::Stopped, PlaybackState::Playing,
                                                        PlaybackState::Stopped}));
    player->view()->removeFromSuperview();
}

// GStreamer is in the module libkv_movieengine.so, found beside the program in the build tree.
TEST(MovieEngineModule, LoadsFromTheLibFolderOfTheBuild) {
    fnd::Module module(media::kMovieEngineModuleFile);
    std::string why;
    ASSERT_TRUE(module.load(&why)) << why;
    // Only the file name was given, yet the module is found in the lib folder beside the test
    // program.
    EXPECT_EQ(std::filesystem::path(module.path()), kvtest::binaryDir() / "lib" / media::kMovieEngineModuleFile);
    EXPECT_NE(module.symbol(media::kMovieEngineCreateEntry), nullptr);
}

// In a process of its own (the module loads once per process): a folder without the module. The
// movie ends with the error finish, saying why, and the program goes on. The folder lives inside
// the statement, so it is gone before _Exit, which runs no destructor.
TEST(MovieEngineModuleDeathTest, WithoutTheModuleAMovieEndsWithAnErrorThatSaysWhy) {
    // The threadsafe style runs the test again in a new process for the child instead of forking
    // this one.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The child must exit with 0 and its stderr must contain the logged reason matched by the
    // pattern below.
    EXPECT_EXIT(
        {
            bool ok = false;
            {
                kvtest::TempDir empty;
                ::setenv("KV_MODULE_DIR", empty.str().c_str(), 1);
                std::string why;
                const bool available = MoviePlayer::isAvailable(&why);
                uitest::Screen screen;
                auto player = MoviePlayer::create(fnd::URL::fileURL((empty.path() / "clip.webm").string()));
                Heard heard(*player);
                player->play();
                const bool failed =
                    heard.finished() && heard.reason == FinishReason::PlaybackError && heard.error &&
                    heard.error->code == media::kMediaPlayerErrorCannotPlayFile &&
                    heard.error->localizedDescription().find("cannot load libkv_movieengine.so") != std::string::npos &&
                    player->playbackState() == PlaybackState::Stopped;
                const bool saidWhy =
                    why.find("cannot load libkv_movieengine.so: not found in " + empty.str()) != std::string::npos;
                ok = !available && failed && saidWhy;
            }
            std::fflush(nullptr);
            std::_Exit(ok ? 0 : 1);
        },
        ::testing::ExitedWithCode(0),
        "MoviePlayer: no movie playback here: cannot load libkv_movieengine\\.so: not found in ");
}

}  // namespace
