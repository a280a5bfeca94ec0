#include "HostOptions.h"

#include <malloc.h>

#include <cstdlib>

std::string defaultHomeFolder() {
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg) return std::string(xdg) + "/korvane";
    if (const char* home = std::getenv("HOME"); home && *home) return std::string(home) + "/.local/share/korvane";
    return ".korvane";
}

const char* hostUsage() {
    return "usage: korvane [--home DIR] [--device phone|tablet] [--scale 1|2] [--headless]\n"
           "               [--snapshot FILE] [--quit-after-first-frame] [--open FILE] [--ftp] [--ftp-password]\n"
           "  --quit-after-first-frame\n"
           "                  quit as soon as the first frame after start-up is drawn (shown in the\n"
           "                  window), once \"korvane: first frame\" is on standard output\n"
           "  --ftp           serve the library over FTP with the stored port, user and password\n"
           "                  until interrupted (the FTP settings screen does the same with a screen)\n"
           "  --ftp-password  ask for the FTP password on the terminal (not shown) and store it in\n"
           "                  the keychain; with --ftp, the server then starts with it\n";
}

std::optional<std::string> parseHostOptions(const std::vector<std::string>& args, HostOptions& out) {
    out.home = defaultHomeFolder();
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        auto value = [&](std::string& dst) -> bool {
            if (i + 1 >= args.size()) return false;
            dst = args[++i];
            return true;
        };
        if (a == "--help" || a == "-h") {
            out.help = true;
        } else if (a == "--home") {
            if (!value(out.home) || out.home.empty()) return "--home needs a folder";
        } else if (a == "--device") {
            if (!value(out.device) || (out.device != "phone" && out.device != "tablet"))
                return "--device must be phone or tablet";
        } else if (a == "--scale") {
            std::string s;
            if (!value(s) || (s != "1" && s != "2")) return "--scale must be 1 or 2";
            out.scale = s == "2" ? 2.0 : 1.0;
        } else if (a == "--headless") {
            out.headless = true;
        } else if (a == "--snapshot") {
            if (!value(out.snapshot)) return "--snapshot needs a file";
        } else if (a == "--quit-after-first-frame") {
            out.quitAfterFirstFrame = true;
        } else if (a == "--ftp") {
            out.ftp = true;
        } else if (a == "--ftp-password") {
            out.ftpPassword = true;
        } else if (a == "--open") {
            if (!value(out.openFile)) return "--open needs a file";
        } else {
            return "unknown option: " + a;
        }
    }
    return std::nullopt;
}

void applyHostMallocSettings() {
    // Pages are made on threads of their own, and the C library gave each thread an arena of its
    // own that kept the memory of the pages it had decoded: after 100 photos read, 130 MB of
    // resident memory nobody used. Two arenas keep the threads apart enough. Pages and photos
    // themselves are not in the heap: their pixels are mapped on their own (gfx::PixelBuffer).
    mallopt(M_ARENA_MAX, 2);
}
