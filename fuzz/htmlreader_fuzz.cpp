// Reads outside bytes as a web page (and as XML): title, site icon, a few queries over every
// node kind, and the content-type charset reader.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "online/HTMLParser.h"
#include "online/HtmlQuery.h"

using namespace korvane;

namespace {

void readAll(const HtmlQuery& query, const char* xpath) {
    const auto found = query.search(xpath);
    if (!found) return;
    for (const auto& e : *found) {
        (void)e.content();
        (void)e.tagName();
        (void)e.attributes();
        (void)e.objectForKey("href");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fnd::Data bytes(data, data + size);
    HTMLParser parser(bytes);
    (void)parser.getTitle();
    (void)parser.getURLOfFavicon();
    readAll(*parser.doc(), "//@*");
    readAll(*parser.doc(), "//comment() | //processing-instruction() | //text()");
    const HtmlQuery xml(bytes, true);
    readAll(xml, "//*");
    readAll(xml, "//namespace::*");
    (void)HTMLParser::parseEncoding(std::string_view(reinterpret_cast<const char*>(data), size));
    return 0;
}
