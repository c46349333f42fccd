#pragma once
// The process's own figures in the form every Prometheus client exports
// them (process_resident_memory_bytes, ...), read from /proc on Linux.

#include <optional>

namespace ledboard {

struct ProcessStats {
    double CpuSeconds = 0; // user and system time
    double ResidentBytes = 0;
    double VirtualBytes = 0;
    double OpenFds = 0;
    double MaxFds = 0; // the soft limit
};

// Empty where /proc cannot be read (another system, a sandbox).
std::optional<ProcessStats> ReadProcessStats();

} // namespace ledboard
