#pragma once
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "fnd/Error.h"
#include "fnd/URL.h"
#include "fnd/URLError.h"
#include "fnd/URLRequest.h"
#include "fnd/URLResponse.h"
#include "gfx/FrameBuffers.h"
#include "ui/KeyInput.h"
#include "ui/ScrollWheelInput.h"
#include "ui/View.h"

namespace fnd {
class Timer;
}  // namespace fnd

namespace ui {

namespace web {
class WebEngine;
class WebViewEngineClient;
}  // namespace web

class WebView;
class WebDocumentFetch;

// How a navigation came about, numbered as on the platform.
enum class WebViewNavigationType {
    LinkClicked = 0,
    FormSubmitted = 1,
    BackForward = 2,
    Reload = 3,
    FormResubmitted = 4,
    Other = 5,
};

// The domain of the engine's own load failures (102: the load was interrupted because the
// page's type is not one to show; 101: the URL cannot be shown; 103: the URL's port is one a
// browser never connects to). Network failures come in the URL-loading domain
// (fnd::kURLErrorDomain) with its codes.
inline constexpr const char* kWebKitErrorDomain = "WebKitErrorDomain";
inline constexpr int kWebKitErrorCannotShowURL = 101;
inline constexpr int kWebKitErrorFrameLoadInterrupted = 102;
inline constexpr int kWebKitErrorCannotUseRestrictedPort = 103;

// The process group of the ads' pages, whichever network shows them (see
// WebView::setProcessGroup): the strips' banners and the pages and overlays they open. A next
// banner takes the page, and the process, of the banner before last.
inline constexpr const char* kAdStripProcessGroup = "ad-strip";

// Hears about the web view's loads. Not owned. Every call comes on the main thread on a run-loop
// turn of its own (never from inside the engine's work), so a delegate may call into the web
// view, the synchronous script call included.
class WebViewDelegate {
public:
    virtual ~WebViewDelegate() = default;
    // Every navigation of the page, its frames included, before it loads: links, forms,
    // scripts, the owner's own loads (Other), and schemes the engine does not know (mailto:,
    // tel:, custom ones). False refuses it. The request's main-document URL is the page's when
    // the navigation is for a frame of it.
    virtual bool webViewShouldStartLoadWithRequest(WebView& /*view*/, const fnd::URLRequest& /*request*/,
                                                   WebViewNavigationType /*type*/) {
        return true;
    }
    virtual void webViewDidStartLoad(WebView& /*view*/) {}
    virtual void webViewDidFinishLoad(WebView& /*view*/) {}
    // A load that failed: network failures in the URL-loading domain (a certificate that is not
    // trusted is kURLErrorServerCertificateUntrusted, a stopped load -999), the engine's own in
    // kWebKitErrorDomain.
    virtual void webViewDidFailLoadWithError(WebView& /*view*/, const fnd::Error& /*error*/) {}
    // The process of the page on show ended (a crash, or the system's end of it) while no load
    // was under way: the page is blank and dead until the view's next load. A load under way
    // fails instead.
    virtual void webViewWebContentProcessDidTerminate(WebView& /*view*/) {}
    // A response of a type the engine cannot show (an archive) to a navigation that was let
    // through (a posted form, say), with the request it answers. `answer` takes, now or later, a
    // file to save the body into, or nullopt to let it go; either way the load then fails with
    // kWebKitErrorFrameLoadInterrupted, as nothing shows.
    virtual void webViewDecideUnshowableResponse(WebView& /*view*/, const fnd::URLRequest& /*request*/,
                                                 const fnd::URLResponse& /*response*/,
                                                 std::function<void(std::optional<std::string> saveTo)> answer) {
        answer(std::nullopt);
    }
    // A body saved for webViewDecideUnshowableResponse is complete in its file, or failed.
    virtual void webViewDidSaveResponse(WebView& /*view*/, const std::string& /*path*/) {}
    virtual void webViewDidFailToSaveResponse(WebView& /*view*/, const std::string& /*path*/, const fnd::Error& /*error*/) {}
};

// A view that shows web pages, over a real engine (see ui/web/WebEngine.h) running in helper
// processes. Frames of the page become the view's layer contents and are composited like any
// view's; touches (a tap is a click, a drag scrolls), the mouse wheel and typed keys go to the
// page. The engine starts with the first load. Main thread only.
//
// Loads are asynchronous: the delegate hears of them on later run-loop turns. Without an engine
// (none installed, or it cannot start here) every load fails with a URL-loading error.
class WebView : public View, public KeyInput, public ScrollWheelInput {
public:
    explicit WebView(const gfx::Rect& frame = gfx::Rect());
    ~WebView() override;

