#pragma once
#include <utility>

#include "fnd/Value.h"

namespace korvane {

// Ready-made JSON bytes, which the serializer hands on unchanged.
class PlainSerializedJSONData {
public:
    explicit PlainSerializedJSONData(fnd::Data data) : data_(std::move(data)) {}
    const fnd::Data& data() const { return data_; }

private:
    fnd::Data data_;
};

}  // namespace korvane
