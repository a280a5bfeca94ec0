// The program as a user runs it: `korvane` in a real window on an X server of its own (Xvfb), a
// tablet at scale 2 (1536 x 2048 pixels) reading a 320-page book of camera photos (4000 x 3000
// JPEG, CBZ), pages turned by clicks on the right side as a user's would be.
//   - resident memory of the window program after the book opens (open_MB, with its peak so far
//     open_peak_MB) and after 100 pages (turned_MB, peak_MB), against the same program with the
//     same book headless, started, shown and ended (its peak: headless_MB, measured in the same
//     run; ratio = turned / headless). Where it goes after
//     the 100 pages, from the program's memory map: anonymous memory (heap and other private
//     memory: pages, tiles, frames), shared memory (frames shared with the X server), the
//     libraries' code and data, font files, other files. Goals: turned_MB under 200, peak_MB
//     under 250.
//   - a turn counts once the next page shows and has settled (pages_turned). While the window
//     idles the book's cache is made in the background, a page at a time, so a figure may
//     include a page being made (written from the photo's rows as they are decoded, never whole).
// Skipped (with the reason) where Xvfb is not installed.
#include <benchmark/benchmark.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "gfx/Image.h"
#include "support/ProgramHome.h"
#include "support/TestSupport.h"
#include "support/VirtualDisplay.h"
#include "support/ProgramWindow.h"  // last: the X headers' short names

#include "BenchSupport.h"
#include "CameraPhoto.h"

namespace fs = std::filesystem;
using kvbench::writeStoredCbz;

namespace {

constexpr int kPages = 320, kTurns = 100;

// The photo a colour on screen belongs to: page k shows photo k % 3, mostly red, green or blue;
// -1 for anything else (the black of a page not yet shown, a grey of the interface).
int pageOfColour(kvtest::Rgb p) {
    const int top = std::max({p.r, p.g, p.b});
    const int channels[3] = {p.r, p.g, p.b};
    for (int i = 0; i < 3; ++i)
        if (channels[i] == top && top >= 80 && top - channels[(i + 1) % 3] >= 40 && top - channels[(i + 2) % 3] >= 40)
            return i;
    return -1;
}

bool waitFor(std::chrono::steady_clock::duration limit, const std::function<bool()>& done) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}

double statusMB(pid_t pid, const char* key) { return kvbench::statusMB(key, std::to_string(pid)); }

// Resident MB of the program's mappings, by kind.
std::map<std::string, double> residentByKind(pid_t pid) {
    std::map<std::string, double> mb;
    std::ifstream smaps("/proc/" + std::to_string(pid) + "/smaps");
    std::string line, kind = "anon";
    while (std::getline(smaps, line)) {
        if (line.empty()) continue;
        if (std::isxdigit(static_cast<unsigned char>(line[0])) && line.find('-') < 17) {
            // "start-end perms offset dev inode [name]"
            std::istringstream fields(line);
            std::string range, perms, offset, dev, inode, name;
            fields >> range >> perms >> offset >> dev >> inode;
            std::getline(fields, name);
            name.erase(0, name.find_first_not_of(' '));
            if (name.empty() || name == "[heap]" || name.rfind("[anon", 0) == 0 || name == "[stack]")
                kind = "anon";
            else if (name.find("SYSV") != std::string::npos || name.rfind("/dev/shm", 0) == 0 ||
                     name.rfind("/memfd:", 0) == 0)
                kind = "shm";
            else if (name.find(".so") != std::string::npos)
                kind = "libs";
            else if (name.find("/fonts/") != std::string::npos || name.find(".ttf") != std::string::npos ||
                     name.find(".otf") != std::string::npos || name.find(".ttc") != std::string::npos)
                kind = "fonts";
            else if (name.rfind("/dev/dri", 0) == 0)
                kind = "gpu";
            else
                kind = "files";
        } else if (line.rfind("Rss:", 0) == 0) {
            mb[kind] += std::stod(line.substr(4)) / 1024.0;
        }
    }
    return mb;
}

// Runs the program to its end; its peak resident size in MB (0 when it could not run).
double peakOfRunMB(const std::vector<std::string>& args, const std::vector<std::string>& extraEnv) {
    std::vector<std::string> env = extraEnv;
    for (char** e = environ; *e; ++e) env.push_back(*e);
    std::vector<char*> argv, envp;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
    argv.push_back(nullptr);
    envp.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), envp.data()) != 0) return 0;
    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return 0;
    return usage.ru_maxrss / 1024.0;
}

