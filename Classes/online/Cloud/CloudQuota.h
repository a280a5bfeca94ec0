#pragma once
#include <cstdint>

#include "fnd/Value.h"

namespace korvane {

// The storage use of a Cloud account, in bytes.
class CloudQuota {
public:
    CloudQuota() = default;
    // From the service's "quota_info" object: "normal", "shared", "quota". Missing keys give 0.
    explicit CloudQuota(const fnd::Dictionary& dictionary);

    std::int64_t totalConsumedBytes() const { return normalConsumedBytes_ + sharedConsumedBytes_; }

    // Archive form under "normalConsumedBytes", "sharedConsumedBytes" and "totalBytes".
    void encodeWithCoder(fnd::Dictionary& coder) const;
    static CloudQuota initWithCoder(const fnd::Dictionary& coder);

    std::int64_t normalConsumedBytes() const { return normalConsumedBytes_; }
    std::int64_t sharedConsumedBytes() const { return sharedConsumedBytes_; }
    std::int64_t totalBytes() const { return totalBytes_; }

    bool operator==(const CloudQuota&) const = default;

private:
    std::int64_t normalConsumedBytes_ = 0;
    std::int64_t sharedConsumedBytes_ = 0;
    std::int64_t totalBytes_ = 0;
};

}  // namespace korvane
