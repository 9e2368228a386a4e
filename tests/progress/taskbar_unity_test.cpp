// The launcher entry back end of the taskbar progress: what its signals carry, and that they
// travel over a real bus.
#include <gtest/gtest.h>

#include <QDBusArgument>
#include <QDBusConnection>
#include <QFileInfo>
#include <QDBusMetaType>

#include <cstdlib>
#include <vector>

#include "platform/taskbar_unity.h"
#include "progress/progress_test_support.h"
#include "test_support/session_bus.h"
#include "test_support/temp_dir.h"

namespace snipwell::test {
namespace {

// Builds the expected property table from literal pairs; a repeated key keeps its last value, as
// QMap::insert replaces.
QVariantMap Map(std::initializer_list<std::pair<const char*, QVariant>> items) {
    QVariantMap map;
    for (const auto& [key, value] : items) map.insert(QLatin1String(key), value);
    return map;
}

// The sender records each message instead of putting it on a bus and reports success, so every
// call's output can be checked. Error sets urgent, and NoProgress hides the bar and sets progress
// to 0.0. Values are value / maximum, so 40 of 100 gives 0.4, while 250 of 100 is held at 1.0, and
// a maximum of 0 sends nothing.
TEST(UnityLauncherTaskbar, EachCallSendsOneUpdateSignalWithTheTablesProperties) {
    std::vector<QDBusMessage> sent;
    UnityLauncherTaskbar taskbar("snipwell", [&](const QDBusMessage& m) {
        sent.push_back(m);
        return true;
    });
    struct Case {
        std::function<void()> call;
        QVariantMap properties;  // empty: nothing is sent
    } cases[] = {
        {[&] { taskbar.SetProgressState(0, TaskbarState::Normal); },
         Map({{"progress-visible", true}, {"urgent", false}})},
        {[&] { taskbar.SetProgressState(0, TaskbarState::Paused); },
         Map({{"progress-visible", true}, {"urgent", false}})},
        {[&] { taskbar.SetProgressState(0, TaskbarState::Indeterminate); },
         Map({{"progress-visible", true}, {"urgent", false}})},
        {[&] { taskbar.SetProgressState(0, TaskbarState::Error); },
         Map({{"progress-visible", true}, {"urgent", true}})},
        {[&] { taskbar.SetProgressState(0, TaskbarState::NoProgress); },
         Map({{"progress", 0.0}, {"progress-visible", false}, {"urgent", false}})},
        {[&] { taskbar.SetProgressValue(0, 40, 100); },
         Map({{"progress", 0.4}, {"progress-visible", true}})},
        {[&] { taskbar.SetProgressValue(0, 100, 100); },
         Map({{"progress", 1.0}, {"progress-visible", true}})},
        {[&] { taskbar.SetProgressValue(0, 250, 100); },
         Map({{"progress", 1.0}, {"progress-visible", true}})},
        {[&] { taskbar.SetProgressValue(0, 5, 0); }, {}},
    };
    // The list is cleared first so that one case's messages are never counted for the next.
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        sent.clear();
        cases[i].call();
        if (cases[i].properties.isEmpty()) {
            EXPECT_TRUE(sent.empty()) << "case " << i;
            continue;
        }
        // Asserting the count first keeps sent[0] in range.
        ASSERT_EQ(sent.size(), 1u) << "case " << i;
        const QDBusMessage& m = sent[0];
        EXPECT_EQ(m.type(), QDBusMessage::SignalMessage);
        EXPECT_EQ(m.path(), QStringLiteral("/com/canonical/unity/launcherentry/snipwell"));
        EXPECT_EQ(m.interface(), QStringLiteral("com.canonical.Unity.LauncherEntry"));
        EXPECT_EQ(m.member(), QStringLiteral("Update"));
        ASSERT_EQ(m.arguments().size(), 2);
        // The first argument is the application URI, here the id "snipwell" followed by
        // ".desktop".
        EXPECT_EQ(m.arguments()[0].toString(), QStringLiteral("application://snipwell.desktop"));
        // The whole table is compared, so an extra or a missing property fails the case as much as
        // a wrong value.
        EXPECT_EQ(m.arguments()[1].toMap(), cases[i].properties) << "case " << i;
    }
}

// An id that already ends in ".desktop" gets no second suffix in the URI. In the object path that
// suffix is dropped and dots and dashes become underscores, so "org.example.Snip-well.desktop"
// ends in "org_example_Snip_well".
TEST(UnityLauncherTaskbar, TheDesktopFileIdNamesTheEntryAndItsObjectPath) {
    UnityLauncherTaskbar taskbar("org.example.Snip-well.desktop", [](const QDBusMessage&) { return true; });
    EXPECT_EQ(taskbar.AppUri(), QStringLiteral("application://org.example.Snip-well.desktop"));
    EXPECT_EQ(taskbar.ObjectPath(),
              QStringLiteral("/com/canonical/unity/launcherentry/org_example_Snip_well"));
}

TEST(UnityLauncherTaskbar, TheProgramsEntryNamesItsInstalledDesktopFile) {
    // The file the build installs into share/applications.
    const QFileInfo desktop(QStringLiteral(SNIPWELL_DESKTOP_FILE));
    ASSERT_TRUE(desktop.exists()) << SNIPWELL_DESKTOP_FILE;
    // Ties kDesktopFileId to the installed file's name, so the launcher entry names the file that
    // is actually installed.
    UnityLauncherTaskbar taskbar(kDesktopFileId, [](const QDBusMessage&) { return true; });
    EXPECT_EQ(taskbar.AppUri(), QStringLiteral("application://") + desktop.fileName());
}

// The threadsafe style runs the test again in a new child process, where the bus address points at
// a socket that does not exist. Exit code 0 means the factory returned null, and the empty pattern
// accepts any output on stderr.
TEST(UnityLauncherTaskbar, WithoutASessionBusThereIsNoBackEnd) {
    // A fresh process, so the session bus has not been looked up yet.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            ::setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/snipwell-bus", 1);
            std::exit(CreateTaskbarProgress() == nullptr ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

// Receives the launcher entry signals on a bus.
class UpdateListener : public QObject {
    Q_OBJECT
public:
    // Messages are kept in the order they arrive, so index 0 belongs to the first call.
    std::vector<QDBusMessage> received;
public slots:
    void OnUpdate(const QDBusMessage& message) { received.push_back(message); }
};

// PrivateSessionBus runs its own daemon, and CreateTaskbarProgress is called after it starts so
// that the program connects to that bus.
TEST(UnityLauncherTaskbar, SignalsReachAListenerOnTheSessionBus) {
    // The program's session bus is this one.
    const PrivateSessionBus bus;
    const QString& address = bus.Address();
    ASSERT_FALSE(address.isEmpty()) << "dbus-daemon is needed (scripts/install-deps.sh)";
    std::unique_ptr<ITaskbarProgress> taskbar = CreateTaskbarProgress();
    ASSERT_NE(taskbar, nullptr);

    // A separate named connection stands for the launcher; it is removed by name at the end so
    // that the name can be used again.
    QDBusConnection listen = QDBusConnection::connectToBus(address, QStringLiteral("listener"));
    ASSERT_TRUE(listen.isConnected());
    UpdateListener listener;
    const QString id = QLatin1String(kDesktopFileId);
    // The empty service accepts the signal from any sender, and the path repeats the rule that
    // dots become underscores.
    ASSERT_TRUE(listen.connect(QString(), QStringLiteral("/com/canonical/unity/launcherentry/") + QString(id).replace(u'.', u'_'),
                               QStringLiteral("com.canonical.Unity.LauncherEntry"),
                               QStringLiteral("Update"), &listener, SLOT(OnUpdate(QDBusMessage))));

    taskbar->SetProgressValue(0, 73, 100);
    taskbar->SetProgressState(0, TaskbarState::Error);
    // Signals arrive asynchronously, so the test waits for both, with 5000 as the limit, before
    // reading them.
    EXPECT_TRUE(WaitUntil([&] { return listener.received.size() == 2; }, 5000));
    ASSERT_EQ(listener.received.size(), 2u);
    // The signature "sa{sv}" is a string followed by a dictionary from strings to variants.
    EXPECT_EQ(listener.received[0].signature(), QStringLiteral("sa{sv}"));
    EXPECT_EQ(listener.received[0].arguments()[0].toString(),
              QStringLiteral("application://") + id + QStringLiteral(".desktop"));
    // Over a real bus the dictionary arrives as a QDBusArgument, so qdbus_cast is needed to turn
    // it into a QVariantMap.
    const auto properties = [&](int i) {
        return qdbus_cast<QVariantMap>(listener.received[i].arguments()[1]);
    };
    // 73 of 100 gives 0.73 on the wire.
    EXPECT_DOUBLE_EQ(properties(0).value(QStringLiteral("progress")).toDouble(), 0.73);
    EXPECT_TRUE(properties(0).value(QStringLiteral("progress-visible")).toBool());
    EXPECT_TRUE(properties(1).value(QStringLiteral("urgent")).toBool());

    QDBusConnection::disconnectFromBus(QStringLiteral("listener"));
}

}  // namespace
}  // namespace snipwell::test

#include "taskbar_unity_test.moc"
