#include "support/HttpTestServer.h"

#include <arpa/inet.h>
#include <httplib.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>
#include <thread>

#include "support/TestSupport.h"

namespace kvtest {

namespace {

std::string lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

// A stalled reply waits at most this long, so a forgotten release cannot hang a test run.
constexpr auto kStallBound = kHangBound;

}  // namespace

std::string HttpRequestRecord::header(const std::string& name) const {
    auto it = headers.find(lower(name));
    return it == headers.end() ? std::string() : it->second;
}

bool HttpRequestRecord::hasHeader(const std::string& name) const { return headers.count(lower(name)) > 0; }

namespace {

// The peer library does not hand out its sockets: they are found among the process's
// descriptors by their two ends (a client's own socket has them the other way round). Calls
// `found` with each connected socket whose own end is the server's port and the client's port,
// until it returns true; -1, or the descriptor it stopped at.
int findConnections(int serverPort, const std::function<bool(int fd, int clientPort)>& found) {
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", error)) {
        const std::string name = entry.path().filename().string();
        int fd = -1;
        if (std::from_chars(name.data(), name.data() + name.size(), fd).ec != std::errc()) continue;
        sockaddr_in local{}, peer{};
        socklen_t localSize = sizeof local, peerSize = sizeof peer;
        if (getsockname(fd, reinterpret_cast<sockaddr*>(&local), &localSize) != 0 || local.sin_family != AF_INET)
            continue;
        if (getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &peerSize) != 0) continue;
        if (ntohs(local.sin_port) == serverPort && found(fd, ntohs(peer.sin_port))) return fd;
    }
    return -1;
}

}  // namespace

int connectionDescriptor(const HttpRequestRecord& request) {
    if (request.clientPort <= 0 || request.serverPort <= 0) return -1;
    return findConnections(request.serverPort, [&](int, int clientPort) { return clientPort == request.clientPort; });
}

struct HttpTestServer::Impl {
    Kind kind;
    std::unique_ptr<TempDir> certDir;
    std::unique_ptr<httplib::Server> server;
    std::thread thread;
    int port = -1;

    mutable std::mutex mutex;
    std::condition_variable released;
    bool releasedFlag = false;
    std::atomic<bool> ending{false};
    std::map<std::string, Handler> routes;
    std::vector<HttpRequestRecord> log;
    std::map<std::string, size_t> bodyBytes;  // by path

    void countSent(const std::string& path, size_t n) {
        std::lock_guard lock(mutex);
        bodyBytes[path] += n;
    }

    // Waits for releaseStalls() or the end; true when released.
    void stall() {
        std::unique_lock lock(mutex);
        released.wait_for(lock, kStallBound, [&] { return releasedFlag; });
    }

