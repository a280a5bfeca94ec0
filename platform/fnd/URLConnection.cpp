/*
 * Loads HTTP, HTTPS and file requests through libcurl and reports progress to a weakly held
 * delegate. start posts begin to the connection's run loop; begin asks the delegate for the first
 * request and builds a Transfer. The Transfer's easy handle joins the thread's Engine, a
 * per-thread multi handle whose sockets and time-outs that loop watches. libcurl callbacks only
 * queue events, which dispatch then hands to the delegate one by one. Redirects pause the body and
 * restart with a new Transfer, and every load ends through fail or finishLoading.
 */
#include "fnd/URLConnection.h"

#include <curl/curl.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <deque>
#include <map>
#include <thread>
#include <vector>

#include "fnd/Clock.h"
#include "fnd/CurlSupport.h"
#include "fnd/HTTPCookieStorage.h"
#include "fnd/Log.h"
#include "fnd/RunLoop.h"
#include "fnd/Strings.h"
#include "fnd/URLError.h"

namespace fnd {

// ---- Delegate defaults: what "the delegate does not answer" means.

URLConnectionDelegate::~URLConnectionDelegate() = default;
// By default the request and every redirect pass through unchanged, so a connection whose delegate
// does not answer follows redirects.
std::optional<URLRequest> URLConnectionDelegate::willSendRequest(URLConnection&, const URLRequest& request,
                                                                 const URLResponse*) {
    return request;
}
void URLConnectionDelegate::didReceiveResponse(URLConnection&, const std::shared_ptr<const URLResponse>&) {}
void URLConnectionDelegate::didReceiveData(URLConnection&, const Data&) {}
void URLConnectionDelegate::didSendBodyData(URLConnection&, std::int64_t, std::int64_t, std::int64_t) {}
void URLConnectionDelegate::didFinishLoading(URLConnection&) {}
void URLConnectionDelegate::didFailWithError(URLConnection&, const Error&) {}
// By default no protection space is accepted; the answer only changes a log line, since
// certificates are verified either way.
bool URLConnectionDelegate::canAuthenticateAgainstProtectionSpace(URLConnection&, const URLProtectionSpace&) {
    return false;
}

namespace {

std::mutex gUserAgentMutex;
// Used when a request sets no User-Agent header of its own. It is replaced by setDefaultUserAgent
// and read under gUserAgentMutex while a request is configured.
std::string gUserAgent = "Korvane";

std::mutex gHoldMutex;
// While this is true, start parks holdable connections in gHeldLoads instead of posting begin, and
// releaseHeldLoads posts them all.
bool gHoldingLoads = false;
std::vector<std::shared_ptr<URLConnection>> gHeldLoads;

double clockNow() { return sharedClock()->now(); }

std::string lowerASCII(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

bool isHTTPScheme(const std::string& scheme) {
    std::string s = lowerASCII(scheme);
    return s == "http" || s == "https";
}

int effectivePort(const URL& url) {
    if (auto p = url.port()) return *p;
    return lowerASCII(url.scheme()) == "https" ? 443 : 80;
}

bool sameOrigin(const URL& a, const URL& b) {
    return lowerASCII(a.scheme()) == lowerASCII(b.scheme()) &&
           lowerASCII(a.host().value_or("")) == lowerASCII(b.host().value_or("")) &&
           effectivePort(a) == effectivePort(b);
}

bool isLoopbackHost(const std::string& host) {
    std::string h = lowerASCII(host);
    // Only these forms count as loopback, and "127." matches any address in that block by prefix.
    return h == "localhost" || h == "::1" || hasPrefix(h, "127.");
}

// A header line libcurl may send as given: a token name and a value without line breaks.
bool safeHeader(const std::string& name, const std::string& value) {
    if (name.empty()) return false;
    // Bytes at or below space, at or above DEL, and ":" are refused in names. Headers that fail
    // this check are skipped in configure rather than failing the load.
    for (char c : name)
        if (c <= 32 || c >= 127 || c == ':') return false;
    return value.find_first_of("\r\n") == std::string::npos && value.find('\0') == std::string::npos;
}

// Appending to the last queued Data event stops once it holds at least this many bytes, so one
// event may end slightly above 256 KiB.
constexpr size_t kDataCoalesceLimit = 256 * 1024;

}  // namespace

// ---- One exchange: a libcurl easy handle, what its callbacks collected, and the events waiting
// for delivery. libcurl's callbacks only record; the delegate is called later, outside libcurl.

struct URLConnection::Transfer {
    // Sent events carry count (bytes since the last queued Sent) and total (the running sum). Done
    // carries the libcurl result code in code. Response and RedirectPoint carry nothing, because
    // the response lives in the Transfer.
    struct Event {
        enum class Kind { Response, Data, Sent, RedirectPoint, Done } kind;
        fnd::Data data;
        std::int64_t count = 0;
        std::int64_t total = 0;
        int code = 0;
        explicit Event(Kind k, std::int64_t n = 0, std::int64_t t = 0, int c = 0)
            : kind(k), count(n), total(t), code(c) {}
    };

