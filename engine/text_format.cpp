/*
 * Formats printf-style arguments into a std::string by handing the va_list to FormatClassicV.
 */
#include "engine/text_format.h"

#include <cstdarg>

#include "platform/classic_format.h"

namespace snipwell {

std::string Format(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::string text = FormatClassicV(format, args);
    va_end(args);
    return text;
}

}  // namespace snipwell
