#pragma once

// What every benchmark program measures with: the monotonic clock, and this process's memory.

#include <ctime>
#include <fstream>
#include <string>

namespace bench {

// CLOCK_MONOTONIC in nanoseconds: comparable between the driver, its peers and the probes.
inline long long nowNs()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<long long>(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
}

// A "Vm...:" line of /proc/self/status (VmRSS:, VmHWM:) in KiB, or -1.
inline long long statusKb(const char *key)
{
    std::ifstream status("/proc/self/status");
    const std::string wanted(key);
    for (std::string line; std::getline(status, line);) {
        if (line.compare(0, wanted.size(), wanted) == 0)
            return std::stoll(line.substr(wanted.size()));
    }
    return -1;
}

} // namespace bench
