/*
 * Builds one network entry from a ration dictionary. It checks the required keys, reads and
 * validates the fields, normalises the key material and ties the entry to the adapter class
 * registered for its type. Any failure yields nullptr, with the reason handed out or logged.
 */
#include "Mediator/MediatorAdNetworkConfig.h"

#include <cmath>

#include "Mediator/MediatorAdNetworkRegistry.h"
#include "Mediator/MediatorError.h"
#include "Mediator/MediatorLog.h"
#include "Mediator/MediatorValueReaders.h"
#include "fnd/Log.h"

namespace korvane {

std::shared_ptr<MediatorAdNetworkConfig> MediatorAdNetworkConfig::make(const fnd::Value& dict,
                                                                       const MediatorAdNetworkRegistry& registry,
                                                                       fnd::Error* error) {
    // Every rejection goes through here: the error is handed to the caller when it asked for one,
    // and is otherwise only logged.
    auto fail = [&](const std::string& text) -> std::shared_ptr<MediatorAdNetworkConfig> {
        fnd::Error e = MediatorError::errorWithCode(MediatorErrorConfigInvalid, text);
        if (error) *error = e;
        else MediatorLogWarn("%s", text.c_str());
        return nullptr;
    };
    // All four keys must be present before any field is read; weight and key are optional.
    if (!dict.isDictionary() || !dict.contains("type") || !dict.contains("nid") || !dict.contains("nname") ||
        !dict.contains("priority"))
        return fail("Ad network config has no network type, network id, network name, or priority");

    std::shared_ptr<MediatorAdNetworkConfig> c(new MediatorAdNetworkConfig());
    mediatorIntVal(&c->networkType_, dict.find("type"));
    if (auto s = dict["nid"].toString()) c->nid_ = *s;
    if (auto s = dict["nname"].toString()) c->networkName_ = *s;
    if (const fnd::Value* w = dict.find("weight")) mediatorDoubleVal(&c->trafficPercentage_, w);
    mediatorIntVal(&c->priority_, dict.find("priority"));

    // Reading can leave the defaults in place, so a type or priority of 0, or a nid or name that
    // toString gave nothing for, rejects the entry.
    if (c->networkType_ == 0 || !c->nid_ || !c->networkName_ || c->priority_ == 0)
        return fail("Ad network config has invalid network type, network id, network name or priority");
    // A negative, endless or absurd weight would break the weighted choice between networks.
    if (!std::isfinite(c->trafficPercentage_) || c->trafficPercentage_ < 0 || c->trafficPercentage_ > kMaxWeight)
        return fail("Ad network config has an invalid weight");

    // A dictionary key is kept whole, and a bare string becomes {"pubid": string}; any other value
    // leaves the credentials nullopt.
    if (const fnd::Value* key = dict.find("key")) {
        if (const fnd::Dictionary* d = key->dictionary()) {
            c->credentials_ = *d;
        } else if (const std::string* s = key->string()) {
            fnd::Dictionary d;
            d["pubid"] = *s;
            c->credentials_ = std::move(d);
        }
    }

    auto wrapper = registry.adapterClassFor(c->networkType_);
    // A type that no adapter registered for is refused, so every entry that is made has an adapter
    // class.
    if (!wrapper) return fail(fnd::format("Ad network type %d not supported, no adapter found", c->networkType_));
    c->adapterClass_ = wrapper->theClass();
    return c;
}

std::optional<std::string> MediatorAdNetworkConfig::pubId() const {
    if (!credentials_) return std::nullopt;
    auto it = credentials_->find("pubid");
    if (it == credentials_->end()) return std::nullopt;
    // This is toString of the stored value, so the result is nullopt when there are no
    // credentials, no pubid entry, or toString gives nothing.
    return it->second.toString();
}

std::string MediatorAdNetworkConfig::description() const {
    // Key material stays out of logs: only the names of the credentials are shown.
    std::string creds;
    if (credentials_) {
        creds = "{";
        for (const auto& kv : *credentials_) creds += kv.first + ":<redacted> ";
        creds += "}";
    } else {
        creds = "(null)";
    }
    return fnd::format("name:%s type:%d nid:%s weight:%lf priority:%d creds:%s",
                       networkName_ ? networkName_->c_str() : "(null)", networkType_,
                       nid_ ? nid_->c_str() : "(null)", trafficPercentage_, priority_, creds.c_str());
}

}  // namespace korvane
