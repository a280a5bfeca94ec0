/*
 * Runs one test of this program again in a child process whose heap is filled with a chosen byte,
 * and collects what it reports. The parent calls outcomesWithMemoryFilled; the child's test checks
 * inFilledMemoryRun and hands its results back with reportOutcomes. The two sides share only the
 * environment variables below and a tab-separated report file in a temporary folder.
 */
#include "support/FilledMemory.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <vector>

#include "support/TestSupport.h"

namespace kvtest {

namespace {

// Together these mark a child run: the report file's path, and the fill byte in decimal.
constexpr const char* kReportVariable = "KV_FILLED_MEMORY_REPORT";
constexpr const char* kFillVariable = "KV_FILLED_MEMORY_FILL";

}  // namespace

bool inFilledMemoryRun(int* fill) {
    const char* report = std::getenv(kReportVariable);
    const char* byte = std::getenv(kFillVariable);
    // Both must be set; either one alone counts as an ordinary run.
    if (!report || !byte) return false;
    if (fill) *fill = std::atoi(byte);
    return true;
}

void reportOutcomes(const Outcomes& outcomes) {
    const char* report = std::getenv(kReportVariable);
    ASSERT_TRUE(report);
    std::ofstream out(report);
    // One line per case, name and outcome split by a tab, which the parent reads back by splitting
    // at the first tab.
    for (const auto& [name, outcome] : outcomes) out << name << '\t' << outcome << '\n';
    out.close();
    ASSERT_TRUE(out.good()) << report;
}

Outcomes outcomesWithMemoryFilled(const std::string& test, int fill) {
    TempDir dir;
    const std::string report = (dir / "outcomes").string(), byte = std::to_string(fill);
    // Made before the fork: the child of a process with threads only calls what is safe there.
    std::vector<std::string> env = {
        std::string(kReportVariable) + "=" + report, std::string(kFillVariable) + "=" + byte,
        "GLIBC_TUNABLES=glibc.malloc.tcache_count=0:glibc.malloc.mmap_threshold=33554432:glibc.malloc.perturb=" +
            byte};
    // Inherited address checker options are kept, with the fill settings appended after them.
    const char* asan = std::getenv("ASAN_OPTIONS");
    env.push_back("ASAN_OPTIONS=" + (asan ? std::string(asan) + ":" : std::string()) + "malloc_fill_byte=" + byte +
                  ":max_malloc_fill_size=2147483647");
    // Copies the rest of the environment but drops the four names set above, so each appears once,
    // with the child's value.
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e, name = entry.substr(0, entry.find('='));
        if (name != "GLIBC_TUNABLES" && name != "ASAN_OPTIONS" && name != kReportVariable && name != kFillVariable)
            env.push_back(entry);
    }
    std::vector<char*> envp;
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string self = "/proc/self/exe", filter = "--gtest_filter=" + test;
    char* argv[] = {self.data(), filter.data(), nullptr};

    const pid_t child = ::fork();
    if (child == 0) {
        ::alarm(unsigned(kHangBound.count()));  // kept through exec: a hang ends the run
        // Only standard output is silenced; failures on standard error still show.
        const int quiet = ::open("/dev/null", O_WRONLY);
        if (quiet >= 0) ::dup2(quiet, STDOUT_FILENO);
        ::execve(argv[0], argv, envp.data());
        ::_exit(127);
    }
    Outcomes outcomes;
    if (child < 0) {
        ADD_FAILURE() << "no process for " << test;
        return outcomes;
    }
    int status = 0;
    EXPECT_EQ(::waitpid(child, &status, 0), child);
    // A nonzero exit or a death by signal, such as the alarm's, fails here.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << test << " with memory filled with " << fill << " failed (status " << status << ")";
    std::ifstream in(report);
    for (std::string name, outcome; std::getline(in, name, '\t') && std::getline(in, outcome);) outcomes[name] = outcome;
    return outcomes;
}

}  // namespace kvtest
