#include "json/TreeJsonWriter.h"

#include "json/JsonText.h"

namespace korvane {

namespace {

// A proxy that stands for itself (directly or through a few others) would never end.
constexpr unsigned kProxyChainLimit = 64;

}  // namespace

// Every failure is added to the trace; objects are written as their proxies.
struct TreeJsonWriter::Host {
    using Writer = JsonTextWriter<TreeJsonValue, Host>;
    TreeJsonWriter& writer;
    bool enterNesting() { return writer.enterNesting(); }
    void leaveNesting() { writer.leaveNesting(); }
    unsigned depth() const { return writer.depth_; }
    void fail(int code, const std::string& message) { writer.addErrorWithCode(static_cast<unsigned>(code), message); }
    void wrap(int code, const std::string& message) { fail(code, message); }
    std::optional<bool> writeObject(const TreeJsonValue& value, std::string& into, Writer& text) {
        const auto& obj = *value.object();
        std::optional<TreeJsonValue> proxy;
        if (obj && writer.proxyChain_ < kProxyChainLimit) proxy = obj->proxyForJson();
        if (!proxy) return std::nullopt;
        // The proxy is written in the object's place; its failure is its own.
        ++writer.proxyChain_;
        const bool ok = text.appendValue(*proxy, into);
        --writer.proxyChain_;
        return ok;
    }
};

std::optional<std::string> TreeJsonWriter::stringWithObject(const TreeJsonValue& value) {
    if (value.isDictionary() || value.isArray()) return stringWithFragment(value);
    if (const auto* obj = value.object(); obj && *obj && proxyChain_ < kProxyChainLimit) {
        if (auto proxy = (*obj)->proxyForJson()) {
            ++proxyChain_;
            auto out = stringWithObject(*proxy);
            --proxyChain_;
            return out;
        }
    }
    clearErrorTrace();
    addErrorWithCode(4, "Not valid type for JSON");
    return std::nullopt;
}

std::optional<std::string> TreeJsonWriter::stringWithFragment(const TreeJsonValue& value) {
    clearErrorTrace();
    depth_ = 0;
    std::string out;
    out.reserve(128);
    const unsigned savedChain = proxyChain_;
    Host host{*this};
    const bool ok = JsonTextWriter<TreeJsonValue, Host>(host, humanReadable_, sortKeys_).appendValue(value, out);
    proxyChain_ = savedChain;
    if (!ok) return std::nullopt;
    return out;
}

}  // namespace korvane
