/*
 * Holds the arithmetic of the page-turn transitions. Given an animation code and progress t, each
 * placement function returns anchor, position and rotation, or opacity and position, or nothing
 * for a code it does not know. The transition classes call these from calcAnimation and apply the
 * result to their own layer. The three mapping functions at the end turn a turn's direction and
 * the book's layout into those codes, and no function keeps state.
 */
#include "reader/PageTransitionGeometry.h"

#include <algorithm>
#include <cmath>

namespace korvane {

namespace {
constexpr double kPi = 3.14159265358979323846;
const RotationAxis kAboutY{0, 1, 0};
const RotationAxis kAboutX{-1, 0, 0};

// Linear interpolation: t = 0 gives from and t = 1 gives to, so mix(1, 0, 0.25) = 0.75.
double mix(double from, double to, double t) { return from * (1 - t) + to * t; }
}  // namespace

gfx::Transform3D FlipPlacement::transform() const {
    return gfx::Transform3D::makeRotation(angle, axis.x, axis.y, axis.z);
}

std::optional<FlipPlacement> flipSinglePagePlacement(int code, float t, const gfx::Rect& frame) {
    const double x = frame.origin.x, y = frame.origin.y, w = frame.size.width;
    const double quarter = kPi / 2;
    // Each code anchors the layer at its hinge edge and puts that anchor on the same edge of the
    // frame, so the layer stays over the view while it rotates. The angle is a quarter turn: code
    // 0 runs from −π/2 (edge-on) at t = 0 to 0 (flat) at t = 1, and code 1 runs the reverse.
    FlipPlacement p;
    switch (code) {
        case 0: p = {{0, 0}, {x, y}, kAboutY, t * quarter - quarter}; break;
        case 1: p = {{0, 0}, {x, y}, kAboutY, -t * quarter}; break;
        case 2: p = {{1, 0}, {x + w, y}, kAboutY, t * quarter}; break;
        case 3: p = {{1, 0}, {x + w, y}, kAboutY, quarter - t * quarter}; break;
        case 4: p = {{0, 0}, {x, y}, kAboutX, t * quarter - quarter}; break;
        case 5: p = {{0, 0}, {x, y}, kAboutX, -t * quarter}; break;
        default: return std::nullopt;
    }
    return p;
}

std::optional<FlipPlacement> flipDoublePagePlacement(int code, float t, gfx::Size hostSize, const gfx::Rect& frontFrame,
                                                     const gfx::Rect& backFrame) {
    if (code < 0 || code > 3) return std::nullopt;
    // Codes 0 and 2 turn by +π·t, and codes 1 and 3 by −π·t, a half turn in all.
    const double a = (code == 0 || code == 2) ? kPi * t : -kPi * t;
    const double spineX = hostSize.width / 2, spineY = hostSize.height / 2;
    // From t = 0.5 the angle gains π and the anchor moves to the opposite edge. At t = 1 the layer
    // therefore lies flat (2π) on the other side of the spine rather than turned over. For
    // example, code 0 at t = 0.75 gives a = 0.75π and an angle of 1.75π.
    const bool back = t >= 0.5f;
    FlipPlacement p;
    p.back = back;
    p.angle = back ? a + kPi : a;
    switch (code) {
        case 0:
            p.axis = kAboutY;
            // Anchor (1,0) at spineX makes the front hang left of the spine by its right edge,
            // while the back hangs right of it by its left edge. Code 1 is the mirror image.
            p.anchorPoint = back ? gfx::Point(0, 0) : gfx::Point(1, 0);
            p.position = gfx::Point(spineX, back ? backFrame.origin.y : frontFrame.origin.y);
            break;
        case 1:
            p.axis = kAboutY;
            p.anchorPoint = back ? gfx::Point(1, 0) : gfx::Point(0, 0);
            p.position = gfx::Point(spineX, back ? backFrame.origin.y : frontFrame.origin.y);
            break;
        case 2:
            // For stacked pages, anchor (0,1) puts the front's bottom edge on the spine so it sits
            // above, and the back hangs below from its top edge.
            p.axis = kAboutX;
            p.anchorPoint = back ? gfx::Point(0, 0) : gfx::Point(0, 1);
            p.position = gfx::Point(back ? backFrame.origin.x : frontFrame.origin.x, spineY);
            break;
        default:
            p.axis = kAboutX;
            p.anchorPoint = back ? gfx::Point(0, 1) : gfx::Point(0, 0);
            p.position = gfx::Point(frontFrame.origin.x, spineY);
            break;
    }
    return p;
}

gfx::Point restingCenter(const gfx::Rect& frame) {
    return gfx::Point(frame.origin.x + frame.size.width / 2, frame.origin.y + frame.size.height / 2);
}

// The container always starts at the origin. For example, (0,0,512,768) and (512,0,512,768) give
// (0,0,1024,768).
gfx::Rect spreadContainerFrame(const gfx::Rect& first, const gfx::Rect& second) {
    const double right = std::max(first.origin.x + first.size.width, second.origin.x + second.size.width);
    const double bottom = std::max(first.origin.y + first.size.height, second.origin.y + second.size.height);
    return gfx::Rect(0, 0, right, bottom);
}

gfx::Point spreadRestingCenter(const gfx::Rect& first, const gfx::Rect& second) {
    const gfx::Rect c = spreadContainerFrame(first, second);
    // The casts drop fractions: a right edge of 1023 and a bottom of 768 give (511, 384).
    return gfx::Point(static_cast<long>(c.size.width) / 2, static_cast<long>(c.size.height) / 2);
}

std::optional<FadePlacement> fadePlacement(int code, float t, gfx::Point rest, double minOpacity, double maxOpacity) {
    double from, to;
    // With min 0 and max 1, code 0 at t = 0.25 gives opacity 0.75.
    switch (code) {
        case 0:
        case 1:
        case 4: from = maxOpacity, to = minOpacity; break;
        case 2:
        case 3:
        case 5: from = minOpacity, to = maxOpacity; break;
        default: return std::nullopt;
    }
    return FadePlacement{mix(from, to, t), rest};
}

std::optional<FadePlacement> slidePlacement(int code, float t, gfx::Point rest, gfx::Size hostSize, double minOpacity,
                                            double maxOpacity) {
    const double w = hostSize.width, h = hostSize.height;
    gfx::Point from = rest, to = rest;
    // For example, code 0 with a rest at (160,240) and a host 320 wide gives x = 160 + 0.5·320 =
    // 320 at t = 0.5.
    switch (code) {
        case 0: to.x += w; break;
        case 1: to.x -= w; break;
        case 2: from.x += w; break;
        case 3: from.x -= w; break;
        case 4: to.y += h; break;
        case 5: from.y -= h; break;
        default: return std::nullopt;
    }
    // Every code accepted above is also a fade code, so this always holds a value. Leaving codes
    // fade out and arriving codes fade in.
    auto fade = fadePlacement(code, t, rest, minOpacity, maxOpacity);
    fade->position = gfx::Point(mix(from.x, to.x, t), mix(from.y, to.y, t));
    return fade;
}

// A vertical layout takes precedence over pageDirection, and any pageDirection other than 1 is
// treated as left to right.
int flipSinglePageAnimation(bool forward, int pageDirection, bool vertical) {
    if (vertical) return forward ? 5 : 4;
    if (pageDirection == 1) return forward ? 2 : 3;
    return forward ? 1 : 0;
}

int flipDoublePageAnimation(bool forward, int pageDirection, bool vertical) {
    if (vertical) return forward ? 3 : 2;
    if (pageDirection == 1) return forward ? 0 : 1;
    return forward ? 1 : 0;
}

// Never returns 4 or 5, because the function takes no vertical flag.
int fadeSlidePageAnimation(bool forward, int pageDirection) {
    if (pageDirection == 1) return forward ? 0 : 2;
    return forward ? 1 : 3;
}

}  // namespace korvane
