/*
 * Exercises the small XML reader. It parses bytes into an element tree with local names,
 * attributes and direct text, then edits and prints that tree. It refuses malformed input, input
 * nested too deep and input that uses entities. It also loads from files and from an HTTP server.
 * Parsing bytes gives null on failure, while the file and URL loads shown still return a document
 * and report failure to a delegate. URL loads finish asynchronously, so the tests drive the run
 * loop until doneLoading is true.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Mediator/Indigo/MiniXmlDocument.h"
#include "Mediator/Indigo/MiniXmlElement.h"
#include "fnd/RunLoop.h"
#include "fnd/URL.h"
#include "platform/fnd/LoopTestHelpers.h"
#include "support/HttpTestServer.h"
#include "support/TestSupport.h"

using namespace korvane;

namespace minixmltest {
namespace {

fnd::Data bytes(const std::string& s) { return fnd::Data(s.begin(), s.end()); }

// Gives null when the bytes do not parse; BadInput relies on this.
std::shared_ptr<MiniXmlDocument> parse(const std::string& s) { return MiniXmlDocument::documentWithData(bytes(s)); }

// Counts each callback and notes whether the root already existed at the success report, so tests
// can check that exactly one callback of the right kind fired.
class RecordingDelegate : public MiniXmlDocumentDelegate {
public:
    void didFinishLoadingXmlDocument(MiniXmlDocument& d) override {
        finished++;
        rootAtFinish = d.documentRoot() != nullptr;
    }
    void xmlDocument(MiniXmlDocument&, const fnd::Error& e) override {
        failed++;
        error = e;
    }
    int finished = 0, failed = 0;
    bool rootAtFinish = false;
    fnd::Error error;
};

TEST(MiniXml, BuildsTheTree) {
    auto doc = parse(R"(<?xml version="1.0" encoding="UTF-8"?>
<ad xmlns="urn:ads" xmlns:x="urn:x" kind="banner" x:ref="7">
  <title>Sale &amp; more</title>
  <link href="http://example.com/a?b=1&amp;c=2"/>
  <img>one</img><img>two</img>
  <x:content>pre<b>bold</b>post</x:content>
  <!-- a comment --><?pi data?>
  <raw><![CDATA[<not markup>]]></raw>
</ad>)");
    ASSERT_TRUE(doc);
    auto root = doc->documentRoot();
    ASSERT_TRUE(root);
    EXPECT_EQ(root->name(), "ad");
    EXPECT_EQ(root->parent(), nullptr);
    // xmlns declarations are not kept as attributes, while a prefixed attribute keeps its prefix
    // in its key.
    EXPECT_EQ(root->attributes(), (std::map<std::string, std::string>{{"kind", "banner"}, {"x:ref", "7"}}));
    // title() gives the title child's text with the entity reference already decoded.
    EXPECT_EQ(root->title(), "Sale & more");
    ASSERT_TRUE(root->link());
    EXPECT_EQ(root->link()->absoluteString(), "http://example.com/a?b=1&c=2");
    EXPECT_FALSE(root->getNamedChild("title")->link());
    // The first of two children of the same name; all of them in order.
    EXPECT_EQ(root->valueForKey("img"), "one");
    auto imgs = root->getNamedChildren("img");
    ASSERT_EQ(imgs.size(), 2u);
    EXPECT_EQ(imgs[1]->text(), "two");
    EXPECT_EQ(imgs[1]->parent(), root.get());
    EXPECT_TRUE(root->getNamedChildren("none").empty());
    EXPECT_EQ(root->valueForKey("none"), std::nullopt);
    // Local names; text holds all character data directly inside, white space included.
    EXPECT_EQ(root->content(), "prepost");
    EXPECT_EQ(root->getNamedChild("content")->getNamedChild("b")->text(), "bold");
    // Seven line breaks come from the white space between the children, each followed by two
    // spaces except the last; the comment and the processing instruction add nothing.
    EXPECT_EQ(root->text(), "\n  \n  \n  \n  \n  \n  \n");
    // CDATA adds nothing.
    EXPECT_EQ(root->valueForKey("raw"), "");
    // doneLoading stays false for a document parsed straight from bytes, unlike the file loads
    // below.
    EXPECT_FALSE(doc->doneLoading());
}

TEST(MiniXml, EditsAndDescribes) {
    auto root = MiniXmlElement::initWithName("r");
    root->mutableAttributes()["q"] = "a&b";
    // addChildWithName returns the new child with the receiver as its parent; a nullopt text
    // prints as an empty element.
    auto child = root->addChildWithName("c", std::string("one"));
    root->addChildWithName("c", std::nullopt);
    root->addChildWithName("d", std::string("<raw>"));
    EXPECT_EQ(child->parent(), root.get());
    // Attribute values are escaped in the description, but child text is written as it stands, so
    // the markup-like text appears unescaped.
    EXPECT_EQ(root->description(), "<r q=\"a&amp;b\"><c>one</c><c></c><d><raw></d></r>");
    // Only the first child named c gets the new text, and a name with no child is ignored without
    // error.
    root->changeTextForNamedChild("c", "uno");
    root->changeTextForNamedChild("missing", "x");
    root->removeNamedChild("d");
    root->removeNamedChild("missing");
    EXPECT_EQ(root->description(), "<r q=\"a&amp;b\"><c>uno</c><c></c></r>");
    // This removes only the first c, which loses its parent. The second c, which has no text,
    // remains, so valueForKey gives an empty string rather than nullopt.
    root->removeNamedChild("c");
    EXPECT_EQ(child->parent(), nullptr);
    EXPECT_EQ(root->valueForKey("c"), "");

    // A child kept past its parent loses the link instead of dangling.
    std::shared_ptr<MiniXmlElement> kept;
    {
        auto parent = MiniXmlElement::initWithName("p");
        kept = parent->addChildWithName("k", std::string("t"));
    }
    EXPECT_EQ(kept->parent(), nullptr);

    auto doc = parse("<a x=\"1\"><b>t</b></a>");
    ASSERT_TRUE(doc);
    EXPECT_EQ(doc->description(), "<a x=\"1\"><b>t</b></a>");
    EXPECT_EQ(MiniXmlDocument().description(), "(null)");
}

TEST(MiniXml, BadInput) {
    struct Case {
        std::string text;
    } cases[] = {
        {""},
        {"not xml at all"},
        {"<a><b></a>"},
        {"<a>"},
        {"<a></a><b></b>"},
        {"<a>&undefined;</a>"},
        {"<p:a>unbound prefix</p:a>"},
        {"\xff\xfe<\0a\0"},
        {std::string(300, '<').insert(0, "")},
    };
    // The cases cover empty and non-XML input, mismatched or unclosed tags, two roots, an
    // undefined entity, an unbound prefix and a run of 300 open brackets.
    for (const auto& c : cases) EXPECT_FALSE(parse(c.text)) << c.text;

    // Deep nesting is refused rather than followed down.
    std::string deep;
    for (int i = 0; i < 100000; ++i) deep += "<a>";
    EXPECT_FALSE(parse(deep));
    std::string ok;
    for (int i = 0; i < 200; ++i) ok += "<a>";
    for (int i = 0; i < 200; ++i) ok += "</a>";
    // Two hundred properly closed levels still parse, so the depth limit lies above 200.
    EXPECT_TRUE(parse(ok));
}

TEST(MiniXml, EntitiesAreNeverExpandedOrLoaded) {
    kvtest::TempDir dir;
    kvtest::writeFile(dir / "secret.txt", "SECRET");
    const std::string external = "<!DOCTYPE r [<!ENTITY x SYSTEM \"file://" + (dir / "secret.txt").string() +
                                 "\">]><r>&x;</r>";
    // Any use of a declared entity fails the parse, whether the entity names a file, expands many
    // times over or is a plain internal string, so the file's content never reaches the tree.
    EXPECT_FALSE(parse(external));
    const std::string laughs =
        "<!DOCTYPE r [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">"
        "<!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;\"><!ENTITY d \"&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;\">]><r>&d;</r>";
    EXPECT_FALSE(parse(laughs));
    EXPECT_FALSE(parse("<!DOCTYPE r [<!ENTITY a \"inner\">]><r>&a;</r>"));
    // An external subset is not read either, so its entities stay unknown.
    kvtest::writeFile(dir / "s.dtd", "<!ENTITY x \"SECRET\">");
    EXPECT_FALSE(parse("<!DOCTYPE r SYSTEM \"file://" + (dir / "s.dtd").string() + "\"><r>a&x;b</r>"));
    // A parameter entity that points at the subset is not expanded either, so x stays undefined.
    EXPECT_FALSE(parse("<!DOCTYPE r [<!ENTITY % p SYSTEM \"file://" + (dir / "s.dtd").string() + "\"> %p;]><r>&x;</r>"));
    // A document type without entity use is fine, and character references are read.
    auto doc = parse("<!DOCTYPE r [<!ELEMENT r ANY>]><r>&#65;&#x42;&lt;&gt;&quot;&apos;</r>");
    ASSERT_TRUE(doc);
    EXPECT_EQ(doc->documentRoot()->text(), "AB<>\"'");
}

TEST(MiniXml, FilesAndTheDelegate) {
    kvtest::TempDir dir;
    kvtest::writeFile(dir / "good.xml", "<r><v>1</v></r>");
    kvtest::writeFile(dir / "bad.xml", "<r><v>1</v>");

    RecordingDelegate good;
    // The delegate hears success once, after the root is in place.
    auto doc = MiniXmlDocument::documentWithContentsOfFile((dir / "good.xml").string(), &good);
    ASSERT_TRUE(doc);
    EXPECT_EQ(good.finished, 1);
    EXPECT_TRUE(good.rootAtFinish);
    EXPECT_EQ(good.failed, 0);
    EXPECT_EQ(doc->documentRoot()->valueForKey("v"), "1");

    // A file that is not XML still gives a document, partial, with the failure reported.
    RecordingDelegate bad;
    doc = MiniXmlDocument::documentWithContentsOfFile((dir / "bad.xml").string(), &bad);
    ASSERT_TRUE(doc);
    EXPECT_EQ(bad.failed, 1);
    EXPECT_EQ(bad.finished, 0);
    EXPECT_TRUE(doc->doneLoading());
    // The error has the parser domain, a nonzero code and a message. The tree keeps what was read
    // before the failure, so v is still there.
    EXPECT_EQ(bad.error.domain, MiniXmlParserErrorDomain);
    EXPECT_NE(bad.error.code, 0);
    EXPECT_FALSE(bad.error.localizedDescription().empty());
    ASSERT_TRUE(doc->documentRoot());
    EXPECT_EQ(doc->documentRoot()->valueForKey("v"), "1");

    RecordingDelegate missing;
    // A missing file still gives a document, with no root and one failure report. Without a
    // delegate, the call also returns a document.
    doc = MiniXmlDocument::documentWithContentsOfFile((dir / "none.xml").string(), &missing);
    ASSERT_TRUE(doc);
    EXPECT_EQ(doc->documentRoot(), nullptr);
    EXPECT_EQ(missing.failed, 1);
    EXPECT_FALSE(MiniXmlDocument::documentWithContentsOfFile((dir / "none.xml").string())->documentRoot());
}

// Runs a local HTTP server for each test; SetUp stops the test if the server did not start.
class MiniXmlUrlTest : public ::testing::Test {
protected:
    kvtest::HttpTestServer server;
    void SetUp() override { ASSERT_TRUE(server.isRunning()); }
    // Starts a URL load and checks that it is not done at once, since it completes asynchronously.
    // It then spins the run loop until the load finishes.
    std::shared_ptr<MiniXmlDocument> load(const std::string& path, RecordingDelegate& delegate) {
        auto url = fnd::URL::parse(server.url(path));
        EXPECT_TRUE(url);
        auto doc = MiniXmlDocument::documentWithContentsOfURL(*url, &delegate);
        EXPECT_FALSE(doc->doneLoading());
        EXPECT_TRUE(kvtest::runLoopUntil([&] { return doc->doneLoading(); }));
        return doc;
    }
};

TEST_F(MiniXmlUrlTest, LoadsAndParsesWithoutCache) {
    kvtest::HttpReply reply;
    reply.body = "<ad><title>From the net</title></ad>";
    reply.contentType = "text/xml";
    server.on("/ad.xml", reply);
    RecordingDelegate delegate;
    auto doc = load("/ad.xml", delegate);
    EXPECT_EQ(delegate.finished, 1);
    EXPECT_EQ(delegate.failed, 0);
    ASSERT_TRUE(doc->documentRoot());
    EXPECT_EQ(doc->documentRoot()->title(), "From the net");
    EXPECT_EQ(doc->url(), std::nullopt);  // the loaders do not set it
    auto requests = server.requestsFor("/ad.xml");
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_NE(requests[0].header("Cache-Control") + requests[0].header("Pragma"), "");
}

TEST_F(MiniXmlUrlTest, FailuresReachTheDelegate) {
    kvtest::HttpReply reply;
    reply.body = "<ad><title>cut";
    server.on("/bad.xml", reply);
    RecordingDelegate parseFailure;
    // The truncated body downloads but fails to parse, so the error comes from the parser domain,
    // not the URL domain as in the connection failure below.
    auto doc = load("/bad.xml", parseFailure);
    EXPECT_EQ(parseFailure.failed, 1);
    EXPECT_EQ(parseFailure.error.domain, MiniXmlParserErrorDomain);

    // A connection that fails: nothing listens on port 1.
    RecordingDelegate connectionFailure;
    auto url = fnd::URL::parse("http://127.0.0.1:1/x.xml");
    ASSERT_TRUE(url);
    doc = MiniXmlDocument::documentWithContentsOfURL(*url, &connectionFailure);
    EXPECT_TRUE(kvtest::runLoopUntil([&] { return doc->doneLoading(); }));
    EXPECT_EQ(connectionFailure.failed, 1);
    EXPECT_EQ(connectionFailure.error.domain, fnd::kURLErrorDomain);
    EXPECT_EQ(doc->documentRoot(), nullptr);
}

TEST_F(MiniXmlUrlTest, CancelledLoadsStayQuiet) {
    kvtest::HttpReply reply;
    reply.body = "<ad/>";
    reply.stallBeforeHeaders = true;
    server.on("/slow.xml", reply);
    RecordingDelegate delegate;
    auto url = fnd::URL::parse(server.url("/slow.xml"));
    auto doc = MiniXmlDocument::documentWithContentsOfURL(*url, &delegate);
    // Waits until the server holds the request, so the cancel lands while the reply is stalled
    // before its headers.
    EXPECT_TRUE(kvtest::runLoopUntil([&] { return !server.requestsFor("/slow.xml").empty(); }));
    doc->cancelLoading();
    // Cancelling marks the document done at once, and releasing the stalled reply afterwards must
    // reach neither callback.
    EXPECT_TRUE(doc->doneLoading());
    server.releaseStalls();
    fnd::RunLoop::current().runUntilIdle();
    EXPECT_EQ(delegate.finished + delegate.failed, 0);
    // A document dropped mid-load ends its load.
    auto dropped = MiniXmlDocument::documentWithContentsOfURL(*url, &delegate);
    // Dropping the last reference mid-load must also end the load without callbacks, even though
    // the delegate is still alive.
    dropped.reset();
    fnd::RunLoop::current().runUntilIdle();
    EXPECT_EQ(delegate.finished + delegate.failed, 0);
}

}  // namespace
}  // namespace minixmltest
