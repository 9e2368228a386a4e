// The console on Windows: the UTF-16 command line, UTF-8 output, and the console's control
// events in place of signals.
#include <windows.h>
#include <shellapi.h>

#include <atomic>
#include <cstdio>
#include <cstring>

#include "platform/console.h"
#include "platform/file_system.h"

namespace snipwell {

namespace {

std::atomic<int> g_request{0};  // a StopRequest
const char* g_atOnceText = "";
int g_atOnceStatus = 1;

BOOL WINAPI OnControlEvent(DWORD event) {
    switch (event) {
    case CTRL_C_EVENT:
        if (g_request.exchange(static_cast<int>(StopRequest::Interrupt)) != 0) {
            DWORD written = 0;
            ::WriteFile(::GetStdHandle(STD_ERROR_HANDLE), g_atOnceText,
                        static_cast<DWORD>(std::strlen(g_atOnceText)), &written, nullptr);
            ::TerminateProcess(::GetCurrentProcess(), static_cast<UINT>(g_atOnceStatus));
        }
        return TRUE;
    case CTRL_BREAK_EVENT:
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
        // For a closing console the system ends the process once this returns: the run is
        // asked to stop, and the handler gives it a moment to remove what it began.
        g_request.store(static_cast<int>(StopRequest::Terminate));
        if (event != CTRL_BREAK_EVENT) ::Sleep(2000);
        return TRUE;
    default:
        return FALSE;
    }
}

}  // namespace

std::vector<std::string> CommandLineArguments(int, char**) {
    std::vector<std::string> arguments;
    int count = 0;
    LPWSTR* wide = ::CommandLineToArgvW(::GetCommandLineW(), &count);
    if (wide == nullptr) return arguments;
    for (int i = 1; i < count; ++i) arguments.push_back(Utf8Path(std::wstring(wide[i])));
    ::LocalFree(wide);
    return arguments;
}

void PrepareConsoleOutput() {
    ::SetConsoleOutputCP(CP_UTF8);
    ::SetConsoleCP(CP_UTF8);
}

bool StdoutIsTerminal() {
    const HANDLE out = ::GetStdHandle(STD_OUTPUT_HANDLE);
    DWORD mode = 0;
    if (out == INVALID_HANDLE_VALUE || out == nullptr || !::GetConsoleMode(out, &mode)) return false;
    // The escape sequence that clears the rest of the line needs the console's VT mode
    // (Windows 10 and later); without it the progress line is not drawn.
    return (mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0 ||
           ::SetConsoleMode(out, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0;
}

void InstallStopHandler(const char* atOnceText, int atOnceStatus) {
    g_atOnceText = atOnceText;
    g_atOnceStatus = atOnceStatus;
    ::SetConsoleCtrlHandler(OnControlEvent, TRUE);
}

StopRequest PendingStopRequest() { return static_cast<StopRequest>(g_request.load()); }

}  // namespace snipwell
