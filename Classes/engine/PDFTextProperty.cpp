#include "engine/PDFTextProperty.h"

#include "fnd/Log.h"

namespace korvane {

std::string PDFTextProperty::description() const {
    return fnd::format("pos = (%f, %f), size = (%f, %f) vertical=%d", pos_.x, pos_.y, size_.width, size_.height,
                       vertical_ ? 1 : 0);
}

fnd::Value PDFTextProperty::dict() const {
    fnd::Dictionary d;
    d["rect"] = fnd::Value(fnd::Array{fnd::Value(pos_.x), fnd::Value(pos_.y), fnd::Value(size_.width),
                                      fnd::Value(size_.height)});
    d["vertical"] = fnd::Value(vertical_);
    return fnd::Value(std::move(d));
}

}  // namespace korvane
