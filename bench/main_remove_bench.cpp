// Taking rows off the main window's list: Select All then Delete (Remove), and the drop of
// vanished files that runs before every cut (RemoveMissingFiles), on 10 000 and 100 000 rows.
// Prints the best of several runs in CPU time of the window thread and the ratio of the two
// sizes: work in one pass costs about 10 times as much for ten times the rows, one row at a
// time about 100 times. A ratio above 20 is reported as growing too fast (exit status 1).
//
//   main_remove_bench [runs (5)] [small (10000)] [large (100000)]
#include <QApplication>
#include <QSettings>
#include <QTest>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <memory>
#include <string>

#include "test_support/temp_dir.h"
#include "ui/framework/message_box.h"
#include "ui/framework/report_ctrl.h"
#include "ui/main/list_layout.h"
#include "ui/main/main_window.h"

using namespace snipwell;

namespace {

double CpuMs() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

// Fills the window's list with rows of files that do not exist (so that every one of them is
// "missing"), each with its record, as the loader leaves them.
void Fill(CKerfDlg& dlg, int rows) {
    CReportCtrl& list = dlg.List();
    list.SetRedraw(false);
    for (int r = 0; r < rows; ++r) {
        auto* record = new FileRecord();
        record->sizeMB = 1.0 + r % 7;
        record->seconds = 60.0;
        const int row = list.InsertRow(list.GetRowCount(), QStringLiteral("file %1.mp3").arg(r), record);
        list.SetCellText(row, kColPath, QStringLiteral("/nonexistent/snipwell-bench/"));
    }
    list.SetRedraw(true);
    QCoreApplication::processEvents();
}

double RemoveAll(CKerfDlg& dlg, int rows) {
    Fill(dlg, rows);
    const double start = CpuMs();
    QTest::keyClick(&dlg.List(), Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(&dlg.List(), Qt::Key_Delete);
    const double elapsed = CpuMs() - start;
    if (dlg.List().GetRowCount() != 0) std::fprintf(stderr, "Remove left %d rows\n", dlg.List().GetRowCount());
    QCoreApplication::processEvents();
    return elapsed;
}

double RemoveMissing(CKerfDlg& dlg, int rows) {
    Fill(dlg, rows);
    const double start = CpuMs();
    dlg.RemoveMissingFiles();
    const double elapsed = CpuMs() - start;
    if (dlg.List().GetRowCount() != 0) std::fprintf(stderr, "the drop left %d rows\n", dlg.List().GetRowCount());
    QCoreApplication::processEvents();
    return elapsed;
}

}  // namespace

int main(int argc, char** argv) {
    if (std::getenv("QT_QPA_PLATFORM") == nullptr) ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    const int smallRows = argc > 2 ? std::max(10, std::atoi(argv[2])) : 10000;
    const int largeRows = argc > 3 ? std::max(10, std::atoi(argv[3])) : 100000;

    test::TempDir work;
    // The program's settings and profile go to the work folder, not to the user's.
    const std::string config = work / "config";
    std::filesystem::create_directories(config);
    ::setenv("XDG_CONFIG_HOME", config.c_str(), 1);
    QApplication app(argc, argv);
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, QString::fromStdString(config));
    ScopedMessageBoxHandler quiet([](const MessageBoxRequest&) { return kAnswerOk; });

    auto dlg = std::make_unique<CKerfDlg>();
    dlg->show();
    QCoreApplication::processEvents();

    bool ok = true;
    std::printf("%-26s %12s %12s %8s\n", "remove every row", "small (ms)", "large (ms)", "ratio");
    std::printf("%-26s %12d %12d\n", "rows", smallRows, largeRows);
    using Step = double (*)(CKerfDlg&, int);
    for (const auto& [name, step] : {std::pair<const char*, Step>{"Select All, Delete", RemoveAll},
                                     std::pair<const char*, Step>{"drop of vanished files", RemoveMissing}}) {
        double bestSmall = 1e300, bestLarge = 1e300;
        for (int run = 0; run < runs; ++run) {
            bestSmall = std::min(bestSmall, step(*dlg, smallRows));
            bestLarge = std::min(bestLarge, step(*dlg, largeRows));
        }
        const double ratio = bestLarge / bestSmall;
        std::printf("%-26s %12.2f %12.2f %8.1f\n", name, bestSmall, bestLarge, ratio);
        if (ratio > 2.0 * largeRows / smallRows) ok = false;
    }
    std::printf("one pass predicts %.1f; %s\n", double(largeRows) / smallRows,
                ok ? "both grow with the rows" : "MORE than twice that: something grows faster than the rows");
    dlg->close();
    return ok ? 0 : 1;
}
