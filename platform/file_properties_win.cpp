// A file's properties window on Windows: the shell's "properties" verb. The window is the
// shell's own, shown at once; a failure is known at once too, so no answer is awaited.
#include <windows.h>

#include "platform/file_properties.h"
#include "platform/shell_win.h"

#include <QDir>

namespace snipwell {

bool ShowFileProperties(const QString& path, QObject*, std::function<void()>) {
    if (const auto& handler = ScopedFilePropertiesHandler::Current()) return handler(path);
    if (path.isEmpty()) return false;
    return win::ShellShowProperties(QDir::toNativeSeparators(path).toStdWString()) == win::ShellResult::Done;
}

}  // namespace snipwell
