// The REST client against a local fake of the Cloud API over TLS (a private authority stands in
// for the real one). Waits run the main loop until the expected report arrives.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "core/CoreTestSupport.h"
#include "core/ErrorMessages.h"
#include "crypto/Crypto.h"
#include "fnd/Files.h"
#include "fnd/Log.h"
#include "fnd/RunLoop.h"
#include "fnd/Strings.h"
#include "online/Cloud/CloudAccountInfo.h"
#include "online/Cloud/CloudMetadata.h"
#include "online/Cloud/CloudRestClient.h"
#include "online/Cloud/CloudSession.h"
#include "platform/fnd/LoopTestHelpers.h"
#include "support/HttpTestServer.h"

namespace {

using korvane::CloudMetadata;
using korvane::CloudRestClient;
using korvane::CloudSession;
using kvtest::HttpReply;
using kvtest::jsonReply;
using kvtest::HttpRequestRecord;
using kvtest::HttpTestServer;

// ---- an independent check of the OAuth signature, as the service would make it

std::string rfc3986(const std::string& s) {
    // Percent-encodes every byte except ASCII letters, digits and "-._~", using two upper-case hex
    // digits, so "a s" becomes "a%20s" and "c&s" becomes "c%26s". The signature check below uses
    // this for names, values, the URL and the joined parameter string.
    std::string out;
    for (unsigned char c : s) {
        // The cast to unsigned char keeps std::isalnum defined for UTF-8 bytes above 0x7F; those
        // bytes are always escaped.
        if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~')
            out += static_cast<char>(c);
        else
            out += fnd::format("%%%02X", c);
    }
    return out;
}

// Turns each "%XY" into one byte and keeps all other characters as they are. A '%' in the last two
// characters is copied literally, since it has no two hex digits after it. '+' is not turned into
// a space.
std::string percentDecode(const std::string& s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '%' && i + 2 < s.size()) {
            out += static_cast<char>(std::stoi(s.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else {
            out += s[i];
        }
    }
    return out;
}

// Splits "a=1&&b" into ("a","1") and ("b",""). Empty parts are skipped, and a part without '='
// gets an empty value. Both sides are percent-decoded, and the pairs keep the order they had in
// the text.
std::vector<std::pair<std::string, std::string>> pairs(const std::string& text) {
    std::vector<std::pair<std::string, std::string>> out;
    for (const auto& part : fnd::split(text, "&")) {
        if (part.empty()) continue;
        size_t eq = part.find('=');
        out.emplace_back(percentDecode(part.substr(0, eq)), eq == std::string::npos ? "" : percentDecode(part.substr(eq + 1)));
    }
    return out;
}

// Standard base64 with '=' padding, three input bytes to four characters. A 20-byte SHA-1 digest
// gives six full groups and a last group of two bytes, so the result has 28 characters ending in
// one '='.
std::string base64(const crypto::Sha1Digest& d) {
    static const char* a = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for (size_t i = 0; i < d.size(); i += 3) {
        // Packs up to three bytes into 24 bits, filling missing trailing bytes with zero. The two
        // lines after this emit '=' in their place.
        unsigned v = d[i] << 16 | (i + 1 < d.size() ? d[i + 1] << 8 : 0) | (i + 2 < d.size() ? d[i + 2] : 0);
        out += a[v >> 18 & 63];
        out += a[v >> 12 & 63];
        out += i + 1 < d.size() ? a[v >> 6 & 63] : '=';
        out += i + 2 < d.size() ? a[v & 63] : '=';
    }
    return out;
}

// Checks the signature of a request as received: all query and form parameters plus extra ones
// (signed but not sent), with the key of the consumer secret and the token secret.
::testing::AssertionResult signatureIsValid(const HttpRequestRecord& r, const std::string& base, const std::string& key,
                                            std::vector<std::pair<std::string, std::string>> extra = {}) {
    // The query is everything after the first '?'. With no '?' there are no query parameters, and
    // the whole target is the path.
    size_t q = r.target.find('?');
    auto params = pairs(q == std::string::npos ? "" : r.target.substr(q + 1));
    // Form parameters count only when the content type is exactly the urlencoded form type. A
    // multipart upload body is never parsed here, which is why the upload test passes its "file"
    // parameter as an extra.
    if (r.header("Content-Type") == "application/x-www-form-urlencoded")
        for (auto& p : pairs(r.body)) params.push_back(p);
    std::string signature;
    std::vector<std::pair<std::string, std::string>> encoded;
    // The received oauth_signature is set aside and not signed. Every other parameter is
    // re-encoded from its decoded value, so any escaping the client chose does not affect the
    // comparison.
    for (auto& [n, v] : params) {
        if (n == "oauth_signature")
            signature = v;
        else
            encoded.emplace_back(rfc3986(n), rfc3986(v));
    }
    for (auto& [n, v] : extra) encoded.emplace_back(rfc3986(n), rfc3986(v));
    // OAuth orders the encoded pairs by name and then by value. A std::pair comparison gives
    // exactly that order.
    std::sort(encoded.begin(), encoded.end());
    std::string text;
    // Joins the pairs as "n=v&n=v" without a leading '&'.
    for (auto& [n, v] : encoded) text += (text.empty() ? "" : "&") + n + "=" + v;
    std::string path = q == std::string::npos ? r.target : r.target.substr(0, q);
    std::string baseString = r.method + "&" + rfc3986(base + path) + "&" + rfc3986(text);
    // The key is the encoded consumer secret, '&', then the encoded token secret. The failure
    // message prints the base string so a mismatch can be traced.
    std::string expected = base64(crypto::hmacSha1(key, baseString));
    if (signature == expected) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "signature " << signature << " expected " << expected << " of "
                                         << baseString;
}

// Gives a name-to-value view of the query for spot checks. A repeated name keeps its last value,
// and a missing name reads as "" through operator[].
std::map<std::string, std::string> queryOf(const HttpRequestRecord& r) {
    std::map<std::string, std::string> out;
    size_t q = r.target.find('?');
    if (q != std::string::npos)
        for (auto& [n, v] : pairs(r.target.substr(q + 1))) out[n] = v;
    return out;
}

// ---- the delegate

struct Recorder : korvane::CloudRestClientDelegate {
    // One line per delegate call in arrival order, such as "metadata /Books 2" or "file failed
    // CloudErrorDomain 404". Tests compare these or wait until enough have arrived.
    std::vector<std::string> events;
    // Only the latest failure is kept. Each failure overwrites the one before.
    std::optional<fnd::Error> error;
    std::optional<CloudMetadata> metadata;
    std::optional<korvane::CloudAccountInfo> account;
    // The thread of the most recent report. It is set by note, so callbacks that only record
    // progress leave it unchanged.
    std::thread::id thread;
    // Download and upload progress values share this vector.
    std::vector<float> progress;
    // Setting one of these three flags false makes the matching callback return false without
    // recording anything. The tests use this to see which report form the client falls back to.
    bool implementsLoadedFile = true;
    bool implementsContentType = true;
    bool implementsUploadedFrom = true;

    // Every recorded event passes through here, so the thread always belongs to the latest
    // recorded event.
    void note(std::string e) {
        thread = std::this_thread::get_id();
        events.push_back(std::move(e));
    }
    // The domain and code are in the event text, so tests can match a failure without looking into
    // the stored error.
    void failed(const char* what, const fnd::Error& e) {
        error = e;
        note(fnd::format("%s failed %s %lld", what, e.domain.c_str(), static_cast<long long>(e.code)));
    }

    void restClientDidLogin(CloudRestClient&) override { note("login"); }
    void restClientLoginFailedWithError(CloudRestClient&, const fnd::Error& e) override { failed("login", e); }
    // The count is the number of child entries, or -1 when the metadata has no contents at all.
    void restClientLoadedMetadata(CloudRestClient&, const CloudMetadata& m) override {
        metadata = m;
        note("metadata " + m.path().value_or("?") + " " +
             std::to_string(m.contents() ? static_cast<int>(m.contents()->size()) : -1));
    }
    void restClientMetadataUnchangedAtPath(CloudRestClient&, const std::string& p) override { note("unchanged " + p); }
    void restClientLoadMetadataFailedWithError(CloudRestClient&, const fnd::Error& e) override { failed("metadata", e); }
    void restClientLoadedAccountInfo(CloudRestClient&, const korvane::CloudAccountInfo& a) override {
        account = a;
        note("account " + a.displayName().value_or("?"));
    }
    void restClientLoadAccountInfoFailedWithError(CloudRestClient&, const fnd::Error& e) override { failed("account", e); }
    // Returning false here tells the client this report form is not handled.
    bool restClientLoadedFile(CloudRestClient&, const std::string& d) override {
        if (!implementsLoadedFile) return false;
        note("file " + fnd::lastPathComponent(d));
        return true;
    }
    bool restClientLoadedFileContentType(CloudRestClient&, const std::string& d,
                                         const std::optional<std::string>& t) override {
        if (!implementsContentType) return false;
        note("file " + fnd::lastPathComponent(d) + " " + t.value_or("-"));
        return true;
    }
    // This is the last of the three download report forms, and it is always taken.
    bool restClientLoadedFileContentTypeETag(CloudRestClient&, const std::string& d, const std::optional<std::string>& t,
                                             const std::optional<std::string>& e) override {
        note("file " + fnd::lastPathComponent(d) + " " + t.value_or("-") + " " + e.value_or("-"));
        return true;
    }
    void restClientLoadProgress(CloudRestClient&, float p, const std::string&) override { progress.push_back(p); }
    void restClientLoadFileFailedWithError(CloudRestClient&, const fnd::Error& e) override { failed("file", e); }
    void restClientLoadedThumbnail(CloudRestClient&, const std::string& d) override {
        note("thumbnail " + fnd::lastPathComponent(d));
    }
    bool restClientUploadedFileFrom(CloudRestClient&, const std::string& d, const std::string& s) override {
        if (!implementsUploadedFrom) return false;
        note("uploaded " + d + " from " + fnd::lastPathComponent(s));
        return true;
    }
    void restClientUploadedFile(CloudRestClient&, const std::string& s) override {
        note("uploaded " + fnd::lastPathComponent(s));
    }
    void restClientUploadProgressForFile(CloudRestClient&, float p, const std::string&) override { progress.push_back(p); }
    // This always reports as handled, so the source-only upload progress callback is not used
    // while the flag-free form is present.
    bool restClientUploadProgressForFileFrom(CloudRestClient&, float p, const std::string&, const std::string&) override {
        progress.push_back(p);
        return true;
    }
    void restClientUploadFileFailedWithError(CloudRestClient&, const fnd::Error& e) override { failed("upload", e); }
    void restClientCreatedFolder(CloudRestClient&, const CloudMetadata& m) override {
        note("created " + m.path().value_or("?"));
    }
    void restClientCreateFolderFailedWithError(CloudRestClient&, const fnd::Error& e) override { failed("create", e); }
    void restClientDeletedPath(CloudRestClient&, const std::string& p) override { note("deleted " + p); }
    void restClientDeletePathFailedWithError(CloudRestClient&, const fnd::Error& e) override { failed("delete", e); }
    void restClientCopiedPath(CloudRestClient&, const std::string& f, const std::string& t) override {
        note("copied " + f + " " + t);
    }
    void restClientCopyPathFailedWithError(CloudRestClient&, const fnd::Error& e) override { failed("copy", e); }
    void restClientMovedPathMetadata(CloudRestClient&, const std::string& f, const std::string& t,
                                     const CloudMetadata& m) override {
        note("moved " + f + " " + t + " " + m.path().value_or("?"));
    }
    void restClientMovePathFailedWithError(CloudRestClient&, const fnd::Error& e) override { failed("move", e); }
    void restClientCreatedAccount(CloudRestClient&) override { note("account created"); }
    void restClientCreateAccountFailedWithError(CloudRestClient&, const fnd::Error& e) override {
        failed("create account", e);
    }
};

// Counts authorization-failure reports from the session, which the 401 case expects exactly once.
struct SessionWatcher : korvane::CloudSessionDelegate {
    int failures = 0;
    void sessionDidReceiveAuthorizationFailure(CloudSession&) override { ++failures; }
};

// Each test runs against two TLS fake servers, one for the API host and one for the content host,
// with a signed-in session and a client reporting to a Recorder.
class CloudRestClientTest : public kvtest::HomeTest {
protected:
    void SetUp() override {
        HomeTest::SetUp();
        // Marks the test thread as the main thread before any client exists. Reports are then
        // expected to arrive on this thread while waitForEvents drives the loop.
        fnd::RunLoop::markMainThread();
        ASSERT_TRUE(api.isRunning() && content.isRunning());
        // The process-wide endpoints are saved here and put back in TearDown, so the fake hosts do
        // not leak into other tests.
        saved = CloudRestClient::serviceEndpoints();
        // One authority file for the two self-signed peers.
        kvtest::writeFile(authorities.path() / "peers.pem",
                          kvtest::readFile(api.certificatePath()) + kvtest::readFile(content.certificatePath()));
        // The endpoints are the API host, the content host and the authority file. That file
        // concatenates both self-signed certificates, so TLS to either server can be verified.
        CloudRestClient::setServiceEndpoints({"127.0.0.1:" + std::to_string(api.port()),
                                              "127.0.0.1:" + std::to_string(content.port()),
                                              (authorities.path() / "peers.pem").string()});
        // The consumer secret "c&s" and token secret "a s" both contain characters that need
        // escaping. This makes the signing key "c%26s&a%20s", which is kKey.
        session = CloudSession::initWithConsumerKey("ck", "c&s");
        session->updateAccessToken("at", "a s");
        session->setDelegate(watcher);
        client = CloudRestClient::initWithSession(session);
        // The client holds a raw pointer to the recorder. Reassigning recorder in a test keeps the
        // same address, so the pointer stays valid.
        client->setDelegate(&recorder);
    }
    // The recorder is declared last and so is destroyed first. Releasing the client here, before
    // member destruction, lets the client go while its delegate still exists.
    void TearDown() override {
        client.reset();
        CloudRestClient::setServiceEndpoints(saved);
    }

    // Drives the main loop until at least n events are recorded. Events stay recorded, so n counts
    // all events since the last reset, not new ones.
    bool waitForEvents(size_t n) {
        return kvtest::runLoopUntil([&] { return recorder.events.size() >= n; });
    }
    std::string apiBase() const { return "https://127.0.0.1:" + std::to_string(api.port()); }
    std::string contentBase() const { return "https://127.0.0.1:" + std::to_string(content.port()); }
    // The RFC 3986 encodings of the two secrets from SetUp, joined by '&'.
    static constexpr const char* kKey = "c%26s&a%20s";
    // Lists the temporary directory, or gives an empty list if it cannot be read. Tests use it to
    // check that download and upload work files are gone.
    std::vector<std::string> tempFiles() const {
        return fnd::contentsOfDirectory(fnd::temporaryDirectory()).value_or(std::vector<std::string>{});
    }

    kvtest::TempDir authorities;
    // Separate servers let each test check which host a call went to, with metadata and file
    // operations on api and files and thumbnails on content.
    HttpTestServer api{HttpTestServer::Kind::TLS};
    HttpTestServer content{HttpTestServer::Kind::TLS};
    korvane::CloudServiceEndpoints saved;
    std::shared_ptr<CloudSession> session;
    // Shared ownership is used because the session's setDelegate takes this pointer.
    std::shared_ptr<SessionWatcher> watcher = std::make_shared<SessionWatcher>();
    std::shared_ptr<CloudRestClient> client;
    Recorder recorder;
};

// One listing covers six kinds of entry: a direct child, one whose folder differs only in case, a
// ".." escape, another folder, a nested file and an entry without a path. The expected count of 2
// leaves only a.pdf and B.CBZ.
const char* const kListing = R"({"path": "/Books", "is_dir": true, "hash": "h1", "root": "cloud", "contents": [
    {"path": "/Books/a.pdf", "bytes": 10, "revision": 3, "modified": "Sat, 21 Aug 2010 22:31:20 +0000"},
    {"path": "/books/B.CBZ", "bytes": 20},
    {"path": "/Books/../../../.ssh/x", "bytes": 1},
    {"path": "/Other/c.pdf", "bytes": 1},
    {"path": "/Books/sub/d.pdf", "bytes": 1},
    {"bytes": 1}]})";

