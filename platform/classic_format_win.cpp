// printf-style formatting in the classic "C" locale on Windows: the C runtime's printf with
// an explicit locale (_vsnprintf_l over _create_locale), which neither reads nor changes the
// process's locale. (mingw-w64's own printf reads the process-wide locale, and the C
// runtime's per-thread locales are not there in every msvcrt.dll.) The runtime's printf takes
// the conversions the engine's texts use (d, u, lu, f, lf, s, with flags, width and
// precision); it has no C99 size letters such as z.
#include "platform/classic_format.h"

#include <locale.h>
#include <stdio.h>

#include <vector>

namespace snipwell {

namespace {

// The "C" locale, made once for the process and kept.
_locale_t ClassicLocale() {
    static const _locale_t classic = ::_create_locale(LC_ALL, "C");
    return classic;
}

}  // namespace

std::string FormatClassicV(const char* format, std::va_list args) {
    // The runtime's _vsnprintf_l returns -1 when the text does not fit (and leaves it
    // unterminated when it fits exactly): grow until it fits with room to spare.
    std::vector<char> buffer(256);
    for (;;) {
        std::va_list again;
        va_copy(again, args);
        const int length = ::_vsnprintf_l(buffer.data(), buffer.size(), format, ClassicLocale(), again);
        va_end(again);
        if (length >= 0 && static_cast<std::size_t>(length) < buffer.size())
            return std::string(buffer.data(), static_cast<std::size_t>(length));
        if (buffer.size() >= (std::size_t{1} << 28)) return {};  // a format that never fits
        buffer.resize(buffer.size() * 2);
    }
}

std::string FormatClassic(const char* format, ...) {
    std::va_list args;
    va_start(args, format);
    std::string text = FormatClassicV(format, args);
    va_end(args);
    return text;
}

}  // namespace snipwell