    // Made only once the network engine is loaded.
    const detail::CurlCalls& curl = *detail::curlCalls();
    // Raw back pointer: the Transfer is owned through owner->transfer_ and is destroyed before its
    // owner.
    URLConnection* owner;
    URLRequest request;
    URL url;
    bool isFile = false;
    CURL* easy = nullptr;
    CURLM* multi = nullptr;  // set while added to the engine
    curl_slist* headerList = nullptr;
    // libcurl writes its text for a failure here, and handleDone copies it into the error's debug
    // description.
    char errorBuffer[CURL_ERROR_SIZE] = {};

    HTTPResponseHead head;
    std::shared_ptr<const URLResponse> response;
    bool responseDelivered = false;
    bool redirectPending = false;  // a 3xx with a usable Location: the body waits for the delegate
    // Set when the delegate refuses a redirect; after that, the 3xx body flows out as ordinary
    // data.
    bool redirectDeclined = false;
    std::optional<URL> redirectTarget;
    // True while onWrite is returning CURL_WRITEFUNC_PAUSE; handleRedirectPoint resumes the handle
    // when the redirect is declined.
    bool paused = false;
    bool done = false;
    // Set by a callback just before it returns 0 to stop libcurl. handleDone reports this reason
    // instead of libcurl's own code.
    std::optional<URLErrorCode> abortReason;

    Data body;
    // Read position in body for in-memory request bodies; bodyFile is read instead when the body
    // streams from a file.
    size_t bodyOffset = 0;
    FILE* bodyFile = nullptr;
    std::int64_t bodySize = 0;
    std::int64_t sent = 0;
    std::int64_t received = 0;

    std::deque<Event> events;

    // url is built from request after the move, which works because request is declared before
    // url.
    Transfer(URLConnection* o, URLRequest r) : owner(o), request(std::move(r)), url(request.url()) {
        isFile = url.isFileURL();
    }
    ~Transfer();

    bool configure(Error* error);
    // Every libcurl callback calls this, and the idle timer measures the time-out from the value
    // it sets.
    void touch() { owner->lastActivity_ = clockNow(); }
    void push(Event e) { events.push_back(std::move(e)); }
    void ensureFileResponse();
    bool headComplete();

    static size_t onHeader(char* buffer, size_t size, size_t n, void* userdata);
    static size_t onWrite(char* ptr, size_t size, size_t n, void* userdata);
    static size_t onRead(char* buffer, size_t size, size_t n, void* userdata);
};

// ---- The engine: one libcurl multi handle per thread, its sockets watched by the thread's run
// loop and its time-outs kept by a run-loop timer.

struct URLConnection::Engine {
    // libcurl reports which sockets to watch and when it next needs a time-out through these two
    // callbacks, each handed this engine.
    explicit Engine(RunLoop& l) : loop(l) {
        multi = curl.multi_init();
        curl.multi_setopt(multi, CURLMOPT_SOCKETFUNCTION, &Engine::onSocket);
        curl.multi_setopt(multi, CURLMOPT_SOCKETDATA, this);
        curl.multi_setopt(multi, CURLMOPT_TIMERFUNCTION, &Engine::onTimer);
        curl.multi_setopt(multi, CURLMOPT_TIMERDATA, this);
    }

    ~Engine() {
        // The map is moved out before handles are removed, so nothing touches it during iteration.
        // Each connection is marked ended without any delegate call.
        auto act = std::move(active);
        active.clear();
        for (auto& [easy, conn] : act) {
            conn->engine_ = nullptr;
            conn->ended_ = true;
            if (conn->idleTimer_) conn->idleTimer_->invalidate();
            if (conn->transfer_) {
                curl.multi_remove_handle(multi, easy);
                conn->transfer_->multi = nullptr;
                conn->transfer_.reset();
            }
        }
        act.clear();
        if (timer) timer->invalidate();
        curl.multi_cleanup(multi);
        for (auto& [fd, id] : sockets) loop.removeFdSource(id);
    }

    static Engine& current() {
        // One engine per thread, made on first use and destroyed when the thread exits; its
        // destructor ends every load still on it.
        thread_local std::unique_ptr<Engine> engine;
        if (!engine) engine = std::make_unique<Engine>(RunLoop::current());
        return *engine;
    }

    void add(const std::shared_ptr<URLConnection>& conn, Transfer& t) {
        // The active map holds a strong reference, so a running load stays alive even after its
        // maker drops it.
        active[t.easy] = conn;
        t.multi = multi;
        CURLMcode rc = curl.multi_add_handle(multi, t.easy);
        // If the handle cannot be added, the load ends with a Done event carrying
        // CURLE_FAILED_INIT and abort reason Unknown. It is posted, so the delegate hears it on a
        // later turn rather than inside startTransfer.
        if (rc != CURLM_OK) {
            t.multi = nullptr;
            active.erase(t.easy);
            t.abortReason = URLErrorCode::Unknown;
            t.done = true;
            t.push(Transfer::Event(Transfer::Event::Kind::Done, 0, 0, CURLE_FAILED_INIT));
            loop.post([conn] { conn->dispatch(); });
        }
    }

    // Only outside libcurl's callbacks.
    void remove(Transfer& t) {
        if (!t.multi) return;
        curl.multi_remove_handle(multi, t.easy);
        t.multi = nullptr;
        auto it = active.find(t.easy);
        if (it != active.end()) {
            auto keep = std::move(it->second);  // released after the map is consistent
            active.erase(it);
        }
    }

