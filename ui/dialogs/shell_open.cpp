#include "ui/dialogs/shell_open.h"

#include <QDesktopServices>

#include "platform/default_application.h"
#include "ui/framework/message_box.h"

namespace snipwell {

bool ShellOpen(const QUrl& url) {
    if (const auto& handler = ScopedShellOpenHandler::Current()) return handler(url);
    if (!url.isValid() || url.isEmpty()) return false;
    // The desktop's opener answers as soon as it has started, whether or not any program then
    // takes the file: ask the desktop's associations first. This program is never the answer
    // (it opens MP3 files too, and may be their default): a file is not handed back to it.
    const QString application = DefaultApplicationFor(url, OwnApplicationId());
    if (application.isEmpty()) return false;
    // Where the desktop's own choice is this program, the other application is started here.
    if (DefaultApplicationFor(url) != application) return StartApplication(application, url);
    return QDesktopServices::openUrl(url);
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
