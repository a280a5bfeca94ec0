#pragma once
#include <memory>
#include <vector>

namespace korvane {

class AsyncImageView;

// A free list of small (10 x 10) asynchronous image views made up front. Main thread only.
class AsyncImageViewPool {
public:
    explicit AsyncImageViewPool(int number);

    // The last free view, or null when none is left.
    std::shared_ptr<AsyncImageView> alloc();
    // Puts a view back on the free list.
    void free(std::shared_ptr<AsyncImageView> view);
    std::size_t numberOfFreeViews() const { return free_.size(); }

private:
    std::vector<std::shared_ptr<AsyncImageView>> free_;
};

}  // namespace korvane
