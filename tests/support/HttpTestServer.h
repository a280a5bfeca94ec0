#pragma once
// A local HTTP (or HTTPS) peer for tests, on 127.0.0.1 and a port the system picks, scriptable
// per path. It runs on its own threads; every request is recorded. Range requests get what the
// handler answers, nothing is cut by the peer itself.
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace kvtest {

struct HttpRequestRecord {
    std::string method;
    std::string path;    // without the query
    std::string target;  // path and query as sent
    std::multimap<std::string, std::string> headers;  // names in lower case
    std::string body;
    // The connection it came on, by its ports on 127.0.0.1.
    int clientPort = -1;
    int serverPort = -1;

    // The first value of a header (name in any case), "" when absent.
    std::string header(const std::string& name) const;
    bool hasHeader(const std::string& name) const;
};

struct HttpReply {
    int status = 200;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    // In place of body, for bodies of many megabytes: every request sends these bytes without a
    // copy of its own (Length framing streams them, so they are never compressed).
    std::shared_ptr<const std::string> sharedBody;
    std::string contentType = "text/plain";  // "" sends no Content-Type

    enum class Framing { Length, Chunked, NoLength };  // NoLength: the end is the close
    Framing framing = Framing::Length;
    size_t chunkSize = 0;  // Chunked: bytes per chunk (0: one chunk)
    // Chunked: after the body, the filler's bytes over and over until the client goes or the
    // server ends, at most bytesPerSecond of them (0: as fast as the connection takes them).
    std::string endlessFiller;
    size_t bytesPerSecond = 0;

    // Holds the reply until releaseStalls() or the server's end: before anything is sent, or
    // after that many body bytes (Length framing).
    bool stallBeforeHeaders = false;
    std::optional<size_t> stallAfterBytes;
    // Sends that many body bytes of a promised length, then closes the connection.
    std::optional<size_t> dropAfterBytes;
    // Holds the reply after that many body bytes (Length framing) until releaseStalls() or the
    // server's end, then sends the rest.
    std::optional<size_t> holdAfterBytes;
};

// For a handler that holds its reply: the server's descriptor of the request's connection, to
// watch (poll for POLLRDHUP) for the client closing it; -1 when that connection is not open. It
// is that connection's descriptor only while the handler runs.
int connectionDescriptor(const HttpRequestRecord& request);

// A JSON reply with that status.
inline HttpReply jsonReply(const std::string& body, int status = 200) {
    HttpReply r;
    r.status = status;
    r.body = body;
    r.contentType = "application/json";
    return r;
}

class HttpTestServer {
public:
    enum class Kind { Plain, TLS };
    using Handler = std::function<HttpReply(const HttpRequestRecord&)>;

    // TLS serves a self-signed certificate for 127.0.0.1 made at start with the openssl command.
    explicit HttpTestServer(Kind kind = Kind::Plain);
    ~HttpTestServer();
    HttpTestServer(const HttpTestServer&) = delete;
    HttpTestServer& operator=(const HttpTestServer&) = delete;

    bool isRunning() const;
    int port() const;
    // "http://127.0.0.1:<port>" (or https) + pathAndQuery.
    std::string url(const std::string& pathAndQuery) const;

    // Unknown paths answer 404 "not found".
    void on(const std::string& path, HttpReply reply);
    void on(const std::string& path, Handler handler);
    void redirect(const std::string& path, const std::string& location, int status = 302);

    std::vector<HttpRequestRecord> requests() const;
    std::vector<HttpRequestRecord> requestsFor(const std::string& path) const;
    // Body bytes the peer has handed to the connections of the path's requests so far (of
    // endless and held replies).
    size_t bodyBytesSent(const std::string& path) const;
    // Connections of the path's requests whose clients still hold them open (a held reply's).
    size_t openConnections(const std::string& path) const;
    void releaseStalls();

    // TLS: the certificate (PEM), to trust as a private authority.
    std::string certificatePath() const;

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace kvtest
