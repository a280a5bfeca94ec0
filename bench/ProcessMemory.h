#pragma once
// Memory figures of a process, for the benchmarks that link nothing of the test support.
#include <cstring>
#include <fstream>
#include <string>

namespace kvbench {

// A memory figure ("VmRSS:", "VmHWM:") of this process, or of the process given, in MB.
inline double statusMB(const char* key, const std::string& process = "self") {
    std::ifstream status("/proc/" + process + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(key, 0) == 0) return std::stod(line.substr(std::strlen(key))) / 1024.0;
    return 0;
}

}  // namespace kvbench