TEST_F(CloudRestClientTest, LoadsMetadataSignedAndParsedOffTheMainThread) {
    api.on("/0/metadata/cloud/Books", jsonReply(kListing));
    client->loadMetadata("/Books");
    ASSERT_TRUE(waitForEvents(1));
    // Entries that do not lie directly in the folder never reach the delegate.
    EXPECT_EQ(recorder.events, (std::vector<std::string>{"metadata /Books 2"}));
    // The report arrives on the main thread, the one that marked itself in SetUp.
    EXPECT_EQ(recorder.thread, std::this_thread::get_id());
    EXPECT_EQ(recorder.metadata->contents()->at(0).revision(), 3);
    EXPECT_EQ(recorder.metadata->hash(), "h1");
    // The in-flight count is back to zero by the time the delegate has been told.
    EXPECT_EQ(client->numberOfRequestsInFlight(), 0u);

    auto seen = api.requestsFor("/0/metadata/cloud/Books");
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].method, "GET");
    auto q = queryOf(seen[0]);
    EXPECT_EQ(q["oauth_consumer_key"], "ck");
    EXPECT_EQ(q["oauth_token"], "at");
    EXPECT_EQ(q["oauth_signature_method"], "HMAC-SHA1");
    EXPECT_EQ(q["oauth_version"], "1.0");
    // A nonce of 36 characters is expected on each signed request.
    EXPECT_EQ(q["oauth_nonce"].size(), 36u);
    // Without a known hash, no hash parameter is sent.
    EXPECT_FALSE(q.count("hash"));
    // The signature comes last in the query.
    EXPECT_NE(seen[0].target.find("&oauth_signature="), std::string::npos);
    // This searches from just past the first "&oauth_signature=" and expects no second
    // "oauth_signature=". Only one signature is in the query.
    EXPECT_EQ(seen[0].target.find("oauth_signature=", seen[0].target.find("&oauth_signature=") + 2), std::string::npos);
    EXPECT_TRUE(signatureIsValid(seen[0], apiBase(), kKey));
}

