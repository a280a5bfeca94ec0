#include "fnd/URLResponse.h"

#include <gtest/gtest.h>

#include "fnd/Strings.h"
#include "fnd/URLCache.h"
#include "fnd/URLRequest.h"

using namespace fnd;

namespace {

URL url(const char* s) { return *URL::parse(s); }

HTTPResponseHead headOf(std::initializer_list<const char*> lines) {
    HTTPResponseHead h;
    for (const char* l : lines) h.addLine(l);
    return h;
}

TEST(HTTPResponseHeadTest, FieldsAreCaseInsensitiveJoinedAndFolded) {
    auto h = headOf({"HTTP/1.1 200 OK\r\n", "Content-Type: text/html\r\n", "X-Multi: a\r\n", "x-multi: b\r\n",
                     "X-Folded: first\r\n", "   second\r\n", "Set-Cookie: k=v\r\n", "\r\n"});
    ASSERT_EQ(h.state(), HTTPResponseHead::State::Complete);
    EXPECT_EQ(h.statusCode(), 200);
    EXPECT_EQ(h.reasonPhrase(), "OK");
    EXPECT_EQ(h.fields().at("CONTENT-TYPE"), "text/html");
    EXPECT_EQ(h.fields().at("X-MULTI"), "a, b");
    EXPECT_EQ(h.fields().find("x-multi")->first, "X-Multi");  // first spelling kept
    EXPECT_EQ(h.fields().at("x-folded"), "first second");
}

TEST(HTTPResponseHeadTest, InterimResponsesAndJunk) {
    // A 100 Continue head is replaced by the real one.
    auto h = headOf({"HTTP/1.1 100 Continue\r\n", "\r\n", "HTTP/1.1 201 Created\r\n", "Location: /x\r\n", "\r\n"});
    EXPECT_EQ(h.statusCode(), 201);
    EXPECT_EQ(h.fields().size(), 1u);
    // Junk before any status line makes the head invalid; junk lines among fields are skipped.
    EXPECT_EQ(headOf({"garbage\r\n"}).state(), HTTPResponseHead::State::Invalid);
    auto j = headOf({"HTTP/1.0 404 Not Found\r\n", "no colon here\r\n", ": empty name\r\n", "Bad Name: x\r\n",
                     "Good: y\r\n", "\r\n"});
    EXPECT_EQ(j.statusCode(), 404);
    ASSERT_EQ(j.fields().size(), 1u);
    EXPECT_EQ(j.fields().at("good"), "y");
    // A flood of fields stops at the limit instead of growing without bound.
    HTTPResponseHead flood;
    flood.addLine("HTTP/1.1 200 OK");
    for (size_t i = 0; i < HTTPResponseHead::kMaxFields + 10; ++i) flood.addLine(std::string("F").append(std::to_string(i)).append(": v"));
    EXPECT_EQ(flood.state(), HTTPResponseHead::State::Invalid);

    EXPECT_EQ(parseStatusLine("HTTP/2 204"), 204);
    EXPECT_FALSE(parseStatusLine("HTTP/1.1 20"));
    EXPECT_FALSE(parseStatusLine("HTTP/1.1 2000 Big"));
    EXPECT_FALSE(parseStatusLine("HTTX/1.1 200 OK"));
    EXPECT_FALSE(parseStatusLine("HTTP/1.1 099 Low"));
}

TEST(HTTPURLResponseTest, LengthTypeAndEncodingFromFields) {
    struct Case {
        HTTPHeaderFields fields;
        std::int64_t length;
        const char* mime;
        std::optional<std::string> charset;
    };
    const Case cases[] = {
        {{{"Content-Length", "1234"}, {"Content-Type", "Text/HTML; charset=\"Shift_JIS\""}}, 1234, "text/html",
         "Shift_JIS"},
        {{{"content-length", "12, 12"}}, 12, "application/pdf", std::nullopt},  // agreeing repeats
        {{{"Content-Length", "12, 13"}}, -1, "application/pdf", std::nullopt},  // disagreeing: unknown
        {{{"Content-Length", "-5"}}, -1, "application/pdf", std::nullopt},
        {{{"Content-Length", "99999999999999999999999"}}, -1, "application/pdf", std::nullopt},
        {{{"Content-Length", "10"}, {"Content-Encoding", "gzip"}}, -1, "application/pdf", std::nullopt},
        {{{"Transfer-Encoding", "chunked"}, {"Content-Type", "garbage"}}, -1, "application/pdf", std::nullopt},
        {{{"Content-Type", "image/png;charset=utf-8;charset=latin1"}}, -1, "image/png", "utf-8"},
    };
    for (const auto& c : cases) {
        HTTPURLResponse r(url("http://h/dir/file.pdf"), 200, c.fields);
        EXPECT_EQ(r.expectedContentLength(), c.length);
        EXPECT_EQ(r.mimeType(), c.mime);
        EXPECT_EQ(r.textEncodingName(), c.charset);
    }
    HTTPURLResponse r(url("http://h/x"), 404, {{"ETag", "\"abc\""}});
    EXPECT_EQ(r.statusCode(), 404);
    EXPECT_EQ(r.valueForHTTPHeaderField("etag"), "\"abc\"");
    EXPECT_EQ(r.mimeType(), "application/octet-stream");
    EXPECT_NE(r.asHTTP(), nullptr);
}

// Every name a server or URL proposes must be one harmless file name.
TEST(SuggestedFilename, SourcesInOrderAndAlwaysSanitised) {
    struct Case {
        const char* disposition;  // nullptr: no field
        const char* url;
        const char* mime;
        const char* expected;
    };
    const Case cases[] = {
        {"attachment; filename=\"Report 2024.pdf\"", "http://h/x", "application/pdf", "Report 2024.pdf"},
        {"attachment; filename=plain.cbz", "http://h/x", "", "plain.cbz"},
        {"attachment; filename=\"a\\\"q.txt\"", "http://h/x", "", "a\"q.txt"},
        {"attachment; filename=\"fallback.pdf\"; filename*=UTF-8''%E2%82%AC%20rates.pdf", "http://h/x", "",
         "\xE2\x82\xAC rates.pdf"},
        {"attachment; filename*=iso-8859-1'en'%E9t%E9.txt", "http://h/x", "", "\xC3\xA9t\xC3\xA9.txt"},
        {"attachment; filename=\"\xE9t\xE9.txt\"", "http://h/x", "", "\xC3\xA9t\xC3\xA9.txt"},  // raw Latin-1
        {"inline", "http://h/dir/Book%20One.cbr?dl=1", "", "Book One.cbr"},
        {nullptr, "http://h/dir/file.zip", "application/zip", "file.zip"},
        {nullptr, "http://h/", "text/html", "Unknown.html"},
        {nullptr, "http://h", "application/pdf", "Unknown.pdf"},
        {nullptr, "http://h/", "application/x-nothing-known", "Unknown"},
        // Hostile names.
        {"attachment; filename=\"../../etc/passwd\"", "http://h/x", "", "passwd"},
        {"attachment; filename=\"..\\\\..\\\\boot.ini\"", "http://h/x", "", "boot.ini"},
        {"attachment; filename=\"..\"", "http://h/safe.txt", "", "safe.txt"},
        {"attachment; filename=\".bashrc\"", "http://h/x", "", "bashrc"},
        {"attachment; filename=\"...\"", "http://h/", "text/plain", "Unknown.txt"},
        {"attachment; filename*=UTF-8''a%00b%2F..%2Fc.txt", "http://h/x", "", "c.txt"},
        {"attachment; filename*=UTF-8''%2E%2E", "http://h/%2E%2E", "", "Unknown"},
        {"attachment; filename=\"a\x01" "b\x7f.txt\"", "http://h/x", "", "ab.txt"},
        {nullptr, "http://h/a/..%2F..%2Fsecret", "", "secret"},
        {nullptr, "http://h/%2E%2E%2F", "", "Unknown"},
        {nullptr, "http://h/x%00y", "", "xy"},
        {nullptr, "http://h/%2Fetc%2Fshadow", "", "shadow"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.disposition ? c.disposition : "(none)") + " " + c.url);
        std::optional<std::string> cd = c.disposition ? std::optional<std::string>(c.disposition) : std::nullopt;
        std::string name = suggestedFilenameFor(cd, url(c.url), c.mime);
        EXPECT_EQ(name, c.expected);
        EXPECT_FALSE(name.empty());
        EXPECT_EQ(name.find('/'), std::string::npos);
        EXPECT_EQ(name.find('\\'), std::string::npos);
        EXPECT_EQ(name.find('\0'), std::string::npos);
        EXPECT_NE(name[0], '.');
    }
    // Through a response object too, and a very long name stays within one file name's limit.
    HTTPURLResponse r(url("http://h/x"), 200,
                      {{"Content-Disposition", "attachment; filename=\"" + std::string(300, 'a') + ".pdf\""}});
    EXPECT_EQ(r.suggestedFilename(), std::string(251, 'a') + ".pdf") << "the library lists it by its extension";
    std::string longUTF8;
    for (int i = 0; i < 200; ++i) longUTF8 += "\xE6\x97\xA5";
    std::string cut = sanitizedFilename(longUTF8);
    EXPECT_LE(cut.size(), 255u);
    EXPECT_EQ(cut.size() % 3, 0u) << "cut inside a character";
}

