/*
 * Routes an open request to the test handler installed through ScopedShellOpenHandler, if any, and
 * otherwise to the desktop's default application; ShellOpenOrWarn adds the no-application message
 * box when that fails.
 */
#include "ui/dialogs/shell_open.h"

#include "platform/default_application.h"
#include "ui/framework/message_box.h"

namespace snipwell {

bool ShellOpen(const QUrl& url) {
    // A live handler gets every URL, even an invalid or empty one, and its answer is returned
    // unchanged.
    if (const auto& handler = ScopedShellOpenHandler::Current()) return handler(url);
    if (!url.isValid() || url.isEmpty()) return false;
    return OpenInDefaultApplication(url);
}

void ShowNoApplicationWarning(QWidget* parent) {
    ShowMessageBox(
        parent,
        QStringLiteral("There is no application associated with the given file name extension."),
        MessageButtons::Ok, MessageIcon::Warning);
}

bool ShellOpenOrWarn(QWidget* parent, const QUrl& url) {
    if (ShellOpen(url)) return true;
    ShowNoApplicationWarning(parent);
    return false;
}

}  // namespace snipwell
