#pragma once
#include <cstdint>

namespace korvane {

// Tallies of the steps on a book's way from a tap to its pages that cost file reads: the
// password lock's check of a path, the count of a document's pages, the listing of an archive's
// pages, the check of a page's cache file and the read of a PDF's named destinations. Tests read
// them to keep each step to once per open (or per page); a step costs one relaxed atomic
// increment. Any thread.
class WorkTally {
public:
    enum Step : int { kLockCheck = 0, kPageCount, kArchiveListing, kCacheFileCheck, kNameTreeRead, kStepCount };

    static void count(Step step);
    // Steps counted since the process started.
    static std::uint64_t total(Step step);
};

}  // namespace korvane
