#pragma once

#include <string>
#include <vector>

namespace snipwell {

// The command-line program's side of the operating system: its arguments, its console, and
// the user's request to stop it.

// The program's arguments after its own name, as UTF-8. On Windows they are read from the
// UTF-16 command line (argv there holds the ANSI code page's approximation of each name).
std::vector<std::string> CommandLineArguments(int argc, char** argv);

// Makes the console show UTF-8 text written to stdout and stderr as it is (Windows: the
// console's output code page). Output redirected to a file or pipe gets the UTF-8 bytes.
void PrepareConsoleOutput();

// True when stdout is a console that can redraw a line in place ("\r" and "\x1b[K").
bool StdoutIsTerminal();

// From now on Ctrl+C (and on Linux SIGTERM, on Windows Ctrl+Break and closing the console)
// no longer ends the process: PendingStopRequest() reports it instead. A second Ctrl+C or
// SIGTERM while the first is pending ends the process at once: atOnceText (a literal that
// lives as long as the process) goes to stderr and the exit status is atOnceStatus.
void InstallStopHandler(const char* atOnceText, int atOnceStatus);

enum class StopRequest { None, Interrupt, Terminate };
StopRequest PendingStopRequest();

}  // namespace snipwell
