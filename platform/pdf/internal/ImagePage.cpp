#include "pdf/internal/ImagePage.h"

#include <cairo.h>
#include <turbojpeg.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <string_view>
#include <vector>

#include "gfx/Image.h"
#include "gfx/detail/Codecs.h"
#include "pdf/internal/Fitz.h"

namespace pdf::detail {

namespace {

// Content streams longer than this are more than one image.
constexpr std::size_t kMaxContentBytes = 1024;
// Below this share of the image inside the drawn region (a tile of a zoomed page) the engine's
// own path wins: it keeps the decoded image for the next tile.
constexpr double kMinShownShare = 0.5;

// What the inspection finds, in plain values (it runs inside the engine's try block).
struct Inspection {
    pdf_obj* page;
    fz_buffer* content;  // the decoded content stream
    fz_buffer* jpeg;     // the image's raw (still encoded) bytes
    pdf_obj* xobjects;   // the XObject resources, looked up by name afterwards
    int ok;
};

bool isName(fz_context* c, pdf_obj* o, const char* a, const char* b = nullptr) {
    if (!pdf_is_name(c, o)) return false;
    const char* n = pdf_to_name(c, o);
    return std::string_view(n) == a || (b && std::string_view(n) == b);
}

// Nothing else on the page may draw: no annotation with an appearance of its own.
bool drawsOnlyContent(fz_context* c, pdf_obj* page) {
    pdf_obj* annots = pdf_dict_get(c, page, PDF_NAME(Annots));
    int n = pdf_array_len(c, annots);
    for (int i = 0; i < n; ++i) {
        pdf_obj* a = pdf_array_get(c, annots, i);
        if (!isName(c, pdf_dict_get(c, a, PDF_NAME(Subtype)), "Link") || pdf_dict_get(c, a, PDF_NAME(AP))) return false;
    }
    return true;
}

void inspectPage(void* p, fz_context* c) {
    auto* in = static_cast<Inspection*>(p);
    if (!drawsOnlyContent(c, in->page)) return;
    pdf_obj* contents = pdf_dict_get(c, in->page, PDF_NAME(Contents));
    if (pdf_is_array(c, contents)) contents = pdf_array_len(c, contents) == 1 ? pdf_array_get(c, contents, 0) : nullptr;
    if (!pdf_is_stream(c, contents) || pdf_dict_get_int(c, contents, PDF_NAME(Length)) > 4 * int(kMaxContentBytes))
        return;
    in->content = pdf_load_stream(c, contents);
    in->xobjects = pdf_dict_get(c, pdf_dict_get_inheritable(c, in->page, PDF_NAME(Resources)), PDF_NAME(XObject));
    in->ok = 1;
}

struct ImageLookup {
    pdf_obj* xobjects;
    const char* name;
    fz_buffer* jpeg;
    int width, height, components;
};

void inspectImage(void* p, fz_context* c) {
    auto* in = static_cast<ImageLookup*>(p);
    pdf_obj* image = pdf_dict_gets(c, in->xobjects, in->name);
    if (!pdf_is_stream(c, image) || !isName(c, pdf_dict_get(c, image, PDF_NAME(Subtype)), "Image")) return;
    pdf_obj* filter = pdf_dict_get(c, image, PDF_NAME(Filter));
    if (pdf_is_array(c, filter)) filter = pdf_array_len(c, filter) == 1 ? pdf_array_get(c, filter, 0) : nullptr;
    if (!isName(c, filter, "DCTDecode", "DCT")) return;
    // Anything that changes what the decoded samples mean leaves the page to the engine.
    static const char* const kChanging[] = {"DecodeParms", "DP", "SMask", "Mask", "Decode", "D", "ImageMask", "IM",
                                            "OC", "Alternates", "SMaskInData"};
    for (const char* key : kChanging)
        if (pdf_dict_gets(c, image, key)) return;
    pdf_obj* space = pdf_dict_get(c, image, PDF_NAME(ColorSpace));
    int components = isName(c, space, "DeviceRGB", "RGB") ? 3 : isName(c, space, "DeviceGray", "G") ? 1 : 0;
    if (!components || pdf_dict_get_int(c, image, PDF_NAME(BitsPerComponent)) != 8) return;
    in->width = pdf_dict_get_int(c, image, PDF_NAME(Width));
    in->height = pdf_dict_get_int(c, image, PDF_NAME(Height));
    if (in->width <= 0 || in->height <= 0) return;
    in->components = components;
    in->jpeg = pdf_load_raw_stream(c, image);
}

std::string copyOut(fz_context* ctx, fz_buffer* buffer) {
    unsigned char* data = nullptr;
    std::size_t n = fz_buffer_storage(ctx, buffer, &data);
    return std::string(reinterpret_cast<const char*>(data), n);
}

// The content "q <a b c d e f> cm /Name Do Q" (the q and Q optional, in balance or not): the
// matrix and the name.
bool parseContent(std::string_view s, double m[6], std::string* name) {
    std::vector<std::string_view> tokens;
    std::size_t i = 0;
    auto space = [](char ch) { return ch == ' ' || ch == '\n' || ch == '\r' || ch == '\t' || ch == '\f' || ch == '\0'; };
    while (i < s.size()) {
        while (i < s.size() && space(s[i])) ++i;
        std::size_t start = i;
        while (i < s.size() && !space(s[i])) ++i;
        if (i > start) tokens.push_back(s.substr(start, i - start));
    }
    std::size_t t = 0;
    while (t < tokens.size() && tokens[t] == "q") ++t;
    if (tokens.size() < t + 9) return false;
    for (int k = 0; k < 6; ++k) {
        std::string number(tokens[t + k]);
        char* end = nullptr;
        m[k] = std::strtod(number.c_str(), &end);
        if (number.empty() || *end || !std::isfinite(m[k])) return false;
    }
    if (tokens[t + 6] != "cm" || tokens[t + 7].size() < 2 || tokens[t + 7][0] != '/' || tokens[t + 8] != "Do") return false;
    std::string_view n = tokens[t + 7].substr(1);
    // Names with escapes or delimiters are left to the engine's lexer.
    if (n.find_first_of("#/[]<>(){}%") != std::string_view::npos) return false;
    *name = std::string(n);
    for (t += 9; t < tokens.size(); ++t)
        if (tokens[t] != "Q") return false;
    return true;
}

struct TurboHandle {
    tjhandle h = tjInitDecompress();
    ~TurboHandle() {
        if (h) tjDestroy(h);
    }
};

}  // namespace

namespace {

bool isFrameMarker(unsigned m) {
    return m >= 0xC0 && m <= 0xCF && m != 0xC4 && m != 0xC8 && m != 0xCC;
}

// Bytes read from the start of a JPEG stream to find its frame header (after the metadata).
constexpr std::size_t kJpegHeadBytes = 256 << 10;
// XObjects looked at per page, and how deep forms may nest, before the walk stops.
constexpr int kMaxXObjectsLooked = 4096;
constexpr int kMaxFormDepth = 12;

struct BoundWalk {
    unsigned char* head;  // room for kJpegHeadBytes
    int looked;
    int tooLarge;
    int width, height;
    int progressive;
};

// The bytes decoding the image takes at most, as the loader counts a decoded image (four a
// pixel); 0 for a baseline JPEG, which is decoded reduced to the size shown.
std::uint64_t decodeBytes(fz_context* c, pdf_obj* image, BoundWalk* w) {
    const std::int64_t width = pdf_dict_get_int(c, image, PDF_NAME(Width));
    const std::int64_t height = pdf_dict_get_int(c, image, PDF_NAME(Height));
    if (width <= 0 || height <= 0) return 0;
    const std::uint64_t decoded = std::uint64_t(width) * std::uint64_t(height) * 4;
    // Coefficients of a progressive JPEG take at most one and a half times the decoded bytes.
    if (decoded <= gfx::Image::kMaxBytes / 3 * 2) return decoded;
    pdf_obj* filter = pdf_dict_get(c, image, PDF_NAME(Filter));
    if (pdf_is_array(c, filter)) filter = pdf_array_len(c, filter) == 1 ? pdf_array_get(c, filter, 0) : nullptr;
    if (!isName(c, filter, "DCTDecode", "DCT")) return decoded;
    fz_stream* stm = nullptr;
    std::size_t n = 0;
    fz_var(stm);
    fz_try(c) {
        stm = pdf_open_raw_stream(c, image);
        n = fz_read(c, stm, w->head, kJpegHeadBytes);
    }
    fz_always(c) { fz_drop_stream(c, stm); }
    fz_catch(c) { n = 0; }
    const JpegFrame frame = jpegFrame(w->head, n);
    if (!frame.found) return decoded;
    if (!frame.progressive) return 0;
    return std::max(decoded, frame.coefficientBytes);
}

void walkResources(fz_context* c, pdf_obj* resources, int depth, BoundWalk* w) {
    pdf_obj* xobjects = pdf_dict_get(c, resources, PDF_NAME(XObject));
    const int n = pdf_dict_len(c, xobjects);
    for (int i = 0; i < n && !w->tooLarge && w->looked < kMaxXObjectsLooked; ++i) {
        pdf_obj* x = pdf_dict_get_val(c, xobjects, i);
        ++w->looked;
        pdf_obj* subtype = pdf_dict_get(c, x, PDF_NAME(Subtype));
        if (isName(c, subtype, "Image")) {
            for (pdf_obj* image : {x, pdf_dict_get(c, x, PDF_NAME(SMask))}) {
                if (!pdf_is_dict(c, image) || decodeBytes(c, image, w) <= gfx::Image::kMaxBytes) continue;
                w->tooLarge = 1;
                w->width = pdf_dict_get_int(c, image, PDF_NAME(Width));
                w->height = pdf_dict_get_int(c, image, PDF_NAME(Height));
                break;
            }
        } else if (isName(c, subtype, "Form") && depth < kMaxFormDepth) {
            pdf_obj* own = pdf_dict_get(c, x, PDF_NAME(Resources));
            if (own && own != resources) walkResources(c, own, depth + 1, w);
        }
    }
}

struct PageWalk {
    pdf_obj* page;
    BoundWalk* walk;
};

void walkPage(void* p, fz_context* c) {
    auto* in = static_cast<PageWalk*>(p);
    walkResources(c, pdf_dict_get_inheritable(c, in->page, PDF_NAME(Resources)), 0, in->walk);
}

}  // namespace

JpegFrame jpegFrame(const unsigned char* b, std::size_t n) {
    JpegFrame f;
    if (n < 4 || b[0] != 0xFF || b[1] != 0xD8) return f;
    auto be16 = [](const unsigned char* q) { return unsigned(q[0]) << 8 | q[1]; };
    std::size_t pos = 2;
    while (pos + 4 <= n) {
        if (b[pos] != 0xFF || b[pos + 1] == 0xFF) {  // stray bytes and fill bytes
            ++pos;
            continue;
        }
        const unsigned marker = b[pos + 1];
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD8)) {
            pos += 2;
            continue;
        }
        if (marker == 0xD9 || marker == 0xDA) break;
        const std::size_t length = be16(b + pos + 2);
        if (length < 2) break;
        if (isFrameMarker(marker)) {
            const unsigned char* seg = b + pos + 4;
            if (length < 8 || pos + 2 + length > n) break;
            const int count = seg[5];
            if (count < 1 || length < 8 + 3 * std::size_t(count)) break;
            f.height = int(be16(seg + 1));
            f.width = int(be16(seg + 3));
            f.components = count;
            f.progressive = marker == 0xC2 || marker == 0xC6 || marker == 0xCA || marker == 0xCE;
            int hmax = 1, vmax = 1;
            for (int i = 0; i < count; ++i) {
                hmax = std::max(hmax, seg[6 + 3 * i + 1] >> 4);
                vmax = std::max(vmax, seg[6 + 3 * i + 1] & 15);
            }
            // Blocks of 64 two-byte coefficients, each component padded to whole MCUs.
            for (int i = 0; i < count; ++i) {
                const std::uint64_t hs = std::max(1, seg[6 + 3 * i + 1] >> 4), vs = std::max(1, seg[6 + 3 * i + 1] & 15);
                const std::uint64_t mcusW = (std::uint64_t(f.width) + 8 * hmax - 1) / (8 * hmax);
                const std::uint64_t mcusH = (std::uint64_t(f.height) + 8 * vmax - 1) / (8 * vmax);
                f.coefficientBytes += mcusW * hs * mcusH * vs * 128;
            }
            f.found = f.width > 0 && f.height > 0;
            return f;
        }
        pos += 2 + length;
    }
    return f;
}

