#pragma once
#include <atomic>
#include <cstdint>

namespace pdf::detail {

// Limits shared by a page's content stream and every form content stream nested under it, so
// that hostile content (forms drawing forms many times over, decompression bombs) ends.
struct ScanBudget {
    static constexpr std::int64_t kMaxOperators = 16'000'000;
    // Loading one stream costs this many operators: it is work even when the stream is tiny.
    static constexpr std::int64_t kStreamCost = 1000;
    static constexpr std::int64_t kMaxBytes = std::int64_t(64) << 20;

    std::atomic<std::int64_t> operators{kMaxOperators};
    std::atomic<std::int64_t> bytes{kMaxBytes};
};

}  // namespace pdf::detail
