#pragma once
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "fnd/Error.h"
#include "fnd/RunLoop.h"
#include "fnd/URL.h"
#include "gfx/FrameBuffers.h"
#include "ui/View.h"

namespace media {

// The platform's numbering.
enum class PlaybackState { Stopped = 0, Playing = 1, Paused = 2, Interrupted = 3, SeekingForward = 4, SeekingBackward = 5 };
enum LoadState : unsigned {
    kLoadStateUnknown = 0,
    kLoadStatePlayable = 1u << 0,
    kLoadStatePlaythroughOK = 1u << 1,
    kLoadStateStalled = 1u << 2,
};
enum class FinishReason { PlaybackEnded = 0, PlaybackError = 1, UserExited = 2 };
enum class ControlStyle { None = 0, Embedded = 1, Fullscreen = 2 };

// Posted by a player (the player as object) on the main thread.
inline constexpr const char* kMoviePlayerPlaybackDidFinishNotification = "MoviePlayerPlaybackDidFinishNotification";
inline constexpr const char* kMoviePlayerPlaybackStateDidChangeNotification =
    "MoviePlayerPlaybackStateDidChangeNotification";
inline constexpr const char* kMoviePlayerLoadStateDidChangeNotification = "MoviePlayerLoadStateDidChangeNotification";
inline constexpr const char* kMoviePlayerWillEnterFullscreenNotification = "MoviePlayerWillEnterFullscreenNotification";
inline constexpr const char* kMoviePlayerDidEnterFullscreenNotification = "MoviePlayerDidEnterFullscreenNotification";
inline constexpr const char* kMoviePlayerWillExitFullscreenNotification = "MoviePlayerWillExitFullscreenNotification";
inline constexpr const char* kMoviePlayerDidExitFullscreenNotification = "MoviePlayerDidExitFullscreenNotification";
// User info of the finish notification: the reason (a FinishReason as integer) and, for an
// error, "error" holding the error as fnd::Error::causeRecord makes it.
inline constexpr const char* kMoviePlayerPlaybackDidFinishReasonUserInfoKey =
    "MoviePlayerPlaybackDidFinishReasonUserInfoKey";
inline constexpr const char* kMoviePlayerErrorUserInfoKey = "error";
// A file that cannot be played (not a movie, damaged, cut short, missing) fails with this code.
inline constexpr const char* kMediaPlayerErrorDomain = "MediaPlayerErrorDomain";
inline constexpr int kMediaPlayerErrorCannotPlayFile = -50;

class MovieView;
struct MovieMessage;

// The platform's movie player: plays a movie file in its view, over GStreamer (playbin, frames
// decoded to BGRA in an application sink and shown as the view's layer contents, composited like
// any view; sound to the default output, and none when there is none). GStreamer is in a module
// loaded when the first movie loads (media/MovieEngine.h); where it cannot be loaded, every movie
// ends with the error finish saying why. Made and used on the main thread; its notifications
// come there too.
//
// Loading starts with prepareToPlay or play; once the file is ready the load state becomes
// playable and, for an autoplaying player, playback starts. Playback ends with the finish
// notification: ended; an error (a file that is no movie, missing, damaged, or cut short so
// that it ends before its stated length); or the user leaving through the player's Done control
// (shown unless the control style is None).
class MoviePlayer : public std::enable_shared_from_this<MoviePlayer> {
public:
    static std::shared_ptr<MoviePlayer> create(const fnd::URL& contentURL);
    ~MoviePlayer();
    MoviePlayer(const MoviePlayer&) = delete;
    MoviePlayer& operator=(const MoviePlayer&) = delete;

    // Whether movies can be played in this process; why not otherwise.
    static bool isAvailable(std::string* whyNot = nullptr);

    const fnd::URL& contentURL() const { return url_; }
    // The view showing the movie (black where no picture is; the picture fitted inside).
    std::shared_ptr<ui::View> view() const;

    bool shouldAutoplay() const { return autoplay_; }
    void setShouldAutoplay(bool a) { autoplay_ = a; }
    ControlStyle controlStyle() const { return controlStyle_; }
    void setControlStyle(ControlStyle style);
    bool isFullscreen() const { return fullscreen_; }
    // Posts the will/did enter (or exit) notifications; the view's placement is the owner's.
    void setFullscreen(bool fullscreen, bool animated = false);

    void prepareToPlay();
    void play();
    void pause();
    // Stops and goes back to the start; the movie stays loaded.
    void stop();

    PlaybackState playbackState() const { return state_; }
    unsigned loadState() const { return loadState_; }
    // Seconds; 0 while unknown.
    double duration() const { return duration_; }
    double currentPlaybackTime() const;
    // Frames shown so far.
    std::uint64_t framesShown() const { return framesShown_; }

    // The Done control: playback ends as the user leaving.
    void userDidExit();

    struct Pipeline;

private:
    explicit MoviePlayer(const fnd::URL& url);
    bool ensurePipeline();
    void busReadable();
    void handleMessage(const MovieMessage& message);
    void setState(PlaybackState s);
    void setLoadState(unsigned s);
    void finish(FinishReason reason, const fnd::Error* error);
    void frameArrived();
    void teardown();

    fnd::URL url_;
    std::shared_ptr<MovieView> view_;
    std::unique_ptr<Pipeline> pipeline_;
    fnd::RunLoop::SourceId busSource_ = 0;
    bool autoplay_ = true;
    ControlStyle controlStyle_ = ControlStyle::Embedded;
    bool fullscreen_ = false;
    PlaybackState state_ = PlaybackState::Stopped;
    unsigned loadState_ = kLoadStateUnknown;
    double duration_ = 0;
    bool wantsPlay_ = false;
    bool prerolled_ = false;
    bool finished_ = false;
    std::uint64_t framesShown_ = 0;
};

}  // namespace media