    void handle(const httplib::Request& req, httplib::Response& res) {
        // The handler answers a Range request as it likes (a 206 of its own, a whole 200, an
        // error); httplib would otherwise cut the handler's body again by the asked range.
        const_cast<httplib::Request&>(req).ranges.clear();
        HttpRequestRecord rec;
        rec.method = req.method;
        rec.path = req.path;
        rec.target = req.target.empty() ? req.path : req.target;
        for (const auto& [k, v] : req.headers) rec.headers.emplace(lower(k), v);
        rec.body = req.body;
        rec.clientPort = req.remote_port;
        rec.serverPort = port;
        Handler handler;
        {
            std::lock_guard lock(mutex);
            log.push_back(rec);
            auto it = routes.find(req.path);
            if (it != routes.end()) handler = it->second;
        }
        HttpReply reply;
        if (handler) {
            reply = handler(rec);
        } else {
            reply.status = 404;
            reply.body = "not found";
        }
        if (reply.stallBeforeHeaders) stall();

        res.status = reply.status;
        std::string contentType = reply.contentType;
        for (const auto& [k, v] : reply.headers) {
            if (lower(k) == "content-type")
                contentType = v;
            else
                res.headers.emplace(k, v);
        }
        const bool shared = reply.sharedBody != nullptr;
        std::shared_ptr<std::string> own = shared ? nullptr : std::make_shared<std::string>(std::move(reply.body));
        std::shared_ptr<const std::string> body = shared ? reply.sharedBody : own;
        auto dropContentType = [&res, &contentType] {
            if (contentType.empty()) res.headers.erase("Content-Type");
        };
        switch (reply.framing) {
            case HttpReply::Framing::Length:
                if (reply.holdAfterBytes) {
                    const size_t cut = std::min(*reply.holdAfterBytes, body->size());
                    res.set_content_provider(body->size(), contentType,
                                             [this, body, cut, path = rec.path](size_t offset, size_t, httplib::DataSink& sink) {
                                                 if (offset == cut) stall();
                                                 const size_t end = offset < cut ? cut : body->size();
                                                 if (!sink.write(body->data() + offset, end - offset)) return false;
                                                 countSent(path, end - offset);
                                                 return true;
                                             });
                } else if (shared && !reply.stallAfterBytes && !reply.dropAfterBytes) {
                    res.set_content_provider(body->size(), contentType,
                                             [body](size_t offset, size_t, httplib::DataSink& sink) {
                                                 return sink.write(body->data() + offset, body->size() - offset);
                                             });
                } else if (!reply.stallAfterBytes && !reply.dropAfterBytes) {
                    // Moved in, not copied: a copy of a large body per request costs more than
                    // its transfer over loopback.
                    res.set_content(std::string(), contentType);
                    res.body = std::move(*own);
                } else {
                    size_t cut = reply.stallAfterBytes ? *reply.stallAfterBytes : *reply.dropAfterBytes;
                    bool stallThere = reply.stallAfterBytes.has_value();
                    res.set_content_provider(
                        body->size(), contentType,
                        [this, body, cut, stallThere](size_t offset, size_t, httplib::DataSink& sink) {
                            if (offset < cut) {
                                size_t n = std::min(cut, body->size()) - offset;
                                return sink.write(body->data() + offset, n);
                            }
                            if (stallThere) stall();
                            return false;  // close the connection before the promised end
                        });
                }
                break;
            case HttpReply::Framing::Chunked: {
                size_t step = reply.chunkSize ? reply.chunkSize : std::max<size_t>(body->size(), 1);
                if (!reply.endlessFiller.empty()) {
                    auto filler = std::make_shared<std::string>();
                    while (filler->size() < std::max<size_t>(step, 1)) filler->append(reply.endlessFiller);
                    filler->resize(std::max<size_t>(step, 1));
                    res.set_chunked_content_provider(
                        contentType, [this, body, filler, path = rec.path, rate = reply.bytesPerSecond,
                                      start = std::chrono::steady_clock::now()](size_t offset, httplib::DataSink& sink) {
                            if (ending) return false;
                            // The peer's own pace: the bytes due by now, never more.
                            if (rate > 0) {
                                const auto due = std::chrono::duration<double>(double(offset) / double(rate));
                                std::this_thread::sleep_until(start + std::chrono::duration_cast<std::chrono::steady_clock::duration>(due));
                            }
                            const std::string& part = offset < body->size() ? *body : *filler;
                            const size_t from = offset < body->size() ? offset : 0;
                            const size_t n = offset < body->size() ? body->size() - offset : filler->size();
                            if (!sink.write(part.data() + from, n)) return false;
                            countSent(path, n);
                            return true;
                        });
                    break;
                }
                res.set_chunked_content_provider(contentType, [body, step](size_t offset, httplib::DataSink& sink) {
                    if (offset < body->size()) {
                        size_t n = std::min(step, body->size() - offset);
                        return sink.write(body->data() + offset, n);
                    }
                    sink.done();
                    return true;
                });
                break;
            }
            case HttpReply::Framing::NoLength:
                res.set_content_provider(contentType, [body](size_t offset, httplib::DataSink& sink) {
                    if (offset < body->size()) return sink.write(body->data() + offset, body->size() - offset);
                    sink.done();
                    return true;
                });
                break;
        }
        dropContentType();
    }
};

