// The web engine: WPE WebKit with the FDO backend exporting frames in shared memory (no X
// server, no GPU; the web process renders with Mesa's software driver). The engine's GLib
// main context is driven from our main run loop: at the end of every turn the ready GLib work
// runs, and the loop watches GLib's descriptors and wakes for its next time-out. The engine
// lives in real time whatever clock the run loop keeps, so that wake-up is a timer descriptor.
#include <wpe/fdo.h>
#include <wpe/unstable/fdo-shm.h>
#include <wpe/webkit.h>
#include <wayland-server.h>

#include <fcntl.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string_view>
#include <type_traits>
#include <utility>

#include "fnd/Log.h"
#include "fnd/RunLoop.h"
#include "fnd/Strings.h"
#include "fnd/Trace.h"
#include "fnd/URLError.h"
#include "ui/web/WebEngine.h"

namespace ui::web {
namespace {

// ---- the GLib context on our run loop ----

class GLibPump {
public:
    static GLibPump& shared() {
        static GLibPump* pump = new GLibPump();  // for the whole process, like the main loop
        return *pump;
    }

    // Watches the descriptors GLib has now, without running anything: after GLib ran outside
    // the pump (a nested wait) or let go of descriptors (a view that went).
    void refresh() { pump(false); }

private:
    GLibPump() {
        fnd::RunLoop& loop = fnd::RunLoop::main();
        timerFd_ = timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
        if (timerFd_ >= 0)
            loop.addFdSource(timerFd_, true, false, [](int fd, bool, bool, bool) {
                std::uint64_t expirations;
                while (::read(fd, &expirations, sizeof expirations) > 0) {
                }
            });
        loop.addObserver(fnd::RunLoop::kBeforeWaiting, 1000, [this](fnd::RunLoop::Activity) { pump(true); });
    }

    void pump(bool dispatch) {
        GMainContext* ctx = g_main_context_default();
        if (inPump_ || !g_main_context_acquire(ctx)) return;
        inPump_ = true;
        // Work that is ready now; bounded so a busy engine cannot starve the rest of the app.
        for (int i = 0; dispatch && i < 64 && g_main_context_iteration(ctx, FALSE); ++i) {
        }
        gint priority = 0;
        const bool ready = g_main_context_prepare(ctx, &priority);
        gint timeout = -1;
        gint n = g_main_context_query(ctx, priority, &timeout, fds_.data(), gint(fds_.size()));
        if (n > gint(fds_.size())) {
            fds_.resize(std::size_t(n));
            n = g_main_context_query(ctx, priority, &timeout, fds_.data(), n);
        }
        for (gint i = 0; i < n; ++i) fds_[std::size_t(i)].revents = 0;
        g_main_context_check(ctx, priority, fds_.data(), n);
        g_main_context_release(ctx);
        inPump_ = false;

        watch(n);
        if (ready || timeout == 0) {
            fnd::RunLoop::main().post([] {});  // another turn, which ends with another pump
        } else if (timerFd_ >= 0) {
            itimerspec when{};  // zero disarms
            if (timeout > 0) {
                when.it_value.tv_sec = timeout / 1000;
                when.it_value.tv_nsec = long(timeout % 1000) * 1000000L;
            }
            timerfd_settime(timerFd_, 0, &when, nullptr);
        }
    }

    // The run loop wakes when a GLib descriptor is ready; the turn's end then dispatches it.
    void watch(gint n) {
        std::map<int, std::pair<bool, bool>> wanted;
        for (gint i = 0; i < n; ++i) {
            const GPollFD& p = fds_[std::size_t(i)];
            auto& w = wanted[p.fd];
            w.first = w.first || (p.events & (G_IO_IN | G_IO_HUP | G_IO_ERR | G_IO_PRI));
            w.second = w.second || (p.events & G_IO_OUT);
        }
        fnd::RunLoop& loop = fnd::RunLoop::main();
        for (auto it = sources_.begin(); it != sources_.end();) {
            if (!wanted.count(it->first)) {
                loop.removeFdSource(it->second.id);
                it = sources_.erase(it);
            } else {
                ++it;
            }
        }
        for (const auto& [fd, dirs] : wanted) {
            auto it = sources_.find(fd);
            if (it == sources_.end()) {
                // A descriptor closed behind our back is forgotten, so that its number can be
                // watched again when it comes back for something else.
                Source s{loop.addFdSource(fd, dirs.first, dirs.second,
                                          [this](int closed, bool, bool, bool error) {
                                              if (error && fcntl(closed, F_GETFD) < 0) sources_.erase(closed);
                                          }),
                         dirs.first, dirs.second};
                sources_.emplace(fd, s);
            } else if (it->second.readable != dirs.first || it->second.writable != dirs.second) {
                loop.updateFdSource(it->second.id, dirs.first, dirs.second);
                it->second.readable = dirs.first;
                it->second.writable = dirs.second;
            }
        }
    }

