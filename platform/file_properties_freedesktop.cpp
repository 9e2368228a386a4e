// File properties through the freedesktop.org file manager interface on the session bus
// (org.freedesktop.FileManager1.ShowItemProperties), which the common Linux file managers offer.
#include "platform/file_properties.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QObject>
#include <QStringList>
#include <QUrl>

namespace snipwell {

bool ShowFileProperties(const QString& path, QObject* context, std::function<void()> onNoAnswer) {
    if (const auto& handler = ScopedFilePropertiesHandler::Current()) return handler(path);
    if (path.isEmpty()) return false;
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) return false;
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItemProperties"));
    // The item as a file URI; no startup notification id.
    call << QStringList{QUrl::fromLocalFile(path).toString(QUrl::FullyEncoded)} << QString();
    call.setAutoStartService(true);
    if (context == nullptr || !onNoAnswer) return bus.send(call);
    // The answer is awaited without blocking: a file manager started on demand may take
    // seconds, and the window must not hang meanwhile. The bus itself answers at once when no
    // file manager runs and none can be started.
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call), context);
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, context,
                     [onNoAnswer = std::move(onNoAnswer)](QDBusPendingCallWatcher* finished) {
                         finished->deleteLater();
                         if (finished->isError()) onNoAnswer();
                     });
    return true;
}

}  // namespace snipwell
