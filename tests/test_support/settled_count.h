#pragma once

#include <chrono>
#include <thread>

namespace snipwell::test {

// count() once it is at most expected, or after a second. The kernel drops a thread from the
// process's thread count a moment after its join has returned, so a count taken straight
// after a join may still hold it. The count may also fall below: on Windows the system's own
// worker threads in the process come and go.
template <typename Count>
int SettledCount(Count count, int expected) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    int value = count();
    while (value > expected && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        value = count();
    }
    return value;
}

}  // namespace snipwell::test
