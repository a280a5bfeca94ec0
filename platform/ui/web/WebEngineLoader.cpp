// WebEngine::create and isAvailable on the program's side: they load the engine's module
// (libkv_webengine.so) on first use and call its entry points. Nothing of the engine's libraries
// is mapped before that.
#include "fnd/Module.h"
#include "ui/web/WebEngine.h"

namespace ui::web {
namespace {

fnd::Module& engineModule() {
    static auto* module = new fnd::Module(kWebEngineModuleFile);  // loaded for the whole process
    return *module;
}

template <class Entry>
Entry entry(const char* name, std::string* whyNot) {
    return reinterpret_cast<Entry>(engineModule().symbol(name, whyNot));
}

}  // namespace

bool WebEngine::isModuleLoadable(std::string* whyNot) { return engineModule().load(whyNot); }

bool WebEngine::isAvailable(std::string* whyNot) {
    auto available = entry<WebEngineAvailableEntry>(kWebEngineAvailableEntry, whyNot);
    return available && available(whyNot);
}

std::unique_ptr<WebEngine> WebEngine::create(WebEngineClient& client, int width, int height, double scale,
                                             const std::string& processGroup, double keptPageWait,
                                             std::string* whyNot) {
    auto create = entry<WebEngineCreateEntry>(kWebEngineCreateEntry, whyNot);
    if (!create) return nullptr;
    return std::unique_ptr<WebEngine>(create(client, width, height, scale, processGroup, keptPageWait, whyNot));
}

bool WebEngine::lastKeptPageReady(const std::string& processGroup) {
    if (!engineModule().load(nullptr)) return false;
    auto ready = entry<WebEngineKeptPageReadyEntry>(kWebEngineKeptPageReadyEntry, nullptr);
    return ready && ready(processGroup);
}

}  // namespace ui::web