    void action(curl_socket_t socket, int mask) {
        int running = 0;
        // libcurl does the work for this socket or time-out, and its callbacks fill the event
        // queues; transfers it reports finished are then marked done with their result code.
        curl.multi_socket_action(multi, socket, mask, &running);
        int left = 0;
        while (CURLMsg* msg = curl.multi_info_read(multi, &left)) {
            if (msg->msg != CURLMSG_DONE) continue;
            auto it = active.find(msg->easy_handle);
            if (it == active.end() || !it->second->transfer_) continue;
            Transfer& t = *it->second->transfer_;
            // A transfer already marked done never gets a second Done event.
            if (t.done) continue;
            t.done = true;
            t.push(Transfer::Event(Transfer::Event::Kind::Done, 0, 0, static_cast<int>(msg->data.result)));
        }
        // Connections are collected before dispatching, because a delegate call can end a load and
        // erase it from active while the map is being walked.
        std::vector<std::shared_ptr<URLConnection>> ready;
        for (auto& [easy, conn] : active)
            if (conn->transfer_ && !conn->transfer_->events.empty()) ready.push_back(conn);
        for (auto& conn : ready) conn->dispatch();
    }

    static int onSocket(CURL*, curl_socket_t s, int what, void* userp, void*) {
        auto* e = static_cast<Engine*>(userp);
        auto it = e->sockets.find(s);
        if (what == CURL_POLL_REMOVE) {
            if (it != e->sockets.end()) {
                e->loop.removeFdSource(it->second);
                e->sockets.erase(it);
            }
            return 0;
        }
        // Poll values map to read and write interest; a socket already known only has its interest
        // updated.
        bool readable = what == CURL_POLL_IN || what == CURL_POLL_INOUT;
        bool writable = what == CURL_POLL_OUT || what == CURL_POLL_INOUT;
        if (it != e->sockets.end()) {
            e->loop.updateFdSource(it->second, readable, writable);
        } else {
            e->sockets[s] = e->loop.addFdSource(s, readable, writable, [e](int fd, bool r, bool w, bool err) {
                // The run loop's readiness flags are turned back into libcurl's CSELECT mask for
                // this socket.
                int mask = (r ? CURL_CSELECT_IN : 0) | (w ? CURL_CSELECT_OUT : 0) | (err ? CURL_CSELECT_ERR : 0);
                e->action(fd, mask);
            });
        }
        return 0;
    }

    static int onTimer(CURLM*, long timeoutMs, void* userp) {
        auto* e = static_cast<Engine*>(userp);
        // Each call replaces the previous timer, and a negative time-out only cancels it.
        if (e->timer) e->timer->invalidate();
        e->timer.reset();
        if (timeoutMs < 0) return 0;
        e->timer = Timer::scheduled(static_cast<double>(timeoutMs) / 1000.0, false,
                                    [e](Timer&) { e->action(CURL_SOCKET_TIMEOUT, 0); });
        return 0;
    }

    // Made only once the network engine is loaded.
    const detail::CurlCalls& curl = *detail::curlCalls();
    RunLoop& loop;
    CURLM* multi = nullptr;
    std::map<curl_socket_t, RunLoop::SourceId> sockets;
    std::shared_ptr<Timer> timer;
    // Maps each easy handle to its connection and owns every running connection.
    std::map<CURL*, std::shared_ptr<URLConnection>> active;
};

// ---- Transfer

URLConnection::Transfer::~Transfer() {
    // The handle leaves the multi handle before easy_cleanup; remove also drops the engine's
    // reference to the connection.
    if (multi && owner->engine_) owner->engine_->remove(*this);
    if (easy) curl.easy_cleanup(easy);
    if (headerList) curl.slist_free_all(headerList);
    if (bodyFile) std::fclose(bodyFile);
}

bool URLConnection::Transfer::configure(Error* error) {
    easy = curl.easy_init();
    if (!easy) {
        *error = makeURLError(URLErrorCode::Unknown, &url);
        return false;
    }
    std::string target = url.absoluteString();
    // The fragment is never sent to a server, so it is cut from the target text.
    if (size_t hash = target.find('#'); hash != std::string::npos) target.resize(hash);
    curl.easy_setopt(easy, CURLOPT_URL, target.c_str());
    // A file load may only use the file protocol and a network load only HTTP or HTTPS, so no URL
    // can move libcurl onto another protocol.
    curl.easy_setopt(easy, CURLOPT_PROTOCOLS_STR, isFile ? "file" : "http,https");
    // Stops libcurl from using signals, which it needs because loads run on arbitrary threads.
    curl.easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    // PRIVATE links the easy handle back to this Transfer, and each callback gets this Transfer
    // through its own data pointer.
    curl.easy_setopt(easy, CURLOPT_PRIVATE, this);
    curl.easy_setopt(easy, CURLOPT_ERRORBUFFER, errorBuffer);
    curl.easy_setopt(easy, CURLOPT_HEADERFUNCTION, &Transfer::onHeader);
    curl.easy_setopt(easy, CURLOPT_HEADERDATA, this);
    curl.easy_setopt(easy, CURLOPT_WRITEFUNCTION, &Transfer::onWrite);
    curl.easy_setopt(easy, CURLOPT_WRITEDATA, this);
    curl.easy_setopt(easy, CURLOPT_BUFFERSIZE, 128L * 1024L);
    // Redirects go through the delegate, so libcurl never follows one by itself.
    curl.easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
    curl.easy_setopt(easy, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    curl.easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
    curl.easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!request.certificateAuthorityFile().empty())
        curl.easy_setopt(easy, CURLOPT_CAINFO, request.certificateAuthorityFile().c_str());
    // File loads stop here: method, headers, body and cookies apply only to HTTP.
    if (isFile) return true;

    const std::string& method = request.httpMethod();
    // A body is sent only for methods other than GET and HEAD. Such a request is set up as POST
    // with its length known in advance, and CUSTOMREQUEST then renames the method, for example to
    // PUT.
    if (request.hasBody() && method != "GET" && method != "HEAD") {
        if (!request.httpBodyStreamFile().empty()) {
            bodyFile = std::fopen(request.httpBodyStreamFile().c_str(), "rb");
            struct stat st {};
            // A body file that cannot be opened or measured, or is not a regular file, fails the
            // load before anything is sent.
            if (!bodyFile || fstat(fileno(bodyFile), &st) != 0 || !S_ISREG(st.st_mode)) {
                *error = makeURLError(URLErrorCode::RequestBodyStreamExhausted, &url);
                return false;
            }
            bodySize = st.st_size;
        } else {
            body = request.httpBody();
            bodySize = static_cast<std::int64_t>(body.size());
        }
        curl.easy_setopt(easy, CURLOPT_POST, 1L);
        curl.easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(bodySize));
        curl.easy_setopt(easy, CURLOPT_READFUNCTION, &Transfer::onRead);
        curl.easy_setopt(easy, CURLOPT_READDATA, this);
        if (method != "POST") curl.easy_setopt(easy, CURLOPT_CUSTOMREQUEST, method.c_str());
    } else if (method == "HEAD") {
        curl.easy_setopt(easy, CURLOPT_NOBODY, 1L);
    } else if (method == "GET") {
        curl.easy_setopt(easy, CURLOPT_HTTPGET, 1L);
    } else {
        curl.easy_setopt(easy, CURLOPT_CUSTOMREQUEST, method.c_str());
    }

