#pragma once
#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "fnd/Value.h"
#include "online/HtmlQueryElement.h"

namespace korvane {

// XPath queries over HTML or XML bytes with libxml2. Each search parses the bytes anew and frees
// the document before it returns.
//
// The bytes come from the web: nothing is fetched (no network, no external entities or DTDs),
// entities are not substituted, only the first `kMaxDataLength` bytes are read, and the
// dictionaries built for the matches are bounded in depth, count and text, so hostile pages give
// a partial answer at worst.
class HtmlQuery {
public:
    // Bytes past this length are not read. Both parsers recover from the cut, and what a page
    // is asked for (its title and icon) stands in its head.
    static constexpr std::size_t kMaxDataLength = 4u << 20;
    // Nodes deeper than this below a matched node are left out of its dictionary.
    static constexpr int kMaxDepth = 256;
    // At most this many node dictionaries and this much text per search; the rest is left out.
    static constexpr std::size_t kMaxNodes = 100000;
    static constexpr std::size_t kMaxTextBytes = 32u << 20;

    HtmlQuery(fnd::Data data, bool isXML);
    HtmlQuery(std::shared_ptr<const fnd::Data> data, bool isXML);
    static std::shared_ptr<HtmlQuery> initWithXMLData(fnd::Data data);
    static std::shared_ptr<HtmlQuery> initWithHTMLData(fnd::Data data);

    // One element per matched node in document order; empty when nothing matches; nullopt when
    // the bytes do not parse, the expression fails or does not give nodes.
    std::optional<std::vector<HtmlQueryElement>> search(const std::string& xpath) const;
    // The first element of `search`.
    std::optional<HtmlQueryElement> at(const std::string& xpath) const;

    fnd::Data data() const;
    void setData(fnd::Data data);
    bool isXML() const { return isXML_; }

private:
    std::shared_ptr<const fnd::Data> bytes() const;

    mutable std::mutex mutex_;
    std::shared_ptr<const fnd::Data> data_;
    bool isXML_;
};

}  // namespace korvane