TEST_F(CloudRestClientTest, AnUnchangedFolderIsNoFailure) {
    // The fake answers 304 only when the query carries the hash the client was given, and
    // otherwise answers with the full listing.
    api.on("/0/metadata/cloud/Books", kvtest::HttpTestServer::Handler([](const HttpRequestRecord& r) {
               return r.target.find("hash=h1") != std::string::npos ? jsonReply("", 304) : jsonReply(kListing);
           }));
    // The hash "h1" goes into the query and is covered by the signature checked below.
    client->loadMetadata("/Books", std::string("h1"));
    ASSERT_TRUE(waitForEvents(1));
    EXPECT_EQ(recorder.events, (std::vector<std::string>{"unchanged /Books"}));
    EXPECT_FALSE(recorder.error);
    EXPECT_TRUE(signatureIsValid(api.requestsFor("/0/metadata/cloud/Books").at(0), apiBase(), kKey));
}

TEST_F(CloudRestClientTest, RefusesUnreadableOrEscapingReplies) {
    struct Case {
        std::string body;
        int code;
    };
    // These bodies are unreadable, not an object, escaping through "..", or lacking a path. Each
    // is expected to fail with code 1002 and carry the requested path and an error string.
    const Case cases[] = {
        {"not json", 1002},
        {"[1, 2]", 1002},
        {R"({"path": "/../x", "is_dir": true, "contents": []})", 1002},
        {R"({"is_dir": true, "contents": []})", 1002},
    };
    for (const auto& c : cases) {
        // Resets the events and error for each case without changing the recorder's address.
        recorder = Recorder();
        api.on("/0/metadata/cloud/Books", jsonReply(c.body));
        client->loadMetadata("/Books");
        ASSERT_TRUE(waitForEvents(1)) << c.body;
        EXPECT_EQ(recorder.events.at(0), "metadata failed CloudErrorDomain " + std::to_string(c.code)) << c.body;
        EXPECT_EQ(recorder.error->userInfo["path"], fnd::Value("/Books"));
        EXPECT_TRUE(recorder.error->userInfo["error"].isString());
    }
}

