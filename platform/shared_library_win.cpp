// Run-time libraries on Windows: LoadLibraryExW with the library's full UTF-16 path.
#include "platform/shared_library.h"

#include <windows.h>

#include <vector>

#include "platform/file_system.h"

namespace snipwell {

void* LoadSharedLibrary(const std::string& path) {
    // With a full path, LOAD_WITH_ALTERED_SEARCH_PATH resolves the library's own imports from
    // its folder, and no other file named like it is ever taken. No error box for a bad file.
    const UINT oldMode = ::SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
    HMODULE module = ::LoadLibraryExW(FsPath(path).wstring().c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    ::SetErrorMode(oldMode);
    return reinterpret_cast<void*>(module);
}

void* FindSymbol(void* library, const char* name) {
    return reinterpret_cast<void*>(::GetProcAddress(static_cast<HMODULE>(library), name));
}

std::string ProgramFolder() {
    std::vector<wchar_t> buffer(MAX_PATH);
    for (;;) {
        const DWORD n = ::GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (n == 0) return {};
        if (n < buffer.size()) {
            const std::wstring path(buffer.data(), n);
            const auto sep = path.find_last_of(L"\\/");
            return sep == std::wstring::npos ? std::string() : Utf8Path(path.substr(0, sep + 1));
        }
        buffer.resize(buffer.size() * 2);  // truncated: try again with room for more
    }
}

}  // namespace snipwell
