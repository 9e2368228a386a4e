#pragma once

#include <QString>

#include <functional>

namespace snipwell {

// Asks the desktop's file manager to show its properties window of a file. Returns at once;
// false only when the request could not even be sent (no file manager service, no session).
// Callers show nothing either way: a missing properties window is its own answer.
bool ShowFileProperties(const QString& path);

// The seam for tests: while an object lives, requests go to the handler instead of the
// desktop. Nested objects stack.
class ScopedFilePropertiesHandler {
public:
    using Handler = std::function<bool(const QString& path)>;
    explicit ScopedFilePropertiesHandler(Handler handler);
    ~ScopedFilePropertiesHandler();
    ScopedFilePropertiesHandler(const ScopedFilePropertiesHandler&) = delete;
    ScopedFilePropertiesHandler& operator=(const ScopedFilePropertiesHandler&) = delete;

private:
    Handler m_previous;
};

}  // namespace snipwell
