/*
 * Loads run-time libraries through dlopen and dlsym, and finds the executable's folder by reading
 * the /proc/self/exe link.
 */
#include "platform/shared_library.h"

#include <dlfcn.h>
#include <unistd.h>

#include <vector>

namespace snipwell {

void* LoadSharedLibrary(const std::string& path) {
    // An absolute path: the library search would also look in the working folder.
    return ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
}

void* FindSymbol(void* library, const char* name) { return ::dlsym(library, name); }

std::string ProgramFolder() {
    // readlink neither null-terminates nor reports truncation, so a length equal to the buffer
    // size may be cut short: the buffer then doubles (4096, 8192, ...) and the read repeats.
    std::vector<char> buffer(4096);
    for (;;) {
        const ssize_t n = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
        if (n < 0) return {};
        if (static_cast<std::size_t>(n) < buffer.size()) {
            std::string path(buffer.data(), static_cast<std::size_t>(n));
            const auto slash = path.rfind('/');
            return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
        }
        buffer.resize(buffer.size() * 2);
    }
}

}  // namespace snipwell
