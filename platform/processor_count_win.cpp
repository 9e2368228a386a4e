// The processors this process may run on, on Windows: the bits of its affinity mask (within
// its processor group).
#include "platform/processor_count.h"

#include <windows.h>

#include <bit>
#include <thread>

namespace snipwell {

int UsableProcessorCount() {
    DWORD_PTR process = 0;
    DWORD_PTR system = 0;
    if (::GetProcessAffinityMask(::GetCurrentProcess(), &process, &system) != 0) {
        const int count = std::popcount(static_cast<unsigned long long>(process));
        if (count > 0) return count;
    }
    const unsigned hardware = std::thread::hardware_concurrency();
    return hardware > 0 ? static_cast<int>(hardware) : 1;
}

}  // namespace snipwell
