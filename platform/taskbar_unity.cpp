// Taskbar progress away from Windows (taskbar_win.cpp there): the launcher entry signal.
#include "platform/taskbar_unity.h"

#include <QDBusConnection>
#include <QDBusVariant>

#include <algorithm>

namespace snipwell {
namespace {

// Object path elements allow only [A-Za-z0-9_].
QString PathElement(const QString& id) {
    // Each UTF-16 unit outside [A-Za-z0-9] becomes '_', so "snip-well.beta" gives "snip_well_beta"
    // and "_" stays "_".
    QString element;
    for (const QChar c : id) {
        const bool plain = (c >= QLatin1Char('a') && c <= QLatin1Char('z')) ||
                           (c >= QLatin1Char('A') && c <= QLatin1Char('Z')) ||
                           (c >= QLatin1Char('0') && c <= QLatin1Char('9'));
        element += plain ? c : QLatin1Char('_');
    }
    // An empty element would leave the path ending in "/", which D-Bus allows only for the root
    // path.
    return element.isEmpty() ? QStringLiteral("_") : element;
}

}  // namespace

UnityLauncherTaskbar::UnityLauncherTaskbar(const std::string& desktopFileId, Sender sender)
    : m_sender(std::move(sender)) {
    QString id = QString::fromStdString(desktopFileId);
    if (id.endsWith(QStringLiteral(".desktop"))) id.chop(8);
    m_strAppUri = QStringLiteral("application://%1.desktop").arg(id);
    m_strPath = QStringLiteral("/com/canonical/unity/launcherentry/") + PathElement(id);
    // The default sender checks the connection on every send, so a bus that goes away later only
    // makes sends return false.
    if (!m_sender) {
        m_sender = [](const QDBusMessage& message) {
            QDBusConnection bus = QDBusConnection::sessionBus();
            return bus.isConnected() && bus.send(message);
        };
    }
}

QVariantMap UnityLauncherTaskbar::StateProperties(TaskbarState state) {
    QVariantMap properties;
    switch (state) {
        case TaskbarState::NoProgress:
            // The fraction is reset to 0 so that the next time the bar is shown it does not start
            // at the last run's value.
            properties.insert(QStringLiteral("progress"), 0.0);
            properties.insert(QStringLiteral("progress-visible"), false);
            properties.insert(QStringLiteral("urgent"), false);
            break;
        case TaskbarState::Error:
            // No "progress" key, so the bar keeps its last value while the icon is marked urgent.
            properties.insert(QStringLiteral("progress-visible"), true);
            properties.insert(QStringLiteral("urgent"), true);
            break;
        case TaskbarState::Normal:
        case TaskbarState::Paused:
        // The signal has no busy state of its own, so Indeterminate and Paused look like Normal.
        case TaskbarState::Indeterminate:
            properties.insert(QStringLiteral("progress-visible"), true);
            properties.insert(QStringLiteral("urgent"), false);
            break;
    }
    return properties;
}

QVariantMap UnityLauncherTaskbar::ValueProperties(std::uint64_t completed, std::uint64_t total) {
    QVariantMap properties;
    // An empty map makes Send drop the call, so total 0 sends nothing.
    if (total == 0) return properties;
    // completed is clamped to total: 25 of 100 gives 0.25, 150 of 100 gives 1.0.
    const double fraction =
        static_cast<double>(std::min(completed, total)) / static_cast<double>(total);
    properties.insert(QStringLiteral("progress"), fraction);
    properties.insert(QStringLiteral("progress-visible"), true);
    return properties;
}

QDBusMessage UnityLauncherTaskbar::MakeUpdate(const QVariantMap& properties) const {
    QDBusMessage message = QDBusMessage::createSignal(m_strPath, QLatin1String(kInterface),
                                                      QLatin1String(kMember));
    // The URI comes first and the map second, matching (s, a{sv}); a QVariantMap is marshalled as
    // a{sv}.
    message << m_strAppUri << properties;
    return message;
}

void UnityLauncherTaskbar::Send(const QVariantMap& properties) {
    if (properties.isEmpty()) return;
    m_sender(MakeUpdate(properties));
}

void UnityLauncherTaskbar::SetProgressState(TaskbarWindow, TaskbarState state) {
    Send(StateProperties(state));
}

void UnityLauncherTaskbar::SetProgressValue(TaskbarWindow, std::uint64_t completed,
                                            std::uint64_t total) {
    Send(ValueProperties(completed, total));
}

ITaskbarProgress* g_pTaskbarList = nullptr;

std::unique_ptr<ITaskbarProgress> CreateTaskbarProgress(const std::string& desktopFileId) {
    // Checked only once, at creation; when null, g_pTaskbarList stays null and progress calls are
    // skipped.
    if (!QDBusConnection::sessionBus().isConnected()) return nullptr;
    return std::make_unique<UnityLauncherTaskbar>(desktopFileId);
}

}  // namespace snipwell
