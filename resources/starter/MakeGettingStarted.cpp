// Writes the starter document "Getting Started.pdf" that a first launch puts into the library:
// a few pages on what the app does and how books get into it. Run by the build:
//   make_getting_started <output.pdf>
#include <cairo-pdf.h>
#include <pango/pangocairo.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

// 360 by 540 points is a 2:3 page, 5 by 7.5 inches, in the units cairo's PDF surface takes.
constexpr double kWidth = 360;   // points; a phone-shaped page
constexpr double kHeight = 540;
// Used on both sides of every text block, which gives a text width of 360 - 2 * 28 = 304 points.
constexpr double kMargin = 28;
constexpr const char* kFamily = "DejaVu Sans";

// Components run from 0 to 1, the range cairo_set_source_rgb takes.
struct Rgb {
    double r, g, b;
};
constexpr Rgb kInk{0.13, 0.15, 0.19};
constexpr Rgb kBand{0.16, 0.29, 0.47};
constexpr Rgb kAccent{0.93, 0.55, 0.20};
constexpr Rgb kPaper{0.98, 0.97, 0.95};

void setColor(cairo_t* cr, Rgb c) { cairo_set_source_rgb(cr, c.r, c.g, c.b); }

// Draws markup wrapped to the width at (x, y); returns the height it took.
double text(cairo_t* cr, const std::string& markup, double x, double y, double width, double size, Rgb color,
            PangoAlignment alignment = PANGO_ALIGN_LEFT) {
    // Each call makes a layout and a font description from cr and frees both before returning.
    PangoLayout* layout = pango_cairo_create_layout(cr);
    PangoFontDescription* font = pango_font_description_new();
    pango_font_description_set_family(font, kFamily);
    // An absolute size is in user-space units, points here; PANGO_SCALE converts it to Pango
    // units.
    pango_font_description_set_absolute_size(font, size * PANGO_SCALE);
    pango_layout_set_font_description(layout, font);
    // Words wrap at this width, and left or centre alignment applies within it, so centred lines
    // centre between the margins.
    pango_layout_set_width(layout, int(width * PANGO_SCALE));
    pango_layout_set_wrap(layout, PANGO_WRAP_WORD);
    pango_layout_set_alignment(layout, alignment);
    // The gap between lines is a quarter of the font size: an 11.5-point body gets about 2.9
    // points.
    pango_layout_set_spacing(layout, int(size * 0.25 * PANGO_SCALE));
    // The text is parsed as Pango markup, which is how <b> and <tt> take effect; a literal '&' or
    // '<' has to be written as an entity.
    pango_layout_set_markup(layout, markup.c_str(), -1);
    setColor(cr, color);
    // The layout's top-left corner goes at (x, y), so y is the top of the text, not its baseline.
    cairo_move_to(cr, x, y);
    pango_cairo_show_layout(cr, layout);
    int w = 0, h = 0;
    // The logical height in Pango units, turned back into points, lets callers stack blocks one
    // below another.
    pango_layout_get_size(layout, &w, &h);
    pango_font_description_free(font);
    g_object_unref(layout);
    return double(h) / PANGO_SCALE;
}

// The band along the top of a page with its title, and the page number at the foot.
double pageFrame(cairo_t* cr, const std::string& title, int number, int count) {
    // Fills the page background, then the 70-point band, then a 4-point accent strip from 70 to
    // 74, with the title in 22-point white inside the band.
    setColor(cr, kPaper);
    cairo_paint(cr);
    setColor(cr, kBand);
    cairo_rectangle(cr, 0, 0, kWidth, 70);
    cairo_fill(cr);
    setColor(cr, kAccent);
    cairo_rectangle(cr, 0, 70, kWidth, 4);
    cairo_fill(cr);
    text(cr, "<b>" + title + "</b>", kMargin, 24, kWidth - 2 * kMargin, 22, {1, 1, 1});
    // The page number, for example "3 / 4", is centred at 30 points above the bottom edge, at y =
    // 510.
    text(cr, std::to_string(number) + " / " + std::to_string(count), kMargin, kHeight - 30, kWidth - 2 * kMargin, 10,
         {0.45, 0.47, 0.50}, PANGO_ALIGN_CENTER);
    // Body text starts at 96, 22 points below the accent strip that ends at 74.
    return 96;
}

