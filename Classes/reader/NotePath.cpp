/*
 * Keeps a stroke's points: moveTo throws away any earlier points and starts over, lineTo appends,
 * and stroke replays the points as one path into a graphics context.
 */
#include "reader/NotePath.h"

#include <algorithm>

namespace korvane {

void NotePath::moveTo(gfx::Point p) {
    // Clearing first means a second moveTo restarts the whole line rather than opening a sub-path.
    points_.clear();
    points_.push_back(p);
}

void NotePath::lineTo(gfx::Point p) { points_.push_back(p); }

std::optional<gfx::Point> NotePath::currentPoint() const {
    if (points_.empty()) return std::nullopt;
    return points_.back();
}

gfx::Rect NotePath::boundingBox() const {
    if (points_.empty()) return gfx::Rect::zero();
    // Seeded from the first point, so a lone point gives a zero-size box at that point; points
    // (2,5) and (8,1) give origin (2,1), size 6 by 4.
    double minX = points_[0].x, maxX = minX, minY = points_[0].y, maxY = minY;
    for (const gfx::Point& p : points_) {
        minX = std::min(minX, p.x);
        maxX = std::max(maxX, p.x);
        minY = std::min(minY, p.y);
        maxY = std::max(maxY, p.y);
    }
    return gfx::Rect(minX, minY, maxX - minX, maxY - minY);
}

void NotePath::stroke(gfx::Context& context) const {
    if (points_.empty()) return;
    context.beginPath();
    context.moveTo(points_[0].x, points_[0].y);
    // A lone point still needs a segment for the round cap to draw a dot.
    if (points_.size() == 1) context.lineTo(points_[0].x, points_[0].y);
    for (size_t i = 1; i < points_.size(); ++i) context.lineTo(points_[i].x, points_[i].y);
    context.setLineWidth(lineWidth_);
    context.setLineCap(lineCap());
    context.setLineJoin(lineJoin());
    context.strokePath();
}

}  // namespace korvane
