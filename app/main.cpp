// The host program: the device stand-in that gives the application its home folder and device.
#include <fcntl.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "AppHost.h"
#include "FTPServerManager.h"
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

    // Until the settings screens exist, --ftp stands in for the FTP switch: the server runs with
    // the stored port, user and password until SIGINT or SIGTERM.
    if (options.ftp) {
        auto& manager = korvane::FTPServerManager::defaultManager();
        manager.setPort(std::atoi(korvane::Preferences::getString("ftp_port").value_or("2121").c_str()));
        manager.setUsername(korvane::Preferences::getString("ftp_username").value_or(""));
        manager.setPassword(korvane::Preferences::getString("ftp_password").value_or(""));
        if (!manager.startServer()) return 1;
        std::printf("FTP server: ftp://%s:%d/ (user %s)\n", manager.ipaddress().c_str(), manager.port(),
                    manager.username().c_str());
        std::fflush(stdout);
        // The handler only writes to a pipe; the loop sees the pipe and stops itself.
        static int signalPipe[2] = {-1, -1};
        if (::pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) return 1;
        fnd::RunLoop& mainLoop = fnd::RunLoop::main();
        mainLoop.addFdSource(signalPipe[0], true, false, [&mainLoop](int, bool, bool, bool) { mainLoop.stop(); });
        auto onSignal = [](int) {
            char c = 1;
            ssize_t n = ::write(signalPipe[1], &c, 1);
            (void)n;
        };
        std::signal(SIGINT, onSignal);
        std::signal(SIGTERM, onSignal);
        mainLoop.run();
        manager.stopServer();
        korvane::Preferences::setBool("ftp_enabled", false);
        korvane::Preferences::synchronize();
        std::printf("FTP server stopped\n");
        return 0;
    }
    return runUserInterface(options);
}
