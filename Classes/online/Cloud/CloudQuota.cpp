#include "online/Cloud/CloudQuota.h"

namespace korvane {

namespace {
std::int64_t integerFor(const fnd::Dictionary& d, const char* key) {
    auto it = d.find(key);
    return it == d.end() ? 0 : it->second.toInteger();
}
}  // namespace

CloudQuota::CloudQuota(const fnd::Dictionary& dictionary)
    : normalConsumedBytes_(integerFor(dictionary, "normal")),
      sharedConsumedBytes_(integerFor(dictionary, "shared")),
      totalBytes_(integerFor(dictionary, "quota")) {}

void CloudQuota::encodeWithCoder(fnd::Dictionary& coder) const {
    coder["normalConsumedBytes"] = normalConsumedBytes_;
    coder["sharedConsumedBytes"] = sharedConsumedBytes_;
    coder["totalBytes"] = totalBytes_;
}

CloudQuota CloudQuota::initWithCoder(const fnd::Dictionary& coder) {
    CloudQuota quota;
    quota.normalConsumedBytes_ = integerFor(coder, "normalConsumedBytes");
    quota.sharedConsumedBytes_ = integerFor(coder, "sharedConsumedBytes");
    quota.totalBytes_ = integerFor(coder, "totalBytes");
    return quota;
}

}  // namespace korvane
