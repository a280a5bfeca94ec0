/*
 * Gives one PDF file's document-level data: its page count and Info fields, and, built on first
 * use from the catalog, the name-tree skeleton, outline tree, viewer preferences and page layout.
 * A document comes from the resource cache or from the caller, and it may be null. Every reader
 * goes through catalog(), which is empty without a document, so each result then comes out absent.
 * Named and explicit destinations become page indexes counted from 0. The index is found by
 * climbing Parent links and adding, at each level, the pages that come before the current node.
 * Named destinations are read once into a sorted table that OpenedBook can share. The Info getters
 * stay empty until parseDocumentInfo is called.
 */
#include "engine/PDFData.h"

#include <algorithm>
#include <climits>
#include <unordered_map>
#include <vector>

#include "core/WorkTally.h"
#include "engine/OpenedBook.h"
#include "engine/PDFObjectValues.h"
#include "engine/ResourceCGPDFDocument.h"
#include "engine/ResourceCacheManager.h"
#include "fnd/Strings.h"
#include "pdf/Document.h"

namespace korvane {

namespace {

// Saturates a 64-bit page count to the int range. For example, 3000000000 becomes INT_MAX and
// -3000000000 becomes INT_MIN.
int clampToInt(std::int64_t v) {
    if (v < INT_MIN) return INT_MIN;
    if (v > INT_MAX) return INT_MAX;
    return static_cast<int>(v);
}

// Strings compare as the platform compares them: by UTF-16 code units.
int compareStrings(const std::string& a, const std::string& b) {
    // UTF-8 byte order and UTF-16 unit order disagree above U+FFFF. U+10000 becomes the unit
    // 0xD800, so here it sorts before U+E000, while its UTF-8 bytes sort after.
    const std::u16string ua = fnd::utf8ToUtf16(a), ub = fnd::utf8ToUtf16(b);
    return ua < ub ? -1 : ua == ub ? 0 : 1;
}

// Gives nullopt when the key is missing or is not a string. Otherwise gives the string's text
// form.
std::optional<std::string> textString(const pdf::Dictionary& d, std::string_view key) {
    pdf::String s;
    if (!d.getString(key, &s)) return std::nullopt;
    return s.textString();
}

// Keeps a name only when it is valid UTF-8, so a stored name can always be handed on as text.
std::optional<std::string> utf8Name(const pdf::Dictionary& d, std::string_view key) {
    std::string name;
    if (!d.getName(key, &name) || !fnd::isValidUTF8(name)) return std::nullopt;
    return name;
}

// Gives nullopt when the key is missing or not a string. Otherwise the result is whatever the
// string's date parse gives.
std::optional<fnd::Date> dateString(const pdf::Dictionary& d, std::string_view key) {
    pdf::String s;
    if (!d.getString(key, &s)) return std::nullopt;
    return s.date();
}

}  // namespace

// Opens a temporary object just for the count. The count stays 0 when the file cannot be opened.
int PDFData::getNumPages(const std::string& path) { return PDFData(path).numOfPages(); }

// path is copied into both arguments and only moved inside the delegated constructor, so the cache
// call sees the full path whatever order the arguments are evaluated in.
PDFData::PDFData(std::string path) : PDFData(path, ResourceCacheManager::createCGPDFDocument(path, false)) {}

PDFData::PDFData(std::string path, std::shared_ptr<ResourceCGPDFDocument> document)
    : path_(std::move(path)), pdfDocument_(std::move(document)) {
    // The page count is read once, here, and stays 0 when there is no document or no underlying
    // handle.
    if (pdfDocument_ && pdfDocument_->cgPDFDocument()) numOfPages_ = pdfDocument_->cgPDFDocument()->pageCount();
}

PDFData::~PDFData() = default;

// Without a document this gives an empty dictionary, and every later getDictionary on it fails.
pdf::Dictionary PDFData::catalog() const {
    if (!pdfDocument_ || !pdfDocument_->cgPDFDocument()) return {};
    return pdfDocument_->cgPDFDocument()->catalog();
}

void PDFData::parseDocumentInfo() {
    if (!pdfDocument_ || !pdfDocument_->cgPDFDocument()) return;
    const pdf::Dictionary info = pdfDocument_->cgPDFDocument()->info();
    // Without an Info dictionary the fields keep whatever they held before. With one, each field
    // is overwritten, becoming nullopt if its key is missing.
    if (!info) return;
    modDate_ = dateString(info, "ModDate");
    creationDate_ = dateString(info, "CreationDate");
    title_ = textString(info, "Title");
    creator_ = textString(info, "Creator");
    producer_ = textString(info, "Producer");
    author_ = textString(info, "Author");
    subject_ = textString(info, "Subject");
    // Trapped is a name rather than a string, so it is kept only when it is valid UTF-8.
    trapped_ = utf8Name(info, "Trapped");
}

// ---- name trees ----

const fnd::Dictionary* PDFData::names() {
    // The flag is set before any work, so a catalog without Names is also looked at only once and
    // names() keeps returning nullptr.
    if (!builtNames_) {
        builtNames_ = true;
        pdf::Dictionary namesDict;
        // names_ is set whenever Names exists. With Names but no Dests it is an empty dictionary,
        // not nullptr.
        if (catalog().getDictionary("Names", &namesDict)) {
            fnd::Dictionary result;
            pdf::Dictionary dests;
            Seen seen;
            if (namesDict.getDictionary("Dests", &dests)) {
                // One Seen set serves the whole tree, so a kid shared by two parents gets its full
                // skeleton only under the first one reached.
                if (auto node = nameTreeSkeleton(dests, seen, 0)) result["Dests"] = std::move(*node);
            }
            names_ = std::move(result);
        }
    }
    return names_ ? &*names_ : nullptr;
}

// Copies only the shape of the tree (Kids and Limits, no Names arrays). lookUpName walks this copy
// alongside the PDF nodes, kid index by kid index.
std::optional<fnd::Dictionary> PDFData::nameTreeSkeleton(const pdf::Dictionary& node, Seen& seen, int depth) {
    // A node met twice (a loop, or a kid shared by two parents) or too deep keeps its place
    // among its siblings as an empty node, so the lookup stays aligned and stops there.
    fnd::Dictionary result;
    if (depth > kMaxNameTreeDepth || !seen.insert(node.identity()).second) return result;
    pdf::Array kids;
    if (node.getArray("Kids", &kids)) {
        fnd::Array children;
        const std::size_t n = kids.count();
        for (std::size_t i = 0; i < n; ++i) {
            pdf::Dictionary kid;
            // A kid that is not a dictionary still takes its slot as an empty dictionary. This
            // keeps skeleton Kids index i matched to PDF Kids index i.
            if (kids.getDictionary(i, &kid))
                children.push_back(fnd::Value(*nameTreeSkeleton(kid, seen, depth + 1)));
            else
                children.push_back(fnd::Value::makeDictionary());
        }
        result["Kids"] = fnd::Value(std::move(children));
    }
    pdf::Array limits;
    // Limits become plain values; lookUpName compares their first two elements as strings.
    if (node.getArray("Limits", &limits)) result["Limits"] = fnd::Value(pdfArrayToArray(limits));
    return result;
}

// The name is looked up in the once-read table by binary search rather than by walking the tree
// again.
int PDFData::getDestinationPageNumber(const std::string& name) { return namedDestinations().pageOf(name); }

const PDFData::NamedDestinations& PDFData::namedDestinations() {
    // destinations_ is filled at most once per object, and the reference returned stays valid for
    // the object's lifetime.
    if (!destinations_) {
        // The reader's open book reads the tree once for all models of the file; a book changed
        // on disk meanwhile is no longer its book.
        if (auto book = OpenedBook::current(path_); book && catalog())
            destinations_ = book->namedDestinations([this] { return readNamedDestinations(); });
        // Used when no book matches, there is no catalog, or the book gives no table: this object
        // then reads the tree itself.
        if (!destinations_) destinations_ = readNamedDestinations();
    }
    return *destinations_;
}

int PDFData::NamedDestinations::pageOf(const std::string& name) const {
    // entries_ is sorted by std::string byte order, and the search uses the same order. With
    // entries ("a",2) and ("c",5), the name "b" lands on "c", which does not match, so the result
    // is -1.
    auto it = std::lower_bound(entries_.begin(), entries_.end(), name,
                               [](const auto& entry, const std::string& n) { return entry.first < n; });
    return it != entries_.end() && it->first == name ? it->second : -1;
}

// One read of a Dests tree, in the order of the lookup: a node's Names before its Kids, kids in
// order, each node entered once and no deeper than kMaxNameTreeDepth, kMaxNameTreeEntries array
// entries in all. The Limits of every node above a name must admit it, as in the lookup.
struct PDFData::NameTreeWalk {
    explicit NameTreeWalk(PDFData& d) : data(d) {}

