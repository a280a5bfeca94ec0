/*
 * Keeps observer entries in one list under a mutex and delivers each posted notification to the
 * entries whose name and sender filters match. post copies the matching entries out under the lock
 * and calls them after releasing it, so an observer may post, add or remove without deadlocking.
 * The atomic removed flag on each entry lets a removal made during a delivery stop calls that have
 * not begun yet.
 */
#include "fnd/NotificationCenter.h"

#include <atomic>
#include <exception>

#include "fnd/Log.h"

namespace fnd {

struct NotificationCenter::Entry {
    Token token;
    std::string name;
    const void* object;
    Observer observer;
    // Set under the lock when the entry leaves the list and read by post without the lock, hence
    // atomic.
    std::atomic<bool> removed{false};
};

NotificationCenter::NotificationCenter() = default;
NotificationCenter::~NotificationCenter() = default;

NotificationCenter& NotificationCenter::defaultCenter() {
    static NotificationCenter* center = new NotificationCenter;  // alive until exit
    return *center;
}

NotificationCenter::Token NotificationCenter::addObserver(std::string name, const void* object,
                                                          Observer observer) {
    auto entry = std::make_shared<Entry>();
    entry->name = std::move(name);
    entry->object = object;
    entry->observer = std::move(observer);
    std::lock_guard lock(mutex_);
    // Tokens count up from 1 under the lock, so each one is distinct and none is 0.
    entry->token = nextToken_++;
    entries_.push_back(entry);
    return entry->token;
}

void NotificationCenter::removeObserver(Token token) {
    std::shared_ptr<Entry> gone;  // its observer dies here, outside the lock
    std::lock_guard lock(mutex_);
    for (auto it = entries_.begin(); it != entries_.end(); ++it) {
        if ((*it)->token == token) {
            gone = std::move(*it);
            gone->removed.store(true);
            entries_.erase(it);
            break;
        }
    }
}

void NotificationCenter::post(std::string name, const void* object, Dictionary userInfo) {
    Notification n{std::move(name), object, std::move(userInfo)};
    std::vector<std::shared_ptr<Entry>> targets;
    {
        std::lock_guard lock(mutex_);
        for (const auto& e : entries_) {
            if (!e->name.empty() && e->name != n.name) continue;
            if (e->object && e->object != n.object) continue;
            targets.push_back(e);
        }
    }
    for (const auto& e : targets) {
        // Skips an entry removed after the snapshot was taken, for example by an earlier observer
        // in this same delivery.
        if (e->removed.load()) continue;
        try {
            e->observer(n);
        } catch (const std::exception& ex) {
            logLine(format("NotificationCenter: an observer of \"%s\" threw: %s", n.name.c_str(), ex.what()));
        } catch (...) {
            logLine(format("NotificationCenter: an observer of \"%s\" threw", n.name.c_str()));
        }
    }
}

}  // namespace fnd
