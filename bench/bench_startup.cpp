// Start-up as a whole process: from the start of `korvane` (its exec) to its first frame of the
// shelf, the program started as a user starts it, against the floor of a plain process start of
// a PDF tool: `mutool pages` on a comic PDF (24 pages of JPEG), measured in the same iterations
// (one of each, in turn, so a busy machine weighs on both alike). With --quit-after-first-frame
// the program says "korvane: first frame" on standard output as that frame is drawn (shown in the
// window), then ends as when closed; the time is taken when the line arrives. The dynamic
// loader's work (every library a process maps before it runs) is part of both figures.
//   - headless, a fresh home each time (a first launch: the home's folders made, the starter
//     document copied in, its cover still coming);
//   - headless, the same home again (a later launch: the cover read from its cache);
//   - a window on an X server of its own (Xvfb), a fresh home each time: SDL's video and the X
//     connection included. Skipped where Xvfb is not installed.
//   - the window on a home of 1,000 books (CBZ and PDF in turn) whose covers are cached, the same
//     home each time, on a tablet at scale 2: the first frame of the shelf with its library
//     listed.
//   - a book opened from outside (`--open`) on a tablet at scale 2 in the window: to the first
//     frame that shows the book's first page. Its peer is `mutool draw` of that page at the
//     screen's pixel size to a PNG file, the whole process; floor_pixels_ms is the same draw
//     writing the bare pixels (PAM to /dev/null), the least any reader of the page does. The book
//     is the Debian reference's English PDF, joined with itself to 2,415 pages with qpdf; each run
//     hands it over anew into the same home (its inbox copy and that copy's caches removed after
//     each run), so the page is drawn every time. Skipped without the reference or qpdf.
// A second floor, the dynamic loader's own share of our start: an empty program (`true`) made to
// map the very libraries korvane mapped by its first frame in that mode (LD_PRELOAD of those
// korvane asked for itself or loaded with dlopen, as LD_DEBUG=files listed them; the loader
// brings what they need, as for korvane), so that it maps, relocates and initialises the same
// objects and does nothing else; measured in the same iterations.
// Counters: ours_ms and floor_ms (means), ours_min_ms and floor_min_ms (the best of the runs,
// steadier on a busy machine), ours_max_ms (the worst of ours, which a goal for every run is
// read against), ratio (of the means), min_ratio (of the best), exit_ms (from the
// first frame to the end of the process), libraries (the shared objects the program maps by its
// first frame, counted once with LD_DEBUG=files, untimed), floor_libraries (mutool's) and
// loader_libraries (the empty program's, to match ours);
// loader_ms and loader_min_ms (the empty program's whole process), loader_share and
// loader_min_share (loader over ours: the part of our start that is the loader's; the rest is
// our own work); load_start and load_end (the machine's one-minute load average as the
// measurement began and ended, as uptime shows it). Goals: ours under 300 ms, and with --open
// ours within twice mutool's draw of the page.
// KV_STARTUP_PROGRAM names another korvane to measure (another build's, for a before/after).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/PathUtils.h"
#include "core/Preferences.h"
#include "engine/ImageLoader.h"
#include "fnd/ChildProcess.h"
#include "fnd/DeviceFacts.h"
#include "fnd/Files.h"
#include "fnd/UserDefaults.h"
#include "gfx/Context.h"
#include "gfx/Image.h"
#include "support/ProgramHome.h"
#include "support/TestSupport.h"
#include "support/VirtualDisplay.h"

#include "BenchSupport.h"
#include "BookLibrary.h"

extern char** environ;

namespace fs = std::filesystem;
using kvbench::Clock;
using kvbench::ms;

