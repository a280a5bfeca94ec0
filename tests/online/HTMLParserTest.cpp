/*
 * Exercises HTMLParser's title, favicon and charset lookups and HtmlQuery's XPath search over HTML
 * and XML bytes, mostly with tables of input pages and expected optional answers. The helpers
 * build a fresh parser for each call, so no parser state carries from one case to the next. The
 * HtmlQuery tests check the dictionary shape of a matched node and the three kinds of search
 * answer: matches, an empty result, and a failure that writes a stderr line. They also check the
 * limits on depth, node count, entity expansion and input length that keep answers bounded.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fnd/Strings.h"
#include "online/HTMLParser.h"
#include "online/HtmlQuery.h"
#include "support/TestSupport.h"

using namespace korvane;

namespace {

// Copies the string's bytes through its iterator range, so embedded NUL bytes are kept rather than
// ending the data.
fnd::Data bytes(const std::string& s) { return fnd::Data(s.begin(), s.end()); }

// Each call parses the whole page again, so the title and icon lookups are checked independently.
std::optional<std::string> titleOf(const std::string& html) { return HTMLParser(bytes(html)).getTitle(); }
std::optional<std::string> iconOf(const std::string& html) { return HTMLParser(bytes(html)).getURLOfFavicon(); }

// Counts every dictionary in a Value tree: a dictionary counts itself, then the function recurses
// into dictionary values and array elements. For example, a node dictionary whose child array
// holds two flat dictionaries gives 3. Used to total how many node dictionaries a search answer
// built.
std::size_t countDictionaries(const fnd::Value& v) {
    std::size_t n = v.dictionary() ? 1 : 0;
    if (const auto* d = v.dictionary())
        for (const auto& [key, child] : *d) n += countDictionaries(child);
    if (const auto* a = v.array())
        for (const auto& child : *a) n += countDictionaries(child);
    return n;
}

}  // namespace

TEST(HTMLParserTest, TitlesAreTrimmedAndDecoded) {
    struct Case {
        std::string html;
        std::optional<std::string> title;
    };
    // Whitespace is trimmed only at the ends, so the inner double space stays; entities decode to
    // UTF-8; the first title wins; pages with no usable title give nullopt rather than an empty
    // string. The binary row passes length 12 so its leading NUL byte is kept.
    const Case cases[] = {
        {"<html><head><title>\n   Hello  World \r\n</title></head><body></body></html>", "Hello  World"},
        {"<title>Fish &amp; Chips &#x263A;</title>", "Fish & Chips \xe2\x98\xba"},
        {"<html><body><p>no title here</p></body></html>", std::nullopt},
        {"<title></title>", std::nullopt},  // no text child, no content
        {"<title>first</title><title>second</title>", "first"},
        {"<TITLE>Upper</TITLE>", "Upper"},  // HTML names are case-blind
        {"just some words, not HTML at all", std::nullopt},
        {std::string("\x00\x01\x02\xff\xfe binary", 12), std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        // Attaches the input page to any failure in this iteration so the failing row can be
        // identified.
        SCOPED_TRACE(c.html);
        EXPECT_EQ(titleOf(c.html), c.title);
    }
}

// Each page declares its charset differently, one through an http-equiv Content-Type meta and one
// through a meta charset attribute, and both must decode to the same UTF-8 title.
TEST(HTMLParserTest, PageEncodingsAreDetected) {
    // "日本" in Shift_JIS and in EUC-JP, declared by the page.
    const std::string sjis = "<html><head><meta http-equiv='Content-Type' content='text/html; charset=Shift_JIS'>"
                             "<title>\x93\xfa\x96\x7b</title></head></html>";
    const std::string euc = "<html><head><meta charset='EUC-JP'><title>\xc6\xfc\xcb\xdc</title></head></html>";
    EXPECT_EQ(titleOf(sjis), "\xe6\x97\xa5\xe6\x9c\xac");
    EXPECT_EQ(titleOf(euc), "\xe6\x97\xa5\xe6\x9c\xac");
    // Bytes that are not UTF-8 never come back as invalid text.
    const auto bad = titleOf("<meta charset='utf-8'><title>caf\xe9 \xff\xfe</title>");
    // The page claims UTF-8 but holds other bytes, so the parser may give either no title or a
    // converted one; only the validity of any returned title is required.
    if (bad) {
        EXPECT_TRUE(fnd::isValidUTF8(*bad));
    }
}

TEST(HTMLParserTest, IconIsTheHrefOfTheFirstExactShortcutIconLink) {
    struct Case {
        std::string html;
        std::optional<std::string> href;
    };
    // Only a rel of exactly lower-case 'shortcut icon' matches, so 'icon' and mixed case fail. A
    // missing or value-less href gives nullopt, the first matching link beats later ones, the href
    // is trimmed, and a link inside body still counts.
    const Case cases[] = {
        {"<head><link rel='stylesheet' href='s.css'><link rel='shortcut icon' href='/img/fav.ico'>"
         "<link rel='shortcut icon' href='second.ico'></head>",
         "/img/fav.ico"},
        {"<link rel=\"shortcut icon\" href=\"http://cdn.example.com/i.png\">", "http://cdn.example.com/i.png"},
        {"<link rel='icon' href='/favicon.ico'>", std::nullopt},
        {"<link rel='Shortcut Icon' href='/favicon.ico'>", std::nullopt},
        {"<link rel='shortcut icon'>", std::nullopt},
        {"<link rel='shortcut icon' href>", std::nullopt},
        {"<body><link rel='shortcut icon' href=' spaced.ico '></body>", "spaced.ico"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.html);
        EXPECT_EQ(iconOf(c.html), c.href);
    }
}

TEST(HTMLParserTest, CharsetIsTakenFromTheContentType) {
    struct Case {
        const char* text;
        fnd::StringEncoding encoding;
    };
    // The name after charset= is matched without regard to case and mapped only for the listed
    // encodings. A quoted value, an unknown or truncated name, or no charset at all falls back to
    // ASCII.
    const Case cases[] = {
        {"text/html", fnd::StringEncoding::ASCII},
        {"text/html; charset=UTF-8", fnd::StringEncoding::UTF8},
        {"text/html; CHARSET=utf-8", fnd::StringEncoding::UTF8},
        {"text/html; charset=shift_jis", fnd::StringEncoding::ShiftJIS},
        {"text/html;charset=EUC-JP", fnd::StringEncoding::JapaneseEUC},
        {"text/html; charset=iso-2022-jp", fnd::StringEncoding::ISO2022JP},
        {"text/html; charset=\"UTF-8\"", fnd::StringEncoding::ASCII},  // only a plain start counts
        {"text/html; charset=windows-1252", fnd::StringEncoding::ASCII},
        {"text/html; charset=UTF-", fnd::StringEncoding::ASCII},
        {"charset=", fnd::StringEncoding::ASCII},
        {"", fnd::StringEncoding::ASCII},
    };
    // Streaming the text into the failure message names the content type that mapped wrongly.
    for (const auto& c : cases) EXPECT_EQ(HTMLParser::parseEncoding(c.text), c.encoding) << c.text;
}

TEST(HtmlQueryTest, NodeDictionariesFollowTheTree) {
    // False selects HTML mode, unlike initWithXMLData below. The page mixes a padded attribute, a
    // value-less attribute, text on both sides of an element and a comment, to show how each lands
    // in the node dictionary.
    HtmlQuery query(bytes("<div id=' x ' data-flag>\n lead <b class='k'>bold</b>  tail \n<!--note--></div>"), false);
    const auto found = query.search("//div");
    ASSERT_TRUE(found);
    ASSERT_EQ(found->size(), 1u);
    const auto& div = (*found)[0];
    EXPECT_EQ(div.tagName(), "div");
    // Text is trimmed, so '  tail \n' gives 'tail', while the earlier ' lead ' text is not what
    // content() returns.
    EXPECT_EQ(div.content(), "tail");  // the last text child counts
    // The padded id value ' x ' is trimmed to 'x'.
    const fnd::Dictionary expectedAttributes{{"id", "x"}};
    EXPECT_EQ(div.attributes(), expectedAttributes);  // a value-less attribute is left out
    EXPECT_EQ(div.objectForKey("id"), "x");
    EXPECT_FALSE(div.objectForKey("data-flag"));

    // node() is the raw dictionary form: attributes sit in nodeAttributeArray in source order,
    // each with attributeName and nodeContent only when a value exists; element and comment
    // children sit in nodeChildArray.
    const auto& node = div.node();
    ASSERT_TRUE(node.count("nodeAttributeArray"));
    const auto& attributes = *node.at("nodeAttributeArray").array();
    ASSERT_EQ(attributes.size(), 2u);
    // Index 1 is data-flag because it follows id in the source.
    EXPECT_EQ(attributes[1]["attributeName"], fnd::Value("data-flag"));
    EXPECT_FALSE(attributes[1].contains("nodeContent"));
    const auto& children = *node.at("nodeChildArray").array();
    ASSERT_EQ(children.size(), 2u);  // <b> and the comment; text gives no entry of its own
    EXPECT_EQ(children[0]["nodeName"], fnd::Value("b"));
    EXPECT_EQ(children[0]["nodeContent"], fnd::Value("bold"));
    EXPECT_EQ(children[1]["nodeName"], fnd::Value("comment"));
    EXPECT_EQ(children[1]["nodeContent"], fnd::Value("note"));
    // Only containment of the text is checked, not the exact format of description().
    EXPECT_NE(div.description().find("tail"), std::string::npos);
}

TEST(HtmlQueryTest, SearchAnswersMatchesNothingOrFailure) {
    HtmlQuery query(bytes("<ul><li>one</li><li>two</li><li>three</li></ul>"), false);
    const auto items = query.search("//li");
    ASSERT_TRUE(items);
    std::vector<std::string> texts;
    // value_or turns an item without content into a visible mismatch instead of an exception.
    for (const auto& e : *items) texts.push_back(e.content().value_or("?"));
    EXPECT_EQ(texts, (std::vector<std::string>{"one", "two", "three"}));
    // at() gives the first match, here the first li.
    EXPECT_EQ(query.at("//li")->content(), "one");

    // A valid expression with no matches gives an engaged but empty result, unlike a failure; at()
    // collapses both cases to nothing.
    const auto none = query.search("//table");
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->empty());
    EXPECT_FALSE(query.at("//table"));

    // Text and attribute nodes can be matched themselves.
    const auto text = query.search("//li/text()");
    ASSERT_TRUE(text);
    ASSERT_EQ(text->size(), 3u);
    // Matched text nodes report the tag name "text" and their own string as content.
    EXPECT_EQ((*text)[1].tagName(), "text");
    EXPECT_EQ((*text)[1].content(), "two");

    // Everything written to stderr until GetCapturedStderr is collected, so the exact text below
    // requires one line per failure, in call order: a bad expression, a result that is not a node
    // set, and empty data that cannot be parsed.
    testing::internal::CaptureStderr();
    EXPECT_FALSE(query.search("//li[")) << "bad expression";
    EXPECT_FALSE(query.search("count(//li)")) << "not nodes";
    EXPECT_FALSE(HtmlQuery(fnd::Data(), false).search("//li")) << "nothing to parse";
    const std::string console = testing::internal::GetCapturedStderr();
    // Our own lines only; libxml2 stays quiet.
    EXPECT_EQ(console, "Unable to evaluate XPath.\nNodes was nil.\nUnable to parse.\n");
}

TEST(HtmlQueryTest, XMLModeReadsNothingFromOutside) {
    // The entity below points at a real local file whose marker would appear in the output if the
    // SYSTEM entity were loaded.
    kvtest::TempDir dir;
    kvtest::writeFile(dir / "secret.txt", "SECRET-MARKER");
    const std::string xml = "<?xml version='1.0'?><!DOCTYPE r [<!ENTITY x SYSTEM 'file://" +
                            (dir / "secret.txt").string() + "'>]><r><item k='v'>a&x;b</item><item>c</item></r>";
    const auto query = HtmlQuery::initWithXMLData(bytes(xml));
    EXPECT_TRUE(query->isXML());
    const auto items = query->search("//item");
    ASSERT_TRUE(items);
    ASSERT_EQ(items->size(), 2u);
    EXPECT_EQ((*items)[0].objectForKey("k"), "v");
    // The marker must be absent from the rendering, so the external file was not read into the
    // item.
    EXPECT_EQ((*items)[0].description().find("SECRET"), std::string::npos);
    EXPECT_EQ((*items)[1].content(), "c");
    // Broken XML is recovered as far as it goes.
    const auto broken = HtmlQuery::initWithXMLData(bytes("<r><a>one</a><a>two"))->search("//a");
    ASSERT_TRUE(broken);
    EXPECT_GE(broken->size(), 1u);
}

TEST(HtmlQueryTest, HostileInputGivesBoundedAnswers) {
    // Deep nesting: the matched node's dictionary stops at the depth limit.
    std::string deep = "<title>t</title>";
    // 20000 unclosed divs make a tree far deeper than kMaxDepth, yet the title placed before them
    // must still be found.
    for (int i = 0; i < 20000; ++i) deep += "<div>";
    deep += "bottom";
    HtmlQuery deepQuery(bytes(deep), false);
    EXPECT_EQ(HTMLParser(bytes(deep)).getTitle(), "t");
    const auto top = deepQuery.at("//div");
    ASSERT_TRUE(top);
    int depth = 0;
    // Steps into the first child of each nodeChildArray until a level has no array, counting
    // levels; the count must stay within kMaxDepth.
    for (const fnd::Value* level = &top->node().at("nodeChildArray"); level->array(); ++depth)
        level = &level->at(0)["nodeChildArray"];
    EXPECT_LE(depth, HtmlQuery::kMaxDepth);

    // Every node matched: each match repeats its whole subtree, so the answer stops at the node
    // budget instead of growing with the square of the page.
    std::string wide;
    // The page holds 80001 elements (the outer div, 40000 p and 40000 i), so fewer than 80000
    // matches shows the match list itself is cut off, not only each subtree.
    for (int i = 0; i < 40000; ++i) wide += "<p><i>x</i></p>";
    const auto all = HtmlQuery(bytes("<div>" + wide + "</div>"), false).search("//*");
    ASSERT_TRUE(all);
    EXPECT_GT(all->size(), 0u);
    EXPECT_LT(all->size(), 80000u);
    std::size_t described = 0;
    // Wrapping each node() in a Value lets countDictionaries total the dictionaries across all
    // matches, which must stay within kMaxNodes.
    for (const auto& e : *all) described += countDictionaries(fnd::Value(e.node()));
    EXPECT_LE(described, HtmlQuery::kMaxNodes);

    // Entity tricks in XML mode.
    const std::string laughs =
        "<!DOCTYPE r [<!ENTITY a 'aaaaaaaaaa'><!ENTITY b '&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;'>"
        "<!ENTITY c '&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;'><!ENTITY d '&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;'>"
        "<!ENTITY e '&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;'><!ENTITY f '&e;&e;&e;&e;&e;&e;&e;&e;&e;&e;'>"
        "<!ENTITY g '&f;&f;&f;&f;&f;&f;&f;&f;&f;&f;'><!ENTITY h '&g;&g;&g;&g;&g;&g;&g;&g;&g;&g;'>]>"
        "<r><t>&h;&h;&h;&h;</t></r>";
    // Each entity repeats the one before it ten times, so &h; would expand to 10^8 characters and
    // the four uses to 4×10^8. The test accepts either a failed search or renderings under 1 MiB
    // (1 << 20).
    const auto expanded = HtmlQuery::initWithXMLData(bytes(laughs))->search("//t");
    if (expanded) {
        for (const auto& e : *expanded) EXPECT_LT(e.description().size(), 1u << 20);
    }

    // Oversized pages are read up to the limit: the head is still there, the tail is not.
    const std::string head = "<html><head><title>Big</title><link rel='shortcut icon' href='i.ico'></head><body>";
    // The filler alone is kMaxDataLength bytes, so with the head in front the tail p lies past the
    // limit. The title and icon in the head must survive, and the tail must be absent.
    std::string huge = head + std::string(HtmlQuery::kMaxDataLength, 'a') + "<p id='tail'>end</p>";
    HTMLParser big(bytes(huge));
    EXPECT_EQ(big.getTitle(), "Big");
    EXPECT_EQ(big.getURLOfFavicon(), "i.ico");
    // doc() exposes the parser's own query, so the same truncated document is searched.
    const auto tail = big.doc()->search("//p[@id='tail']");
    ASSERT_TRUE(tail);
    EXPECT_TRUE(tail->empty());
}
