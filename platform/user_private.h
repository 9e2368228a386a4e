#pragma once

#include <cstdint>
#include <string>

namespace snipwell {

// What only the user running the program may touch: folders no other user can write to, and
// the user at the other end of a local socket.

// Why path is no private folder: "" when it is a folder (or a link to one) owned by this user
// that no one else may write to (no group or other write permission), else the reason ("does
// not exist", "belongs to another user", "others may write to it", ...).
std::string PrivateFolderProblem(const std::string& path);

// Makes path a private folder: missing parents are created as usual, the folder itself with
// access for this user only. A folder already there is taken as it is and must pass
// PrivateFolderProblem (it is never loosened or tightened here). Returns "" on success, else
// the reason.
std::string MakePrivateFolder(const std::string& path);

// True when the process at the other end of the connected local socket runs as this user.
// False when it runs as another user or the system cannot tell.
bool PeerIsThisUser(std::intptr_t socketDescriptor);

}  // namespace snipwell
