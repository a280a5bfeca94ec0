// The movie engine: GStreamer's playbin decoding into an application sink with caps BGRA (cairo's
// ARGB32 on little-endian machines), its bus drained by the player's run loop through the bus's
// descriptor. Built into the module libkv_movieengine.so with nothing of ours but MovieEngine.h.
#include <gst/app/gstappsink.h>
#include <gst/gst.h>
#include <gst/video/video.h>

#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <type_traits>

#include "media/MovieEngine.h"

namespace media {
namespace {

// GStreamer is started once per process and the outcome and reason are cached, so later calls give
// the same answer without trying again.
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
            // Both factories are needed: playbin decodes and appsink hands the pictures over.
            GstElementFactory* playbin = gst_element_factory_find("playbin");
            GstElementFactory* appsink = gst_element_factory_find("appsink");
            if (!playbin || !appsink) {
                ok = false;
                why = "the GStreamer base plugins are not installed";
            }
            // The lookups return references, which are released here.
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
    // A sound server named in the environment counts as an output.
    if (const char* server = std::getenv("PULSE_SERVER"); server && *server) return true;
    if (const char* run = std::getenv("XDG_RUNTIME_DIR"); run && *run) {
        // A sound server socket under the session's runtime directory counts as an output.
        if (std::filesystem::exists(std::filesystem::path(run) / "pulse" / "native", ec)) return true;
        if (std::filesystem::exists(std::filesystem::path(run) / "pipewire-0", ec)) return true;
    }
    // With the error_code overload, a missing /dev/snd ends the loop without throwing.
    for (const auto& entry : std::filesystem::directory_iterator("/dev/snd", ec)) {
        const std::string name = entry.path().filename().string();
        // ALSA playback nodes match, e.g. "pcmC0D0p"; capture nodes such as "pcmC0D0c" do not.
        if (name.rfind("pcmC", 0) == 0 && name.back() == 'p') return true;
    }
    return false;
}

class GstMovieEngine final : public MovieEngine {
public:
    explicit GstMovieEngine(MovieEngineClient& client) : client_(client) {}

    ~GstMovieEngine() override {
        if (playbin_) {
            // Going to NULL first means no newSample reaches the client once the destructor
            // returns.
            gst_element_set_state(playbin_, GST_STATE_NULL);  // waits for the streaming threads
            gst_object_unref(playbin_);
        }
        if (bus_) gst_object_unref(bus_);
    }

    bool start(const std::string& uri, std::string* whyNot) {
        playbin_ = gst_element_factory_make("playbin", nullptr);
        GstElement* sink = gst_element_factory_make("appsink", nullptr);
        // The floating reference is sunk, so the engine owns playbin_ and releases it in the
        // destructor.
        if (playbin_) gst_object_ref_sink(playbin_);
        if (!playbin_ || !sink) {
            // The sink is not attached to anything yet, so sinking and unreffing it destroys it.
            if (sink) gst_object_unref(gst_object_ref_sink(sink));
            if (whyNot) *whyNot = "no movie pipeline";
            return false;
        }
        GstCaps* caps = gst_caps_new_simple("video/x-raw", "format", G_TYPE_STRING, "BGRA", nullptr);
        // At most two pictures wait, and older ones are dropped, so a slow client loses frames
        // instead of stalling decoding; sync shows each picture at its clock time.
        g_object_set(sink, "caps", caps, "max-buffers", 2, "drop", TRUE, "sync", TRUE, nullptr);
        gst_caps_unref(caps);
        GstAppSinkCallbacks callbacks{};
        callbacks.new_sample = &GstMovieEngine::newSample;
        // client_ is passed as user data, since newSample is static.
        gst_app_sink_set_callbacks(GST_APP_SINK(sink), &callbacks, &client_, nullptr);
        g_object_set(playbin_, "uri", uri.c_str(), "video-sink", sink, nullptr);
        if (!hasSoundOutput()) {
            if (GstElement* silent = gst_element_factory_make("fakesink", nullptr)) {
                g_object_set(silent, "sync", TRUE, nullptr);  // keeps the pictures' pace
                g_object_set(playbin_, "audio-sink", silent, nullptr);
            }
        }
        bus_ = gst_element_get_bus(playbin_);
        GPollFD fd;
        // The bus descriptor becomes readable while messages wait; the player's run loop polls it.
        gst_bus_get_pollfd(bus_, &fd);
        busFd_ = fd.fd;
        // Pausing starts the preroll asynchronously; the ASYNC_DONE message reports its
        // completion.
        gst_element_set_state(playbin_, GST_STATE_PAUSED);
        return true;
    }

    int messageDescriptor() const override { return busFd_; }

    std::optional<MovieMessage> nextMessage() override {
        // Messages with no translation are discarded, and popping continues until one translates
        // or the bus is empty.
        while (GstMessage* m = gst_bus_pop(bus_)) {
            std::optional<MovieMessage> message = translate(m);
            gst_message_unref(m);
            if (message) return message;
        }
        return std::nullopt;
    }

