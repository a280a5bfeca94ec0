/*
 * Measures text with pango on a per-thread 1×1 cairo context. makeLayout turns a Font and a
 * LayoutRequest into a pango layout: unhinted metrics, a per-thread cached font description, text
 * made valid UTF-8, then width, wrapping, ellipsis and alignment. fitLayout walks the layout's
 * lines and keeps those within maxHeight. measure chains the two and rounds the result up to whole
 * points; measureText asks for wrapped lines and measureLine for a single paragraph. Font::named
 * splits a PostScript-style name into a family plus bold and italic flags.
 */
#include "gfx/Font.h"

#include <glib.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "fnd/Sanitizers.h"
#include "gfx/detail/Text.h"

namespace gfx {

namespace detail {

// True for the three ellipsizing modes and false for WordWrap, CharacterWrap and Clip.
bool isTruncating(LineBreakMode mode) {
    return mode == LineBreakMode::HeadTruncation || mode == LineBreakMode::TailTruncation ||
           mode == LineBreakMode::MiddleTruncation;
}

// The measuring context draws nothing, so a 1×1 surface is enough; each thread gets its own
// because pango and cairo objects here are not shared between threads.
cairo_t* measuringContext() {
    struct Holder {
        cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1, 1);
        cairo_t* cr = cairo_create(surface);
        // The context is destroyed before the surface it was created on.
        ~Holder() {
            cairo_destroy(cr);
            cairo_surface_destroy(surface);
        }
    };
    thread_local Holder holder;
    return holder.cr;
}

namespace {

// Pango font descriptions by font, made once per thread (pango objects are not shared between
// threads). Few fonts are used, so the list stays short; it is emptied should it grow.
const PangoFontDescription* descriptionFor(const Font& font) {
    struct Entry {
        Font font;
        PangoFontDescription* desc;
    };
    struct Cache {
        std::vector<Entry> entries;
        ~Cache() {
            for (auto& e : entries) pango_font_description_free(e.desc);
        }
    };
    thread_local Cache cache;
    // A linear search is enough because the list is capped at 256 entries.
    for (const auto& e : cache.entries)
        if (e.font == font) return e.desc;
    // When the cache is full every entry is freed at once rather than one evicted, so the next 256
    // distinct fonts each build a new description.
    if (cache.entries.size() >= 256) {
        for (auto& e : cache.entries) pango_font_description_free(e.desc);
        cache.entries.clear();
    }
    PangoFontDescription* desc = pango_font_description_new();
    pango_font_description_set_family(desc, font.family.c_str());
    // Pango needs a finite positive size: NaN or infinity becomes 12, 0 becomes 0.1 and 5000
    // becomes 4096.
    double size = std::isfinite(font.size) ? std::clamp(font.size, 0.1, 4096.0) : 12.0;
    pango_font_description_set_absolute_size(desc, size * PANGO_SCALE);
    pango_font_description_set_weight(desc, font.bold ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
    pango_font_description_set_style(desc, font.italic ? PANGO_STYLE_ITALIC : PANGO_STYLE_NORMAL);
    cache.entries.push_back({font, desc});
    return desc;
}

// Unhinted metrics: the same text is as wide at every scale.
const cairo_font_options_t* unhinted() {
    struct Holder {
        cairo_font_options_t* fo = cairo_font_options_create();
        Holder() {
            cairo_font_options_set_hint_metrics(fo, CAIRO_HINT_METRICS_OFF);
            cairo_font_options_set_hint_style(fo, CAIRO_HINT_STYLE_NONE);
        }
        ~Holder() { cairo_font_options_destroy(fo); }
    };
    thread_local Holder holder;
    return holder.fo;
}

}  // namespace

PangoLayout* makeLayout(cairo_t* cr, const std::string& text, const Font& font,
                        const LayoutRequest& req) {
    PangoLayout* layout = pango_cairo_create_layout(cr);
    PangoContext* pc = pango_layout_get_context(layout);
    // Unhinted metrics and unrounded positions: the same text is as wide at every scale.
    pango_cairo_context_set_font_options(pc, unhinted());
    pango_context_set_round_glyph_positions(pc, FALSE);
    // The layout caches context settings, so it must be told they changed before it measures
    // anything.
    pango_layout_context_changed(layout);
    pango_layout_set_font_description(layout, descriptionFor(font));

    // Pango needs valid UTF-8. Invalid input goes through g_utf8_make_valid, which substitutes
    // replacement characters, and the -1 length makes pango read up to the terminating NUL.
    if (g_utf8_validate(text.data(), gssize(text.size()), nullptr)) {
        pango_layout_set_text(layout, text.data(), int(text.size()));
    } else {
        gchar* valid = g_utf8_make_valid(text.data(), gssize(text.size()));
        pango_layout_set_text(layout, valid, -1);
        g_free(valid);
    }

    PangoEllipsizeMode ellipsis = PANGO_ELLIPSIZE_NONE;
    switch (req.mode) {
        case LineBreakMode::HeadTruncation: ellipsis = PANGO_ELLIPSIZE_START; break;
        case LineBreakMode::TailTruncation: ellipsis = PANGO_ELLIPSIZE_END; break;
        case LineBreakMode::MiddleTruncation: ellipsis = PANGO_ELLIPSIZE_MIDDLE; break;
        default: break;
    }
    // A width of 0, a negative width or a non-finite width counts as unbounded and leaves pango's
    // width at -1 (no limit).
    bool bounded = req.width > 0 && std::isfinite(req.width);
    // The 1e6 cap keeps the int in range: 1e6 × 1024 (PANGO_SCALE) is about 1.02e9, below 2^31. A
    // width of 200 becomes 204800 pango units.
    int pangoWidth = bounded ? int(std::min(req.width, 1e6) * PANGO_SCALE) : -1;
    // A single line gets a width only when it is ellipsized; otherwise it stays unwrapped at its
    // natural width, and measure clamps that width afterwards.
    if (req.singleLine) {
        pango_layout_set_single_paragraph_mode(layout, TRUE);
        if (bounded && ellipsis != PANGO_ELLIPSIZE_NONE) {
            pango_layout_set_width(layout, pangoWidth);
            pango_layout_set_ellipsize(layout, ellipsis);
        }
    } else if (bounded) {
        pango_layout_set_width(layout, pangoWidth);
        // CharacterWrap may break anywhere; every other mode breaks at words and falls back to
        // characters for a word wider than the line.
        pango_layout_set_wrap(layout, req.mode == LineBreakMode::CharacterWrap ? PANGO_WRAP_CHAR
                                                                               : PANGO_WRAP_WORD_CHAR);
        // A height limit with ellipsizing makes pango put the ellipsis on the last line that fits.
        // Without an ellipsizing mode, lines are cut only by fitLayout.
        if (req.maxHeight > 0 && ellipsis != PANGO_ELLIPSIZE_NONE) {
            pango_layout_set_ellipsize(layout, ellipsis);
            pango_layout_set_height(layout, int(std::min(req.maxHeight, 1e6) * PANGO_SCALE));
        }
    }
    // Alignment is set only when there is a width to align within.
    if (bounded) {
        switch (req.alignment) {
            case TextAlignment::Left: pango_layout_set_alignment(layout, PANGO_ALIGN_LEFT); break;
            case TextAlignment::Center: pango_layout_set_alignment(layout, PANGO_ALIGN_CENTER); break;
            case TextAlignment::Right: pango_layout_set_alignment(layout, PANGO_ALIGN_RIGHT); break;
        }
    }
    return layout;
}

LayoutFit fitLayout(PangoLayout* layout, const LayoutRequest& req) {
    LayoutFit fit;
    // Single lines are never cut by height.
    bool limit = req.maxHeight > 0 && !req.singleLine;
    PangoLayoutIter* it = pango_layout_get_iter(layout);
    int kept = 0;
    do {
        PangoRectangle lr;
        pango_layout_iter_get_line_extents(it, nullptr, &lr);
        double bottom = double(lr.y + lr.height) / PANGO_SCALE;
        // The first line is always kept, even if it alone is taller than maxHeight. The 1e-6
        // tolerance stops rounding noise from dropping a line that fits exactly. With maxHeight 30
        // and line bottoms at 14, 28 and 42, two lines are kept, height is 28 and allLines is
        // false.
        if (limit && kept > 0 && bottom > req.maxHeight + 1e-6) {
            fit.allLines = false;
            break;
        }
        ++kept;
        fit.width = std::max(fit.width, double(lr.width) / PANGO_SCALE);
        // The height is the bottom of the last kept line, so it includes the layout's top offset.
        fit.height = bottom;
    } while (pango_layout_iter_next_line(it));
    pango_layout_iter_free(it);
    return fit;
}

}  // namespace detail

namespace {

std::string lower(std::string s) {
    // The cast to unsigned char keeps std::tolower away from negative values, which are undefined
    // for it.
    for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

Size measure(const std::string& text, const Font& font, const detail::LayoutRequest& req) {
    if (text.empty()) return Size();
    PangoLayout* layout = detail::makeLayout(detail::measuringContext(), text, font, req);
    detail::LayoutFit fit = detail::fitLayout(layout, req);
    g_object_unref(layout);
    double w = fit.width;
    // An unwrapped single line can be wider than the bound, so its width is capped here.
    if (req.width > 0 && std::isfinite(req.width)) w = std::min(w, req.width);
    // Subtracting 1e-9 stops float noise from rounding up a whole extra point: 10.0000000001
    // becomes 10, while 10.2 becomes 11.
    return Size(std::ceil(w - 1e-9), std::ceil(fit.height - 1e-9));
}

}  // namespace

Font Font::systemFont(double size) { return Font{kSystemFamily, size, false, false}; }

Font Font::boldSystemFont(double size) { return Font{kSystemFamily, size, true, false}; }

Font Font::named(const std::string& name, double size) {
    std::string family = name, style;
    // Only the first dash splits the name: "Helvetica-BoldOblique" gives family "Helvetica" and
    // style "boldoblique", which sets both bold and italic.
    if (auto dash = name.find('-'); dash != std::string::npos) {
        family = name.substr(0, dash);
        style = lower(name.substr(dash + 1));
    }
    Font f{family, size, false, false};
    f.bold = style.find("bold") != std::string::npos;
    f.italic = style.find("oblique") != std::string::npos || style.find("italic") != std::string::npos;
    // The standard PostScript families go to their metric-compatible equivalents.
    std::string key = lower(family);
    if (key == "helvetica" || key == "helveticaneue" || key == "helvetica neue" || key == "arial")
        f.family = "Nimbus Sans";
    else if (key == "times" || key == "times new roman" || key == "timesnewromanps")
        f.family = "Nimbus Roman";
    else if (key == "courier" || key == "courier new" || key == "couriernewps")
        f.family = "Nimbus Mono PS";
    return f;
}

double Font::lineHeight() const {
    // Unlike measureLine(" ", font).height, this is the unrounded logical height of one line, laid
    // out with a default request.
    PangoLayout* layout = detail::makeLayout(detail::measuringContext(), " ", *this, {});
    PangoRectangle logical;
    pango_layout_get_extents(layout, nullptr, &logical);
    g_object_unref(layout);
    return double(logical.height) / PANGO_SCALE;
}

Size measureText(const std::string& text, const Font& font, double maxWidth, LineBreakMode mode,
                 double maxHeight) {
    detail::LayoutRequest req;
    req.width = maxWidth;
    req.maxHeight = maxHeight;
    req.mode = mode;
    return measure(text, font, req);
}

Size measureLine(const std::string& text, const Font& font, double maxWidth, LineBreakMode mode) {
    detail::LayoutRequest req;
    req.width = maxWidth;
    req.mode = mode;
    req.singleLine = true;
    return measure(text, font, req);
}

}  // namespace gfx

// fontconfig keeps its font caches for the life of the process and never frees them, which
// LeakSanitizer reports at exit in every program that lays out text. Weak, so a program can
// still give its own list.
#if KV_ASAN
extern "C" __attribute__((weak, used)) const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\n";
}
#endif
