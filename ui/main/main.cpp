// Snipwell: cuts MP3 files into sections.
#include <QApplication>

#include "ui/main/application.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QGuiApplication::setDesktopFileName(QStringLiteral("snipwell"));
    snipwell::CKerfApp theApp;
    return theApp.Run();
}