TEST(URLRequestTest, DefaultsAndHeaderFields) {
    URLRequest r(url("http://h/x"));
    EXPECT_EQ(r.httpMethod(), "GET");
    EXPECT_EQ(r.timeoutInterval(), 60.0);
    EXPECT_EQ(r.cachePolicy(), URLRequestCachePolicy::UseProtocolCachePolicy);
    EXPECT_TRUE(r.httpShouldHandleCookies());
    r.setValue("text/plain", "Content-Type");
    r.setValue("application/json", "content-type");  // same field, any case
    EXPECT_EQ(r.allHTTPHeaderFields().size(), 1u);
    EXPECT_EQ(r.valueForHTTPHeaderField("CONTENT-TYPE"), "application/json");
    r.addValue("a", "Accept");
    r.addValue("b", "accept");
    EXPECT_EQ(r.valueForHTTPHeaderField("Accept"), "a, b");
    r.setValue(std::nullopt, "ACCEPT");
    EXPECT_FALSE(r.valueForHTTPHeaderField("Accept"));
    r.setTimeoutInterval(-1);
    EXPECT_EQ(r.timeoutInterval(), 60.0);
    r.setHTTPBody({1, 2, 3});
    r.setHTTPBodyStreamFile("/tmp/x");
    EXPECT_TRUE(r.httpBody().empty());
    EXPECT_TRUE(r.hasBody());
    EXPECT_EQ(static_cast<int>(URLRequestCachePolicy::ReloadIgnoringLocalCacheData), 1);
}