    // Whether pages can be shown in this process; why not otherwise.
    static bool isEngineAvailable(std::string* whyNot = nullptr);
    // Web views alive in the process: what a test reads to tell that none was made.
    static std::size_t liveCount();

    WebViewDelegate* delegate() const { return delegate_; }
    void setDelegate(WebViewDelegate* d) { delegate_ = d; }

    // Every view's page has a process of its own, which no page in use or going shares: a page
    // that hangs as it goes stalls no view on show. A view of a process group (set before the
    // first load) that goes leaves its page, blank, to the group's next views, with its process
    // (kept for the program's life): a next view takes such a page when one is ready as it is
    // made (its blank page in, its process answering), and starts no process then, as an ad
    // strip's next banner taking the page of the banner before last; otherwise it starts one at
    // once, waiting for nothing. A kept page whose process hangs as it goes ends with it. Each
    // view still has history, scripts and delegate of its own: nothing of the page before reaches
    // it, and it cannot go back to it. Empty (the default), or a view under page limits
    // (setPageLimits): a page of its own, which goes with its process and the view.
    const std::string& processGroup() const { return processGroup_; }
    void setProcessGroup(std::string group) { processGroup_ = std::move(group); }
    // Whether the page the group kept last is ready for its next view (what a test waits for
    // before making one).
    static bool lastKeptPageReady(const std::string& group);
    // The engine's identifier of the page shown (0 before the first load): the same for views of
    // a process group that took over one page.
    std::uint64_t pageID() const;

    // ---- loading ----
    // The request's URL and header fields; the engine fetches with GET. As a URL request, its
    // page fails with a time-out (kURLErrorDomain) when it goes without an answer (a redirect or
    // the page's first bytes) for the request's time-out interval, counted on the shared clock.
    void loadRequest(const fnd::URLRequest& request);
    // A page from text; relative links resolve against the base URL ("about:blank" without one).
    void loadHTMLString(const std::string& html, const std::optional<fnd::URL>& baseURL);
    void loadData(const std::string& data, const std::string& mimeType, const std::string& textEncodingName,
                  const std::optional<fnd::URL>& baseURL);
    void goBack();
    void goForward();
    void reload();
    void stopLoading();
    bool canGoBack() const;
    bool canGoForward() const;
    bool isLoading() const;
    // The main frame's request: the last one shown or being shown; null before the first load.
    const std::optional<fnd::URLRequest>& request() const { return request_; }
    // The shown page's title ("" while it has none).
    std::string title() const;

    // ---- bounds of a page the owner does not trust (an ad's) ----
    // maxBytes (0: none): what the page and everything it loads may take in, counted from the
    // owner's last load. Under it an http(s) request's document is fetched by the view itself
    // and handed to the engine whole, its URL the page's, so that no byte past the bound reaches
    // the page's process; each redirect is put to the delegate before it is followed, and the
    // document must be in within the request's time-out. With wholeLoadTimeout, a request's
    // time-out counts from its load to the load's end, whatever the server answered meanwhile (a
    // redirect, the page's first bytes). Past either bound the load fails, once
    // (kURLErrorDataLengthExceedsMaximum, or a time-out), and the page is let go: its scripts,
    // timers and requests end, and the view shows nothing until its next load. A view under
    // limits (set before its first load) has a process of its own whatever its process group,
    // which ends with its page: whatever the page does, what it asked for ends with it, and the
    // engine lets go of what it read ahead for it. A page whose load has ended and that then
    // passes its bytes (its script's own requests) is let go without a second end: the delegate
    // hears nothing, and its last frame stays until the next load. A page under either bound
    // sends its beacons and kept-alive fetches as ordinary requests, which end with it too.
    struct PageLimits {
        std::uint64_t maxBytes = 0;
        bool wholeLoadTimeout = false;
        bool any() const { return maxBytes > 0 || wholeLoadTimeout; }
    };
    const PageLimits& pageLimits() const { return limits_; }
    void setPageLimits(const PageLimits& limits);

