#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "gfx/Geometry.h"

namespace kvtest {

// One page of a test book: a JPEG of one colour (pageColour of its index), or bytes that are no
// image at all.
struct BookPage {
    int width = 60;
    int height = 90;
    bool damaged = false;
};

// Far apart from each other, and from white, grey and black, also after JPEG.
std::uint32_t pageColour(int page);
// A JPEG of one colour.
std::string jpegOf(int width, int height, std::uint32_t argb, double quality = 0.9);
// A CBZ whose entries p000.jpg, p001.jpg, ... are the pages in order.
void writePageBook(const std::string& path, const std::vector<BookPage>& pages);
std::vector<BookPage> plainPages(int count, int width = 60, int height = 90);
// The page (0 to 7) whose colour the pixel shows, or -1.
int pageOfColour(std::uint32_t pixel);

// A link of a page to the named destination of another page, in PDF points from the page's
// top left.
struct CairoLink {
    int page = 0;
    gfx::Rect rect;
    int target = 0;
};

// A book of US Letter pages printed through cairo, as GTK programs print and export documents
// with links: page i is filled with pageColour(i) and has a heading bar at its top, the named
// destination "page.<i>"; each link is a Link annotation whose /Dest names its target page,
// found through the catalog's Dests name tree.
void writeCairoLinkedBook(const std::string& path, int pages, const std::vector<CairoLink>& links);

}  // namespace kvtest