// Paragraphs one below the other, each a heading and its text.
void sections(cairo_t* cr, double y, const std::vector<std::pair<std::string, std::string>>& items) {
    // Each item moves y down by its heading's height plus 4 and its body's height plus 14. Nothing
    // limits y, so the items for one page must fit above the page number at 510 by their own
    // length.
    for (const auto& [heading, body] : items) {
        // An item with an empty heading gets only its body, with no heading gap.
        if (!heading.empty()) {
            y += text(cr, "<b>" + heading + "</b>", kMargin, y, kWidth - 2 * kMargin, 14, kBand) + 4;
        }
        y += text(cr, body, kMargin, y, kWidth - 2 * kMargin, 11.5, kInk) + 14;
    }
}

// A row of book spines on a shelf: the cover picture.
void shelf(cairo_t* cr, double y) {
    // Seven spines, drawn left to right in this order.
    const Rgb spines[] = {{0.80, 0.30, 0.25}, {0.25, 0.50, 0.70}, {0.93, 0.75, 0.30}, {0.35, 0.60, 0.40},
                          {0.55, 0.35, 0.60}, {0.90, 0.55, 0.20}, {0.30, 0.35, 0.45}};
    double x = 58;
    int i = 0;
    for (const Rgb& c : spines) {
        // Widths cycle 24, 30, 36 with i % 3; heights are 110 + (17i mod 40), so i = 0 to 3 give
        // 110, 127, 144 and 121. Seven spines at 204 points plus 4-point gaps start at 58 and end
        // at 286, inside the shelf board.
        const double w = 24 + (i % 3) * 6, h = 110 + (i * 17 % 40);
        setColor(cr, c);
        // Each spine stands on y and rises upward, since the rectangle starts at y - h.
        cairo_rectangle(cr, x, y - h, w, h);
        cairo_fill(cr);
        // A translucent white stripe 12 points below each spine's top, inset 4 points on each
        // side.
        cairo_set_source_rgba(cr, 1, 1, 1, 0.55);
        cairo_rectangle(cr, x + 4, y - h + 12, w - 8, 3);
        cairo_fill(cr);
        x += w + 4;
        ++i;
    }
    // A board 10 points deep under the spines, inset 40 points from each page edge.
    setColor(cr, {0.45, 0.30, 0.20});
    cairo_rectangle(cr, 40, y, kWidth - 80, 10);
    cairo_fill(cr);
}

// The whole page is in the band colour with an accent line from 300 to 306; the shelf stands at
// 280, so its board fills 280 to 290 just above the line, and the centred 32-point title starts
// below it at 330.
void coverPage(cairo_t* cr) {
    setColor(cr, kBand);
    cairo_paint(cr);
    setColor(cr, kAccent);
    cairo_rectangle(cr, 0, 300, kWidth, 6);
    cairo_fill(cr);
    shelf(cr, 280);
    text(cr, "<b>Getting Started</b>", kMargin, 330, kWidth - 2 * kMargin, 32, {1, 1, 1}, PANGO_ALIGN_CENTER);
    text(cr, "with Korvane, the reader for comics and documents", kMargin, 380, kWidth - 2 * kMargin, 14,
         {0.88, 0.91, 0.96}, PANGO_ALIGN_CENTER);
    text(cr, "Turn the page to see what it does and how to bring your books in.", kMargin, 460, kWidth - 2 * kMargin,
         11, {0.80, 0.84, 0.90}, PANGO_ALIGN_CENTER);
}

}  // namespace