    void visit(const pdf::Dictionary& node, int depth) {
        // Each check gives up before the node is marked seen, so a node refused for depth or
        // budget is not recorded.
        if (depth > kMaxNameTreeDepth || spent() || !seen.insert(node.identity()).second) return;
        // pushLimits reports whether a pair was pushed. It is popped at the end, so a node's
        // Limits bind only its own subtree.
        const bool limited = pushLimits(node);
        pdf::Array pairs, kids;
        // A node with both Names and Kids is read only for its Names, as lookUpName does.
        if (node.getArray("Names", &pairs)) {
            const std::size_t n = pairs.count();
            // Pairs are read two at a time, and a trailing odd key is ignored. With n = 5, keys
            // sit at 0 and 2, and element 4 is skipped.
            for (std::size_t i = 0; i + 1 < n && !spent(); i += 2) {
                // Every pair counts against the entry budget, including pairs that are skipped
                // below.
                ++entries;
                pdf::Object keyObject;
                if (!pairs.getObject(i, &keyObject)) continue;
                const fnd::Value key = pdfObjectToValue(keyObject);
                // Keys that are not strings, and names that an ancestor's Limits rule out, are
                // skipped because the lookup could never reach them.
                if (!key.string() || !admitted(fnd::utf8ToUtf16(*key.string()))) continue;
                const int page = targetPage(pairs, i + 1);
                // A dropped name does not end the walk, so a shorter later name can still fit.
                // With 3 bytes of budget left, a 5-byte key is dropped and a following 2-byte key
                // is kept.
                if (page < 0 || found.size() >= kMaxNamedDestinations ||
                    bytes + key.string()->size() > kMaxNamedDestinationBytes)
                    continue;
                bytes += key.string()->size();
                found.emplace_back(*key.string(), page);
            }
        } else if (node.getArray("Kids", &kids)) {
            const std::size_t n = kids.count();
            for (std::size_t i = 0; i < n && !spent(); ++i) {
                // Every Kids slot counts toward the budget, whether or not it is a dictionary.
                ++entries;
                pdf::Dictionary kid;
                if (kids.getDictionary(i, &kid)) visit(kid, depth + 1);
            }
        }
        if (limited) limits.pop_back();
    }