// An HTTP error becomes a CloudErrorDomain error whose code is the status. A JSON "error" field is
// copied into userInfo, and root is always "cloud".
TEST_F(CloudRestClientTest, ErrorRepliesBecomeCloudErrors) {
    api.on("/0/metadata/cloud/Gone", jsonReply(R"({"error": "Path '/Gone' not found"})", 404));
    client->loadMetadata("/Gone");
    ASSERT_TRUE(waitForEvents(1));
    EXPECT_EQ(recorder.events.at(0), "metadata failed CloudErrorDomain 404");
    EXPECT_EQ(recorder.error->userInfo["error"], fnd::Value("Path '/Gone' not found"));
    EXPECT_EQ(recorder.error->userInfo["root"], fnd::Value("cloud"));
    EXPECT_EQ(watcher->failures, 0);

    // A non-JSON error body gives userInfo with only the root, as checked two steps on.
    HttpReply plain;
    plain.status = 503;
    plain.body = "<html>busy</html>";
    api.on("/0/account/info", plain);
    client->loadAccountInfo();
    ASSERT_TRUE(waitForEvents(2));
    EXPECT_EQ(recorder.events.at(1), "account failed CloudErrorDomain 503");
    EXPECT_EQ(recorder.error->userInfo, (fnd::Dictionary{{"root", "cloud"}}));

    // A redirect is not followed: the signed query would go along to the other place.
    api.redirect("/0/fileops/copy", "https://127.0.0.1:1/elsewhere", 302);
    // The redirect target is port 1 on the loopback host. The 302 itself is reported as the
    // failure code.
    client->copyFrom("/a", "/b");
    ASSERT_TRUE(waitForEvents(3));
    EXPECT_EQ(recorder.events.at(2), "copy failed CloudErrorDomain 302");
    // Drops the copy event so the delete report below is again the third event.
    recorder.events.pop_back();

    // A refused authorisation is also told to the session's delegate.
    api.on("/0/fileops/delete", jsonReply(R"({"error": "token expired"})", 401));
    // Only the 401 counts as an authorization failure. The 404 earlier left the watcher at zero.
    client->deletePath("/Books/a.pdf");
    ASSERT_TRUE(waitForEvents(3));
    EXPECT_EQ(recorder.events.at(2), "delete failed CloudErrorDomain 401");
    EXPECT_EQ(watcher->failures, 1);
}

