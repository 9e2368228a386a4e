// Files and folders on Windows: every call takes the UTF-16 form of the UTF-8 path.
#include "platform/file_system.h"

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <string>
#include <system_error>

namespace snipwell {

namespace {

// Converts by building an FsPath from the UTF-8 text and taking its wide form, so these calls
// convert names the same way the std::filesystem paths here do.
std::wstring Wide(const std::string& utf8) { return FsPath(utf8).wstring(); }

// The system's text for a Win32 error code, in UTF-8, without its closing line break.
std::string SystemText(DWORD code) {
    // With FORMAT_MESSAGE_ALLOCATE_BUFFER the system allocates the text and stores its address
    // through the buffer argument, hence the cast of &text. The result must then be released with
    // LocalFree.
    wchar_t* text = nullptr;
    const DWORD n = ::FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                         FORMAT_MESSAGE_IGNORE_INSERTS,
                                     nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    // n counts the characters written without the closing null; zero means the system has no text
    // for code.
    std::wstring wide = n > 0 && text != nullptr ? std::wstring(text, n) : std::wstring();
    if (text != nullptr) ::LocalFree(text);
    // Trims the closing line break, spaces and a final period so the text can sit inside a longer
    // message: "Access is denied.\r\n" becomes "Access is denied".
    while (!wide.empty() && (wide.back() == L'\n' || wide.back() == L'\r' || wide.back() == L'.' ||
                             wide.back() == L' '))
        wide.pop_back();
    // A code with no system text still gives a message: "system error " followed by the code in
    // decimal.
    if (wide.empty()) return "system error " + std::to_string(code);
    // Back to UTF-8 through a filesystem path, the reverse of Wide.
    return Utf8Path(std::filesystem::path(wide));
}

// The one place where a temporary file is made: a new file of our own name in folder,
// opened for reading and writing. INVALID_HANDLE_VALUE with the reason in *error.
HANDLE CreateTemporaryHandle(const std::string& folder, std::string* path, std::string* error) {
    // Shared by every call and thread of the process. fetch_add hands each attempt its own number,
    // so two threads creating files at once never build the same name.
    static std::atomic<unsigned> counter{0};
    // Adds a backslash only when folder does not already end in a separator. "C:\tmp" becomes
    // "C:\tmp\" and "C:\tmp/" stays as it is. An empty folder stays empty, so the name is relative
    // to the current folder.
    const std::string base =
        folder.empty() || folder.back() == '\\' || folder.back() == '/' ? folder : folder + "\\";
    // The loop always runs at least once, so this start value is always replaced by a real failure
    // code.
    DWORD code = ERROR_FILE_EXISTS;
    // Tries up to 100 names. Only a name clash moves on to the next number; any other failure ends
    // the search at once.
    for (int attempt = 0; attempt < 100; ++attempt) {
        *path = base + std::string(kTemporaryFilePrefix) + std::to_string(::GetCurrentProcessId()) + "-" +
                std::to_string(counter.fetch_add(1)) + std::string(kTemporaryFileSuffix);
        // CREATE_NEW fails rather than opening an existing file, so the handle is always to a file
        // this call made. FILE_SHARE_READ lets others read it, but not write, rename or delete it,
        // while the handle is open.
        const HANDLE file = ::CreateFileW(Wide(*path).c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ,
                                          nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file != INVALID_HANDLE_VALUE) return file;
        code = ::GetLastError();
        // A taken name may be reported with either code, so both mean "try the next number".
        if (code != ERROR_FILE_EXISTS && code != ERROR_ALREADY_EXISTS) break;
    }
    // error is optional. path is cleared so that a caller never holds the name of a file that was
    // not made.
    if (error != nullptr) *error = SystemText(code);
    path->clear();
    return INVALID_HANDLE_VALUE;
}

}  // namespace

// Wraps the handle in a C stream. The CRT descriptor takes over the handle and the FILE takes over
// the descriptor, so fclose on the result closes all three.
std::FILE* CreateTemporaryFile(const std::string& folder, std::string* path, std::string* error) {
    const HANDLE handle = CreateTemporaryHandle(folder, path, error);
    if (handle == INVALID_HANDLE_VALUE) return nullptr;
    // _O_BINARY and the "b" in the mode below stop the CRT from translating line ends. Read-write
    // matches the handle's access.
    const int fd = ::_open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_RDWR | _O_BINARY);
    std::FILE* file = fd >= 0 ? ::_fdopen(fd, "w+b") : nullptr;
    if (file == nullptr) {
        // Only the CRT calls can have failed here, so the reason is read from errno, not from
        // GetLastError.
        if (error != nullptr) *error = std::strerror(errno);
        // Once _open_osfhandle has succeeded, the descriptor owns the handle and closing it closes
        // the handle too. Otherwise the handle is still held directly and is closed on its own.
        // Either way the empty file is then deleted.
        if (fd >= 0)
            ::_close(fd);
        else
            ::CloseHandle(handle);
        ::DeleteFileW(Wide(*path).c_str());
        // Same rule as in CreateTemporaryHandle: a failed call leaves no name behind.
        path->clear();
    }
    return file;
}

