#pragma once
#include <cstdint>

namespace korvane {

// One code-space range of a CMap: codes from minValue to maxValue, compared unsigned.
struct RangeMinMax {
    std::uint32_t minValue = 0;
    std::uint32_t maxValue = 0;

    static RangeMinMax rangeMinMaxWithMinValue(std::uint32_t minValue, std::uint32_t maxValue) {
        return RangeMinMax{minValue, maxValue};
    }
    bool contains(std::uint32_t code) const { return minValue <= code && code <= maxValue; }
    bool operator==(const RangeMinMax&) const = default;
};

}  // namespace korvane