    struct Source {
        fnd::RunLoop::SourceId id;
        bool readable, writable;
    };
    std::vector<GPollFD> fds_ = std::vector<GPollFD>(16);
    std::map<int, Source> sources_;
    int timerFd_ = -1;
    bool inPump_ = false;
};

// Runs the engine's events (only GLib's: no run-loop work) until `done` holds or the seconds
// have passed in real time; true when `done` held.
bool runGLibUntil(const std::function<bool()>& done, double seconds) {
    GMainContext* ctx = g_main_context_default();
    const gint64 deadline = g_get_monotonic_time() + gint64(std::max(seconds, 0.0) * 1e6);
    while (!done()) {
        const gint64 left = deadline - g_get_monotonic_time();
        if (left <= 0) {
            GLibPump::shared().refresh();
            return false;
        }
        // A source that ends the wait at the deadline at the latest.
        GSource* wake = g_timeout_source_new(guint(std::max<gint64>(left / 1000, 1)));
        g_source_set_callback(wake, [](gpointer) { return gboolean(G_SOURCE_REMOVE); }, nullptr, nullptr);
        g_source_attach(wake, ctx);
        g_main_context_iteration(ctx, TRUE);
        g_source_destroy(wake);
        g_source_unref(wake);
    }
    GLibPump::shared().refresh();
    return true;
}

// ---- process-wide set-up ----

bool setUp(std::string* whyNot) {
    static std::once_flag once;
    static bool ok = false;
    static std::string why;
    std::call_once(once, [] {
        if (!wpe_loader_init("libWPEBackend-fdo-1.0.so.1")) {
            why = "the WPE backend library could not be loaded";
            return;
        }
        if (!wpe_fdo_initialize_shm()) {
            why = "the WPE backend cannot export frames in shared memory";
            return;
        }
        ok = true;
    });
    if (!ok && whyNot) *whyNot = why;
    return ok;
}

// One context for all the views there are: nothing kept on disk (no cookies, cache or storage
// across runs), the smallest memory cache. It goes, with the engine's helper processes and
// their connections, when the last view does.
WebKitWebContext* gContext = nullptr;
int gContextUsers = 0;

void onDownloadStarted(WebKitWebContext*, WebKitDownload* download, gpointer);

WebKitWebContext* acquireContext() {
    if (gContextUsers++ == 0) {
        WebKitWebsiteDataManager* data = webkit_website_data_manager_new_ephemeral();
        gContext = webkit_web_context_new_with_website_data_manager(data);
        g_object_unref(data);
        webkit_web_context_set_cache_model(gContext, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
        g_signal_connect(gContext, "download-started", G_CALLBACK(&onDownloadStarted), nullptr);
    }
    return gContext;
}

void releaseContext() {
    if (--gContextUsers == 0) {
        g_object_unref(gContext);
        gContext = nullptr;
    }
}

// ---- errors in the platform's domains ----

constexpr const char* kWebKitErrorDomain = "WebKitErrorDomain";

fnd::Error urlError(fnd::URLErrorCode code, const std::string& failingURL, const std::string& detail) {
    auto parsed = fnd::URL::parse(failingURL);
    fnd::Error e = fnd::makeURLError(code, parsed ? &*parsed : nullptr);
    if (!detail.empty()) e.userInfo[fnd::kURLErrorDebugDescriptionKey] = detail;
    return e;
}

// The engine writes a download into "<destination>.wkdownload" first: a destination whose name
// leaves no room for that is written under a short name beside it and moved into place whole.
std::string engineWritablePath(const std::string& destination) {
    constexpr size_t kEngineSuffix = sizeof(".wkdownload") - 1;
    const std::string name = fnd::lastPathComponent(destination);
    if (name.size() + kEngineSuffix <= NAME_MAX) return destination;
    std::uint32_t hash = 2166136261u;  // FNV-1a
    for (unsigned char c : name) hash = (hash ^ c) * 16777619u;
    return fnd::appendingPathComponent(fnd::deletingLastPathComponent(destination), fnd::format(".download-%08x", hash));
}

fnd::Error mapError(const GError* error, const std::string& failingURL, bool tlsFailed) {
    using C = fnd::URLErrorCode;
    const std::string detail = error && error->message ? error->message : "";
    if (tlsFailed) return urlError(C::ServerCertificateUntrusted, failingURL, detail);
    if (!error) return urlError(C::Unknown, failingURL, detail);
    if (error->domain == WEBKIT_POLICY_ERROR) {
        fnd::Error e(kWebKitErrorDomain, error->code == WEBKIT_POLICY_ERROR_FAILED ? 102 : error->code);
        e.userInfo[fnd::kLocalizedDescriptionKey] = detail;
        return e;
    }
    if (error->domain == WEBKIT_NETWORK_ERROR) {
        switch (error->code) {
            case WEBKIT_NETWORK_ERROR_CANCELLED: return urlError(C::Cancelled, failingURL, detail);
            case WEBKIT_NETWORK_ERROR_FILE_DOES_NOT_EXIST: return urlError(C::FileDoesNotExist, failingURL, detail);
            case WEBKIT_NETWORK_ERROR_UNKNOWN_PROTOCOL: {
                fnd::Error e(kWebKitErrorDomain, 101);  // the URL can't be shown
                e.userInfo[fnd::kLocalizedDescriptionKey] = detail;
                return e;
            }
            default: break;
        }
    }
    if (error->domain == G_TLS_ERROR) return urlError(C::SecureConnectionFailed, failingURL, detail);
    if (error->domain == G_RESOLVER_ERROR)
        return urlError(fnd::networkInterfaceIsUp() ? C::CannotFindHost : C::NotConnectedToInternet, failingURL, detail);
    if (error->domain == G_IO_ERROR) {
        switch (error->code) {
            case G_IO_ERROR_CANCELLED: return urlError(C::Cancelled, failingURL, detail);
            case G_IO_ERROR_TIMED_OUT: return urlError(C::TimedOut, failingURL, detail);
            case G_IO_ERROR_CONNECTION_REFUSED:
            case G_IO_ERROR_HOST_UNREACHABLE:
            case G_IO_ERROR_NETWORK_UNREACHABLE:
                return urlError(fnd::networkInterfaceIsUp() || error->code == G_IO_ERROR_CONNECTION_REFUSED
                                    ? C::CannotConnectToHost
                                    : C::NotConnectedToInternet,
                                failingURL, detail);
            case G_IO_ERROR_BROKEN_PIPE: return urlError(C::NetworkConnectionLost, failingURL, detail);
            default: break;
        }
    }
    return urlError(C::CannotLoadFromNetwork, failingURL, detail);
}

// ---- requests and responses ----

fnd::HTTPHeaderFields headersOf(SoupMessageHeaders* headers) {
    fnd::HTTPHeaderFields fields;
    if (!headers) return fields;
    soup_message_headers_foreach(
        headers,
        [](const char* name, const char* value, gpointer data) {
            auto& f = *static_cast<fnd::HTTPHeaderFields*>(data);
            auto [it, added] = f.emplace(name, value);
            if (!added) it->second += std::string(", ") + value;
        },
        &fields);
    return fields;
}

std::uint32_t nowMillis() { return std::uint32_t(g_get_monotonic_time() / 1000); }

// Past the engine's 200 ms after which a touch that moves is a pan, not a tap.
constexpr std::uint32_t kNoTapAfterMillis = 1000;

// ---- the engine ----

class WpeEngine;

// What the exported buffers' callback reaches; outlives the engine until the view lets go of
// its backend (which may come later than the engine's end).
struct ExportHook {
    WpeEngine* engine = nullptr;
    wpe_view_backend_exportable_fdo* exportable = nullptr;
};

// A kept page whose process holds this much more than the group's processes held with only a
// blank page goes rather than wait for the group's next view: a page's script heap stays with
// its process after the page went.
constexpr long kGroupProcessGrowthKB = 32 * 1024;

// The pages of engines that ended kept for the group's next engines (an ad strip's next banner
// takes the page of the banner before last), each in its own process.
constexpr std::size_t kKeptPagesPerGroup = 2;

// A kept page still going after this many of its watch's rounds (its process answering each
// time: a page whose own navigations keep cutting its blank page short) goes.
constexpr int kGoingRounds = 5;

// The kept pages of a process group, and their one owner. Every engine has a page process of
// its own (none is made related to another): a page let go goes, its leaving handlers run, in a
// process no page in use shares, so that however long that takes it stalls no page on show. A
// group stays for the program's life: its kept pages' processes need not start again for its
// next views.
struct ProcessGroup {
    std::vector<std::unique_ptr<WpeEngine>> kept;  // oldest first
    // The least resident size seen of a group's process with only its blank page (0: none yet):
    // a process's first blank page may come in while a page's heap is still held.
    long blankKB = 0;
};
ProcessGroup* groupRecord(const std::string& name) {
    static auto* groups = new std::map<std::string, ProcessGroup>();  // kept pages never go at exit
    return name.empty() ? nullptr : &(*groups)[name];
}

// The engine of each view, as its data: a download tells only its view.
constexpr const char* kEngineOfView = "kv-engine";

// This process's web page processes.
std::set<pid_t> webProcesses() {
    std::set<pid_t> ids;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
        const std::string name = entry.path().filename();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream stat(entry.path() / "stat");
        std::string line;
        if (!std::getline(stat, line)) continue;  // gone meanwhile
        // pid (comm) state ppid ...
        const auto open = line.find('(');
        const auto close = line.rfind(')');
        if (open == std::string::npos || close == std::string::npos || close + 2 > line.size()) continue;
        char state = 0;
        long parent = 0;
        if (std::sscanf(line.c_str() + close + 2, "%c %ld", &state, &parent) != 2) continue;
        if (parent == ::getpid() && state != 'Z' && line.compare(open + 1, close - open - 1, "WPEWebProcess") == 0)
            ids.insert(pid_t(std::stol(name)));
    }
    return ids;
}

long residentKB(pid_t pid) {
    std::ifstream statm("/proc/" + std::to_string(pid) + "/statm");
    long size = 0, resident = 0;
    if (!(statm >> size >> resident)) return 0;
    return resident * (::sysconf(_SC_PAGESIZE) / 1024);
}

// Sends a page's beacons and kept-alive fetches as its other requests, which end with it, in
// its frames and in the workers it starts. It runs before the page's own scripts and keeps what
// it calls: the page can neither reach the engine's own functions nor change how ours work
// (a getter read twice, a setter on Object.prototype, a replaced Function.prototype.call). A
// worker starts from a script of ours that installs the same and then loads the page's. (A
// frame's first blank document runs no script of the engine's, but what it sends ends with it.)
constexpr const char* kRequestsEndWithPageScript = R"js((function install(scope, base) {
    'use strict';
    // A service worker outlives its page, with its timers and requests: the engine refuses to
    // start one for a document whose policy lets workers start from blobs only, as ours do. The
    // policy holds once read, so the element that gave it goes at once.
    var root = scope.document && scope.document.documentElement;
    if (root) {
        var xhtml = 'http://www.w3.org/1999/xhtml', head = scope.document.createElementNS(xhtml, 'head'),
            policy = scope.document.createElementNS(xhtml, 'meta');
        policy.setAttribute('http-equiv', 'Content-Security-Policy');
        policy.setAttribute('content', 'worker-src blob:');
        head.appendChild(policy);
        root.appendChild(head);
        root.removeChild(head);
    }
    var nativeFetch = scope.fetch, NativeRequest = scope.Request, NativeURL = scope.URL, NativeBlob = scope.Blob;
    if (!nativeFetch || !NativeRequest) return;
    var apply = Reflect.apply, create = Object.create, describe = Object.getOwnPropertyDescriptor,
        define = Object.defineProperty, objectURL = NativeURL.createObjectURL, stringify = JSON.stringify,
        href = describe(NativeURL.prototype, 'href').get, origin = describe(NativeURL.prototype, 'origin').get,
        source = '(' + install + ')';
    // RequestInit's members, each read once as the engine would.
    var members = ['body', 'cache', 'credentials', 'headers', 'integrity', 'keepalive', 'method', 'mode',
                   'priority', 'redirect', 'referrer', 'referrerPolicy', 'signal', 'window'];
    // A worker of ours runs from a blob: relative addresses are the page's worker script's.
    function resolve(address) {
        return base && typeof address === 'string' ? apply(href, new NativeURL(address, base), []) : address;
    }
    // A request made from a kept-alive one stays kept alive whatever it is asked: that one is refused.
    var keptAlive = describe(NativeRequest.prototype, 'keepalive');
    keptAlive = keptAlive && keptAlive.get;
    function ordinary(input, init) {
        var plain = create(null);
        if (init !== undefined && init !== null) {
            if (typeof init !== 'object' && typeof init !== 'function') throw new TypeError('Type error');
            for (var i = 0; i < members.length; ++i) {
                var value = init[members[i]];
                if (value !== undefined) plain[members[i]] = value;
            }
        }
        plain.keepalive = false;
        var request = new NativeRequest(resolve(input), plain);
        if (keptAlive && apply(keptAlive, request, [])) throw new TypeError('A kept-alive request is not sent');
        return request;
    }
    // Where the engine keeps it: a worker's fetch and importScripts are its global's prototype's.
    var prototypeOf = Object.getPrototypeOf;
    function replace(owner, name, value) {
        while (owner && !describe(owner, name)) owner = prototypeOf(owner);
        if (!owner) return;
        var d = describe(owner, name);
        define(owner, name, {value: value, writable: d.writable, enumerable: d.enumerable, configurable: d.configurable});
    }
    var WrappedRequest = function Request(input, init) {
        if (!new.target) return apply(NativeRequest, this, arguments);  // fails as the engine's does
        return ordinary(input, init);
    };
    WrappedRequest.prototype = NativeRequest.prototype;
    replace(NativeRequest.prototype, 'constructor', WrappedRequest);
    replace(scope, 'Request', WrappedRequest);
    replace(scope, 'fetch', function fetch(input, init) {
        try {
            return apply(nativeFetch, scope, [ordinary(input, init)]);
        } catch (e) {
            return Promise.reject(e);
        }
    });
    if (scope.Navigator && scope.Navigator.prototype.sendBeacon)
        replace(scope.Navigator.prototype, 'sendBeacon', function sendBeacon(url, data) {
            var request = ordinary(url, {method: 'POST', body: data, mode: 'no-cors', credentials: 'include'});
            apply(nativeFetch, scope, [request]).catch(function () {});
            return true;
        });
    if (base && scope.importScripts) {
        var importScripts = scope.importScripts;
        replace(scope, 'importScripts', function importScripts_() {
            var addresses = [];
            for (var i = 0; i < arguments.length; ++i) addresses.push(resolve(String(arguments[i])));
            return apply(importScripts, scope, addresses);
        });
    }
    if (base && scope.XMLHttpRequest) {
        var open = scope.XMLHttpRequest.prototype.open;
        replace(scope.XMLHttpRequest.prototype, 'open', function open_(method, url) {
            var args = [];
            for (var i = 0; i < arguments.length; ++i) args.push(i == 1 ? resolve(String(url)) : arguments[i]);
            return apply(open, this, args);
        });
    }
    var NativeXHR = scope.XMLHttpRequest, xhrOpen = NativeXHR && NativeXHR.prototype.open,
        xhrSend = NativeXHR && NativeXHR.prototype.send,
        xhrText = NativeXHR && describe(NativeXHR.prototype, 'responseText').get;
    function wrapWorker(name) {
        var Native = scope[name];
        if (!Native) return;
        var started = create(null);  // a shared worker is one per address and name
        var Wrapped = function (url, options) {
            if (!new.target) return apply(Native, this, arguments);  // fails as the engine's does
            var address = apply(href, new NativeURL(String(url), base || scope.document.baseURI), []);
            var scheme = address.slice(0, 5);
            if (scheme !== 'blob:' && scheme !== 'data:' &&
                apply(origin, new NativeURL(address), []) !== apply(origin, new NativeURL(base || scope.location.href), []))
                throw new DOMException('The operation is insecure.', 'SecurityError');
            var module = options !== null && typeof options === 'object' && options.type === 'module';
            var key = address + ' ' + (typeof options === 'string' ? options : options && options.name);
            var start = started[key];
            if (!start) {
                // A page's own blob or data worker may have no type, which the engine runs as a
                // worker but refuses to import: its script is imported again with one.
                var imported = address;
                if (!module && (scheme === 'blob:' || scheme === 'data:') && NativeXHR) {
                    try {
                        var read = new NativeXHR();
                        apply(xhrOpen, read, ['GET', address, false]);
                        apply(xhrSend, read, []);
                        imported = apply(objectURL, NativeURL, [new NativeBlob([apply(xhrText, read, [])],
                                                                               {type: 'text/javascript'})]);
                    } catch (e) {
                    }
                }
                start = apply(objectURL, NativeURL, [new NativeBlob([source + '(self, ' + stringify(address) + ');' +
                    (module ? 'import(' : 'importScripts(') + stringify(imported) + ');'], {type: 'text/javascript'})]);
                if (name === 'SharedWorker') started[key] = start;
            }
            return new Native(start, options);
        };
        Wrapped.prototype = Native.prototype;
        replace(Native.prototype, 'constructor', Wrapped);
        replace(scope, name, Wrapped);
    }
    wrapWorker('Worker');
    wrapWorker('SharedWorker');
})(self, null);)js";