RenameResult RenameNoReplace(const std::string& from, const std::string& to, std::string* error) {
    // Without MOVEFILE_REPLACE_EXISTING the move fails when the name is taken.
    if (::MoveFileExW(Wide(from).c_str(), Wide(to).c_str(), MOVEFILE_WRITE_THROUGH) != 0)
        return RenameResult::Done;
    const DWORD code = ::GetLastError();
    // MoveFileExW may report a taken name with either code.
    if (code == ERROR_ALREADY_EXISTS || code == ERROR_FILE_EXISTS) return RenameResult::Exists;
    if (error != nullptr) *error = SystemText(code);
    return RenameResult::Failed;
}

std::string NewNameProblem(const std::string& path) {
    // An embedded NUL would cut the wide name short at the system call, so it is refused as an
    // invalid name before any lookup.
    if (path.find('\0') != std::string::npos) return SystemText(ERROR_INVALID_NAME);
    // A name longer than a folder entry may be (255 UTF-16 units): some file systems, and
    // Wine, only answer "not found" for it.
    const std::size_t slash = path.find_last_of("/\\");
    // Only the last component is measured, in UTF-16 units after conversion. A name of 128
    // two-byte UTF-8 characters is 256 bytes but only 128 units, so it passes.
    if (Wide(slash == std::string::npos ? path : path.substr(slash + 1)).size() > 255)
        return SystemText(ERROR_FILENAME_EXCED_RANGE);
    // Any existing entry, file or folder, makes the name taken.
    if (::GetFileAttributesW(Wide(path).c_str()) != INVALID_FILE_ATTRIBUTES) return SystemText(ERROR_FILE_EXISTS);
    const DWORD code = ::GetLastError();
    // Only "file not found" means the name is free, and that gives an empty string. A missing
    // parent folder (ERROR_PATH_NOT_FOUND) or a denied lookup comes back as its system text.
    return code == ERROR_FILE_NOT_FOUND ? std::string() : SystemText(code);
}

std::string ErrnoText(int code) { return std::strerror(code); }

std::FILE* OpenFile(const std::string& path, const char* mode) {
    // mode is converted too, since _wfopen takes a wide mode string.
    return ::_wfopen(Wide(path).c_str(), Wide(mode).c_str());
}

// True only when the file was deleted.
bool RemoveFile(const std::string& path) { return ::DeleteFileW(Wide(path).c_str()) != 0; }

std::unique_ptr<ReadOnlyFile> ReadOnlyFile::Open(const std::string& path, std::string* error) {
    // Shared as any reader shares: other programs may still open, change, rename or delete it.
    const HANDLE file = ::CreateFileW(Wide(path).c_str(), GENERIC_READ,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        // The error code is read only when the caller asked for a reason. It is mapped to the C
        // library's texts, so messages read as they do elsewhere.
        if (error) {
            switch (::GetLastError()) {
            case ERROR_FILE_NOT_FOUND:
            case ERROR_PATH_NOT_FOUND:
            // A malformed name is reported the same way as a missing file.
            case ERROR_INVALID_NAME:
                *error = std::strerror(ENOENT);
                break;
            case ERROR_ACCESS_DENIED:
            case ERROR_SHARING_VIOLATION:
            // Sharing and lock conflicts with other programs are reported as a permission problem.
            case ERROR_LOCK_VIOLATION:
                *error = std::strerror(EACCES);
                break;
            default:
                *error = std::strerror(EIO);
            }
        }
        return nullptr;
    }
    // The handle is kept as an integer in m_handle and owned by the object; the destructor closes
    // it.
    return std::unique_ptr<ReadOnlyFile>(new ReadOnlyFile(reinterpret_cast<std::intptr_t>(file)));
}

