// One instance per user: the lock, the request to show the window, and the real program
// started twice.
#include <gtest/gtest.h>

#include <QProcess>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <QElapsedTimer>
#include <QEventLoop>
#include <QLocalServer>
#include <QLockFile>

#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <functional>
#include <future>
#include <mutex>
#include <thread>

#include "test_support/qt_wait.h"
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

// Runs the event loop until done() holds or timeoutMs has passed; what done() says last.
// (A failed QTRY_ macro only returns from the test, which the test then passes.)
bool WaitUntil(const std::function<bool()>& done, int timeoutMs = 10000) {
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        // The clock is checked only after done() has failed, so a condition that already holds
        // returns true even with a timeout of zero.
        if (clock.elapsed() > timeoutMs) return false;
        QTest::qWait(10);
    }
    return true;
}

// A running instance with an event loop of its own on another thread, so that this thread may
// block in a hand-over as a later start does.
class InstanceOnItsThread {
public:
    // Blocks until the thread has tried Acquire and Listen, so IsListening is settled once the
    // constructor returns. The promise is captured by reference from this frame, which is sound
    // only because isUp.get() waits for set_value before the frame ends.
    InstanceOnItsThread(const QString& name, const QString& folder = QString()) {
        std::promise<bool> up;
        std::future<bool> isUp = up.get_future();
        m_thread = std::thread([this, name, folder, &up] {
            // The instance and its loop are built on the new thread, so they and the connected
            // lambdas belong to it. Hand-overs are then served there while the test thread blocks.
            SingleInstance instance(name, folder);
            QEventLoop loop;
            // Files arrive on the instance's thread while Files() reads them from the test thread;
            // both sides take m_mutex.
            QObject::connect(&instance, &SingleInstance::filesHandedOver, [this](const QStringList& files) {
                std::lock_guard<std::mutex> hold(m_mutex);
                m_files += files;
            });
            QObject::connect(&instance, &SingleInstance::activationRequested, [this] { ++m_activations; });
            // Set before set_value, so by the time the constructor's get() returns, the destructor
            // can rely on the pointer.
            m_pLoop = &loop;
            // Listen is tried only after Acquire succeeds. On failure exec never runs and the
            // thread ends at once; the loop it pointed to is then gone, which is why the
            // destructor checks m_bListening first.
            const bool listening = instance.Acquire() && instance.Listen();
            up.set_value(listening);
            if (listening) loop.exec();
        });
        m_bListening = isUp.get();
    }
    ~InstanceOnItsThread() {
        // quit is queued into the loop's own thread rather than called from here. join then waits
        // for exec to return and for the instance to be destroyed on that thread.
        if (m_bListening) QMetaObject::invokeMethod(m_pLoop, &QEventLoop::quit, Qt::QueuedConnection);
        m_thread.join();
    }
    bool IsListening() const { return m_bListening; }
    // Atomic, since the count is raised on the instance's thread and read from the test thread.
    int Activations() const { return m_activations; }
    QStringList Files() {
        // Returns a copy taken under the lock, so the caller never sees the list while the other
        // thread appends to it.
        std::lock_guard<std::mutex> hold(m_mutex);
        return m_files;
    }

private:
    std::thread m_thread;
    QEventLoop* m_pLoop = nullptr;
    bool m_bListening = false;
    std::atomic<int> m_activations{0};
    std::mutex m_mutex;
    QStringList m_files;
};

// Holds the lock of name in folder and listens on its socket, but never answers: an instance
// that hangs, or something else in its place.
struct SilentInstance {
    // Uses a SingleInstance only to compute the lock and socket paths, then takes both itself.
    // tryLock(0) fails at once if the lock is already held. removeServer clears a leftover socket
    // file so that listen can bind the path. Connections are queued by the server but never read
    // or answered.
    SilentInstance(const QString& name, const QString& folder) : names(name, folder) {
        lock = std::make_unique<QLockFile>(names.LockPath());
        EXPECT_TRUE(lock->tryLock(0));
        QLocalServer::removeServer(names.ServerPath());
        EXPECT_TRUE(server.listen(names.ServerPath())) << server.errorString().toStdString();
    }
    SingleInstance names;  // only for the paths
    std::unique_ptr<QLockFile> lock;
    QLocalServer server;
};

