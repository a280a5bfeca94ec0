#pragma once
// The seam between ui::WebView and the web engine under it. Everything engine-specific lives in
// one backend file behind this interface, so a newer engine can replace it without touching the
// view. Main thread only: the engine calls its client from inside its own event dispatch, which
// the view turns into delegate calls on later run-loop turns.
//
// The backend is a module of its own, libkv_webengine.so (fnd::Module), so that the engine's
// libraries are mapped only by a process that makes a web view, when it makes the first one:
// WebEngine::create and isAvailable (WebEngineLoader.cpp) load it and call its entry points.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "fnd/Error.h"
#include "fnd/URLRequest.h"
#include "fnd/URLResponse.h"

namespace ui::web {

// What a finished script gave back.
struct ScriptResult {
    enum class Kind { String, Number, Boolean, Undefined, Null, Object, Failed };
    Kind kind = Kind::Undefined;
    std::string text;  // strings as they are, numbers and booleans in JavaScript's own form
};

struct TouchPoint {
    int id = 0;
    enum class Phase { Down, Motion, Up, Cancel } phase = Phase::Down;
    double x = 0, y = 0;  // points in the view
};

// What to do with a response the engine is about to take into the main frame: show it, drop it,
// or save its body into a file (the path given with the answer).
enum class ResponseAction { Show, Ignore, Download };

class WebEngineClient {
public:
    virtual ~WebEngineClient() = default;
    // A new frame of the page: premultiplied ARGB32 rows.
    virtual void engineFrame(const std::uint8_t* pixels, int pixelWidth, int pixelHeight, std::size_t stride) = 0;
    // A navigation that waits for an answer; `decide` is called once, now or later. `type` is
    // the platform's numbering (0 link, 1 form, 2 back/forward, 3 reload, 4 form again, 5 other);
    // userGesture tells whether the engine saw it come from the user's input (a script's own
    // click() or timer is not).
    virtual void engineNavigation(const fnd::URLRequest& request, int type, bool newWindow, bool userGesture,
                                  std::function<void(bool allow)> decide) = 0;
    // A response for a navigation (the request it answers, as sent); canShow tells whether the
    // engine can show its type. `decide` is called once, now or later.
    virtual void engineResponse(const fnd::URLRequest& request, const fnd::URLResponse& response, bool canShow,
                                std::function<void(ResponseAction, const std::string& path)> decide) = 0;
    // A body saved into a file by ResponseAction::Download is complete, or failed (the file may
    // hold part of it).
    virtual void engineDownloadFinished(const std::string& path) = 0;
    virtual void engineDownloadFailed(const std::string& path, const fnd::Error& error) = 0;
    virtual void engineLoadStarted() = 0;
    virtual void engineLoadCommitted() = 0;
    virtual void engineLoadFinished() = 0;
    // failingURL: the URL of the load that failed, as the engine tells it ("" when unknown).
    virtual void engineLoadFailed(const fnd::Error& error, const std::string& failingURL) = 0;
    // The engine stopped loading with no load reported since the client's last one was made:
    // that load only moved within the page shown, to a fragment of it (no start or end of it is
    // reported). url: where the page is now.
    virtual void engineSameDocumentNavigation(const std::string& url) = 0;
    // The page's process went away (crash or out of memory); the page is blank until a load.
    virtual void engineProcessGone() = 0;
    // What the page and everything it loads have taken in since the client's last load began,
    // each time more comes.
    virtual void engineBytesReceived(std::uint64_t pageBytes) = 0;
};

class WebEngine {
public:
    // Null with *whyNot when the engine cannot run here (its module cannot be loaded, or the
    // engine cannot start). Sizes in points; scale in pixels per point. Every engine has a page
    // process of its own: no page in use shares one with another page, in use or going. An
    // engine of a non-empty process group takes a page the group kept of one that ended (see
    // end()) when one is ready now (its blank page in, its process answering), and so starts no
    // process; otherwise it makes a page in a new process at once, waiting for nothing. The
    // history before that point is out of reach: neither the client nor the page can go back to
    // a page shown before. keptPageWait: how long the engine's page, once kept, may take to go
    // before its process is asked something, and then to answer (see end()).
    static std::unique_ptr<WebEngine> create(WebEngineClient& client, int width, int height, double scale,
                                             const std::string& processGroup, double keptPageWait,
                                             std::string* whyNot);
    // Ends an engine. One of a process group leaves its page, blank, to the group's next engine:
    // the client hears nothing more of it (no late load, navigation, frame, script answer or
    // download), and the page goes blank and out of sight, its leaving handlers running in its
    // own process. The group keeps a few such pages for the program's life, so that their
    // processes need not start again. A page that cannot be handed on (its process stopped
    // answering, or grew) goes with its process; so does a kept page whose process, not done
    // going after keptPageWait seconds, does not answer within as long again.
    static void end(std::unique_ptr<WebEngine> engine) {
        if (engine) engine.release()->letGo();
    }
    // Whether the page a process group kept last is ready for its next engine (false without
    // the module).
    static bool lastKeptPageReady(const std::string& processGroup);
    // Whether an engine can be made in this process (tests skip without one). Loads the module.
    static bool isAvailable(std::string* whyNot);
    // Whether the module loads here, without starting the engine; why not otherwise.
    static bool isModuleLoadable(std::string* whyNot);

