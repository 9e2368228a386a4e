#include "test_support/temp_dir.h"

#ifdef _WIN32
#include <process.h>
#else
#include <unistd.h>
#endif

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "platform/file_system.h"

namespace snipwell::test {

TempDir::TempDir() {
    std::string error;
    const std::string folder = MakeTempFolder("snipwell-test-", &error);
    if (folder.empty()) throw std::runtime_error("cannot make a temporary folder: " + error);
    m_path = FsPath(folder);
}

TempDir::~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(m_path, ec);
}

std::string TempDir::operator/(const std::string& relative) const {
    return Utf8Path(m_path / FsPath(relative));
}

void TempDir::Write(const std::string& relative, const std::string& bytes) const {
    const auto file = m_path / FsPath(relative);
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << bytes;
}

std::string TempDir::Read(const std::string& relative) const {
    std::ifstream in(m_path / FsPath(relative), std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

int ProcessId() {
#ifdef _WIN32
    return ::_getpid();
#else
    return ::getpid();
#endif
}

namespace {

// Sets (or with null, removes) an environment variable.
void Set(const char* name, const char* value) {
#ifdef _WIN32
    ::_putenv_s(name, value != nullptr ? value : "");  // "" removes it
#else
    if (value != nullptr)
        ::setenv(name, value, 1);
    else
        ::unsetenv(name);
#endif
}

}  // namespace

ScopedEnv::ScopedEnv(const char* name, const std::string& value) : m_name(name) {
    if (const char* old = std::getenv(name)) {
        m_had = true;
        m_old = old;
    }
    Set(name, value.c_str());
}

ScopedEnv::~ScopedEnv() {
    Set(m_name.c_str(), m_had ? m_old.c_str() : nullptr);
}

}  // namespace snipwell::test
