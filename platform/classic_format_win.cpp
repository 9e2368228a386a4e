// printf-style formatting in the classic "C" locale on Windows. The C runtime's locale can be
// made per thread (_configthreadlocale): the calling thread switches to "C" for the call and
// back, and no other thread sees it. mingw-w64's own printf, which C++ programs get, reads
// the decimal point from that thread's locale.
#include "platform/classic_format.h"

#include <clocale>
#include <cstdio>
#include <locale.h>

#include <string>

namespace snipwell {

namespace {

// Sets the classic locale for the calling thread only, for the life of the object.
class ThreadLocaleScope {
public:
    ThreadLocaleScope() : m_oldMode(::_configthreadlocale(_ENABLE_PER_THREAD_LOCALE)) {
        const char* current = std::setlocale(LC_ALL, nullptr);
        if (current != nullptr && std::string(current) != "C") {
            m_old = current;
            m_restore = std::setlocale(LC_ALL, "C") != nullptr;
        }
    }
    ~ThreadLocaleScope() {
        if (m_restore) std::setlocale(LC_ALL, m_old.c_str());
        if (m_oldMode == _DISABLE_PER_THREAD_LOCALE) ::_configthreadlocale(m_oldMode);
    }
    ThreadLocaleScope(const ThreadLocaleScope&) = delete;
    ThreadLocaleScope& operator=(const ThreadLocaleScope&) = delete;

private:
    int m_oldMode;
    std::string m_old;
    bool m_restore = false;
};

}  // namespace

std::string FormatClassicV(const char* format, std::va_list args) {
    ThreadLocaleScope classic;
    std::va_list again;
    va_copy(again, args);
    const int length = std::vsnprintf(nullptr, 0, format, args);
    std::string text;
    if (length > 0) {
        text.resize(static_cast<std::size_t>(length) + 1);
        std::vsnprintf(text.data(), text.size(), format, again);
        text.resize(static_cast<std::size_t>(length));
    }
    va_end(again);
    return text;
}

std::string FormatClassic(const char* format, ...) {
    std::va_list args;
    va_start(args, format);
    std::string text = FormatClassicV(format, args);
    va_end(args);
    return text;
}

}  // namespace snipwell
