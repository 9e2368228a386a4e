// One instance per user: the lock, the request to show the window, and the real program
// started twice.
#include <gtest/gtest.h>

#include <QProcess>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <signal.h>

#include <atomic>
#include <filesystem>
#include <thread>

#include "framework/profile_sandbox.h"
#include "main/main_files.h"
#include "test_support/temp_dir.h"
#include "platform/profile_store_qt.h"
#include "ui/framework/message_box.h"
#include "ui/framework/report_ctrl.h"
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

TEST(SingleInstanceTest, ALockThatCannotBeMadeIsNoOtherInstance) {
    // Only a lock held by a running instance sends a start away; any other failure starts the
    // program without the hand-over and says why.
    TempDir dir;
    std::filesystem::create_directories(dir.path() / "taken" / "snipwell-test.lock" / "inside");
    dir.Write("plain-file", "not a folder");
    const struct {
        const char* folder;
        const char* why;
    } cases[] = {
        {"taken", "is taken by something that is not a running instance"},
        {"plain-file/run", "its folder cannot be made"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.folder);
        SingleInstance blocked(QStringLiteral("snipwell-test"), Folder(dir) + u'/' + QString::fromUtf8(c.folder));
        testing::internal::CaptureStderr();
        EXPECT_TRUE(blocked.Acquire());
        const std::string errors = testing::internal::GetCapturedStderr();
        EXPECT_FALSE(blocked.IsFirst());
        EXPECT_FALSE(blocked.Listen());
        EXPECT_TRUE(blocked.Problem().contains(QString::fromUtf8(c.why))) << blocked.Problem().toStdString();
        EXPECT_NE(errors.find(blocked.Problem().toStdString()), std::string::npos) << errors;
        EXPECT_NE(errors.find("starting without it"), std::string::npos) << errors;
    }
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
    explicit ProgramRun(const TempDir& dir, const QStringList& arguments = {}, const QString& workingFolder = {}) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), Folder(dir) + QStringLiteral("/run"));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), Folder(dir) + QStringLiteral("/config"));
        env.insert(QStringLiteral("QT_LOGGING_RULES"),
                   QStringLiteral("snipwell.instance.debug=true\nsnipwell.loader.debug=true"));
        m_process.setProcessEnvironment(env);
        m_process.setProcessChannelMode(QProcess::SeparateChannels);
        if (!workingFolder.isEmpty()) m_process.setWorkingDirectory(workingFolder);
        m_process.start(QStringLiteral(SNIPWELL_EXE), arguments);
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

TEST(SingleInstanceTest, FilesOnTheCommandLineReachTheListOfTheFirstOrTheRunningInstance) {
    TempDir dir;
    std::filesystem::create_directories(dir.path() / "run");
    std::filesystem::permissions(dir.path() / "run", std::filesystem::perms::owner_all);
    std::filesystem::create_directories(dir.path() / "music" / "deeper");
    for (const char* name : {"music/a.mp3", "music/deeper/b.mp3", "music/c.mp3"})
        std::filesystem::copy_file(test::Files().shortOne.toStdString(), dir.path() / name);
    const QString music = Folder(dir) + QStringLiteral("/music");
    const auto listed = [](ProgramRun& run, const QString& path) {
        return run.Errors().contains(QStringLiteral("listed ") + path + u' ');
    };

    // The first instance lists a file and the top of a folder.
    ProgramRun first(dir, {music + QStringLiteral("/a.mp3"), music + QStringLiteral("/deeper")});
    QTRY_VERIFY_WITH_TIMEOUT(listed(first, music + QStringLiteral("/deeper/b.mp3")), 15000);
    EXPECT_TRUE(listed(first, music + QStringLiteral("/a.mp3"))) << first.Errors().toStdString();
    EXPECT_FALSE(listed(first, music + QStringLiteral("/c.mp3")));

    // A later start, with a path relative to its own folder, hands its file over and ends.
    ProgramRun second(dir, {QStringLiteral("c.mp3")}, music);
    ASSERT_TRUE(second.Process().waitForFinished(10000));
    EXPECT_EQ(second.Process().exitCode(), 0);
    QTRY_VERIFY_WITH_TIMEOUT(listed(first, music + QStringLiteral("/c.mp3")), 10000);
    EXPECT_TRUE(first.Errors().contains(QStringLiteral("a second start asked for the window")));
    EXPECT_EQ(first.Process().state(), QProcess::Running);
}