// Long paths, as a music collection's are: about 175 bytes each.
QStringList LongPaths(int count) {
    QStringList paths;
    // The folder part is the same for all paths and only the file name varies with the index, so
    // every path differs. 2000 paths of about 175 bytes come to roughly 350000 bytes in one
    // hand-over.
    const QString folder = QStringLiteral("/home/someone/Music/A Rather Long Artist Name/") +
                           QStringLiteral("The Complete Recordings of a Long Career (Remastered Edition)/Disc 01/");
    for (int i = 0; i < count; ++i)
        paths.append(folder + QStringLiteral("%1 - A Title That Goes On for a While, Part %2.mp3").arg(i, 4, 10, QChar(u'0')).arg(i));
    return paths;
}

TEST(SingleInstanceTest, ASecondStartAsksTheFirstToShowItsWindow) {
    TempDir dir;
    // Both instances use one name and one folder, so they compete for the same lock and socket
    // path.
    SingleInstance first(QStringLiteral("snipwell-test"), Folder(dir));
    ASSERT_TRUE(first.Acquire());
    ASSERT_TRUE(first.Listen());
    QSignalSpy activations(&first, &SingleInstance::activationRequested);

    SingleInstance second(QStringLiteral("snipwell-test"), Folder(dir));
    // first holds the lock, so second does not become first and must not listen on the shared
    // socket.
    EXPECT_FALSE(second.Acquire());
    EXPECT_FALSE(second.Listen());
    // The request is answered by the first instance's event loop, which the wait runs.
    std::atomic<bool> sent{false};
    // NotifyRunning blocks until it is answered or 2000 ms pass, and the answer comes from first,
    // whose events belong to this thread. So it runs on a helper thread while WaitUntil spins the
    // loop here.
    std::thread asking([&] { sent = second.NotifyRunning(2000); });
    // Both must hold: the signal fired exactly once and the sender saw its request answered.
    EXPECT_TRUE(WaitUntil([&] { return activations.count() == 1 && sent; }));
    asking.join();

    // Another name is another program.
    SingleInstance other(QStringLiteral("other-test"), Folder(dir));
    // A different name means a different lock file, so this one is acquired although first still
    // holds its own.
    EXPECT_TRUE(other.Acquire());
}

TEST(SingleInstanceTest, ALockThatCannotBeMadeIsNoOtherInstance) {
    // Only a lock held by a running instance sends a start away; any other failure starts the
    // program without the hand-over and says why.
    TempDir dir;
    // A folder sits where the lock file would be, so no lock can be created there, although no
    // instance holds it.
    std::filesystem::create_directories(dir.path() / "taken" / "snipwell-test.lock" / "inside");
    // Used below as a parent folder, this plain file makes the path fail with "Not a directory".
    dir.Write("plain-file", "not a folder");
    const struct {
        const char* folder;
        const char* why;
    } cases[] = {
        {"taken", "is taken by something that is not a running instance"},
        {"plain-file/run", "its folder cannot be used (Not a directory)"},
        {"open", "its folder cannot be used (other users may write to it)"},
    };
    std::filesystem::create_directories(dir.path() / "open");
    // perms::all sets mode 0777, so any user may write to the folder, and the instance refuses to
    // keep its lock there.
    std::filesystem::permissions(dir.path() / "open", std::filesystem::perms::all);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.folder);
        SingleInstance blocked(QStringLiteral("snipwell-test"), Folder(dir) + u'/' + QString::fromUtf8(c.folder));
        // Acquire reports its problem on standard error, so the output is captured around the call
        // and searched afterwards.
        testing::internal::CaptureStderr();
        // Acquire still returns true: the program is expected to go on starting, not as first and
        // without listening.
        EXPECT_TRUE(blocked.Acquire());
        const std::string errors = testing::internal::GetCapturedStderr();
        EXPECT_FALSE(blocked.IsFirst());
        EXPECT_FALSE(blocked.Listen());
        EXPECT_TRUE(blocked.Problem().contains(QString::fromUtf8(c.why))) << blocked.Problem().toStdString();
        // The problem text must appear on standard error, together with the notice that the
        // program starts without the lock.
        EXPECT_NE(errors.find(blocked.Problem().toStdString()), std::string::npos) << errors;
        EXPECT_NE(errors.find("starting without it"), std::string::npos) << errors;
    }
}