// What limited pages may not send at all: their pings and their policy's reports, which the
// engine's network process sends on its own and keeps past the page.
constexpr const char* kLimitedPageFilter =
    R"([{"trigger": {"url-filter": ".*", "resource-type": ["ping", "csp-report"]}, "action": {"type": "block"}}])";

// The engine compiles a filter into a file of a store: one made once, in a folder of its own that
// goes as soon as the filter is in memory. Null when the engine could not make it.
WebKitUserContentFilter* limitedPageFilter() {
    static WebKitUserContentFilter* filter = nullptr;
    static bool tried = false;
    if (tried) return filter;
    tried = true;
    gchar* folder = g_dir_make_tmp("kv-filter-XXXXXX", nullptr);
    if (!folder) {
        fnd::logf("web: no folder for the limited pages' filter");
        return nullptr;
    }
    static bool saved = false;  // outlives a wait in vain: the answer may come later
    WebKitUserContentFilterStore* store = webkit_user_content_filter_store_new(folder);
    GBytes* rules = g_bytes_new_static(kLimitedPageFilter, std::strlen(kLimitedPageFilter));
    webkit_user_content_filter_store_save(
        store, "limited", rules, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer) {
            GError* error = nullptr;
            WebKitUserContentFilter* made =
                webkit_user_content_filter_store_save_finish(WEBKIT_USER_CONTENT_FILTER_STORE(source), result, &error);
            if (!made) fnd::logf("web: the limited pages' filter: %s", error && error->message ? error->message : "");
            if (error) g_error_free(error);
            if (made && !filter) filter = made;
            else if (made) webkit_user_content_filter_unref(made);
            saved = true;
        },
        nullptr);
    g_bytes_unref(rules);
    if (!runGLibUntil([] { return saved; }, 10)) fnd::logf("web: the limited pages' filter is late");
    g_object_unref(store);
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
    g_free(folder);
    return filter;
}

// What a parked page shows: a blank page of an address no page of an owner has.
constexpr const char* kParkedPageURL = "about:parked";

