#pragma once

#include <QUrl>

#include "platform/scoped_handler.h"

namespace snipwell {

// Opens a file, folder or address (web page, "mailto:") in the application the desktop
// associates with it. False when no application could be started for it, which the windows
// report as "no application associated".
bool ShellOpen(const QUrl& url);

// The seam for tests: while an object lives, every ShellOpen goes to its handler instead of
// the desktop, and the handler's result is the answer.
using ScopedShellOpenHandler = ScopedHandler<bool(const QUrl&), struct ShellOpenSeam>;

}  // namespace snipwell
