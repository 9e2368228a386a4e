#pragma once

#include <gtest/gtest.h>

#include <clocale>
#include <string>

namespace snipwell::test {

// A locale that writes numbers with a decimal comma ("0,05"); scripts/install-deps.sh makes it
// on Linux; Windows has it by this name.
#ifdef _WIN32
inline constexpr const char* kDecimalCommaLocale = "German_Germany.1252";
#else
inline constexpr const char* kDecimalCommaLocale = "de_DE.UTF-8";
#endif

// Sets the process's C library locale (as QApplication does from the user's environment) for
// the lifetime of the object, and puts the old one back. Fails the test when the locale is
// not installed, rather than passing without having tried it.
class ScopedLocale {
public:
    explicit ScopedLocale(const char* name) : m_old(std::setlocale(LC_ALL, nullptr)) {
        m_ok = std::setlocale(LC_ALL, name) != nullptr;
        EXPECT_TRUE(m_ok) << "the locale " << name << " is missing (scripts/install-deps.sh makes it)";
    }
    ~ScopedLocale() { std::setlocale(LC_ALL, m_old.c_str()); }
    ScopedLocale(const ScopedLocale&) = delete;
    ScopedLocale& operator=(const ScopedLocale&) = delete;
    bool ok() const { return m_ok; }

private:
    std::string m_old;
    bool m_ok = false;
};

}  // namespace snipwell::test