    void play() override { gst_element_set_state(playbin_, GST_STATE_PLAYING); }
    void pause() override { gst_element_set_state(playbin_, GST_STATE_PAUSED); }
    void rewind() override {
        gst_element_set_state(playbin_, GST_STATE_PAUSED);
        gst_element_seek_simple(playbin_, GST_FORMAT_TIME, GstSeekFlags(GST_SEEK_FLAG_FLUSH), 0);
    }
    // READY drops the stream but keeps the pipeline element.
    void halt() override { gst_element_set_state(playbin_, GST_STATE_READY); }

    double position() const override {
        gint64 position = 0;
        if (gst_element_query_position(playbin_, GST_FORMAT_TIME, &position) && position >= 0)
            return double(position) / GST_SECOND;
        return -1;
    }
    double duration() const override {
        gint64 length = 0;
        if (gst_element_query_duration(playbin_, GST_FORMAT_TIME, &length) && length > 0)
            return double(length) / GST_SECOND;
        return -1;
    }

private:
    std::optional<MovieMessage> translate(GstMessage* m) const {
        switch (GST_MESSAGE_TYPE(m)) {
            case GST_MESSAGE_ERROR: {
                GError* error = nullptr;
                gst_message_parse_error(m, &error, nullptr);
                std::string why = error && error->message ? error->message : "the movie cannot be played";
                if (error) g_error_free(error);
                return MovieMessage{MovieEvent::Error, std::move(why)};
            }
            case GST_MESSAGE_EOS: return MovieMessage{MovieEvent::Ended, {}};
            case GST_MESSAGE_ASYNC_DONE: return MovieMessage{MovieEvent::Prerolled, {}};
            case GST_MESSAGE_DURATION_CHANGED: return MovieMessage{MovieEvent::DurationChanged, {}};
            case GST_MESSAGE_STATE_CHANGED: {
                // Every child element reports its own state changes; only playbin's own count.
                if (GST_MESSAGE_SRC(m) != GST_OBJECT(playbin_)) break;
                GstState oldState, newState, pending;
                gst_message_parse_state_changed(m, &oldState, &newState, &pending);
                if (newState == GST_STATE_PLAYING) return MovieMessage{MovieEvent::Playing, {}};
                break;
            }
            default: break;
        }
        return std::nullopt;
    }

    // On a streaming thread: the decoded picture goes to the client.
    static GstFlowReturn newSample(GstAppSink* sink, gpointer data) {
        auto& client = *static_cast<MovieEngineClient*>(data);
        GstSample* sample = gst_app_sink_pull_sample(sink);
        // With no sample, the sink has ended.
        if (!sample) return GST_FLOW_EOS;
        GstVideoInfo info;
        GstBuffer* buffer = gst_sample_get_buffer(sample);
        GstMapInfo map;
        if (buffer && gst_video_info_from_caps(&info, gst_sample_get_caps(sample)) &&
            gst_buffer_map(buffer, &map, GST_MAP_READ)) {
            const int w = GST_VIDEO_INFO_WIDTH(&info), h = GST_VIDEO_INFO_HEIGHT(&info);
            const std::size_t stride = std::size_t(GST_VIDEO_INFO_PLANE_STRIDE(&info, 0));
            // The picture is handed over only if the buffer holds h rows of stride bytes; 640x480
            // at a stride of 2560 needs 1228800 bytes.
            if (w > 0 && h > 0 && map.size >= stride * std::size_t(h)) client.movieFrame(map.data, w, h, stride);
            gst_buffer_unmap(buffer, &map);
        }
        // The sample is released after the call, so the client must copy the pixels during
        // movieFrame.
        gst_sample_unref(sample);
        return GST_FLOW_OK;
    }

    MovieEngineClient& client_;
    GstElement* playbin_ = nullptr;
    GstBus* bus_ = nullptr;
    int busFd_ = -1;
};

}  // namespace
}  // namespace media

// The module's entry points (MovieEngine.h), called by MovieEngine::create and isAvailable.
extern "C" __attribute__((visibility("default"))) bool kv_movieengine_available(std::string* whyNot) {
    return media::initGStreamer(whyNot);
}

extern "C" __attribute__((visibility("default"))) media::MovieEngine* kv_movieengine_create(
    const std::string& uri, media::MovieEngineClient& client, std::string* whyNot) {
    // create starts GStreamer itself, so it works without an earlier availability check.
    if (!media::initGStreamer(whyNot)) return nullptr;
    auto engine = std::make_unique<media::GstMovieEngine>(client);
    // On a failed start, the unique_ptr deletes the half-built engine.
    if (!engine->start(uri, whyNot)) return nullptr;
    // Ownership passes to the caller, which wraps the engine in a unique_ptr.
    return engine.release();
}

// These checks tie the entry points to the pointer types the loader casts dlsym results to.
static_assert(std::is_same_v<decltype(&kv_movieengine_available), media::MovieEngineAvailableEntry>);
static_assert(std::is_same_v<decltype(&kv_movieengine_create), media::MovieEngineCreateEntry>);
