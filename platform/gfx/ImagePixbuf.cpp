// GIF, BMP, ICO, CUR, TIFF and XBM through gdk-pixbuf. The loader is picked by the format we
// detected, so hostile bytes never reach loaders outside that set (SVG, ANI and the rest).
#include <gdk-pixbuf/gdk-pixbuf.h>

#include <algorithm>
#include <mutex>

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

struct LoadState {
    bool tooLarge = false;
    int width = 0, height = 0;
};

void onSizePrepared(GdkPixbufLoader*, gint width, gint height, gpointer data) {
    auto* st = static_cast<LoadState*>(data);
    st->width = width;
    st->height = height;
    if (!Image::sizeAllowed(width, height)) st->tooLarge = true;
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
    ImagePtr result;
    if (gdk_pixbuf_get_colorspace(pb) == GDK_COLORSPACE_RGB &&
        gdk_pixbuf_get_bits_per_sample(pb) == 8 && (channels == 3 || channels == 4)) {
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
