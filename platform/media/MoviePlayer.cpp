/*
 * Plays a movie through MovieEngine, shows its pictures in a MovieView, and reports playback and
 * load state through the default NotificationCenter. A Pipeline pairs the engine with FrameShare,
 * the engine's client. On the streaming thread, FrameShare copies each picture into
 * gfx::FrameBuffers under a mutex and posts at most one pending main-thread turn; frameArrived
 * then puts the latest image on the view's layer. The engine's message descriptor is a run-loop fd
 * source: busReadable drains it into handleMessage, which handles preroll, playing, the end and
 * errors. finish() posts the finish notification once per load. A later play() tears the pipeline
 * down and loads the movie again. The player must be owned by a shared_ptr from create, since
 * weak_from_this and shared_from_this are used throughout.
 */
#include "media/MoviePlayer.h"

#include <algorithm>
#include <cstring>

#include "fnd/Localization.h"
#include "fnd/Log.h"
#include "fnd/NotificationCenter.h"
#include "media/MovieEngine.h"
#include "ui/Button.h"

namespace media {
namespace {

// A movie that ends this much before its stated length was cut short.
constexpr double kShortEndTolerance = 0.25;

// The reason becomes the error's localized description, so observers of the finish notification
// can show it.
fnd::Error cannotPlay(const std::string& why) {
    fnd::Error e(kMediaPlayerErrorDomain, kMediaPlayerErrorCannotPlayFile);
    e.userInfo[fnd::kLocalizedDescriptionKey] = why;
    return e;
}

}  // namespace

// The view the movie shows in: black, the picture fitted inside, and the Done control.
class MovieView : public ui::View {
public:
    explicit MovieView(MoviePlayer* player) : player_(player) {
        setBackgroundColor(gfx::Color::black());
        setClipsToBounds(true);
        // The picture is fitted keeping its aspect ratio, and the black background shows in the
        // bars around it.
        layer().setContentsGravity(ui::ContentsGravity::ResizeAspect);
        done_ = ui::Button::buttonWithType(ui::ButtonType::RoundedRect);
        done_->setTitle(fnd::L("Done"));
        done_->setFrame(gfx::Rect(8, 8, 64, 32));
        done_->addTarget(this, [this](ui::Control&, ui::Event*) {
            // player_ is cleared by the player's destructor, so a press on a view that outlives
            // its player does nothing.
            if (player_) player_->userDidExit();
        }, ui::kControlEventTouchUpInside);
        addSubview(done_);
    }
    void detach() { player_ = nullptr; }
    void showControls(bool show) { done_->setHidden(!show); }
    bool displayLayer(ui::Layer&) override { return true; }  // the frames are the contents

private:
    MoviePlayer* player_;
    std::shared_ptr<ui::Button> done_;
};

struct MoviePlayer::Pipeline {
    // What the engine's streaming thread shares with the main thread: the latest picture, taken
    // by the main thread on a turn posted for it.
    struct FrameShare final : MovieEngineClient {
        std::weak_ptr<MoviePlayer> player;
        std::mutex mutex;
        std::unique_ptr<gfx::FrameBuffers> buffers;
        // True while a frame turn is pending on the main thread, so a burst of frames posts a
        // single turn.
        std::atomic<bool> posted{false};

        void movieFrame(const std::uint8_t* pixels, int w, int h, std::size_t stride) override {
            {
                std::lock_guard lock(mutex);
                // The buffers are recreated when the picture size changes, e.g. 1280x720 followed
                // by 640x360.
                if (!buffers || buffers->pixelWidth() != w || buffers->pixelHeight() != h)
                    buffers = std::make_unique<gfx::FrameBuffers>(w, h, 1.0, false);
                gfx::FrameBuffers::Frame frame = buffers->acquire();
                // If acquire yields no frame, this picture is dropped.
                if (frame) {
                    // Copied row by row because the source stride can exceed the width times four
                    // and the destination row pitch can differ; only w*4 bytes per row are copied.
                    for (int y = 0; y < h; ++y)
                        std::memcpy(frame.data() + std::size_t(y) * frame.bytesPerRow(),
                                    pixels + std::size_t(y) * stride, std::size_t(w) * 4);
                    buffers->submit(std::move(frame));
                }
            }
            // exchange returns the previous value, so only the first frame since the last
            // frameArrived posts a turn.
            if (!posted.exchange(true)) {
                std::weak_ptr<MoviePlayer> weak = player;
                fnd::RunLoop::main().post([weak] {
                    // The weak pointer makes a turn that arrives after the player is gone do
                    // nothing.
                    if (auto p = weak.lock()) p->frameArrived();
                });
            }
        }
    };

