#include "ui/main/single_instance.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QLocalSocket>
#include <QLoggingCategory>
#include <QStandardPaths>
#include <QThread>
#include <QUrl>
#include <QWidget>

#include "platform/instance_marks.h"
#include "platform/user_private.h"

#include <algorithm>
#include <cstdio>
#include <memory>

namespace snipwell {

Q_LOGGING_CATEGORY(lcInstance, "snipwell.instance", QtWarningMsg)

namespace {

// A later start writes one line per file to add ("open " and the path, percent-encoded so
// that any byte of a file name survives), then "activate". Older starts send only the last.
// The running instance answers "ok" once it has read the request whole.
constexpr char kOpen[] = "open ";
constexpr char kActivate[] = "activate";
constexpr char kAcknowledge[] = "ok";
// How often, and how far apart, a lock that names no owner is tried again.
constexpr int kUnreadableLockTries = 5;
constexpr unsigned long kUnreadableLockWaitMs = 40;

}  // namespace

SingleInstance::SingleInstance(const QString& name, const QString& folder)
    : m_strName(name), m_strFolder(folder.isEmpty() ? DefaultFolder() : folder) {
    connect(&m_server, &QLocalServer::newConnection, this, &SingleInstance::OnNewConnection);
}

SingleInstance::~SingleInstance() {
    m_server.close();
    if (m_pLock) m_pLock->unlock();
}

QString SingleInstance::DefaultFolder() {
    return ChooseFolder(qEnvironmentVariable("XDG_RUNTIME_DIR"),
                        QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) +
                            QStringLiteral("/Snipwell"));
}

QString SingleInstance::ChooseFolder(const QString& runtimeFolder, const QString& cacheFolder) {
    // Never a folder others may write to (such as the shared temporary folder): another
    // user's instance would answer there and receive this user's files.
    if (!runtimeFolder.isEmpty()) {
        const std::string problem = PrivateFolderProblem(runtimeFolder.toStdString());
        if (problem.empty()) return runtimeFolder;
        qCDebug(lcInstance) << "the runtime folder" << runtimeFolder << "is not used:" << problem.c_str();
    }
    return cacheFolder;
}

QString SingleInstance::SessionName() const {
    return QString::fromStdString(SessionInstanceName(m_strName.toStdString()));
}

QString SingleInstance::LockPath() const { return m_strFolder + u'/' + SessionName() + QStringLiteral(".lock"); }

QString SingleInstance::ServerPath() const { return m_strFolder + u'/' + SessionName() + QStringLiteral(".socket"); }

bool SingleInstance::Acquire() {
    if (m_bFirst) return true;
    // Where the system keeps a mark of its own (the semaphore on Windows), it decides first.
    m_pSemaphore = InstanceSemaphore::Create(m_strName.toStdString());
    switch (m_pSemaphore->result()) {
        case InstanceSemaphore::Result::Exists:
            qCDebug(lcInstance) << "another instance holds" << m_pSemaphore->objectName().c_str();
            m_pSemaphore.reset();
            return false;
        case InstanceSemaphore::Result::Unavailable:
            if (!m_pSemaphore->why().empty()) {
                m_strProblem = QString::fromStdString(m_pSemaphore->why());
                return StartWithoutLock();
            }
            break;
        case InstanceSemaphore::Result::Created:
            break;
    }
    if (const std::string problem = MakePrivateFolder(m_strFolder.toStdString()); !problem.empty()) {
        m_strProblem = QStringLiteral("cannot make the single-instance lock %1: its folder cannot be used (%2)")
                           .arg(QDir::toNativeSeparators(LockPath()), QString::fromStdString(problem));
        return StartWithoutLock();
    }
    m_pLock = std::make_unique<QLockFile>(LockPath());
    // A lock left behind by an instance that has died is taken over.
    for (int attempt = 0;; ++attempt) {
        if (m_pLock->tryLock(0)) {
            m_bFirst = true;
            return true;
        }
        if (m_pLock->error() != QLockFile::LockFailedError) break;
        qint64 pid = 0;
        QString host, application;
        if (m_pLock->getLockInfo(&pid, &host, &application)) {
            qCDebug(lcInstance) << "another instance holds" << LockPath();
            m_pLock.reset();
            m_pSemaphore.reset();  // the mark belongs to the instance that listens
            return false;
        }
        // Taken, but not saying by whom: another start may be writing it this moment. Still
        // unreadable a little later, it is no lock of a running instance.
        if (attempt == kUnreadableLockTries) break;
        QThread::msleep(kUnreadableLockWaitMs);
    }
    m_strProblem = DescribeProblem(m_pLock->error());
    return StartWithoutLock();
}

bool SingleInstance::StartWithoutLock() {
    m_pLock.reset();
    // Not listening, this instance must not hold the mark that sends later starts to it.
    m_pSemaphore.reset();
    std::fprintf(stderr, "Snipwell: %s; starting without it (a second start will open a second window).\n",
                 m_strProblem.toLocal8Bit().constData());
    return true;
}

