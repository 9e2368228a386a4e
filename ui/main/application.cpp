#include "ui/main/application.h"

#include <QApplication>
#include <QEventLoop>
#include <QFileInfo>
#include <QTimer>
#include <QUrl>

#include <cstdio>

#include "platform/profile_store_qt.h"
#include "platform/session_end.h"
#include "ui/main/app_icon.h"
#include "ui/main/main_window.h"
#include "ui/main/single_instance.h"

namespace snipwell {

QStringList CKerfApp::FilesFromArguments(const QStringList& arguments) {
    QStringList files;
    bool endOfOptions = false;
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        QString path = arguments[i];
        if (path.isEmpty()) continue;
        if (path == QStringLiteral("--") && !endOfOptions) {
            endOfOptions = true;  // what follows is files only (see command_line.h)
            continue;
        }
        if (path.startsWith(QStringLiteral("file:"))) {
            path = QUrl(path).toLocalFile();
            if (path.isEmpty()) continue;
        } else if (path.contains(QStringLiteral("://")) && !QUrl(path).isLocalFile() &&
                   QUrl(path).scheme().size() > 1) {
            continue;  // an address of another kind: nothing to add
        }
        files.append(QFileInfo(path).absoluteFilePath());
    }
    return files;
}

void CKerfApp::Connect(SingleInstance& instance, CKerfDlg& dialog) {
    QObject::connect(&instance, &SingleInstance::filesHandedOver, &dialog,
                     [&dialog](const QStringList& files) { dialog.AddPaths(files); });
    QObject::connect(&instance, &SingleInstance::activationRequested, &dialog,
                     [&dialog] { ActivateWindow(&dialog); });
}

int CKerfApp::Run() {
    InitInstance();
    return m_nExitCode;
}

bool CKerfApp::InitInstance() {
    SingleInstance instance(QtProfileStore::ExecutableBaseName());
    if (!instance.Acquire()) {
        if (instance.HandOver(m_files)) {
            m_nExitCode = 0;
            return false;
        }
        // The running instance holds the lock but does not answer (it hangs, or is no
        // instance of ours): this start shows the files in a window of its own.
        std::fprintf(stderr, "Snipwell: the running instance did not answer; starting a window of its own.\n");
    }
    // The profile lives under the program's own key ("Snipworks\Snipwell"), the default.
    SetAppProfile(nullptr);
    QApplication::setWindowIcon(AppIcon());

    CKerfDlg dialog;
    Connect(instance, dialog);
    instance.Listen();
    // Once shown, the window carries the mark a later start looks for.
    QTimer::singleShot(0, &dialog, [&instance, &dialog] { instance.MarkWindow(&dialog); });
    // The files of the command line are loaded once the window is up.
    if (!m_files.isEmpty())
        QTimer::singleShot(0, &dialog, [&dialog, files = m_files] { dialog.AddPaths(files); });
    // The end of the desktop session closes the window as its close box does, so the
    // settings and the layout are written; the session manager's save request writes them too.
    SessionEndSignals endSignals;
    QObject::connect(&endSignals, &SessionEndSignals::endRequested, &dialog, &CKerfDlg::EndSession);
    QObject::connect(&dialog, &QDialog::finished, &endSignals, [&endSignals] { endSignals.WindowClosed(); });
    QObject::connect(qApp, &QGuiApplication::commitDataRequest, &dialog, [&dialog] { dialog.SaveState(); });
    m_nExitCode = RunMainWindow(dialog);
    return false;
}

int CKerfApp::RunMainWindow(CKerfDlg& dialog) {
    // Not exec(): that would make the window application-modal, which the window manager
    // takes for a dialog. The window is an ordinary one; its end ends the loop.
    QEventLoop loop;
    QObject::connect(&dialog, &QDialog::finished, &loop, &QEventLoop::quit);
    dialog.setWindowModality(Qt::NonModal);
    dialog.show();
    if (dialog.isVisible()) loop.exec();
    return dialog.ExitCode();
}

}  // namespace snipwell
