#pragma once

#include <cstdarg>
#include <string>

namespace snipwell {

// printf-style formatting into a std::string in the classic "C" locale, whatever locale the
// process has set (a Qt application takes the user's): numbers always carry a decimal point
// and no digit grouping. Safe to call from any thread; the process's locale is not touched.
std::string FormatClassic(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string FormatClassicV(const char* format, std::va_list args)
    __attribute__((format(printf, 1, 0)));

}  // namespace snipwell
