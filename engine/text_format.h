#pragma once

#include <string>

namespace snipwell {

// printf-style formatting into a std::string (the engine's log and window texts), with a
// decimal point whatever the process's locale.
std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace snipwell
