/*
 * Handles the window program's information options before any window opens. The arguments are
 * scanned in order, and the first -h/--help or -V/--version found before a "--" prints its text to
 * out and yields exit code 0.
 */
#include "ui/main/command_line.h"

#include "app_version.h"

namespace snipwell {

std::string WindowUsageText() {
    return "Usage: snipwell [FILE|FOLDER]...\n"
           "Show the list of MP3 files to cut, with the files given and the MP3 files of the\n"
           "folders given added to it. When Snipwell is already running, the files go to its\n"
           "list and its window comes to the front.\n"
           "\n"
           "  -h, --help     show this help and exit\n"
           "  -V, --version  show the version and exit\n"
           "  --             take every later argument as a file, even one that begins with '-'\n"
           "\n"
           "snipwell-cli cuts files without a window.\n";
}

std::optional<int> AnswerInformationOption(const std::vector<std::string>& arguments,
                                           std::ostream& out) {
    // The first match wins: for {"-V", "-h"} only the version is printed.
    for (const std::string& arg : arguments) {
        // Everything after "--" is a file name, so {"--", "--help"} returns nullopt and the window
        // opens.
        if (arg == "--") break;
        if (arg == "-h" || arg == "--help") {
            out << WindowUsageText();
            return 0;
        }
        if (arg == "-V" || arg == "--version") {
            out << "snipwell " << kAppVersion << '\n';
            return 0;
        }
    }
    // An empty argument vector also lands here.
    return std::nullopt;
}

}  // namespace snipwell
