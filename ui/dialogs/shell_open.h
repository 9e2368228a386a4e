#pragma once

#include <QUrl>

#include "platform/scoped_handler.h"

class QWidget;

namespace snipwell {

// Opens a file, folder or address (web page, "mailto:") in the application the desktop
// associates with it. False when the desktop has no application for it, or none could be
// started, which the windows report as "no application associated".
bool ShellOpen(const QUrl& url);

// The warning the windows show when ShellOpen opened nothing: "There is no application
// associated with the given file name extension." with the warning icon, over parent.
void ShowNoApplicationWarning(QWidget* parent);

// ShellOpen, followed by that warning when it opened nothing. Returns ShellOpen's answer.
bool ShellOpenOrWarn(QWidget* parent, const QUrl& url);

// The seam for tests: while an object lives, every ShellOpen goes to its handler instead of
// the desktop, and the handler's result is the answer.
using ScopedShellOpenHandler = ScopedHandler<bool(const QUrl&), struct ShellOpenSeam>;

}  // namespace snipwell