    FrameShare share;
    std::unique_ptr<MovieEngine> engine;

    ~Pipeline() { engine.reset(); }  // its streaming threads end before the share goes
};

bool MoviePlayer::isAvailable(std::string* whyNot) { return MovieEngine::isAvailable(whyNot); }

std::shared_ptr<MoviePlayer> MoviePlayer::create(const fnd::URL& contentURL) {
    // The constructor is private, so make_shared cannot be used here.
    std::shared_ptr<MoviePlayer> p(new MoviePlayer(contentURL));
    return p;
}

MoviePlayer::MoviePlayer(const fnd::URL& url) : url_(url), view_(std::make_shared<MovieView>(this)) {}

MoviePlayer::~MoviePlayer() {
    // The view may outlive the player through view(), so it is detached before the pipeline goes.
    view_->detach();
    teardown();
}

std::shared_ptr<ui::View> MoviePlayer::view() const { return view_; }

void MoviePlayer::setControlStyle(ControlStyle style) {
    controlStyle_ = style;
    view_->showControls(style != ControlStyle::None);
}

void MoviePlayer::setFullscreen(bool fullscreen, bool) {
    if (fullscreen == fullscreen_) return;
    auto& center = fnd::NotificationCenter::defaultCenter();
    // Will is posted before the flag changes and Did after it, so Will observers still see the old
    // isFullscreen().
    center.post(fullscreen ? kMoviePlayerWillEnterFullscreenNotification : kMoviePlayerWillExitFullscreenNotification, this);
    fullscreen_ = fullscreen;
    center.post(fullscreen ? kMoviePlayerDidEnterFullscreenNotification : kMoviePlayerDidExitFullscreenNotification, this);
}

void MoviePlayer::teardown() {
    // The fd source is removed before the engine that owns the descriptor is destroyed.
    if (busSource_) fnd::RunLoop::main().removeFdSource(busSource_);
    busSource_ = 0;
    pipeline_.reset();
    // The next pipeline has to preroll again before a deferred play can start.
    prerolled_ = false;
}

bool MoviePlayer::ensurePipeline() {
    if (pipeline_) return true;
    auto pipe = std::make_unique<Pipeline>();
    // Set before the engine exists, because its streaming thread may call movieFrame as soon as it
    // is created.
    pipe->share.player = weak_from_this();
    std::string why;
    pipe->engine = MovieEngine::create(url_.absoluteString(), pipe->share, &why);
    if (!pipe->engine) {
        fnd::logLine("MoviePlayer: no movie playback here: " + why);
        const fnd::Error e = cannotPlay(why);
        // A failed create ends playback right away, within the calling prepareToPlay or play.
        finish(FinishReason::PlaybackError, &e);
        return false;
    }
    pipeline_ = std::move(pipe);
    std::weak_ptr<MoviePlayer> weak = weak_from_this();
    busSource_ = fnd::RunLoop::main().addFdSource(pipeline_->engine->messageDescriptor(), true, false,
                                                  [weak](int, bool, bool, bool) {
                                                      if (auto p = weak.lock()) p->busReadable();
                                                  });
    return true;
}

void MoviePlayer::prepareToPlay() {
    finished_ = false;
    // When the movie has not prerolled yet, the Prerolled message starts playback later, as long
    // as wantsPlay_ is still set.
    if (ensurePipeline() && autoplay_) wantsPlay_ = true;
    if (wantsPlay_ && prerolled_) pipeline_->engine->play();
}

void MoviePlayer::play() {
    if (finished_) {
        // Again from the start.
        finished_ = false;
        // The old pipeline is discarded, so the movie loads again from the start.
        teardown();
    }
    if (!ensurePipeline()) return;
    wantsPlay_ = true;
    pipeline_->engine->play();
    // The state reads Playing at once, even when the engine is still prerolling.
    setState(PlaybackState::Playing);
}

void MoviePlayer::pause() {
    wantsPlay_ = false;
    // Without a pipeline only the wish to play is cleared, and the state does not change.
    if (!pipeline_) return;
    pipeline_->engine->pause();
    setState(PlaybackState::Paused);
}

void MoviePlayer::stop() {
    wantsPlay_ = false;
    if (pipeline_) pipeline_->engine->rewind();
    // The state becomes Stopped even without a pipeline; with one, the movie stays loaded at its
    // start.
    setState(PlaybackState::Stopped);
}

void MoviePlayer::userDidExit() {
    if (finished_) return;
    wantsPlay_ = false;
    if (pipeline_) pipeline_->engine->pause();
    finish(FinishReason::UserExited, nullptr);
}

double MoviePlayer::currentPlaybackTime() const {
    // The engine reports a negative value while the position is unknown; that value and a missing
    // pipeline both read as 0.
    return pipeline_ ? std::max(0.0, pipeline_->engine->position()) : 0;
}

void MoviePlayer::setState(PlaybackState s) {
    // Setting the same state again posts nothing.
    if (s == state_) return;
    state_ = s;
    fnd::NotificationCenter::defaultCenter().post(kMoviePlayerPlaybackStateDidChangeNotification, this);
}

void MoviePlayer::setLoadState(unsigned s) {
    if (s == loadState_) return;
    loadState_ = s;
    fnd::NotificationCenter::defaultCenter().post(kMoviePlayerLoadStateDidChangeNotification, this);
}

void MoviePlayer::finish(FinishReason reason, const fnd::Error* error) {
    // Only the first call per load posts; finished_ is cleared again by prepareToPlay or play.
    if (finished_) return;
    finished_ = true;
    wantsPlay_ = false;
    auto keep = shared_from_this();  // an observer may let go of the player
    setState(PlaybackState::Stopped);
    fnd::Dictionary info;
    // The reason is stored as its integer value, e.g. UserExited as 2.
    info[kMoviePlayerPlaybackDidFinishReasonUserInfoKey] = std::int64_t(reason);
    if (error) info[kMoviePlayerErrorUserInfoKey] = fnd::Error::causeRecord(*error);
    fnd::NotificationCenter::defaultCenter().post(kMoviePlayerPlaybackDidFinishNotification, this, std::move(info));
}

void MoviePlayer::frameArrived() {
    if (!pipeline_) return;
    gfx::ImagePtr image;
    {
        std::lock_guard lock(pipeline_->share.mutex);
        // posted is cleared inside the lock before the take, so a frame submitted after the lock
        // is released posts a new turn.
        pipeline_->share.posted = false;
        if (pipeline_->share.buffers) image = pipeline_->share.buffers->takeLatest();
    }
    if (!image) return;
    view_->layer().replaceContents(std::move(image));
    ++framesShown_;
}

void MoviePlayer::busReadable() {
    // An observer of a notification posted while a message is handled may release the player.
    auto keep = shared_from_this();
    // pipeline_ is checked on every pass because handling a message can call back into the player.
    while (pipeline_) {
        std::optional<MovieMessage> m = pipeline_->engine->nextMessage();
        if (!m) break;
        handleMessage(*m);
    }
}

void MoviePlayer::handleMessage(const MovieMessage& m) {
    MovieEngine& engine = *pipeline_->engine;
    switch (m.event) {
        case MovieEvent::Error: {
            if (finished_) break;  // the elements after the first failing one report too
            const std::string why = m.text.empty() ? "the movie cannot be played" : m.text;
            fnd::logLine("MoviePlayer: " + why);
            const fnd::Error e = cannotPlay(why);
            // halt comes before finish, so the engine sends no more messages about the failed
            // stream.
            engine.halt();
            finish(FinishReason::PlaybackError, &e);
            break;
        }
        case MovieEvent::Ended: {
            // A file cut short may still end as if complete: its stated length tells.
            const double at = currentPlaybackTime();
            if (const double length = engine.duration(); length > 0) duration_ = length;
            engine.pause();
            // With a stated length of 10 s, an end at 9.5 s gives 9.75 < 10, an error; an end at
            // 9.8 s gives 10.05, a normal end. With an unknown length (0), every end is normal.
            if (duration_ > 0 && at + kShortEndTolerance < duration_) {
                const fnd::Error e = cannotPlay("the movie ends before its stated length");
                finish(FinishReason::PlaybackError, &e);
            } else {
                finish(FinishReason::PlaybackEnded, nullptr);
            }
            break;
        }
        case MovieEvent::Prerolled:
        case MovieEvent::DurationChanged: {
            if (const double length = engine.duration(); length > 0) duration_ = length;
            // Only the first preroll per load sets the load state; later Prerolled messages only
            // refresh the duration.
            if (m.event == MovieEvent::Prerolled && !prerolled_ && !finished_) {
                prerolled_ = true;
                setLoadState(kLoadStatePlayable | kLoadStatePlaythroughOK);
                // This starts the playback deferred by prepareToPlay or by a play() that came
                // before the preroll.
                if (wantsPlay_ && pipeline_) pipeline_->engine->play();
            }
            break;
        }
        case MovieEvent::Playing:
            if (!finished_) setState(PlaybackState::Playing);
            break;
    }
}

}  // namespace media