// Returns 2 for a wrong argument count and 1 when cairo or the rename fails.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT.pdf\n", argv[0]);
        return 2;
    }
    const std::string output = argv[1];
    // Drawing goes to OUTPUT.part, which is renamed only after cairo reports success, so a failed
    // run leaves no half-written file under the output name.
    const std::string partial = output + ".part";
    // A failed create gives a surface in an error state rather than null; later drawing on it does
    // nothing, and the error is read from the status after finishing.
    cairo_surface_t* surface = cairo_pdf_surface_create(partial.c_str(), kWidth, kHeight);
    cairo_pdf_surface_set_metadata(surface, CAIRO_PDF_METADATA_TITLE, "Getting Started");
    cairo_pdf_surface_set_metadata(surface, CAIRO_PDF_METADATA_AUTHOR, "Korvane");
    cairo_pdf_surface_set_metadata(surface, CAIRO_PDF_METADATA_CREATE_DATE, "2024-01-01T00:00:00Z");
    cairo_t* cr = cairo_create(surface);
    // The total shown in each page number; it must match the four cairo_show_page calls. The cover
    // has no frame, so numbering starts at 2.
    const int count = 4;

    coverPage(cr);
    // cairo_show_page emits the page just drawn and starts a blank one for the next.
    cairo_show_page(cr);

    sections(cr, pageFrame(cr, "Your library", 2, count),
             {{"What Korvane reads",
               "PDF documents, and comic books packed as ZIP or CBZ and RAR or CBR archives of page images."},
              {"One place for your books",
               "Every book you add lands in your library. Sort books into folders, lock a folder with a password, "
               "and find the books you read last in the history. This document is a book of your library too."},
              {"Ready ahead of you",
               "While you read, Korvane prepares the pages and covers of your books in the background, so pages "
               "turn without waiting."}});
    cairo_show_page(cr);

    sections(cr, pageFrame(cr, "Reading a book", 3, count),
             {{"Turning pages", "Tap near the edge of a page, or swipe, to turn to the next or the previous page."},
              {"The menu",
               "Tap the middle of the page to open the menu: jump to any page, see the table of contents, add a "
               "bookmark or change how pages are laid out."},
              {"Zoom", "Pinch or double-tap to zoom into a page; the page stays sharp at every zoom level."},
              {"Search and notes", "Search the text of a PDF, and draw notes on any page with the pen."}});
    cairo_show_page(cr);

    sections(cr, pageFrame(cr, "Adding books", 4, count),
             {{"Drop a file on the window",
               "Drag a PDF, CBZ, ZIP, CBR or RAR file onto Korvane's window: it is copied into the Inbox folder of "
               "your library. Starting <tt>korvane --open FILE</tt> does the same."},
              {"Over Wi-Fi with FTP",
               "Switch the FTP server on in Settings, then connect to the address it shows from an FTP program on "
               "your computer and copy books into the library."},
              {"From the web",
               "Open the Web tab, go to a page that offers books and tap a link to one: it downloads into your "
               "library."},
              {"From your Cloud storage",
               "Link your Cloud account from the Bookshelves tab: tap Edit, then +, then Online Storage. Books of a "
               "linked folder come down when you open them."}});
    cairo_show_page(cr);

    cairo_destroy(cr);
    // Finishing writes the rest of the PDF, so write errors appear in the status read right after
    // it.
    cairo_surface_finish(surface);
    const cairo_status_t status = cairo_surface_status(surface);
    cairo_surface_destroy(surface);
    if (status != CAIRO_STATUS_SUCCESS) {
        std::fprintf(stderr, "%s: %s\n", partial.c_str(), cairo_status_to_string(status));
        // A partial file from a failed run is deleted rather than left beside the output.
        std::remove(partial.c_str());
        return 1;
    }
    // The rename replaces an existing output file.
    if (std::rename(partial.c_str(), output.c_str()) != 0) {
        std::perror(output.c_str());
        return 1;
    }
    return 0;
}
