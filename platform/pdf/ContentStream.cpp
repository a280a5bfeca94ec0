/*
 * Builds the content of a page, or of a form drawn from another content stream, and loads its
 * decoded bytes for the scanner. A page starts a tree with a fresh ScanBudget. Each form created
 * under a parent shares that budget and sits one level deeper, so a single byte and operator
 * allowance covers the page and every form it draws. Resources are looked up from a stream up
 * through its parents, and the bytes are decoded once under the document's lock and then cached.
 */
#include "pdf/ContentStream.h"

#include <algorithm>

#include "pdf/Page.h"
#include "pdf/internal/Fitz.h"
#include "pdf/internal/ScanBudget.h"

namespace pdf {

using detail::Access;
using detail::DocLock;
using detail::fitz;
using detail::guard;

ContentStream::~ContentStream() = default;

// Contents and the inheritable Resources are read under the document lock, and a guarded engine
// failure gives nothing. A missing Contents still yields a stream with no parts, and a Resources
// value that is not a dictionary is left out.
std::shared_ptr<ContentStream> ContentStream::create(const Page& page) {
    const auto& doc = Access::pageDoc(page);
    if (!doc) return nullptr;
    DocLock lock(doc->mutex);
    fz_context* ctx = fitz();
    pdf_obj* pageObj = Access::pageObject(page);
    pdf_obj* contents = nullptr;
    pdf_obj* resources = nullptr;
    if (!guard(ctx, [&](fz_context* c) {
            contents = pdf_dict_get(c, pageObj, PDF_NAME(Contents));
            pdf_obj* res = pdf_dict_get_inheritable(c, pageObj, PDF_NAME(Resources));
            if (pdf_is_dict(c, res)) resources = pdf_resolve_indirect_chain(c, res);
        }))
        return nullptr;

    std::shared_ptr<ContentStream> cs(new ContentStream());
    cs->doc_ = doc;
    cs->budget_ = std::make_shared<detail::ScanBudget>();
    if (resources) cs->resources_ = Access::makeDictionary(doc, pdf_keep_obj(ctx, resources));
    if (contents) {
        // One stream, or an array of them; anything else is an empty page.
        Object entry = Access::makeObject(doc, pdf_keep_obj(ctx, contents));
        Stream single;
        Array list;
        if (entry.getStream(&single)) {
            cs->streams_.push_back(single);
        } else if (entry.getArray(&list)) {
            // Array entries that are not streams are skipped, so an array of three with one bad
            // entry yields two streams.
            std::size_t n = list.count();
            for (std::size_t i = 0; i < n; ++i) {
                Stream s;
                if (list.getStream(i, &s)) cs->streams_.push_back(s);
            }
        }
    }
    return cs;
}

std::shared_ptr<ContentStream> ContentStream::create(const Stream& stream, const Dictionary& resources,
                                                     std::shared_ptr<ContentStream> parent) {
    const auto& h = Access::handle(stream);
    if (!h.valid()) return nullptr;
    // Example: a page is depth 0 and a form drawn from it is depth 1. The form reached at depth 33
    // is refused, since 33 exceeds kMaxDepth.
    int depth = parent ? parent->depth_ + 1 : 0;
    if (depth > kMaxDepth) {
        detail::diagnose(true, "form content nested too deeply; not scanned");
        return nullptr;
    }
    std::shared_ptr<ContentStream> cs(new ContentStream());
    cs->doc_ = h.docPtr();
    cs->streams_.push_back(stream);
    cs->resources_ = resources;
    if (!cs->resources_.isValid()) stream.dictionary().getDictionary("Resources", &cs->resources_);
    cs->depth_ = depth;
    cs->budget_ = parent ? parent->budget_ : std::make_shared<detail::ScanBudget>();
    cs->parent_ = std::move(parent);
    return cs;
}

bool ContentStream::getResource(std::string_view category, std::string_view name, Object* value) const {
    // The nearest stream whose category dictionary holds the name wins. A stream with a Font
    // dictionary that lacks the name does not stop the search; its parent is tried next.
    for (const ContentStream* cs = this; cs; cs = cs->parent_.get()) {
        Dictionary group;
        if (cs->resources_.getDictionary(category, &group) && group.getObject(name, value)) return true;
    }
    return false;
}

bool ContentStream::loadBytes(const fnd::Data** bytes) {
    if (!bytes_) {
        DocLock lock(doc_->mutex);
        fz_context* ctx = fitz();
        fnd::Data all;
        fnd::Data one;
        for (const Stream& s : streams_) {
            std::int64_t left = budget_->bytes.load();
            // fetch_sub returns the count before the charge, so a stream is refused only once
            // earlier charges have brought it to zero or below. When no bytes are left, operators
            // are not charged at all.
            if (left <= 0 || budget_->operators.fetch_sub(detail::ScanBudget::kStreamCost) <= 0) {
                truncated_ = true;
                break;
            }
            bool tooLong = false;
            // The remaining byte budget caps this read. A stream longer than that empties the byte
            // budget of the whole tree, so later streams and forms stop at once.
            if (!detail::readStream(ctx, Access::obj(Access::handle(s)), static_cast<std::size_t>(left), &one,
                                    &tooLong)) {
                if (tooLong) {
                    budget_->bytes.store(0);
                    truncated_ = true;
                    break;
                }
                continue;  // an unreadable stream draws nothing; the others still count
            }
            budget_->bytes.fetch_sub(static_cast<std::int64_t>(one.size()));
            all.insert(all.end(), one.begin(), one.end());
            // Streams of one page may split anywhere between tokens; keep them apart.
            all.push_back('\n');
        }
        // The bytes are cached even when truncated, and truncated_ stays set, so later calls
        // return the same partial bytes and the same false.
        bytes_ = std::move(all);
    }
    *bytes = &*bytes_;
    return !truncated_;
}

}  // namespace pdf
