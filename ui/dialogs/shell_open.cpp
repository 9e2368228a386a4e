#include "ui/dialogs/shell_open.h"

#include <QDesktopServices>

namespace snipwell {

bool ShellOpen(const QUrl& url) {
    if (const auto& handler = ScopedShellOpenHandler::Current()) return handler(url);
    if (!url.isValid() || url.isEmpty()) return false;
    return QDesktopServices::openUrl(url);
}

}  // namespace snipwell