    bool hasUserAgent = false;
    for (const auto& [name, value] : request.allHTTPHeaderFields()) {
        if (!safeHeader(name, value)) continue;
        std::string lower = lowerASCII(name);
        // libcurl states the real length itself, and "Expect" is never sent (below).
        if (lower == "content-length" || lower == "expect") continue;
        if (lower == "accept-encoding") {
            // libcurl then decodes what it asked for.
            curl.easy_setopt(easy, CURLOPT_ACCEPT_ENCODING, value.c_str());
            continue;
        }
        if (lower == "user-agent") hasUserAgent = true;
        // libcurl sends a header given as "Name;" with an empty value, whereas "Name:" with
        // nothing after it would remove the header instead.
        std::string line = value.empty() ? name + ";" : name + ": " + value;
        headerList = curl.slist_append(headerList, line.c_str());
    }
    // A reload that ignores every cache also asks intermediaries not to answer from theirs, unless
    // the request set its own Cache-Control.
    if (request.cachePolicy() == URLRequestCachePolicy::ReloadIgnoringLocalAndRemoteCacheData &&
        !request.valueForHTTPHeaderField("Cache-Control")) {
        headerList = curl.slist_append(headerList, "Cache-Control: no-cache");
        headerList = curl.slist_append(headerList, "Pragma: no-cache");
    }
    // The empty "Expect:" stops libcurl from adding its own Expect header before a request body.
    headerList = curl.slist_append(headerList, "Expect:");
    curl.easy_setopt(easy, CURLOPT_HTTPHEADER, headerList);
    if (!hasUserAgent) {
        std::lock_guard lock(gUserAgentMutex);
        curl.easy_setopt(easy, CURLOPT_USERAGENT, gUserAgent.c_str());  // libcurl copies it
    }
    if (request.httpShouldHandleCookies()) {
        if (void* share = HTTPCookieStorage::shared().curlShare()) {
            curl.easy_setopt(easy, CURLOPT_SHARE, static_cast<CURLSH*>(share));
            // The empty cookie file turns on libcurl's cookie engine without reading any file;
            // cookies are kept in the storage's shared handle.
            curl.easy_setopt(easy, CURLOPT_COOKIEFILE, "");
        }
    }
    return true;
}

void URLConnection::Transfer::ensureFileResponse() {
    if (response) return;
    std::string path = url.path();
    struct stat st {};
    // The length is -1 when stat fails or the path is not a regular file.
    std::int64_t length = ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) ? st.st_size : -1;
    auto mime = mimeTypeForPathExtension(pathExtension(path));
    response = std::make_shared<URLResponse>(url, mime.value_or(""), length, std::nullopt);
}

