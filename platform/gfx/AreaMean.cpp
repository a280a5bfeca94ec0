#include "gfx/AreaMean.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace gfx {

// Rows are summed down as they come (a loop the compiler runs on vectors), and each finished row
// of sums is then summed across. In integers: a channel's sum is at most 255 x 4096 x 4096,
// within 32 bits.
struct AreaMean::Sums {
    // The source pixels each result pixel covers along a side of `from` pixels made `to`
    // (to <= from), and the share of each in the whole (4096), span shares for every result
    // pixel (those it does not cover are 0). Moved back, the first pixel of a cover near the far
    // edge leaves room for all span shares, so a loop over them never leaves the side.
    struct Covers {
        static constexpr int kWhole = 4096;

        std::vector<int> first, last;      // last: the last pixel it covers
        std::vector<std::uint16_t> share;  // span for each result pixel, from first
        int span = 0;

        Covers(int from, int to, bool movedBack) {
            // Measured in 1/to of a source pixel, result pixel i spans [i from, (i + 1) from).
            auto begin = [&](int i) { return std::int64_t(i) * from; };
            for (int i = 0; i < to; ++i) span = std::max(span, int((begin(i + 1) - 1) / to - begin(i) / to + 1));
            first.resize(std::size_t(to));
            last.resize(std::size_t(to));
            share.assign(std::size_t(to) * std::size_t(span), 0);
            for (int i = 0; i < to; ++i) {
                const int covered = int(begin(i) / to);
                const int start = movedBack ? std::max(0, std::min(covered, from - span)) : covered;
                first[std::size_t(i)] = start;
                last[std::size_t(i)] = int((begin(i + 1) - 1) / to);
                std::uint16_t* s = &share[std::size_t(i) * std::size_t(span)];
                int sum = 0, largest = covered - start;
                for (int j = covered; j <= last[std::size_t(i)]; ++j) {
                    const std::int64_t part =
                        std::min(begin(i + 1), std::int64_t(j + 1) * to) - std::max(begin(i), std::int64_t(j) * to);
                    const int k = j - start;
                    s[k] = std::uint16_t((part * kWhole + from / 2) / from);
                    sum += s[k];
                    if (s[k] > s[largest]) largest = k;
                }
                // The shares add up to exactly the whole, so a flat colour stays exactly itself.
                s[largest] = std::uint16_t(s[largest] + kWhole - sum);
            }
        }

        std::uint32_t shareOf(int i, int pixel) const {
            return share[std::size_t(i) * std::size_t(span) + std::size_t(pixel - first[std::size_t(i)])];
        }
    };

    Sums(int sourceWidth, int sourceHeight, int w, int h)
        : sourceBytes(std::size_t(sourceWidth) * 4), width(w), down(sourceHeight, h, false),
          across(sourceWidth, w, true) {
        sums[0].assign(sourceBytes, 0);
        sums[1].assign(sourceBytes, 0);
    }

    void accumulate(std::uint32_t* to, const std::uint8_t* row, std::uint32_t share) const {
        for (std::size_t i = 0; i < sourceBytes; ++i) to[i] += share * row[i];
    }

    // One result row from a row of sums down; N source pixels a result pixel (0: the span).
    // Two channels' sums go in one 64-bit word: neither can carry into the other.
    template <int N>
    void sumAcross(const std::uint32_t* from, std::uint8_t* dst) const {
        const int count = N ? N : across.span;
        const std::uint16_t* share = across.share.data();
        constexpr std::uint64_t kHalf = (std::uint64_t(1) << 23) * 0x100000001u;  // rounding, both halves
        for (int x = 0; x < width; ++x, dst += 4, share += count) {
            const std::uint32_t* p = from + std::size_t(across.first[std::size_t(x)]) * 4;
            std::uint64_t low = kHalf, high = kHalf;
            for (int k = 0; k < count; ++k, p += 4) {
                std::uint64_t pair[2];
                std::memcpy(pair, p, sizeof pair);
                low += share[k] * pair[0];
                high += share[k] * pair[1];
            }
            const std::uint64_t bytes[2] = {low >> 24 & 0xFF000000FFu, high >> 24 & 0xFF000000FFu};
            std::uint32_t channels[4];
            std::memcpy(channels, bytes, sizeof channels);
            for (int ch = 0; ch < 4; ++ch) dst[ch] = std::uint8_t(channels[ch]);
        }
    }

    std::size_t sourceBytes;
    int width;
    Covers down, across;
    std::vector<std::uint32_t> sums[2];
    int next = 0, done = 0, current = 0;
};

AreaMean::AreaMean(int sourceWidth, int sourceHeight, int width, int height)
    : sums_(std::make_unique<Sums>(sourceWidth, sourceHeight, width, height)) {}

AreaMean::~AreaMean() = default;
AreaMean::AreaMean(AreaMean&&) noexcept = default;
AreaMean& AreaMean::operator=(AreaMean&&) noexcept = default;

int AreaMean::rowsMade() const { return sums_->done; }

bool AreaMean::add(const std::uint8_t* source, std::uint8_t* out) {
    Sums& s = *sums_;
    if (std::size_t(s.done) >= s.down.first.size()) return false;  // every result row is made
    const int y = s.next++, row = s.done;
    s.accumulate(s.sums[s.current].data(), source, s.down.shareOf(row, y));
    if (y != s.down.last[std::size_t(row)]) return false;
    // The row's lower part, when it is split, belongs to the next result row.
    if (std::size_t(row) + 1 < s.down.first.size() && s.down.first[std::size_t(row) + 1] == y)
        s.accumulate(s.sums[1 - s.current].data(), source, s.down.shareOf(row + 1, y));
    const std::uint32_t* sums = s.sums[s.current].data();
    switch (s.across.span) {
        case 1: s.sumAcross<1>(sums, out); break;
        case 2: s.sumAcross<2>(sums, out); break;
        case 3: s.sumAcross<3>(sums, out); break;
        case 4: s.sumAcross<4>(sums, out); break;
        default: s.sumAcross<0>(sums, out); break;
    }
    std::fill(s.sums[s.current].begin(), s.sums[s.current].end(), 0u);
    s.current = 1 - s.current;
    ++s.done;
    return true;
}

}  // namespace gfx
