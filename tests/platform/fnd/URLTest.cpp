#include "fnd/URL.h"

#include <gtest/gtest.h>

using fnd::URL;

namespace {

TEST(URLParse, ComponentsOfAnAbsoluteURL) {
    auto u = URL::parse("https://reader:p%40ss@Example.COM:8443/books/a%20b/Comic.cbz?x=1&y=%2F#page=3");
    ASSERT_TRUE(u);
    EXPECT_EQ(u->scheme(), "https");
    EXPECT_EQ(u->host(), "Example.COM");
    EXPECT_EQ(u->port(), 8443);
    EXPECT_EQ(u->user(), "reader");
    EXPECT_EQ(u->password(), "p@ss");
    EXPECT_EQ(u->path(), "/books/a b/Comic.cbz");
    EXPECT_EQ(u->query(), "x=1&y=%2F");
    EXPECT_EQ(u->fragment(), "page=3");
    EXPECT_EQ(u->lastPathComponent(), "Comic.cbz");
    EXPECT_EQ(u->pathExtension(), "cbz");
    EXPECT_EQ(u->absoluteString(), u->relativeString());
    EXPECT_EQ(u->stringWithoutCredentials(), "https://Example.COM:8443/books/a%20b/Comic.cbz?x=1&y=%2F#page=3");
}

TEST(URLParse, EdgeShapes) {
    struct Case {
        const char* text;
        const char* host;  // nullptr: none
        const char* path;
        const char* query;  // nullptr: none
        int port;           // -1: none
    };
    const Case cases[] = {
        {"http://h", "h", "", nullptr, -1},
        {"http://h/", "h", "/", nullptr, -1},
        {"http://h/a/b/", "h", "/a/b", nullptr, -1},  // trailing slash dropped from path()
        {"http://h?", "h", "", "", -1},               // empty query differs from none
        {"http://h:/x", "h", "/x", nullptr, -1},      // empty port
        {"http://[::1]:8080/x", "::1", "/x", nullptr, 8080},
        {"file:///tmp/a%20b.pdf", "", "/tmp/a b.pdf", nullptr, -1},
        {"mailto:someone@example.com", nullptr, "", nullptr, -1},
        {"relative/path?q", nullptr, "relative/path", "q", -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto u = URL::parse(c.text);
        ASSERT_TRUE(u);
        EXPECT_EQ(u->host(), c.host ? std::optional<std::string>(c.host) : std::nullopt);
        EXPECT_EQ(u->path(), c.path);
        EXPECT_EQ(u->query(), c.query ? std::optional<std::string>(c.query) : std::nullopt);
        EXPECT_EQ(u->port(), c.port < 0 ? std::nullopt : std::optional<int>(c.port));
    }
    EXPECT_EQ(URL::parse("mailto:someone@example.com")->resourceSpecifier(), "someone@example.com");
    EXPECT_TRUE(URL::parse("http://h/a/")->hasDirectoryPath());
}

TEST(URLParse, MalformedTextIsRefused) {
    const char* bad[] = {
        "",
        "http://h/a b",          // space
        "http://h/\xC3\xA9",     // raw non-ASCII
        "http://h/%zz",          // bad escape
        "http://h/%4",           // short escape
        "http://h/a#b#c",        // two fragments
        "http://h/<script>",     // angle brackets
        "http://h/a|b",
        "http://h:99999/",       // port out of range
        "http://h:8a/",          // port not digits
        "http://[::1/",          // unclosed IPv6 literal
        "http://h/a[1]",         // brackets outside a host
        "http://h/\t",
        "http://a@b@c/",         // "@" in the host
    };
    for (const char* text : bad) EXPECT_FALSE(URL::parse(text)) << text;
}

// The examples of RFC 3986 section 5.4, plus the query rule callers rely on.
TEST(URLResolve, ReferencesAgainstABase) {
    auto base = URL::parse("http://a/b/c/d;p?q");
    ASSERT_TRUE(base);
    const std::pair<const char*, const char*> cases[] = {
        {"g:h", "g:h"},
        {"g", "http://a/b/c/g"},
        {"./g", "http://a/b/c/g"},
        {"g/", "http://a/b/c/g/"},
        {"/g", "http://a/g"},
        {"//g", "http://g"},
        {"?y", "http://a/b/c/d;p?y"},
        {"g?y", "http://a/b/c/g?y"},
        {"#s", "http://a/b/c/d;p?q#s"},
        {"g?y#s", "http://a/b/c/g?y#s"},
        {";x", "http://a/b/c/;x"},
        {"", "http://a/b/c/d;p?q"},
        {".", "http://a/b/c/"},
        {"./", "http://a/b/c/"},
        {"..", "http://a/b/"},
        {"../g", "http://a/b/g"},
        {"../..", "http://a/"},
        {"../../../g", "http://a/g"},
        {"/./g", "http://a/g"},
        {"/../g", "http://a/g"},
        {"g.", "http://a/b/c/g."},
        {"..g", "http://a/b/c/..g"},
        {"./../g", "http://a/b/g"},
        {"g/../h", "http://a/b/c/h"},
        {"g;x=1/../y", "http://a/b/c/y"},
    };
    for (const auto& [ref, expected] : cases) {
        auto u = URL::parse(ref, *base);
        ASSERT_TRUE(u) << ref;
        EXPECT_EQ(u->absoluteString(), expected) << ref;
        EXPECT_EQ(u->relativeString(), ref);
        ASSERT_NE(u->baseURL(), nullptr);
    }
    EXPECT_FALSE(URL::parse("a b", *base));
    // A path that would read back as an authority is kept a path.
    auto odd = URL::parse("x:b/..//host/p", *base);
    ASSERT_TRUE(odd);
    EXPECT_EQ(odd->absoluteString(), "x:/.//host/p");
    EXPECT_FALSE(URL::parse(odd->absoluteString())->host());
    // The resolved URL's components are the absolute ones.
    auto g = URL::parse("../x/y.pdf?z=1", *base);
    EXPECT_EQ(g->host(), "a");
    EXPECT_EQ(g->path(), "/b/x/y.pdf");
    EXPECT_EQ(g->absoluteURL().relativeString(), "http://a/b/x/y.pdf?z=1");
    EXPECT_EQ(g->absoluteURL().baseURL(), nullptr);
}

TEST(URLFile, PathsRoundTrip) {
    const char* paths[] = {"/tmp/plain.pdf", "/tmp/with space/#hash?.cbz", "/tmp/\xE6\x97\xA5\xE6\x9C\xAC.zip",
                           "/tmp/100%.txt"};
    for (const char* p : paths) {
        URL u = URL::fileURL(p);
        EXPECT_TRUE(u.isFileURL()) << p;
        EXPECT_EQ(u.path(), p);
        EXPECT_FALSE(u.query()) << "a '?' in a path must not become a query";
        EXPECT_FALSE(u.fragment());
        EXPECT_TRUE(URL::parse(u.absoluteString())) << u.absoluteString();
    }
    EXPECT_EQ(URL::fileURL("/tmp/with space").absoluteString(), "file:///tmp/with%20space");
    URL dir = URL::fileURL("/tmp/folder", true);
    EXPECT_EQ(dir.absoluteString(), "file:///tmp/folder/");
    EXPECT_TRUE(dir.hasDirectoryPath());
    EXPECT_EQ(dir.lastPathComponent(), "folder");
}

}  // namespace
