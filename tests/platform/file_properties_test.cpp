// The file manager's properties window: the request that goes over the session bus, received
// by a stand-in file manager on a private bus.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QElapsedTimer>
#include <QStringList>

#include "platform/file_properties.h"
#include "test_support/session_bus.h"

namespace snipwell::test {
namespace {

// Answers org.freedesktop.FileManager1.ShowItemProperties as a file manager would.
class FakeFileManager : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")
public:
    // One entry per `ShowItemProperties` call, in arrival order. It only fills while the test
    // pumps events, because calls reach the fake through its connection's event loop.
    QList<QStringList> requests;
public slots:
    // Exported with `ExportAllSlots`, so the slot's name and argument types make up the D-Bus
    // method the request must match. The startup id is accepted and ignored.
    void ShowItemProperties(const QStringList& uris, const QString& startupId) {
        Q_UNUSED(startupId);
        requests.push_back(uris);
    }
};

// Polls `done` until it holds or `timeoutMs` runs out, handing the event loop up to 20 ms at a
// time so that D-Bus replies and queued slots get delivered. It returns a fresh `done()`, so a
// condition that came true during the last slice still counts. Called with a predicate that is
// always false, it is a plain event-pumping pause of that length.
bool WaitFor(const std::function<bool()>& done, int timeoutMs = 5000) {
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < timeoutMs) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return done();
}

TEST(FileProperties, TheFileManagerGetsTheFileAsAnEncodedUri) {
    const PrivateSessionBus bus;
    const QString& address = bus.Address();
    // An empty address means no private bus could be started, and every later step would need it.
    ASSERT_FALSE(address.isEmpty()) << "dbus-daemon is needed (scripts/install-deps.sh)";

    // Nobody offers the service yet: the request goes out, and the caller hears that no file
    // manager took it.
    const QString path = QStringLiteral("/music/my songs/Überfahrt #1.mp3");
    QObject context;
    int noAnswers = 0;
    const auto noAnswer = [&] { ++noAnswers; };
    // With no context the call still reports true: the result says the request went out, not that
    // anyone took it.
    EXPECT_TRUE(ShowFileProperties(path));
    EXPECT_TRUE(ShowFileProperties(path, &context, noAnswer));
    // Only the call that passed `context` may count, so exactly one no-answer is expected.
    ASSERT_TRUE(WaitFor([&] { return noAnswers == 1; }));
    // A caller that has gone hears nothing.
    {
        // `gone` is destroyed right after the call, so its callback must never run. The check
        // further down, that `noAnswers` is still 1, covers this case too.
        QObject gone;
        EXPECT_TRUE(ShowFileProperties(path, &gone, noAnswer));
    }

    // A second, named connection to the same bus plays the file manager. The name lets it be
    // dropped at the end of the test.
    QDBusConnection fileManager = QDBusConnection::connectToBus(address, QStringLiteral("file-manager"));
    ASSERT_TRUE(fileManager.isConnected());
    FakeFileManager fake;
    ASSERT_TRUE(fileManager.registerObject(QStringLiteral("/org/freedesktop/FileManager1"), &fake,
                                           QDBusConnection::ExportAllSlots));
    // Once this name is owned, the next request finds a receiver instead of failing to be
    // delivered.
    ASSERT_TRUE(fileManager.registerService(QStringLiteral("org.freedesktop.FileManager1")));

    EXPECT_TRUE(ShowFileProperties(path, &context, noAnswer));
    ASSERT_TRUE(WaitFor([&] { return !fake.requests.isEmpty(); }));
    ASSERT_EQ(fake.requests.size(), 1);
    // Percent-encoding of the path: each space becomes %20, Ü becomes its two UTF-8 bytes %C3%9C,
    // and # becomes %23 so it is not read as a fragment. The slashes stay as they are.
    EXPECT_EQ(fake.requests[0],
              QStringList{QStringLiteral("file:///music/my%20songs/%C3%9Cberfahrt%20%231.mp3")});
    // Nothing signals that a reply arrived, so a fixed pause gives a wrongly fired callback time
    // to show up before the count is checked.
    WaitFor([] { return false; }, 100);  // time for the answer to come back
    EXPECT_EQ(noAnswers, 1) << "the file manager answered";

    QDBusConnection::disconnectFromBus(QStringLiteral("file-manager"));
}

TEST(FileProperties, WithoutASessionBusTheRequestCannotBeSent) {
    const TempDir dir;
    // The address names a socket path inside an empty temporary folder, so no session bus can be
    // reached.
    const ScopedEnv address("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (dir / "no-bus"));
    QObject context;
    bool noAnswer = false;
    // False means the request could not be sent at all.
    EXPECT_FALSE(ShowFileProperties(QStringLiteral("/a/b.mp3"), &context, [&] { noAnswer = true; }));
    WaitFor([] { return false; }, 50);
    EXPECT_FALSE(noAnswer) << "told once, by the result";
}

TEST(FileProperties, TheSeamTakesTheRequestInstead) {
    QString seen;
    {
        // While the handler is in scope it takes the request in place of the bus, and its return
        // value becomes the result of `ShowFileProperties`.
        ScopedFilePropertiesHandler handler([&](const QString& path) {
            seen = path;
            return false;
        });
        EXPECT_FALSE(ShowFileProperties(QStringLiteral("/a/b.mp3")));
    }
    // The handler gets the plain path, not the encoded URI.
    EXPECT_EQ(seen, QStringLiteral("/a/b.mp3"));
    // This call runs after the handler has gone out of scope.
    EXPECT_FALSE(ShowFileProperties(QString())) << "no file, no request";
}

}  // namespace
}  // namespace snipwell::test

#include "file_properties_test.moc"
