#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>

namespace gfx {

// A picture made smaller from its rows as they come, each result pixel the mean of the area of
// the source it covers: source rows go in one at a time, and each result row comes out as soon
// as its last source row is in, so the source is never held whole. Pixels are 4 bytes, each
// channel averaged on its own (premultiplied ARGB32 stays so). A flat colour stays exactly
// itself. One thread at a time.
class AreaMean {
public:
    // Each result side at least 1 and at most the source's.
    AreaMean(int sourceWidth, int sourceHeight, int width, int height);
    ~AreaMean();
    AreaMean(AreaMean&&) noexcept;
    AreaMean& operator=(AreaMean&&) noexcept;

    // The next source row (sourceWidth x 4 bytes). True when it finished a result row, written
    // to `out` (width x 4 bytes); that row is rowsMade() - 1.
    bool add(const std::uint8_t* source, std::uint8_t* out);
    int rowsMade() const;

private:
    struct Sums;
    std::unique_ptr<Sums> sums_;
};

}  // namespace gfx
