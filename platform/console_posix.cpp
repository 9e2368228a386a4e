#include <signal.h>
#include <unistd.h>

#include "platform/console.h"

namespace snipwell {

namespace {

volatile sig_atomic_t g_signal = 0;

void OnSignal(int signal) { g_signal = signal; }

}  // namespace

std::vector<std::string> CommandLineArguments(int argc, char** argv) {
    return argc > 1 ? std::vector<std::string>(argv + 1, argv + argc) : std::vector<std::string>();
}

void PrepareConsoleOutput() {}

bool StdoutIsTerminal() { return ::isatty(STDOUT_FILENO) == 1; }

void InstallStopHandler() {
    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

StopRequest PendingStopRequest() {
    const int signal = g_signal;
    if (signal == 0) return StopRequest::None;
    return signal == SIGTERM ? StopRequest::Terminate : StopRequest::Interrupt;
}

}  // namespace snipwell
