#pragma once

#include <QDBusMessage>
#include <QString>
#include <QVariantMap>

#include <functional>
#include <string>

#include "platform/taskbar_progress.h"

namespace snipwell {

// Taskbar progress on Linux desktops: the com.canonical.Unity.LauncherEntry "Update" signal
// (read by the Plasma task manager, Dash to Dock, Plank and others) for the program's
// desktop file. It shows a progress fraction, hides it, and marks the icon urgent; the
// states map onto that:
//   NoProgress        progress hidden (and reset), not urgent
//   Normal, Paused,
//   Indeterminate     progress shown at its last value, not urgent
//   Error             progress shown, urgent
//   a value           the fraction, progress shown (urgency untouched)
class UnityLauncherTaskbar final : public ITaskbarProgress {
public:
    // Hands a signal to the bus; false when it could not be sent.
    using Sender = std::function<bool(const QDBusMessage&)>;

    static constexpr char kInterface[] = "com.canonical.Unity.LauncherEntry";
    static constexpr char kMember[] = "Update";

    // Without a sender, signals go to the session bus; while that is not connected, every
    // call is skipped.
    explicit UnityLauncherTaskbar(const std::string& desktopFileId, Sender sender = {});

    void SetProgressState(TaskbarWindow window, TaskbarState state) override;
    void SetProgressValue(TaskbarWindow window, std::uint64_t completed,
                          std::uint64_t total) override;

    // "application://<id>.desktop"
    const QString& AppUri() const { return m_strAppUri; }
    // The object path the signals come from: one per desktop file id.
    const QString& ObjectPath() const { return m_strPath; }

    // The properties a state or a value sends.
    static QVariantMap StateProperties(TaskbarState state);
    static QVariantMap ValueProperties(std::uint64_t completed, std::uint64_t total);
    // The Update signal: (s app_uri, a{sv} properties).
    QDBusMessage MakeUpdate(const QVariantMap& properties) const;

private:
    void Send(const QVariantMap& properties);

    QString m_strAppUri;
    QString m_strPath;
    Sender m_sender;
};

}  // namespace snipwell
