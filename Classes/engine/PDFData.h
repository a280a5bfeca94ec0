#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "fnd/Date.h"
#include "fnd/Value.h"
#include "pdf/Object.h"

namespace korvane {

class ResourceCGPDFDocument;

// The document-level view of one PDF file: page count, Info fields, and (built on first use)
// the catalog's name-tree skeleton, outline tree, viewer preferences and page layout. Turns
// named and explicit destinations into page indexes (from 0) by walking the page tree.
//
// Walks over the file's own links (outline items, name-tree kids, page-tree parents) stop at an
// object already seen and below a fixed depth, so looping or absurdly deep files end the walk
// instead of hanging or overflowing the stack. Well-formed files are unaffected.
//
// One object is used by one thread at a time.
class PDFData {
public:
    // The outline tree nests each item's next sibling inside it, so a long list of siblings is
    // a deep tree, and whoever copies, walks or frees it recurses that deep. Items are left out
    // beyond kMaxOutlineNesting levels of that tree, beyond kMaxOutlineDepth levels of children,
    // and beyond kMaxOutlineItems in all. Name-tree levels deeper than kMaxNameTreeDepth are left
    // out; page trees deeper than kMaxPageTreeDepth end the count.
    static constexpr int kMaxOutlineNesting = 2000;
    static constexpr int kMaxOutlineDepth = 64;
    static constexpr int kMaxOutlineItems = 20000;
    static constexpr int kMaxNameTreeDepth = 64;
    static constexpr int kMaxPageTreeDepth = 256;
    // The read of a Dests tree stops after kMaxNameTreeEntries entries of Kids and Names arrays,
    // and keeps at most kMaxNamedDestinations names of kMaxNamedDestinationBytes in all.
    static constexpr std::size_t kMaxNameTreeEntries = std::size_t(1) << 21;
    static constexpr std::size_t kMaxNamedDestinations = std::size_t(1) << 18;
    static constexpr std::size_t kMaxNamedDestinationBytes = std::size_t(16) << 20;

    // The catalog's Dests name tree read once into a table of each name and the page index its
    // destination lies on: what the tree's lookup finds for the name (the first match in tree
    // order whose destination has a page, among nodes whose Limits admit the name). It holds
    // no part of the document, so it answers for any open copy of the same file, on any thread.
    class NamedDestinations {
    public:
        // The page index of the name; -1 when the table lacks it.
        int pageOf(const std::string& name) const;
        std::size_t size() const { return entries_.size(); }

    private:
        friend class PDFData;
        std::vector<std::pair<std::string, int>> entries_;  // sorted by name, each name once
    };

    // The page count of the file (0 when it cannot be opened).
    static int getNumPages(const std::string& path);

    // Opens the file uncached through the resource cache.
    explicit PDFData(std::string path);
    // Over a document already open (null: none could be opened).
    PDFData(std::string path, std::shared_ptr<ResourceCGPDFDocument> document);
    ~PDFData();
    PDFData(const PDFData&) = delete;
    PDFData& operator=(const PDFData&) = delete;

    // Reads the Info dictionary into the Info fields. Does nothing without an open document.
    void parseDocumentInfo();

    // Each is built on the first call and kept; nullptr / nullopt when the catalog lacks it.
    const fnd::Dictionary* names();              // {"Dests": skeleton node}
    const fnd::Dictionary* outlines();           // the first top-level item's node
    const fnd::Dictionary* viewerPreferences();
    const std::optional<std::string>& pageLayout();