    // ---- scripts ----
    // Runs a script in the page and answers its result as text: strings as they are, numbers and
    // booleans in JavaScript's own form, "" for anything else (undefined, null, objects, a
    // script that throws). The engine runs its own events meanwhile, no run-loop work, for at
    // most synchronousScriptTimeout() seconds; "" after that, or when called while another
    // synchronous call waits, or without a page.
    std::string stringByEvaluatingJavaScriptFromString(const std::string& script);
    // The same without waiting: `done` hears on a later run-loop turn (not if the view is gone).
    void evaluateJavaScript(const std::string& script, std::function<void(std::string result)> done);
    static double synchronousScriptTimeout();
    static void setSynchronousScriptTimeout(double seconds);

    // ---- settings ----
    bool scalesPageToFit() const { return scalesPageToFit_; }
    void setScalesPageToFit(bool s) { scalesPageToFit_ = s; }
    // The platform's data-detector mask; kept for the owner, nothing is detected.
    unsigned dataDetectorTypes() const { return dataDetectorTypes_; }
    void setDataDetectorTypes(unsigned types) { dataDetectorTypes_ = types; }
    bool allowsInlineMediaPlayback() const { return inlineMedia_; }
    void setAllowsInlineMediaPlayback(bool a);
    bool mediaPlaybackRequiresUserAction() const { return mediaNeedsAction_; }
    void setMediaPlaybackRequiresUserAction(bool r);
    bool mediaPlaybackAllowsAirPlay() const { return airPlay_; }
    void setMediaPlaybackAllowsAirPlay(bool a) { airPlay_ = a; }

    // ---- input beyond touches ----
    void scrollWheel(const gfx::Point& point, double dx, double dy) override;
    // A click of the mouse at a point of the view, as a desktop pointer would make it.
    void click(const gfx::Point& point);

    // ---- user gestures ----
    // While the delegate decides a navigation: whether it came from the user's own touch, click
    // or key on this view (the engine's word), not from the page by itself. An input counts for
    // kUserInputLifetime seconds, only on the page that received it, and only until the owner
    // runs a script in the page: the engine takes the owner's scripts, and what they start, for
    // the user's. (A tap whose click the engine makes after such a script opens nothing.)
    bool isUserNavigation() const { return decidingInput_ != 0; }
    // While the delegate decides a navigation: whether the page asked for it in a window of its
    // own (a target=_blank link, window.open). No window is opened: allowed, the view loads it.
    bool isNewWindowNavigation() const { return decidingNewWindow_; }
    // The same, and takes the input it came from: true at most once per touch, click or key,
    // for what must not repeat on one touch (handing a link to another application).
    bool takeUserNavigation();
    // As long as a browser lets a page act on a touch.
    static constexpr double kUserInputLifetime = 5.0;

    // Frames of the page received so far (each one became the layer's contents).
    std::uint64_t framesReceived() const { return frames_; }

    // ---- view ----
    void layoutSubviews() override;
    bool displayLayer(Layer& layer) override;
    void touchesBegan(const TouchSet& touches, Event* event) override;
    void touchesMoved(const TouchSet& touches, Event* event) override;
    void touchesEnded(const TouchSet& touches, Event* event) override;
    void touchesCancelled(const TouchSet& touches, Event* event) override;
    bool canBecomeFirstResponder() const override { return true; }