    virtual ~WebEngine() = default;

    virtual void setSize(int width, int height, double scale) = 0;
    virtual void loadRequest(const fnd::URLRequest& request) = 0;
    virtual void loadHTML(const std::string& html, const std::string& baseURL) = 0;
    virtual void loadData(const std::string& bytes, const std::string& mimeType, const std::string& encoding,
                          const std::string& baseURL) = 0;
    virtual void goBack() = 0;
    virtual void goForward() = 0;
    virtual void reload() = 0;
    virtual void stopLoading() = 0;
    virtual bool canGoBack() const = 0;
    virtual bool canGoForward() const = 0;
    virtual bool isLoading() const = 0;
    virtual std::string currentURL() const = 0;
    virtual std::string title() const = 0;
    // What the engine sends as its User-Agent.
    virtual std::string userAgent() const = 0;

    virtual void evaluateScript(const std::string& script, std::function<void(ScriptResult)> done) = 0;
    // Runs the engine's events (only the engine's: no run-loop work) until `done` holds or the
    // seconds have passed in real time; true when `done` held.
    virtual bool runEngineUntil(const std::function<bool()>& done, double seconds) = 0;

    virtual void touches(const std::vector<TouchPoint>& points) = 0;
    // A click with the pointer at a point of the view (button down and up).
    virtual void pointerClick(double x, double y) = 0;
    // Scrolls by points; positive dy shows what is further down.
    virtual void scroll(double x, double y, double dx, double dy) = 0;
    // A key by its X keysym, pressed and released.
    virtual void key(std::uint32_t keysym) = 0;
    virtual void text(const std::string& utf8) = 0;

    virtual void setMediaPlayback(bool inlinePlayback, bool requiresUserAction) = 0;
    // Whether the page's requests end with it. A beacon, a kept-alive fetch, a link's ping or a
    // report of the page's security policy outlives its page in the engine's network process,
    // waiting on its host however long that takes: a page the owner does not trust sends the
    // first two as ordinary requests instead (its frames and workers too), the others not at
    // all, and starts no service worker. Off for a page taken over.
    virtual void setRequestsEndWithPage(bool end) = 0;
    // The page took in more than its owner allows: once ended, it is not kept for the group,
    // and its process goes with it unless another engine of the group is in use. What the
    // network process still holds for a page that streams goes only with the page's process.
    virtual void endProcessWithPage() = 0;

    // The engine's identifier of its page: the same for a page that was handed on.
    virtual std::uint64_t pageID() const = 0;

protected:
    // WebEngine::end: deletes the engine, or hands its page to its group.
    virtual void letGo() = 0;
};

// ---- the module's entry points (C names, looked up with dlsym) ----
// The module runs on the program's fnd (its main run loop drives the engine's GLib context).
inline constexpr const char* kWebEngineModuleFile = "libkv_webengine.so";
inline constexpr const char* kWebEngineAvailableEntry = "kv_webengine_available";
inline constexpr const char* kWebEngineCreateEntry = "kv_webengine_create";
inline constexpr const char* kWebEngineKeptPageReadyEntry = "kv_webengine_kept_page_ready";
using WebEngineAvailableEntry = bool (*)(std::string* whyNot);
// The engine, owned by the caller (deleted through its virtual destructor); null with *whyNot.
using WebEngineCreateEntry = WebEngine* (*)(WebEngineClient& client, int width, int height, double scale,
                                            const std::string& processGroup, double keptPageWait,
                                            std::string* whyNot);
using WebEngineKeptPageReadyEntry = bool (*)(const std::string& processGroup);
}  // namespace ui::web