bool imagesWithinBound(const Page& page, std::string* what) {
    fz_context* ctx = fitz();
    std::vector<unsigned char> head(kJpegHeadBytes);
    BoundWalk walk{head.data(), 0, 0, 0, 0, 0};
    PageWalk in{Access::pageObject(page), &walk};
    // A page whose resources cannot be read is left to the engine, which reports its own errors.
    if (!guardCall(ctx, walkPage, &in) || !walk.tooLarge) return true;
    if (what) *what = "an image of " + std::to_string(walk.width) + " x " + std::to_string(walk.height) +
                      " pixels is too large to decode";
    return false;
}

std::optional<SingleImage> singleImageOf(const Page& page) {
    fz_context* ctx = fitz();
    Inspection in{Access::pageObject(page), nullptr, nullptr, nullptr, 0};
    bool ok = guardCall(ctx, inspectPage, &in);
    std::string content;
    if (in.content) {
        if (ok && in.ok) content = copyOut(ctx, in.content);
        fz_drop_buffer(ctx, in.content);
    }
    double m[6];
    std::string name;
    if (!ok || !in.ok || content.size() > kMaxContentBytes || !parseContent(content, m, &name)) return std::nullopt;

    ImageLookup look{in.xobjects, name.c_str(), nullptr, 0, 0, 0};
    ok = guardCall(ctx, inspectImage, &look);
    if (!look.jpeg) return std::nullopt;
    SingleImage image;
    if (ok) {
        unsigned char* data = nullptr;
        std::size_t n = fz_buffer_storage(ctx, look.jpeg, &data);
        image.jpeg.assign(data, data + n);
    }
    fz_drop_buffer(ctx, look.jpeg);
    if (!ok || image.jpeg.empty()) return std::nullopt;
    image.width = look.width;
    image.height = look.height;
    image.components = look.components;
    image.placement = fz_matrix{static_cast<float>(m[0]), static_cast<float>(m[1]), static_cast<float>(m[2]),
                                static_cast<float>(m[3]), static_cast<float>(m[4]), static_cast<float>(m[5])};
    return image;
}