TEST(URLCacheTest, SettingsKeptNothingStored) {
    URLCache cache(521000, 10485760, "URLCache");
    EXPECT_EQ(cache.memoryCapacity(), 521000u);
    EXPECT_EQ(cache.diskCapacity(), 10485760u);
    EXPECT_TRUE(hasSuffix(cache.diskPath(), "/Library/Caches/URLCache")) << cache.diskPath();
    URLRequest req(url("http://h/x"));
    cache.storeCachedResponse({std::make_shared<URLResponse>(url("http://h/x"), "text/plain", 1, std::nullopt), {'a'}},
                              req);
    EXPECT_FALSE(cache.cachedResponseForRequest(req));
    EXPECT_EQ(cache.currentDiskUsage(), 0u);

    auto mine = std::make_shared<URLCache>(1, 2, "/tmp/elsewhere");
    URLCache::setSharedURLCache(mine);
    EXPECT_EQ(URLCache::sharedURLCache(), mine);
    EXPECT_EQ(mine->diskPath(), "/tmp/elsewhere");
    URLCache::setSharedURLCache(nullptr);
    EXPECT_NE(URLCache::sharedURLCache(), nullptr);
}

}  // namespace

// A name past the file systems' 255-byte limit loses the end of its stem, never its extension
// and never half a character; a name that fits is left alone.
TEST(URLResponseTest, FittingFileNameKeepsTheExtension) {
    std::string wide;  // 3 bytes a character
    for (int i = 0; i < 100; ++i) wide += "\xE6\x97\xA5";
    struct Case {
        const char* name;
        std::string in;
        std::string out;
    };
    const Case cases[] = {
        {"fits", std::string(251, 'q') + ".cbz", std::string(251, 'q') + ".cbz"},
        {"long stem", std::string(300, 'q') + ".cbz", std::string(251, 'q') + ".cbz"},
        {"wide stem", wide + ".cbz", wide.substr(0, 249) + ".cbz"},
        {"wide extension", std::string(300, 'q') + ".\xE6\x97\xA5", std::string(251, 'q') + ".\xE6\x97\xA5"},
        {"only the last extension", std::string(300, 'q') + ".tar.gz", std::string(252, 'q') + ".gz"},
        {"no extension", std::string(300, 'q'), std::string(255, 'q')},
        {"an overlong tail is no extension", "a." + std::string(300, 'b'), "a." + std::string(253, 'b')},
        {"a leading dot is no extension", "." + wide + wide, "." + wide.substr(0, 252)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(fittingFileName(c.in), c.out);
        EXPECT_TRUE(isValidUTF8(fittingFileName(c.in)));
    }
    EXPECT_EQ(fittingFileName("book.pdf", 6), "bo.pdf");
}