    bool spent() const { return entries >= kMaxNameTreeEntries; }

    // Limits with two text values rule out the names outside them, both ends included.
    bool pushLimits(const pdf::Dictionary& node) {
        pdf::Array array;
        if (!node.getArray("Limits", &array)) return false;
        const fnd::Array values = pdfArrayToArray(array);
        // Limits with fewer than two elements, or with an end that is not text, rule nothing out,
        // just as in lookUpName.
        if (values.size() < 2 || !values[0].string() || !values[1].string()) return false;
        limits.emplace_back(fnd::utf8ToUtf16(*values[0].string()), fnd::utf8ToUtf16(*values[1].string()));
        return true;
    }
    bool admitted(const std::u16string& name) const {
        // Compares in UTF-16 code units, as compareStrings does, against every pair on the path.
        // Under Limits ("b","d"), "c" and "d" are admitted and "e" is not.
        return std::none_of(limits.begin(), limits.end(),
                            [&](const auto& l) { return name < l.first || name > l.second; });
    }

    // The page of a name's value: the first element of a dictionary's "D" array or of the array
    // itself; -1 without one.
    int targetPage(const pdf::Array& pairs, std::size_t i) {
        pdf::Dictionary target, page;
        pdf::Array destination;
        const bool paged = pairs.getDictionary(i, &target)
                               ? target.getArray("D", &destination) && destination.getDictionary(0, &page)
                               : pairs.getArray(i, &destination) && destination.getDictionary(0, &page);
        if (!paged) return -1;
        // Pages are memoized by identity, so many names aiming at one page cost one page-tree
        // climb.
        auto [it, fresh] = pages.try_emplace(page.identity(), page, 0);
        // Only the first sight of a page climbs the tree, and it shares kidCounts so each Pages
        // node's Kids are scanned once.
        if (fresh) it->second.second = data.pageIndex(page, &kidCounts);
        return it->second.second;
    }

