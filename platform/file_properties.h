#pragma once

#include <QString>

#include "platform/scoped_handler.h"

namespace snipwell {

// Asks the desktop's file manager to show its properties window of a file. Returns at once;
// false only when the request could not even be sent (no file manager service, no session).
// Callers show nothing either way: a missing properties window is its own answer.
bool ShowFileProperties(const QString& path);

// The seam for tests: while an object lives, requests go to its handler instead of the desktop.
using ScopedFilePropertiesHandler = ScopedHandler<bool(const QString& path), struct FilePropertiesSeam>;

}  // namespace snipwell
