#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "fnd/Value.h"

namespace fnd {

struct Notification {
    std::string name;
    const void* object = nullptr;  // the sender, compared by address only
    Dictionary userInfo;
};

// Named notifications, delivered synchronously on the posting thread to the observers that
// match, in the order they were added. Thread-safe. During a delivery observers may post, add
// and remove observers: an observer removed on the delivering thread is not called afterwards,
// one added is called from the next post on. (A removal on another thread cannot stop a call
// that has already begun.)
class NotificationCenter {
public:
    using Token = std::uint64_t;
    using Observer = std::function<void(const Notification&)>;

    NotificationCenter();
    ~NotificationCenter();
    NotificationCenter(const NotificationCenter&) = delete;
    NotificationCenter& operator=(const NotificationCenter&) = delete;

    static NotificationCenter& defaultCenter();

    // `name` empty: every name; `object` nullptr: any sender. Returns a token, never 0.
    Token addObserver(std::string name, const void* object, Observer observer);
    void removeObserver(Token token);  // unknown tokens are ignored
    void post(std::string name, const void* object = nullptr, Dictionary userInfo = {});

private:
    struct Entry;
    std::mutex mutex_;
    std::vector<std::shared_ptr<Entry>> entries_;
    Token nextToken_ = 1;
};

}  // namespace fnd