    PDFData& data;
    Seen seen;
    std::vector<std::pair<std::u16string, std::u16string>> limits;  // of the nodes on the way down
    // Page indexes by page; the handles keep the identities valid.
    std::unordered_map<const void*, std::pair<pdf::Dictionary, int>> pages;
    KidCounts kidCounts;
    std::vector<std::pair<std::string, int>> found;  // in tree order
    // entries is the budget counter for kMaxNameTreeEntries, and bytes is the summed size of the
    // kept keys.
    std::size_t entries = 0, bytes = 0;
};

std::shared_ptr<const PDFData::NamedDestinations> PDFData::readNamedDestinations() {
    // The table is never null; a catalog without Names/Dests yields an empty one.
    auto table = std::make_shared<NamedDestinations>();
    pdf::Dictionary namesDict, dests;
    if (!catalog().getDictionary("Names", &namesDict) || !namesDict.getDictionary("Dests", &dests)) return table;
    // The tally counts only reads of a tree that actually exists.
    WorkTally::count(WorkTally::kNameTreeRead);
    NameTreeWalk walk(*this);
    walk.visit(dests, 0);
    // Sorted for the look-up; of a name found twice the first in tree order stays.
    std::stable_sort(walk.found.begin(), walk.found.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    walk.found.erase(std::unique(walk.found.begin(), walk.found.end(),
                                 [](const auto& a, const auto& b) { return a.first == b.first; }),
                     walk.found.end());
    // The table may outlive this object through OpenedBook, so spare capacity is released.
    walk.found.shrink_to_fit();
    table->entries_ = std::move(walk.found);
    return table;
}

int PDFData::getPageNumber(const pdf::Dictionary& nameTree, const fnd::Dictionary& skeleton, const std::string& name) {
    // Each lookup starts a fresh Seen set; the starting node itself is not entered into it.
    Seen seen;
    return lookUpName(nameTree, skeleton, name, seen, 0);
}

int PDFData::lookUpName(const pdf::Dictionary& nameTree, const fnd::Dictionary& skeleton, const std::string& name,
                        Seen& seen, int depth) {
    if (depth > kMaxNameTreeDepth) return -1;
    // Limits: the name must lie between the two, both included. Limits that are not text do not
    // rule anything out.
    if (auto it = skeleton.find("Limits"); it != skeleton.end() && it->second.size() >= 2) {
        const std::string* lower = it->second.at(0).string();
        const std::string* upper = it->second.at(1).string();
        if (lower && upper && (compareStrings(name, *lower) < 0 || compareStrings(name, *upper) > 0)) return -1;
    }

    pdf::Array pairs;
    // A node with Names is a leaf for the lookup. A key that matches but has no page does not stop
    // the scan, and no Kids are searched after the Names.
    if (nameTree.getArray("Names", &pairs)) {
        const std::size_t n = pairs.count();
        for (std::size_t i = 0; i + 1 < n; i += 2) {
            pdf::Object keyObject;
            if (!pairs.getObject(i, &keyObject)) continue;
            const fnd::Value key = pdfObjectToValue(keyObject);
            if (!key.string() || *key.string() != name) continue;
            pdf::Dictionary target, page;
            pdf::Array explicitDest;
            // The value is either a dictionary whose D array starts with the page, or such an
            // array itself.
            if (pairs.getDictionary(i + 1, &target)) {
                if (target.getArray("D", &explicitDest) && explicitDest.getDictionary(0, &page))
                    return getPageNumberOfPage(page);
            } else if (pairs.getArray(i + 1, &explicitDest) && explicitDest.getDictionary(0, &page)) {
                return getPageNumberOfPage(page);
            }
        }
        return -1;
    }

    pdf::Array kids;
    // If the skeleton has no Kids, or a kid's skeleton slot is not a dictionary, that kid is
    // skipped.
    if (nameTree.getArray("Kids", &kids)) {
        auto it = skeleton.find("Kids");
        const fnd::Value* skeletonKids = it != skeleton.end() ? &it->second : nullptr;
        const std::size_t n = kids.count();
        for (std::size_t i = 0; i < n; ++i) {
            pdf::Dictionary kid;
            const fnd::Dictionary* kidSkeleton = skeletonKids ? skeletonKids->at(i).dictionary() : nullptr;
            if (!kidSkeleton || !kids.getDictionary(i, &kid)) continue;
            // A kid reached a second time (a loop or a shared kid) is not searched again.
            if (!seen.insert(kid.identity()).second) continue;
            const int found = lookUpName(kid, *kidSkeleton, name, seen, depth + 1);
            // The first kid in order that yields a page wins, so an earlier subtree shadows a
            // later one.
            if (found != -1) return found;
        }
    }
    return -1;
}

// ---- destinations and the page tree ----

void PDFData::parseDestination(const pdf::Object& destination, fnd::Dictionary& dstDict) {
    pdf::Array array;
    switch (destination.type()) {
        case pdf::ObjectType::Name:
        case pdf::ObjectType::String: {
            const fnd::Value name = pdfObjectToValue(destination);
            if (!name.string()) return;
            // Names and strings resolve through the named-destination table. An unknown name
            // leaves dstDict untouched.
            const int page = getDestinationPageNumber(*name.string());
            if (page != -1) dstDict["PageNumber"] = page;
            return;
        }
        case pdf::ObjectType::Array: {
            pdf::Dictionary page;
            if (destination.getArray(&array) && array.getDictionary(0, &page))
                dstDict["PageNumber"] = getPageNumberOfPage(page);
            return;
        }
        // Other object types leave dstDict untouched.
        default: return;
    }
}

// Without a KidCounts memo, each call rescans the Kids of every ancestor.
int PDFData::getPageNumberOfPage(const pdf::Dictionary& page) { return pageIndex(page, nullptr); }

// Sums, up the Parent chain, the pages each parent holds before the current node. Suppose the root
// has Kids [A (Pages, Count 3), B] and B has Kids [p, q]. The index of q is 1 at B plus 3 at the
// root, giving 4.
int PDFData::pageIndex(const pdf::Dictionary& page, KidCounts* counts) {
    std::int64_t index = 0;
    pdf::Dictionary current = page, parent;
    // The page itself is seeded as seen, so a Parent link that points back to it ends the climb.
    Seen seen{current.identity()};
    for (int depth = 0; depth < kMaxPageTreeDepth && current.getDictionary("Parent", &parent); ++depth) {
        if (!seen.insert(parent.identity()).second) break;
        if (counts) {
            // A Pages node's kids are counted once for all the pages below it.
            auto [it, fresh] = counts->try_emplace(parent.identity());
            if (fresh) {
                it->second.node = parent;
                it->second.all = countKids(parent, nullptr, &it->second.before);
            }
            auto kid = it->second.before.find(current.identity());
            // If current is not among its parent's kids, all of the parent's pages are added, the
            // same rule getPageCountOfNode follows. Each addition is clamped, and the 64-bit sum
            // is clamped once more at the end.
            index += clampToInt(kid != it->second.before.end() ? kid->second : it->second.all);
        } else {
            index += getPageCountOfNode(parent, current);
        }
        current = parent;
    }
    return clampToInt(index);
}

int PDFData::getPageCountOfNode(const pdf::Dictionary& node, const pdf::Dictionary& child) {
    return clampToInt(countKids(node, child.identity(), nullptr));
}

// Scans Kids in order, stopping at until. Each kid's position is recorded before its Type is
// checked. A kid's first position is the one kept. Kids without a Type name add nothing.
std::int64_t PDFData::countKids(const pdf::Dictionary& node, const void* until,
                                std::unordered_map<const void*, std::int64_t>* before) {
    pdf::Array kids;
    if (!node.getArray("Kids", &kids)) return 0;
    std::int64_t count = 0;
    const std::size_t n = kids.count();
    for (std::size_t i = 0; i < n; ++i) {
        pdf::Dictionary kid;
        if (!kids.getDictionary(i, &kid)) continue;
        if (kid.identity() == until) break;
        if (before) before->try_emplace(kid.identity(), count);
        std::string type;
        if (!kid.getName("Type", &type)) continue;
        if (type == "Pages") {
            std::int64_t c = 0;
            // A Pages kid adds its stated Count without that subtree being walked; a kid without
            // Count adds 0.
            if (kid.getInteger("Count", &c)) count += c;
        } else if (type == "Page") {
            count += 1;
        }
    }
    return count;
}

pdf::Dictionary PDFData::getRootPageNode(const pdf::Dictionary& page) {
    pdf::Dictionary current = page, parent;
    Seen seen{current.identity()};
    // Parent links are followed up to kMaxPageTreeDepth levels, stopping at a repeat, and the last
    // node reached is returned.
    for (int depth = 0; depth < kMaxPageTreeDepth && current.getDictionary("Parent", &parent); ++depth) {
        if (!seen.insert(parent.identity()).second) break;
        current = parent;
    }
    return current;
}

bool PDFData::getPageIndexInPageTree(const pdf::Dictionary& node, const pdf::Dictionary& page, int* pageIndex) {
    Seen seen{node.identity()};
    // A given *pageIndex is added to rather than reset, and it is written back even when the page
    // is not found. With 10 passed in and the page third under node, 12 comes back.
    int index = pageIndex ? *pageIndex : 0;
    const bool found = pageIndexInTree(node, page.identity(), &index, seen, 0);
    if (pageIndex) *pageIndex = index;
    return found;
}

bool PDFData::pageIndexInTree(const pdf::Dictionary& node, const void* page, int* pageIndex, Seen& seen, int depth) {
    if (depth >= kMaxPageTreeDepth) return false;
    pdf::Array kids;
    if (!node.getArray("Kids", &kids)) return false;
    const std::size_t n = kids.count();
    for (std::size_t i = 0; i < n; ++i) {
        pdf::Dictionary kid;
        if (!kids.getDictionary(i, &kid)) continue;
        const void* id = kid.identity();
        // The target is matched before it is counted, so the index counts only the pages strictly
        // before it.
        if (id == page) return true;
        // A kid seen before is neither counted nor descended into, which ends loops and stops
        // shared subtrees from being counted twice.
        if (!seen.insert(id).second) continue;
        std::string type;
        kid.getName("Type", &type);
        // Any kid not typed Page, including one with no Type, is treated as an inner node and
        // searched.
        if (type == "Page") {
            // The count saturates at INT_MAX instead of overflowing.
            if (*pageIndex < INT_MAX) ++*pageIndex;
        } else if (pageIndexInTree(kid, page, pageIndex, seen, depth + 1)) {
            return true;
        }
    }
    return false;
}

// ---- outline ----

const fnd::Dictionary* PDFData::outlines() {
    if (!builtOutlines_) {
        builtOutlines_ = true;
        pdf::Dictionary root;
        // outlines_ is set whenever Outlines exists, as an empty dictionary when there is no First
        // item.
        if (catalog().getDictionary("Outlines", &root)) {
            fnd::Dictionary top;
            pdf::Dictionary first;
            if (root.getDictionary("First", &first)) {
                // The outline root is seeded as seen, so an item whose chain leads back to it
                // stops there.
                Seen seen{root.identity()};
                // One budget is passed down by reference and shared by every level of the outline.
                int remaining = kMaxOutlineItems;
                parseOutlineChain(first, top, seen, 0, 0, remaining);
            }
            outlines_ = std::move(top);
        }
    }
    return outlines_ ? &*outlines_ : nullptr;
}

void PDFData::parseOutlineEntries(const pdf::Dictionary& item, fnd::Dictionary& node) {
    fnd::Value title = pdfDictionaryValueForKey(item, "Title");
    // A missing or null Title adds no key.
    if (!title.isNull()) node["Title"] = std::move(title);
    pdf::Object dest;
    if (item.getObject("Dest", &dest)) {
        fnd::Dictionary d;
        parseDestination(dest, d);
        // Dest is stored even when it does not resolve, then as an empty dictionary.
        node["Dest"] = fnd::Value(std::move(d));
    }
    pdf::Dictionary action;
    // Only the action's D entry is resolved; A is stored even without one.
    if (item.getDictionary("A", &action)) {
        fnd::Dictionary a;
        pdf::Object d;
        if (action.getObject("D", &d)) parseDestination(d, a);
        node["A"] = fnd::Value(std::move(a));
    }
}

bool PDFData::parseOutlineChain(const pdf::Dictionary& first, fnd::Dictionary& node, Seen& seen, int depth,
                                int nesting, int& remaining) {
    if (depth >= kMaxOutlineDepth) return false;
    // Siblings are followed in a loop rather than by recursion; each one's node is then nested
    // under "Next" of the one before, from the last backwards.
    std::vector<pdf::Dictionary> chain;
    pdf::Dictionary item = first;
    while (remaining > 0 && nesting + static_cast<int>(chain.size()) < kMaxOutlineNesting &&
           seen.insert(item.identity()).second) {
        // Each sibling taken from the chain costs one unit of the shared budget.
        --remaining;
        chain.push_back(item);
        pdf::Dictionary next;
        if (!item.getDictionary("Next", &next)) break;
        item = next;
    }
    if (chain.empty()) return false;

    // A whole sibling chain claims its budget before any children are parsed. With a budget of 3
    // and three top-level items that all have children, every child is left out.
    std::vector<fnd::Dictionary> nodes(chain.size());
    for (std::size_t i = 0; i < chain.size(); ++i) {
        parseOutlineEntries(chain[i], nodes[i]);
        pdf::Dictionary child;
        if (chain[i].getDictionary("First", &child)) {
            fnd::Dictionary childNode;
            // Sibling i sits i levels below first in the built tree (through Next), and its
            // children one level more. With nesting 0, the third sibling's children start at
            // nesting 3.
            if (parseOutlineChain(child, childNode, seen, depth + 1, nesting + static_cast<int>(i) + 1, remaining))
                nodes[i]["First"] = fnd::Value(std::move(childNode));
        }
    }
    // Built from the end so that each node is complete before it moves into its predecessor. With
    // 3 nodes, node 2 goes under node 1's Next, and then node 1 goes under node 0's.
    for (std::size_t i = nodes.size() - 1; i > 0; --i) nodes[i - 1]["Next"] = fnd::Value(std::move(nodes[i]));
    node = std::move(nodes[0]);
    return true;
}

// ---- viewer preferences and layout ----

const fnd::Dictionary* PDFData::viewerPreferences() {
    if (!builtViewerPreferences_) {
        builtViewerPreferences_ = true;
        pdf::Dictionary prefs;
        if (catalog().getDictionary("ViewerPreferences", &prefs)) {
            fnd::Dictionary result;
            // Every entry is handed to pdfDictionaryEntryToValue, which decides how the entry is
            // stored in result.
            prefs.applyFunction([&](const std::string& key, const pdf::Object& value) {
                pdfDictionaryEntryToValue(key, value, result);
            });
            viewerPreferences_ = std::move(result);
        }
    }
    return viewerPreferences_ ? &*viewerPreferences_ : nullptr;
}

const std::optional<std::string>& PDFData::pageLayout() {
    if (!builtPageLayout_) {
        builtPageLayout_ = true;
        // The name is kept only when it is valid UTF-8. An absent value is remembered as well, so
        // the catalog is not consulted again.
        pageLayout_ = utf8Name(catalog(), "PageLayout");
    }
    return pageLayout_;
}

}  // namespace korvane