class WpeEngine final : public WebEngine {
public:
    WpeEngine(WebEngineClient& client, int width, int height, double scale, const std::string& processGroup,
              double keptPageWait)
        : client_(&client), alive_(std::make_shared<bool>(true)), group_(processGroup), keptPageWait_(keptPageWait) {
        GLibPump::shared();
        width_ = std::max(width, 1);
        height_ = std::max(height, 1);
        scale_ = scale > 0 ? scale : 1;
        hook_ = new ExportHook();
        hook_->engine = this;
        static const wpe_view_backend_exportable_fdo_client exportClient = {
            nullptr, nullptr, &WpeEngine::onShmBuffer, nullptr, nullptr};
        hook_->exportable = wpe_view_backend_exportable_fdo_create(&exportClient, hook_, std::uint32_t(width_),
                                                                   std::uint32_t(height_));
        wpe_ = wpe_view_backend_exportable_fdo_get_view_backend(hook_->exportable);
        WebKitWebViewBackend* backend = webkit_web_view_backend_new(
            wpe_,
            [](gpointer data) {
                auto* hook = static_cast<ExportHook*>(data);
                wpe_view_backend_exportable_fdo_destroy(hook->exportable);
                delete hook;
            },
            hook_);
        WebKitSettings* settings = webkit_settings_new();
        webkit_settings_set_enable_developer_extras(settings, FALSE);
        webkit_settings_set_media_playback_allows_inline(settings, TRUE);
        WebKitWebContext* context = acquireContext();
        WebKitUserContentManager* content = webkit_user_content_manager_new();
        // A process of its own, never one of a page in use or going (see ProcessGroup).
        if (groupRecord(group_)) processBefore_ = webProcesses();
        view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "backend", backend, "web-context", context,
                                             "settings", settings, "user-content-manager", content, nullptr));
        g_object_unref(settings);
        g_object_unref(content);
        fnd::adTrace("engine %p new page in a process of its own (group '%s')", static_cast<void*>(this),
                     group_.c_str());
        wpe_view_backend_dispatch_set_device_scale_factor(wpe_, float(scale_));
        wpe_view_backend_dispatch_set_size(wpe_, std::uint32_t(width_), std::uint32_t(height_));
        wpe_view_backend_add_activity_state(wpe_, wpe_view_activity_state_visible | wpe_view_activity_state_focused |
                                                      wpe_view_activity_state_in_window);
        g_signal_connect(view_, "decide-policy", G_CALLBACK(&WpeEngine::onDecidePolicy), this);
        g_signal_connect(view_, "create", G_CALLBACK(&WpeEngine::onCreate), this);
        g_signal_connect(view_, "load-changed", G_CALLBACK(&WpeEngine::onLoadChanged), this);
        g_signal_connect(view_, "load-failed", G_CALLBACK(&WpeEngine::onLoadFailed), this);
        g_signal_connect(view_, "notify::is-loading", G_CALLBACK(&WpeEngine::onLoadingChanged), this);
        g_signal_connect(view_, "load-failed-with-tls-errors", G_CALLBACK(&WpeEngine::onTlsErrors), this);
        g_signal_connect(view_, "web-process-terminated", G_CALLBACK(&WpeEngine::onProcessTerminated), this);
        g_signal_connect(view_, "resource-load-started", G_CALLBACK(&WpeEngine::onResourceLoadStarted), this);
        g_object_set_data(G_OBJECT(view_), kEngineOfView, this);
    }

    ~WpeEngine() override {
        *alive_ = false;
        g_object_set_data(G_OBJECT(view_), kEngineOfView, nullptr);
        hook_->engine = nullptr;
        if (frameCompleteSource_) g_source_remove(frameCompleteSource_);
        if (goingWatch_) g_source_remove(goingWatch_);
        g_signal_handlers_disconnect_by_data(view_, this);
        dropFloor();
        if (requestsEndScript_) webkit_user_script_unref(requestsEndScript_);
        webkit_web_view_stop_loading(view_);
        // The page's process is this engine's alone: it goes with it, also when a script of the
        // page never ends.
        webkit_web_view_terminate_web_process(view_);
        // The view may live on for a moment (pending engine work holds it); it shows nothing.
        wpe_view_backend_remove_activity_state(wpe_, wpe_view_activity_state_visible | wpe_view_activity_state_focused |
                                                         wpe_view_activity_state_in_window);
        g_object_unref(view_);
        releaseContext();
        GLibPump::shared().refresh();
    }

    void setSize(int width, int height, double scale) override {
        width = std::max(width, 1);
        height = std::max(height, 1);
        if (scale <= 0) scale = 1;
        if (scale != scale_) {
            scale_ = scale;
            wpe_view_backend_dispatch_set_device_scale_factor(wpe_, float(scale_));
        }
        if (width != width_ || height != height_) {
            width_ = width;
            height_ = height;
            wpe_view_backend_dispatch_set_size(wpe_, std::uint32_t(width_), std::uint32_t(height_));
        }
    }

    void loadRequest(const fnd::URLRequest& request) override {
        beginLoad();
        requestPending_ = true;
        WebKitURIRequest* r = webkit_uri_request_new(request.url().absoluteString().c_str());
        if (SoupMessageHeaders* h = webkit_uri_request_get_http_headers(r)) {
            for (const auto& [name, value] : request.allHTTPHeaderFields())
                soup_message_headers_replace(h, name.c_str(), value.c_str());
        }
        webkit_web_view_load_request(view_, r);
        g_object_unref(r);
    }

    void loadHTML(const std::string& html, const std::string& baseURL) override {
        beginLoad();
        webkit_web_view_load_html(view_, html.c_str(), baseURL.empty() ? nullptr : baseURL.c_str());
    }

    void loadData(const std::string& bytes, const std::string& mimeType, const std::string& encoding,
                  const std::string& baseURL) override {
        beginLoad();
        GBytes* b = g_bytes_new(bytes.data(), bytes.size());
        webkit_web_view_load_bytes(view_, b, mimeType.empty() ? nullptr : mimeType.c_str(),
                                   encoding.empty() ? nullptr : encoding.c_str(), baseURL.empty() ? nullptr : baseURL.c_str());
        g_bytes_unref(b);
    }

    void goBack() override {
        beginLoad();
        webkit_web_view_go_back(view_);
    }
    void goForward() override {
        beginLoad();
        webkit_web_view_go_forward(view_);
    }
    void reload() override {
        beginLoad();
        webkit_web_view_reload(view_);
    }
    void stopLoading() override { webkit_web_view_stop_loading(view_); }
    bool canGoBack() const override {
        if (!webkit_web_view_can_go_back(view_)) return false;
        if (!floor_) return true;
        return webkit_back_forward_list_get_back_item(webkit_web_view_get_back_forward_list(view_)) != floor_ &&
               !atOrBeforeFloor();
    }
    bool canGoForward() const override { return webkit_web_view_can_go_forward(view_); }
    bool isLoading() const override { return webkit_web_view_is_loading(view_); }
    std::string currentURL() const override {
        const char* u = webkit_web_view_get_uri(view_);
        return u ? u : "";
    }
    std::string title() const override {
        const char* t = webkit_web_view_get_title(view_);
        return t ? t : "";
    }
    std::string userAgent() const override {
        const char* ua = webkit_settings_get_user_agent(webkit_web_view_get_settings(view_));
        return ua ? ua : "";
    }

    void evaluateScript(const std::string& script, std::function<void(ScriptResult)> done) override {
        struct Call {
            std::weak_ptr<bool> alive;
            std::function<void(ScriptResult)> done;
        };
        auto* call = new Call{alive_, std::move(done)};
        webkit_web_view_run_javascript(
            view_, script.c_str(), nullptr,
            [](GObject* source, GAsyncResult* res, gpointer data) {
                std::unique_ptr<Call> call(static_cast<Call*>(data));
                GError* error = nullptr;
                WebKitJavascriptResult* js = webkit_web_view_run_javascript_finish(WEBKIT_WEB_VIEW(source), res, &error);
                ScriptResult result;
                if (!js) {
                    result.kind = ScriptResult::Kind::Failed;
                    if (error) result.text = error->message ? error->message : "";
                } else {
                    JSCValue* v = webkit_javascript_result_get_js_value(js);
                    using K = ScriptResult::Kind;
                    if (jsc_value_is_undefined(v)) {
                        result.kind = K::Undefined;
                    } else if (jsc_value_is_null(v)) {
                        result.kind = K::Null;
                    } else {
                        result.kind = jsc_value_is_string(v)    ? K::String
                                      : jsc_value_is_number(v)  ? K::Number
                                      : jsc_value_is_boolean(v) ? K::Boolean
                                                                : K::Object;
                        if (result.kind != K::Object) {
                            char* s = jsc_value_to_string(v);
                            result.text = s ? s : "";
                            g_free(s);
                        }
                    }
                    webkit_javascript_result_unref(js);
                }
                if (error) g_error_free(error);
                if (!call->alive.expired() && call->done) call->done(std::move(result));
            },
            call);
    }

    bool runEngineUntil(const std::function<bool()>& done, double seconds) override {
        if (iterateUntil(done, seconds)) return true;
        waitedInVain_ = true;
        return false;
    }

    bool iterateUntil(const std::function<bool()>& done, double seconds) { return runGLibUntil(done, seconds); }

    void touches(const std::vector<TouchPoint>& points) override {
        if (points.empty()) return;
        std::vector<wpe_input_touch_event_raw> raw;
        const std::uint32_t t = nowMillis();
        bool cancels = false;
        for (const TouchPoint& p : points) {
            wpe_input_touch_event_raw r{};
            r.type = p.phase == TouchPoint::Phase::Down     ? wpe_input_touch_event_type_down
                     : p.phase == TouchPoint::Phase::Motion ? wpe_input_touch_event_type_motion
                                                            : wpe_input_touch_event_type_up;
            r.time = t;
            r.id = p.id;
            r.x = std::int32_t(std::lround(p.x * scale_));
            r.y = std::int32_t(std::lround(p.y * scale_));
            raw.push_back(r);
            cancels = cancels || p.phase == TouchPoint::Phase::Cancel;
        }
        if (cancels) {
            // The engine has no cancel, and takes a lift for a click. A touch that moves once it
            // has been down 200 ms is a pan to it, never a tap: a cancelled touch moves, stamped
            // past that, to the last point a touch was given at, and lifts there. That scrolls
            // nothing, but for a touch still taken for a tap after a small move: it pans by it.
            std::vector<wpe_input_touch_event_raw> held = raw;
            for (std::size_t i = 0; i < points.size(); ++i) {
                if (points[i].phase != TouchPoint::Phase::Cancel) continue;
                raw[i].time = held[i].time = t + kNoTapAfterMillis;
                raw[i].x = held[i].x = touchAnchorX_;
                raw[i].y = held[i].y = touchAnchorY_;
                held[i].type = wpe_input_touch_event_type_motion;
                dispatchTouch(held, held[i]);
            }
        }
        // One event per changed point, each carrying the whole set.
        for (const wpe_input_touch_event_raw& changed : raw) dispatchTouch(raw, changed);
    }

    void dispatchTouch(const std::vector<wpe_input_touch_event_raw>& set, const wpe_input_touch_event_raw& changed) {
        if (changed.type == wpe_input_touch_event_type_down || changed.type == wpe_input_touch_event_type_motion) {
            touchAnchorX_ = changed.x;
            touchAnchorY_ = changed.y;
        }
        wpe_input_touch_event e{};
        e.touchpoints = set.data();
        e.touchpoints_length = set.size();
        e.type = changed.type;
        e.id = changed.id;
        e.time = changed.time;
        wpe_view_backend_dispatch_touch_event(wpe_, &e);
    }

    void pointerClick(double x, double y) override {
        wpe_input_pointer_event e{};
        e.time = nowMillis();
        e.x = int(std::lround(x * scale_));
        e.y = int(std::lround(y * scale_));
        e.type = wpe_input_pointer_event_type_motion;
        wpe_view_backend_dispatch_pointer_event(wpe_, &e);
        e.type = wpe_input_pointer_event_type_button;
        e.button = 1;
        e.state = 1;
        e.modifiers = wpe_input_pointer_modifier_button1;
        wpe_view_backend_dispatch_pointer_event(wpe_, &e);
        e.state = 0;
        e.modifiers = 0;
        wpe_view_backend_dispatch_pointer_event(wpe_, &e);
    }

    void scroll(double x, double y, double dx, double dy) override {
        wpe_input_axis_2d_event e{};
        e.base.type = wpe_input_axis_event_type(wpe_input_axis_event_type_mask_2d | wpe_input_axis_event_type_motion_smooth);
        e.base.time = nowMillis();
        e.base.x = int(std::lround(x * scale_));
        e.base.y = int(std::lround(y * scale_));
        e.x_axis = -dx * scale_;
        e.y_axis = -dy * scale_;
        wpe_view_backend_dispatch_axis_event(wpe_, &e.base);
    }

    void key(std::uint32_t keysym) override {
        wpe_input_keyboard_event e{};
        e.time = nowMillis();
        e.key_code = keysym;
        e.pressed = true;
        wpe_view_backend_dispatch_keyboard_event(wpe_, &e);
        e.pressed = false;
        wpe_view_backend_dispatch_keyboard_event(wpe_, &e);
    }

    void text(const std::string& utf8) override {
        const std::u16string units = fnd::utf8ToUtf16(utf8);
        for (std::size_t i = 0; i < units.size(); ++i) {
            std::uint32_t c = units[i];
            if (c >= 0xD800 && c <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF)
                c = 0x10000 + ((c - 0xD800) << 10) + (units[++i] - 0xDC00);
            key(wpe_unicode_to_key_code(c));
        }
    }

    void setMediaPlayback(bool inlinePlayback, bool requiresUserAction) override {
        WebKitSettings* s = webkit_web_view_get_settings(view_);
        webkit_settings_set_media_playback_allows_inline(s, inlinePlayback);
        webkit_settings_set_media_playback_requires_user_gesture(s, requiresUserAction);
    }

    void letGo() override {
        ProcessGroup* group = groupRecord(group_);
        if (!group || !park()) {
            fnd::adTrace("engine %p page ends with its process", static_cast<void*>(this));
            delete this;
            return;
        }
        fnd::adTrace("engine %p page kept, going", static_cast<void*>(this));
        group->kept.emplace_back(this);
        watchGoing();
        while (group->kept.size() > kKeptPagesPerGroup) group->kept.erase(group->kept.begin());
    }

    // The newest page the group kept that is ready now (its blank page in, its process
    // answering), taken for a new client; null tells the caller to make a page of its own at
    // once. Nothing is waited for: a page still going, or whose process may hang, stays where it
    // is, and no page of the next client's ever shares a process with it. Kept pages whose
    // process went are let go of here.
    static WpeEngine* takeKeptPage(const std::string& groupName, WebEngineClient& client, int width, int height,
                                   double scale, double keptPageWait) {
        ProcessGroup* group = groupRecord(groupName);
        if (!group) return nullptr;
        std::erase_if(group->kept, [](const auto& k) { return k->kept_ == Kept::Lost; });
        const auto newest =
            std::find_if(group->kept.rbegin(), group->kept.rend(), [](const auto& k) { return k->readyNow(); });
        if (newest == group->kept.rend()) {
            fnd::adTrace("group '%s': no kept page ready of %zu", groupName.c_str(), group->kept.size());
            return nullptr;
        }
        const auto it = std::prev(newest.base());
        WpeEngine* page = it->release();
        group->kept.erase(it);
        page->keptPageWait_ = keptPageWait;
        page->reuse(client, width, height, scale);
        fnd::adTrace("engine %p kept page taken (group '%s')", static_cast<void*>(page), groupName.c_str());
        return page;
    }

    // Whether the page the group kept last is ready for its next engine.
    static bool lastKeptPageReady(const std::string& groupName) {
        const ProcessGroup* group = groupRecord(groupName);
        return group && !group->kept.empty() && group->kept.back()->readyNow();
    }

    std::uint64_t pageID() const override { return webkit_web_view_get_page_id(view_); }

