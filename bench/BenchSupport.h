// Pieces the screen benchmarks share: durations as numbers, the ours-against-floor counters,
// comic books of stored JPEG pages and the resident memory.
#pragma once
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <time.h>
#include <zip.h>

#include <chrono>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "ProcessMemory.h"

namespace kvbench {

using Clock = std::chrono::steady_clock;

inline double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }
inline double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// Processor time (user and system) of this process, and of its ended children (the peer tools
// run through std::system), in seconds. On a machine shared with other work these move far less
// than the wall clock.
inline double cpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}
inline double childCpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_CHILDREN, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// Counters ours_ms and floor_ms (the means over `runs`) and ratio = ours / floor.
inline void reportAgainstFloor(benchmark::State& state, Clock::duration ours, Clock::duration floor, double runs) {
    state.counters["ours_ms"] = ms(ours) / runs;
    state.counters["floor_ms"] = ms(floor) / runs;
    state.counters["ratio"] = ms(ours) / ms(floor);
}

// A CBZ of `pages` stored entries "page000.jpg"... cycling through the JPEGs.
inline void writeStoredCbz(const std::string& path, const std::vector<std::string>& jpegs, int pages) {
    zipFile zf = zipOpen64(path.c_str(), APPEND_STATUS_CREATE);
    for (int p = 0; p < pages; ++p) {
        char name[32];
        std::snprintf(name, sizeof name, "page%03d.jpg", p);
        const std::string& data = jpegs[static_cast<std::size_t>(p) % jpegs.size()];
        zip_fileinfo zi{};
        zipOpenNewFileInZip64(zf, name, &zi, nullptr, 0, nullptr, 0, nullptr, 0, 0, 1);
        zipWriteInFileInZip(zf, data.data(), static_cast<unsigned>(data.size()));
        zipCloseFileInZip(zf);
    }
    zipClose(zf, nullptr);
}

// Resident set now and at its peak (since the last resetPeak), in MB: key "VmRSS:" or "VmHWM:".
inline void resetPeak() { std::ofstream("/proc/self/clear_refs") << "5"; }

// A PDF of the given objects (object 1 the catalog), with its cross-reference table.
inline std::string pdfOfObjects(const std::vector<std::string>& objects) {
    std::string pdf = "%PDF-1.4\n";
    std::vector<std::size_t> offsets;
    for (std::size_t i = 0; i < objects.size(); ++i) {
        offsets.push_back(pdf.size());
        pdf += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    const std::size_t xref = pdf.size();
    pdf += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
    for (std::size_t o : offsets) {
        char line[24];
        std::snprintf(line, sizeof line, "%010zu 00000 n \n", o);
        pdf += line;
    }
    pdf += "trailer\n<< /Size " + std::to_string(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
           std::to_string(xref) + "\n%%EOF\n";
    return pdf;
}
inline void writePdfObjects(const std::string& path, const std::vector<std::string>& objects) {
    std::ofstream(path, std::ios::binary) << pdfOfObjects(objects);
}

}  // namespace kvbench
