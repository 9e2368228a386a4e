/*
 * Checks and creates folders that only the effective user may write to, using the folder's owner
 * and mode bits, and names the user at the other end of a local socket through SO_PEERCRED.
 * MakePrivateFolder ends with PrivateFolderProblem, so a folder that was already there is judged
 * by the same test.
 */
#include "platform/user_private.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace snipwell {

std::string PrivateFolderProblem(const std::string& path) {
    if (path.empty()) return "no folder given";
    struct stat info {};
    // stat follows links, so a link to a folder is judged by the folder it points to.
    if (::stat(path.c_str(), &info) != 0) return std::strerror(errno);
    if (!S_ISDIR(info.st_mode)) return "not a folder";
    if (info.st_uid != ::geteuid()) return "it belongs to another user";
    if ((info.st_mode & (S_IWGRP | S_IWOTH)) != 0) return "other users may write to it";
    return {};
}

std::string MakePrivateFolder(const std::string& path) {
    if (path.empty()) return "no folder given";
    const std::filesystem::path folder(path);
    std::error_code error;
    const std::filesystem::path parent = folder.parent_path();
    // Errors from creating the parents are ignored: if they matter, mkdir then fails and reports
    // its own error.
    if (!parent.empty()) std::filesystem::create_directories(parent, error);
    // The folder itself is born private: no moment in which others could put something in it.
    if (::mkdir(path.c_str(), S_IRWXU) != 0 && errno != EEXIST) return std::strerror(errno);
    return PrivateFolderProblem(path);
}

bool PeerIsThisUser(std::intptr_t socketDescriptor) {
    struct ucred peer {};
    socklen_t size = sizeof peer;
    if (::getsockopt(static_cast<int>(socketDescriptor), SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0 ||
        size != sizeof peer)
        return false;
    return peer.uid == ::geteuid();
}

}  // namespace snipwell