TEST_F(CloudRestClientTest, EscapesPathsButKeepsTheirSlashes) {
    // Slashes and "-._" are kept, while '~', '%', reserved characters and each UTF-8 byte are
    // escaped. So "100%" becomes "100%25" and "~" becomes "%7E", unlike the rfc3986 helper above.
    const std::pair<const char*, const char*> cases[] = {
        {"/My Books/#1?.pdf", "/My%20Books/%231%3F.pdf"},
        {"/a~b/c:d;e=f&g+h", "/a%7Eb/c%3Ad%3Be%3Df%26g%2Bh"},
        {"/\xE6\x97\xA5\xE6\x9C\xAC", "/%E6%97%A5%E6%9C%AC"},
        {"/plain-name_1.pdf", "/plain-name_1.pdf"},
        {"/100%", "/100%25"},
    };
    for (auto [path, escaped] : cases) EXPECT_EQ(CloudRestClient::escapePath(path), escaped) << path;

    // The fake is registered by decoded path, and the listing has no contents, so the event ends
    // in -1.
    api.on("/0/metadata/cloud/My Books/#1?", jsonReply(R"({"path": "/My Books/#1?", "is_dir": true})"));
    client->loadMetadata("/My Books/#1?");
    ASSERT_TRUE(waitForEvents(1));
    EXPECT_EQ(recorder.events.at(0), "metadata /My Books/#1? -1");
    auto seen = api.requests();
    ASSERT_EQ(seen.size(), 1u);
    // The path on the wire is the escaped form. The signature is still checked over that path with
    // the decoded query.
    EXPECT_EQ(seen[0].target.substr(0, seen[0].target.find('?')), "/0/metadata/cloud/My%20Books/%231%3F");
    EXPECT_TRUE(signatureIsValid(seen[0], apiBase(), kKey));
}

TEST_F(CloudRestClientTest, DownloadsReplaceTheDestination) {
    // The body is large enough to arrive in several reads. The repeating 23-letter pattern catches
    // reordered or dropped chunks.
    std::string bytes(300000, 'x');
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>('a' + i % 23);
    HttpReply file;
    file.body = bytes;
    file.contentType = "application/pdf";
    // The quotes are part of the ETag value and are expected unchanged in the report.
    file.headers = {{"Etag", "\"rev-7\""}};
    content.on("/0/files/cloud/Books/a.pdf", file);
    std::string destination = docs("a.pdf");
    kvtest::writeFile(destination, "old copy");

    // With the first two forms refusing, the ETag form is what reports this download.
    recorder.implementsLoadedFile = false;
    recorder.implementsContentType = false;
    client->loadFile("/Books/a.pdf", destination);
    // The request is counted as soon as loadFile returns, before the loop runs.
    EXPECT_EQ(client->numberOfRequestsInFlight(), 1u);
    ASSERT_TRUE(waitForEvents(1));
    // The old destination content is replaced by the downloaded bytes, as the next check shows.
    EXPECT_EQ(recorder.events.at(0), "file a.pdf application/pdf \"rev-7\"");
    EXPECT_TRUE(kvtest::readFile(destination) == bytes);
    ASSERT_FALSE(recorder.progress.empty());
    EXPECT_FLOAT_EQ(recorder.progress.back(), 1.0f);
    // Progress never goes down and ends exactly at 1.0.
    EXPECT_TRUE(std::is_sorted(recorder.progress.begin(), recorder.progress.end()));
    // No work file is left in the temporary directory after a finished download.
    EXPECT_TRUE(tempFiles().empty());
    EXPECT_EQ(client->numberOfRequestsInFlight(), 0u);
    auto seen = content.requestsFor("/0/files/cloud/Books/a.pdf");
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_TRUE(signatureIsValid(seen[0], contentBase(), kKey));

    // The first implemented of the three reports is the one called.
    recorder.implementsContentType = true;
    // Now the content-type form accepts, so it is used and the ETag form is not.
    client->loadFile("/Books/a.pdf", destination);
    ASSERT_TRUE(waitForEvents(2));
    EXPECT_EQ(recorder.events.at(1), "file a.pdf application/pdf");
}

TEST_F(CloudRestClientTest, AFailedDownloadLeavesTheDestinationAlone) {
    // A 404 from the content host is reported, and the existing destination file must keep its
    // content.
    content.on("/0/files/cloud/Books/gone.pdf", jsonReply(R"({"error": "File not found"})", 404));
    std::string destination = docs("gone.pdf");
    kvtest::writeFile(destination, "keep me");
    client->loadFile("/Books/gone.pdf", destination);
    ASSERT_TRUE(waitForEvents(1));
    EXPECT_EQ(recorder.events.at(0), "file failed CloudErrorDomain 404");
    EXPECT_EQ(recorder.error->userInfo["error"], fnd::Value("File not found"));
    // The failure carries the destination path so the caller can tell which download failed.
    EXPECT_EQ(recorder.error->userInfo["destinationPath"], fnd::Value(destination));
    EXPECT_EQ(kvtest::readFile(destination), "keep me");
    EXPECT_TRUE(tempFiles().empty());
}

TEST_F(CloudRestClientTest, EveryDownloadReportsAndNoneIsReportedAsDoneWhenItIsNot) {
    HttpReply file;
    file.body = "content";
    content.on("/0/files/cloud/a.pdf", file);
    // Two downloads of the same path: the second takes the slot, the first still reports.
    client->loadFile("/a.pdf", docs("one.pdf"));
    // The events are sorted below because the three reports may arrive in any order.
    client->loadFile("/a.pdf", docs("two.pdf"));
    // A destination whose folder is missing fails instead of reporting a file that is not there.
    client->loadFile("/a.pdf", docs("missing/three.pdf"));
    // Only three reports are awaited, one for each call.
    ASSERT_TRUE(waitForEvents(3));
    std::sort(recorder.events.begin(), recorder.events.end());
    // The missing folder fails with POSIX errno 2, ENOENT. Both downloads to existing folders
    // report success.
    EXPECT_EQ(recorder.events, (std::vector<std::string>{"file failed NSPOSIXErrorDomain 2", "file one.pdf",
                                                         "file two.pdf"}));
    EXPECT_EQ(recorder.error->userInfo["destinationPath"], fnd::Value(docs("missing/three.pdf")));
    EXPECT_EQ(kvtest::readFile(docs("two.pdf")), "content");
    EXPECT_TRUE(tempFiles().empty());
    EXPECT_EQ(client->numberOfRequestsInFlight(), 0u);
}

TEST_F(CloudRestClientTest, CancelledCallsReportNothing) {
    HttpReply slow;
    slow.body = "late";
    // The fake holds the reply before sending any headers, so the download is still open when it
    // is cancelled.
    slow.stallBeforeHeaders = true;
    content.on("/0/files/cloud/slow.pdf", slow);
    api.on("/0/account/info", jsonReply(R"({"display_name": "Ann"})"));

    // Cancelling a path with no download is expected to report nothing and not fail.
    client->cancelFileLoad("/nothing.pdf");  // nothing to cancel
    client->loadFile("/slow.pdf", docs("slow.pdf"));
    // Waiting for the server to see the request makes sure the cancel hits a request already on
    // the wire.
    ASSERT_TRUE(kvtest::runLoopUntil([&] { return !content.requests().empty(); }));
    client->cancelFileLoad("/slow.pdf");
    EXPECT_EQ(client->numberOfRequestsInFlight(), 0u);
    // The held reply is sent after the cancel. It must produce neither a report nor a file.
    content.releaseStalls();
    // A later call of the same client reports; the cancelled one never does.
    client->loadAccountInfo();
    // One event means the cancelled download never reported.
    ASSERT_TRUE(waitForEvents(1));
    EXPECT_EQ(recorder.events, (std::vector<std::string>{"account Ann"}));
    EXPECT_FALSE(fnd::fileExists(docs("slow.pdf")));

    // A client that is let go cancels what it started.
    Recorder other;
    // A second client on the same session, with its own delegate, is started and then released at
    // once.
    auto second = CloudRestClient::initWithSession(session);
    second->setDelegate(&other);
    second->loadAccountInfo();
    // Releasing the client is expected to cancel its account request so that `other` hears
    // nothing.
    second.reset();
    client->loadAccountInfo();
    ASSERT_TRUE(waitForEvents(2));
    // Waiting for the first client's second report gives the released request time to have
    // reported if it were going to.
    EXPECT_TRUE(other.events.empty());
}

TEST_F(CloudRestClientTest, UploadsAMultipartBodySignedWithTheFileName) {
    // The ';' in the name is expected as '-' in the part header and the signed name, but unchanged
    // in the delegate report.
    std::string source = docs("a;b.pdf");
    std::string bytes(700000, '\0');
    // The bytes include zeros and most byte values, so any text handling of the body would show in
    // the comparison.
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 31 % 251);
    kvtest::writeFile(source, bytes);
    content.on("/0/files/cloud/Books", jsonReply(R"({"path": "/Books/a-b.pdf", "bytes": 700000})"));

    // The folder "/Books/" with a trailing slash still gives "/Books/a;b.pdf" in the report, with
    // no doubled slash.
    client->uploadFile("a;b.pdf", "/Books/", source);
    // The multipart body file exists as soon as uploadFile returns. It is read here, before the
    // loop runs and it is removed.
    ASSERT_TRUE(client->tempUploadFilePath());
    std::string body = kvtest::readFile(*client->tempUploadFilePath());
    ASSERT_TRUE(waitForEvents(1));
    // The report form with a destination is used, because implementsUploadedFrom is still true.
    EXPECT_EQ(recorder.events.at(0), "uploaded /Books/a;b.pdf from a;b.pdf");
    EXPECT_FALSE(client->tempUploadFilePath());
    EXPECT_TRUE(tempFiles().empty());
    ASSERT_FALSE(recorder.progress.empty());
    EXPECT_FLOAT_EQ(recorder.progress.back(), 1.0f);

    auto seen = content.requestsFor("/0/files/cloud/Books");
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].method, "POST");
    auto q = queryOf(seen[0]);
    EXPECT_FALSE(q.count("file"));  // signed, but not sent in the query
    EXPECT_EQ(q["oauth_token"], "at");
    // The signature covers "file" with the cleaned name "a-b.pdf", even though that parameter
    // travels only in the body.
    EXPECT_TRUE(signatureIsValid(seen[0], contentBase(), kKey, {{"file", "a-b.pdf"}}));

    // The body: one form part named "file" with the renamed file and the bytes unchanged.
    std::string type = seen[0].header("Content-Type");
    // The content type must start with the multipart prefix. The boundary is everything after its
    // '='.
    ASSERT_EQ(type.rfind("multipart/form-data; boundary=", 0), 0u) << type;
    std::string boundary = type.substr(type.find('=') + 1);
    // The boundary has 36 characters, the same length as the nonce.
    EXPECT_EQ(boundary.size(), 36u);
    // The length header equals the size of the body file read before sending.
    EXPECT_EQ(seen[0].header("Content-Length"), std::to_string(body.size()));
    std::string head = "--" + boundary +
                       "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"a-b.pdf\"\r\n"
                       "Content-Type: application/octet-stream\r\n\r\n";
    // The body is exactly one part: the boundary line, the two headers, a blank line, the raw
    // bytes, then CRLF and the closing boundary.
    EXPECT_EQ(body, head + bytes + "\r\n--" + boundary + "--\r\n");
}

