#pragma once
#include <memory>
#include <utility>

namespace fnd {

// A value held on the heap that copies deeply: lets a variant hold containers of the type that
// holds the variant (a tree of values) and still copy like a value.
template <class T>
struct DeepBox {
    std::unique_ptr<T> p;
    DeepBox() : p(std::make_unique<T>()) {}
    explicit DeepBox(T t) : p(std::make_unique<T>(std::move(t))) {}
    DeepBox(const DeepBox& o) : p(std::make_unique<T>(*o.p)) {}
    DeepBox(DeepBox&&) noexcept = default;
    DeepBox& operator=(const DeepBox& o) {
        p = std::make_unique<T>(*o.p);
        return *this;
    }
    DeepBox& operator=(DeepBox&&) noexcept = default;
};

}  // namespace fnd
