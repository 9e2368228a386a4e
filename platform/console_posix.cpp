/*
 * Turns SIGINT and SIGTERM into a request the program polls instead of an exit. The handler
 * records the first signal; a second one while it is recorded writes the stored text and exits at
 * once. Arguments pass through unchanged, and the console needs no preparation.
 */
#include <signal.h>
#include <unistd.h>

#include <cstring>

#include "platform/console.h"

namespace snipwell {

namespace {

// Zero means no request; otherwise it holds the number of the first signal caught.
volatile sig_atomic_t g_signal = 0;
const char* g_atOnceText = "";
int g_atOnceStatus = 1;

void OnSignal(int signal) {
    if (g_signal != 0) {
        [[maybe_unused]] const ssize_t written = ::write(STDERR_FILENO, g_atOnceText, std::strlen(g_atOnceText));
        ::_exit(g_atOnceStatus);
    }
    g_signal = signal;
}

}  // namespace

std::vector<std::string> CommandLineArguments(int argc, char** argv) {
    return argc > 1 ? std::vector<std::string>(argv + 1, argv + argc) : std::vector<std::string>();
}

void PrepareConsoleOutput() {}

bool StdoutIsTerminal() { return ::isatty(STDOUT_FILENO) == 1; }

void InstallStopHandler(const char* atOnceText, int atOnceStatus) {
    g_atOnceText = atOnceText;
    g_atOnceStatus = atOnceStatus;
    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    // The handler only notes the request: calls it interrupts carry on.
    action.sa_flags = SA_RESTART;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

StopRequest PendingStopRequest() {
    const int signal = g_signal;
    if (signal == 0) return StopRequest::None;
    return signal == SIGTERM ? StopRequest::Terminate : StopRequest::Interrupt;
}

}  // namespace snipwell
