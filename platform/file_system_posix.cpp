#include "platform/file_system.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <system_error>

namespace snipwell {

std::FILE* OpenFile(const std::string& path, const char* mode) { return std::fopen(path.c_str(), mode); }

bool RemoveFile(const std::string& path) { return std::remove(path.c_str()) == 0; }

std::unique_ptr<ReadOnlyFile> ReadOnlyFile::Open(const std::string& path, std::string* error) {
    int fd = -1;
    do {
        fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        if (error) *error = std::strerror(errno);
        return nullptr;
    }
    // O_NONBLOCK only kept a named pipe from holding up the open; reads of a file never wait.
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return std::unique_ptr<ReadOnlyFile>(new ReadOnlyFile(fd));
}

ReadOnlyFile::~ReadOnlyFile() { ::close(static_cast<int>(m_handle)); }

std::int64_t ReadOnlyFile::ReadAt(std::uint64_t offset, void* buffer, std::size_t count) const {
    auto* out = static_cast<unsigned char*>(buffer);
    std::size_t done = 0;
    while (done < count) {
        const ssize_t n = ::pread(static_cast<int>(m_handle), out + done, count - done,
                                  static_cast<off_t>(offset + done));
        if (n < 0) {
            if (errno == EINTR) continue;
            return -1;
        }
        if (n == 0) break;
        done += static_cast<std::size_t>(n);
    }
    return static_cast<std::int64_t>(done);
}

bool ReadOnlyFile::Stamp(FileStamp& stamp) const {
    struct stat st {};
    if (::fstat(static_cast<int>(m_handle), &st) != 0) return false;
    stamp.size = static_cast<std::uint64_t>(st.st_size);
    stamp.modified = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    return true;
}

namespace {

// Writes all bytes to fd, across short writes and interrupted calls.
bool WriteAll(int fd, const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}


// The one place where a temporary file is made: a new file of our own name in folder ("" is
// the current one), opened for reading and writing. -1 with the reason in *error.
int CreateTemporaryFd(const std::string& folder, std::string* path, std::string* error) {
    static std::atomic<unsigned> counter{0};
    const std::string base = folder.empty() || folder.back() == '/' ? folder : folder + "/";
    for (int attempt = 0; attempt < 100; ++attempt) {
        *path = base + std::string(kTemporaryFilePrefix) + std::to_string(::getpid()) + "-" +
                std::to_string(counter.fetch_add(1)) + std::string(kTemporaryFileSuffix);
        const int fd = ::open(path->c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) return fd;
        if (errno != EEXIST) break;
    }
    if (error != nullptr) *error = std::strerror(errno);
    path->clear();
    return -1;
}

}  // namespace

std::FILE* CreateTemporaryFile(const std::string& folder, std::string* path, std::string* error) {
    const int fd = CreateTemporaryFd(folder, path, error);
    if (fd < 0) return nullptr;
    std::FILE* file = ::fdopen(fd, "w+b");
    if (file == nullptr) {
        if (error != nullptr) *error = std::strerror(errno);
        ::close(fd);
        ::unlink(path->c_str());
        path->clear();
    }
    return file;
}

RenameResult RenameNoReplace(const std::string& from, const std::string& to, std::string* error) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return RenameResult::Done;
    int err = errno;
    if (err == EINVAL || err == ENOSYS || err == ENOTSUP) {
        // A file system without the flag: a hard link takes the name only while it is free.
        if (::link(from.c_str(), to.c_str()) == 0) {
            ::unlink(from.c_str());
            return RenameResult::Done;
        }
        err = errno;
    }
    if (err == EEXIST) return RenameResult::Exists;
    if (error != nullptr) *error = std::strerror(err);
    return RenameResult::Failed;
}

std::string NewNameProblem(const std::string& path) {
    if (path.find('\0') != std::string::npos) return std::strerror(EINVAL);
    struct stat info {};
    if (::lstat(path.c_str(), &info) == 0) return std::strerror(EEXIST);
    return errno == ENOENT ? std::string() : std::string(std::strerror(errno));
}

std::string ErrnoText(int code) { return std::strerror(code); }

bool ReplaceFileContents(const std::string& path, const std::string& bytes) {
    const std::filesystem::path target(path);
    const std::filesystem::path folder = target.parent_path();
    struct stat old {};
    const bool hadFile = ::stat(target.c_str(), &old) == 0 && S_ISREG(old.st_mode);

    // The temporary file: in the same folder, so that the rename replaces the file in one step.
    std::string temp;
    const int fd = CreateTemporaryFd(folder.string(), &temp, nullptr);
    if (fd < 0) return false;

    bool ok = true;
    if (hadFile) {
        // The file keeps its permissions, and its owner where the process may set it (a
        // failure to keep the owner is no failure of the save).
        if (::fchown(fd, old.st_uid, old.st_gid) != 0) errno = 0;
        ok = ::fchmod(fd, old.st_mode & 07777) == 0;
    }
    ok = ok && WriteAll(fd, bytes) && ::fsync(fd) == 0;
    ok = (::close(fd) == 0) && ok;
    ok = ok && ::rename(temp.c_str(), target.c_str()) == 0;
    if (!ok) {
        ::unlink(temp.c_str());
        return false;
    }
    // The rename itself reaches the disk with the folder.
    const int dirFd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd >= 0) {
        ::fsync(dirFd);
        ::close(dirFd);
    }
    return true;
}

bool CanOpenForReading(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return false;
    ::close(fd);
    return true;
}

std::string ReadableFileProblem(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return std::strerror(errno);
    std::string reason;
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        reason = std::strerror(errno);
    } else if (!S_ISREG(info.st_mode)) {
        reason = S_ISDIR(info.st_mode) ? std::strerror(EISDIR) : "Not a regular file";
    }
    ::close(fd);
    return reason;
}

PathKind InspectPath(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) == 0) return S_ISDIR(info.st_mode) ? PathKind::Folder : PathKind::Other;
    return errno == ENOENT ? PathKind::Missing : PathKind::Other;
}

MakeFolderResult MakeFolder(const std::string& path) {
    if (::mkdir(path.c_str(), 0777) == 0) return MakeFolderResult::Created;
    const int err = errno;
    if (err == EEXIST) {
        // Something of that name exists; only a folder (or a link to one) will do.
        std::error_code ec;
        return std::filesystem::is_directory(path, ec) ? MakeFolderResult::Exists : MakeFolderResult::Failed;
    }
    return err == ENOENT ? MakeFolderResult::PathNotFound : MakeFolderResult::Failed;
}

std::string MakeTempFolder(const std::string& namePrefix, std::string* error) {
    std::error_code ec;
    std::string folder = (std::filesystem::temp_directory_path(ec) / (namePrefix + "XXXXXX")).string();
    if (ec || ::mkdtemp(folder.data()) == nullptr) {
        if (error != nullptr) *error = ec ? ec.message() : std::strerror(errno);
        return {};
    }
    return folder;
}

}  // namespace snipwell
