// Files and folders on Windows: every call takes the UTF-16 form of the UTF-8 path.
#include "platform/file_system.h"

#include <windows.h>

#include <string>
#include <system_error>

namespace snipwell {

namespace {

std::wstring Wide(const std::string& utf8) { return FsPath(utf8).wstring(); }

}  // namespace

std::FILE* OpenFile(const std::string& path, const char* mode) {
    return ::_wfopen(Wide(path).c_str(), Wide(mode).c_str());
}

bool RemoveFile(const std::string& path) { return ::DeleteFileW(Wide(path).c_str()) != 0; }

bool CanOpenForReading(const std::string& path) {
    const std::wstring wide = Wide(path);
    const DWORD attributes = ::GetFileAttributesW(wide.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
        return false;
    // The sharing a reader grants everyone else: a file open in another program still counts.
    const HANDLE file = ::CreateFileW(wide.c_str(), GENERIC_READ,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    const bool isDisk = ::GetFileType(file) == FILE_TYPE_DISK;
    ::CloseHandle(file);
    return isDisk;
}

MakeFolderResult MakeFolder(const std::string& path) {
    const std::wstring wide = Wide(path);
    if (::CreateDirectoryW(wide.c_str(), nullptr)) return MakeFolderResult::Created;
    switch (::GetLastError()) {
    case ERROR_ALREADY_EXISTS: {
        const DWORD attributes = ::GetFileAttributesW(wide.c_str());
        return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0
                   ? MakeFolderResult::Exists
                   : MakeFolderResult::Failed;
    }
    case ERROR_PATH_NOT_FOUND:
        return MakeFolderResult::PathNotFound;
    default:
        return MakeFolderResult::Failed;
    }
}

std::string MakeTempFolder(const std::string& namePrefix, std::string* error) {
    wchar_t base[MAX_PATH + 1];
    const DWORD n = ::GetTempPathW(MAX_PATH + 1, base);
    if (n == 0 || n > MAX_PATH) {
        if (error != nullptr) *error = "no folder for temporary files";
        return {};
    }
    const std::string folder = Utf8Path(std::wstring(base, n));
    // The process id and the tick count make a name no other process picks; a clash with an
    // old folder of this process's id only moves on to the next number.
    const unsigned long seed = ::GetCurrentProcessId() * 7919ul + static_cast<unsigned long>(::GetTickCount64());
    for (unsigned long i = 0; i < 1000; ++i) {
        const std::string path = folder + namePrefix + std::to_string((seed + i) % 1000000ul);
        switch (MakeFolder(path)) {
        case MakeFolderResult::Created:
            return path;
        case MakeFolderResult::Exists:
            continue;
        default:
            if (error != nullptr) *error = "cannot create " + path;
            return {};
        }
    }
    if (error != nullptr) *error = "no free name in " + folder;
    return {};
}

}  // namespace snipwell
