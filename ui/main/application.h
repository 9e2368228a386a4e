#pragma once

namespace snipwell {

// The application: one instance per user, whose main window's modal loop is the program's
// loop. Run() returns the exit code: 1 after the main window has closed, 0 when another
// instance was already running (it has been asked to show its window instead).
class CKerfApp {
public:
    int Run();

private:
    // False in every case: the main window has run and closed, or was never needed.
    bool InitInstance();

    int m_nExitCode = 0;
};

}  // namespace snipwell
