// Snipwell: cuts MP3 files into sections.
#include <QApplication>

#include "platform/taskbar_progress.h"
#include "ui/main/application.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    // The desktop entry the program is installed with: the taskbar progress names the same.
    QGuiApplication::setDesktopFileName(QLatin1String(snipwell::kDesktopFileId));
    snipwell::CKerfApp theApp(snipwell::CKerfApp::FilesFromArguments(QCoreApplication::arguments()));
    return theApp.Run();
}
