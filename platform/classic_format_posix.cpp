/*
 * Formats printf-style text in the classic C locale by switching only the calling thread's locale
 * with uselocale for one call. FormatClassic gathers its arguments and passes them to
 * FormatClassicV, which measures the text first and then writes it.
 */
#include "platform/classic_format.h"

#include <clocale>
#include <cstdio>
#include <locale.h>

namespace snipwell {

namespace {

// The "C" locale, made once for the process and kept.
locale_t ClassicLocale() {
    // Null when newlocale fails; formatting then runs in whatever locale the thread already has.
    static const locale_t classic = ::newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return classic;
}

// Sets the classic locale for the calling thread only, for the life of the object.
class ThreadLocaleScope {
public:
    ThreadLocaleScope() : m_old(ClassicLocale() != static_cast<locale_t>(nullptr) ? ::uselocale(ClassicLocale())
                                                                                   : static_cast<locale_t>(nullptr)) {}
    ~ThreadLocaleScope() {
        if (m_old != static_cast<locale_t>(nullptr)) ::uselocale(m_old);
    }
    ThreadLocaleScope(const ThreadLocaleScope&) = delete;
    ThreadLocaleScope& operator=(const ThreadLocaleScope&) = delete;

private:
    locale_t m_old;
};

}  // namespace

std::string FormatClassicV(const char* format, std::va_list args) {
    ThreadLocaleScope classic;
    std::va_list again;
    // The measuring vsnprintf consumes args, so the second pass needs a copy taken before it.
    va_copy(again, args);
    const int length = std::vsnprintf(nullptr, 0, format, args);
    std::string text;
    if (length > 0) {
        // One extra byte for the terminator vsnprintf writes, which the next resize drops: a
        // length of 5 needs a 6-byte buffer. A length of zero or an error leaves the text empty.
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
