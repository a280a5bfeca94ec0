#pragma once
#include <chrono>
#include <filesystem>
#include <string>

namespace kvtest {

// The one bound of every wait in the tests: a guard against a hang, which only a hang reaches,
// never a check of speed. Waits for the app's own timers move the manual clock instead.
inline constexpr std::chrono::seconds kHangBound{60};
inline constexpr double kHangSeconds = 60;

// A fresh empty folder, removed with its contents when the object dies, or when the process
// ends (returning from main or by std::exit) for one that never dies.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::string str() const { return path_.string(); }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

std::filesystem::path sourceDir();
std::filesystem::path binaryDir();
std::filesystem::path fixturePath(const std::string& name);  // tests/fixtures/<name>

// The bytes of tests/fixtures/<name>. One that is missing or empty throws, so the test fails
// naming it: a test of no input proves nothing.
std::string readFixture(const std::string& name);

void writeFile(const std::filesystem::path& p, const std::string& bytes);
// The file itself, or a gzipped one (name.gz) unpacked into dir as name; empty when it cannot
// be read.
std::filesystem::path unpacked(const TempDir& dir, const std::filesystem::path& p);
std::string readFile(const std::filesystem::path& p);

// Runs a shell command; returns its exit status and fills output with its standard output.
int runCommand(const std::string& command, std::string* output = nullptr);

// The Python 3 interpreter the PATH names, quoted for a shell command, found once a process: a
// version manager's "python3" may be a script that costs seconds at every start. "python3" when
// the interpreter does not say where it is.
const std::string& python3();

}  // namespace kvtest
