// One instance per user: the lock, the request to show the window, and the real program
// started twice.
#include <gtest/gtest.h>

#include <QProcess>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <atomic>
#include <filesystem>
#include <thread>

#include "test_support/temp_dir.h"
#include "platform/profile_store_qt.h"
#include "ui/framework/message_box.h"
#include "ui/main/application.h"
#include "ui/main/main_window.h"
#include "ui/main/single_instance.h"

#ifndef SNIPWELL_EXE
#error "SNIPWELL_EXE names the program under test"
#endif

namespace snipwell {
namespace {

using test::TempDir;

QString Folder(const TempDir& dir) { return QString::fromStdString(dir.path().string()); }

TEST(SingleInstanceTest, ASecondStartAsksTheFirstToShowItsWindow) {
    TempDir dir;
    SingleInstance first(QStringLiteral("snipwell-test"), Folder(dir));
    ASSERT_TRUE(first.Acquire());
    ASSERT_TRUE(first.Listen());
    QSignalSpy activations(&first, &SingleInstance::activationRequested);

    SingleInstance second(QStringLiteral("snipwell-test"), Folder(dir));
    EXPECT_FALSE(second.Acquire());
    EXPECT_FALSE(second.Listen());
    // The request is answered by the first instance's event loop, which the wait runs.
    std::atomic<bool> sent{false};
    std::thread asking([&] { sent = second.NotifyRunning(2000); });
    QTRY_COMPARE(activations.count(), 1);
    QTRY_VERIFY(sent);
    asking.join();

    // Another name is another program.
    SingleInstance other(QStringLiteral("other-test"), Folder(dir));
    EXPECT_TRUE(other.Acquire());
}

TEST(SingleInstanceTest, ActivatingRestoresAMinimisedWindow) {
    QWidget window;
    window.showMinimized();
    QTRY_VERIFY(window.isMinimized());
    ActivateWindow(&window);
    QTRY_VERIFY(!window.isMinimized());
    EXPECT_TRUE(window.isVisible());
}

TEST(SingleInstanceTest, TheApplicationEndsWithExitCodeOneWhenItsWindowCloses) {
    TempDir dir;
    std::filesystem::permissions(dir.path(), std::filesystem::perms::owner_all);
    test::ScopedEnv runtime("XDG_RUNTIME_DIR", dir.path().string());
    int boxes = 0;
    ScopedMessageBoxHandler quiet([&boxes](const MessageBoxRequest&) { return ++boxes, kAnswerOk; });
    QTimer closer;
    QObject::connect(&closer, &QTimer::timeout, [] {
        if (g_pMainDlg != nullptr && g_pMainDlg->isVisible()) g_pMainDlg->close();
    });
    closer.start(20);
    CKerfApp app;
    EXPECT_EQ(app.Run(), 1);
    EXPECT_EQ(boxes, 0);
    EXPECT_EQ(g_pMainDlg, nullptr);

    // While one runs, another start in the same place gets 0 and no window.
    SingleInstance holder(QtProfileStore::ExecutableBaseName());
    ASSERT_TRUE(holder.Acquire());
    ASSERT_TRUE(holder.Listen());
    QSignalSpy asked(&holder, &SingleInstance::activationRequested);
    CKerfApp second;
    EXPECT_EQ(second.Run(), 0);
    QTRY_COMPARE(asked.count(), 1);
}

TEST(SingleInstanceTest, NobodyToAskIsNoError) {
    TempDir dir;
    SingleInstance lone(QStringLiteral("snipwell-test"), Folder(dir));
    EXPECT_FALSE(lone.NotifyRunning(200));
}

// The program itself, on the offscreen platform, in a private runtime and config folder.
class ProgramRun {
public:
    explicit ProgramRun(const TempDir& dir) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), Folder(dir) + QStringLiteral("/run"));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), Folder(dir) + QStringLiteral("/config"));
        env.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("snipwell.instance.debug=true"));
        m_process.setProcessEnvironment(env);
        m_process.setProcessChannelMode(QProcess::SeparateChannels);
        m_process.start(QStringLiteral(SNIPWELL_EXE), {});
    }
    ~ProgramRun() {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }
    QProcess& Process() { return m_process; }
    QString Errors() {
        m_errors += QString::fromUtf8(m_process.readAllStandardError());
        return m_errors;
    }

private:
    QProcess m_process;
    QString m_errors;
};

TEST(SingleInstanceTest, TheProgramStartedTwiceKeepsOneWindow) {
    TempDir dir;
    std::filesystem::create_directories(dir.path() / "run");
    std::filesystem::permissions(dir.path() / "run", std::filesystem::perms::owner_all);
    const QString socket = Folder(dir) + QStringLiteral("/run/snipwell.socket");

    ProgramRun first(dir);
    ASSERT_TRUE(first.Process().waitForStarted(5000));
    QTRY_VERIFY_WITH_TIMEOUT(std::filesystem::exists(socket.toStdString()), 10000);

    ProgramRun second(dir);
    ASSERT_TRUE(second.Process().waitForFinished(10000)) << "the second start ends by itself";
    EXPECT_EQ(second.Process().exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.Process().exitCode(), 0);
    EXPECT_TRUE(second.Errors().contains(QStringLiteral("asked the running instance"))) << second.Errors().toStdString();
    QTRY_VERIFY_WITH_TIMEOUT(first.Errors().contains(QStringLiteral("a second start asked for the window")), 5000);
    EXPECT_EQ(first.Process().state(), QProcess::Running);

    // An instance that dies leaves its lock behind; the next start takes it over.
    first.Process().kill();
    ASSERT_TRUE(first.Process().waitForFinished(5000));
    ProgramRun third(dir);
    ASSERT_TRUE(third.Process().waitForStarted(5000));
    EXPECT_FALSE(third.Process().waitForFinished(1500)) << third.Errors().toStdString();
    EXPECT_EQ(third.Process().state(), QProcess::Running);
}

}  // namespace
}  // namespace snipwell