TEST(SingleInstanceTest, ActivatingRestoresAMinimisedWindow) {
    QWidget window;
    window.showMinimized();
    WAIT_VERIFY(window.isMinimized());
    // Restoring is asynchronous on some platforms, so both states are awaited rather than checked
    // at once.
    ActivateWindow(&window);
    WAIT_VERIFY(!window.isMinimized());
    EXPECT_TRUE(window.isVisible());
}

TEST(SingleInstanceTest, TheApplicationEndsWithExitCodeOneWhenItsWindowCloses) {
    TempDir dir;
    // Owner-only, since a runtime folder that others may write to is not chosen for the lock (see
    // the folder test below).
    std::filesystem::permissions(dir.path(), std::filesystem::perms::owner_all);
    test::ScopedEnv runtime("XDG_RUNTIME_DIR", dir.path().string());
    int boxes = 0;
    // Any message box would be counted and answered OK at once; none is expected during any of the
    // starts.
    ScopedMessageBoxHandler quiet([&boxes](const MessageBoxRequest&) { return ++boxes, kAnswerOk; });
    QTimer closer;
    // Fires every 20 ms and closes the main window once it exists and is visible, so Run returns
    // without anyone at the keyboard.
    QObject::connect(&closer, &QTimer::timeout, [] {
        if (g_pMainDlg != nullptr && g_pMainDlg->isVisible()) g_pMainDlg->close();
    });
    closer.start(20);
    CKerfApp app;
    // A run that ends by closing its window returns 1; after it the global window pointer is
    // cleared again.
    EXPECT_EQ(app.Run(), 1);
    EXPECT_EQ(boxes, 0);
    EXPECT_EQ(g_pMainDlg, nullptr);

    // While one runs, another start in the same place gets 0 and no window.
    {
        // Holds the lock under the name the program itself uses, with no folder given, and serves
        // requests on its own thread while the CKerfApp start below runs on this one.
        InstanceOnItsThread holder(QtProfileStore::ExecutableBaseName());
        ASSERT_TRUE(holder.IsListening());
        CKerfApp second;
        // The second start finds the lock held, asks the holder for its window and returns 0
        // without opening one.
        EXPECT_EQ(second.Run(), 0);
        EXPECT_TRUE(WaitUntil([&] { return holder.Activations() == 1; }));
    }

    // One that holds the lock but does not answer: this start opens a window of its own and
    // says why.
    SilentInstance silent(QtProfileStore::ExecutableBaseName(), SingleInstance::DefaultFolder());
    CKerfApp third;
    testing::internal::CaptureStderr();
    // The request times out, so this start opens its own window; the closer timer closes it and
    // Run returns 1.
    EXPECT_EQ(third.Run(), 1) << "a window was shown and closed";
    const std::string errors = testing::internal::GetCapturedStderr();
    EXPECT_NE(errors.find("did not answer"), std::string::npos) << errors;
    EXPECT_EQ(boxes, 0);
}