private:
    // Lets go of the client: it hears nothing more of this page (no late load, navigation,
    // frame, script answer or download), and the page goes blank and out of sight. False when
    // the page cannot be handed on (its process stopped answering, or grew): it goes then.
    void setRequestsEndWithPage(bool end) override {
        if (end == (requestsEndScript_ != nullptr)) return;
        WebKitUserContentManager* content = webkit_web_view_get_user_content_manager(view_);
        // A link's ping has no script to go through; on, as the engine has it, for a page taken over.
        webkit_settings_set_enable_hyperlink_auditing(webkit_web_view_get_settings(view_), !end);
        if (end) {
            requestsEndScript_ = webkit_user_script_new(kRequestsEndWithPageScript, WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                                                        WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
            webkit_user_content_manager_add_script(content, requestsEndScript_);
            if (WebKitUserContentFilter* filter = limitedPageFilter())
                webkit_user_content_manager_add_filter(content, filter);
        } else {
            webkit_user_content_manager_remove_script(content, requestsEndScript_);
            webkit_user_script_unref(requestsEndScript_);
            requestsEndScript_ = nullptr;
            webkit_user_content_manager_remove_all_filters(content);
        }
    }

    void endProcessWithPage() override { pastBytes_ = true; }

    bool park() {
        if (!client_ || waitedInVain_ || !webkit_web_view_get_is_web_process_responsive(view_)) return false;
        // A page whose process could not be told from others started with it (views made in one
        // turn) cannot be measured: it might have grown, so it is not kept.
        if (pastBytes_ || !pid_ || grown()) return false;
        // A new token: answers to scripts and downloads of the owner before are dropped.
        *alive_ = false;
        alive_ = std::make_shared<bool>(true);
        client_ = nullptr;
        kept_ = Kept::BlankAsked;  // the blank page's load starts a process again
        failed_ = tlsFailed_ = false;
        pendingDownloads_.clear();
        dropFloor();
        webkit_web_view_stop_loading(view_);
        blankLoadsLeft_ = kBlankLoadTries;
        loadBlankPage();
        wpe_view_backend_remove_activity_state(wpe_, wpe_view_activity_state_visible | wpe_view_activity_state_focused |
                                                         wpe_view_activity_state_in_window);
        return true;
    }

    // Whether a kept page can be handed on now: its blank page is in and its process answers.
    bool readyNow() const { return reusable() && webkit_web_view_get_is_web_process_responsive(view_); }

    // A kept page's going is watched in real time, whether or not a next engine comes: one not
    // in once keptPageWait_ has passed has its process asked something, and is judged again
    // after as long. A process that did not answer by then hangs (a leaving handler that never
    // ends) and goes with the page, rather than burn a core; one that answered (a slow handler
    // on a busy machine) is asked again, for a few rounds. No page in use shares its process.
    void watchGoing() {
        goingRounds_ = 0;
        asked_ = false;
        answered_ = std::make_shared<bool>(false);
        armGoingWatch();
    }
    void armGoingWatch() {
        if (goingWatch_) g_source_remove(goingWatch_);
        goingWatch_ = g_timeout_add(
            guint(std::max(keptPageWait_, 0.0) * 1000),
            [](gpointer data) {
                auto* self = static_cast<WpeEngine*>(data);
                self->goingWatch_ = 0;
                self->judgeGoing();
                return gboolean(G_SOURCE_REMOVE);
            },
            this);
        GLibPump::shared().refresh();
    }
    void judgeGoing() {
        if (client_ || reusable()) return;
        if (kept_ != Kept::Lost && (!asked_ || *answered_) && ++goingRounds_ < kGoingRounds) {
            askProcess();
            armGoingWatch();
            return;
        }
        fnd::adTrace("engine %p kept page %s: it goes with its process", static_cast<void*>(this),
                     kept_ == Kept::Lost ? "lost its process" : asked_ && !*answered_ ? "hangs" : "never came in");
        ProcessGroup* group = groupRecord(group_);
        const auto it = std::ranges::find_if(group->kept, [this](const auto& k) { return k.get() == this; });
        if (it == group->kept.end()) return;
        std::shared_ptr<WpeEngine> gone(it->release());
        group->kept.erase(it);
        fnd::RunLoop::main().post([gone] {});  // ended on a turn of the app's, not inside the engine's work
    }

    // A question the process answers once what it had to do before is done: a hung one never does.
    void askProcess() {
        asked_ = true;
        answered_ = std::make_shared<bool>(false);
        webkit_web_view_run_javascript(
            view_, "0", nullptr,
            [](GObject* source, GAsyncResult* result, gpointer data) {
                std::unique_ptr<std::shared_ptr<bool>> answered(static_cast<std::shared_ptr<bool>*>(data));
                if (WebKitJavascriptResult* js = webkit_web_view_run_javascript_finish(WEBKIT_WEB_VIEW(source), result, nullptr))
                    webkit_javascript_result_unref(js);
                **answered = true;
            },
            new std::shared_ptr<bool>(answered_));
    }

    // Takes a kept page for a new client. The history before this point is out of reach:
    // neither the client nor the page can go back to a page shown before.
    void reuse(WebEngineClient& client, int width, int height, double scale) {
        if (goingWatch_) g_source_remove(std::exchange(goingWatch_, 0));
        client_ = &client;
        kept_ = Kept::No;
        setRequestsEndWithPage(false);
        if (WebKitBackForwardListItem* shown =
                webkit_back_forward_list_get_current_item(webkit_web_view_get_back_forward_list(view_)))
            floor_ = WEBKIT_BACK_FORWARD_LIST_ITEM(g_object_ref(shown));
        setSize(width, height, scale);
        wpe_view_backend_add_activity_state(wpe_, wpe_view_activity_state_visible | wpe_view_activity_state_focused |
                                                      wpe_view_activity_state_in_window);
    }

    void beginLoad() {
        loadReported_ = false;
        requestPending_ = false;
        pageBytes_ = 0;
    }

    // The engine shows a blank page in place of the one a load started for, without a redirect
    // or a failure of its own: it does that for a port it never connects to (one of a mail or
    // other service that is not the web's).
    bool blankInPlaceOfStarted() const {
        return startedByRequest_ && !redirected_ && currentURL() == "about:blank" && !startedURL_.empty() &&
               startedURL_ != "about:blank";
    }

    static fnd::Error blankInPlaceError(const std::string& url) {
        const auto parsed = fnd::URL::parse(url);
        fnd::Error e(kWebKitErrorDomain, parsed && parsed->port() ? 103 : 101);
        e.userInfo[fnd::kLocalizedDescriptionKey] =
            parsed && parsed->port() ? "Not allowed to use restricted network port" : "The URL can't be shown";
        return e;
    }

    // ---- frames ----
    static void onShmBuffer(void* data, wpe_fdo_shm_exported_buffer* buffer) {
        auto* hook = static_cast<ExportHook*>(data);
        if (hook->engine) {
            hook->engine->takeFrame(buffer);
        } else {
            wpe_view_backend_exportable_fdo_dispatch_release_shm_exported_buffer(hook->exportable, buffer);
        }
    }

    void takeFrame(wpe_fdo_shm_exported_buffer* buffer) {
        wl_shm_buffer* shm = wpe_fdo_shm_exported_buffer_get_shm_buffer(buffer);
        if (shm) {
            wl_shm_buffer_begin_access(shm);
            const auto* pixels = static_cast<const std::uint8_t*>(wl_shm_buffer_get_data(shm));
            const std::uint32_t format = wl_shm_buffer_get_format(shm);
            if (client_ && pixels && (format == WL_SHM_FORMAT_ARGB8888 || format == WL_SHM_FORMAT_XRGB8888))
                client_->engineFrame(pixels, wl_shm_buffer_get_width(shm), wl_shm_buffer_get_height(shm),
                                    std::size_t(wl_shm_buffer_get_stride(shm)));
            wl_shm_buffer_end_access(shm);
        }
        wpe_view_backend_exportable_fdo_dispatch_release_shm_exported_buffer(hook_->exportable, buffer);
        scheduleFrameComplete();
    }

    // The engine draws its next frame once told this one is done: at most 60 frames a second.
    void scheduleFrameComplete() {
        if (frameCompleteSource_) return;
        constexpr gint64 kFrameMicros = 1000000 / 60;
        const gint64 now = g_get_monotonic_time();
        const gint64 wait = lastFrameComplete_ + kFrameMicros - now;
        if (wait <= 0) {
            completeFrame();
            return;
        }
        frameCompleteSource_ = g_timeout_add(guint(std::max<gint64>(wait / 1000, 1)),
                                             [](gpointer data) {
                                                 auto* self = static_cast<WpeEngine*>(data);
                                                 self->frameCompleteSource_ = 0;
                                                 self->completeFrame();
                                                 return gboolean(G_SOURCE_REMOVE);
                                             },
                                             this);
    }
    void completeFrame() {
        lastFrameComplete_ = g_get_monotonic_time();
        wpe_view_backend_exportable_fdo_dispatch_frame_complete(hook_->exportable);
    }

    // ---- navigation ----
    // The request of a navigation as the view's delegate gets it.
    static fnd::URLRequest requestOf(const fnd::URL& url, WebKitURIRequest* r) {
        fnd::URLRequest request(url);
        const char* method = webkit_uri_request_get_http_method(r);
        if (method) request.setHTTPMethod(method);
        request.setAllHTTPHeaderFields(headersOf(webkit_uri_request_get_http_headers(r)));
        return request;
    }

    // A page's script asks for a window of its own (window.open): the engine asks no policy for
    // it, as it does for a target=_blank link. No second view is made: the view's delegate gets
    // it as such a link's new-window navigation, and the view loads it itself when allowed.
    static WebKitWebView* onCreate(WebKitWebView*, WebKitNavigationAction* action, gpointer data) {
        auto* self = static_cast<WpeEngine*>(data);
        WebKitURIRequest* r = webkit_navigation_action_get_request(action);
        const char* uri = r ? webkit_uri_request_get_uri(r) : nullptr;
        auto url = fnd::URL::parse(uri ? uri : "");
        // A popup the page opens by itself is blocked, as browsers do; a blank window is one the
        // script would fill itself: there is nothing to load. A script or data address would run
        // in a window of its own, which is never made here.
        const std::string scheme = url ? fnd::toLower(url->scheme()) : std::string();
        if (!self->client_ || !url || url->isEmpty() || scheme == "about" || scheme == "javascript" ||
            scheme == "data" || !webkit_navigation_action_is_user_gesture(action))
            return nullptr;
        self->client_->engineNavigation(requestOf(*url, r), int(webkit_navigation_action_get_navigation_type(action)),
                                        true, true, [](bool) {});
        return nullptr;
    }

    static gboolean onDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                   gpointer data) {
        auto* self = static_cast<WpeEngine*>(data);
        if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return self->decideResponse(WEBKIT_RESPONSE_POLICY_DECISION(decision));
        WebKitNavigationAction* action =
            webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
        WebKitURIRequest* r = webkit_navigation_action_get_request(action);
        const char* uri = r ? webkit_uri_request_get_uri(r) : nullptr;
        auto url = fnd::URL::parse(uri ? uri : "");
        if (!url) {
            webkit_policy_decision_ignore(decision);
            return TRUE;
        }
        const auto navigationType = webkit_navigation_action_get_navigation_type(action);
        // A parked page loads its blank page only; a page taken over never goes back to an
        // earlier owner's (the list already points at the page asked for).
        if (!self->client_) {
            if (std::string_view(uri) == kParkedPageURL && type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
                webkit_policy_decision_use(decision);
            } else {
                webkit_policy_decision_ignore(decision);
                // The old page's own navigation (a timer of it, say) stops a blank page still
                // waiting to load: it loads again.
                if (self->kept_ == Kept::BlankAsked) self->loadBlankPage();
            }
            return TRUE;
        }
        if (navigationType == WEBKIT_NAVIGATION_TYPE_BACK_FORWARD && self->atOrBeforeFloor()) {
            webkit_policy_decision_ignore(decision);
            return TRUE;
        }
        fnd::URLRequest request = requestOf(*url, r);
        const bool newWindow = type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION;
        g_object_ref(decision);
        auto answered = std::make_shared<bool>(false);
        self->client_->engineNavigation(
            request, int(navigationType), newWindow,
            webkit_navigation_action_is_user_gesture(action) != FALSE, [decision, answered, newWindow](bool allow) {
                if (*answered) return;
                *answered = true;
                // A new window is never opened: the view loads the page itself when allowed.
                if (allow && !newWindow)
                    webkit_policy_decision_use(decision);
                else
                    webkit_policy_decision_ignore(decision);
                g_object_unref(decision);
            });
        return TRUE;
    }

    gboolean decideResponse(WebKitResponsePolicyDecision* decision) {
        WebKitURIResponse* r = webkit_response_policy_decision_get_response(decision);
        const char* uri = r ? webkit_uri_response_get_uri(r) : nullptr;
        auto url = fnd::URL::parse(uri ? uri : "");
        if (!client_) {
            // Parked: the blank page only.
            if (uri && std::string_view(uri) == kParkedPageURL)
                webkit_policy_decision_use(WEBKIT_POLICY_DECISION(decision));
            else
                webkit_policy_decision_ignore(WEBKIT_POLICY_DECISION(decision));
            return TRUE;
        }
        if (!r || !url) {
            webkit_policy_decision_ignore(WEBKIT_POLICY_DECISION(decision));
            return TRUE;
        }
        const char* mime = webkit_uri_response_get_mime_type(r);
        const guint status = webkit_uri_response_get_status_code(r);
        fnd::HTTPHeaderFields headers = headersOf(webkit_uri_response_get_http_headers(r));
        std::unique_ptr<fnd::URLResponse> response;
        if (status > 0)
            response = std::make_unique<fnd::HTTPURLResponse>(*url, int(status), std::move(headers));
        else
            response = std::make_unique<fnd::URLResponse>(*url, mime ? mime : "",
                                                          std::int64_t(webkit_uri_response_get_content_length(r)),
                                                          std::nullopt);
        const bool canShow = webkit_response_policy_decision_is_mime_type_supported(decision);
        fnd::URLRequest request(*url);
        if (WebKitURIRequest* asked = webkit_response_policy_decision_get_request(decision)) {
            const char* uri = webkit_uri_request_get_uri(asked);
            if (auto u = fnd::URL::parse(uri ? uri : "")) request.setURL(*u);
            if (const char* method = webkit_uri_request_get_http_method(asked)) request.setHTTPMethod(method);
        }
        g_object_ref(decision);
        auto answered = std::make_shared<bool>(false);
        std::weak_ptr<bool> alive = alive_;
        client_->engineResponse(request, *response, canShow,
                               [this, alive, decision, answered](ResponseAction action, const std::string& path) {
            if (*answered) return;
            *answered = true;
            if (action == ResponseAction::Show) {
                webkit_policy_decision_use(WEBKIT_POLICY_DECISION(decision));
            } else if (action == ResponseAction::Download && !alive.expired()) {
                pendingDownloads_.push_back(path);
                webkit_policy_decision_download(WEBKIT_POLICY_DECISION(decision));
            } else {
                webkit_policy_decision_ignore(WEBKIT_POLICY_DECISION(decision));
            }
            g_object_unref(decision);
        });
        return TRUE;
    }

