/*
 * Reads a CloudQuota from the service's three byte counts and archives them under longer names.
 * The service form and the archive form use different keys, so each must be read back by its own
 * function.
 */
#include "online/Cloud/CloudQuota.h"

#include "online/Cloud/CloudValues.h"

namespace korvane {

// Only these three keys are read; any other keys in the object are ignored.
CloudQuota::CloudQuota(const fnd::Dictionary& dictionary)
    : normalConsumedBytes_(cloudIntegerFor(dictionary, "normal")),
      sharedConsumedBytes_(cloudIntegerFor(dictionary, "shared")),
      totalBytes_(cloudIntegerFor(dictionary, "quota")) {}

void CloudQuota::encodeWithCoder(fnd::Dictionary& coder) const {
    coder["normalConsumedBytes"] = normalConsumedBytes_;
    coder["sharedConsumedBytes"] = sharedConsumedBytes_;
    coder["totalBytes"] = totalBytes_;
}

// Reads back exactly the keys that encodeWithCoder writes.
CloudQuota CloudQuota::initWithCoder(const fnd::Dictionary& coder) {
    CloudQuota quota;
    quota.normalConsumedBytes_ = cloudIntegerFor(coder, "normalConsumedBytes");
    quota.sharedConsumedBytes_ = cloudIntegerFor(coder, "sharedConsumedBytes");
    quota.totalBytes_ = cloudIntegerFor(coder, "totalBytes");
    return quota;
}

}  // namespace korvane
