#pragma once

#include <string>

namespace snipwell {

// The system's list of small file icons, where it keeps one (Windows): the index of a file's
// icon in it, which files of one type share (Explorer shows the same list). -1 when the
// system keeps no such list (Linux, where the desktop's icon theme is asked instead) or has no
// icon for the file. path is UTF-8.
int SystemSmallIconIndex(const std::string& path);

}  // namespace snipwell
