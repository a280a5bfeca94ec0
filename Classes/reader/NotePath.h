#pragma once
#include <optional>
#include <vector>

#include "gfx/Context.h"
#include "gfx/Geometry.h"

namespace korvane {

// The line of one pen stroke: a start point and the points it was drawn through, in canvas
// coordinates, with its width. Strokes always have round caps and joins, so a lone start point
// repeated draws a round dot.
class NotePath {
public:
    NotePath() = default;
    explicit NotePath(std::vector<gfx::Point> points, double lineWidth = 1)
        : points_(std::move(points)), lineWidth_(lineWidth) {}

    // Starts the line again at p.
    void moveTo(gfx::Point p);
    // Extends the line to p (starting it there when it has no point yet).
    void lineTo(gfx::Point p);

    const std::vector<gfx::Point>& points() const { return points_; }
    bool isEmpty() const { return points_.empty(); }
    std::optional<gfx::Point> currentPoint() const;

    double lineWidth() const { return lineWidth_; }
    void setLineWidth(double width) { lineWidth_ = width; }
    static constexpr gfx::LineCap lineCap() { return gfx::LineCap::Round; }
    static constexpr gfx::LineJoin lineJoin() { return gfx::LineJoin::Round; }

    // The box of the points, without the line width; the zero rectangle for no point.
    gfx::Rect boundingBox() const;
    // Strokes the line into the context with its width, caps and joins, in the stroke colour
    // and blend mode already set there.
    void stroke(gfx::Context& context) const;

    bool operator==(const NotePath&) const = default;

private:
    std::vector<gfx::Point> points_;
    double lineWidth_ = 1;
};

}  // namespace korvane
