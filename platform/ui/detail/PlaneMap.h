#pragma once
#include <optional>

#include "gfx/Geometry.h"

namespace ui::detail {

// A projective map of the plane, for row vectors [x y 1] * m: where a layer's flat plane lands
// in its superlayer's once its 3D transform (perspective included) is applied and z dropped, as
// the compositor flattens each layer into its superlayer.
struct PlaneMap {
    double m[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};

    static PlaneMap flatten(const gfx::Transform3D& t);
    // This map, then `next`.
    PlaneMap then(const PlaneMap& next) const;
    std::optional<PlaneMap> inverted() const;
    bool isAffine() const;
    gfx::AffineTransform affine() const;  // meaningful when isAffine()
    // The point mapped; nothing for one that lands at or behind the eye.
    std::optional<gfx::Point> apply(const gfx::Point& p) const;
};

}  // namespace ui::detail
