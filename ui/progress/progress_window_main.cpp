// snipwell-progress-window: cuts the MP3 files named on its command line in the progress
// window, as the main window's Cut All does (a developer's entry point until the main window
// arrives). The settings are the user's (Config.ini); --out replaces the output folder.
//
//     snipwell-progress-window [--out FOLDER] FILE.mp3...
#include <QApplication>
#include <QDir>
#include <QFileInfo>

#include <mpg123.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "engine/mp3_probe.h"
#include "engine/runner.h"
#include "engine/task.h"
#include "platform/taskbar_progress.h"
#include "settings/settings.h"
#include "ui/framework/message_box.h"
#include "ui/progress/progress_window.h"

// Exits with 2 on a usage error, 1 when no named file could be read, and 0 once the window has
// closed.
int main(int argc, char** argv) {
    using namespace snipwell;
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Snipwell"));
    QGuiApplication::setDesktopFileName(QLatin1String(kDesktopFileId));

    // The sink is set before the store opens, so problems found while opening it are shown as
    // message boxes.
    MessageBoxSink boxes;
    SetSettingsMessageSink(&boxes);
    OpenSettingsStore();

    std::vector<QString> files;
    const QStringList args = QApplication::arguments();
    for (int i = 1; i < args.size(); ++i) {
        // "--out" takes the next argument as its folder; "--out" given last falls to the next
        // branch and prints the usage.
        if (args[i] == QStringLiteral("--out") && i + 1 < args.size()) {
            // In the system's notation, as the options dialog stores it.
            g_Settings.DesDir = QDir::toNativeSeparators(QDir(args[++i]).absolutePath() + QLatin1Char('/')).toStdString();
        } else if (args[i].startsWith(QStringLiteral("-"))) {
            std::fprintf(stderr, "usage: snipwell-progress-window [--out FOLDER] FILE.mp3...\n");
            return 2;
        } else {
            files.push_back(QDir::toNativeSeparators(QFileInfo(args[i]).absoluteFilePath()));
        }
    }
    if (files.empty()) {
        std::fprintf(stderr, "usage: snipwell-progress-window [--out FOLDER] FILE.mp3...\n");
        return 2;
    }

    mpg123_init();
    // One handle probes every file in turn; its result is checked only before it is deleted.
    mpg123_handle* probe = mpg123_new(nullptr, nullptr);
    auto dlg = std::make_unique<CConvProg>();
    for (const QString& file : files) {
        FileRecord record;
        const std::string path = file.toStdString();
        const std::string problem = ProbeFile(probe, path, record);
        // A nonzero invalid flag skips the file with a message; an empty problem text is reported
        // as "cannot be read".
        if (record.invalid != 0) {
            std::fprintf(stderr, "%s: %s\n", path.c_str(),
                         problem.empty() ? "cannot be read" : problem.c_str());
            continue;
        }
        TaskSourceInfo source;
        source.path = path;
        source.name = QFileInfo(file).fileName().toStdString();
        source.rate = record.rate;
        source.channels = static_cast<std::int32_t>(record.channels);
        source.samples = static_cast<std::uint64_t>(record.samples);
        dlg->AddTask(BuildTask(source, g_Settings.LameChannel, g_Settings.Freq, g_Settings.DesDir,
                               0, 0));
    }
    if (probe != nullptr) mpg123_delete(probe);
    // Every file failed to probe, so there is nothing to run.
    if (dlg->Run().m_arrTasks.empty()) return 1;

    std::unique_ptr<ITaskbarProgress> taskbar = CreateTaskbarProgress();
    // The global points at this taskbar object only while the window exists.
    g_pTaskbarList = taskbar.get();
    dlg->exec();
    // The window is destroyed before the global is cleared, so its teardown can still reach the
    // taskbar.
    dlg.reset();
    g_pTaskbarList = nullptr;
    // The engine is released only after the window and its run are gone, and the decoder library
    // is shut down last.
    ReleaseEngine();
    mpg123_exit();
    return 0;
}
