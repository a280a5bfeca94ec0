// Reading a page's title and site icon, against libxml2 alone parsing the same page and running
// the same XPath query (the floor: every question parses the page anew).
#include <benchmark/benchmark.h>
#include <libxml/HTMLparser.h>
#include <libxml/xpath.h>

#include <string>

#include "online/HTMLParser.h"
#include "shelf/BookshelfLayout.h"

using namespace korvane;

namespace {

// Builds a page of at least size bytes: a head with a title and an icon link, then whole body rows
// until the size is reached. For example, 10 << 10 stops after the first row that crosses 10240
// bytes.
fnd::Data page(std::size_t size) {
    std::string html = "<html><head><title> Example page </title>"
                       "<link rel='shortcut icon' href='/favicon.ico'></head><body>\n";
    while (html.size() < size) html += "<div class='row'><p>Some text with <a href='/x'>a link</a>.</p></div>\n";
    // The closing tags come after the loop, so the page ends up longer than size by part of a row
    // plus this tail.
    html += "</body></html>";
    return fnd::Data(html.begin(), html.end());
}

// Unclosed inline elements: the costly shape for the HTML parser.
fnd::Data nested(std::size_t size) {
    // Nothing is ever closed, so each round leaves four more elements open.
    std::string html;
    while (html.size() < size) html += "<p><b><i><u>";
    return fnd::Data(html.begin(), html.end());
}

void BM_Title(benchmark::State& state) {
    const fnd::Data data = page(static_cast<std::size_t>(state.range(0)));
    // A new HTMLParser is made in each iteration, so every title read includes parsing the whole
    // page.
    for (auto _ : state) benchmark::DoNotOptimize(HTMLParser(data).getTitle());
    // Reports throughput as iterations times page size, so the three page sizes compare by bytes
    // per second.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * data.size()));
}
BENCHMARK(BM_Title)->Arg(10 << 10)->Arg(100 << 10)->Arg(1 << 20)->Unit(benchmark::kMillisecond);

// A single parser answers both questions, so the gap to BM_Title is the cost of the second query
// alone.
void BM_TitleAndIcon(benchmark::State& state) {
    const fnd::Data data = page(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        HTMLParser parser(data);
        benchmark::DoNotOptimize(parser.getTitle());
        benchmark::DoNotOptimize(parser.getURLOfFavicon());
    }
}
BENCHMARK(BM_TitleAndIcon)->Arg(100 << 10)->Unit(benchmark::kMillisecond);

void BM_LibxmlTitle(benchmark::State& state) {
    const fnd::Data data = page(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        // Errors and warnings are silenced, and HTML_PARSE_NONET stops libxml2 from fetching over
        // the network.
        htmlDocPtr doc = htmlReadMemory(reinterpret_cast<const char*>(data.data()), static_cast<int>(data.size()), "",
                                        nullptr, HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING | HTML_PARSE_NONET);
        xmlXPathContextPtr ctx = xmlXPathNewContext(doc);
        xmlXPathObjectPtr result = xmlXPathEvalExpression(reinterpret_cast<const xmlChar*>("//title"), ctx);
        // The result or its node set may be null or empty. Only the first title node's text is
        // read.
        if (result && result->nodesetval && result->nodesetval->nodeNr > 0) {
            xmlChar* text = xmlNodeGetContent(result->nodesetval->nodeTab[0]);
            benchmark::DoNotOptimize(text);
            xmlFree(text);
        }
        // Everything is freed inside each iteration, so memory does not build up across rounds.
        xmlXPathFreeObject(result);
        xmlXPathFreeContext(ctx);
        xmlFreeDoc(doc);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * data.size()));
}
BENCHMARK(BM_LibxmlTitle)->Arg(10 << 10)->Arg(100 << 10)->Arg(1 << 20)->Unit(benchmark::kMillisecond);

// A hostile page at the reader's size limit (bytes past it are not read).
void BM_TitleOfHostilePage(benchmark::State& state) {
    const fnd::Data data = nested(HtmlQuery::kMaxDataLength);
    for (auto _ : state) benchmark::DoNotOptimize(HTMLParser(data).getTitle());
}
BENCHMARK(BM_TitleOfHostilePage)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_ShelfLayoutLoad(benchmark::State& state) {
    const std::string path = std::string(KV_SOURCE_DIR) + "/resources/bookshelflayout.xml";
    for (auto _ : state) {
        // A fresh layout in each round, so each iteration times a full load of the XML file.
        BookshelfLayout layout;
        layout.loadXml(path);
        benchmark::DoNotOptimize(layout.pagesPortrait());
    }
}
BENCHMARK(BM_ShelfLayoutLoad)->Unit(benchmark::kMicrosecond);

}  // namespace
