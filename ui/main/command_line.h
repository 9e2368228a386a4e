#pragma once

#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace snipwell {

// The options the window program answers without opening a window, as Linux programs do:
// -h/--help prints the usage, -V/--version the version. Every other argument is a file or a
// folder for the list; "--" ends the options, so that a file named "--help" can be given.
// Returns the exit code when an option was answered (the text went to out), nothing when
// the window is to open.
std::optional<int> AnswerInformationOption(const std::vector<std::string>& arguments,
                                           std::ostream& out);

std::string WindowUsageText();

}  // namespace snipwell
