// The application Windows opens a file or address with: the shell's associations
// (AssocQueryString) and its "open" verb. An application's id here is its executable's path.
#include <windows.h>

#include "platform/default_application.h"
#include "platform/shell_win.h"

#include <QDir>
#include <QFileInfo>

namespace snipwell {
namespace {

// A local file or folder by its path in Windows notation, any other address as it is written.
std::wstring TargetOf(const QUrl& url) {
    if (url.isLocalFile()) return QDir::toNativeSeparators(url.toLocalFile()).toStdWString();
    return url.toString(QUrl::FullyEncoded).toStdWString();
}

bool SameExecutable(const QString& a, const QString& b) {
    return !a.isEmpty() && QDir::toNativeSeparators(QDir::cleanPath(a)).compare(
                               QDir::toNativeSeparators(QDir::cleanPath(b)), Qt::CaseInsensitive) == 0;
}

}  // namespace

QString OwnApplicationId() { return QString::fromStdWString(win::OwnExecutable()); }

QString DefaultApplicationFor(const QUrl& url, const QString& skipped) {
    if (!url.isValid() || url.isEmpty()) return {};
    if (url.isLocalFile() && QFileInfo(url.toLocalFile()).isDir()) {
        return QStringLiteral("explorer.exe");  // folders open in Explorer
    }
    const QString application = QString::fromStdWString(win::AssociatedExecutable(TargetOf(url)));
    // Windows names one program per type; with this program skipped there is none to tell.
    if (SameExecutable(application, skipped)) return {};
    return application;
}

bool OpenInDefaultApplication(const QUrl& url) {
    if (!url.isValid() || url.isEmpty()) return false;
    const std::wstring target = TargetOf(url);
    // A type whose program is this one (the user chose it for MP3 files) is not handed back to it.
    if (url.isLocalFile() && SameExecutable(QString::fromStdWString(win::AssociatedExecutable(target)),
                                            OwnApplicationId()))
        return false;
    return win::ShellOpenTarget(target) == win::ShellResult::Done;
}

bool StartApplication(const QString& id, const QUrl& url) {
    return win::StartProgram(id.toStdWString(), TargetOf(url));
}

}  // namespace snipwell