namespace {

constexpr const char* kFirstFrameLine = "korvane: first frame\n";
constexpr int kTimeoutMs = 60000;
constexpr int kLibraryBooks = 1000;
constexpr const char* kReference = "/usr/share/debian-reference/debian-reference.en.pdf";
constexpr int kBookPages = 2415;
// A tablet's screen at scale 2, in pixels.
constexpr int kTabletWidth = 1536, kTabletHeight = 2048;

// The program on a tablet at scale 2.
std::vector<std::string> tabletArgs() { return {"--device", "tablet", "--scale", "2"}; }

// The one-minute load average now.
double loadAverage() {
    double load = -1;
    if (FILE* f = std::fopen("/proc/loadavg", "r")) {
        if (std::fscanf(f, "%lf", &load) != 1) load = -1;
        std::fclose(f);
    }
    return load;
}

std::string jpegOf(int seed, int width, int height) {
    auto context = gfx::Context::createBitmap(width, height, 1, true, gfx::Origin::TopLeft);
    context->setFillColor(gfx::Color((seed * 37 % 256) / 255.0, (seed * 91 % 256) / 255.0, (seed * 53 % 256) / 255.0));
    context->fillRect(gfx::Rect(0, 0, width, height));
    context->setFillColor(gfx::Color::white(1, 0.8));
    for (int panel = 0; panel < 3; ++panel)
        context->fillRect(gfx::Rect(width * 0.05, height * (0.04 + panel * 0.32), width * 0.9, height * 0.28));
    const fnd::Data jpeg = context->makeImage()->encodeJPEG(0.85);
    return std::string(jpeg.begin(), jpeg.end());
}

// A comic: every page one JPEG (DCTDecode) filling it.
void writeComicPdf(const std::string& path, int pages) {
    std::vector<std::string> objects = {"<< /Type /Catalog /Pages 2 0 R >>", ""};
    std::string kids;
    for (int p = 0; p < pages; ++p) {
        const int page = int(objects.size()) + 1, content = page + 1, image = page + 2;
        kids += std::to_string(page) + " 0 R ";
        const std::string draw = "q 600 0 0 900 0 0 cm /Im0 Do Q";
        const std::string jpeg = jpegOf(p, 800, 1200);
        objects.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 600 900] /Contents " + std::to_string(content) +
                          " 0 R /Resources << /XObject << /Im0 " + std::to_string(image) + " 0 R >> >> >>");
        objects.push_back("<< /Length " + std::to_string(draw.size()) + " >>\nstream\n" + draw + "\nendstream");
        objects.push_back("<< /Type /XObject /Subtype /Image /Width 800 /Height 1200 /ColorSpace /DeviceRGB "
                          "/BitsPerComponent 8 /Filter /DCTDecode /Length " +
                          std::to_string(jpeg.size()) + " >>\nstream\n" + jpeg + "\nendstream");
    }
    objects[1] = "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages) + " >>";
    kvbench::writePdfObjects(path, objects);
}

std::string programPath() {
    if (const char* p = std::getenv("KV_STARTUP_PROGRAM"); p && *p) return p;
    std::error_code ec;
    return (fs::read_symlink("/proc/self/exe", ec).parent_path() / "korvane").string();
}

// Our environment without the names the caller sets or wants gone, plus `extra`.
std::vector<std::string> environment(const std::vector<std::string>& extra) {
    static const char* const dropped[] = {"LD_DEBUG=", "LD_DEBUG_OUTPUT=", "DISPLAY=", "SDL_VIDEODRIVER=",
                                          "WAYLAND_DISPLAY="};
    std::vector<std::string> env = extra;
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        if (std::none_of(std::begin(dropped), std::end(dropped),
                         [&](const char* d) { return entry.rfind(d, 0) == 0; }))
            env.push_back(entry);
    }
    return env;
}

// Starts a program with standard output into `outFd` (or /dev/null when -1) and standard error
// into a file; 0 when it could not start.
pid_t spawn(const std::vector<std::string>& args, const std::vector<std::string>& env, int outFd,
            const std::string& errorFile) {
    std::vector<char*> argv, envp;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    if (outFd >= 0)
        posix_spawn_file_actions_adddup2(&actions, outFd, STDOUT_FILENO);
    else
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errorFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = 0;
    if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) pid = 0;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

struct Run {
    bool ok = false;
    double firstFrameMs = 0;  // from the start to the line
    double exitMs = 0;        // from the line to the end of the process
    std::string error;
};

