#pragma once
#include <optional>
#include <string>

#include "fnd/Value.h"
#include "online/Cloud/CloudQuota.h"

namespace korvane {

// The signed-in Cloud account.
class CloudAccountInfo {
public:
    CloudAccountInfo() = default;
    // From the service's account object: "country", "display_name", "quota_info" (an object),
    // "uid" (a number, kept as its decimal text) and "referral_link". Missing keys, and values of
    // the wrong kind, give nil (a zero quota for "quota_info").
    explicit CloudAccountInfo(const fnd::Dictionary& dictionary);

    // Archive form under "country", "displayName", "quota" (the quota's own archive form),
    // "userId" and "referralLink"; nil fields are left out.
    void encodeWithCoder(fnd::Dictionary& coder) const;
    static CloudAccountInfo initWithCoder(const fnd::Dictionary& coder);

    const std::optional<std::string>& country() const { return country_; }
    const std::optional<std::string>& displayName() const { return displayName_; }
    const CloudQuota& quota() const { return quota_; }
    const std::optional<std::string>& userId() const { return userId_; }
    const std::optional<std::string>& referralLink() const { return referralLink_; }

    bool operator==(const CloudAccountInfo&) const = default;

private:
    std::optional<std::string> country_;
    std::optional<std::string> displayName_;
    CloudQuota quota_;
    std::optional<std::string> userId_;
    std::optional<std::string> referralLink_;
};

}  // namespace korvane
