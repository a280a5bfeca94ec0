#include "ui/Accelerometer.h"

#include <algorithm>

namespace ui {

struct Accelerometer::Registration::Entry {
    Listener listener;
    double interval = 0;
    double lastTimestamp = 0;
    bool heard = false;
    bool active = true;
};

Accelerometer& Accelerometer::sharedAccelerometer() {
    // Never destroyed: registrations held by other statics may end after it would be.
    static Accelerometer* a = new Accelerometer;
    return *a;
}

Accelerometer::Registration& Accelerometer::Registration::operator=(Registration&& other) noexcept {
    if (this != &other) {
        reset();
        entry_ = std::move(other.entry_);
    }
    return *this;
}

void Accelerometer::Registration::reset() {
    if (!entry_) return;
    entry_->active = false;
    Accelerometer::sharedAccelerometer().remove(entry_.get());
    entry_.reset();
}

Accelerometer::Registration Accelerometer::addListener(Listener listener, double updateInterval) {
    auto e = std::make_shared<Registration::Entry>();
    e->listener = std::move(listener);
    e->interval = updateInterval > 0 ? updateInterval : 0;
    entries_.push_back(e);
    return Registration(std::move(e));
}

void Accelerometer::remove(const Registration::Entry* e) {
    std::erase_if(entries_, [e](const auto& p) { return p.get() == e; });
}

double Accelerometer::updateInterval() const {
    if (entries_.empty()) return 0;
    double shortest = entries_.front()->interval;
    for (const auto& e : entries_) shortest = std::min(shortest, e->interval);
    return shortest;
}

std::size_t Accelerometer::listenerCount() const { return entries_.size(); }

void Accelerometer::accelerate(const Acceleration& a) {
    // A listener may end its own or another's registration while it hears the sample.
    auto entries = entries_;
    for (const auto& e : entries) {
        if (!e->active) continue;
        // A microsecond of slack, so that samples taken at the interval are not missed by rounding.
        if (e->heard && a.timestamp - e->lastTimestamp < e->interval - 1e-6) continue;
        e->heard = true;
        e->lastTimestamp = a.timestamp;
        if (e->listener) e->listener(a);
    }
}

}  // namespace ui
