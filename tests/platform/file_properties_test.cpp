// The file manager's properties window: the request that goes over the session bus, received
// by a stand-in file manager on a private bus.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QElapsedTimer>
#include <QProcess>
#include <QStringList>

#include "platform/file_properties.h"
#include "test_support/temp_dir.h"

namespace snipwell::test {
namespace {

// Answers org.freedesktop.FileManager1.ShowItemProperties as a file manager would.
class FakeFileManager : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")
public:
    QList<QStringList> requests;
public slots:
    void ShowItemProperties(const QStringList& uris, const QString& startupId) {
        Q_UNUSED(startupId);
        requests.push_back(uris);
    }
};

bool WaitFor(const std::function<bool()>& done, int timeoutMs = 5000) {
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < timeoutMs) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return done();
}

TEST(FileProperties, TheFileManagerGetsTheFileAsAnEncodedUri) {
    TempDir dir;
    QProcess daemon;
    daemon.start(QStringLiteral("dbus-daemon"),
                 {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address=1"),
                  QStringLiteral("--address=unix:path=%1/bus").arg(QString::fromStdString(dir.path().string()))});
    ASSERT_TRUE(daemon.waitForStarted(5000)) << "dbus-daemon is needed (scripts/install-deps.sh)";
    ASSERT_TRUE(daemon.waitForReadyRead(5000));
    const QString address = QString::fromUtf8(daemon.readLine()).trimmed();
    ASSERT_FALSE(address.isEmpty());
    // The program's session bus is this one (set before anything here asks for it).
    ScopedEnv bus("DBUS_SESSION_BUS_ADDRESS", address.toStdString());

    // Nobody offers the service yet: the request goes out and nothing else happens.
    const QString path = QStringLiteral("/music/my songs/Überfahrt #1.mp3");
    EXPECT_TRUE(ShowFileProperties(path));

    QDBusConnection fileManager = QDBusConnection::connectToBus(address, QStringLiteral("file-manager"));
    ASSERT_TRUE(fileManager.isConnected());
    FakeFileManager fake;
    ASSERT_TRUE(fileManager.registerObject(QStringLiteral("/org/freedesktop/FileManager1"), &fake,
                                           QDBusConnection::ExportAllSlots));
    ASSERT_TRUE(fileManager.registerService(QStringLiteral("org.freedesktop.FileManager1")));

    EXPECT_TRUE(ShowFileProperties(path));
    ASSERT_TRUE(WaitFor([&] { return !fake.requests.isEmpty(); }));
    ASSERT_EQ(fake.requests.size(), 1);
    EXPECT_EQ(fake.requests[0],
              QStringList{QStringLiteral("file:///music/my%20songs/%C3%9Cberfahrt%20%231.mp3")});

    QDBusConnection::disconnectFromBus(QStringLiteral("file-manager"));
    daemon.kill();
    daemon.waitForFinished(5000);
}

TEST(FileProperties, TheSeamTakesTheRequestInstead) {
    QString seen;
    {
        ScopedFilePropertiesHandler handler([&](const QString& path) {
            seen = path;
            return false;
        });
        EXPECT_FALSE(ShowFileProperties(QStringLiteral("/a/b.mp3")));
    }
    EXPECT_EQ(seen, QStringLiteral("/a/b.mp3"));
    EXPECT_FALSE(ShowFileProperties(QString())) << "no file, no request";
}

}  // namespace
}  // namespace snipwell::test

#include "file_properties_test.moc"
