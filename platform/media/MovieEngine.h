#pragma once
// The seam between media::MoviePlayer and the media framework under it. Everything
// framework-specific (GStreamer: playbin into an application sink) lives in one backend file
// behind this interface, in a module of its own, libkv_movieengine.so (fnd::Module), so that the
// framework's libraries are mapped only by a process that plays a movie, when it prepares the
// first one. MovieEngine::create and isAvailable (MovieEngineLoader.cpp) load the module and call
// its entry points. The backend uses nothing of ours but this header.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace media {

class MovieEngineClient {
public:
    virtual ~MovieEngineClient() = default;
    // A decoded picture: premultiplied ARGB32 rows (BGRA bytes). On a streaming thread of the
    // engine, never after the engine is gone.
    virtual void movieFrame(const std::uint8_t* pixels, int pixelWidth, int pixelHeight, std::size_t stride) = 0;
};

// What the engine reports through its messages.
enum class MovieEvent {
    Error,            // the movie cannot be played (text: why); later messages may repeat it
    Ended,            // the end of the stream
    Prerolled,        // the first picture is ready: the movie can play
    DurationChanged,  // duration() may say more now
    Playing,          // playback has started
};

struct MovieMessage {
    MovieEvent event = MovieEvent::Error;
    std::string text;
};

// One movie, loading paused from the start. Made, used and destroyed on one thread (the main one).
class MovieEngine {
public:
    // Whether movies can be played in this process (the module loads, the framework starts and
    // has what playback needs); why not otherwise.
    static bool isAvailable(std::string* whyNot);
    // Starts loading the movie at `uri` (paused); sound goes to the default output, or nowhere
    // when there is none (the pictures keep their pace). Null with *whyNot.
    static std::unique_ptr<MovieEngine> create(const std::string& uri, MovieEngineClient& client, std::string* whyNot);

    // Stops; the streaming threads have ended (no more movieFrame calls) when it returns.
    virtual ~MovieEngine() = default;

    // A descriptor that is readable while messages wait.
    virtual int messageDescriptor() const = 0;
    // The next waiting message, nullopt when none waits.
    virtual std::optional<MovieMessage> nextMessage() = 0;

    virtual void play() = 0;
    virtual void pause() = 0;
    // Paused at the start (the seek goes to the key frame before).
    virtual void rewind() = 0;
    // Lets go of the stream after an error (no more messages about it).
    virtual void halt() = 0;
    // Seconds; negative while unknown.
    virtual double position() const = 0;
    virtual double duration() const = 0;
};

// ---- the module's entry points (C names, looked up with dlsym) ----
inline constexpr const char* kMovieEngineModuleFile = "libkv_movieengine.so";
inline constexpr const char* kMovieEngineAvailableEntry = "kv_movieengine_available";
inline constexpr const char* kMovieEngineCreateEntry = "kv_movieengine_create";
using MovieEngineAvailableEntry = bool (*)(std::string* whyNot);
// The engine, owned by the caller (deleted through its virtual destructor); null with *whyNot.
using MovieEngineCreateEntry = MovieEngine* (*)(const std::string& uri, MovieEngineClient& client, std::string* whyNot);

}  // namespace media
