#pragma once

// A private D-Bus session bus for one test: its own dbus-daemon on a socket in a temporary
// folder, made the program's session bus (DBUS_SESSION_BUS_ADDRESS) while the object lives.
// Make it before anything in the test asks Qt for the session bus.

#include <QProcess>
#include <QString>

#include <memory>

#include "test_support/temp_dir.h"

namespace snipwell::test {

class PrivateSessionBus {
public:
    PrivateSessionBus();
    ~PrivateSessionBus();
    PrivateSessionBus(const PrivateSessionBus&) = delete;
    PrivateSessionBus& operator=(const PrivateSessionBus&) = delete;

    // Empty when the daemon could not be started (dbus-daemon comes with scripts/install-deps.sh).
    const QString& Address() const { return m_address; }

private:
    TempDir m_dir;
    QProcess m_daemon;
    QString m_address;
    std::unique_ptr<ScopedEnv> m_env;
};

}  // namespace snipwell::test