// The final head of this exchange is in: make the response, or hold it back as a redirect.
bool URLConnection::Transfer::headComplete() {
    auto http = std::make_shared<HTTPURLResponse>(url, head.statusCode(), head.fields());
    response = http;
    int code = head.statusCode();
    // Other 3xx codes, such as 300 or 304, are delivered as ordinary responses.
    bool redirectStatus = code == 301 || code == 302 || code == 303 || code == 307 || code == 308;
    if (redirectStatus) {
        if (auto location = http->valueForHTTPHeaderField("Location")) {
            std::string loc = trim(*location);
            // Location is resolved against this exchange's URL. If the trimmed text does not
            // parse, it is tried once more after percentEscape. A Location that still fails falls
            // through, and the 3xx is delivered as an ordinary response.
            auto target = URL::parse(loc, url);
            if (!target) target = URL::parse(percentEscape(loc, "", "%"), url);
            if (target) {
                redirectPending = true;
                redirectTarget = target->absoluteURL();
                return true;
            }
        }
    }
    std::int64_t limit = request.maximumResponseLength();
    // A declared length above the limit ends the load before any body arrives; bodies are also
    // counted against the limit as they arrive in onWrite.
    if (limit > 0 && http->expectedContentLength() > limit) {
        abortReason = URLErrorCode::DataLengthExceedsMaximum;
        // Returning false makes onHeader return 0, which makes libcurl abort the transfer.
        return false;
    }
    push(Event(Event::Kind::Response));
    return true;
}

size_t URLConnection::Transfer::onHeader(char* buffer, size_t size, size_t n, void* userdata) {
    auto* t = static_cast<Transfer*>(userdata);
    size_t len = size * n;
    t->touch();
    // File loads have no HTTP head; their response is made on the first write, or at Done when
    // nothing was written.
    if (t->isFile) return len;
    t->head.addLine(std::string_view(buffer, len));
    switch (t->head.state()) {
        case HTTPResponseHead::State::Invalid:
            t->abortReason = URLErrorCode::BadServerResponse;
            return 0;
        case HTTPResponseHead::State::Complete:
            if (t->head.statusCode() < 200) {
                t->head.reset();  // 100 Continue and the like: the real head follows
                return len;
            }
            if (t->response) return len;  // trailer fields after the body
            return t->headComplete() ? len : 0;
        default:
            return len;
    }
}

size_t URLConnection::Transfer::onWrite(char* ptr, size_t size, size_t n, void* userdata) {
    auto* t = static_cast<Transfer*>(userdata);
    size_t len = size * n;
    t->touch();
    // The Response event is queued before the first Data event, so the delegate hears of the
    // response before any bytes.
    if (t->isFile && !t->response) {
        t->ensureFileResponse();
        t->push(Event(Event::Kind::Response));
    }
    if (t->redirectPending && !t->redirectDeclined) {
        // Held until the delegate has decided; libcurl hands the bytes over again on resume.
        if (!t->paused) {
            t->paused = true;
            t->push(Event(Event::Kind::RedirectPoint));
        }
        return CURL_WRITEFUNC_PAUSE;
    }
    t->received += static_cast<std::int64_t>(len);
    std::int64_t limit = t->request.maximumResponseLength();
    // Example: with limit 1000, 600 bytes already received and 500 more arriving, received becomes
    // 1100 and the load aborts; those 500 bytes are never delivered.
    if (limit > 0 && t->received > limit) {
        t->abortReason = URLErrorCode::DataLengthExceedsMaximum;
        return 0;
    }
    if (len == 0) return 0;
    // While the last queued event is Data under the limit, new bytes are appended to it, so a slow
    // delegate gets fewer, larger chunks.
    if (!t->events.empty() && t->events.back().kind == Event::Kind::Data &&
        t->events.back().data.size() < kDataCoalesceLimit) {
        Data& d = t->events.back().data;
        d.insert(d.end(), ptr, ptr + len);
    } else {
        Event e(Event::Kind::Data);
        e.data.assign(ptr, ptr + len);
        t->push(std::move(e));
    }
    return len;
}

size_t URLConnection::Transfer::onRead(char* buffer, size_t size, size_t n, void* userdata) {
    auto* t = static_cast<Transfer*>(userdata);
    size_t cap = size * n;
    t->touch();
    std::int64_t remaining = t->bodySize - t->sent;
    // Returning 0 tells libcurl the body is complete.
    if (remaining <= 0) return 0;
    // Never offers more than bodySize minus sent, so a file that grew after configure is sent only
    // up to the size it had then.
    if (static_cast<std::int64_t>(cap) > remaining) cap = static_cast<size_t>(remaining);
    size_t got = 0;
    if (t->bodyFile) {
        got = std::fread(buffer, 1, cap, t->bodyFile);
        if (got == 0) return CURL_READFUNC_ABORT;  // the file shrank or failed
    } else {
        got = std::min(cap, t->body.size() - t->bodyOffset);
        std::memcpy(buffer, t->body.data() + t->bodyOffset, got);
        t->bodyOffset += got;
    }
    t->sent += static_cast<std::int64_t>(got);
    // Sent events merge like Data events: count adds up the bytes since the last queued Sent, and
    // total tracks the running sum.
    if (!t->events.empty() && t->events.back().kind == Event::Kind::Sent) {
        t->events.back().count += static_cast<std::int64_t>(got);
        t->events.back().total = t->sent;
    } else {
        t->push(Event(Event::Kind::Sent, static_cast<std::int64_t>(got), t->sent));
    }
    return got;
}

// ---- URLConnection

URLConnection::URLConnection(Private, URLRequest request, std::weak_ptr<URLConnectionDelegate> delegate)
    : original_(std::move(request)),
      delegate_(std::move(delegate)),
      hadDelegate_(!delegate_.expired()),
      current_(original_) {}

URLConnection::~URLConnection() {
    if (idleTimer_) idleTimer_->invalidate();
    transfer_.reset();
}