TEST_F(CloudRestClientTest, UploadsKeepTheirOwnBodiesUntilTheyEnd) {
    // Two different sizes make each body file distinct.
    kvtest::writeFile(home / "Documents" / "a.pdf", "aaaa");
    kvtest::writeFile(home / "Documents" / "b.pdf", "bbbbbbbb");
    content.on("/0/files/cloud/Books", jsonReply(R"({"path": "/Books/x"})"));
    client->uploadFile("a.pdf", "/Books", docs("a.pdf"));
    client->uploadFile("b.pdf", "/Books", docs("b.pdf"));
    // Each upload in flight keeps its own body file.
    EXPECT_EQ(tempFiles().size(), 2u);
    ASSERT_TRUE(waitForEvents(2));
    std::sort(recorder.events.begin(), recorder.events.end());
    EXPECT_EQ(recorder.events, (std::vector<std::string>{"uploaded /Books/a.pdf from a.pdf",
                                                         "uploaded /Books/b.pdf from b.pdf"}));
    EXPECT_TRUE(tempFiles().empty());

    // A cancelled upload takes its body file with it.
    HttpReply slow = jsonReply("{}");
    // The held reply keeps the upload open until it is cancelled.
    slow.stallBeforeHeaders = true;
    content.on("/0/files/cloud/Slow", slow);
    client->uploadFile("a.pdf", "/Slow", docs("a.pdf"));
    EXPECT_EQ(tempFiles().size(), 1u);
    // This cancel is for the whole client, not for a single path.
    client->cancel();
    // The body file is removed as soon as cancel returns, without running the loop.
    EXPECT_TRUE(tempFiles().empty());
    EXPECT_FALSE(client->tempUploadFilePath());
    // The held reply is let go only after the cancel, so it reaches a client that is no longer
    // waiting.
    content.releaseStalls();
}