public:
    // A download this view asked for: its body goes into the file it was given.
    void takeDownload(WebKitDownload* download) {
        if (pendingDownloads_.empty()) {
            webkit_download_cancel(download);
            return;
        }
        struct Job {
            std::weak_ptr<bool> alive;
            WpeEngine* engine;
            std::string path;
            std::string written;  // what the engine writes; moved to `path` when whole
            bool failed = false;
        };
        auto* job = new Job{alive_, this, pendingDownloads_.front(), pendingDownloads_.front()};
        pendingDownloads_.pop_front();
        job->written = engineWritablePath(job->path);
        webkit_download_set_allow_overwrite(download, TRUE);
        g_signal_connect(download, "decide-destination",
                         G_CALLBACK(+[](WebKitDownload* d, gchar*, gpointer data) -> gboolean {
                             auto* job = static_cast<Job*>(data);
                             webkit_download_set_destination(d, fnd::URL::fileURL(job->written).absoluteString().c_str());
                             return TRUE;
                         }),
                         job);
        g_signal_connect(download, "failed", G_CALLBACK(+[](WebKitDownload*, GError* error, gpointer data) {
                             auto* job = static_cast<Job*>(data);
                             job->failed = true;
                             if (job->written != job->path) ::unlink(job->written.c_str());
                             if (!job->alive.expired() && job->engine->client_)
                                 job->engine->client_->engineDownloadFailed(job->path, mapError(error, "", false));
                         }),
                         job);
        g_signal_connect_data(download, "finished", G_CALLBACK(+[](WebKitDownload*, gpointer data) {
                                  auto* job = static_cast<Job*>(data);
                                  if (job->failed) return;
                                  // Same folder: the whole file takes the destination's name at once.
                                  const bool moved = job->written == job->path || ::rename(job->written.c_str(), job->path.c_str()) == 0;
                                  const fnd::Error error = moved ? fnd::Error() : fnd::Error::posix(errno, job->path);
                                  if (!moved) ::unlink(job->written.c_str());
                                  if (job->alive.expired() || !job->engine->client_) return;
                                  if (moved)
                                      job->engine->client_->engineDownloadFinished(job->path);
                                  else
                                      job->engine->client_->engineDownloadFailed(job->path, error);
                              }),
                              job, [](gpointer data, GClosure*) { delete static_cast<Job*>(data); }, GConnectFlags(0));
    }

