#pragma once

#include <QObject>

#include <memory>

namespace snipwell {

// The operating system's request to end the program while its window is open: on Linux the
// signals a logout, a shutdown or `kill` send (SIGTERM) and a closed terminal (SIGHUP). While
// an object lives, those signals no longer end the process; each one becomes endRequested(),
// delivered on the thread that made the object, from its event loop. One object at a time.
// On Windows the request is the session manager's end message (WM_ENDSESSION), after which
// the process may be ended at once: endRequested() then comes from within that message, and
// the events it leads to are run before the message is answered, until WindowClosed().
class SessionEndSignals : public QObject {
    Q_OBJECT
public:
    SessionEndSignals();
    ~SessionEndSignals() override;
    SessionEndSignals(const SessionEndSignals&) = delete;
    SessionEndSignals& operator=(const SessionEndSignals&) = delete;

    // False when the signals could not be taken over (they then end the process as before).
    bool IsActive() const;

    // The program's window has closed (its state is saved): a pending end of the Windows
    // session may go on. Nothing on Linux.
    void WindowClosed();

signals:
    void endRequested();

private:
    struct Impl;
    std::unique_ptr<Impl> m_pImpl;
};

}  // namespace snipwell