TEST_F(CloudRestClientTest, UploadFailuresComeAtOnce) {
    // This makes the client fall back to the report form that names only the source.
    recorder.implementsUploadedFrom = false;
    client->uploadFile("x.pdf", "/Books", docs("missing.pdf"));
    // A missing source fails inside uploadFile itself, before the loop runs, with code 1001 and
    // the source path as the only userInfo.
    EXPECT_EQ(recorder.events, (std::vector<std::string>{"upload failed CloudErrorDomain 1001"}));
    EXPECT_EQ(recorder.error->userInfo, (fnd::Dictionary{{"sourcePath", docs("missing.pdf")}}));
    std::filesystem::create_directories(home / "Documents" / "folder");
    // A directory as the source fails the same way.
    client->uploadFile("folder", "/Books", docs("folder"));
    EXPECT_EQ(recorder.events.at(1), "upload failed CloudErrorDomain 1001");
    // Neither failure sent anything to the server.
    EXPECT_TRUE(content.requests().empty());

    // A name that could break the part header is made harmless, and a client without the
    // destination form reports the source.
    kvtest::writeFile(home / "Documents" / "q.pdf", "q");
    // An upload to the root folder "/" goes to "/0/files/cloud/".
    content.on("/0/files/cloud/", jsonReply(R"({"path": "/q.pdf"})"));
    // The quote, CR and LF in this name are each expected to become '-'.
    client->uploadFile("we\"ird\r\n.pdf", "/", docs("q.pdf"));
    std::string body = kvtest::readFile(*client->tempUploadFilePath());
    // The body file is read straight after the call and before the loop, while it still exists.
    EXPECT_NE(body.find("filename=\"we-ird--.pdf\"\r\n"), std::string::npos) << body;
    ASSERT_TRUE(waitForEvents(3));
    // With the destination form refused, the source-only report is used.
    EXPECT_EQ(recorder.events.at(2), "uploaded q.pdf");
}

