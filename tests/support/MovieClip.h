#pragma once
// Short movie files made at test time with GStreamer (the tests that include this link it).
#include <gst/gst.h>

#include <string>

namespace kvtest {

// Writes a WebM clip (VP8 picture, Vorbis sound) of the given length; "" on success, else why not.
inline std::string makeMovieClip(const std::string& path, double seconds) {
    gst_init(nullptr, nullptr);
    const int frames = int(seconds * 20);
    const int audioBuffers = int(seconds * 44100 / 1024);
    const std::string description =
        "webmmux name=mux ! filesink location=\"" + path + "\" "
        "videotestsrc num-buffers=" + std::to_string(frames) +
        " ! video/x-raw,width=160,height=120,framerate=20/1 ! vp8enc deadline=1 ! mux. "
        "audiotestsrc num-buffers=" + std::to_string(audioBuffers) +
        " samplesperbuffer=1024 ! audio/x-raw,rate=44100 ! audioconvert ! vorbisenc ! mux.";
    GError* error = nullptr;
    GstElement* pipeline = gst_parse_launch(description.c_str(), &error);
    if (!pipeline) {
        std::string why = error ? error->message : "no pipeline";
        if (error) g_error_free(error);
        return why;
    }
    gst_element_set_state(pipeline, GST_STATE_PLAYING);
    GstBus* bus = gst_element_get_bus(pipeline);
    GstMessage* m = gst_bus_timed_pop_filtered(bus, 60 * GST_SECOND, GstMessageType(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
    std::string result = !m ? "the clip was not finished in time"
                         : GST_MESSAGE_TYPE(m) == GST_MESSAGE_ERROR ? "the clip could not be made"
                                                                    : "";
    if (m) gst_message_unref(m);
    gst_object_unref(bus);
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(pipeline);
    return result;
}

}  // namespace kvtest
