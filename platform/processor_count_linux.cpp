/*
 * Counts the CPUs in the calling process's affinity mask, falling back to the hardware thread
 * count, and to 1 when that is also zero.
 */
#include "platform/processor_count.h"

#include <sched.h>

#include <thread>

namespace snipwell {

int UsableProcessorCount() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0) {
        const int count = CPU_COUNT(&set);
        if (count > 0) return count;
    }
    const unsigned hardware = std::thread::hardware_concurrency();
    return hardware > 0 ? static_cast<int>(hardware) : 1;
}

}  // namespace snipwell
