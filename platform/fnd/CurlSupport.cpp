// URL loading's side of the network engine's module: loaded on the first call, from any thread.
#include "fnd/CurlSupport.h"

#include "fnd/Log.h"
#include "fnd/Module.h"

namespace fnd::detail {

namespace {

struct CurlLoad {
    const CurlCalls* calls = nullptr;
    std::string whyNot;
};

CurlLoad loadCurl() {
    CurlLoad load;
    static auto* module = new Module(kNetEngineModuleFile);  // loaded for the whole process
    auto entry = reinterpret_cast<NetEngineCallsEntry>(module->symbol(kNetEngineCallsEntry, &load.whyNot));
    if (entry) load.calls = entry(&load.whyNot);
    if (!load.calls) logLine("URL loading: no network engine: " + load.whyNot);
    return load;
}

}  // namespace

const CurlCalls* curlCalls(std::string* whyNot) {
    static const CurlLoad load = loadCurl();  // once, whichever thread comes first
    if (!load.calls && whyNot) *whyNot = load.whyNot;
    return load.calls;
}

}  // namespace fnd::detail
