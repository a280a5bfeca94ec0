#include "ui/WebView.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <utility>
#include <vector>

#include "fnd/Clock.h"
#include "fnd/Log.h"
#include "fnd/RunLoop.h"
#include "fnd/Strings.h"
#include "fnd/Trace.h"
#include "fnd/URLError.h"
#include "ui/Pasteboard.h"
#include "ui/Screen.h"
#include "ui/WebDocumentFetch.h"
#include "ui/web/WebEngine.h"

namespace ui {
namespace {

double gScriptTimeout = 3.0;
bool gInSynchronousScript = false;
std::atomic<std::size_t> gLiveWebViews{0};

// X keysyms of the editing keys.
constexpr std::uint32_t kKeyReturn = 0xff0d;
constexpr std::uint32_t kKeyBackSpace = 0xff08;
constexpr std::uint32_t kKeyLeft = 0xff51;
constexpr std::uint32_t kKeyRight = 0xff53;
constexpr std::uint32_t kKeyHome = 0xff50;
constexpr std::uint32_t kKeyEnd = 0xff57;

std::string scriptText(const web::ScriptResult& r) {
    using K = web::ScriptResult::Kind;
    return r.kind == K::String || r.kind == K::Number || r.kind == K::Boolean ? r.text : std::string();
}

}  // namespace

namespace web {

// The engine's reports, turned into delegate calls on later run-loop turns. Also tells which
// navigations belong to a frame of the page rather than to the page itself.
class WebViewEngineClient final : public WebEngineClient {
public:
    explicit WebViewEngineClient(WebView& view) : view_(view) {}

    // The view starts a load of its own: the next navigation of type Other is the page's.
    // `timed`: the URL of a load with a time-out, to tell its reports from those of loads before.
    // `documentBytes`: what the view took in itself of the page, its document, which the engine
    // does not count.
    // `decided`: the delegate let the load through already (a fetched document, asked about at
    // its fetch's start): the engine's question about it is not put again.
    void ownLoadStarting(const fnd::URL* timed = nullptr, std::uint64_t documentBytes = 0, bool decided = false) {
        documentBytes_ = documentBytes;
        ownLoadDecided_ = decided;
        ownLoadPending_ = ownLoadNotStarted_ = true;
        ownLoadAsked_ = ownLoadAllowed_ = false;
        overLimit_ = false;
        ownLoadOpen_ = true;
        ++ownLoads_;
        timedURL_ = timed ? std::optional<fnd::URL>(*timed) : std::nullopt;
    }

    // The view fetches a document of its own: the page shown is no longer its load, and what it
    // still takes in lets it go quietly. Nothing of an earlier load of the view's acts from now on.
    void documentFetchStarting() {
        overLimit_ = false;
        ownLoadOpen_ = false;
        ++ownLoads_;
    }

    // The engine's own form of the timed load's URL, as it tells it once the load is made: its
    // reports write the URL that way (scheme case, dot segments, host), not as the caller did.
    void ownLoadAt(const std::string& engineURL) {
        if (!timedURL_) return;
        if (auto url = fnd::URL::parse(engineURL)) timedURL_ = std::move(url);
    }

    void engineFrame(const std::uint8_t* pixels, int w, int h, std::size_t stride) override {
        if (w <= 0 || h <= 0) return;
        auto& buffers = view_.buffers_;
        if (!buffers || buffers->pixelWidth() != w || buffers->pixelHeight() != h)
            buffers = std::make_unique<gfx::FrameBuffers>(w, h, view_.engineScale_, false);
        gfx::FrameBuffers::Frame frame = buffers->acquire();
        if (!frame) return;
        const std::size_t row = std::size_t(w) * 4;
        for (int y = 0; y < h; ++y)
            std::memcpy(frame.data() + std::size_t(y) * frame.bytesPerRow(), pixels + std::size_t(y) * stride, row);
        buffers->submit(std::move(frame));
        if (gfx::ImagePtr image = buffers->takeLatest()) {
            view_.layer().replaceContents(std::move(image));
            ++view_.frames_;
        }
    }

