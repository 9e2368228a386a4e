// Linux keeps no system icon list: the file list asks the desktop's icon theme (QFileIconProvider).
#include "platform/system_icons.h"

namespace snipwell {

int SystemSmallIconIndex(const std::string&) { return -1; }

}  // namespace snipwell
