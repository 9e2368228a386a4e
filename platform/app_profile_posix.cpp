// The program's profile on Linux: a QSettings INI file in the user's config folder.
#include "platform/profile_store_qt.h"

namespace snipwell {

ProfileStore& DefaultAppProfile() {
    static QtProfileStore s_default;
    return s_default;
}

}  // namespace snipwell
