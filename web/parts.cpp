#include "web/parts.h"

#include <algorithm>
#include <thread>
#include <vector>

namespace rivano {

unsigned PartsFor(size_t size, size_t perPart) {
    constexpr size_t kMaxParts = 8;
    const size_t cores = std::max(1u, std::thread::hardware_concurrency());
    return static_cast<unsigned>(std::min({size / std::max<size_t>(1, perPart), cores, kMaxParts}));
}

void RunInParts(unsigned parts, const std::function<void(unsigned)>& work) {
    std::vector<std::thread> threads;
    unsigned k = 1;
    try {
        threads.reserve(parts);
        for (; k < parts; ++k) threads.emplace_back(work, k);
    } catch (...) {  // the parts no thread took are run here
    }
    if (parts > 0) work(0);
    for (unsigned rest = k; rest < parts; ++rest) work(rest);
    for (std::thread& t : threads) t.join();
}

}  // namespace rivano
