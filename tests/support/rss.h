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

// Lets the next reading of the peak ("VmHWM:") start from the present size.
inline bool ResetPeak() {
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";
    return static_cast<bool>(clear.flush());
}

}  // namespace rivano::test