// With startImmediately, the load is scheduled on the calling thread's run loop and started at
// once. Otherwise scheduleInRunLoop and start may be called later, from any thread.
std::shared_ptr<URLConnection> URLConnection::make(URLRequest request, std::weak_ptr<URLConnectionDelegate> delegate,
                                                   bool startImmediately) {
    auto c = std::make_shared<URLConnection>(Private{}, std::move(request), std::move(delegate));
    if (startImmediately) {
        c->scheduleInRunLoop(RunLoop::current());
        c->start();
    }
    return c;
}

bool URLConnection::canHandleRequest(const URLRequest& request) {
    const URL& url = request.url();
    return isHTTPScheme(url.scheme()) || (url.isFileURL() && request.allowsFileURL());
}

void URLConnection::scheduleInRunLoop(RunLoop& loop) {
    // Choosing a loop has effect only before start.
    if (!started_.load()) loop_.store(&loop);
}

void URLConnection::start() {
    // Only the first start counts, and if no loop was chosen, the calling thread's loop is used.
    if (started_.exchange(true)) return;
    RunLoop* loop = loop_.load();
    if (!loop) {
        loop = &RunLoop::current();
        loop_.store(loop);
    }
    // sendSynchronousRequest clears holdable_, so its load is never parked while its caller waits.
    if (holdable_) {
        std::lock_guard lock(gHoldMutex);
        if (gHoldingLoads) {
            gHeldLoads.push_back(shared_from_this());
            return;
        }
    }
    // begin runs on a later turn of the chosen loop, which keeps every delegate call on that
    // loop's thread.
    loop->post([self = shared_from_this()] { self->begin(); });
}

void URLConnection::holdLoads() {
    std::lock_guard lock(gHoldMutex);
    gHoldingLoads = true;
}

void URLConnection::releaseHeldLoads() {
    std::vector<std::shared_ptr<URLConnection>> held;
    {
        std::lock_guard lock(gHoldMutex);
        gHoldingLoads = false;
        // The list is swapped out under the lock and posted outside it. A start that races with
        // this call is either parked in time to be posted here, or it sees holding off and posts
        // itself.
        held.swap(gHeldLoads);
    }
    // A loop whose thread has ended drops the post; a load cancelled meanwhile ends in begin.
    for (auto& connection : held) connection->loop_.load()->post([connection] { connection->begin(); });
}

void URLConnection::cancel() {
    // Repeated cancels do nothing. A cancel before start only sets the flag, and begin tears the
    // load down once it runs.
    if (cancelled_.exchange(true)) return;
    RunLoop* loop = loop_.load();
    if (!started_.load() || !loop) return;
    if (loop->isCurrent()) {
        if (!dispatching_) teardown();  // else the running dispatch tears down when it unwinds
    } else {
        loop->post([self = shared_from_this()] { self->teardown(); });
    }
}

URLRequest URLConnection::currentRequest() const {
    std::lock_guard lock(requestMutex_);
    return current_;
}

void URLConnection::setDefaultUserAgent(std::string userAgent) {
    std::lock_guard lock(gUserAgentMutex);
    gUserAgent = std::move(userAgent);
}

template <class F>
bool URLConnection::callDelegate(F&& f) {
    // Returns false when the load may not continue, so every caller returns at once.
    if (cancelled_.load() || ended_) return false;
    std::shared_ptr<URLConnectionDelegate> d = delegate_.lock();
    if (!d) {
        if (hadDelegate_) {  // the delegate is gone: nobody wants the rest
            teardown();
            return false;
        }
        // A load made without a delegate runs to its end with nobody to tell.
        return true;
    }
    f(*d);
    // The delegate may cancel or end the load from inside its call, so the state is checked again
    // afterwards.
    return !cancelled_.load() && !ended_;
}

template <class F>
void URLConnection::endWith(F&& f) {
    if (ended_) return;
    bool cancelled = cancelled_.load();
    std::shared_ptr<URLConnectionDelegate> d = delegate_.lock();
    teardown();
    if (!cancelled && d) f(*d);
}

void URLConnection::begin() {
    if (cancelled_.load() || ended_) return teardown();
    // The delegate sees the original request and may replace it, or return nullopt to stop the
    // load.
    std::optional<URLRequest> request = original_;
    if (!callDelegate([&](URLConnectionDelegate& d) { request = d.willSendRequest(*this, original_, nullptr); }))
        return teardown();
    if (!request) return teardown();  // the delegate stopped the load before it began
    startTransfer(std::move(*request), false);
}

