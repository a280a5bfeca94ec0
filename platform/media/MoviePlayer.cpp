#include "media/MoviePlayer.h"

#include <gst/app/gstappsink.h>
#include <gst/gst.h>
#include <gst/video/video.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "fnd/Localization.h"
#include "fnd/Log.h"
#include "fnd/NotificationCenter.h"
#include "ui/Button.h"

namespace media {
namespace {

bool initGStreamer(std::string* whyNot) {
    static std::once_flag once;
    static bool ok = false;
    static std::string why;
    std::call_once(once, [] {
        GError* error = nullptr;
        ok = gst_init_check(nullptr, nullptr, &error);
        if (!ok) why = error && error->message ? error->message : "GStreamer did not start";
        if (error) g_error_free(error);
        if (ok) {
            GstElementFactory* playbin = gst_element_factory_find("playbin");
            GstElementFactory* appsink = gst_element_factory_find("appsink");
            if (!playbin || !appsink) {
                ok = false;
                why = "the GStreamer base plugins are not installed";
            }
            if (playbin) gst_object_unref(playbin);
            if (appsink) gst_object_unref(appsink);
        }
    });
    if (!ok && whyNot) *whyNot = why;
    return ok;
}

// Whether sound has somewhere to go: a sound server of the session, or a playback device.
// Without one the sound is dropped quietly (the automatic output would try every kind of device
// and report each failure).
bool hasSoundOutput() {
    std::error_code ec;
    if (const char* server = std::getenv("PULSE_SERVER"); server && *server) return true;
    if (const char* run = std::getenv("XDG_RUNTIME_DIR"); run && *run) {
        if (std::filesystem::exists(std::filesystem::path(run) / "pulse" / "native", ec)) return true;
        if (std::filesystem::exists(std::filesystem::path(run) / "pipewire-0", ec)) return true;
    }
    for (const auto& entry : std::filesystem::directory_iterator("/dev/snd", ec)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind("pcmC", 0) == 0 && name.back() == 'p') return true;
    }
    return false;
}

// A movie that ends this much before its stated length was cut short.
constexpr double kShortEndTolerance = 0.25;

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
        layer().setContentsGravity(ui::ContentsGravity::ResizeAspect);
        done_ = ui::Button::buttonWithType(ui::ButtonType::RoundedRect);
        done_->setTitle(fnd::L("Done"));
        done_->setFrame(gfx::Rect(8, 8, 64, 32));
        done_->addTarget(this, [this](ui::Control&, ui::Event*) {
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

// What the streaming thread shares with the main thread.
struct FrameShare {
    std::weak_ptr<MoviePlayer> player;
    std::mutex mutex;
    std::unique_ptr<gfx::FrameBuffers> buffers;
    std::atomic<bool> posted{false};
};

struct MoviePlayer::Pipeline {
    GstElement* playbin = nullptr;
    GstElement* sink = nullptr;
    GstBus* bus = nullptr;
    std::shared_ptr<FrameShare> share;

    ~Pipeline() {
        if (playbin) {
            gst_element_set_state(playbin, GST_STATE_NULL);  // waits for the streaming threads
            gst_object_unref(playbin);
        }
        if (bus) gst_object_unref(bus);
    }

    // On a streaming thread: the decoded picture goes into the pool; the main thread takes it.
    static GstFlowReturn newSample(GstAppSink* sink, gpointer data) {
        auto& share = **static_cast<std::shared_ptr<FrameShare>*>(data);
        GstSample* sample = gst_app_sink_pull_sample(sink);
        if (!sample) return GST_FLOW_EOS;
        GstVideoInfo info;
        GstBuffer* buffer = gst_sample_get_buffer(sample);
        GstMapInfo map;
        if (buffer && gst_video_info_from_caps(&info, gst_sample_get_caps(sample)) &&
            gst_buffer_map(buffer, &map, GST_MAP_READ)) {
            const int w = GST_VIDEO_INFO_WIDTH(&info), h = GST_VIDEO_INFO_HEIGHT(&info);
            const std::size_t stride = std::size_t(GST_VIDEO_INFO_PLANE_STRIDE(&info, 0));
            std::lock_guard lock(share.mutex);
            if (!share.buffers || share.buffers->pixelWidth() != w || share.buffers->pixelHeight() != h)
                share.buffers = std::make_unique<gfx::FrameBuffers>(w, h, 1.0, false);
            gfx::FrameBuffers::Frame frame = share.buffers->acquire();
            if (frame && map.size >= stride * std::size_t(h)) {
                for (int y = 0; y < h; ++y)
                    std::memcpy(frame.data() + std::size_t(y) * frame.bytesPerRow(), map.data + std::size_t(y) * stride,
                                std::size_t(w) * 4);
                share.buffers->submit(std::move(frame));
            }
            gst_buffer_unmap(buffer, &map);
        }
        gst_sample_unref(sample);
        if (!share.posted.exchange(true)) {
            std::weak_ptr<MoviePlayer> weak = share.player;
            fnd::RunLoop::main().post([weak] {
                if (auto p = weak.lock()) p->frameArrived();
            });
        }
        return GST_FLOW_OK;
    }
};

bool MoviePlayer::isAvailable(std::string* whyNot) { return initGStreamer(whyNot); }

std::shared_ptr<MoviePlayer> MoviePlayer::create(const fnd::URL& contentURL) {
    std::shared_ptr<MoviePlayer> p(new MoviePlayer(contentURL));
    return p;
}

MoviePlayer::MoviePlayer(const fnd::URL& url) : url_(url), view_(std::make_shared<MovieView>(this)) {}

MoviePlayer::~MoviePlayer() {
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
    center.post(fullscreen ? kMoviePlayerWillEnterFullscreenNotification : kMoviePlayerWillExitFullscreenNotification, this);
    fullscreen_ = fullscreen;
    center.post(fullscreen ? kMoviePlayerDidEnterFullscreenNotification : kMoviePlayerDidExitFullscreenNotification, this);
}

void MoviePlayer::teardown() {
    if (busSource_) fnd::RunLoop::main().removeFdSource(busSource_);
    busSource_ = 0;
    pipeline_.reset();
    prerolled_ = false;
}

bool MoviePlayer::ensurePipeline() {
    if (pipeline_) return true;
    std::string why;
    if (!initGStreamer(&why)) {
        fnd::logLine("MoviePlayer: no movie playback here: " + why);
        const fnd::Error e = cannotPlay(why);
        finish(FinishReason::PlaybackError, &e);
        return false;
    }
    auto pipe = std::make_unique<Pipeline>();
    pipe->playbin = gst_element_factory_make("playbin", nullptr);
    pipe->sink = gst_element_factory_make("appsink", nullptr);
    if (pipe->playbin) gst_object_ref_sink(pipe->playbin);
    if (!pipe->playbin || !pipe->sink) {
        if (pipe->sink) gst_object_unref(gst_object_ref_sink(pipe->sink));
        const fnd::Error e = cannotPlay("no movie pipeline");
        finish(FinishReason::PlaybackError, &e);
        return false;
    }
    pipe->share = std::make_shared<FrameShare>();
    pipe->share->player = weak_from_this();
    GstCaps* caps = gst_caps_new_simple("video/x-raw", "format", G_TYPE_STRING, "BGRA", nullptr);
    g_object_set(pipe->sink, "caps", caps, "max-buffers", 2, "drop", TRUE, "sync", TRUE, nullptr);
    gst_caps_unref(caps);
    GstAppSinkCallbacks callbacks{};
    callbacks.new_sample = &Pipeline::newSample;
    gst_app_sink_set_callbacks(GST_APP_SINK(pipe->sink), &callbacks, new std::shared_ptr<FrameShare>(pipe->share),
                               [](gpointer data) { delete static_cast<std::shared_ptr<FrameShare>*>(data); });
    const std::string uri = url_.absoluteString();
    g_object_set(pipe->playbin, "uri", uri.c_str(), "video-sink", pipe->sink, nullptr);
    if (!hasSoundOutput()) {
        if (GstElement* silent = gst_element_factory_make("fakesink", nullptr)) {
            g_object_set(silent, "sync", TRUE, nullptr);  // keeps the pictures' pace
            g_object_set(pipe->playbin, "audio-sink", silent, nullptr);
        }
    }
    pipe->bus = gst_element_get_bus(pipe->playbin);
    GPollFD fd;
    gst_bus_get_pollfd(pipe->bus, &fd);
    pipeline_ = std::move(pipe);
    std::weak_ptr<MoviePlayer> weak = weak_from_this();
    busSource_ = fnd::RunLoop::main().addFdSource(fd.fd, true, false, [weak](int, bool, bool, bool) {
        if (auto p = weak.lock()) p->busReadable();
    });
    gst_element_set_state(pipeline_->playbin, GST_STATE_PAUSED);
    return true;
}

void MoviePlayer::prepareToPlay() {
    finished_ = false;
    if (ensurePipeline() && autoplay_) wantsPlay_ = true;
    if (wantsPlay_ && prerolled_) gst_element_set_state(pipeline_->playbin, GST_STATE_PLAYING);
}

void MoviePlayer::play() {
    if (finished_) {
        // Again from the start.
        finished_ = false;
        teardown();
    }
    if (!ensurePipeline()) return;
    wantsPlay_ = true;
    gst_element_set_state(pipeline_->playbin, GST_STATE_PLAYING);
    setState(PlaybackState::Playing);
}

void MoviePlayer::pause() {
    wantsPlay_ = false;
    if (!pipeline_) return;
    gst_element_set_state(pipeline_->playbin, GST_STATE_PAUSED);
    setState(PlaybackState::Paused);
}

void MoviePlayer::stop() {
    wantsPlay_ = false;
    if (pipeline_) {
        gst_element_set_state(pipeline_->playbin, GST_STATE_PAUSED);
        gst_element_seek_simple(pipeline_->playbin, GST_FORMAT_TIME, GstSeekFlags(GST_SEEK_FLAG_FLUSH), 0);
    }
    setState(PlaybackState::Stopped);
}

void MoviePlayer::userDidExit() {
    if (finished_) return;
    wantsPlay_ = false;
    if (pipeline_) gst_element_set_state(pipeline_->playbin, GST_STATE_PAUSED);
    finish(FinishReason::UserExited, nullptr);
}

double MoviePlayer::currentPlaybackTime() const {
    gint64 position = 0;
    if (pipeline_ && gst_element_query_position(pipeline_->playbin, GST_FORMAT_TIME, &position) && position >= 0)
        return double(position) / GST_SECOND;
    return 0;
}

void MoviePlayer::setState(PlaybackState s) {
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
    if (finished_) return;
    finished_ = true;
    wantsPlay_ = false;
    auto keep = shared_from_this();  // an observer may let go of the player
    setState(PlaybackState::Stopped);
    fnd::Dictionary info;
    info[kMoviePlayerPlaybackDidFinishReasonUserInfoKey] = std::int64_t(reason);
    if (error) info[kMoviePlayerErrorUserInfoKey] = fnd::Error::causeRecord(*error);
    fnd::NotificationCenter::defaultCenter().post(kMoviePlayerPlaybackDidFinishNotification, this, std::move(info));
}

void MoviePlayer::frameArrived() {
    if (!pipeline_) return;
    gfx::ImagePtr image;
    {
        std::lock_guard lock(pipeline_->share->mutex);
        pipeline_->share->posted = false;
        if (pipeline_->share->buffers) image = pipeline_->share->buffers->takeLatest();
    }
    if (!image) return;
    view_->layer().replaceContents(std::move(image));
    ++framesShown_;
}

void MoviePlayer::busReadable() {
    auto keep = shared_from_this();
    while (pipeline_) {
        GstMessage* m = gst_bus_pop(pipeline_->bus);
        if (!m) break;
        handleMessage(m);
        gst_message_unref(m);
    }
}

void MoviePlayer::handleMessage(void* raw) {
    auto* m = static_cast<GstMessage*>(raw);
    switch (GST_MESSAGE_TYPE(m)) {
        case GST_MESSAGE_ERROR: {
            if (finished_) break;  // the elements after the first failing one report too
            GError* error = nullptr;
            gst_message_parse_error(m, &error, nullptr);
            const std::string why = error && error->message ? error->message : "the movie cannot be played";
            if (error) g_error_free(error);
            fnd::logLine("MoviePlayer: " + why);
            const fnd::Error e = cannotPlay(why);
            gst_element_set_state(pipeline_->playbin, GST_STATE_READY);
            finish(FinishReason::PlaybackError, &e);
            break;
        }
        case GST_MESSAGE_EOS: {
            // A file cut short may still end as if complete: its stated length tells.
            const double at = currentPlaybackTime();
            gint64 length = 0;
            if (gst_element_query_duration(pipeline_->playbin, GST_FORMAT_TIME, &length) && length > 0)
                duration_ = double(length) / GST_SECOND;
            gst_element_set_state(pipeline_->playbin, GST_STATE_PAUSED);
            if (duration_ > 0 && at + kShortEndTolerance < duration_) {
                const fnd::Error e = cannotPlay("the movie ends before its stated length");
                finish(FinishReason::PlaybackError, &e);
            } else {
                finish(FinishReason::PlaybackEnded, nullptr);
            }
            break;
        }
        case GST_MESSAGE_ASYNC_DONE:
        case GST_MESSAGE_DURATION_CHANGED: {
            gint64 length = 0;
            if (gst_element_query_duration(pipeline_->playbin, GST_FORMAT_TIME, &length) && length > 0)
                duration_ = double(length) / GST_SECOND;
            if (GST_MESSAGE_TYPE(m) == GST_MESSAGE_ASYNC_DONE && !prerolled_ && !finished_) {
                prerolled_ = true;
                setLoadState(kLoadStatePlayable | kLoadStatePlaythroughOK);
                if (wantsPlay_ && pipeline_) gst_element_set_state(pipeline_->playbin, GST_STATE_PLAYING);
            }
            break;
        }
        case GST_MESSAGE_STATE_CHANGED: {
            if (GST_MESSAGE_SRC(m) != GST_OBJECT(pipeline_->playbin) || finished_) break;
            GstState oldState, newState, pending;
            gst_message_parse_state_changed(m, &oldState, &newState, &pending);
            if (newState == GST_STATE_PLAYING) setState(PlaybackState::Playing);
            break;
        }
        default: break;
    }
}

}  // namespace media
