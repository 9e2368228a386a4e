// Sorting the report list: 10 000 and 100 000 rows by a text column (Name) and by a numeric
// column (Size(MB)), with the rewrite of the rows and their colours that follows every sort.
// Prints the best of several runs in CPU time of the window thread, and the ratio of the two
// sizes: an n log n sort costs about 12.5 times as much for ten times the rows, a quadratic
// step about 100 times. The two sizes are timed in turns, so that other work on the machine
// weighs on both alike. 10 000 rows fit in the processor's caches and 100 000 do not, which
// adds a little to the larger sort; a ratio above 15 is reported as growing too fast, and the
// exit status is then 1.
//
//   report_sort_bench [runs]
#include <QApplication>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <vector>

#include "engine/file_record.h"
#include "ui/framework/report_ctrl.h"

using namespace snipwell;

namespace {

std::uint32_t Next(std::uint32_t& state) {
    state = state * 1664525u + 1013904223u;
    return state >> 8;
}

QString RandomName(std::uint32_t& state) {
    static const char* const words[] = {"Morning", "Lecture", "podcast", "Interview", "ringtone", "Birdsong",
                                        "Session", "demo",    "Track",   "live",      "Remix",    "Chapter"};
    return QString::asprintf("%s %s %05u.mp3", words[Next(state) % 12], words[Next(state) % 12], Next(state) % 100000);
}

double CpuMs() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

// A list of the main window's shape with rows of random names and sizes.
class Bench {
public:
    explicit Bench(int rows) : m_nRows(rows), m_records(static_cast<size_t>(rows)) {
        for (int c = 0; c < 8; ++c) m_list.InsertReportColumn(c, QStringLiteral("Column %1").arg(c), kFormatLeft, 90);
        m_list.resize(900, 600);
        m_list.show();
        std::uint32_t state = 12345;
        m_list.SetRedraw(false);
        for (int r = 0; r < rows; ++r) {
            FileRecord& record = m_records[static_cast<size_t>(r)];
            record.sizeMB = static_cast<double>(Next(state) % 100000) / 100.0;
            record.rate = 44100;
            record.channels = 2;
            const int row = m_list.InsertRow(r, RandomName(state), &record);
            m_list.SetCellText(row, 1, RandomName(state));  // a second random order, to shuffle with
            m_list.SetCellText(row, 2, QStringLiteral("MP3"));
            m_list.SetCellNumber(row, 3, record.sizeMB, 2);
            m_list.SetCellText(row, 4, QStringLiteral("2024/01/01 00:00:00"));
        }
        m_list.SetRedraw(true);
        QCoreApplication::processEvents();
    }

    // One sort of every row by the column, from an order unrelated to it; returns its CPU time.
    double SortOnce(int column, bool ascending) {
        m_list.SortKeys() = {{1, 1}};
        m_list.SortRows(0, m_nRows - 1, false);
        QCoreApplication::processEvents();
        m_list.SortKeys() = {{column, ascending ? 1 : 0}};
        const double start = CpuMs();
        m_list.SortRows(0, m_nRows - 1, true);
        const double elapsed = CpuMs() - start;
        QCoreApplication::processEvents();
        return elapsed;
    }

private:
    int m_nRows;
    std::vector<FileRecord> m_records;
    CReportCtrl m_list;
};

}  // namespace

int main(int argc, char** argv) {
    if (std::getenv("QT_QPA_PLATFORM") == nullptr) ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 9;

    Bench small(10000);
    Bench large(100000);
    bool ok = true;
    std::printf("%-22s %12s %12s %8s\n", "sort", "10000 (ms)", "100000 (ms)", "ratio");
    for (const auto& [name, column] : {std::pair{"by Name (text)", 0}, std::pair{"by Size(MB) (numeric)", 3}}) {
        double bestSmall = 1e300, bestLarge = 1e300;
        for (int run = 0; run < runs; ++run) {
            bestSmall = std::min(bestSmall, small.SortOnce(column, run % 2 == 0));
            bestLarge = std::min(bestLarge, large.SortOnce(column, run % 2 == 0));
        }
        const double ratio = bestLarge / bestSmall;
        std::printf("%-22s %12.2f %12.2f %8.1f\n", name, bestSmall, bestLarge, ratio);
        if (ratio > 15.0) ok = false;
    }
    std::printf("n log n predicts 12.5; %s\n",
                ok ? "both scale as n log n" : "MORE than 15 times: something grows faster than n log n");
    return ok ? 0 : 1;
}
