// Snipwell: cuts MP3 files into sections.
#include <QApplication>

#include <iostream>
#include <string>
#include <vector>

#include "platform/taskbar_progress.h"
#include "ui/main/application.h"
#include "ui/main/command_line.h"

int main(int argc, char** argv) {
    // --help and --version are answered before any window system is asked for.
    if (const auto exitCode = snipwell::AnswerInformationOption(
            std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc), std::cout)) {
        std::cout.flush();
        return std::cout ? *exitCode : 1;
    }
    QApplication app(argc, argv);
    // The desktop entry the program is installed with: the taskbar progress names the same.
    QGuiApplication::setDesktopFileName(QLatin1String(snipwell::kDesktopFileId));
    snipwell::CKerfApp theApp(snipwell::CKerfApp::FilesFromArguments(QCoreApplication::arguments()));
    return theApp.Run();
}
