#pragma once

// The process's memory figures, from /proc.

#include <fstream>
#include <string>

namespace rivano::test {

// A figure of /proc/self/status in kB, by its key ("VmRSS:", "VmHWM:").
inline long StatusKb(const char* key) {
    std::ifstream status("/proc/self/status");
    std::string name;
    long value = 0;
    while (status >> name) {
        if (name == key) {
            status >> value;
            return value;
        }
        status.ignore(1 << 20, '\n');
    }
    return 0;
}

inline long RssKb() {
    return StatusKb("VmRSS:");
}

}  // namespace rivano::test
