/*
 * Answers two system queries: free memory as sysconf's available-page count times the page size,
 * and the machine field from uname.
 */
#include "fnd/Process.h"

#include <sys/utsname.h>
#include <unistd.h>

namespace fnd {

std::optional<std::uint64_t> freeMemoryBytes() {
    long pages = ::sysconf(_SC_AVPHYS_PAGES);
    long pageSize = ::sysconf(_SC_PAGESIZE);
    // A negative page count means sysconf could not report.
    if (pages < 0 || pageSize <= 0) return std::nullopt;
    return static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(pageSize);
}

std::string machineName() {
    struct utsname u;
    if (::uname(&u) != 0) return {};
    return u.machine;
}

}  // namespace fnd
