// The shell's small-icon list: SHGetFileInfo with the list's index of a file's icon.
#include <windows.h>
#include <shellapi.h>

#include "platform/file_system.h"
#include "platform/system_icons.h"

namespace snipwell {

int SystemSmallIconIndex(const std::string& path) {
    if (path.empty()) return -1;
    const std::wstring wide = FsPath(path).wstring();
    SHFILEINFOW info{};
    const DWORD_PTR list =
        ::SHGetFileInfoW(wide.c_str(), 0, &info, sizeof info, SHGFI_SYSICONINDEX | SHGFI_SMALLICON);
    return list != 0 ? info.iIcon : -1;
}

}  // namespace snipwell