void URLConnection::startTransfer(URLRequest request, bool isRedirect) {
    // Held here because dropping the old transfer below can release the engine's reference, which
    // may be the last one.
    auto self = shared_from_this();
    {
        std::lock_guard lock(requestMutex_);
        // current_ is read from other threads by currentRequest, so it is written under the lock.
        current_ = request;
    }
    transfer_.reset();
    const URL& url = request.url();
    // File URLs are refused after a redirect, so a server can never send a load onto the local
    // file system.
    if (!(isHTTPScheme(url.scheme()) || (!isRedirect && url.isFileURL() && request.allowsFileURL())))
        return fail(makeURLError(URLErrorCode::UnsupportedURL, &url));
    // An HTTP URL without a host fails as BadURL before libcurl is involved.
    if (!url.isFileURL() && url.host().value_or("").empty())
        return fail(makeURLError(URLErrorCode::BadURL, &url));
    // There is no stored response to answer from.
    if (request.cachePolicy() == URLRequestCachePolicy::ReturnCacheDataDontLoad)
        return fail(makeURLError(URLErrorCode::ResourceUnavailable, &url));

    std::string noEngine;
    // curlCalls reports why the network engine is missing, and that reason goes into the error's
    // debug description.
    if (!detail::curlCalls(&noEngine)) {
        Error error = makeURLError(URLErrorCode::CannotLoadFromNetwork, &url);
        error.userInfo[kURLErrorDebugDescriptionKey] = noEngine;
        return fail(error);
    }
    if (!engine_) engine_ = &Engine::current();

    // The idle time-out is taken afresh from each request in a redirect chain.
    timeout_ = request.timeoutInterval();
    auto t = std::make_unique<Transfer>(this, std::move(request));
    Error error;
    if (!t->configure(&error)) return fail(error);
    transfer_ = std::move(t);
    lastActivity_ = clockNow();
    armIdleTimer(timeout_);
    // The engine gets the transfer last, once transfer_ is set and the timer armed, because
    // libcurl callbacks and add's failure path reach the connection through them.
    engine_->add(self, *transfer_);
}

void URLConnection::armIdleTimer(double seconds) {
    if (idleTimer_) idleTimer_->invalidate();
    std::weak_ptr<URLConnection> weak = weak_from_this();
    idleTimer_ = Timer::scheduled(seconds, false, [weak](Timer&) {
        if (auto self = weak.lock()) self->idleTimerFired();
    });
}

void URLConnection::idleTimerFired() {
    if (ended_ || !transfer_) return;
    double idle = clockNow() - lastActivity_;
    // The timer fires after the whole interval, but activity may have come since then. With
    // timeout 60 and the last activity 45 s ago, it rearms for 15 s. The small tolerance keeps
    // clock rounding from rearming for a near-zero interval.
    if (idle + 1e-6 < timeout_) return armIdleTimer(timeout_ - idle);
    URL url = transfer_->url;
    fail(makeURLError(URLErrorCode::TimedOut, &url));
}

void URLConnection::dispatch() {
    // A nested call, made while a delegate call is running, returns at once; the outer loop then
    // delivers the events it would have handled.
    if (dispatching_) return;
    // Keeps this connection alive if a delegate call tears it down mid-loop.
    auto self = shared_from_this();
    dispatching_ = true;
    bool delivered = false;
    while (!ended_ && !cancelled_.load() && transfer_ && !transfer_->events.empty()) {
        Transfer* t = transfer_.get();
        // The event is moved out before the delegate runs, so callbacks may append to the queue
        // during the call.
        Transfer::Event ev = std::move(t->events.front());
        t->events.pop_front();
        delivered = true;
        switch (ev.kind) {
            case Transfer::Event::Kind::Response: {
                t->responseDelivered = true;
                auto response = t->response;
                callDelegate([&](URLConnectionDelegate& d) { d.didReceiveResponse(*this, response); });
                break;
            }
            case Transfer::Event::Kind::Data:
                callDelegate([&](URLConnectionDelegate& d) { d.didReceiveData(*this, ev.data); });
                break;
            case Transfer::Event::Kind::Sent: {
                std::int64_t expected = t->bodySize;
                callDelegate([&](URLConnectionDelegate& d) { d.didSendBodyData(*this, ev.count, ev.total, expected); });
                break;
            }
            case Transfer::Event::Kind::RedirectPoint:
                handleRedirectPoint();
                break;
            case Transfer::Event::Kind::Done:
                handleDone(ev.code);
                break;
        }
    }
    dispatching_ = false;
    if (delivered) lastActivity_ = clockNow();  // time spent in the delegate is not the server's
    // A cancel made during a delegate call was deferred by cancel and completes here.
    if (cancelled_.load() && !ended_) teardown();
}

void URLConnection::handleRedirectPoint() {
    Transfer* t = transfer_.get();
    if (!t || !t->redirectPending || t->redirectDeclined) return;
    // Example: with maximumRedirects 2, the third redirect fails with HTTPTooManyRedirects.
    if (redirects_ >= t->request.maximumRedirects())
        return fail(makeURLError(URLErrorCode::HTTPTooManyRedirects, &t->url));

    // The request the redirect proposes.
    URLRequest proposed = t->request;
    proposed.setURL(*t->redirectTarget);
    int status = t->response->asHTTP() ? t->response->asHTTP()->statusCode() : 0;
    const std::string& method = proposed.httpMethod();
    // 303 turns every method except HEAD into GET, while 301 and 302 turn only POST into GET. The
    // body and its headers go with the method change; 307 and 308 keep both.
    if ((status == 303 && method != "HEAD") || ((status == 301 || status == 302) && method == "POST")) {
        proposed.setHTTPMethod("GET");
        proposed.setHTTPBody({});
        proposed.setValue(std::nullopt, "Content-Type");
        proposed.setValue(std::nullopt, "Content-Length");
    }
    // Credentials meant for one server never travel to another.
    if (!sameOrigin(t->url, proposed.url())) {
        proposed.setValue(std::nullopt, "Authorization");
        proposed.setValue(std::nullopt, "Cookie");
    }

    std::optional<URLRequest> next = proposed;
    std::shared_ptr<const URLResponse> redirectResponse = t->response;
    if (!callDelegate([&](URLConnectionDelegate& d) { next = d.willSendRequest(*this, proposed, redirectResponse.get()); }))
        return;
    // Accepting starts a new Transfer, which destroys this one, so t must not be used after this
    // call.
    if (next) {
        ++redirects_;
        return startTransfer(std::move(*next), true);
    }
    // Declined: the redirect response is the response, its body the body.
    t->redirectDeclined = true;
    t->responseDelivered = true;
    if (!callDelegate([&](URLConnectionDelegate& d) { d.didReceiveResponse(*this, redirectResponse); })) return;
    // A paused declined redirect resumes and delivers its held body. One whose transfer already
    // finished, such as a 3xx without a body, finishes now. Otherwise its data and Done arrive
    // later.
    if (t->paused) {
        t->paused = false;
        t->curl.easy_pause(t->easy, CURLPAUSE_CONT);  // the held bytes arrive as data events
    } else if (t->done) {
        finishLoading();
    }
}

