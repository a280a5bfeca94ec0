/*
 * Keeps one process-wide counter per work step: count adds one and total reads the value. Both use
 * relaxed atomics, so totals are exact counts but set no ordering on other memory.
 */
#include "core/WorkTally.h"

#include <array>
#include <atomic>

namespace korvane {

namespace {

std::array<std::atomic<std::uint64_t>, WorkTally::kStepCount>& workTallies() {
    static std::array<std::atomic<std::uint64_t>, WorkTally::kStepCount> tallies{};
    return tallies;
}

}  // namespace

// step indexes the array directly and must be below kStepCount.
void WorkTally::count(Step step) { workTallies()[step].fetch_add(1, std::memory_order_relaxed); }

std::uint64_t WorkTally::total(Step step) { return workTallies()[step].load(std::memory_order_relaxed); }

}  // namespace korvane