private:
    static void onLoadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
        auto* self = static_cast<WpeEngine*>(data);
        if (!self->client_) {
            // Parked: only the blank page's own commit and end make the page reusable. A load of
            // the owner before that comes in meanwhile reports the blank page's address (the one
            // asked for last) and ends with the blank page still loading: the page is not handed
            // on then, or the next owner's first load would end that blank page's and hear of it.
            if (self->kept_ == Kept::Lost) return;
            if (event == WEBKIT_LOAD_COMMITTED)
                self->kept_ = self->currentURL() == kParkedPageURL ? Kept::BlankCommitted : Kept::BlankAsked;
            if (event == WEBKIT_LOAD_FINISHED && self->kept_ == Kept::BlankCommitted &&
                !webkit_web_view_is_loading(self->view_))
                self->kept_ = Kept::Reusable;
            if (self->reusable()) self->noteBlankSize();
            return;
        }
        if (event == WEBKIT_LOAD_COMMITTED) self->findProcess();
        self->loadReported_ = true;
        switch (event) {
            case WEBKIT_LOAD_STARTED:
                self->failed_ = false;
                self->tlsFailed_ = false;
                self->startedURL_ = self->currentURL();
                self->redirected_ = false;
                // A page's own navigation to a blank page is no failure: only the owner's request is.
                self->startedByRequest_ = self->requestPending_;
                self->requestPending_ = false;
                self->client_->engineLoadStarted();
                break;
            case WEBKIT_LOAD_REDIRECTED: self->redirected_ = true; break;
            case WEBKIT_LOAD_COMMITTED:
                if (self->blankInPlaceOfStarted()) {
                    // A failure, as a browser reports it, not a blank page that came in.
                    self->failed_ = true;
                    self->client_->engineLoadFailed(blankInPlaceError(self->startedURL_), self->startedURL_);
                } else {
                    self->client_->engineLoadCommitted();
                }
                break;
            case WEBKIT_LOAD_FINISHED:
                if (!self->failed_) self->client_->engineLoadFinished();
                self->failed_ = false;
                break;
            default: break;
        }
    }

    static gboolean onLoadFailed(WebKitWebView*, WebKitLoadEvent, const gchar* uri, GError* error, gpointer data) {
        auto* self = static_cast<WpeEngine*>(data);
        if (!self->client_) return TRUE;
        self->failed_ = true;  // its end is no finish either
        self->loadReported_ = true;
        // The blank page a kept page still had coming, cut short by its new owner's first load:
        // no load of the owner's (the old page's frames can ask for it again just as it is handed on).
        if (uri && std::string_view(uri) == kParkedPageURL) {
            self->tlsFailed_ = false;
            return TRUE;
        }
        self->client_->engineLoadFailed(mapError(error, uri ? uri : "", self->tlsFailed_), uri ? uri : "");
        self->tlsFailed_ = false;
        return TRUE;  // no error page of the engine's own: the owner tells the user
    }

    // The engine stopped loading with no load reported since the owner's last one: that load
    // only moved within the page shown, to a fragment of it.
    static void onLoadingChanged(WebKitWebView*, GParamSpec*, gpointer data) {
        auto* self = static_cast<WpeEngine*>(data);
        if (!self->client_ || self->loadReported_ || webkit_web_view_is_loading(self->view_)) return;
        self->client_->engineSameDocumentNavigation(self->currentURL());
    }

    static gboolean onTlsErrors(WebKitWebView*, const gchar*, GTlsCertificate*, GTlsCertificateFlags, gpointer data) {
        static_cast<WpeEngine*>(data)->tlsFailed_ = true;
        return FALSE;  // the load fails as usual, with the certificate as the reason
    }

    static void onProcessTerminated(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer data) {
        auto* self = static_cast<WpeEngine*>(data);
        if (self->kept_ != Kept::No) self->kept_ = Kept::Lost;  // a kept page without its process is not handed on
        self->loadReported_ = true;  // a load under way ends with the process, not within the page
        // The page's next load starts a process, looked for anew.
        self->pid_ = 0;
        self->lookedForProcess_ = false;
        if (groupRecord(self->group_)) self->processBefore_ = webProcesses();
        if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API || !self->client_) return;
        self->client_->engineProcessGone();
    }

    // Each resource's bytes count for the page's owner of the time (none while parked).
    static void onResourceLoadStarted(WebKitWebView*, WebKitWebResource* resource, WebKitURIRequest*, gpointer data) {
        auto* self = static_cast<WpeEngine*>(data);
        if (!self->client_) return;
        struct Watch {
            std::weak_ptr<bool> alive;
            WpeEngine* engine;
        };
        g_signal_connect_data(resource, "received-data", G_CALLBACK(+[](WebKitWebResource*, guint64 length, gpointer d) {
                                  auto* watch = static_cast<Watch*>(d);
                                  const auto alive = watch->alive.lock();
                                  WpeEngine* engine = watch->engine;
                                  if (!alive || !*alive || !engine->client_) return;
                                  engine->pageBytes_ += length;
                                  engine->client_->engineBytesReceived(engine->pageBytes_);
                              }),
                              new Watch{self->alive_, self}, [](gpointer d, GClosure*) { delete static_cast<Watch*>(d); },
                              GConnectFlags(0));
    }

    // Whether the item shown is the history floor or one before it (a page of an earlier view).
    bool atOrBeforeFloor() const {
        if (!floor_) return false;
        WebKitBackForwardList* list = webkit_web_view_get_back_forward_list(view_);
        if (webkit_back_forward_list_get_current_item(list) == floor_) return true;
        GList* forward = webkit_back_forward_list_get_forward_list(list);
        const bool ahead = g_list_find(forward, floor_) != nullptr;
        g_list_free(forward);
        return ahead;
    }

    // The page's process: the one web process that started since the engine was made.
    void findProcess() {
        if (lookedForProcess_ || !groupRecord(group_)) return;
        lookedForProcess_ = true;
        std::set<pid_t> started;
        std::ranges::set_difference(webProcesses(), processBefore_, std::inserter(started, started.end()));
        if (started.size() == 1) pid_ = *started.begin();
        processBefore_.clear();
    }

    void noteBlankSize() {
        if (!pid_) return;
        if (const long kb = residentKB(pid_)) {
            long& least = groupRecord(group_)->blankKB;
            least = least ? std::min(least, kb) : kb;
        }
    }

    bool grown() const {
        const long blank = pid_ ? groupRecord(group_)->blankKB : 0;
        return blank && residentKB(pid_) > blank + kGroupProcessGrowthKB;
    }

    // The one test of a kept page: its blank page is in, and its process with it.
    bool reusable() const { return kept_ == Kept::Reusable; }

    // The blank page a parked page loads: it ends the page's scripts, timers and loads.
    void loadBlankPage() {
        if (blankLoadsLeft_ == 0) return;
        --blankLoadsLeft_;
        webkit_web_view_load_html(view_, "", kParkedPageURL);
    }

    void dropFloor() {
        if (floor_) g_object_unref(floor_);
        floor_ = nullptr;
    }

    WebEngineClient* client_;  // null while parked
    std::shared_ptr<bool> alive_;
    std::string group_;
    ExportHook* hook_ = nullptr;
    wpe_view_backend* wpe_ = nullptr;
    WebKitWebView* view_ = nullptr;
    int width_ = 1, height_ = 1;
    double scale_ = 1;
    // The last point a touch came down or moved to: where a cancelled touch ends.
    std::int32_t touchAnchorX_ = 0, touchAnchorY_ = 0;
    bool failed_ = false, tlsFailed_ = false;
    // Whether the engine reported a load since the owner's last one was made.
    bool loadReported_ = false;
    // The URL the load under way started at, and whether it redirected since.
    std::string startedURL_;
    bool redirected_ = false;
    // The owner's request is still to start; the load under way is one the owner requested.
    bool requestPending_ = false, startedByRequest_ = false;
    bool waitedInVain_ = false;
    // A page kept for the group's next engine (no client) goes from asking for its blank page to
    // having it committed and in, or to lost (its process gone) for good; No while in use.
    enum class Kept { No, BlankAsked, BlankCommitted, Reusable, Lost };
    Kept kept_ = Kept::No;
    static constexpr int kBlankLoadTries = 8;
    int blankLoadsLeft_ = 0;
    bool pastBytes_ = false;  // the page took in more than its owner allows
    // The page's process (0: not known, as when another started beside it), found at its first
    // commit among those started since `processBefore_` was read.
    std::set<pid_t> processBefore_;
    pid_t pid_ = 0;
    bool lookedForProcess_ = false;
    // How long a kept page may take to go before its process is asked, and to answer; the watch
    // that judges it, its rounds, and the question asked of its process.
    double keptPageWait_ = 0;
    guint goingWatch_ = 0;
    int goingRounds_ = 0;
    bool asked_ = false;
    std::shared_ptr<bool> answered_ = std::make_shared<bool>(false);
    // The history item shown when the page was taken over: it and those before belong to an
    // earlier view (owned reference, null for a page of its own).
    WebKitBackForwardListItem* floor_ = nullptr;
    guint frameCompleteSource_ = 0;
    gint64 lastFrameComplete_ = 0;
    std::deque<std::string> pendingDownloads_;
    std::uint64_t pageBytes_ = 0;  // since the owner's last load began
    WebKitUserScript* requestsEndScript_ = nullptr;  // while the page's requests end with it
};