TEST_F(CloudRestClientTest, FileOperationsPostSignedForms) {
    // All four operations run at once, and their reports are sorted because the order is not
    // fixed.
    api.on("/0/fileops/move", jsonReply(R"({"path": "/New/a.pdf", "revision": 9})"));
    api.on("/0/fileops/copy", jsonReply(R"({"path": "/Copy/a.pdf"})"));
    api.on("/0/fileops/delete", jsonReply(R"({"path": "/a.pdf", "is_deleted": true})"));
    api.on("/0/fileops/create_folder", jsonReply(R"({"path": "/New Folder", "is_dir": true})"));
    client->moveFrom("/Old/a.pdf", "/New/a.pdf");
    client->copyFrom("/Old/a.pdf", "/Copy/a.pdf");
    client->deletePath("/a & b.pdf");
    client->createFolder("/New Folder");
    // Four reports are awaited, one per operation.
    ASSERT_TRUE(waitForEvents(4));
    std::sort(recorder.events.begin(), recorder.events.end());
    EXPECT_EQ(recorder.events, (std::vector<std::string>{"copied /Old/a.pdf /Copy/a.pdf", "created /New Folder",
                                                         "deleted /a & b.pdf",
                                                         "moved /Old/a.pdf /New/a.pdf /New/a.pdf"}));
    for (const auto& r : api.requests()) {
        EXPECT_EQ(r.method, "POST") << r.path;
        // File operations carry every parameter, the signature included, in the form body and none
        // in the query.
        EXPECT_EQ(r.target.find('?'), std::string::npos) << r.target;
        EXPECT_EQ(r.header("Content-Type"), "application/x-www-form-urlencoded");
        EXPECT_TRUE(signatureIsValid(r, apiBase(), kKey)) << r.path;
    }
    auto del = api.requestsFor("/0/fileops/delete").at(0);
    // In form values the '/' is escaped as %2F, unlike escapePath. Root follows path and the
    // signature follows root in the body.
    EXPECT_NE(del.body.find("path=%2Fa%20%26%20b.pdf&root=cloud&oauth_signature="), std::string::npos) << del.body;
}

TEST_F(CloudRestClientTest, LoginSavesTheTokenOfTheReply) {
    // The unlink removes the token, so the login request must be signed with the consumer secret
    // only.
    session->unlink();
    api.on("/0/token", jsonReply(R"({"token": "new-token", "secret": "new-secret", "uid": 7})"));
    client->loginWithEmail("ann@example.com", "p&ss word");
    ASSERT_TRUE(waitForEvents(1));
    EXPECT_EQ(recorder.events.at(0), "login");
    EXPECT_TRUE(session->isLinked());
    EXPECT_EQ(session->credentialStore().accessToken(), "new-token");
    // A fresh session with the same consumer key is linked, so the new token is saved and not only
    // kept in memory.
    EXPECT_TRUE(CloudSession::initWithConsumerKey("ck", "c&s")->isLinked());
    auto seen = api.requestsFor("/0/token").at(0);
    auto q = queryOf(seen);
    EXPECT_EQ(q["email"], "ann@example.com");
    EXPECT_EQ(q["password"], "p&ss word");
    // A client with no token sends no oauth_token.
    EXPECT_FALSE(q.count("oauth_token"));
    // An empty token secret leaves the key as the encoded consumer secret followed by '&'.
    EXPECT_TRUE(signatureIsValid(seen, apiBase(), "c%26s&"));

    // A reply without the secret links nothing.
    session->unlink();
    // The reply has a token but no secret.
    api.on("/0/token", jsonReply(R"({"token": "half"})"));
    client->loginWithEmail("ann@example.com", "x");
    ASSERT_TRUE(waitForEvents(2));
    // This reply is rejected as unreadable with code 1002, and nothing is saved.
    EXPECT_EQ(recorder.events.at(1), "login failed CloudErrorDomain 1002");
    EXPECT_FALSE(session->isLinked());
    EXPECT_FALSE(session->savedCredentials());
}

TEST_F(CloudRestClientTest, AccountInfoAndAccountCreation) {
    // Both replies are ready before the two calls start together. The events are sorted below
    // because their order is not fixed.
    api.on("/0/account/info", jsonReply(R"({"display_name": "Ann", "uid": 42, "quota_info": {"quota": 100, "normal": 5}})"));
    api.on("/0/account", jsonReply(R"({"error": "Email taken"})", 400));
    client->loadAccountInfo();
    client->createAccount("ann@example.com", "secret pw", "Ann", "Reader");
    ASSERT_TRUE(waitForEvents(2));
    std::sort(recorder.events.begin(), recorder.events.end());
    EXPECT_EQ(recorder.events,
              (std::vector<std::string>{"account Ann", "create account failed CloudErrorDomain 400"}));
    // The numeric uid 42 is read as the string "42".
    EXPECT_EQ(recorder.account->userId(), "42");
    EXPECT_EQ(recorder.account->quota().totalBytes(), 100);
    // The password is sent, but never kept in the error.
    EXPECT_FALSE(recorder.error->userInfo.count("password"));
    // The error text comes from the 400 body.
    EXPECT_EQ(recorder.error->userInfo["error"], fnd::Value("Email taken"));
    // The password reaches the server form-encoded, with the space as %20.
    EXPECT_NE(api.requestsFor("/0/account").at(0).body.find("password=secret%20pw"), std::string::npos);
}

TEST_F(CloudRestClientTest, ThumbnailsGoToTheirDestination) {
    HttpReply png;
    // The body holds a non-ASCII byte and must be written to the destination unchanged.
    png.body = "\x89PNG fake";
    png.contentType = "image/png";
    content.on("/0/thumbnails/cloud/Books/a.pdf", png);
    client->loadThumbnail("/Books/a.pdf", std::string("small"), docs("thumb.png"));
    ASSERT_TRUE(waitForEvents(1));
    EXPECT_EQ(recorder.events.at(0), "thumbnail thumb.png");
    EXPECT_EQ(kvtest::readFile(docs("thumb.png")), png.body);
    // The requested size travels as the size query parameter.
    EXPECT_EQ(queryOf(content.requests().at(0))["size"], "small");
}

}  // namespace
