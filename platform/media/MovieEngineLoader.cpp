// MovieEngine::create and isAvailable on the program's side: they load the engine's module
// (libkv_movieengine.so) on first use and call its entry points. Nothing of the media framework
// is mapped before that.
#include "fnd/Module.h"
#include "media/MovieEngine.h"

namespace media {
namespace {

fnd::Module& engineModule() {
    static auto* module = new fnd::Module(kMovieEngineModuleFile);  // loaded for the whole process
    return *module;
}

template <class Entry>
Entry entry(const char* name, std::string* whyNot) {
    return reinterpret_cast<Entry>(engineModule().symbol(name, whyNot));
}

}  // namespace

bool MovieEngine::isAvailable(std::string* whyNot) {
    auto available = entry<MovieEngineAvailableEntry>(kMovieEngineAvailableEntry, whyNot);
    return available && available(whyNot);
}

std::unique_ptr<MovieEngine> MovieEngine::create(const std::string& uri, MovieEngineClient& client,
                                                 std::string* whyNot) {
    auto create = entry<MovieEngineCreateEntry>(kMovieEngineCreateEntry, whyNot);
    if (!create) return nullptr;
    return std::unique_ptr<MovieEngine>(create(uri, client, whyNot));
}

}  // namespace media