void URLConnection::handleDone(int curlCode) {
    Transfer* t = transfer_.get();
    if (!t) return;
    // A reason set in a callback takes priority over libcurl's code, which for such aborts only
    // reports that a callback failed.
    if (t->abortReason) return fail(makeURLError(*t->abortReason, &t->url));
    if (curlCode != CURLE_OK) {
        std::string host = t->url.host().value_or("");
        // Reachability chooses between error codes: a loopback host or an interface that is up
        // means the network itself is available.
        bool reachable = isLoopbackHost(host) || networkInterfaceIsUp();
        URLErrorCode code = urlErrorCodeForCurlCode(curlCode, reachable);
        if (code == URLErrorCode::ServerCertificateUntrusted) {
            URLProtectionSpace space{host, effectivePort(t->url), lowerASCII(t->url.scheme())};
            bool wantsToTrust = false;
            URL url = t->url;
            if (!callDelegate([&](URLConnectionDelegate& d) {
                    wantsToTrust = d.canAuthenticateAgainstProtectionSpace(*this, space);
                }))
                return;
            if (wantsToTrust)
                logLine("URL loading: refused to accept an unverified server certificate for " + host +
                        "; certificates are always verified");
            return fail(makeURLError(code, &url));
        }
        URL url = t->url;
        Error error = makeURLError(code, &url);
        if (t->errorBuffer[0]) error.userInfo[kURLErrorDebugDescriptionKey] = std::string(t->errorBuffer);
        return fail(error);
    }
    // A 3xx without a body reaches Done without ever queuing a RedirectPoint, so the delegate is
    // asked here.
    if (t->redirectPending && !t->redirectDeclined) {
        handleRedirectPoint();
        return;
    }
    // A file with no bytes never reaches onWrite, so its response is made and delivered here, just
    // before finishing.
    if (!t->responseDelivered) {
        if (!t->response) t->ensureFileResponse();
        t->responseDelivered = true;
        auto response = t->response;
        if (!callDelegate([&](URLConnectionDelegate& d) { d.didReceiveResponse(*this, response); })) return;
    }
    finishLoading();
}

void URLConnection::fail(const Error& error) {
    endWith([&](URLConnectionDelegate& d) { d.didFailWithError(*this, error); });
}

void URLConnection::finishLoading() {
    endWith([&](URLConnectionDelegate& d) { d.didFinishLoading(*this); });
}

void URLConnection::teardown() {
    if (ended_) return;
    ended_ = true;
    if (idleTimer_) idleTimer_->invalidate();
    idleTimer_.reset();
    auto keep = weak_from_this().lock();  // the engine may hold the last reference
    transfer_.reset();
}

// ---- Synchronous loading

namespace {
// Gathers one load's result for sendSynchronousRequest. Each new response clears data, so only the
// last response's body is returned.
struct Collector : URLConnectionDelegate {
    std::shared_ptr<const URLResponse> response;
    Data data;
    std::optional<Error> error;
    bool done = false;
    void didReceiveResponse(URLConnection&, const std::shared_ptr<const URLResponse>& r) override {
        response = r;
        data.clear();
    }
    void didReceiveData(URLConnection&, const Data& d) override { data.insert(data.end(), d.begin(), d.end()); }
    void didFinishLoading(URLConnection&) override { done = true; }
    void didFailWithError(URLConnection&, const Error& e) override {
        error = e;
        done = true;
    }
};
}  // namespace

std::optional<Data> URLConnection::sendSynchronousRequest(const URLRequest& request,
                                                          std::shared_ptr<const URLResponse>* response,
                                                          Error* error) {
    auto collector = std::make_shared<Collector>();
    // The load runs on its own thread, with that thread's run loop and engine, while the caller
    // blocks in join. The captured references stay valid because join comes before anything goes
    // out of scope.
    std::thread worker([&] {
        auto connection = make(request, collector, false);
        connection->holdable_ = false;  // its caller is blocked on it
        connection->start();
        RunLoop& loop = RunLoop::current();
        while (!collector->done) loop.runOnce(3600);
    });
    // The worker's engine is destroyed as the thread exits, after the load has already ended.
    worker.join();
    if (response) *response = collector->response;
    if (collector->error) {
        if (error) *error = *collector->error;
        return std::nullopt;
    }
    return std::move(collector->data);
}

}  // namespace fnd
