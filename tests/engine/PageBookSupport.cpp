/*
 * Builds test books whose pages can be told apart by colour. Each page index maps to one of eight
 * colours, and the pages are written either as one-colour JPEGs zipped in page order or as
 * cairo-printed PDF pages with named destinations and links. pageOfColour maps a sampled pixel
 * back to the page index modulo 8, so a test can check which page is shown.
 */
#include "engine/PageBookSupport.h"

#include <cairo-pdf.h>
#include <cairo.h>

#include <cstdio>
#include <cstdlib>

#include "engine/EngineTestSupport.h"
#include "fnd/Log.h"
#include "gfx/Image.h"

namespace kvtest {

namespace {
const std::uint32_t kColours[] = {0xFFE00000, 0xFF00B000, 0xFF0000E0, 0xFFE0E000,
                                  0xFFE000E0, 0xFF00D0D0, 0xFF804000, 0xFF600090};
}

// The double modulo keeps negative indices in range: -1 % 8 is -1, plus 8 gives 7, so page -1
// takes page 7's colour.
std::uint32_t pageColour(int page) { return kColours[((page % 8) + 8) % 8]; }

std::string jpegOf(int width, int height, std::uint32_t argb, double quality) {
    fnd::Data bytes = gfx::Image::filled(width, height, argb)->encodeJPEG(quality);
    return std::string(bytes.begin(), bytes.end());
}

void writePageBook(const std::string& path, const std::vector<BookPage>& pages) {
    std::vector<ZipEntry> entries;
    for (std::size_t i = 0; i < pages.size(); ++i) {
        char name[32];
        // Zero-padding to three digits keeps name order equal to page order for up to a thousand
        // pages, e.g. p009 before p010.
        std::snprintf(name, sizeof name, "p%03zu.jpg", i);
        const BookPage& p = pages[i];
        // A damaged page keeps its .jpg name but holds bytes that are no JPEG.
        entries.push_back({name, p.damaged ? std::string("this is not a picture of anything")
                                           : jpegOf(p.width, p.height, pageColour(static_cast<int>(i))),
                           false});
    }
    writeZip(path, entries);
}

std::vector<BookPage> plainPages(int count, int width, int height) {
    return std::vector<BookPage>(static_cast<std::size_t>(count), BookPage{width, height, false});
}

int pageOfColour(std::uint32_t pixel) {
    auto channel = [](std::uint32_t c, int shift) { return static_cast<int>((c >> shift) & 0xFF); };
    for (int i = 0; i < 8; ++i) {
        const std::uint32_t c = kColours[i];
        // Each channel may stray by less than 40 from the palette colour to absorb JPEG drift, and
        // alpha is ignored. The first match in palette order wins.
        if (std::abs(channel(c, 16) - channel(pixel, 16)) < 40 && std::abs(channel(c, 8) - channel(pixel, 8)) < 40 &&
            std::abs(channel(c, 0) - channel(pixel, 0)) < 40)
            return i;
    }
    return -1;
}

void writeCairoLinkedBook(const std::string& path, int pages, const std::vector<CairoLink>& links) {
    // 612 by 792 points is US Letter.
    cairo_surface_t* surface = cairo_pdf_surface_create(path.c_str(), 612, 792);
    cairo_t* cr = cairo_create(surface);
    for (int i = 0; i < pages; ++i) {
        const std::uint32_t c = pageColour(i);
        cairo_set_source_rgb(cr, ((c >> 16) & 255) / 255.0, ((c >> 8) & 255) / 255.0, (c & 255) / 255.0);
        cairo_paint(cr);
        // The destination is the page's heading, a bar at its top.
        const std::string dest = fnd::format("name='page.%d'", i);
        cairo_tag_begin(cr, CAIRO_TAG_DEST, dest.c_str());
        cairo_set_source_rgb(cr, 0.2, 0.2, 0.2);
        cairo_rectangle(cr, 72, 40, 200, 12);
        cairo_fill(cr);
        cairo_tag_end(cr, CAIRO_TAG_DEST);
        for (const CairoLink& link : links) {
            if (link.page != i) continue;
            const gfx::Rect& r = link.rect;
            const std::string attributes = fnd::format("dest='page.%d' rect=[%g %g %g %g]", link.target, r.origin.x,
                                                       r.origin.y, r.size.width, r.size.height);
            cairo_tag_begin(cr, CAIRO_TAG_LINK, attributes.c_str());
            cairo_set_source_rgb(cr, 0, 0, 0.8);  // underlined, as link text is
            // The underline is a 2-point bar along the bottom edge of the link rectangle.
            cairo_rectangle(cr, r.origin.x, r.origin.y + r.size.height - 2, r.size.width, 2);
            cairo_fill(cr);
            cairo_tag_end(cr, CAIRO_TAG_LINK);
        }
        cairo_show_page(cr);
    }
    cairo_destroy(cr);
    // Finishing writes out the file, so the status checked next also covers errors from that
    // write.
    cairo_surface_finish(surface);
    EXPECT_EQ(cairo_surface_status(surface), CAIRO_STATUS_SUCCESS) << path;
    cairo_surface_destroy(surface);
}

}  // namespace kvtest
