#pragma once
#include <cstdint>
#include <optional>
#include <string>

namespace fnd {

// The kernel's count of free pages times the page size (what the platform's host statistics
// call free memory; page cache is not counted as free). nullopt when the kernel won't say.
std::optional<std::uint64_t> freeMemoryBytes();

// The hardware name the kernel reports (uname's machine field, e.g. "x86_64").
std::string machineName();

}  // namespace fnd