TEST(SingleInstanceTest, TheLockLivesInAFolderOnlyThisUserCanWrite) {
    TempDir dir;
    const QString cache = Folder(dir) + QStringLiteral("/cache/Snipwell");
    // Creates the folder and sets its mode exactly, replacing any bits the umask left, then
    // returns its path.
    const auto folder = [&](const char* name, std::filesystem::perms mode) -> QString {
        std::filesystem::create_directories(dir.path() / name);
        std::filesystem::permissions(dir.path() / name, mode);
        return Folder(dir) + u'/' + QString::fromUtf8(name);
    };
    const QString own = folder("own", std::filesystem::perms::owner_all);
    const QString everyone = folder("everyone", std::filesystem::perms::all);
    // Mode 0770: the owner's group may also write, which is enough to reject the folder.
    const QString group = folder("group", std::filesystem::perms::owner_all | std::filesystem::perms::group_all);
    // Someone else's: a folder given away when this is the superuser, else the root folder.
    QString foreign = QStringLiteral("/");
    // Only the superuser can give a folder to another user id. Otherwise "/" stands in, since it
    // is not this user's.
    if (::geteuid() == 0) {
        foreign = folder("foreign", std::filesystem::perms::owner_all);
        ASSERT_EQ(::chown(foreign.toLocal8Bit().constData(), 65534, 65534), 0);
    }
    const struct {
        const char* what;
        QString runtime;
        QString chosen;
    } cases[] = {
        {"no runtime folder", QString(), cache},
        {"a runtime folder that is not there", Folder(dir) + QStringLiteral("/missing"), cache},
        {"a runtime folder others may write to", everyone, cache},
        {"a runtime folder its group may write to", group, cache},
        {"another user's runtime folder", foreign, cache},
        {"the user's own runtime folder", own, own},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The cases show the rule: the runtime folder is kept only when it exists, belongs to this
        // user and no one else may write to it. Every other case falls back to the cache folder.
        EXPECT_EQ(SingleInstance::ChooseFolder(c.runtime, cache), c.chosen);
    }

    // The folder in the cache is made for this user alone.
    SingleInstance first(QStringLiteral("snipwell-test"), cache);
    // Acquire creates the missing cache folder, so a successful Acquire here also tests that
    // creation.
    ASSERT_TRUE(first.Acquire());
    EXPECT_TRUE(first.IsFirst()) << first.Problem().toStdString();
    struct stat info {};
    ASSERT_EQ(::stat(cache.toLocal8Bit().constData(), &info), 0);
    // Masking with 0777 keeps only the permission bits; 0700 means the owner alone may read, write
    // or enter.
    EXPECT_EQ(info.st_mode & 0777, 0700u);

    // The program's choice follows the environment.
    test::ScopedEnv runtime("XDG_RUNTIME_DIR", "");
    test::ScopedEnv cacheHome("XDG_CACHE_HOME", (dir.path() / "home-cache").string());
    EXPECT_EQ(SingleInstance::DefaultFolder(), Folder(dir) + QStringLiteral("/home-cache/Snipwell"));
}

TEST(SingleInstanceTest, AHandOverFromAnotherUserIsRefused) {
    if (::geteuid() != 0) GTEST_SKIP() << "starting a process as another user needs the superuser";
    TempDir dir;
    // Reachable for the stranger (the folder keeps others out otherwise), still not writable.
    std::filesystem::permissions(dir.path(), std::filesystem::perms::owner_all | std::filesystem::perms::group_read |
                                                 std::filesystem::perms::group_exec | std::filesystem::perms::others_read |
                                                 std::filesystem::perms::others_exec);
    SingleInstance first(QStringLiteral("snipwell-test"), Folder(dir));
    ASSERT_TRUE(first.Acquire());
    ASSERT_TRUE(first.Listen());
    // Mode 0777 on the socket, so the file's permissions do not stop the stranger from connecting;
    // only the instance can refuse it.
    ASSERT_EQ(::chmod(first.ServerPath().toLocal8Bit().constData(), 0777), 0);
    QSignalSpy files(&first, &SingleInstance::filesHandedOver);
    QSignalSpy activations(&first, &SingleInstance::activationRequested);

    const QByteArray socketPath = first.ServerPath().toLocal8Bit();
    // The child uses only system calls and ends with _exit, so it skips the exit handlers it
    // inherited and reports through its exit code alone.
    const pid_t child = ::fork();
    if (child == 0) {
        // The group is changed first, because after setuid drops the superuser the process may no
        // longer change it; 3 marks that failure.
        if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(3);
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // sun_path is zeroed by the {} initialisation and at most its size minus one is copied, so
        // the path stays terminated even when it is long.
        std::strncpy(address.sun_path, socketPath.constData(), sizeof address.sun_path - 1);
        if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) ::_exit(2);
        const char request[] = "open /etc/shadow\nactivate\n";
        // sizeof request - 1 leaves out the terminating zero; a short write exits with 4.
        if (::write(fd, request, sizeof request - 1) != static_cast<ssize_t>(sizeof request - 1)) ::_exit(4);
        // Refused, the connection is closed at once, without an answer.
        pollfd wait{fd, POLLIN, 0};
        // poll reports readiness both when data arrives and when the other side closes; if neither
        // happens within 3000 ms the child exits with 6.
        if (::poll(&wait, 1, 3000) != 1) ::_exit(6);
        char answer = 0;
        ::_exit(::read(fd, &answer, 1) > 0 ? 5 : 0);
    }
    ASSERT_GT(child, 0);
    int status = 0;
    bool ended = false;
    // Once waitpid has reaped the child, ended stays true, so waitpid is not called again for a
    // process that no longer exists.
    const auto reaped = [&] { return ended || (ended = ::waitpid(child, &status, WNOHANG) == child); };
    // WaitUntil keeps this thread's loop running, so first can accept and refuse the connection
    // while the child waits.
    ASSERT_TRUE(WaitUntil(reaped));
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "2: could not connect, 5: it was answered, 6: it was kept open";
    // Lets anything already queued be delivered before the signal counts are checked.
    QTest::qWait(100);
    EXPECT_EQ(files.count(), 0);
    EXPECT_EQ(activations.count(), 0);

    // This user's own starts are still heard.
    std::atomic<bool> sent{false};
    // Shows that only the stranger's request was refused: a request from this user still reaches
    // first and is answered.
    std::thread asking([&] { sent = first.NotifyRunning(); });
    EXPECT_TRUE(WaitUntil([&] { return activations.count() == 1; }));
    asking.join();
    EXPECT_TRUE(sent);
}

