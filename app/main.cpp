// The host program: the device stand-in that gives the application its home folder and device.
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "HostOptions.h"
#include "core/PathUtils.h"
#include "core/Preferences.h"
#include "fnd/DeviceFacts.h"
#include "fnd/Files.h"
#include "fnd/RunLoop.h"

int main(int argc, char** argv) {
    HostOptions options;
    std::vector<std::string> args(argv + 1, argv + argc);
    if (auto error = parseHostOptions(args, options)) {
        std::fprintf(stderr, "korvane: %s\n%s", error->c_str(), hostUsage());
        return 2;
    }
    if (options.help) {
        std::fputs(hostUsage(), stdout);
        return 0;
    }

    std::error_code ec;
    std::filesystem::path home = std::filesystem::absolute(options.home, ec);
    for (const char* sub : {"Documents", "Library"}) {
        std::filesystem::create_directories(home / sub, ec);
        if (ec) {
            std::fprintf(stderr, "korvane: cannot create %s: %s\n", (home / sub).c_str(), ec.message().c_str());
            return 1;
        }
    }

    fnd::RunLoop::markMainThread();
    fnd::DeviceFacts facts;
    facts.idiom = options.device == "tablet" ? fnd::DeviceFacts::Idiom::Pad : fnd::DeviceFacts::Idiom::Phone;
    facts.model = options.device == "tablet" ? "iPad" : "iPhone";
    facts.screenScale = options.scale;
    fnd::setDeviceFacts(facts);
    fnd::setHomeDirectory(home.string());

    korvane::initGlobalPaths();
    korvane::Preferences::registerDefaults();

    std::printf("Korvane library: %s\n", korvane::getDocumentsPath().c_str());
    korvane::Preferences::synchronize();
    return 0;
}
