/*
 * Holds shared pointers of any type, last in, first out; entries stay alive while they remain on
 * the stack.
 */
#pragma once
#include <memory>
#include <vector>

namespace korvane {

// A stack of objects.
class ClipBoard {
public:
    void pushObject(std::shared_ptr<void> object) { objectArray_.push_back(std::move(object)); }
    // An empty stack answers nullptr and is not treated as an error.
    std::shared_ptr<void> popObject() {
        if (objectArray_.empty()) return nullptr;
        auto last = std::move(objectArray_.back());
        objectArray_.pop_back();
        return last;
    }
    void clear() { objectArray_.clear(); }
    size_t count() const { return objectArray_.size(); }
    const std::vector<std::shared_ptr<void>>& objectArray() const { return objectArray_; }

private:
    std::vector<std::shared_ptr<void>> objectArray_;
};

}  // namespace korvane
