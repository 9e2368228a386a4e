// Loading files into the main window: 1 000 files (by default), half of them CBR with an
// Info header, half VBR without one, added through Add Files as the user adds them. Prints
// the time per file of the whole loading (rows, cells, icons, probe, sort), and of the probe
// alone for each half, beside what a scan of the stream costs: files with a header must
// cost far less than a scan, since their length is read from the header, not measured.
//
// The files are hard links to two sources, so this measures the program's work, not the
// disk's.
//
//   main_load_bench [files (1000)] [seconds of audio per file (180)] [rounds (3)]
#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <QSettings>

#include <mpg123.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/mp3_probe.h"
#include "test_support/mp3_fixture.h"
#include "test_support/temp_dir.h"
#include "ui/framework/message_box.h"
#include "ui/framework/report_ctrl.h"
#include "ui/main/main_window.h"

using namespace snipwell;

namespace {

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0.0 : values[values.size() / 2];
}

// Milliseconds per file of fn over every path.
template <class Fn>
double PerFileMs(const std::vector<std::string>& paths, Fn fn) {
    QElapsedTimer clock;
    clock.start();
    for (const std::string& path : paths) fn(path);
    return double(clock.nsecsElapsed()) / 1e6 / double(paths.size());
}

}  // namespace

int main(int argc, char** argv) {
    if (std::getenv("QT_QPA_PLATFORM") == nullptr) ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    const int files = argc > 1 ? std::max(2, std::atoi(argv[1])) : 1000;
    const double seconds = argc > 2 ? std::max(1.0, std::atof(argv[2])) : 180.0;
    const int rounds = argc > 3 ? std::max(1, std::atoi(argv[3])) : 3;

    test::TempDir work;
    // The program's settings and profile go to the work folder, not to the user's.
    const std::string config = work / "config";
    std::filesystem::create_directories(config);
    ::setenv("XDG_CONFIG_HOME", config.c_str(), 1);
    QApplication app(argc, argv);
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, QString::fromStdString(config));

    std::printf("making the sources: %.0f s of stereo music-like audio, CBR with a header and VBR without...\n", seconds);
    const test::Audio audio = test::Synthesise({.waveform = test::Waveform::Music, .rate = 44100, .channels = 2,
                                                .seconds = seconds});
    const std::string withHeader = work / "source-header.mp3";
    const std::string withoutHeader = work / "source-vbr.mp3";
    test::EncodeMp3(audio, withHeader);
    test::EncodeWithLameTool(audio, withoutHeader, "-V 2 -t");

    std::vector<std::string> headerPaths, vbrPaths;
    QStringList all;
    std::filesystem::create_directories(work.path() / "files");
    for (int i = 0; i < files; ++i) {
        const bool header = i % 2 == 0;
        char name[64];
        std::snprintf(name, sizeof name, "files/%s-%04d.mp3", header ? "header" : "vbr", i);
        const std::string path = work / name;
        std::filesystem::create_hard_link(header ? withHeader : withoutHeader, path);
        (header ? headerPaths : vbrPaths).push_back(path);
        all.append(QString::fromStdString(path));
    }

    // The probe alone, and a scan of each stream for comparison.
    mpg123_init();
    int error = 0;
    mpg123_handle* handle = mpg123_new(nullptr, &error);
    mpg123_param(handle, MPG123_ADD_FLAGS, MPG123_QUIET, 0);
    std::vector<double> probeHeader, probeVbr, scanHeader;
    for (int r = 0; r < rounds; ++r) {
        probeHeader.push_back(PerFileMs(headerPaths, [&](const std::string& path) {
            FileRecord record;
            ProbeFile(handle, path, record);
        }));
        probeVbr.push_back(PerFileMs(vbrPaths, [&](const std::string& path) {
            FileRecord record;
            ProbeFile(handle, path, record);
        }));
        scanHeader.push_back(PerFileMs(headerPaths, [&](const std::string& path) {
            mpg123_open(handle, path.c_str());
            mpg123_scan(handle);
            mpg123_close(handle);
        }));
    }
    mpg123_delete(handle);
    mpg123_exit();

    // The whole loading through the main window.
    int boxes = 0;
    ScopedMessageBoxHandler quiet([&boxes](const MessageBoxRequest&) {
        ++boxes;
        return kAnswerOk;
    });
    std::vector<double> loading;
    bool rowsRight = true;
    for (int r = 0; r < rounds; ++r) {
        CKerfDlg dialog;
        dialog.SetFileDialogRunner([&all](QWidget*, QStringList& paths) {
            paths = all;
            return true;
        });
        dialog.show();
        QElapsedTimer clock;
        clock.start();
        dialog.OnCommand(CKerfDlg::ID_ADD_FILES);
        QEventLoop wait;
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, [&] {
            if (!dialog.IsLoaderRunning()) wait.quit();
        });
        poll.start(1);
        wait.exec();
        loading.push_back(double(clock.nsecsElapsed()) / 1e6 / files);
        rowsRight &= dialog.List().GetRowCount() == files;
        for (int row = 0; row < dialog.List().GetRowCount(); ++row) {
            const FileRecord* record = dialog.List().GetRowData(row);
            rowsRight &= record != nullptr && record->invalid == 0 && record->seconds > seconds - 0.5 &&
                         record->seconds < seconds + 0.5;
        }
    }

    std::printf("\n%d files (%zu with a header, %zu VBR without), %.0f s of audio each, median of %d rounds\n",
                files, headerPaths.size(), vbrPaths.size(), seconds, rounds);
    std::printf("  whole loading in the window     %8.3f ms per file\n", Median(loading));
    std::printf("  probe, file with a header       %8.3f ms per file\n", Median(probeHeader));
    std::printf("  probe, VBR file without header  %8.3f ms per file\n", Median(probeVbr));
    std::printf("  scan of a file with a header    %8.3f ms per file (what measuring it would cost)\n",
                Median(scanHeader));
    const bool notScanned = Median(probeHeader) < 0.5 * Median(scanHeader);
    std::printf("  files with a header are %s\n", notScanned ? "not scanned: ok" : "SCANNED");
    std::printf("  every row with its length: %s; message boxes: %d\n", rowsRight ? "ok" : "WRONG", boxes);
    return notScanned && rowsRight && boxes == 0 ? 0 : 1;
}
