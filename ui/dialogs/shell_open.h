#pragma once

#include <QUrl>

#include <functional>

namespace snipwell {

// Opens a file, folder or address (web page, "mailto:") in the application the desktop
// associates with it. False when no application could be started for it, which the windows
// report as "no application associated".
bool ShellOpen(const QUrl& url);

// The seam for tests: while an object of this class lives, every ShellOpen goes to the
// handler instead of the desktop, and the handler's result is the answer. Nested objects stack.
class ScopedShellOpenHandler {
public:
    using Handler = std::function<bool(const QUrl&)>;
    explicit ScopedShellOpenHandler(Handler handler);
    ~ScopedShellOpenHandler();
    ScopedShellOpenHandler(const ScopedShellOpenHandler&) = delete;
    ScopedShellOpenHandler& operator=(const ScopedShellOpenHandler&) = delete;

private:
    Handler m_previous;
};

}  // namespace snipwell