    // ---- keys (KeyInput): typed text and editing keys go to the page ----
    bool hasText() const override { return true; }
    void insertText(const std::string& text) override;
    void deleteBackward() override;
    void moveCaret(CaretMovement movement) override;
    void paste() override;

private:
    friend class web::WebViewEngineClient;

    web::WebEngine* engine();
    void releaseEngine();
    void forwardTouches(const TouchSet& touches, int phase);
    void noteInput(bool newInput);
    // The user's input a navigation the engine reports now may stand for (0: none).
    std::uint64_t userInputBehindNavigation(bool engineSaysUser) const;
    void ownScriptStarting();
    void deliver(std::function<void()> call);
    void drain();
    void failWithoutEngine(const fnd::URLRequest& request);
    // The page request's time-out: armed by loadRequest, armed again on each answer of the
    // server (a redirect), ended once the page comes in or the load ends or gives way. Under
    // wholeLoadTimeout only the load's end ends it.
    void armLoadTimeout(double seconds);
    void noteLoadProgress();
    void endLoadTimeout();
    void loadTimedOut();
    // Stops the load and tells the delegate it failed so; what the engine then says of its end
    // is not passed on. A page past its limits is let go.
    void failLoadEarly(fnd::URLErrorCode code);
    // Its scripts, timers and requests end with it; the engine is kept for the next load.
    void letGoOfPage(bool keepLastFrame);
    // A load under a byte bound: its document comes through the view (see setPageLimits).
    void fetchDocument(const fnd::URLRequest& request);
    // Puts the fetch's first request, or a redirect, to the delegate: allowed, the fetch goes on
    // with it; refused, the load ends untold.
    void decideFetchHop(const fnd::URLRequest& hop, bool redirect);
    // The delegate's answer about a navigation, with the user's input behind it (0: none).
    bool askDelegate(const fnd::URLRequest& request, WebViewNavigationType type, std::uint64_t input,
                     bool newWindow = false);
    void handOverDocument(std::string body, const std::shared_ptr<const fnd::URLResponse>& response, double deadline);
    // Ends a document fetch under way, telling the delegate the load was cancelled when asked;
    // whether there was one.
    bool endFetch(bool tellCancelled);

    WebViewDelegate* delegate_ = nullptr;
    std::string processGroup_;
    std::unique_ptr<web::WebViewEngineClient> client_;
    std::unique_ptr<web::WebEngine> engine_;
    bool engineFailed_ = false;
    std::optional<fnd::URLRequest> request_;
    std::shared_ptr<fnd::Timer> loadTimer_;
    double loadTimeout_ = 0;
    // The delegate heard of the load's end from the view itself (a time-out, a bound passed):
    // the engine's own report of that end is not passed on.
    bool endTold_ = false;
    PageLimits limits_;
    std::shared_ptr<WebDocumentFetch> fetch_;
    std::unique_ptr<gfx::FrameBuffers> buffers_;
    std::uint64_t frames_ = 0;
    // Real inputs given to the page and the time of the last one, the first input that still
    // counts (those before went to an earlier page, or came before the owner's last script),
    // the last one a navigation took, and the one behind the navigation being decided (0: none).
    std::uint64_t inputSerial_ = 0;
    double inputTime_ = 0;
    std::uint64_t pageFirstInput_ = 1;
    std::uint64_t takenInput_ = 0;
    std::uint64_t decidingInput_ = 0;
    bool decidingNewWindow_ = false;
    // Each finger down on the page: its window point less its point in this view, as when this
    // view was last in the finger's window.
    std::vector<std::pair<int, gfx::Point>> touchOffsets_;
    double engineScale_ = 1;
    std::deque<std::function<void()>> pending_;
    bool drainPosted_ = false;
    bool scalesPageToFit_ = false;
    unsigned dataDetectorTypes_ = 0;
    bool inlineMedia_ = false;
    bool mediaNeedsAction_ = true;
    bool airPlay_ = true;
};

}  // namespace ui