bool drawSingleImage(const SingleImage& image, const fz_matrix& device, const fz_irect& region,
                     unsigned char* pixels, int stride, Smoothing smoothing) {
#if __BYTE_ORDER__ != __ORDER_LITTLE_ENDIAN__
    return false;  // the decoder's BGRA is cairo's ARGB32 only on little-endian machines
#endif
    // Image space (the unit square, its first row at the top) to pixels: upright only.
    const fz_matrix m = fz_concat(image.placement, device);
    if (std::fabs(m.b) > 1e-6f || std::fabs(m.c) > 1e-6f || !(m.a > 0) || !(m.d < 0)) return false;
    // Whole pixels, as the engine fits images to the pixel grid: no half-covered seams.
    const double x0 = std::floor(m.e + 0.01), x1 = std::ceil(m.e + m.a - 0.01);
    const double y0 = std::floor(m.f + m.d + 0.01), y1 = std::ceil(m.f - 0.01);
    if (!(x1 > x0 && y1 > y0)) return false;
    const double shownW = std::min<double>(x1, region.x1) - std::max<double>(x0, region.x0);
    const double shownH = std::min<double>(y1, region.y1) - std::max<double>(y0, region.y0);
    if (shownW <= 0 || shownH <= 0) return true;  // the image lies outside: nothing to draw
    if (shownW * shownH < kMinShownShare * (x1 - x0) * (y1 - y0)) return false;

    thread_local TurboHandle turbo;
    if (!turbo.h) return false;
    const auto* bytes = image.jpeg.data();
    const auto size = static_cast<unsigned long>(image.jpeg.size());
    int w = 0, h = 0, subsampling = 0, colorspace = 0;
    // A warning (stray bytes before a marker, say) still gives the header, as the engine reads it.
    if (tjDecompressHeader3(turbo.h, bytes, size, &w, &h, &subsampling, &colorspace) != 0 &&
        tjGetErrorCode(turbo.h) != TJERR_WARNING)
        return false;
    const bool gray = colorspace == TJCS_GRAY;
    if (w != image.width || h != image.height || gray != (image.components == 1) ||
        (!gray && colorspace != TJCS_YCbCr && colorspace != TJCS_RGB))
        return false;

    // A progressive file holds every coefficient while it decodes, whatever the size shown.
    const JpegFrame frame = jpegFrame(bytes, image.jpeg.size());
    if (frame.progressive && frame.coefficientBytes > gfx::Image::kMaxBytes) return false;

    // The strongest reduction the decoder offers that still gives at least the shown size.
    int count = 0;
    const tjscalingfactor* factors = tjGetScalingFactors(&count);
    tjscalingfactor best{1, 1};
    int bestW = w, bestH = h;
    const int needW = static_cast<int>(std::ceil(x1 - x0)), needH = static_cast<int>(std::ceil(y1 - y0));
    for (int i = 0; factors && i < count; ++i) {
        const tjscalingfactor f = factors[i];
        if (f.num > f.denom) continue;
        const int sw = TJSCALED(w, f), sh = TJSCALED(h, f);
        if (sw >= needW && sh >= needH && static_cast<long>(sw) * sh < static_cast<long>(bestW) * bestH) {
            best = f;
            bestW = sw;
            bestH = sh;
        }
    }
    // Row by row as every other JPEG: a file cut short reads on as grey, an early error refuses
    // it (the engine draws the page then), and no row is left as it was.
    std::vector<unsigned char> decoded(static_cast<std::size_t>(bestW) * bestH * 4);
    if (!gfx::detail::decodeJPEGScaled(bytes, image.jpeg.size(), unsigned(best.num * 8 / best.denom), decoded.data(),
                                       std::size_t(bestW) * 4, nullptr))
        return false;

    cairo_surface_t* source = cairo_image_surface_create_for_data(decoded.data(), CAIRO_FORMAT_ARGB32, bestW, bestH,
                                                                  bestW * 4);
    const int rw = region.x1 - region.x0, rh = region.y1 - region.y0;
    unsigned char* origin = pixels + static_cast<std::ptrdiff_t>(region.y0) * stride + static_cast<std::ptrdiff_t>(region.x0) * 4;
    cairo_surface_t* target = cairo_image_surface_create_for_data(origin, CAIRO_FORMAT_ARGB32, rw, rh, stride);
    cairo_t* cr = cairo_create(target);
    cairo_translate(cr, x0 - region.x0, y0 - region.y0);
    cairo_scale(cr, (x1 - x0) / bestW, (y1 - y0) / bestH);
    cairo_set_source_surface(cr, source, 0, 0);
    cairo_pattern_t* pattern = cairo_get_source(cr);
    cairo_pattern_set_filter(pattern, smoothing == Smoothing::None   ? CAIRO_FILTER_NEAREST
                                      : smoothing == Smoothing::Fast ? CAIRO_FILTER_BILINEAR
                                                                     : CAIRO_FILTER_GOOD);
    // The edges are the image's own pixels, not a fade into nothing.
    cairo_pattern_set_extend(pattern, CAIRO_EXTEND_PAD);
    cairo_rectangle(cr, 0, 0, bestW, bestH);
    cairo_fill(cr);
    const bool drawn = cairo_status(cr) == CAIRO_STATUS_SUCCESS;
    cairo_destroy(cr);
    cairo_surface_flush(target);
    cairo_surface_destroy(target);
    cairo_surface_destroy(source);
    return drawn;
}

}  // namespace pdf::detail
