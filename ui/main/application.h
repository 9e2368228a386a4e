#pragma once

#include <QStringList>

namespace snipwell {

class CKerfDlg;
class SingleInstance;

// The application: one instance per user, whose main window's own event loop is the
// program's loop. Run() returns the exit code: 1 after the main window has closed, 0 when another
// instance was already running (it has been handed the files and asked to show its window
// instead).
class CKerfApp {
public:
    // files: what the program was started with (FilesFromArguments), added to the list.
    explicit CKerfApp(QStringList files = {}) : m_files(std::move(files)) {}
    int Run();

    // The files and folders named on the command line (all arguments after the program's
    // name but a first "--"; file: URLs taken as their local path), as absolute paths.
    static QStringList FilesFromArguments(const QStringList& arguments);
    // Shows the main window as an ordinary top-level window (not modal) and runs the events
    // until it has closed; returns its exit code.
    static int RunMainWindow(CKerfDlg& dialog);
    // Wires the first instance to its window: a later start's files reach the list and its
    // request brings the window to the front.
    static void Connect(SingleInstance& instance, CKerfDlg& dialog);

private:
    // False in every case: the main window has run and closed, or was never needed.
    bool InitInstance();

    QStringList m_files;
    int m_nExitCode = 0;
};

}  // namespace snipwell
