#pragma once
#include <compare>

namespace fnd {

// A point in time as seconds since 2001-01-01 00:00:00 UTC, the platform's reference date.
class Date {
public:
    static constexpr double kReferenceToUnix = 978307200.0;  // 2001-01-01 in Unix seconds

    constexpr Date() = default;
    constexpr explicit Date(double secondsSinceReferenceDate) : ref_(secondsSinceReferenceDate) {}

    static Date now();
    static constexpr Date fromUnix(double seconds) { return Date(seconds - kReferenceToUnix); }
    static constexpr Date distantPast() { return Date(-63114076800.0); }
    static constexpr Date distantFuture() { return Date(63113904000.0); }

    constexpr double timeIntervalSinceReferenceDate() const { return ref_; }
    constexpr double timeIntervalSince1970() const { return ref_ + kReferenceToUnix; }
    constexpr double timeIntervalSince(Date other) const { return ref_ - other.ref_; }
    double timeIntervalSinceNow() const;
    constexpr Date addingTimeInterval(double seconds) const { return Date(ref_ + seconds); }

    constexpr auto operator<=>(const Date&) const = default;

    // Tests pin "now" to a fixed value; pass nullptr to return to the system clock.
    using NowFunction = double (*)();  // returns seconds since the reference date
    static void setNowFunctionForTesting(NowFunction fn);

private:
    double ref_ = 0.0;
};

}  // namespace fnd
