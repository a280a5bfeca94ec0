#include "engine/PDFTextProperty.h"

#include "fnd/Log.h"

namespace korvane {

std::string PDFTextProperty::description() const {
    return fnd::format("pos = (%f, %f), size = (%f, %f) vertical=%d", pos_.x, pos_.y, size_.width, size_.height,
                       vertical_ ? 1 : 0);
}

fnd::Value PDFTextProperty::dict() const {
    fnd::Dictionary d;
    // Built number by number: gcc 12 misreads a braced list of values here as read uninitialised.
    fnd::Array rect;
    rect.reserve(4);
    for (double v : {pos_.x, pos_.y, size_.width, size_.height}) rect.emplace_back(v);
    d["rect"] = fnd::Value(std::move(rect));
    d["vertical"] = fnd::Value(vertical_);
    return fnd::Value(std::move(d));
}

}  // namespace korvane
