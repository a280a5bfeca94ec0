#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "gfx/Color.h"
#include "gfx/Font.h"
#include "gfx/Geometry.h"
#include "gfx/Image.h"

typedef struct _cairo cairo_t;
typedef struct _cairo_surface cairo_surface_t;

namespace gfx {

// The platform's numbering, so stored values convert directly.
enum class BlendMode {
    Normal = 0,
    Multiply,
    Screen,
    Overlay,
    Darken,
    Lighten,
    ColorDodge,
    ColorBurn,
    SoftLight,
    HardLight,
    Difference,
    Exclusion,
    Hue,
    Saturation,
    Color,
    Luminosity,
    Clear = 16,
    Copy = 17,
    SourceIn,
    SourceOut,
    SourceAtop,
    DestinationOver,
    DestinationIn,
    DestinationOut,
    DestinationAtop,
    XOR,
    PlusDarker,  // no exact equivalent in cairo: drawn as Darken
    PlusLighter,
};

enum class LineCap { Butt = 0, Round = 1, Square = 2 };
enum class LineJoin { Miter = 0, Round = 1, Bevel = 2 };
enum class FillRule { Winding, EvenOdd };
enum class PathDrawingMode { Fill = 0, EOFill = 1, Stroke = 2, FillStroke = 3, EOFillStroke = 4 };

// Where a bitmap context's default user space has its origin. BottomLeft (y up) is what the
// platform's bitmap contexts do; TopLeft (y down) is what views draw in.
enum class Origin { BottomLeft, TopLeft };

enum GradientDrawingOptions : unsigned {
    kGradientDrawsBeforeStartLocation = 1,
    kGradientDrawsAfterEndLocation = 2,
};

struct Gradient {
    struct Stop {
        double location;  // 0..1
        gfx::Color color;
    };
    std::vector<Stop> stops;

    // Locations spread evenly from 0 to 1 when none are given.
    static Gradient make(const std::vector<gfx::Color>& colors,
                         const std::vector<double>& locations = {});
};

// A drawing context over cairo with the platform's graphics-state model: a save/restore stack
// holding the CTM, clip, colours, alpha, blend mode, line style, shadow and interpolation
// quality; paths built in user space; drawing honouring all of that.
class Context {
public:
    // A premultiplied ARGB32 bitmap, cleared (transparent, or black when opaque). Null when the
    // size is not positive or beyond Image::sizeAllowed. User space units are pixels / scale.
    static std::unique_ptr<Context> createBitmap(int pixelWidth, int pixelHeight, double scale = 1,
                                                 bool opaque = false,
                                                 Origin origin = Origin::BottomLeft);
    static std::unique_ptr<Context> createBitmap(int pixelWidth, int pixelHeight, double scale,
                                                 Origin origin) {
        return createBitmap(pixelWidth, pixelHeight, scale, false, origin);
    }
    // Draws into an existing cairo image surface (referenced, not owned).
    static std::unique_ptr<Context> createForSurface(cairo_surface_t* surface, double scale,
                                                     Origin origin);
    // Keeps a record of the drawing instead of pixels, for drawing that may well leave nothing:
    // no bitmap is allocated (data() and makeImage() give nothing) until replay() puts the
    // record into one. Null as createBitmap would be.
    static std::unique_ptr<Context> createRecording(int pixelWidth, int pixelHeight, double scale,
                                                    Origin origin);
    ~Context();
    Context(const Context&) = delete;
    Context& operator=(const Context&) = delete;

    // ---- the bitmap ----
    ImagePtr makeImage() const;  // a snapshot with this context's scale
    std::uint8_t* data();
    // Call after writing pixels through data() and before drawing again.
    void dataChanged();
    std::size_t bytesPerRow() const;
    int pixelWidth() const { return pixelWidth_; }
    int pixelHeight() const { return pixelHeight_; }
    double scale() const { return scale_; }
    Origin origin() const { return origin_; }
    // Premultiplied 0xAARRGGBB of the pixel in column x and row y, rows counted from the top of
    // the bitmap in memory; 0 outside.
    std::uint32_t pixel(int x, int y) const;
    cairo_t* cairo() { return cr_; }
    bool isRecording() const { return recording_; }
    // A recording: whether anything drawn so far left a mark inside the bitmap's area.
    bool hasInk() const;
    // A recording: draws the record into a bitmap context of the same pixel size, over what it
    // holds. Nothing for a bitmap context.
    void replay(Context& target) const;

    // ---- the current context of this thread ----
    static void pushCurrent(Context& context);
    static void popCurrent();
    static Context* currentContext();

    // ---- graphics state ----
    void save();
    void restore();  // ignored without a matching save

    // User space to the platform's device space: bitmap pixels, origin at the bottom-left, y up.
    AffineTransform ctm() const;
    // User space to cairo's device space: bitmap pixels, origin at the top-left, y down.
    AffineTransform userToDevice() const;
    void concatCTM(const AffineTransform& t);
    void translateCTM(double tx, double ty);
    void scaleCTM(double sx, double sy);
    void rotateCTM(double radians);

    void setFillColor(const gfx::Color& c);
    void setStrokeColor(const gfx::Color& c);
    gfx::Color fillColor() const { return gs_.fill; }
    gfx::Color strokeColor() const { return gs_.stroke; }
    void setAlpha(double alpha);
    double alpha() const { return gs_.alpha; }
    void setBlendMode(BlendMode mode) { gs_.blend = mode; }
    BlendMode blendMode() const { return gs_.blend; }
    void setLineWidth(double width);
    double lineWidth() const;
    void setLineCap(LineCap cap);
    void setLineJoin(LineJoin join);
    void setMiterLimit(double limit);
    // Empty lengths (or invalid ones) mean a solid line.
    void setLineDash(double phase, const std::vector<double>& lengths);
    void setInterpolationQuality(InterpolationQuality q) { gs_.quality = q; }
    InterpolationQuality interpolationQuality() const { return gs_.quality; }
    void setShouldAntialias(bool antialias);

