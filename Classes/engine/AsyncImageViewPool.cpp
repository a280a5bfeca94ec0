/*
 * Hands out the views made in the constructor from the back of a vector, so the last one freed
 * goes out first. free takes any non-null view, so the list can grow beyond the starting number.
 */
#include "engine/AsyncImageViewPool.h"

#include "engine/AsyncImageView.h"

namespace korvane {

AsyncImageViewPool::AsyncImageViewPool(int number) {
    for (int i = 0; i < number; ++i) free_.push_back(std::make_shared<AsyncImageView>(gfx::Rect(0, 0, 10, 10)));
}

std::shared_ptr<AsyncImageView> AsyncImageViewPool::alloc() {
    if (free_.empty()) return nullptr;
    std::shared_ptr<AsyncImageView> view = std::move(free_.back());
    free_.pop_back();
    return view;
}

void AsyncImageViewPool::free(std::shared_ptr<AsyncImageView> view) {
    if (view) free_.push_back(std::move(view));
}

}  // namespace korvane