TEST(SingleInstanceTest, NoFilesAreHandedToASocketOfAnotherUser) {
    if (::geteuid() != 0) GTEST_SKIP() << "starting a process as another user needs the superuser";
    TempDir dir;
    // A folder where another user could put a socket of the instance's name first.
    std::filesystem::permissions(dir.path(), std::filesystem::perms::all);
    SingleInstance names(QStringLiteral("snipwell-test"), Folder(dir));
    const QByteArray socketPath = names.ServerPath().toLocal8Bit();
    // The pipe tells the parent the socket is listening; without it HandOver could run before the
    // socket exists and fail for that reason instead.
    int ready[2] = {-1, -1};
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(ready[0]);
        if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(3);
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, socketPath.constData(), sizeof address.sun_path - 1);
        if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 1) != 0) ::_exit(2);
        ::chmod(socketPath.constData(), 0777);
        if (::write(ready[1], "r", 1) != 1) ::_exit(4);
        pollfd wait{fd, POLLIN, 0};
        // Waits up to 5000 ms for a connection; without one the child exits with 6.
        if (::poll(&wait, 1, 5000) != 1) ::_exit(6);
        const int peer = ::accept(fd, nullptr, nullptr);
        // Whatever arrives before the caller gives up is what it handed over.
        pollfd data{peer, POLLIN, 0};
        char byte = 0;
        ::_exit(::poll(&data, 1, 3000) == 1 && ::read(peer, &byte, 1) > 0 ? 5 : 0);
    }
    ASSERT_GT(child, 0);
    ::close(ready[1]);
    char byte = 0;
    ASSERT_EQ(::read(ready[0], &byte, 1), 1);
    ::close(ready[0]);
    // The socket belongs to another user, so the hand-over must fail and send nothing; the child's
    // exit code confirms that no byte arrived.
    EXPECT_FALSE(names.HandOver({QStringLiteral("/home/someone/private.mp3")}, 2000));
    int status = 0;
    // A blocking wait is enough here: the child's own polls limit it to about 8 seconds.
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "2: could not listen, 5: it was handed something, 6: nobody connected";
}

TEST(SingleInstanceTest, ABigHandOverArrivesWholeAndIsAnswered) {
    TempDir dir;
    // The first instance runs on its own thread, so HandOver on this thread can block until it is
    // answered.
    InstanceOnItsThread first(QStringLiteral("snipwell-test"), Folder(dir));
    ASSERT_TRUE(first.IsListening());
    const QStringList paths = LongPaths(2000);
    SingleInstance second(QStringLiteral("snipwell-test"), Folder(dir));
    ASSERT_FALSE(second.Acquire());
    // About 350000 bytes of paths; a true result means first read all of them before answering.
    EXPECT_TRUE(second.HandOver(paths)) << "answered once everything was read";
    EXPECT_TRUE(WaitUntil([&] { return first.Activations() == 1; }));
    // The paths arrive in order and unchanged, none lost or split.
    EXPECT_EQ(first.Files(), paths);
}

TEST(SingleInstanceTest, AnInstanceThatDoesNotAnswerFailsTheHandOver) {
    // With 0 paths only the request itself is sent; with 2000 a large body follows. The silent
    // peer must make both fail within 500 ms.
    for (const int count : {0, 2000}) {
        SCOPED_TRACE(count);
        TempDir dir;
        SilentInstance silent(QStringLiteral("snipwell-test"), Folder(dir));
        SingleInstance second(QStringLiteral("snipwell-test"), Folder(dir));
        ASSERT_FALSE(second.Acquire());
        EXPECT_FALSE(second.HandOver(LongPaths(count), 500));
    }
}