    void engineNavigation(const fnd::URLRequest& engineRequest, int type, bool newWindow, bool userGesture,
                          std::function<void(bool)> decide) override {
        const std::uint64_t input = view_.userInputBehindNavigation(userGesture);
        fnd::URLRequest request = engineRequest;
        const auto navType = newWindow ? WebViewNavigationType::LinkClicked
                                       : WebViewNavigationType(std::clamp(type, 0, 5));
        // The engine does not say which frame a navigation is for: a load the view did not start,
        // made while the page is coming in after its first bytes, is taken for one of its frames.
        bool forFrame = false;
        bool ownLoad = false;
        if (navType == WebViewNavigationType::Other && !newWindow) {
            if (ownLoadPending_) {
                ownLoadPending_ = false;
                ownLoadAsked_ = ownLoad = true;
                if (std::exchange(ownLoadDecided_, false)) {
                    ownLoadAllowed_ = true;
                    decide(true);
                    return;
                }
            } else {
                forFrame = loading_ && committed_ && mainURL_;
            }
        }
        request.setMainDocumentURL(forFrame ? mainURL_ : std::optional<fnd::URL>(request.url()));
        const bool page = !forFrame && !newWindow;
        // The page request redirected, an answer of its server: the time-out starts again and
        // waits for the new URL. The engine's question about the view's own load is no answer:
        // the time-out runs from the load.
        if (page && !ownLoad) {
            if (timedURL_ && !view_.limits_.wholeLoadTimeout) timedURL_ = request.url();
            view_.noteLoadProgress();
        }
        WebView* v = &view_;
        view_.deliver([this, v, request, navType, newWindow, page, ownLoad, input, userGesture, decide = std::move(decide)] {
            const std::uint64_t loads = ownLoads_;
            const bool allow = v->askDelegate(request, navType, input, newWindow);
            fnd::adTrace("web %p navigation %s type %d input %llu (engine says user %d): %s", static_cast<void*>(v),
                         request.url().absoluteString().substr(0, 120).c_str(), int(navType),
                         static_cast<unsigned long long>(input), userGesture, allow ? "allowed" : "refused");
            // Refused, the page's load ends here: the engine reports no end of it. A load the
            // delegate started meanwhile keeps its own time-out.
            // So does a load started before the engine asked: the refusal is of another load.
            if (!allow && page && ownLoads_ == loads && !(timedURL_ && request.url() != *timedURL_)) {
                v->endLoadTimeout();
                ownLoadOpen_ = false;
            }
            if (allow && ownLoad && ownLoads_ == loads) ownLoadAllowed_ = true;
            decide(allow);
            if (allow && newWindow) v->loadRequest(request);
        });
    }

    void engineResponse(const fnd::URLRequest& request, const fnd::URLResponse& response, bool canShow,
                        std::function<void(ResponseAction, const std::string&)> decide) override {
        view_.noteLoadProgress();
        if (canShow) {
            decide(ResponseAction::Show, {});
            return;
        }
        auto copy = response.asHTTP() ? std::make_shared<fnd::HTTPURLResponse>(*response.asHTTP())
                                      : std::make_shared<fnd::URLResponse>(response);
        WebView* v = &view_;
        view_.deliver([v, request, copy, decide] {
            auto answer = [decide](std::optional<std::string> saveTo) {
                if (saveTo)
                    decide(ResponseAction::Download, *saveTo);
                else
                    decide(ResponseAction::Ignore, {});
            };
            if (v->delegate_)
                v->delegate_->webViewDecideUnshowableResponse(*v, request, *copy, answer);
            else
                answer(std::nullopt);
        });
    }

    void engineDownloadFinished(const std::string& path) override {
        WebView* v = &view_;
        view_.deliver([v, path] {
            if (v->delegate_) v->delegate_->webViewDidSaveResponse(*v, path);
        });
    }

    void engineDownloadFailed(const std::string& path, const fnd::Error& error) override {
        WebView* v = &view_;
        view_.deliver([v, path, error] {
            if (v->delegate_) v->delegate_->webViewDidFailToSaveResponse(*v, path, error);
        });
    }

    void engineLoadStarted() override {
        // The engine starts a load only once asked about it: before the view's newest load was
        // let through, a start is of a load before it (of the same URL, maybe), whose end is
        // still to come and must leave the newest load's time-out alone.
        if (ownLoadAllowed_) ownLoadNotStarted_ = false;
        // The engine reports a load's end before the next one's start.
        view_.endTold_ = false;
        loading_ = true;
        committed_ = false;
        WebView* v = &view_;
        view_.deliver([v] {
            if (v->delegate_) v->delegate_->webViewDidStartLoad(*v);
        });
    }

