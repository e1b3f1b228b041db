#pragma once

#include <fstream>
#include <string>

// VmRSS of this process in KiB, from /proc/self/status; -1 when it cannot be read.
inline long residentKiB()
{
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.starts_with("VmRSS:"))
            return std::stol(line.substr(6)); // "VmRSS:\t    1234 kB"
    return -1;
}