    // The page index of a named destination; -1 when there is no Names/Dests tree or no match.
    // The tree is read once: for the book the reader has open (OpenedBook) once while it stays
    // open and unchanged, shared by every model of that file; else once per model.
    int getDestinationPageNumber(const std::string& name);
    // The lookup below one name-tree node and its skeleton node; -1 when not found.
    int getPageNumber(const pdf::Dictionary& nameTree, const fnd::Dictionary& skeleton, const std::string& name);
    // Resolves a destination (a name or string, or an explicit array) and on success stores
    // "PageNumber" into dstDict.
    void parseDestination(const pdf::Object& destination, fnd::Dictionary& dstDict);
    // The index from 0 of a page dictionary in the page tree.
    int getPageNumberOfPage(const pdf::Dictionary& page);
    // The pages held by node's Kids before child.
    int getPageCountOfNode(const pdf::Dictionary& node, const pdf::Dictionary& child);
    // The topmost node reached by following Parent links from page.
    pdf::Dictionary getRootPageNode(const pdf::Dictionary& page);
    // Walks node's Kids depth-first, adding one to *pageIndex for each page before the target;
    // true once the target is met.
    bool getPageIndexInPageTree(const pdf::Dictionary& node, const pdf::Dictionary& page, int* pageIndex);

    const std::string& path() const { return path_; }
    const std::shared_ptr<ResourceCGPDFDocument>& pdfDocument() const { return pdfDocument_; }
    int numOfPages() const { return numOfPages_; }

    const std::optional<fnd::Date>& modDate() const { return modDate_; }
    const std::optional<fnd::Date>& creationDate() const { return creationDate_; }
    const std::optional<std::string>& title() const { return title_; }
    const std::optional<std::string>& trapped() const { return trapped_; }
    const std::optional<std::string>& creator() const { return creator_; }
    const std::optional<std::string>& producer() const { return producer_; }
    const std::optional<std::string>& author() const { return author_; }
    const std::optional<std::string>& subject() const { return subject_; }

private:
    using Seen = std::unordered_set<const void*>;

    struct NameTreeWalk;
    // The pages each kid of a Pages node comes after, by kid, counted in one pass over its Kids.
    struct KidCount {
        pdf::Dictionary node;  // keeps the identities valid
        std::unordered_map<const void*, std::int64_t> before;
        std::int64_t all = 0;
    };
    using KidCounts = std::unordered_map<const void*, KidCount>;

    pdf::Dictionary catalog() const;
    const NamedDestinations& namedDestinations();
    // Reads the Dests tree of this document now (an empty table without one).
    std::shared_ptr<const NamedDestinations> readNamedDestinations();
    std::optional<fnd::Dictionary> nameTreeSkeleton(const pdf::Dictionary& node, Seen& seen, int depth);
    int lookUpName(const pdf::Dictionary& nameTree, const fnd::Dictionary& skeleton, const std::string& name,
                   Seen& seen, int depth);
    // Parses first and its chain of Next siblings into node; false when nothing was parsed
    // (first was seen before, lies too deep, or the item budget is spent). depth counts levels
    // of children, nesting the levels of the resulting tree above first.
    bool parseOutlineChain(const pdf::Dictionary& first, fnd::Dictionary& node, Seen& seen, int depth, int nesting,
                           int& remaining);
    void parseOutlineEntries(const pdf::Dictionary& item, fnd::Dictionary& node);
    // getPageNumberOfPage; with counts, each Pages node's kids are counted once for all pages.
    int pageIndex(const pdf::Dictionary& page, KidCounts* counts);
    // The pages the Kids of node hold before `until` (all of them when it is not among them),
    // by the rule of getPageCountOfNode; with `before`, each kid's count is noted.
    static std::int64_t countKids(const pdf::Dictionary& node, const void* until,
                                  std::unordered_map<const void*, std::int64_t>* before);
    bool pageIndexInTree(const pdf::Dictionary& node, const void* page, int* pageIndex, Seen& seen, int depth);

    std::string path_;
    std::shared_ptr<ResourceCGPDFDocument> pdfDocument_;
    int numOfPages_ = 0;

    std::optional<fnd::Date> modDate_, creationDate_;
    std::optional<std::string> title_, trapped_, creator_, producer_, author_, subject_;

    bool builtNames_ = false, builtOutlines_ = false, builtViewerPreferences_ = false, builtPageLayout_ = false;
    std::optional<fnd::Dictionary> names_, outlines_, viewerPreferences_;
    std::optional<std::string> pageLayout_;
    std::shared_ptr<const NamedDestinations> destinations_;
};

}  // namespace korvane