TEST(SingleInstanceTest, NobodyToAskIsNoError) {
    TempDir dir;
    SingleInstance lone(QStringLiteral("snipwell-test"), Folder(dir));
    // No lock is held and no socket exists, so there is no one to notify and the call returns
    // false.
    EXPECT_FALSE(lone.NotifyRunning(200));
}

// The program itself, on the offscreen platform, in a private runtime and config folder.
class ProgramRun {
public:
    explicit ProgramRun(const TempDir& dir, const QStringList& arguments = {}, const QString& workingFolder = {}) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // The offscreen platform lets the program open its window without a display.
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        // The run folder exists only if a test creates it; tests that expect the socket there make
        // it owner-only.
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), Folder(dir) + QStringLiteral("/run"));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), Folder(dir) + QStringLiteral("/config"));
        // Turns on the debug categories whose messages the tests look for on standard error, such
        // as "listed" and "asked the running instance".
        env.insert(QStringLiteral("QT_LOGGING_RULES"),
                   QStringLiteral("snipwell.instance.debug=true\nsnipwell.loader.debug=true"));
        m_process.setProcessEnvironment(env);
        // Separate channels, so standard error can be read on its own.
        m_process.setProcessChannelMode(QProcess::SeparateChannels);
        if (!workingFolder.isEmpty()) m_process.setWorkingDirectory(workingFolder);
        m_process.start(QStringLiteral(SNIPWELL_EXE), arguments);
    }
    ~ProgramRun() {
        // A program still running when the test ends is killed and reaped, so no process outlives
        // the test.
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }
    QProcess& Process() { return m_process; }
    QString Errors() {
        // readAllStandardError drains what it returns, so the text is kept here for later,
        // repeated searches.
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
    // Owner-only, so the program keeps its lock and socket in this runtime folder.
    std::filesystem::permissions(dir.path() / "run", std::filesystem::perms::owner_all);
    const QString socket = Folder(dir) + QStringLiteral("/run/snipwell.socket");

    ProgramRun first(dir);
    ASSERT_TRUE(first.Process().waitForStarted(5000));
    // The socket appears once the first program has taken the lock and listens, so the second
    // start comes only after that.
    WAIT_VERIFY_WITH_TIMEOUT(std::filesystem::exists(socket.toStdString()), 10000);

    ProgramRun second(dir);
    ASSERT_TRUE(second.Process().waitForFinished(10000)) << "the second start ends by itself";
    EXPECT_EQ(second.Process().exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.Process().exitCode(), 0);
    EXPECT_TRUE(second.Errors().contains(QStringLiteral("asked the running instance"))) << second.Errors().toStdString();
    EXPECT_TRUE(WaitUntil([&] { return first.Errors().contains(QStringLiteral("a second start asked for the window")); }));
    EXPECT_EQ(first.Process().state(), QProcess::Running);

    // An instance that dies leaves its lock behind; the next start takes it over.
    first.Process().kill();
    ASSERT_TRUE(first.Process().waitForFinished(5000));
    ProgramRun third(dir);
    ASSERT_TRUE(third.Process().waitForStarted(5000));
    // Still running after 1500 ms means the third start became the first instance instead of
    // handing over and ending.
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
        // The trailing space stops a path from also matching a longer one that begins with it.
        return run.Errors().contains(QStringLiteral("listed ") + path + u' ');
    };

    // The first instance lists a file and the top of a folder.
    ProgramRun first(dir, {music + QStringLiteral("/a.mp3"), music + QStringLiteral("/deeper")});
    WAIT_VERIFY_WITH_TIMEOUT(listed(first, music + QStringLiteral("/deeper/b.mp3")), 15000);
    EXPECT_TRUE(listed(first, music + QStringLiteral("/a.mp3"))) << first.Errors().toStdString();
    EXPECT_FALSE(listed(first, music + QStringLiteral("/c.mp3")));

    // A later start, with a path relative to its own folder, hands its file over and ends.
    ProgramRun second(dir, {QStringLiteral("c.mp3")}, music);
    ASSERT_TRUE(second.Process().waitForFinished(10000));
    EXPECT_EQ(second.Process().exitCode(), 0);
    EXPECT_TRUE(WaitUntil([&] { return listed(first, music + QStringLiteral("/c.mp3")); }));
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
    // Settings go to a recording profile rather than a real one; the profile is unset again at the
    // end.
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
    // Minimised first, so the test can check that the hand-over brings the window back.
    dialog.showMinimized();
    WAIT_VERIFY(dialog.isMinimized());

    QProcess second;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    second.setProcessEnvironment(env);
    second.setWorkingDirectory(Folder(dir));
    // One of the names has a space, and both are resolved against the working folder given above.
    second.start(QStringLiteral(SNIPWELL_EXE), {QStringLiteral("x.mp3"), QStringLiteral("y z.mp3")});
    // Its request is answered by this event loop.
    ASSERT_TRUE(WaitUntil([&] { return second.state() == QProcess::NotRunning; }));
    EXPECT_EQ(second.exitCode(), 0);
    ASSERT_TRUE(WaitUntil([&] { return dialog.List().GetRowCount() == 2; }));
    WAIT_VERIFY(!dialog.IsLoaderRunning());
    QStringList names = {dialog.List().GetCellText(0, 0), dialog.List().GetCellText(1, 0)};
    EXPECT_EQ(names, (QStringList{QStringLiteral("x.mp3"), QStringLiteral("y z.mp3")}));
    // Column 1 holds the folder with a trailing separator.
    EXPECT_EQ(dialog.List().GetCellText(0, 1), Folder(dir) + u'/');
    WAIT_VERIFY(!dialog.isMinimized());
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
        // The existing value must survive the signal's shutdown, while missing keys are added with
        // their defaults.
        dir.Write("config/Snipwell/Config.ini", "[OUTPUT]\nLength=75\n");
        ProgramRun program(dir);
        ASSERT_TRUE(program.Process().waitForStarted(5000));
        WAIT_VERIFY_WITH_TIMEOUT(std::filesystem::exists(dir.path() / "run" / "snipwell.socket"), 10000);
        // Gives the window time to appear and its event loop time to run, so the signal reaches a
        // program that is fully up.
        QTest::qWait(300);  // the window is up and its event loop runs
        ASSERT_EQ(::kill(static_cast<pid_t>(program.Process().processId()), signal), 0);
        ASSERT_TRUE(program.Process().waitForFinished(10000)) << program.Errors().toStdString();
        EXPECT_EQ(program.Process().exitStatus(), QProcess::NormalExit);
        // 1, the same code a window closed by hand gives.
        EXPECT_EQ(program.Process().exitCode(), 1);
        const std::string config = dir.Read("config/Snipwell/Config.ini");
        EXPECT_NE(config.find("Length=75"), std::string::npos) << config;
        EXPECT_NE(config.find("LameBits=11"), std::string::npos) << config;
        std::string layout;
        // The list layout is written to .conf files somewhere under the config folder, so all of
        // them are read and joined.
        for (const auto& entry : std::filesystem::recursive_directory_iterator(dir.path() / "config"))
            if (entry.path().extension() == ".conf") layout += dir.Read(std::filesystem::relative(entry.path(), dir.path()));
        EXPECT_NE(layout.find("Column"), std::string::npos) << layout;
        EXPECT_NE(layout.find("A83F0445"), std::string::npos) << layout;
    }
}

TEST(SingleInstanceTest, TheProgramStartsWhenItsLockCannotBeMade) {
    TempDir dir;
    // A folder occupies the lock file's path, so the lock can never be made.
    std::filesystem::create_directories(dir.path() / "run" / "snipwell.lock" / "inside");
    std::filesystem::permissions(dir.path() / "run", std::filesystem::perms::owner_all);
    ProgramRun program(dir);
    ASSERT_TRUE(program.Process().waitForStarted(5000));
    // Still running after 4500 ms means the program started without the lock instead of ending.
    EXPECT_FALSE(program.Process().waitForFinished(4500)) << "it ran: " << program.Errors().toStdString();
    EXPECT_EQ(program.Process().state(), QProcess::Running);
    EXPECT_TRUE(program.Errors().contains(QStringLiteral("starting without it"))) << program.Errors().toStdString();
}

}  // namespace
}  // namespace snipwell