QString SingleInstance::DescribeProblem(int lockError) const {
    const QString path = QDir::toNativeSeparators(LockPath());
    switch (lockError) {
        case QLockFile::LockFailedError:
            return QStringLiteral("the single-instance lock %1 is taken by something that is not a running instance")
                .arg(path);
        case QLockFile::PermissionError:
            return QStringLiteral("cannot make the single-instance lock %1: permission denied").arg(path);
        default:
            return QStringLiteral("cannot make the single-instance lock %1").arg(path);
    }
}

bool SingleInstance::Listen() {
    if (!m_bFirst) return false;
    if (m_server.isListening()) return true;
    // The lock is ours, so a socket file still there belongs to an instance that has ended.
    QLocalServer::removeServer(ServerPath());
    m_server.setSocketOptions(QLocalServer::UserAccessOption);
    if (!m_server.listen(ServerPath())) {
        qCWarning(lcInstance) << "cannot listen on" << ServerPath() << m_server.errorString();
        return false;
    }
    return true;
}

bool SingleInstance::HandOver(const QStringList& files, int timeoutMs) const {
    QElapsedTimer clock;
    clock.start();
    const auto left = [&] { return std::max(1, timeoutMs - int(clock.elapsed())); };
    // The first instance may be starting right now: its socket comes up shortly after its lock.
    QLocalSocket socket;
    while (true) {
        socket.connectToServer(ServerPath());
        if (socket.waitForConnected(left())) break;
        if (clock.elapsed() >= timeoutMs) return false;
        QThread::msleep(50);
    }
    // Files go only to this user's own instance, whoever made a socket of that name first.
    if (!PeerIsThisUser(socket.socketDescriptor())) {
        qCWarning(lcInstance) << "the single-instance socket" << ServerPath() << "belongs to another user";
        return false;
    }
    QByteArray request;
    for (const QString& file : files) request += kOpen + QUrl::toPercentEncoding(file, "/") + '\n';
    request += QByteArray(kActivate) + '\n';
    socket.write(request);
    // Without an event loop each wait writes only what the socket takes at once: wait until
    // all of it is gone, then for the answer that the other end has read it all.
    while (socket.bytesToWrite() > 0)
        if (!socket.waitForBytesWritten(left()) || clock.elapsed() >= timeoutMs) return false;
    QByteArray answer;
    while (!answer.contains('\n')) {
        if (!socket.waitForReadyRead(left())) return false;
        answer += socket.readAll();
    }
    socket.disconnectFromServer();
    if (answer.left(answer.indexOf('\n')) != kAcknowledge) return false;
    qCDebug(lcInstance) << "asked the running instance to show its window";
    // The running instance may not take the foreground by itself (Windows keeps it for the
    // program the user started last): this start hands it over where the system marks it.
    ActivateMarkedWindow(m_strName.toStdString());
    return true;
}

void SingleInstance::OnNewConnection() {
    while (QLocalSocket* socket = m_server.nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        // Only this user's own starts are heard (the folder keeps others out already).
        if (!PeerIsThisUser(socket->socketDescriptor())) {
            qCWarning(lcInstance) << "a hand-over from another user was refused";
            socket->abort();
            socket->deleteLater();
            continue;
        }
        // The request may arrive in pieces: whole lines are taken as they come.
        auto buffer = std::make_shared<QByteArray>();
        auto files = std::make_shared<QStringList>();
        connect(socket, &QLocalSocket::readyRead, this, [this, socket, buffer, files] {
            *buffer += socket->readAll();
            for (qsizetype end = buffer->indexOf('\n'); end >= 0; end = buffer->indexOf('\n')) {
                const QByteArray line = buffer->left(end);
                buffer->remove(0, end + 1);
                if (line.startsWith(kOpen)) {
                    const QString file = QString::fromUtf8(QByteArray::fromPercentEncoding(line.mid(int(sizeof kOpen) - 1)));
                    if (!file.isEmpty()) files->append(file);
                } else if (line == kActivate) {
                    // Read whole: the later start may end now.
                    socket->write(QByteArray(kAcknowledge) + '\n');
                    socket->flush();
                    if (!files->isEmpty()) {
                        qCDebug(lcInstance) << "a second start handed over" << files->size() << "file(s)";
                        emit filesHandedOver(*files);
                        files->clear();
                    }
                    qCDebug(lcInstance) << "a second start asked for the window";
                    emit activationRequested();
                }
            }
            // Nothing sensible is this long: a stray writer is cut off.
            if (buffer->size() > (1 << 20)) socket->abort();
        });
    }
}

void SingleInstance::MarkWindow(QWidget* window) const {
    if (m_bFirst && window != nullptr)
        MarkInstanceWindow(static_cast<NativeWindow>(window->effectiveWinId()), m_strName.toStdString());
}

void ActivateWindow(QWidget* window) {
    if (window == nullptr) return;
    if (window->isMinimized()) window->setWindowState(window->windowState() & ~Qt::WindowMinimized);
    window->raise();
    window->activateWindow();
    QWidget* popup = QApplication::activeModalWidget();
    if (popup != nullptr && popup != window) {
        popup->raise();
        popup->activateWindow();
    }
}

}  // namespace snipwell
