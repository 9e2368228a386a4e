#include "platform/file_system.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

namespace snipwell {

std::FILE* OpenFile(const std::string& path, const char* mode) { return std::fopen(path.c_str(), mode); }

bool RemoveFile(const std::string& path) { return std::remove(path.c_str()) == 0; }

bool CanOpenForReading(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return false;
    ::close(fd);
    return true;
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