HttpTestServer::HttpTestServer(Kind kind) : impl_(std::make_unique<Impl>()) {
    Impl& d = *impl_;
    d.kind = kind;
    if (kind == Kind::TLS) {
        d.certDir = std::make_unique<TempDir>();
        std::string dir = d.certDir->str();
        std::string out;
        int rc = runCommand("openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes"
                            " -keyout '" + dir + "/key.pem' -out '" + dir + "/cert.pem' -days 2"
                            " -subj /CN=127.0.0.1 -addext subjectAltName=IP:127.0.0.1 2>&1",
                            &out);
        if (rc != 0) return;
        d.server = std::make_unique<httplib::SSLServer>((dir + "/cert.pem").c_str(), (dir + "/key.pem").c_str());
    } else {
        d.server = std::make_unique<httplib::Server>();
    }
    if (!d.server->is_valid()) return;
    auto h = [&d](const httplib::Request& req, httplib::Response& res) { d.handle(req, res); };
    d.server->Get(".*", h);
    d.server->Post(".*", h);
    d.server->Put(".*", h);
    d.server->Patch(".*", h);
    d.server->Delete(".*", h);
    d.server->Options(".*", h);
    // One exchange per connection: no idle kept-alive connection can hold up stopping the server.
    // (A short keep-alive time-out would instead race the first request of a new connection.)
    d.server->set_keep_alive_max_count(1);
    d.server->set_payload_max_length(size_t(512) << 20);
    d.port = d.server->bind_to_any_port("127.0.0.1");
    if (d.port <= 0) return;
    d.thread = std::thread([&d] { d.server->listen_after_bind(); });
    // A stop() that comes before the listening loop has started is lost and the join would then
    // wait forever: hand the server out only once it runs.
    const auto deadline = std::chrono::steady_clock::now() + kHangBound;
    while (!d.server->is_running() && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
}

HttpTestServer::~HttpTestServer() {
    impl_->ending = true;
    releaseStalls();
    if (impl_->server) impl_->server->stop();
    // A connection a client opened ahead and never used (a web engine connects before it asks)
    // holds its worker in the library's keep-alive wait for five seconds, and the join with it:
    // end the reading side of the server's connections, so that such a worker sees the end at
    // once. A reply under way still goes out whole.
    if (impl_->port > 0)
        findConnections(impl_->port, [](int fd, int) {
            ::shutdown(fd, SHUT_RD);
            return false;
        });
    if (impl_->thread.joinable()) impl_->thread.join();
}

bool HttpTestServer::isRunning() const { return impl_->port > 0 && impl_->thread.joinable(); }

int HttpTestServer::port() const { return impl_->port; }

std::string HttpTestServer::url(const std::string& pathAndQuery) const {
    return std::string(impl_->kind == Kind::TLS ? "https" : "http") + "://127.0.0.1:" + std::to_string(impl_->port) +
           pathAndQuery;
}

void HttpTestServer::on(const std::string& path, HttpReply reply) {
    on(path, Handler([reply = std::move(reply)](const HttpRequestRecord&) { return reply; }));
}

void HttpTestServer::on(const std::string& path, Handler handler) {
    std::lock_guard lock(impl_->mutex);
    impl_->routes[path] = std::move(handler);
}

void HttpTestServer::redirect(const std::string& path, const std::string& location, int status) {
    HttpReply r;
    r.status = status;
    r.headers.emplace_back("Location", location);
    r.body = "moved";
    on(path, r);
}

std::vector<HttpRequestRecord> HttpTestServer::requests() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->log;
}

std::vector<HttpRequestRecord> HttpTestServer::requestsFor(const std::string& path) const {
    std::lock_guard lock(impl_->mutex);
    std::vector<HttpRequestRecord> out;
    for (const auto& r : impl_->log)
        if (r.path == path) out.push_back(r);
    return out;
}

size_t HttpTestServer::bodyBytesSent(const std::string& path) const {
    std::lock_guard lock(impl_->mutex);
    auto it = impl_->bodyBytes.find(path);
    return it == impl_->bodyBytes.end() ? 0 : it->second;
}

size_t HttpTestServer::openConnections(const std::string& path) const {
    size_t open = 0;
    for (const auto& r : requestsFor(path)) {
        const int fd = connectionDescriptor(r);
        if (fd < 0) continue;
        pollfd p{fd, POLLRDHUP, 0};
        if (::poll(&p, 1, 0) == 0) ++open;
    }
    return open;
}

void HttpTestServer::releaseStalls() {
    {
        std::lock_guard lock(impl_->mutex);
        impl_->releasedFlag = true;
    }
    impl_->released.notify_all();
}

std::string HttpTestServer::certificatePath() const {
    return impl_->certDir ? impl_->certDir->str() + "/cert.pem" : std::string();
}

}  // namespace kvtest