// One start of the program to its first frame; `display` empty: headless.
Run startProgram(const std::string& home, const std::string& display, const std::vector<std::string>& extraEnv,
                 const std::string& work, const std::vector<std::string>& extraArgs = {}) {
    Run run;
    std::vector<std::string> args = {programPath(), "--home", home, "--quit-after-first-frame"};
    args.insert(args.end(), extraArgs.begin(), extraArgs.end());
    std::vector<std::string> extra = extraEnv;
    if (display.empty())
        args.push_back("--headless");
    else
        extra.push_back("DISPLAY=" + display);
    const std::vector<std::string> env = environment(extra);
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) {
        run.error = "no pipe";
        return run;
    }
    const std::string errors = work + "/stderr.txt";
    const auto start = Clock::now();
    const pid_t pid = spawn(args, env, out[1], errors);
    ::close(out[1]);
    if (pid <= 0) {
        ::close(out[0]);
        run.error = "cannot start " + args[0];
        return run;
    }
    std::string said;
    char buffer[4096];
    bool seen = false;
    while (!seen) {
        pollfd p{out[0], POLLIN, 0};
        if (::poll(&p, 1, kTimeoutMs) <= 0) break;
        const ssize_t n = ::read(out[0], buffer, sizeof buffer);
        if (n <= 0) break;
        said.append(buffer, std::size_t(n));
        seen = said.find(kFirstFrameLine) != std::string::npos;
    }
    const auto shown = Clock::now();
    if (!seen) ::kill(pid, SIGKILL);
    while (::read(out[0], buffer, sizeof buffer) > 0) {
    }
    ::close(out[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    const auto ended = Clock::now();
    if (!seen || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::ifstream in(errors);
        std::string first;
        std::getline(in, first);
        run.error = std::string(seen ? "the program failed at its end" : "no first frame") + ": " + first;
        return run;
    }
    run.ok = true;
    run.firstFrameMs = ms(shown - start);
    run.exitMs = ms(ended - shown);
    return run;
}

// A peer's whole process, in ms; negative when it failed.
double timedRun(const std::vector<std::string>& args, const std::vector<std::string>& extraEnv, const std::string& work) {
    const auto start = Clock::now();
    const pid_t pid = spawn(args, environment(extraEnv), -1, work + "/peer-stderr.txt");
    if (pid <= 0) return -1;
    int status = 0;
    ::waitpid(pid, &status, 0);
    const auto end = Clock::now();
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? ms(end - start) : -1;
}

// The floor of the shelf starts: mutool's whole process on the comic.
double mutoolPages(const std::string& pdf, const std::vector<std::string>& extraEnv, const std::string& work) {
    return timedRun({"mutool", "pages", pdf}, extraEnv, work);
}

// The peer of an opened book: mutool drawing its first page at the tablet's screen size, into a
// PNG file or (bare) as pixels to nowhere.
double mutoolDraw(const std::string& pdf, bool bare, const std::vector<std::string>& extraEnv, const std::string& work) {
    std::vector<std::string> args = {"mutool", "draw", "-w", std::to_string(kTabletWidth), "-h", std::to_string(kTabletHeight)};
    if (bare)
        args.insert(args.end(), {"-c", "rgb", "-F", "pam", "-o", "/dev/null"});
    else
        args.insert(args.end(), {"-o", work + "/page.png"});
    args.insert(args.end(), {pdf, "1"});
    return timedRun(args, extraEnv, work);
}

// The shared objects a process mapped (LD_DEBUG=files, one file per process in `dir`): how many,
// and, in the order they came, those `program` asked for itself or that were loaded with dlopen,
// each as it was asked for (a name or a path).
struct Mapped {
    int count = 0;
    std::vector<std::string> roots;
};
Mapped librariesIn(const std::string& dir, const std::string& program = {}) {
    static const std::string kFile = "file=", kAsked = " [0];  ";
    const std::string neededByProgram = "needed by " + program + " [0]";
    Mapped mapped;
    for (const auto& entry : fs::directory_iterator(dir)) {
        std::ifstream in(entry.path());
        for (std::string line; std::getline(in, line);) {
            const std::size_t file = line.find(kFile), asked = line.find(kAsked);
            if (file == std::string::npos || asked == std::string::npos || asked < file) continue;
            const std::string how = line.substr(asked + kAsked.size());
            if (how == "generating link map") ++mapped.count;
            else if (how == neededByProgram || how.rfind("dynamically loaded by ", 0) == 0)
                mapped.roots.push_back(line.substr(file + kFile.size(), asked - file - kFile.size()));
        }
    }
    return mapped;
}

// The loader floor: `true` with the libraries preloaded, found where korvane finds its own (the
// lib folder beside its bin folder); negative when it failed.
double loaderOnly(const std::vector<std::string>& libraries, const std::vector<std::string>& extraEnv,
                  const std::string& work) {
    std::string preload;
    for (const auto& name : libraries) preload += (preload.empty() ? "" : ":") + name;
    const std::string libFolder = (fs::path(programPath()).parent_path().parent_path() / "lib").string();
    const auto start = Clock::now();
    std::vector<std::string> env = extraEnv;
    env.push_back("LD_PRELOAD=" + preload);
    env.push_back("LD_LIBRARY_PATH=" + libFolder);
    const pid_t pid = spawn({"true"}, environment(env), -1, work + "/loader-stderr.txt");
    if (pid <= 0) return -1;
    int status = 0;
    ::waitpid(pid, &status, 0);
    const auto end = Clock::now();
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? ms(end - start) : -1;
}

struct Fixture {
    kvtest::TempDir dir;
    std::string comic;
    std::unique_ptr<kvtest::VirtualDisplay> x;
    int homes = 0;
    std::string libraryHome, bookHome, book;

    Fixture() {
        comic = (dir.path() / "Comic.pdf").string();
        writeComicPdf(comic, 24);
    }
    std::string freshHome() { return kvtest::programHome(dir.path() / ("home" + std::to_string(++homes))); }
    const std::string& display() {
        if (!x) x = std::make_unique<kvtest::VirtualDisplay>();
        return x->display;
    }
    // The home of 1,000 books with their covers cached (made once): launched once, so that its
    // cache version files are there, then every cover made as the program makes it on the
    // tablet.
    const std::string& library(const std::string& display, std::string* error) {
        if (!libraryHome.empty()) return libraryHome;
        const std::string home = kvtest::programHome(dir.path() / "library");
        fs::create_directories(home + "/Documents");
        const std::vector<std::string> books = kvbench::writeBookLibrary(home + "/Documents", kLibraryBooks);
        if (Run first = startProgram(home, display, {}, dir.str(), tabletArgs()); !first.ok) {
            *error = first.error;
            return libraryHome;
        }
        fnd::DeviceFacts tablet;
        tablet.idiom = fnd::DeviceFacts::Idiom::Pad;
        tablet.model = "iPad";
        tablet.screenScale = 2;
        fnd::setDeviceFacts(tablet);
        fnd::setHomeDirectory(home);
        korvane::initGlobalPaths();
        fnd::UserDefaults::standard().resetForTesting();
        korvane::Preferences::reloadDefaultValues();
        for (const std::string& path : books)
            if (!korvane::ImageLoader::initWithPath(path, 0, korvane::ImageLoader::kSizeThumbnail)->createImage(false)) {
                *error = "no cover for " + path;
                return libraryHome;
            }
        libraryHome = home;
        return libraryHome;
    }
    // The big book (made once), and a home that has run once, where it is opened.
    bool openBook(std::string* error) {
        if (!book.empty()) return true;
        if (!fs::exists(kReference) || !fnd::programExists("qpdf")) {
            *error = std::string("needs ") + kReference + " and qpdf";
            return false;
        }
        const std::string joined = (dir.path() / "Reference.pdf").string();
        std::string command = "qpdf --empty --pages";
        const int pages = 261;  // the reference's
        for (int from = 0; from < kBookPages; from += pages)
            command += std::string(" ") + kReference + " 1-" + std::to_string(std::min(pages, kBookPages - from));
        command += " -- '" + joined + "'";
        if (kvtest::runCommand(command) != 0) {
            *error = "qpdf could not join the reference";
            return false;
        }
        bookHome = kvtest::programHome(dir.path() / "reading");
        book = joined;
        return true;
    }
    // What an open left in the home that would change the next: the inbox copy and its caches.
    void forgetOpenedBook() {
        std::error_code ec;
        for (const char* inbox : {"Documents/Inbox", "Library/Caches/Inbox", "Library/Korvane/ContentsInfo/Inbox"})
            fs::remove_all(fs::path(bookHome) / inbox, ec);
    }
};

Fixture& fixture() {
    static Fixture f;
    return f;
}

enum class Mode { HeadlessFresh, HeadlessAgain, WindowFresh, WindowLibrary, WindowOpenBook };

void startup(benchmark::State& state, Mode mode) {
    Fixture& f = fixture();
    if (!fnd::programExists("mutool")) {
        state.SkipWithError("mutool is not installed");
        return;
    }
    const double loadStart = loadAverage();
    std::string display;
    if (mode == Mode::WindowFresh || mode == Mode::WindowLibrary || mode == Mode::WindowOpenBook) {
        display = f.display();
        if (display.empty()) {
            state.SkipWithError(("no X server: " + f.x->error).c_str());
            return;
        }
    }
    const std::string work = f.dir.str();
    std::string sameHome, error;
    std::vector<std::string> args;
    if (mode == Mode::WindowLibrary) {
        sameHome = f.library(display, &error);
        args = tabletArgs();
    } else if (mode == Mode::WindowOpenBook) {
        if (f.openBook(&error)) sameHome = f.bookHome;
        args = tabletArgs();
        args.insert(args.end(), {"--open", f.book});
    } else {
        sameHome = f.freshHome();
    }
    if (sameHome.empty()) {
        state.SkipWithError(error.c_str());
        return;
    }
    const bool freshHomes = mode == Mode::HeadlessFresh || mode == Mode::WindowFresh;
    auto homeForRun = [&] { return freshHomes ? f.freshHome() : sameHome; };
    // The peer of the mode, measured in each iteration.
    auto peer = [&](const std::vector<std::string>& env) {
        return mode == Mode::WindowOpenBook ? mutoolDraw(f.book, false, env, work) : mutoolPages(f.comic, env, work);
    };
    const char* peerFailed = mode == Mode::WindowOpenBook ? "mutool draw failed" : "mutool pages failed";

    // Untimed: both programs once (caches of the machine warm: files, fonts), each counted.
    // The loader's logs of this case, apart from every other case's.
    static int cases = 0;
    const std::string tag = std::to_string(++cases);
    const std::string ours = work + "/ld-ours-" + tag, theirs = work + "/ld-mutool-" + tag;
    fs::create_directories(ours);
    fs::create_directories(theirs);
    Run counted = startProgram(homeForRun(), display, {"LD_DEBUG=files", "LD_DEBUG_OUTPUT=" + ours + "/ld"}, work, args);
    if (mode == Mode::WindowOpenBook) f.forgetOpenedBook();
    if (!counted.ok) {
        state.SkipWithError(counted.error.c_str());
        return;
    }
    if (peer({"LD_DEBUG=files", "LD_DEBUG_OUTPUT=" + theirs + "/ld"}) < 0 ||
        (mode == Mode::WindowOpenBook && mutoolDraw(f.book, true, {}, work) < 0)) {
        state.SkipWithError(peerFailed);
        return;
    }
    const Mapped libraries = librariesIn(ours, programPath());
    const int floorLibraries = librariesIn(theirs).count;
    const std::string loaderLog = work + "/ld-loader-" + tag;
    fs::create_directories(loaderLog);
    if (libraries.roots.empty() ||
        loaderOnly(libraries.roots, {"LD_DEBUG=files", "LD_DEBUG_OUTPUT=" + loaderLog + "/ld"}, work) < 0) {
        state.SkipWithError("the empty program with korvane's libraries failed");
        return;
    }

    double oursTotal = 0, floorTotal = 0, loaderTotal = 0, exitTotal = 0, pixelsTotal = 0, oursMin = 1e9,
           floorMin = 1e9, loaderMin = 1e9, pixelsMin = 1e9, oursMax = 0;
    int runs = 0;
    for (auto _ : state) {
        const std::string home = homeForRun();
        Run r = startProgram(home, display, {}, work, args);
        if (mode == Mode::WindowOpenBook) f.forgetOpenedBook();
        const double floor = peer({});
        const double pixels = mode == Mode::WindowOpenBook ? mutoolDraw(f.book, true, {}, work) : 0;
        const double loader = loaderOnly(libraries.roots, {}, work);
        if (!r.ok || floor < 0 || pixels < 0 || loader < 0) {
            state.SkipWithError(!r.ok ? r.error.c_str() : floor < 0 || pixels < 0 ? peerFailed : "the loader floor failed");
            return;
        }
        pixelsTotal += pixels;
        pixelsMin = std::min(pixelsMin, pixels);
        state.SetIterationTime(r.firstFrameMs / 1000);
        oursTotal += r.firstFrameMs;
        floorTotal += floor;
        loaderTotal += loader;
        exitTotal += r.exitMs;
        oursMin = std::min(oursMin, r.firstFrameMs);
        oursMax = std::max(oursMax, r.firstFrameMs);
        floorMin = std::min(floorMin, floor);
        loaderMin = std::min(loaderMin, loader);
        ++runs;
        if (freshHomes) {
            std::error_code ec;
            fs::remove_all(home, ec);
        }
    }
    if (runs == 0) return;
    state.counters["ours_ms"] = oursTotal / runs;
    state.counters["floor_ms"] = floorTotal / runs;
    state.counters["ratio"] = oursTotal / floorTotal;
    state.counters["ours_min_ms"] = oursMin;
    state.counters["floor_min_ms"] = floorMin;
    state.counters["min_ratio"] = oursMin / floorMin;
    state.counters["ours_max_ms"] = oursMax;
    state.counters["loader_ms"] = loaderTotal / runs;
    state.counters["loader_min_ms"] = loaderMin;
    state.counters["loader_share"] = loaderTotal / oursTotal;
    state.counters["loader_min_share"] = loaderMin / oursMin;
    state.counters["exit_ms"] = exitTotal / runs;
    state.counters["libraries"] = libraries.count;
    state.counters["floor_libraries"] = floorLibraries;
    state.counters["loader_libraries"] = librariesIn(loaderLog).count;
    if (mode == Mode::WindowOpenBook) {
        state.counters["floor_pixels_ms"] = pixelsTotal / runs;
        state.counters["floor_pixels_min_ms"] = pixelsMin;
        state.counters["pixels_ratio"] = oursTotal / pixelsTotal;
    }
    state.counters["load_start"] = loadStart;
    state.counters["load_end"] = loadAverage();
    state.SetLabel(programPath());
}

void BM_StartupHeadless_FreshHome(benchmark::State& s) { startup(s, Mode::HeadlessFresh); }
void BM_StartupHeadless_SameHomeAgain(benchmark::State& s) { startup(s, Mode::HeadlessAgain); }
void BM_StartupWindow_FreshHome(benchmark::State& s) { startup(s, Mode::WindowFresh); }
void BM_StartupWindow_Library1000(benchmark::State& s) { startup(s, Mode::WindowLibrary); }
void BM_StartupWindow_OpenBook(benchmark::State& s) { startup(s, Mode::WindowOpenBook); }

}  // namespace

BENCHMARK(BM_StartupHeadless_FreshHome)->Iterations(20)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StartupHeadless_SameHomeAgain)->Iterations(20)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StartupWindow_FreshHome)->Iterations(10)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StartupWindow_Library1000)->Iterations(10)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StartupWindow_OpenBook)->Iterations(10)->UseManualTime()->Unit(benchmark::kMillisecond);
