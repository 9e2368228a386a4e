#include "test_support/session_bus.h"

namespace snipwell::test {

PrivateSessionBus::PrivateSessionBus() {
    m_daemon.start(QStringLiteral("dbus-daemon"),
                   {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address=1"),
                    QStringLiteral("--address=unix:path=%1/bus").arg(QString::fromStdString(m_dir.path().string()))});
    if (!m_daemon.waitForStarted(5000) || !m_daemon.waitForReadyRead(5000)) return;
    m_address = QString::fromUtf8(m_daemon.readLine()).trimmed();
    if (!m_address.isEmpty()) m_env = std::make_unique<ScopedEnv>("DBUS_SESSION_BUS_ADDRESS", m_address.toStdString());
}

PrivateSessionBus::~PrivateSessionBus() {
    m_env.reset();
    if (m_daemon.state() != QProcess::NotRunning) {
        m_daemon.kill();
        m_daemon.waitForFinished(5000);
    }
}

}  // namespace snipwell::test
