#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>
#include <zlib.h>

#include "fnd/RunLoop.h"

namespace fs = std::filesystem;

namespace kvtest {

namespace {

void removeFolder(const fs::path& path) {
    std::error_code ec;
    fs::permissions(path, fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(path, ec);
}

// The folders of the TempDirs alive, removed when the process ends by returning from main or by
// std::exit: a TempDir that lives to the end on purpose (a peer every test of a program shares)
// or whose owner never goes (a death test's child ends with std::exit) has no destructor run.
// Only the process that made a folder removes it: a forked death test's child holds its
// parent's list as well.
class LiveFolders {
public:
    static LiveFolders& shared() {
        // Never destroyed: a TempDir may still die after the handler has run.
        static LiveFolders* folders = [] {
            auto* made = new LiveFolders;
            std::atexit([] { shared().removeAll(); });
            return made;
        }();
        return *folders;
    }
    void add(const fs::path& path) {
        std::lock_guard lock(mutex_);
        folders_[path] = ::getpid();
    }
    void erase(const fs::path& path) {
        std::lock_guard lock(mutex_);
        folders_.erase(path);
    }

private:
    void removeAll() {
        std::map<fs::path, pid_t> left;
        {
            std::lock_guard lock(mutex_);
            left.swap(folders_);
        }
        for (const auto& [path, maker] : left)
            if (maker == ::getpid()) removeFolder(path);
    }

    std::mutex mutex_;
    std::map<fs::path, pid_t> folders_;
};

std::string currentTestName() {
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    return test ? std::string(test->test_suite_name()) + "." + test->name() : std::string("no test");
}

// The folders of TempDirs that went while the tests ran, each with the test it went in. One
// there again at the end of the run was not removed, or was made again by work that outlived
// its test (a background load writing into a home folder that had gone); either fails the run.
// What a folder made again holds, a few of its entries: they tell what work made it.
std::string someEntries(const fs::path& folder) {
    std::string names;
    std::error_code ec;
    int count = 0;
    for (auto it = fs::recursive_directory_iterator(folder, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        if (++count > 8) return names + " ...";
        names += " " + fs::relative(it->path(), folder, ec).string();
    }
    return names.empty() ? " nothing" : names;
}

class GoneFolders {
public:
    static GoneFolders& shared() {
        static GoneFolders* folders = new GoneFolders;  // TempDirs may die in static destruction
        return *folders;
    }
    void start() {
        std::lock_guard lock(mutex_);
        watching_ = true;
    }
    void add(const fs::path& path) {
        std::lock_guard lock(mutex_);
        if (watching_) folders_.push_back({path, currentTestName()});
    }
    // Stops watching; the folders found again, as lines for the report, are removed.
    std::vector<std::string> takeLeftovers() {
        std::vector<Folder> gone;
        {
            std::lock_guard lock(mutex_);
            watching_ = false;
            gone.swap(folders_);
        }
        std::vector<std::string> lines;
        std::error_code ec;
        for (const Folder& f : gone)
            if (fs::symlink_status(f.path, ec).type() != fs::file_type::not_found) {
                lines.push_back(f.path.string() + " (removed in " + f.test + "), holding:" + someEntries(f.path));
                removeFolder(f.path);
            }
        return lines;
    }

private:
    struct Folder {
        fs::path path;
        std::string test;
    };
    std::mutex mutex_;
    bool watching_ = false;  // while the tests run: none is asked for its name in static destruction
    std::vector<Folder> folders_;
};

class LeftoverCheck : public ::testing::Environment {
public:
    void SetUp() override { GoneFolders::shared().start(); }
    void TearDown() override {
        for (const std::string& line : GoneFolders::shared().takeLeftovers())
            ADD_FAILURE() << "A test folder was left behind or made again after it was removed: " << line;
    }
};

[[maybe_unused]] const bool kLeftoverCheckAdded = (::testing::AddGlobalTestEnvironment(new LeftoverCheck), true);

// The thread that runs the tests is the main thread, marked before any test as the program marks
// its own: else the first thread to ask for the main loop (a background record writer) becomes
// it, and what is posted there before a test marks its own is never run.
class MainThread : public ::testing::Environment {
public:
    void SetUp() override { fnd::RunLoop::markMainThread(); }
};

[[maybe_unused]] const bool kMainThreadAdded = (::testing::AddGlobalTestEnvironment(new MainThread), true);

}  // namespace

TempDir::TempDir() {
    fs::path base = fs::temp_directory_path();
    std::string tmpl = (base / "kvtest-XXXXXX").string();
    if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
    path_ = fs::canonical(tmpl);
    LiveFolders::shared().add(path_);
}

TempDir::~TempDir() {
    LiveFolders::shared().erase(path_);
    removeFolder(path_);
    GoneFolders::shared().add(path_);
}

fs::path sourceDir() {
    if (const char* s = std::getenv("KV_SOURCE_DIR")) return s;
    return KV_SOURCE_DIR;
}

fs::path binaryDir() {
    if (const char* s = std::getenv("KV_BINARY_DIR")) return s;
    return KV_BINARY_DIR;
}

fs::path fixturePath(const std::string& name) { return sourceDir() / "tests" / "fixtures" / name; }

std::string readFixture(const std::string& name) {
    const fs::path path = fixturePath(name);
    std::string bytes = readFile(path);
    if (bytes.empty()) throw std::runtime_error("the fixture " + path.string() + " is missing or empty");
    return bytes;
}

void writeFile(const fs::path& p, const std::string& bytes) {
    fs::create_directories(p.parent_path());
    std::ofstream f(p, std::ios::binary | std::ios::trunc);
    f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!f) throw std::runtime_error("cannot write " + p.string());
}

fs::path unpacked(const TempDir& dir, const fs::path& p) {
    if (p.extension() != ".gz") return p;
    gzFile in = gzopen(p.c_str(), "rb");
    if (!in) return {};
    std::string bytes;
    char buf[65536];
    int n;
    while ((n = gzread(in, buf, sizeof buf)) > 0) bytes.append(buf, static_cast<std::size_t>(n));
    const bool whole = n == 0;
    gzclose(in);
    if (!whole) return {};
    const fs::path target = dir / p.stem();
    writeFile(target, bytes);
    return target;
}

std::string readFile(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    if (!f) return {};
    // Sized once: a stream copy regrows and copies a large file several times over.
    std::error_code ec;
    const auto size = fs::is_regular_file(p, ec) ? fs::file_size(p, ec) : std::uintmax_t(0);
    if (ec || size == 0) {
        std::ostringstream ss;
        ss << f.rdbuf();
        return ss.str();
    }
    std::string bytes(size, '\0');
    f.read(bytes.data(), static_cast<std::streamsize>(size));
    bytes.resize(static_cast<std::size_t>(f.gcount()));
    // A file that grew while it was read is read to its end.
    if (f) {
        std::ostringstream rest;
        rest << f.rdbuf();
        bytes += rest.str();
    }
    return bytes;
}

int runCommand(const std::string& command, std::string* output) {
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return -1;
    std::array<char, 4096> buf;
    std::string out;
    size_t n;
    while ((n = fread(buf.data(), 1, buf.size(), pipe)) > 0) out.append(buf.data(), n);
    int status = pclose(pipe);
    if (output) *output = out;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

const std::string& python3() {
    static const std::string command = [] {
        std::string out;
        if (runCommand("python3 -c 'import sys; print(sys.executable)' 2>/dev/null", &out) != 0)
            return std::string("python3");
        while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
        if (out.empty() || out.find('\'') != std::string::npos || access(out.c_str(), X_OK) != 0)
            return std::string("python3");
        return "'" + out + "'";
    }();
    return command;
}

}  // namespace kvtest
