// GIF, BMP, ICO, CUR, TIFF and XBM through gdk-pixbuf. The loader is picked by the format we
// detected, so hostile bytes never reach loaders outside that set (SVG, ANI and the rest).
#include <gdk-pixbuf/gdk-pixbuf.h>

#include <algorithm>
#include <mutex>
#include <vector>

#include "fnd/Log.h"
#include "gfx/detail/Codecs.h"

namespace gfx::detail {

namespace {

const char* loaderName(ImageFormat f) {
    switch (f) {
        case ImageFormat::GIF: return "gif";
        case ImageFormat::BMP: return "bmp";
        case ImageFormat::ICO:
        case ImageFormat::CUR: return "ico";  // the icon loader reads cursors too
        case ImageFormat::TIFF: return "tiff";
        case ImageFormat::XBM: return "xbm";
        default: return nullptr;
    }
}

struct Area {
    int x, y, width, height;
    bool contains(int px, int py) const { return px >= x && px < x + width && py >= y && py < y + height; }
};

struct LoadState {
    bool tooLarge = false;
    int width = 0, height = 0;
    // What the loader said it filled: rows whole, and the odd part of a row. The rest of its
    // pixels hold what its allocation held when the data failed or ended early.
    std::vector<bool> rowsFilled;
    std::vector<Area> partsFilled;
};

void onSizePrepared(GdkPixbufLoader*, gint width, gint height, gpointer data) {
    auto* st = static_cast<LoadState*>(data);
    st->width = width;
    st->height = height;
    if (!Image::sizeAllowed(width, height)) st->tooLarge = true;
}

void onAreaUpdated(GdkPixbufLoader* loader, gint x, gint y, gint width, gint height, gpointer data) {
    auto* st = static_cast<LoadState*>(data);
    GdkPixbuf* pb = gdk_pixbuf_loader_get_pixbuf(loader);
    if (!pb) return;
    const int w = gdk_pixbuf_get_width(pb), h = gdk_pixbuf_get_height(pb);
    st->rowsFilled.resize(std::size_t(std::max(h, 0)));
    const int x0 = std::max(x, 0), y0 = std::max(y, 0);
    const int x1 = std::min(w, x + std::max(width, 0)), y1 = std::min(h, y + std::max(height, 0));
    if (x0 >= x1 || y0 >= y1) return;
    if (x0 == 0 && x1 == w) {
        for (int row = y0; row < y1; ++row) st->rowsFilled[std::size_t(row)] = true;
    } else {
        st->partsFilled.push_back({x0, y0, x1 - x0, y1 - y0});
    }
}

// The pixels the loader never filled made the grey of missing data. False when it filled none:
// nothing of the picture to show.
bool greyUnfilled(const LoadState& st, GdkPixbuf* pb) {
    const int w = gdk_pixbuf_get_width(pb), h = gdk_pixbuf_get_height(pb);
    const int channels = gdk_pixbuf_get_n_channels(pb);
    if (st.rowsFilled.size() != std::size_t(h)) return false;
    if (std::find(st.rowsFilled.begin(), st.rowsFilled.end(), true) == st.rowsFilled.end() && st.partsFilled.empty())
        return false;
    guchar* px = gdk_pixbuf_get_pixels(pb);
    const std::size_t stride = std::size_t(gdk_pixbuf_get_rowstride(pb));
    for (int y = 0; y < h; ++y) {
        if (st.rowsFilled[std::size_t(y)]) continue;
        guchar* p = px + std::size_t(y) * stride;
        for (int x = 0; x < w; ++x, p += channels) {
            const bool filled =
                std::any_of(st.partsFilled.begin(), st.partsFilled.end(), [&](const Area& a) { return a.contains(x, y); });
            if (filled) continue;
            for (int c = 0; c < channels; ++c) p[c] = c < 3 ? kMissingGrey : 0xFF;
        }
    }
    return true;
}

std::string takeMessage(GError*& err, const char* fallback) {
    std::string m = err && err->message ? err->message : fallback;
    if (err) g_error_free(err);
    err = nullptr;
    return m;
}

// The loaders assert on some damaged headers before failing cleanly; the caller already gets an
// error for those, so the console need not.
void quietLoaderAssertions() {
    static std::once_flag once;
    std::call_once(once, [] {
        g_log_set_handler("GdkPixbuf", GLogLevelFlags(G_LOG_LEVEL_CRITICAL | G_LOG_LEVEL_WARNING),
                          [](const gchar*, GLogLevelFlags, const gchar*, gpointer) {}, nullptr);
    });
}

}  // namespace

ImagePtr decodeWithPixbuf(ImageFormat format, const std::uint8_t* b, std::size_t n,
                          const DecodeOptions& opts, fnd::Error* error) {
    quietLoaderAssertions();
    const char* name = loaderName(format);
    GError* err = nullptr;
    GdkPixbufLoader* loader = name ? gdk_pixbuf_loader_new_with_type(name, &err) : nullptr;
    if (!loader) {
        setError(error, kImageErrorUnsupported,
                 "No reader for " + std::string(Image::formatName(format)) + " images: " +
                     takeMessage(err, "unknown format"));
        return nullptr;
    }
    LoadState st;
    g_signal_connect(loader, "size-prepared", G_CALLBACK(onSizePrepared), &st);
    g_signal_connect(loader, "area-updated", G_CALLBACK(onAreaUpdated), &st);
    // Small pieces, so that a header announcing an absurd size stops us early.
    bool ok = true;
    std::size_t pos = 0;
    while (pos < n && ok && !st.tooLarge) {
        std::size_t chunk = std::min<std::size_t>(n - pos, pos == 0 ? 4096 : 1 << 20);
        ok = gdk_pixbuf_loader_write(loader, b + pos, chunk, &err);
        pos += chunk;
    }
    std::string writeMessage = ok ? std::string() : takeMessage(err, "bad data");
    bool closed = gdk_pixbuf_loader_close(loader, &err);
    std::string closeMessage = closed ? std::string() : takeMessage(err, "incomplete data");
    GdkPixbuf* pb = gdk_pixbuf_loader_get_pixbuf(loader);
    if (pb) g_object_ref(pb);
    g_object_unref(loader);

    if (st.tooLarge) {
        if (pb) g_object_unref(pb);
        setError(error, kImageErrorTooLarge,
                 fnd::format("The image is too large (%d x %d).", st.width, st.height));
        return nullptr;
    }
    // Bytes the loader rejected give nothing; a file that merely ends early is shown as far as
    // it goes, as other readers do.
    if (!pb || !ok) {
        if (pb) g_object_unref(pb);
        setError(error, kImageErrorCorrupt,
                 std::string("The ") + Image::formatName(format) + " data cannot be decoded: " +
                     (writeMessage.empty() ? closeMessage : writeMessage));
        return nullptr;
    }
    int w = gdk_pixbuf_get_width(pb), h = gdk_pixbuf_get_height(pb);
    int channels = gdk_pixbuf_get_n_channels(pb);
    const bool usable = gdk_pixbuf_get_colorspace(pb) == GDK_COLORSPACE_RGB &&
                        gdk_pixbuf_get_bits_per_sample(pb) == 8 && (channels == 3 || channels == 4);
    // A loader that failed at the end (a TIFF strip that does not decode) still hands over its
    // picture, filled as far as it got, or not at all.
    if (usable && !greyUnfilled(st, pb)) {
        g_object_unref(pb);
        setError(error, kImageErrorCorrupt,
                 std::string("The ") + Image::formatName(format) + " data cannot be decoded: " +
                     (closeMessage.empty() ? "no pixels were read." : closeMessage));
        return nullptr;
    }
    ImagePtr result;
    if (usable) {
        result = imageFromStraight(w, h, gdk_pixbuf_read_pixels(pb),
                                   std::size_t(gdk_pixbuf_get_rowstride(pb)), channels, opts.scale);
    }
    g_object_unref(pb);
    if (!result)
        setError(error, kImageErrorCorrupt,
                 std::string("The ") + Image::formatName(format) + " image has an unusable layout.");
    return result;
}

}  // namespace gfx::detail
