#pragma once

#include <QString>

#include <functional>

#include "platform/scoped_handler.h"

class QObject;

namespace snipwell {

// Asks the desktop's file manager to show its properties window of a file. Returns at once:
// false when the request could not be sent (no session, no file). When it was sent but no
// file manager takes it (none runs and none can be started, or the one that answers refuses
// it), onNoAnswer runs later on context's thread, unless context is gone by then. Callers
// tell the user in both cases.
bool ShowFileProperties(const QString& path, QObject* context = nullptr,
                        std::function<void()> onNoAnswer = {});

// The seam for tests: while an object lives, requests go to its handler instead of the desktop.
using ScopedFilePropertiesHandler = ScopedHandler<bool(const QString& path), struct FilePropertiesSeam>;

}  // namespace snipwell
