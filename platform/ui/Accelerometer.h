#pragma once
#include <functional>
#include <memory>
#include <vector>

namespace ui {

// One sample of the device's acceleration, in g along the device's axes, stamped with the
// seconds of the run loop's clock at which it was taken.
struct Acceleration {
    double x = 0, y = 0, z = 0;
    double timestamp = 0;
};

// The device's accelerometer. The platform had one delegate slot that every client fought
// over; here it is a hub: each client registers its own listener with the interval it wants
// and keeps the registration for as long as it listens. There is no sensor on this machine:
// samples come only from accelerate() (the host or a test). Main thread only.
class Accelerometer {
public:
    static Accelerometer& sharedAccelerometer();

    using Listener = std::function<void(const Acceleration&)>;

    // Ends its listener's samples when reset or destroyed (also from inside a delivery).
    class Registration {
    public:
        Registration() = default;
        Registration(Registration&&) noexcept = default;
        Registration& operator=(Registration&& other) noexcept;
        Registration(const Registration&) = delete;
        Registration& operator=(const Registration&) = delete;
        ~Registration() { reset(); }
        void reset();
        explicit operator bool() const { return entry_ != nullptr; }

    private:
        friend class Accelerometer;
        struct Entry;
        explicit Registration(std::shared_ptr<Entry> e) : entry_(std::move(e)) {}
        std::shared_ptr<Entry> entry_;
    };

    // The listener hears at most one sample per updateInterval seconds (by the samples'
    // timestamps); an interval of 0 or less hears every sample.
    [[nodiscard]] Registration addListener(Listener listener, double updateInterval);

    // The shortest interval any listener asked for (what a sensor should sample at); 0 with
    // no listener.
    double updateInterval() const;
    std::size_t listenerCount() const;

    // A new sample: handed to each listener whose interval has passed since its last one.
    // Listeners added during the delivery hear the next sample.
    void accelerate(const Acceleration& a);

private:
    Accelerometer() = default;
    void remove(const Registration::Entry* e);
    std::vector<std::shared_ptr<Registration::Entry>> entries_;
};

}  // namespace ui