TEST(SingleInstanceTest, AHandOverAddsTheFilesToTheRunningWindowAndBringsItToTheFront) {
    TempDir dir;
    std::filesystem::create_directories(dir.path() / "run");
    std::filesystem::permissions(dir.path() / "run", std::filesystem::perms::owner_all);
    test::ScopedEnv runtime("XDG_RUNTIME_DIR", (dir.path() / "run").string());
    for (const char* name : {"x.mp3", "y z.mp3"})
        std::filesystem::copy_file(test::Files().shortOne.toStdString(), dir.path() / name);
    int boxes = 0;
    ScopedMessageBoxHandler quiet([&boxes](const MessageBoxRequest&) { return ++boxes, kAnswerOk; });

    test::ScopedEnv config("XDG_CONFIG_HOME", (dir.path() / "config").string());
    test::RecordingProfile profile;
    SetAppProfile(&profile);

    // This process is the first instance, under the program's name, wired as the program
    // wires it.
    SingleInstance asPeer(QStringLiteral("snipwell"), Folder(dir) + QStringLiteral("/run"));
    ASSERT_TRUE(asPeer.Acquire());
    ASSERT_TRUE(asPeer.Listen());
    CKerfDlg dialog;
    CKerfApp::Connect(asPeer, dialog);
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    dialog.showMinimized();
    QTRY_VERIFY(dialog.isMinimized());

    QProcess second;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    second.setProcessEnvironment(env);
    second.setWorkingDirectory(Folder(dir));
    second.start(QStringLiteral(SNIPWELL_EXE), {QStringLiteral("x.mp3"), QStringLiteral("y z.mp3")});
    // Its request is answered by this event loop.
    QTRY_VERIFY_WITH_TIMEOUT(second.state() == QProcess::NotRunning, 10000);
    EXPECT_EQ(second.exitCode(), 0);
    QTRY_COMPARE_WITH_TIMEOUT(dialog.List().GetRowCount(), 2, 10000);
    QTRY_VERIFY(!dialog.IsLoaderRunning());
    QStringList names = {dialog.List().GetCellText(0, 0), dialog.List().GetCellText(1, 0)};
    EXPECT_EQ(names, (QStringList{QStringLiteral("x.mp3"), QStringLiteral("y z.mp3")}));
    EXPECT_EQ(dialog.List().GetCellText(0, 1), Folder(dir) + u'/');
    QTRY_VERIFY(!dialog.isMinimized());
    EXPECT_EQ(boxes, 0);
    dialog.close();
    SetAppProfile(nullptr);
}

TEST(SingleInstanceTest, TheEndOfTheSessionClosesTheProgramAsItsCloseBoxDoes) {
    // SIGTERM (a logout, a shutdown, `kill`) and SIGHUP (a closed terminal): the settings and
    // the list layout are written, and the program ends with its close's exit code.
    for (const int signal : {SIGTERM, SIGHUP}) {
        SCOPED_TRACE(signal);
        TempDir dir;
        std::filesystem::create_directories(dir.path() / "run");
        std::filesystem::permissions(dir.path() / "run", std::filesystem::perms::owner_all);
        dir.Write("config/Snipwell/Config.ini", "[OUTPUT]\nLength=75\n");
        ProgramRun program(dir);
        ASSERT_TRUE(program.Process().waitForStarted(5000));
        QTRY_VERIFY_WITH_TIMEOUT(std::filesystem::exists(dir.path() / "run" / "snipwell.socket"), 10000);
        QTest::qWait(300);  // the window is up and its event loop runs
        ASSERT_EQ(::kill(static_cast<pid_t>(program.Process().processId()), signal), 0);
        ASSERT_TRUE(program.Process().waitForFinished(10000)) << program.Errors().toStdString();
        EXPECT_EQ(program.Process().exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(program.Process().exitCode(), 1);
        const std::string config = dir.Read("config/Snipwell/Config.ini");
        EXPECT_NE(config.find("Length=75"), std::string::npos) << config;
        EXPECT_NE(config.find("LameBits=11"), std::string::npos) << config;
        std::string layout;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(dir.path() / "config"))
            if (entry.path().extension() == ".conf") layout += dir.Read(std::filesystem::relative(entry.path(), dir.path()));
        EXPECT_NE(layout.find("Column"), std::string::npos) << layout;
        EXPECT_NE(layout.find("A83F0445"), std::string::npos) << layout;
    }
}

TEST(SingleInstanceTest, TheProgramStartsWhenItsLockCannotBeMade) {
    TempDir dir;
    std::filesystem::create_directories(dir.path() / "run" / "snipwell.lock" / "inside");
    std::filesystem::permissions(dir.path() / "run", std::filesystem::perms::owner_all);
    ProgramRun program(dir);
    ASSERT_TRUE(program.Process().waitForStarted(5000));
    EXPECT_FALSE(program.Process().waitForFinished(4500)) << "it ran: " << program.Errors().toStdString();
    EXPECT_EQ(program.Process().state(), QProcess::Running);
    EXPECT_TRUE(program.Errors().contains(QStringLiteral("starting without it"))) << program.Errors().toStdString();
}

}  // namespace
}  // namespace snipwell
