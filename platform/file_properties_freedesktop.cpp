// File properties through the freedesktop.org file manager interface on the session bus
// (org.freedesktop.FileManager1.ShowItemProperties), which the common Linux file managers offer.
#include "platform/file_properties.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QStringList>
#include <QUrl>

namespace snipwell {

bool ShowFileProperties(const QString& path) {
    if (const auto& handler = ScopedFilePropertiesHandler::Current()) return handler(path);
    if (path.isEmpty()) return false;
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) return false;
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItemProperties"));
    // The item as a file URI; no startup notification id.
    call << QStringList{QUrl::fromLocalFile(path).toString(QUrl::FullyEncoded)} << QString();
    // Sent without waiting for the answer: a file manager started on demand may take seconds,
    // and the window must not hang meanwhile.
    call.setAutoStartService(true);
    return bus.send(call);
}

}  // namespace snipwell
