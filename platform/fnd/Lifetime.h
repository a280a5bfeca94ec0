#pragma once
#include <memory>
#include <optional>
#include <type_traits>

namespace fnd {

// Lets others hold an object weakly whatever owns it (a shared pointer, a member, the stack):
// they keep lifetime() and skip the object once it has expired. Inherit virtually, so that an
// object with several such bases has one lifetime. A copy is a new object with its own.
class Lifetime {
public:
    Lifetime() = default;
    Lifetime(const Lifetime&) {}
    Lifetime& operator=(const Lifetime&) { return *this; }
    std::weak_ptr<const void> lifetime() const { return alive_; }

protected:
    ~Lifetime() = default;

private:
    std::shared_ptr<const char> alive_ = std::make_shared<const char>('\0');
};

// A weak handle on an object when it has one: its Lifetime, else the shared ownership it is
// under (enable_shared_from_this). Nothing for an object that can only be held raw.
template <class T>
std::optional<std::weak_ptr<const void>> weakHandle(const T* p) {
    if (!p) return std::nullopt;
    if constexpr (std::is_base_of_v<Lifetime, T>) {
        return p->lifetime();
    } else if constexpr (requires { p->weak_from_this(); }) {
        auto w = p->weak_from_this();
        if (w.expired()) return std::nullopt;
        return std::weak_ptr<const void>(w);
    } else {
        return std::nullopt;
    }
}

}  // namespace fnd