    // A shadow under everything drawn next. The offset and blur are in the default user space
    // (points; y down in TopLeft contexts, up in BottomLeft ones) and do not follow the CTM.
    // Without a colour: black at one third alpha. A clear colour or none turns it off.
    void setShadow(Size offset, double blur);
    void setShadow(Size offset, double blur, std::optional<gfx::Color> color);

    // ---- paths (in user space; consumed by fill, stroke and clip) ----
    void beginPath();
    void moveTo(double x, double y);
    void lineTo(double x, double y);
    void curveTo(double cp1x, double cp1y, double cp2x, double cp2y, double x, double y);
    void quadCurveTo(double cpx, double cpy, double x, double y);
    void closePath();
    // Angles in radians from the +x axis; clockwise is meant in y-up terms (decreasing angle).
    void addArc(double x, double y, double radius, double startAngle, double endAngle,
                bool clockwise);
    // A line towards (x1, y1) that turns into an arc of the radius tangent to both the line
    // from the current point to (x1, y1) and the line from there to (x2, y2).
    void addArcToPoint(double x1, double y1, double x2, double y2, double radius);
    void addRect(const Rect& r);
    void addRects(const std::vector<Rect>& rects);
    void addLines(const std::vector<Point>& points);
    void addEllipseInRect(const Rect& r);
    void addRoundedRect(const Rect& r, double radius);
    bool isPathEmpty() const;
    std::optional<Point> currentPoint() const;
    Rect pathBoundingBox() const;  // null for an empty path

    // ---- painting ----
    void fillPath(FillRule rule = FillRule::Winding);
    void eoFillPath() { fillPath(FillRule::EvenOdd); }
    void strokePath();
    void drawPath(PathDrawingMode mode);
    // These leave the current path alone.
    void fillRect(const Rect& r);
    void fillRects(const std::vector<Rect>& rects);
    void strokeRect(const Rect& r);
    void strokeRect(const Rect& r, double width);
    void fillEllipseInRect(const Rect& r);
    void strokeEllipseInRect(const Rect& r);
    // Pairs of points, each pair one segment.
    void strokeLineSegments(const std::vector<Point>& points);
    // Makes the rectangle transparent, whatever the blend mode.
    void clearRect(const Rect& r);

    // ---- clipping ----
    void clip(FillRule rule = FillRule::Winding);
    void eoClip() { clip(FillRule::EvenOdd); }
    void clipToRect(const Rect& r);
    void clipToRects(const std::vector<Rect>& rects);
    // Limits drawing by a mask image placed in the rectangle as drawImage would place it: its
    // alpha when it has one, else its brightness (white shows, black hides). Nothing shows
    // outside the rectangle.
    void clipToMask(const Rect& r, const Image& mask);
    Rect clipBoundingBox() const;  // in user space

    // ---- gradients (fill the clip area) ----
    void drawLinearGradient(const Gradient& g, Point start, Point end, unsigned options = 0);
    void drawRadialGradient(const Gradient& g, Point startCenter, double startRadius,
                            Point endCenter, double endRadius, unsigned options = 0);

    // ---- images ----
    // The image's top row lies along the rectangle's maxY edge: upright in y-up user space,
    // as the platform does.
    void drawImage(const Image& image, const Rect& r);
    // Upright on the bitmap whichever way user space points (what views want).
    void drawImageUpright(const Image& image, const Rect& r);

    // ---- text (in the fill colour, upright on the bitmap) ----
    // Lines broken to the rectangle's width, as many as fit its height (at least one); the
    // truncating modes put an ellipsis into the last. Returns the size drawn.
    Size drawText(const std::string& text, const Rect& r, const Font& font,
                  LineBreakMode mode = LineBreakMode::WordWrap,
                  TextAlignment alignment = TextAlignment::Left);
    // One line with its top-left at the point (width capped to maxWidth when > 0).
    Size drawText(const std::string& text, Point p, const Font& font, double maxWidth = 0,
                  LineBreakMode mode = LineBreakMode::Clip);

private:
    struct Mask;
    struct GState {
        gfx::Color fill = gfx::Color::black();
        gfx::Color stroke = gfx::Color::black();
        double alpha = 1;
        BlendMode blend = BlendMode::Normal;
        InterpolationQuality quality = InterpolationQuality::Default;
        bool shadow = false;
        Size shadowOffset;
        double shadowBlur = 0;
        gfx::Color shadowColor;
        std::shared_ptr<const Mask> mask;
        // Set while the CTM cannot be inverted (cairo refuses such matrices): nothing draws.
        std::optional<AffineTransform> singularCTM;
    };
    class PathKeeper;

    Context(cairo_surface_t* surface, int w, int h, double scale, Origin origin, bool opaque);
    AffineTransform baseMatrix() const;
    void setCairoMatrix(const AffineTransform& t);
    bool canDraw() const;
    void setSourceColor(const gfx::Color& c);
    void composite(const std::function<void()>& draw);
    void paintShadow(void* contentPattern);
    void drawImageImpl(const Image& image, const Rect& r, bool topAtMinY);
    bool userSpaceFlipped() const;

    cairo_surface_t* surface_ = nullptr;
    cairo_t* cr_ = nullptr;
    int pixelWidth_ = 0, pixelHeight_ = 0;
    double scale_ = 1;
    Origin origin_ = Origin::BottomLeft;
    bool opaque_ = false;
    bool recording_ = false;
    GState gs_;
    std::vector<GState> saved_;
};

}  // namespace gfx
