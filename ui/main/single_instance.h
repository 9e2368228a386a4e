#pragma once

#include <QLocalServer>
#include <QLockFile>
#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>

namespace snipwell {

class InstanceSemaphore;

// Makes sure one instance of the program runs per user. The first instance holds a lock
// named by the executable's base name and listens on a local socket of the same name; a
// later start finds the lock taken, hands the files it was given to the first instance
// through the socket, asks it to show its window, and ends.
class SingleInstance : public QObject {
    Q_OBJECT
public:
    // name: the executable's base name; folder: where the lock and the socket live (the
    // user's runtime folder when empty).
    explicit SingleInstance(const QString& name, const QString& folder = QString());
    ~SingleInstance() override;

    // True when this process is to show the window: it now holds the lock (IsFirst()), or
    // no lock could be made at all (a folder that cannot be written, something in the
    // lock's place that no running instance wrote), which Problem() and standard error
    // explain; then the program runs without answering later starts. The folder must be
    // private to the user (made so when missing). False only when a running instance holds
    // the lock.
    bool Acquire();
    // The first instance starts to answer later starts once its window exists.
    bool Listen();
    // The first instance marks its shown main window, where the system keeps such marks
    // (a window property on Windows), so that a later start can bring it to the front.
    void MarkWindow(QWidget* window) const;
    bool IsFirst() const { return m_bFirst; }
    // Asks the running instance to show its window; true once it has answered that it read
    // the request, false when it could not be reached or did not answer within timeoutMs.
    bool NotifyRunning(int timeoutMs = kHandOverTimeoutMs) const { return HandOver({}, timeoutMs); }
    // The same, handing over files to add first (absolute paths).
    bool HandOver(const QStringList& files, int timeoutMs = kHandOverTimeoutMs) const;
    static constexpr int kHandOverTimeoutMs = 5000;

    // Why the lock could not be made; empty when it was, or is held by a running instance.
    const QString& Problem() const { return m_strProblem; }

    // In the folder, named after the executable's base name and, on Windows, the login session.
    QString LockPath() const;
    QString ServerPath() const;

    // The per-user folder of the lock and the socket: ChooseFolder of $XDG_RUNTIME_DIR and
    // "Snipwell" in the user's cache folder.
    static QString DefaultFolder();
    // The runtime folder when it is private to this user (owned by the user, writable by no
    // one else), else the folder in the cache, which Acquire() makes private.
    static QString ChooseFolder(const QString& runtimeFolder, const QString& cacheFolder);

signals:
    // A later start handed over files to add (absolute paths); comes before its
    // activationRequested.
    void filesHandedOver(const QStringList& files);
    // A later start asked this instance to show its window.
    void activationRequested();

private:
    void OnNewConnection();
    QString DescribeProblem(int lockError) const;
    // Reports m_strProblem and lets the program run without the lock.
    bool StartWithoutLock();

    QString SessionName() const;

    QString m_strName;
    QString m_strFolder;
    QString m_strProblem;
    std::unique_ptr<InstanceSemaphore> m_pSemaphore;
    std::unique_ptr<QLockFile> m_pLock;
    QLocalServer m_server;
    bool m_bFirst = false;
};

// Restores a minimised window, brings it to the front and activates it, then does the same
// for the modal window in front of it, if any.
void ActivateWindow(QWidget* window);

}  // namespace snipwell