ReadOnlyFile::~ReadOnlyFile() { ::CloseHandle(reinterpret_cast<HANDLE>(m_handle)); }

// Returns the number of bytes read, which is below count only at end of file, or -1 on a read
// error; bytes already read are then not reported.
std::int64_t ReadOnlyFile::ReadAt(std::uint64_t offset, void* buffer, std::size_t count) const {
    auto* out = static_cast<unsigned char*>(buffer);
    std::size_t done = 0;
    while (done < count) {
        // The offset goes with each call: the handle's own position is not used.
        OVERLAPPED at{};
        const std::uint64_t where = offset + done;
        // Splits the 64-bit offset in two. For 0x100000010, OffsetHigh is 1 and Offset is 0x10.
        at.Offset = static_cast<DWORD>(where & 0xFFFFFFFFu);
        at.OffsetHigh = static_cast<DWORD>(where >> 32);
        // Each call reads at most 2^30 bytes so the count fits a DWORD. A 3 GiB read takes three
        // calls.
        const DWORD want = static_cast<DWORD>(std::min<std::size_t>(count - done, 1u << 30));
        DWORD got = 0;
        if (!::ReadFile(reinterpret_cast<HANDLE>(m_handle), out + done, want, &got, &at)) {
            // A read that starts past the end may fail with ERROR_HANDLE_EOF instead of returning
            // zero bytes; both end the loop with what was read.
            if (::GetLastError() == ERROR_HANDLE_EOF) break;
            return -1;
        }
        if (got == 0) break;
        done += got;
    }
    return static_cast<std::int64_t>(done);
}

// Fills stamp only when both the size and the write time were read. On false, stamp is unchanged.
bool ReadOnlyFile::Stamp(FileStamp& stamp) const {
    const HANDLE file = reinterpret_cast<HANDLE>(m_handle);
    LARGE_INTEGER size{};
    FILETIME written{};
    if (!::GetFileSizeEx(file, &size) || !::GetFileTime(file, nullptr, nullptr, &written)) return false;
    stamp.size = static_cast<std::uint64_t>(size.QuadPart);
    // Joins the two halves of the FILETIME into one 64-bit count of 100-nanosecond intervals since
    // 1601.
    stamp.modified = static_cast<std::int64_t>((static_cast<std::uint64_t>(written.dwHighDateTime) << 32) |
                                               written.dwLowDateTime);
    return true;
}

// Writes bytes to a new file in the target's folder, flushes it, then swaps it in under the
// target's name. On any failure the temporary file is deleted and false is returned.
bool ReplaceFileContents(const std::string& path, const std::string& bytes) {
    const std::filesystem::path target = FsPath(path);
    const std::filesystem::path folder = target.parent_path();

    // The temporary file: in the same folder, so that it replaces the file in one step.
    std::string tempPath;
    // No error text is collected; the caller only learns false.
    const HANDLE file = CreateTemporaryHandle(Utf8Path(folder), &tempPath, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    const std::wstring temp = Wide(tempPath);

    bool ok = true;
    for (std::size_t done = 0; ok && done < bytes.size();) {
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - done, 1u << 30));
        DWORD written = 0;
        // A write that reports success but zero bytes counts as a failure; without this the loop
        // would never end.
        ok = ::WriteFile(file, bytes.data() + done, chunk, &written, nullptr) != 0 && written > 0;
        done += written;
    }
    // Flushes before renaming, so the data is on disk before the name points at it.
    ok = ok && ::FlushFileBuffers(file) != 0;
    // The handle is closed even after a failed write. It must be closed before the swap, because
    // the file was opened without delete sharing and cannot be renamed while open.
    ok = ::CloseHandle(file) != 0 && ok;
    if (ok) {
        const std::wstring wideTarget = target.wstring();
        // ReplaceFileW needs an existing file to replace, so a missing target is reached by a
        // plain move instead.
        if (::GetFileAttributesW(wideTarget.c_str()) != INVALID_FILE_ATTRIBUTES) {
            // ReplaceFileW gives the new file the old one's security and attributes.
            ok = ::ReplaceFileW(wideTarget.c_str(), temp.c_str(), nullptr, REPLACEFILE_IGNORE_MERGE_ERRORS,
                                nullptr, nullptr) != 0;
        } else {
            // MOVEFILE_REPLACE_EXISTING still succeeds if a file of that name appears between the
            // check and the move.
            ok = ::MoveFileExW(temp.c_str(), wideTarget.c_str(),
                               MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
        }
    }
    if (!ok) {
        ::DeleteFileW(temp.c_str());
        return false;
    }
    return true;
}

