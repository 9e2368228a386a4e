#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "platform/known_folders.h"

namespace snipwell {

// Paths are UTF-8 texts in the engine, the settings store and the command line program. The
// functions here hand them to the operating system in its own form: as they are on Linux, as
// UTF-16 on Windows (the narrow calls there would read them in the ANSI code page).

// A UTF-8 path as a std::filesystem::path, and back. Use these instead of the path's
// std::string constructor and string(), which go through the ANSI code page on Windows.
inline std::filesystem::path FsPath(const std::string& utf8) {
    return std::filesystem::path(
        std::u8string(reinterpret_cast<const char8_t*>(utf8.data()), utf8.size()));
}
inline std::string Utf8Path(const std::filesystem::path& path) {
    const std::u8string text = path.u8string();
    return std::string(reinterpret_cast<const char*>(text.data()), text.size());
}

// The path with its "." and ".." names resolved in the text, without looking at the disk
// ("/a/x/../y" is "/a/y", so that making it never makes "/a/x"; a ".." at the root stays
// there, a network path's ".." at its share), doubled separators merged. A path without such
// names is given back as it is.
inline std::string ResolveDotNames(const std::string& path) {
    bool dots = false;
    for (std::size_t start = 0, i = 0; i <= path.size(); ++i) {
        if (i < path.size() && !IsPathSeparator(path[i])) continue;
        const std::string_view name(path.data() + start, i - start);
        dots |= name == "." || name == "..";
        start = i + 1;
    }
    if (!dots) return path;
#ifdef _WIN32
    // A network path's server and share are its root ("\\server\share"), which the library's
    // normalisation takes for folder names (it would make "\server\y" of "\\server\share\..\y",
    // a folder on the current drive): only what lies below the share is resolved.
    if (path.size() > 2 && IsPathSeparator(path[0]) && IsPathSeparator(path[1]) && !IsPathSeparator(path[2])) {
        const std::size_t server = path.find_first_of("\\/", 2);
        const std::size_t share = server == std::string::npos ? server : path.find_first_of("\\/", server + 1);
        if (share == std::string::npos) return path;  // nothing below the share
        return path.substr(0, share) + Utf8Path(FsPath(path.substr(share)).lexically_normal());
    }
#endif
    return Utf8Path(FsPath(path).lexically_normal());
}

// std::fopen with a UTF-8 path.
std::FILE* OpenFile(const std::string& path, const char* mode);
// Removes a file; false when it could not be removed.
bool RemoveFile(const std::string& path);

// What tells one state of a file from another: its size and the time of its last change.
struct FileStamp {
    std::uint64_t size = 0;
    std::int64_t modified = 0;  // in the system's own units (nanoseconds or 100 ns ticks)
    bool operator==(const FileStamp&) const = default;
};

// A file opened for reading at given offsets. It keeps no position, so threads may read it at
// once through one descriptor (handle). It stays the file that was opened: a file renamed over
// its path later is another file, and another program may still write to it or replace it.
class ReadOnlyFile {
public:
    // Opens path; null with the system's reason in *error when that fails.
    static std::unique_ptr<ReadOnlyFile> Open(const std::string& path, std::string* error);
    ~ReadOnlyFile();
    ReadOnlyFile(const ReadOnlyFile&) = delete;
    ReadOnlyFile& operator=(const ReadOnlyFile&) = delete;

    // Reads up to count bytes from offset into buffer; fewer only at the end of the file.
    // Interrupted calls are repeated. -1 on a read error.
    std::int64_t ReadAt(std::uint64_t offset, void* buffer, std::size_t count) const;
    // The open file's size and time of change as they are now; false when they cannot be read.
    bool Stamp(FileStamp& stamp) const;

private:
    explicit ReadOnlyFile(std::intptr_t handle) : m_handle(handle) {}
    std::intptr_t m_handle;
};
// Creates a new file in folder under a short name of this program's own,
// ".snipwell-<process id>-<n>.part" (hidden on Linux), opened for reading and writing as
// fopen's "w+b" would; a file that is already there is never opened. The name stays short
// whatever the folder's files are called, so it fits wherever their names fit. Returns null,
// with the system's reason in *error, when no such file could be made. A run that is killed
// leaves at most these files behind: they are never a finished file, and nothing removes them
// by itself (another run may be writing one right now).
std::FILE* CreateTemporaryFile(const std::string& folder, std::string* path, std::string* error);
inline constexpr std::string_view kTemporaryFilePrefix = ".snipwell-";
inline constexpr std::string_view kTemporaryFileSuffix = ".part";
// True when the file name (no folder) has the form CreateTemporaryFile gives.
inline bool IsTemporaryFileName(std::string_view name) {
    const std::size_t fixed = kTemporaryFilePrefix.size() + kTemporaryFileSuffix.size();
    if (name.size() <= fixed || !name.starts_with(kTemporaryFilePrefix) || !name.ends_with(kTemporaryFileSuffix))
        return false;
    const std::string_view middle = name.substr(kTemporaryFilePrefix.size(), name.size() - fixed);
    const auto dash = middle.find('-');
    if (dash == std::string_view::npos || dash == 0 || dash + 1 == middle.size()) return false;
    for (std::size_t i = 0; i < middle.size(); ++i)
        if (i != dash && (middle[i] < '0' || middle[i] > '9')) return false;
    return true;
}

// Gives the file at from the name to, in one step, only while nothing has that name: a file
// someone else made there meanwhile is never replaced. Exists when the name is taken; Failed
// (with the system's reason in *error) for anything else.
enum class RenameResult { Done, Exists, Failed };
RenameResult RenameNoReplace(const std::string& from, const std::string& to, std::string* error);

// Why a new file could not be given the name path: "" when nothing has that name and the
// system accepts it, else the system's reason ("File exists", "File name too long", ...).
std::string NewNameProblem(const std::string& path);

// The system's text for the C library's error code (errno).
std::string ErrnoText(int code);

// Replaces the file at path (no link: the caller follows links) with bytes in one step, so
// that the file is always either the old one or the new one: the bytes go to a temporary file
// in the same folder, which reaches the disk and then takes the file's place. The new file keeps
// the old one's permissions (on Linux its mode, and its owner where the process may set it;
// on Windows its security and attributes). False on any failure, the old file left as it was.
bool ReplaceFileContents(const std::string& path, const std::string& bytes);

// True when path names a regular file that this process may open for reading. Never blocks
// (a named pipe does not count as a file).
bool CanOpenForReading(const std::string& path);

// Why the file at path cannot be read as a source: "" when it is a regular file that this
// process can open for reading, else the system's reason ("No such file or directory",
// "Permission denied", "Is a directory", "Not a regular file", ...). Never waits: a named pipe
// put in a file's place is reported, not opened for a writer.
std::string ReadableFileProblem(const std::string& path);

// What a path names, following links.
enum class PathKind {
    Folder,
    Missing,  // nothing of that name (the path's folders may be missing too)
    Other,    // a file or something else that is no folder, or the system cannot tell
};
PathKind InspectPath(const std::string& path);

// Creates one folder (its parent must exist).
enum class MakeFolderResult {
    Created,
    Exists,        // a folder (or a link to one) of that name is already there
    PathNotFound,  // the parent folder is missing
    Failed,        // anything else: no permission, a file of that name, a bad name
};
MakeFolderResult MakeFolder(const std::string& path);

// Creates a new, empty folder of a unique name starting with namePrefix in the system's
// folder for temporary files; returns its path (UTF-8, no trailing separator), or "" with
// errno's text in *error when that failed.
std::string MakeTempFolder(const std::string& namePrefix, std::string* error);

}  // namespace snipwell
