/*
 * Builds a PDF of empty 200 x 300 pages with an outline tree built from a flat list of items given
 * in order with their depths. The catalog, page tree and outline root get object numbers reserved
 * up front, so pages and items can refer to them before their bodies are set. First every item's
 * parent and sibling list is worked out; then each item's dictionary is written with /Parent,
 * /Next, /First, /Last and /Count, and the file is written atomically.
 */
#include "reader/ReaderScreensSupport.h"

#include <cctype>
#include <cstddef>
#include <vector>

namespace readerscreens {

void writeOutlinePdf(const std::string& path, int pages, const std::vector<OutlineItem>& items) {
    kvtest::PdfBuilder b;
    // Reserved before the pages are added, because every page's /Parent refers to `root`.
    const int catalog = b.reserve(), root = b.reserve(), outlines = b.reserve();
    std::vector<int> pageObjects;
    std::string kids;
    for (int i = 0; i < pages; ++i) {
        pageObjects.push_back(b.add("<< /Type /Page /Parent " + ref(root) + " /MediaBox [0 0 200 300] >>"));
        kids += ref(pageObjects.back()) + " ";
    }
    b.set(root, "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages) + " >>");

    // The tree: each item's parent is the last item one level up.
    const std::size_t n = items.size();
    std::vector<int> objects(n), parent(n, -1);
    // children[i] lists the items directly under item i, and children[n] lists the top-level
    // items.
    std::vector<std::vector<std::size_t>> children(n + 1);  // index n: the outline root
    std::vector<int> lastAtDepth;
    for (std::size_t i = 0; i < n; ++i) {
        objects[i] = b.reserve();
        const int depth = items[i].depth;
        // Resizing to depth + 1 drops the deeper levels. With depths 0, 1, 0, the third item
        // shrinks the vector to one entry, so a later depth-1 item hangs under the third item, not
        // the first.
        lastAtDepth.resize(std::size_t(depth) + 1);
        parent[i] = depth == 0 ? -1 : lastAtDepth[std::size_t(depth) - 1];
        lastAtDepth[std::size_t(depth)] = int(i);
        children[parent[i] < 0 ? n : std::size_t(parent[i])].push_back(i);
    }
    auto destText = [&](std::string dest) {
        // Each "%P<n>" becomes "[<ref of page n> /Fit]". For example, "%P3" turns into an explicit
        // destination to the fourth page's object, and other text in the string is kept as it is.
        for (std::size_t at; (at = dest.find("%P")) != std::string::npos;) {
            std::size_t end = at + 2;
            while (end < dest.size() && std::isdigit(static_cast<unsigned char>(dest[end]))) ++end;
            const int page = std::stoi(dest.substr(at + 2, end - at - 2));
            dest.replace(at, end - at, "[" + ref(pageObjects[std::size_t(page)]) + " /Fit]");
        }
        return dest;
    };
    // Returns the child links for a node, or an empty string for a leaf; node n is the outline
    // root. /Count here is the number of direct children.
    auto firstLast = [&](std::size_t node) {
        const auto& c = children[node];
        if (c.empty()) return std::string();
        return " /First " + ref(objects[c.front()]) + " /Last " + ref(objects[c.back()]) + " /Count " +
               std::to_string(c.size());
    };
    for (std::size_t i = 0; i < n; ++i) {
        std::string title = items[i].title, extra;
        // Only the first "|" splits the title. Everything after it goes into the dictionary
        // unchanged, preceded by a space.
        if (auto bar = title.find('|'); bar != std::string::npos) {
            extra = " " + title.substr(bar + 1);
            title = title.substr(0, bar);
        }
        const auto& siblings = children[parent[i] < 0 ? n : std::size_t(parent[i])];
        std::string body = "<< /Title " + kvtest::pdfLiteral(title) + " /Parent " +
                           ref(parent[i] < 0 ? outlines : objects[std::size_t(parent[i])]);
        // Finds the item among its siblings and links it to the next one. The last sibling gets no
        // /Next.
        for (std::size_t s = 0; s + 1 < siblings.size(); ++s)
            if (siblings[s] == i) body += " /Next " + ref(objects[siblings[s + 1]]);
        if (!items[i].dest.empty()) body += " /Dest " + destText(items[i].dest);
        body += firstLast(i) + extra + " >>";
        b.set(objects[i], body);
    }
    b.set(outlines, "<< /Type /Outlines" + firstLast(n) + " >>");
    // The outline dictionary is always written, but the catalog refers to it only when there is at
    // least one item.
    b.set(catalog, "<< /Type /Catalog /Pages " + ref(root) + (n ? " /Outlines " + ref(outlines) : std::string()) +
                       " >>");
    fnd::writeFileAtomically(path, std::string_view(b.build(catalog)));
}

}  // namespace readerscreens