// True only for an existing non-folder that opens for reading and is a disk file. Pipes, consoles
// and other devices give false.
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

std::string ReadableFileProblem(const std::string& path) {
    const std::wstring wide = Wide(path);
    const DWORD attributes = ::GetFileAttributesW(wide.c_str());
    // A missing path falls through, so CreateFileW's error names the cause.
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
        return std::strerror(EISDIR);
    const HANDLE file = ::CreateFileW(wide.c_str(), GENERIC_READ,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        // The texts the C library has for the same causes, as on Linux.
        switch (::GetLastError()) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
        case ERROR_INVALID_NAME:
            return std::strerror(ENOENT);
        case ERROR_ACCESS_DENIED:
        case ERROR_SHARING_VIOLATION:
        case ERROR_LOCK_VIOLATION:
            return std::strerror(EACCES);
        default:
            return std::strerror(EIO);
        }
    }
    // Opens successfully but is not a disk file, for example a pipe or device.
    const bool isDisk = ::GetFileType(file) == FILE_TYPE_DISK;
    ::CloseHandle(file);
    return isDisk ? std::string() : std::string("Not a regular file");
}

PathKind InspectPath(const std::string& path) {
    const DWORD attributes = ::GetFileAttributesW(Wide(path).c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES)
        return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? PathKind::Folder : PathKind::Other;
    const DWORD error = ::GetLastError();
    // Lookup failures other than "not found", such as a denied access, are Other rather than
    // Missing.
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? PathKind::Missing : PathKind::Other;
}

MakeFolderResult MakeFolder(const std::string& path) {
    const std::wstring wide = Wide(path);
    // Creates one level only; a missing parent gives PathNotFound.
    if (::CreateDirectoryW(wide.c_str(), nullptr)) return MakeFolderResult::Created;
    switch (::GetLastError()) {
    case ERROR_ALREADY_EXISTS: {
        const DWORD attributes = ::GetFileAttributesW(wide.c_str());
        // The name may be taken by a file; only an existing folder counts as Exists.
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
    // n is the length without the closing null. A value above MAX_PATH is the buffer size that
    // would have been needed, so the path did not fit.
    if (n == 0 || n > MAX_PATH) {
        if (error != nullptr) *error = "no folder for temporary files";
        return {};
    }
    // The temporary-files path ends in a backslash, so the prefix is appended directly.
    const std::string folder = Utf8Path(std::wstring(base, n));
    // The process id and the tick count make a name no other process picks; a clash with an
    // old folder of this process's id only moves on to the next number.
    const unsigned long seed = ::GetCurrentProcessId() * 7919ul + static_cast<unsigned long>(::GetTickCount64());
    for (unsigned long i = 0; i < 1000; ++i) {
        // The modulo keeps the suffix to at most six digits. Seed 796900 tries "…796900", then
        // "…796901"; seed 999999 plus 1 wraps to 0.
        const std::string path = folder + namePrefix + std::to_string((seed + i) % 1000000ul);
        switch (MakeFolder(path)) {
        case MakeFolderResult::Created:
            return path;
        case MakeFolderResult::Exists:
            continue;
        // PathNotFound or Failed stops the search at once, since trying another name would not
        // help.
        default:
            if (error != nullptr) *error = "cannot create " + path;
            return {};
        }
    }
    // All 1000 numbers were taken.
    if (error != nullptr) *error = "no free name in " + folder;
    return {};
}

}  // namespace snipwell