void onDownloadStarted(WebKitWebContext*, WebKitDownload* download, gpointer) {
    WebKitWebView* view = webkit_download_get_web_view(download);
    auto* engine = view ? static_cast<WpeEngine*>(g_object_get_data(G_OBJECT(view), kEngineOfView)) : nullptr;
    if (!engine) {
        webkit_download_cancel(download);  // nothing downloads but what a view asked for
        return;
    }
    engine->takeDownload(download);
}

}  // namespace

}  // namespace ui::web

// The module's entry points (WebEngine.h), called by WebEngine::create and isAvailable.
extern "C" __attribute__((visibility("default"))) bool kv_webengine_available(std::string* whyNot) {
    return ui::web::setUp(whyNot);
}

extern "C" __attribute__((visibility("default"))) ui::web::WebEngine* kv_webengine_create(
    ui::web::WebEngineClient& client, int width, int height, double scale, const std::string& processGroup,
    double keptPageWait, std::string* whyNot) {
    if (!ui::web::setUp(whyNot)) return nullptr;
    if (auto* kept = ui::web::WpeEngine::takeKeptPage(processGroup, client, width, height, scale, keptPageWait))
        return kept;
    return new ui::web::WpeEngine(client, width, height, scale, processGroup, keptPageWait);
}

extern "C" __attribute__((visibility("default"))) bool kv_webengine_kept_page_ready(const std::string& processGroup) {
    return ui::web::WpeEngine::lastKeptPageReady(processGroup);
}

// The entry points keep the types the program calls them through.
static_assert(std::is_same_v<decltype(&kv_webengine_available), ui::web::WebEngineAvailableEntry>);
static_assert(std::is_same_v<decltype(&kv_webengine_create), ui::web::WebEngineCreateEntry>);
static_assert(std::is_same_v<decltype(&kv_webengine_kept_page_ready), ui::web::WebEngineKeptPageReadyEntry>);
