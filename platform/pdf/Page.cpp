/*
 * Turns a page dictionary into a Page and maps its boxes onto drawing targets. makePage reads the
 * raw box arrays and Rotate inside the engine's guard, then settles each box: a missing or
 * degenerate media box becomes 612x792, and the crop, bleed, trim and art boxes are cut to the
 * media box, falling back to the crop box when absent or disjoint. loadedPage creates the
 * renderer's page on first use and keeps it in the mutable loaded_, which the destructor drops
 * under the document's mutex. drawingTransform works only from the stored boxes and rotation, with
 * no engine calls.
 */
#include "pdf/Page.h"

#include <algorithm>
#include <cmath>

#include "pdf/internal/Fitz.h"

namespace pdf {

using detail::Access;
using detail::DocLock;
using detail::fitz;
using detail::guard;

namespace {

// has marks a box that was actually read; empty() is also true when an edge is NaN, since the
// comparisons then fail.
struct Box4 {
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    bool has = false;
    double width() const { return x1 - x0; }
    double height() const { return y1 - y0; }
    bool empty() const { return !(x1 > x0 && y1 > y0); }
};

// What the page dictionary says, read inside the engine's try block.
struct PageRaw {
    pdf_obj* page = nullptr;
    // Indexed Media, Crop, Bleed, Trim, Art, the same order as Box and Page::boxes_.
    Box4 boxes[5];
    double rotate = 0;
};

// Leaves out untouched (has stays false) on a short array, a non-number or a non-finite value;
// corners may come in either order, so [612 792 0 0] gives x0=0, x1=612.
void readRect(fz_context* c, pdf_obj* a, Box4* out) {
    if (!pdf_is_array(c, a) || pdf_array_len(c, a) < 4) return;
    double v[4];
    for (int i = 0; i < 4; ++i) {
        pdf_obj* n = pdf_array_get(c, a, i);
        if (!pdf_is_number(c, n)) return;
        v[i] = pdf_to_real(c, n);
        if (!std::isfinite(v[i])) return;
    }
    out->x0 = std::min(v[0], v[2]);
    out->x1 = std::max(v[0], v[2]);
    out->y0 = std::min(v[1], v[3]);
    out->y1 = std::max(v[1], v[3]);
    out->has = true;
}

// index is zero-based; MediaBox, CropBox and Rotate may be inherited from parent nodes, while the
// other three are read only from the page itself.
void readPage(fz_context* c, pdf_document* doc, int index, PageRaw* r) {
    pdf_obj* page = pdf_lookup_page_obj(c, doc, index);
    if (!pdf_is_dict(c, page)) return;
    r->page = page;
    readRect(c, pdf_dict_get_inheritable(c, page, PDF_NAME(MediaBox)), &r->boxes[0]);
    readRect(c, pdf_dict_get_inheritable(c, page, PDF_NAME(CropBox)), &r->boxes[1]);
    readRect(c, pdf_dict_get(c, page, PDF_NAME(BleedBox)), &r->boxes[2]);
    readRect(c, pdf_dict_get(c, page, PDF_NAME(TrimBox)), &r->boxes[3]);
    readRect(c, pdf_dict_get(c, page, PDF_NAME(ArtBox)), &r->boxes[4]);
    pdf_obj* rot = pdf_dict_get_inheritable(c, page, PDF_NAME(Rotate));
    if (pdf_is_number(c, rot)) r->rotate = pdf_to_real(c, rot);
}

// The result may be empty when the boxes do not overlap; callers test empty() and keep their
// fallback.
Box4 intersect(const Box4& a, const Box4& b) {
    Box4 r;
    r.x0 = std::max(a.x0, b.x0);
    r.y0 = std::max(a.y0, b.y0);
    r.x1 = std::min(a.x1, b.x1);
    r.y1 = std::min(a.y1, b.y1);
    r.has = true;
    return r;
}

// Multiples of 90 in 0..270; anything between counts as the multiple below it.
int normalizeRotation(double degrees) {
    if (!std::isfinite(degrees)) return 0;
    // Truncating first makes 135.7 count as 135, which becomes 90; -90 becomes 270 after adding
    // 360.
    double r = std::fmod(std::trunc(degrees), 360.0);
    if (r < 0) r += 360.0;
    return static_cast<int>(r / 90.0) * 90 % 360;
}

gfx::Rect toRect(const Box4& b) { return gfx::Rect(b.x0, b.y0, b.width(), b.height()); }

}  // namespace

std::shared_ptr<Page> Access::makePage(const std::shared_ptr<detail::DocState>& doc, int number) {
    fz_context* ctx = fitz();
    pdf_document* pdoc = doc->doc;
    PageRaw raw;
    // number is one-based; an engine error and a non-dictionary page both yield nullptr.
    if (!guard(ctx, [&](fz_context* c) { readPage(c, pdoc, number - 1, &raw); }) || !raw.page)
        return nullptr;

    Box4 media = raw.boxes[0];
    if (!media.has || media.empty()) media = Box4{0, 0, 612, 792, true};
    Box4 crop = media;
    if (raw.boxes[1].has) {
        Box4 cut = intersect(raw.boxes[1], media);
        if (!cut.empty()) crop = cut;
    }
    std::shared_ptr<Page> page(new Page());
    page->doc_ = doc;
    // The Handle takes over a reference, so a new one is kept for it.
    page->dict_ = detail::Handle(doc, pdf_keep_obj(ctx, raw.page));
    page->number_ = number;
    page->rotation_ = normalizeRotation(raw.rotate);
    page->boxes_[0] = toRect(media);
    page->boxes_[1] = toRect(crop);
    for (int i = 2; i < 5; ++i) {
        Box4 b = crop;
        if (raw.boxes[i].has) {
            Box4 cut = intersect(raw.boxes[i], media);
            if (!cut.empty()) b = cut;
        }
        page->boxes_[i] = toRect(b);
    }
    return page;
}

const std::shared_ptr<detail::DocState>& Access::pageDoc(const Page& page) { return page.doc_; }

pdf_obj* Access::pageObject(const Page& page) { return obj(page.dict_); }

fz_page* Access::loadedPage(const Page& page) {
    if (!page.loaded_) {
        pdf_document* doc = page.doc_->doc;
        int index = page.number_ - 1;
        fz_page* loaded = nullptr;
        // A failed load is not cached, so the next call tries again; Render.cpp calls this with
        // the document lock held.
        if (!guard(fitz(), [&](fz_context* c) { loaded = fz_load_page(c, &doc->super, index); }))
            return nullptr;
        page.loaded_ = loaded;
    }
    return static_cast<fz_page*>(page.loaded_);
}

Page::~Page() {
    if (loaded_) {
        DocLock lock(doc_->mutex);
        fz_drop_page(fitz(), static_cast<fz_page*>(loaded_));
    }
}

gfx::Rect Page::boxRect(Box box) const {
    auto i = static_cast<int>(box);
    // Out-of-range Box values fall back to the crop box.
    return i >= 0 && i < 5 ? boxes_[i] : boxes_[1];
}

Dictionary Page::dictionary() const {
    DocLock lock(doc_->mutex);
    return Access::makeDictionary(doc_, pdf_keep_obj(fitz(), Access::obj(dict_)));
}

gfx::AffineTransform Page::drawingTransform(Box box, const gfx::Rect& rect, int rotate,
                                            bool preserveAspectRatio) const {
    gfx::Rect b = boxRect(box);
    const double bw = b.size.width, bh = b.size.height;
    const double cx = b.origin.x + bw / 2, cy = b.origin.y + bh / 2;

    // The target rectangle, standardized.
    double rx = rect.origin.x, ry = rect.origin.y, rw = rect.size.width, rh = rect.size.height;
    if (rw < 0) {
        rx += rw;
        rw = -rw;
    }
    if (rh < 0) {
        ry += rh;
        rh = -rh;
    }
    const double rcx = rx + rw / 2, rcy = ry + rh / 2;

    // Clockwise turn by the total angle, exact for multiples of 90.
    const int angle = normalizeRotation(static_cast<double>(rotation_) + normalizeRotation(rotate));
    double a = 1, bb = 0, c = 0, d = 1;
    switch (angle) {
        case 90: a = 0; bb = -1; c = 1; d = 0; break;
        case 180: a = -1; bb = 0; c = 0; d = -1; break;
        case 270: a = 0; bb = 1; c = -1; d = 0; break;
        default: break;
    }
    const bool sideways = angle == 90 || angle == 270;
    // A quarter turn swaps the box's width and height for fitting.
    const double tw = sideways ? bh : bw, th = sideways ? bw : bh;

    double sx = 1, sy = 1;
    auto fit = [](double avail, double need) {
        return need > 0 && avail < need ? avail / need : 1.0;  // never scales up
    };
    if (preserveAspectRatio) {
        sx = sy = std::min(fit(rw, tw), fit(rh, th));
    } else {
        sx = fit(rw, tw);
        sy = fit(rh, th);
    }
    // p' = S * R * (p - centre) + target centre
    gfx::AffineTransform t;
    t.a = sx * a;
    t.b = sy * bb;
    t.c = sx * c;
    t.d = sy * d;
    t.tx = rcx - sx * (a * cx + c * cy);
    t.ty = rcy - sy * (bb * cx + d * cy);
    return t;
}

}  // namespace pdf
