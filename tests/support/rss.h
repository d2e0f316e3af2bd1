#pragma once

// The process's resident set size, from /proc.

#include <fstream>
#include <string>

namespace rivano::test {

inline long RssKb() {
    std::ifstream status("/proc/self/status");
    std::string key;
    long value = 0;
    while (status >> key) {
        if (key == "VmRSS:") {
            status >> value;
            return value;
        }
        status.ignore(1 << 20, '\n');
    }
    return 0;
}

}  // namespace rivano::test
