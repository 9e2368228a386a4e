#include "test_support/thread_count.h"

#ifdef _WIN32
#include <windows.h>
#include <tlhelp32.h>
#else
#include <filesystem>
#include <fstream>
#include <string>
#endif

namespace snipwell::test {

#ifdef _WIN32

int ThreadCount() {
    const HANDLE snapshot = ::CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    if (snapshot == INVALID_HANDLE_VALUE) return -1;
    const DWORD self = ::GetCurrentProcessId();
    int count = 0;
    THREADENTRY32 entry{};
    entry.dwSize = sizeof(entry);
    for (BOOL more = ::Thread32First(snapshot, &entry); more; more = ::Thread32Next(snapshot, &entry))
        if (entry.th32OwnerProcessID == self) ++count;
    ::CloseHandle(snapshot);
    return count;
}

#else

int ThreadCount() {
    // Plain threads carry the program's name; Qt names its own (its pool's threads come and
    // go as they please).
    const auto name = [](const std::filesystem::path& task) {
        std::ifstream comm(task / "comm");
        std::string text;
        std::getline(comm, text);
        return text;
    };
    const std::string program = name("/proc/self");
    int count = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task"))
        if (name(entry.path()) == program) ++count;
    return count;
}

#endif

}  // namespace snipwell::test