    void engineLoadCommitted() override {
        committed_ = true;
        // The page is coming in: its request has had its answer.
        if (!view_.limits_.wholeLoadTimeout) view_.endLoadTimeout();
        view_.pageFirstInput_ = view_.inputSerial_ + 1;  // a touch acts on the page it was given to
        const std::string current = view_.engine_ ? view_.engine_->currentURL() : std::string();
        mainURL_ = fnd::URL::parse(current);
        if (mainURL_ && !(view_.request_ && view_.request_->url() == *mainURL_)) view_.request_ = fnd::URLRequest(*mainURL_);
    }

    void engineLoadFinished() override {
        loading_ = false;
        view_.endLoadTimeout();
        if (!ownLoadNotStarted_) ownLoadOpen_ = false;
        if (std::exchange(view_.endTold_, false)) return;
        WebView* v = &view_;
        view_.deliver([v] {
            if (v->delegate_) v->delegate_->webViewDidFinishLoad(*v);
        });
    }

    void engineLoadFailed(const fnd::Error& error, const std::string& failingURL) override {
        loading_ = false;
        const bool cancelled =
            error.domain == fnd::kURLErrorDomain && error.code == static_cast<int>(fnd::URLErrorCode::Cancelled);
        // The load a new one of ours replaced ends (stopped, or interrupted by its refused
        // redirect) before the new one starts: the time-out is the new load's.
        const bool gaveWay =
            cancelled || (error.domain == kWebKitErrorDomain && error.code == kWebKitErrorFrameLoadInterrupted);
        // A replaced load may report its start after the new one began: its URL tells it apart.
        const auto failed = fnd::URL::parse(failingURL);
        const bool otherLoad = failed && timedURL_ && *failed != *timedURL_;
        if (!(gaveWay && (ownLoadNotStarted_ || otherLoad))) {
            view_.endLoadTimeout();
            ownLoadOpen_ = false;
        }
        // The load the view stopped itself: the delegate has heard of its end.
        if (std::exchange(view_.endTold_, false)) return;
        WebView* v = &view_;
        view_.deliver([v, error] {
            if (v->delegate_) v->delegate_->webViewDidFailLoadWithError(*v, error);
        });
    }

    void engineSameDocumentNavigation(const std::string& engineURL) override {
        // The view's own load only moved within the page shown: it is over, though the engine
        // reports no end of it (nor waits for the delegate's answer to move).
        const auto url = fnd::URL::parse(engineURL);
        if (!ownLoadAsked_ || !timedURL_ || !url || *url != *timedURL_) return;
        ownLoadNotStarted_ = false;
        view_.endLoadTimeout();
    }

    void engineBytesReceived(std::uint64_t pageBytes) override {
        const std::uint64_t limit = view_.limits_.maxBytes;
        if (limit == 0 || pageBytes + documentBytes_ <= limit || overLimit_) return;
        overLimit_ = true;
        // Not from inside the engine's own report: the page may be let go.
        // Nor for a load of the view's made since.
        WebView* v = &view_;
        std::weak_ptr<View> weak = view_.weak_from_this();
        fnd::RunLoop::main().post([this, weak, v, loads = ownLoads_] {
            auto keep = weak.lock();
            if (!keep || ownLoads_ != loads) return;
            // A load that has ended was told once: the page stops, and stays on show as it was.
            fnd::adTrace("web %p page past its bytes %s", static_cast<void*>(v),
                         ownLoadOpen_ ? "while loading" : "after its load");
            if (v->engine_) v->engine_->endProcessWithPage();
            if (ownLoadOpen_) v->failLoadEarly(fnd::URLErrorCode::DataLengthExceedsMaximum);
            else v->letGoOfPage(true);
        });
    }

