// The program's profile on Windows: the registry, with REG_BINARY values holding the bytes
// written (QSettings would store them as text).
#include <windows.h>

#include "platform/profile_store_qt.h"
#include "platform/profile_store_win.h"

namespace snipwell {

ProfileStore& DefaultAppProfile() {
    static RegistryProfileStore s_default(QtProfileStore::DefaultRegistryKey().toStdString(),
                                          QtProfileStore::ExecutableBaseName().toStdString());
    return s_default;
}

}  // namespace snipwell
