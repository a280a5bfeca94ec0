// Parsing and walking a web-site list through the XML document model, against libxml2 alone
// doing the same walk.
#include <benchmark/benchmark.h>
#include <libxml/parser.h>
#include <libxml/tree.h>

#include <cstring>
#include <string>

#include "XmlModel/XmlDocument.h"
#include "XmlModel/XmlElement.h"

using namespace korvane;

namespace {

// Builds a list of `sites` website elements, each with an id and category and two localize
// children holding a name and a url; for example, sites = 2 gives the ids site0 and site1.
std::string siteList(int sites) {
    std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<websites>\n";
    for (int i = 0; i < sites; ++i) {
        const std::string id = std::to_string(i);
        xml += "  <website id=\"site" + id + "\" category=\"c\">\n"
               "    <localize id=\"en\"><name>Site " + id + "</name><url>https://example.com/" + id + "</url></localize>\n"
               "    <localize id=\"ja\"><name>サイト" + id + "</name><url>https://example.jp/" + id + "</url></localize>\n"
               "  </website>\n";
    }
    return xml + "</websites>\n";
}

// The reading path of the web-site list: every site's id, and every name and url text.
size_t walkModel(const XmlDocument& doc) {
    size_t bytes = 0;
    // A root with no children gives an empty list, so the walk adds nothing instead of failing.
    const auto sites = doc.rootElement()->children().value_or(XmlNodeList{});
    for (const auto& s : sites) {
        // Children that are not elements are skipped before the cast, because static_pointer_cast
        // checks nothing.
        if (s->kind() != kXmlElementKind) continue;
        auto site = std::static_pointer_cast<XmlElement>(s);
        // An id such as "site7" adds 5 bytes; a missing id or value adds nothing.
        if (auto id = site->attributeForName("id")) bytes += id->stringValue().value_or("").size();
        const auto locals = site->children().value_or(XmlNodeList{});
        for (const auto& l : locals) {
            const auto fields = l->children().value_or(XmlNodeList{});
            // Each name and url text length is summed; for example, "Site 7" adds 6 bytes.
            for (const auto& f : fields) bytes += f->stringValue().value_or("").size();
        }
    }
    return bytes;
}

// Makes the same walk through libxml2's node links, so both benchmarks do equal reading work.
size_t walkLibxml(xmlDocPtr doc) {
    size_t bytes = 0;
    for (xmlNodePtr s = xmlDocGetRootElement(doc)->children; s; s = s->next) {
        if (s->type != XML_ELEMENT_NODE) continue;
        if (xmlChar* id = xmlGetProp(s, BAD_CAST "id")) {
            bytes += std::strlen(reinterpret_cast<const char*>(id));
            xmlFree(id);
        }
        for (xmlNodePtr l = s->children; l; l = l->next) {
            for (xmlNodePtr f = l->children; f; f = f->next) {
                // xmlNodeGetContent returns a newly allocated copy of the node's text, which must
                // be released with xmlFree each time.
                xmlChar* text = xmlNodeGetContent(f);
                bytes += std::strlen(reinterpret_cast<const char*>(text));
                xmlFree(text);
            }
        }
    }
    return bytes;
}

void BM_ModelParseAndWalk(benchmark::State& state) {
    // The input is built once, outside the timed loop, so only parsing and walking are measured.
    const std::string xml = siteList(static_cast<int>(state.range(0)));
    const fnd::Data data(xml.begin(), xml.end());
    for (auto _ : state) {
        auto doc = XmlDocument::initWithData(data);
        // DoNotOptimize keeps the walk's result alive, so the work cannot be dropped.
        benchmark::DoNotOptimize(walkModel(*doc));
    }
    // Bytes processed are iterations times input size, which makes the two benchmarks' throughput
    // comparable.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * xml.size()));
}

void BM_LibxmlParseAndWalk(benchmark::State& state) {
    const std::string xml = siteList(static_cast<int>(state.range(0)));
    // Parser setup runs before the loop, so it is not timed.
    xmlInitParser();
    for (auto _ : state) {
        // NONET forbids network fetches while parsing, and NOBLANKS drops whitespace-only text
        // nodes.
        xmlDocPtr doc = xmlReadMemory(xml.data(), static_cast<int>(xml.size()), nullptr, nullptr,
                                      XML_PARSE_NONET | XML_PARSE_NOBLANKS);
        benchmark::DoNotOptimize(walkLibxml(doc));
        // Each iteration frees its own document, so memory does not grow across iterations.
        xmlFreeDoc(doc);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * xml.size()));
}

}  // namespace

// The two sizes, 20 and 1000 sites, separate the fixed per-parse cost from the per-site cost.
BENCHMARK(BM_ModelParseAndWalk)->Arg(20)->Arg(1000);
BENCHMARK(BM_LibxmlParseAndWalk)->Arg(20)->Arg(1000);
