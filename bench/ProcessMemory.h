#pragma once
// Memory figures of a process, for the benchmarks that link nothing of the test support.
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

namespace kvbench {

// A memory figure ("VmRSS:", "VmHWM:") of this process, or of the process given, in MB.
inline double statusMB(const char* key, const std::string& process = "self") {
    std::ifstream status("/proc/" + process + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(key, 0) == 0) return std::stod(line.substr(std::strlen(key))) / 1024.0;
    return 0;
}

// The processes started by a process, at any depth (a web engine's helpers).
inline std::vector<pid_t> descendants(pid_t root) {
    std::vector<std::pair<pid_t, pid_t>> all;  // pid, parent
    if (DIR* d = opendir("/proc")) {
        while (dirent* e = readdir(d)) {
            const pid_t pid = pid_t(std::atoi(e->d_name));
            if (pid <= 0) continue;
            std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
            std::string line;
            std::getline(stat, line);
            const auto close = line.rfind(')');
            if (close == std::string::npos) continue;
            std::istringstream rest(line.substr(close + 2));
            char state;
            pid_t parent = 0;
            rest >> state >> parent;
            all.emplace_back(pid, parent);
        }
        closedir(d);
    }
    std::vector<pid_t> found{root};
    for (std::size_t i = 0; i < found.size(); ++i)
        for (const auto& [pid, parent] : all)
            if (parent == found[i]) found.push_back(pid);
    found.erase(found.begin());
    return found;
}

// Proportional set size of a process, in MB: a page shared with other processes (the engine's
// libraries, mapped in this process and in its helpers) counts in part.
inline double proportionalMB(pid_t pid) {
    std::ifstream rollup("/proc/" + std::to_string(pid) + "/smaps_rollup");
    std::string line;
    while (std::getline(rollup, line))
        if (line.rfind("Pss:", 0) == 0) return std::stod(line.substr(4)) / 1024.0;
    return 0;
}

// Resident memory of a set of processes, in MB: each physical page counted once, however many of
// the processes map it (summing their resident sizes counts a shared library once per process).
// Reading page frames needs root; without it this falls back to the sum of proportional sizes,
// which splits each shared page among its users.
inline double setResidentMB(const std::vector<pid_t>& pids) {
    std::unordered_set<std::uint64_t> frames;
    bool framesReadable = true;
    for (pid_t pid : pids) {
        const std::string dir = "/proc/" + std::to_string(pid);
        const int pagemap = ::open((dir + "/pagemap").c_str(), O_RDONLY | O_CLOEXEC);
        if (pagemap < 0) continue;
        std::ifstream maps(dir + "/maps");
        std::string line;
        std::vector<std::uint64_t> entries(1 << 16);
        const std::uint64_t pageSize = std::uint64_t(sysconf(_SC_PAGESIZE));
        while (framesReadable && std::getline(maps, line)) {
            const std::uint64_t start = std::stoull(line, nullptr, 16) / pageSize;
            const std::uint64_t end = std::stoull(line.substr(line.find('-') + 1), nullptr, 16) / pageSize;
            for (std::uint64_t page = start; page < end;) {
                const std::size_t n = std::size_t(std::min<std::uint64_t>(end - page, entries.size()));
                const ssize_t got = ::pread(pagemap, entries.data(), n * 8, off_t(page * 8));
                if (got <= 0) break;
                for (std::size_t i = 0; i < std::size_t(got) / 8; ++i) {
                    const std::uint64_t e = entries[i];
                    if (!(e >> 63)) continue;  // not present
                    const std::uint64_t frame = e & ((std::uint64_t(1) << 55) - 1);
                    if (frame == 0) framesReadable = false;
                    frames.insert(frame);
                }
                page += std::uint64_t(got) / 8;
            }
        }
        ::close(pagemap);
    }
    if (framesReadable) return double(frames.size()) * double(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
    double pss = 0;
    for (pid_t pid : pids) pss += proportionalMB(pid);
    return pss;
}

}  // namespace kvbench