// Waits until the resident size has not moved by more than a megabyte for a second (at most
// 20 seconds): pages still loading around the one shown have landed.
void waitForQuiet(pid_t pid) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    double last = statusMB(pid, "VmRSS:");
    while (std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(std::chrono::seconds(1));
        const double now = statusMB(pid, "VmRSS:");
        if (std::abs(now - last) < 1) return;
        last = now;
    }
}

void BM_ReaderWindowMemory(benchmark::State& state) {
    kvtest::VirtualDisplay x("1600x2100x24");
    if (x.display.empty()) {
        state.SkipWithError(x.error.c_str());
        return;
    }
    kvtest::XClient client(x.display);
    if (!client.connected()) {
        state.SkipWithError("no connection to the X server");
        return;
    }
    kvtest::TempDir dir;
    const std::string book = (dir / "photos.cbz").string();
    {
        std::vector<std::string> photos;
        for (unsigned i = 0; i < 3; ++i) photos.push_back(kvbench::cameraPhoto(4000, 3000, i));
        writeStoredCbz(book, photos, kPages);
    }
    const std::string program = (kvtest::binaryDir() / "bin" / "korvane").string();
    const std::vector<std::string> device{"--device", "tablet", "--scale", "2", "--open", book};
    auto args = [&](const std::string& home, bool headless) {
        std::vector<std::string> a{program, "--home", kvtest::programHome(dir / home)};
        if (headless) a.insert(a.end(), {"--headless", "--snapshot", (dir / "first.png").string()});
        a.insert(a.end(), device.begin(), device.end());
        return a;
    };
    const std::vector<std::string> env{"DISPLAY=" + x.display, "SDL_VIDEODRIVER=x11", "XMODIFIERS=@im=none",
                                       "SDL_IM_MODULE=none"};
    double headless = 0, open = 0, openPeak = 0, turned = 0, peak = 0;
    int turns = 0;
    std::map<std::string, double> kinds;
    for (auto _ : state) {
        // The same program and book without a window: opened, its screen written, ended.
        headless = peakOfRunMB(args("headless", true), env);
        kvtest::Program korvane(args("window", false), env);
        const std::optional<Window> window = kvtest::waitForWindow(client, korvane);
        if (!window) {
            state.SkipWithError("the program showed no window");
            return;
        }
        const auto [w, h] = client.size(*window);
        auto probe = [&] { return client.pixel(*window, w / 2, h / 2); };
        // A turn has ended when the middle of the screen shows the next page's photo and no
        // longer moves (a change alone is a frame of the turn's animation, and a click then, or
        // while the page is still being made, is not taken: 100 such clicks had turned some 40
        // pages). A click not taken is given again.
        auto settledOn = [&](int page) {
            const kvtest::Rgb first = probe();
            if (pageOfColour(first) != page % 3) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            return kvtest::near(probe(), first, 2);
        };
        if (!kvtest::waitUntil([&] { return settledOn(0); })) {
            state.SkipWithError("the book's first page never showed");
            return;
        }
        waitForQuiet(korvane.pid());
        open = statusMB(korvane.pid(), "VmRSS:");
        openPeak = statusMB(korvane.pid(), "VmHWM:");
        for (turns = 0; turns < kTurns; ++turns) {
            bool done = false;
            for (int attempt = 0; attempt < 20 && !done; ++attempt) {
                if (attempt == 0 || settledOn(turns)) client.click(*window, w - w / 10, h * 3 / 4);
                done = waitFor(std::chrono::seconds(3), [&] { return settledOn(turns + 1); });
            }
            if (!done) break;
        }
        waitForQuiet(korvane.pid());
        turned = statusMB(korvane.pid(), "VmRSS:");
        peak = statusMB(korvane.pid(), "VmHWM:");
        kinds = residentByKind(korvane.pid());
        korvane.stop();
    }
    state.counters["headless_MB"] = headless;
    state.counters["open_MB"] = open;
    state.counters["open_peak_MB"] = openPeak;
    state.counters["turned_MB"] = turned;
    state.counters["peak_MB"] = peak;
    state.counters["ratio"] = headless > 0 ? turned / headless : 0;
    state.counters["pages_turned"] = turns;
    for (const auto& [kind, mb] : kinds) state.counters[kind + "_MB"] = mb;
}
BENCHMARK(BM_ReaderWindowMemory)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