    void engineProcessGone() override {
        fnd::logLine("WebView: the page's process ended");
        if (loading_) {
            engineLoadFailed(fnd::makeURLError(fnd::URLErrorCode::NetworkConnectionLost), {});
            return;
        }
        fnd::adTrace("web %p page on show lost its process", static_cast<void*>(&view_));
        WebView* v = &view_;
        view_.deliver([v] {
            if (v->delegate_) v->delegate_->webViewWebContentProcessDidTerminate(*v);
        });
    }

private:
    WebView& view_;
    bool ownLoadPending_ = false;
    bool ownLoadNotStarted_ = false;  // from our own load's start until the engine reports it
    std::uint64_t ownLoads_ = 0;      // loads the view started: tells one started while deciding
    bool ownLoadAsked_ = false;       // the engine asked about the view's newest load
    bool ownLoadAllowed_ = false;     // the delegate let the view's newest load through
    std::optional<fnd::URL> timedURL_;  // where the view's newest load, if it has a time-out, is
    bool loading_ = false;
    bool committed_ = false;
    std::optional<fnd::URL> mainURL_;
    bool overLimit_ = false;  // the page passed its bytes since the view's last own load
    bool ownLoadOpen_ = false;  // the view's newest load has not ended
    bool ownLoadDecided_ = false;
    std::uint64_t documentBytes_ = 0;
};

}  // namespace web

WebView::WebView(const gfx::Rect& frame) : View(frame), client_(std::make_unique<web::WebViewEngineClient>(*this)) {
    ++gLiveWebViews;
    setBackgroundColor(gfx::Color::whiteColor());
    setMultipleTouchEnabled(true);
    layer().setContentsGravity(ContentsGravity::TopLeft);
}

WebView::~WebView() {
    endFetch(false);
    endLoadTimeout();
    releaseEngine();  // before the client it reports to
    --gLiveWebViews;
}

void WebView::releaseEngine() { web::WebEngine::end(std::move(engine_)); }

std::uint64_t WebView::pageID() const { return engine_ ? engine_->pageID() : 0; }

std::size_t WebView::liveCount() { return gLiveWebViews; }

bool WebView::lastKeptPageReady(const std::string& group) { return web::WebEngine::lastKeptPageReady(group); }

bool WebView::isEngineAvailable(std::string* whyNot) { return web::WebEngine::isAvailable(whyNot); }

web::WebEngine* WebView::engine() {
    if (engine_ || engineFailed_) return engine_.get();
    std::string why;
    const gfx::Size size = bounds().size;
    const int width = int(std::lround(size.width)), height = int(std::lround(size.height));
    engineScale_ = Screen::mainScreen().scale();
    // A kept page has as long as a script's answer to go, and its process as long again to answer
    // once asked. A page under limits
    // gets a process of its own: only its process's end is sure to end all it loads, and that of
    // a group's would end the pages on show beside it.
    const std::string group = limits_.any() ? std::string() : processGroup_;
    engine_ = web::WebEngine::create(*client_, width, height, engineScale_, group, gScriptTimeout, &why);
    if (!engine_) {
        engineFailed_ = true;
        fnd::logLine("WebView: no web engine: " + why);
        return nullptr;
    }
    engine_->setMediaPlayback(inlineMedia_, mediaNeedsAction_);
    engine_->setRequestsEndWithPage(limits_.any());
    return engine_.get();
}

void WebView::setPageLimits(const PageLimits& limits) {
    limits_ = limits;
    if (engine_) engine_->setRequestsEndWithPage(limits_.any());
}

void WebView::failWithoutEngine(const fnd::URLRequest& request) {
    fnd::Error error = fnd::makeURLError(fnd::URLErrorCode::CannotLoadFromNetwork, &request.url());
    deliver([this, error] {
        if (delegate_) delegate_->webViewDidFailLoadWithError(*this, error);
    });
}

void WebView::loadRequest(const fnd::URLRequest& request) {
    endFetch(true);
    request_ = request;
    const std::string scheme = fnd::toLower(request.url().scheme());
    if (limits_.maxBytes > 0 && (scheme == "http" || scheme == "https") && engine()) {
        fetchDocument(request);
    } else if (web::WebEngine* e = engine()) {
        client_->ownLoadStarting(&request.url());
        e->loadRequest(request);
        client_->ownLoadAt(e->currentURL());
        armLoadTimeout(request.timeoutInterval());
    } else {
        failWithoutEngine(request);
    }
}

void WebView::loadHTMLString(const std::string& html, const std::optional<fnd::URL>& baseURL) {
    endFetch(true);
    endLoadTimeout();
    const std::string base = baseURL ? baseURL->absoluteString() : "about:blank";
    request_ = fnd::URLRequest(fnd::URL::parse(base).value_or(fnd::URL()));
    if (web::WebEngine* e = engine()) {
        client_->ownLoadStarting();
        e->loadHTML(html, base);
    } else {
        failWithoutEngine(*request_);
    }
}

void WebView::loadData(const std::string& data, const std::string& mimeType, const std::string& textEncodingName,
                       const std::optional<fnd::URL>& baseURL) {
    endFetch(true);
    endLoadTimeout();
    const std::string base = baseURL ? baseURL->absoluteString() : "about:blank";
    request_ = fnd::URLRequest(fnd::URL::parse(base).value_or(fnd::URL()));
    if (web::WebEngine* e = engine()) {
        client_->ownLoadStarting();
        e->loadData(data, mimeType, textEncodingName, base);
    } else {
        failWithoutEngine(*request_);
    }
}

void WebView::goBack() {
    endFetch(true);
    endLoadTimeout();
    if (engine_ && engine_->canGoBack()) engine_->goBack();
}
void WebView::goForward() {
    endFetch(true);
    endLoadTimeout();
    if (engine_ && engine_->canGoForward()) engine_->goForward();
}
void WebView::reload() {
    endFetch(true);
    endLoadTimeout();
    if (!engine_) return;
    client_->ownLoadStarting();
    engine_->reload();
}
void WebView::stopLoading() {
    endFetch(true);
    endLoadTimeout();
    if (engine_) engine_->stopLoading();
}

void WebView::armLoadTimeout(double seconds) {
    endLoadTimeout();
    loadTimeout_ = seconds;
    // Invalidated by the view's end: it never outlives the view.
    loadTimer_ = fnd::Timer::scheduled(seconds, false, [this](fnd::Timer&) { loadTimedOut(); });
}

void WebView::noteLoadProgress() {
    // A page under limits is timed from its load: a server that keeps answering (a redirect now
    // and then) must not keep it alive.
    if (loadTimer_ && !limits_.wholeLoadTimeout) armLoadTimeout(loadTimeout_);
}

void WebView::endLoadTimeout() {
    if (loadTimer_) loadTimer_->invalidate();
    loadTimer_.reset();
}

void WebView::loadTimedOut() {
    loadTimer_.reset();
    failLoadEarly(fnd::URLErrorCode::TimedOut);
}

void WebView::failLoadEarly(fnd::URLErrorCode code) {
    endLoadTimeout();
    const bool fetching = endFetch(false);
    if (!request_ || endTold_ || (!engine_ && !fetching)) return;
    const fnd::URL url = request_->url();
    endTold_ = true;
    if (engine_) engine_->stopLoading();
    // Stopping ends the load, not the page's scripts and what they ask for. A page let go
    // reports nothing more.
    if (limits_.any()) letGoOfPage(false);
    const fnd::Error error = fnd::makeURLError(code, &url);
    deliver([this, error] {
        if (delegate_) delegate_->webViewDidFailLoadWithError(*this, error);
    });
}

void WebView::letGoOfPage(bool keepLastFrame) {
    releaseEngine();
    endTold_ = false;
    buffers_.reset();
    if (!keepLastFrame) layer().replaceContents(nullptr);
}

void WebView::fetchDocument(const fnd::URLRequest& request) {
    endLoadTimeout();
    client_->documentFetchStarting();
    // The page shown stops loading, as the engine's own next load would stop it.
    engine_->stopLoading();
    const double deadline = fnd::sharedClock()->now() + request.timeoutInterval();
    std::weak_ptr<View> weak = weak_from_this();
    WebDocumentFetch::Handlers handlers;
    handlers.redirect = [this, weak](const fnd::URLRequest& next) {
        if (!weak.expired()) decideFetchHop(next, true);
    };
    handlers.done = [this, weak, deadline](std::string body, std::shared_ptr<const fnd::URLResponse> response) {
        if (weak.expired()) return;
        fetch_.reset();
        handOverDocument(std::move(body), response, deadline);
    };
    handlers.failed = [this, weak](const fnd::Error& error) {
        if (weak.expired()) return;
        fnd::adTrace("web %p document fetch failed %ld", static_cast<void*>(this), static_cast<long>(error.code));
        using C = fnd::URLErrorCode;
        const bool pastBounds = error.domain == fnd::kURLErrorDomain &&
                                (error.code == int(C::TimedOut) || error.code == int(C::DataLengthExceedsMaximum));
        if (pastBounds) {
            failLoadEarly(C(error.code));
            return;
        }
        fetch_.reset();
        deliver([this, error] {
            if (delegate_) delegate_->webViewDidFailLoadWithError(*this, error);
        });
    };
    fetch_ = WebDocumentFetch::make(request, limits_.maxBytes, request.timeoutInterval(), engine_->userAgent(),
                                    std::move(handlers));
    // Put to the delegate before anything is asked of the server, as the engine puts its own
    // load, and not again once the document is in: what the owner says while the server takes
    // its time (a banner hidden meanwhile) is no answer about this load.
    decideFetchHop(request, false);
}

bool WebView::askDelegate(const fnd::URLRequest& request, WebViewNavigationType type, std::uint64_t input,
                          bool newWindow) {
    if (!delegate_) return true;
    const std::uint64_t outer = decidingInput_;
    const bool outerNewWindow = decidingNewWindow_;
    decidingInput_ = input;
    decidingNewWindow_ = newWindow;
    const bool allow = delegate_->webViewShouldStartLoadWithRequest(*this, request, type);
    decidingInput_ = outer;
    decidingNewWindow_ = outerNewWindow;
    return allow;
}

void WebView::decideFetchHop(const fnd::URLRequest& hop, bool redirect) {
    // On a turn of its own, as the engine puts the page's load and its redirects.
    std::weak_ptr<WebDocumentFetch> asked = fetch_;
    deliver([this, asked, hop, redirect] {
        const auto fetch = asked.lock();
        if (!fetch || fetch != fetch_) return;
        fnd::URLRequest request = hop;
        request.setMainDocumentURL(hop.url());
        const bool allow = askDelegate(request, WebViewNavigationType::Other, 0);
        fnd::adTrace("web %p document %s %s: %s", static_cast<void*>(this), redirect ? "redirect" : "fetch",
                     hop.url().absoluteString().substr(0, 120).c_str(), allow ? "allowed" : "refused");
        if (fetch != fetch_) return;  // the delegate made another load meanwhile
        // Refused, the load ends here, as the engine's does: nothing more is told of it.
        if (!allow) endFetch(false);
        else if (redirect) fetch->follow(hop);
        else fetch->begin();
    });
}

void WebView::handOverDocument(std::string body, const std::shared_ptr<const fnd::URLResponse>& response,
                               double deadline) {
    web::WebEngine* e = engine();
    if (!e || !request_) return;
    const fnd::URL url = response ? response->url() : request_->url();
    fnd::adTrace("web %p document in, %zu bytes", static_cast<void*>(this), body.size());
    client_->ownLoadStarting(&url, body.size(), true);
    e->loadData(body, response ? response->mimeType() : std::string(),
                response ? response->textEncodingName().value_or("") : std::string(), url.absoluteString());
    client_->ownLoadAt(e->currentURL());
    // Under the whole-load bound the fetch took its share of the time-out; otherwise the
    // document that came in is the server's answer, and the time-out starts again.
    armLoadTimeout(limits_.wholeLoadTimeout ? std::max(0.0, deadline - fnd::sharedClock()->now())
                                            : request_->timeoutInterval());
}

bool WebView::endFetch(bool tellCancelled) {
    if (!fetch_) return false;
    const auto fetch = std::move(fetch_);
    fetch->cancel();
    if (tellCancelled && request_) {
        const fnd::Error error = fnd::makeURLError(fnd::URLErrorCode::Cancelled, &request_->url());
        deliver([this, error] {
            if (delegate_) delegate_->webViewDidFailLoadWithError(*this, error);
        });
    }
    return true;
}

bool WebView::canGoBack() const { return engine_ && engine_->canGoBack(); }
bool WebView::canGoForward() const { return engine_ && engine_->canGoForward(); }
bool WebView::isLoading() const { return fetch_ || (engine_ && engine_->isLoading()); }
std::string WebView::title() const { return engine_ ? engine_->title() : std::string(); }

// ---- scripts ----

double WebView::synchronousScriptTimeout() { return gScriptTimeout; }
void WebView::setSynchronousScriptTimeout(double seconds) { gScriptTimeout = std::max(0.0, seconds); }

std::string WebView::stringByEvaluatingJavaScriptFromString(const std::string& script) {
    if (!engine_ || gInSynchronousScript) return {};
    struct Answer {
        bool done = false;
        std::string text;
    };
    auto answer = std::make_shared<Answer>();
    ownScriptStarting();
    engine_->evaluateScript(script, [answer](web::ScriptResult r) {
        answer->text = scriptText(r);
        answer->done = true;
    });
    gInSynchronousScript = true;
    engine_->runEngineUntil([answer] { return answer->done; }, gScriptTimeout);
    gInSynchronousScript = false;
    return answer->done ? answer->text : std::string();
}

void WebView::evaluateJavaScript(const std::string& script, std::function<void(std::string)> done) {
    if (!engine_) {
        deliver([done = std::move(done)] {
            if (done) done({});
        });
        return;
    }
    ownScriptStarting();
    std::weak_ptr<View> weak = weak_from_this();
    engine_->evaluateScript(script, [this, weak, done = std::move(done)](web::ScriptResult r) {
        if (weak.expired()) return;
        deliver([done, text = scriptText(r)] {
            if (done) done(text);
        });
    });
}

void WebView::ownScriptStarting() {
    // The engine takes the script for the user's, and lends that to what the script starts now
    // or sets going (a change of location, a timer): no input given before it counts after it.
    pageFirstInput_ = inputSerial_ + 1;
}

void WebView::setAllowsInlineMediaPlayback(bool a) {
    inlineMedia_ = a;
    if (engine_) engine_->setMediaPlayback(inlineMedia_, mediaNeedsAction_);
}

void WebView::setMediaPlaybackRequiresUserAction(bool r) {
    mediaNeedsAction_ = r;
    if (engine_) engine_->setMediaPlayback(inlineMedia_, mediaNeedsAction_);
}

// ---- delivery on later turns ----

void WebView::deliver(std::function<void()> call) {
    pending_.push_back(std::move(call));
    if (drainPosted_) return;
    drainPosted_ = true;
    std::weak_ptr<View> weak = weak_from_this();
    fnd::RunLoop::main().post([weak, this] {
        if (auto keep = weak.lock()) drain();
    });
}

void WebView::drain() {
    drainPosted_ = false;
    // Calls added meanwhile go out on the next turn, after what the delegate did settles.
    std::deque<std::function<void()>> calls;
    calls.swap(pending_);
    std::weak_ptr<View> weak = weak_from_this();
    while (!calls.empty()) {
        auto call = std::move(calls.front());
        calls.pop_front();
        call();
        if (weak.expired()) return;
    }
}

// ---- view ----

void WebView::layoutSubviews() {
    View::layoutSubviews();
    if (engine_) {
        const gfx::Size size = bounds().size;
        engineScale_ = Screen::mainScreen().scale();
        engine_->setSize(int(std::lround(size.width)), int(std::lround(size.height)), engineScale_);
    }
}

bool WebView::displayLayer(Layer&) {
    return true;  // the page's frames are the contents
}

bool WebView::takeUserNavigation() {
    if (decidingInput_ == 0 || decidingInput_ == takenInput_) return false;
    takenInput_ = decidingInput_;
    return true;
}

void WebView::noteInput(bool newInput) {
    if (newInput) ++inputSerial_;
    inputTime_ = fnd::sharedClock()->now();
}

std::uint64_t WebView::userInputBehindNavigation(bool engineSaysUser) const {
    // Without a real input of this page since the owner's last script, the engine's word is not
    // taken: it says the same of the owner's scripts and of what they start.
    if (!engineSaysUser || inputSerial_ < pageFirstInput_) return 0;
    if (fnd::sharedClock()->now() - inputTime_ > kUserInputLifetime) return 0;
    return inputSerial_;
}

void WebView::forwardTouches(const TouchSet& touches, int phase) {
    if (!engine_) return;
    // A touch counts from its end; one the owner's script cut off while it was down counts
    // anew then, as the engine makes its click after the script.
    if (phase == int(web::TouchPoint::Phase::Down)) noteInput(true);
    else if (phase == int(web::TouchPoint::Phase::Up)) noteInput(inputSerial_ < pageFirstInput_);
    const bool lifts = phase == int(web::TouchPoint::Phase::Up) || phase == int(web::TouchPoint::Phase::Cancel);
    std::vector<web::TouchPoint> points;
    for (const auto& t : touches) {
        web::TouchPoint p;
        p.id = t->finger();
        p.phase = web::TouchPoint::Phase(phase);
        auto kept = std::find_if(touchOffsets_.begin(), touchOffsets_.end(),
                                 [&](const auto& o) { return o.first == t->finger(); });
        const gfx::Point inWindow = t->locationInView(nullptr);
        gfx::Point at;
        if (window() && window() == t->window()) {
            at = t->locationInView(this);
            const gfx::Point offset(inWindow.x - at.x, inWindow.y - at.y);
            if (kept != touchOffsets_.end()) kept->second = offset;
            else kept = touchOffsets_.insert(touchOffsets_.end(), {t->finger(), offset});
        } else if (kept != touchOffsets_.end()) {
            // Taken off the screen under the finger (a banner replaced while touched): the page
            // still gets the finger where it was on it, so the touch that began on it ends as
            // the tap it is.
            at = gfx::Point(inWindow.x - kept->second.x, inWindow.y - kept->second.y);
        } else {
            at = t->locationInView(this);
        }
        if (lifts && kept != touchOffsets_.end()) touchOffsets_.erase(kept);
        p.x = at.x;
        p.y = at.y;
        points.push_back(p);
    }
    // The engine has no cancel: the page hears the touch end as a tap's. A touch the system took
    // back, with no other finger left down, is no input of the user's for what the page does.
    if (phase == int(web::TouchPoint::Phase::Cancel) && touchOffsets_.empty()) pageFirstInput_ = inputSerial_ + 1;
    fnd::adTrace("web %p touch %s in window %d input %llu page's first %llu", static_cast<void*>(this),
                 phase == int(web::TouchPoint::Phase::Down) ? "down" : phase == int(web::TouchPoint::Phase::Up) ? "up"
                 : lifts ? "cancel" : "move", window() != nullptr, static_cast<unsigned long long>(inputSerial_),
                 static_cast<unsigned long long>(pageFirstInput_));
    engine_->touches(points);
}

void WebView::touchesBegan(const TouchSet& touches, Event*) {
    becomeFirstResponder();
    forwardTouches(touches, int(web::TouchPoint::Phase::Down));
}
void WebView::touchesMoved(const TouchSet& touches, Event*) { forwardTouches(touches, int(web::TouchPoint::Phase::Motion)); }
void WebView::touchesEnded(const TouchSet& touches, Event*) { forwardTouches(touches, int(web::TouchPoint::Phase::Up)); }
void WebView::touchesCancelled(const TouchSet& touches, Event*) {
    forwardTouches(touches, int(web::TouchPoint::Phase::Cancel));
}

void WebView::scrollWheel(const gfx::Point& point, double dx, double dy) {
    if (engine_) engine_->scroll(point.x, point.y, dx, dy);
}

void WebView::click(const gfx::Point& point) {
    noteInput(true);
    if (engine_) engine_->pointerClick(point.x, point.y);
}

void WebView::insertText(const std::string& text) {
    if (!engine_) return;
    noteInput(true);
    std::size_t from = 0;
    for (std::size_t i = 0; i <= text.size(); ++i) {
        if (i == text.size() || text[i] == '\n') {
            if (i > from) engine_->text(text.substr(from, i - from));
            if (i < text.size()) engine_->key(kKeyReturn);
            from = i + 1;
        }
    }
}

void WebView::deleteBackward() {
    noteInput(true);
    if (engine_) engine_->key(kKeyBackSpace);
}

void WebView::moveCaret(CaretMovement movement) {
    if (!engine_) return;
    noteInput(true);
    switch (movement) {
        case CaretMovement::Left: engine_->key(kKeyLeft); break;
        case CaretMovement::Right: engine_->key(kKeyRight); break;
        case CaretMovement::Home: engine_->key(kKeyHome); break;
        case CaretMovement::End: engine_->key(kKeyEnd); break;
    }
}

void WebView::paste() {
    if (auto s = Pasteboard::general().string()) insertText(*s);
}

}  // namespace ui
