// The main window: start-up state, loading files with their cells, colours and totals, the
// loading window, the status panes, and the close.
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QToolTip>
#include <QToolBar>

#ifndef _WIN32
#include <sys/stat.h>  // mkfifo
#endif

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <thread>
#include <chrono>

#include "test_support/qt_wait.h"
#include "engine/ring_buffer.h"
#include "main/main_window_fixture.h"
#include "test_support/mp3_fixture.h"
#include "test_support/temp_dir.h"
#include "settings/settings.h"
#include "ui/framework/control_id.h"
#include "ui/framework/report_header.h"
#include "ui/main/application.h"
#include "ui/main/file_list_texts.h"
#include "ui/main/list_layout.h"
#include "ui/main/processing_dlg.h"
#include "ui/main/status_bar.h"

#ifndef SNIPWELL_SCREENSHOT_DIR
// The folder the Screenshot test writes main_window.png into. Unless the build defines it, the
// path is relative to the working directory.
#define SNIPWELL_SCREENSHOT_DIR "screenshots"
#endif

namespace snipwell::test {
namespace {

// kRed is the Type text colour and kInvalidRow is the Name background that the loading test
// expects on each row whose file is invalid.
constexpr ColourValue kRed = MakeRgb(255, 0, 0);
constexpr ColourValue kInvalidRow = MakeRgb(255, 225, 241);

// Gives the last path component, which is the Name cell's text that the tests use to find rows.
QString NameOf(const QString& path) { return QFileInfo(path).fileName(); }

// Counts the recorded profile writes whose section and entry both match, so a test can check that
// a value was saved exactly once; for example, two writes of FileList/Column give 2.
int WritesTo(const RecordingProfile& profile, const std::string& section, const std::string& entry) {
    int count = 0;
    for (const auto& write : profile.writes) count += write.section == section && write.entry == entry;
    return count;
}

// ---- start-up ---------------------------------------------------------------------------

TEST_F(MainWindowTest, StartsWithTheDefaultLayoutAndEmptyList) {
    CKerfDlg& dlg = *m_pDlg;
    EXPECT_EQ(dlg.windowTitle(), QStringLiteral("Snipwell"));
    EXPECT_TRUE(dlg.isMaximized()) << "nothing stored: the first run opens maximised";
    EXPECT_FALSE(dlg.windowIcon().isNull());

    // Last Modified is widened to show a date whole (list_layout_test).
    const int widths[] = {150, 150, 65, 85, DefaultColumnWidth(List(), kColModified), 88, 96, 88};
    const char* titles[] = {"Name", "Path", "Type", "Size(MB)", "Last Modified", "Duration", "Frequency", "Channel"};
    // There are eight columns. Each one is checked for title, default width, visibility and
    // alignment: the first two (Name, Path) are left-aligned and the rest right-aligned.
    ASSERT_EQ(List().GetColumnCount(), 8);
    for (int c = 0; c < 8; ++c) {
        SCOPED_TRACE(c);
        EXPECT_EQ(List().GetColumnTitle(c), QString::fromLatin1(titles[c]));
        EXPECT_EQ(List().GetColumnWidth(c), widths[c]);  // the offscreen screen leaves no room
        EXPECT_TRUE(List().IsColumnShown(c));
        EXPECT_EQ(List().GetColumnFormat(c), c < 2 ? kFormatLeft : kFormatRight);
    }
    // There is one sort key, on the Name column. With the list empty, the empty hint shows in
    // place of rows.
    ASSERT_EQ(List().SortKeys().size(), 1u);
    EXPECT_EQ(List().SortKeys()[0], (ColumnSortInfo{0, 1}));
    EXPECT_TRUE(List().IsShowingEmptyHint());
    EXPECT_TRUE(List().IsEditableColumn(0));
    EXPECT_EQ(List().GetRowCount(), 0);

    // With no files, the totals pane and the selection pane are both empty. The third pane shows
    // the encoder settings, and its tip repeats that text.
    EXPECT_EQ(Pane(0), QString());
    EXPECT_EQ(Pane(1), QString());
    EXPECT_EQ(Pane(2), QStringLiteral("  MP3:  CBR 128 kbps; Automatic Frequency; Automatic Channel;"));
    EXPECT_EQ(dlg.StatusBar()->TipText(2), Pane(2));

    // The status bar at the bottom, split at a quarter and a half; the bars at the top.
    CStatusBar* bar = dlg.StatusBar();
    EXPECT_EQ(ControlId(bar), 0xE801);
    EXPECT_EQ(bar->geometry(), QRect(0, dlg.height() - 25, dlg.width(), 25));
    // The part edges sit at a quarter and at half of the bar's width; for example, a 700 px bar
    // gives {175, 350, -1}, as ResizingKeepsTheBarsInPlace checks.
    EXPECT_EQ(bar->Parts(), (std::vector<int>{int(bar->width() * 0.25), int(bar->width() * 0.5), -1}));
    EXPECT_EQ(ControlId(dlg.ReBar()), 0xE804);
    EXPECT_EQ(ControlId(dlg.ToolBar()), 0xE800);
    EXPECT_EQ(dlg.ReBar()->width(), dlg.width());
    // The rebar, the list and the status bar are stacked top to bottom without overlapping.
    EXPECT_LE(dlg.ReBar()->geometry().bottom(), List().geometry().top());
    EXPECT_LE(List().geometry().bottom(), bar->geometry().top());

    // What the engine and the probe need is there.
    EXPECT_NE(g_hProbeDecoder, nullptr);
    // Start-up leaves these globals set. ClosingSavesOnceAndEndsWithExitCodeOne checks that the
    // close clears the decoded buffer and the probe decoder again.
    ASSERT_NE(g_pDecodedBuffer, nullptr);
    ASSERT_NE(g_pProcessedBuffer, nullptr);
    EXPECT_EQ(g_pDecodedBuffer->Capacity(), kSampleBufferSlots);
    EXPECT_EQ(g_pMainDlg, &dlg);
    EXPECT_FALSE(dlg.ProcessingDialog()->isVisible());
    // SetUp deleted the settings file, so its existence here shows that the window wrote it while
    // starting.
    EXPECT_TRUE(QFileInfo::exists(QString::fromStdString(SettingsFilePath()))) << "created empty on the first run";
    EXPECT_TRUE(m_boxes.empty());
}

TEST_F(MainWindowTest, EscapeAndEnterNeverCloseTheWindow) {
    // Each key goes both to the window and to the list, so neither route may close the window.
    for (const Qt::Key key : {Qt::Key_Escape, Qt::Key_Return, Qt::Key_Enter}) {
        QTest::keyClick(m_pDlg.get(), key);
        QTest::keyClick(&List(), key);
    }
    // The short wait lets any posted close event run before the checks.
    QTest::qWait(20);
    EXPECT_TRUE(m_pDlg->isVisible());
    EXPECT_FALSE(m_pDlg->IsClosing());
}

TEST_F(MainWindowTest, RunsAsAnOrdinaryWindowUntilItCloses) {
    // Modal, the window would carry the window manager's modal state, as a dialog does.
    bool modal = true;
    Qt::WindowType type = Qt::Dialog;
    // The zero-delay timer fires only once RunMainWindow's event loop is running. It records the
    // window's modality and type from inside that loop, then closes the window so the call can
    // return.
    QTimer::singleShot(0, m_pDlg.get(), [&] {
        modal = m_pDlg->isModal() || m_pDlg->windowModality() != Qt::NonModal ||
                QApplication::activeModalWidget() != nullptr;
        type = m_pDlg->windowType();
        m_pDlg->close();
    });
    EXPECT_EQ(CKerfApp::RunMainWindow(*m_pDlg), 1);  // the close's exit code
    EXPECT_FALSE(modal);
    EXPECT_EQ(type, Qt::Window);
    EXPECT_FALSE(m_pDlg->isVisible());
}

TEST_F(MainWindowTest, ResizingKeepsTheBarsInPlace) {
    // This undoes the maximised start, so the resize takes effect.
    m_pDlg->showNormal();
    m_pDlg->resize(700, 500);
    WAIT_COMPARE(m_pDlg->size(), QSize(700, 500));
    CStatusBar* bar = m_pDlg->StatusBar();
    // At 700x500 the 25 px status bar spans y 475 to 500. Its parts sit at 700/4 = 175 and 700/2 =
    // 350.
    EXPECT_EQ(bar->geometry(), QRect(0, 475, 700, 25));
    EXPECT_EQ(bar->Parts(), (std::vector<int>{175, 350, -1}));
    EXPECT_TRUE(bar->IsGripVisible());
    EXPECT_LT(List().geometry().bottom(), bar->geometry().top());
    EXPECT_GT(List().height(), 300);
    EXPECT_EQ(m_pDlg->ReBar()->width(), 700);
}

// ---- loading ----------------------------------------------------------------------------

TEST_F(MainWindowTest, AddedFilesShowTheirPropertiesAndTotals) {
    const MainFiles& f = Files();
    // Loads every shared file in one go: the real MP3s, the text file named .mp3, the headerless
    // VBR file, the file without a dot and the non-ASCII name.
    Load({f.stereo, f.mono, f.rate48k, f.shortOne, f.text, f.vbrNoHeader, f.noDot, f.nonAscii});
    ASSERT_EQ(List().GetRowCount(), 8);

    // There is one expected row per file; invalid marks the file the probe cannot read.
    struct Expected {
        QString path;
        const char *type, *duration, *frequency, *channel;
        bool invalid;
    };
    const Expected expected[] = {
        {f.stereo, "MP3", "00:00:02", "44100 Hz", "2 (Stereo)", false},
        {f.mono, "MP3", "00:00:03", "44100 Hz", "1 (Mono)", false},
        {f.rate48k, "MP3", "00:00:02", "48000 Hz", "2 (Stereo)", false},
        {f.shortOne, "MP3", "", "44100 Hz", "2 (Stereo)", false},  // under a second: no duration
        {f.text, "Unknown", "", "", "", true},
        {f.vbrNoHeader, "MP3", "00:00:08", "44100 Hz", "2 (Stereo)", false},
        {f.noDot, "TRACK", "00:00:03", "44100 Hz", "1 (Mono)", false},  // no ".": the whole name
        {f.nonAscii, "MP3", "00:00:02", "44100 Hz", "2 (Stereo)", false},
    };
    double totalMB = 0;
    double totalSeconds = 0;
    // Rows are found by name, because the list sorts them. The records' sizes and lengths are
    // summed for the totals check below.
    for (const Expected& e : expected) {
        const QString name = NameOf(e.path);
        SCOPED_TRACE(name.toStdString());
        const int row = RowNamed(name);
        ASSERT_GE(row, 0);
        EXPECT_EQ(Cell(row, kColPath), f.folder);
        EXPECT_EQ(Cell(row, kColType), QString::fromUtf8(e.type));
        // The Size text is the MB value with two decimals; for example, 1 572 864 bytes give
        // "1.50".
        EXPECT_EQ(Cell(row, kColSize), QString::asprintf("%.2f", SizeMB(e.path)));
        EXPECT_EQ(Cell(row, kColModified),
                  QFileInfo(e.path).lastModified().toString(QStringLiteral("yyyy/MM/dd HH:mm:ss")));
        EXPECT_EQ(Cell(row, kColDuration), QString::fromUtf8(e.duration));
        EXPECT_EQ(Cell(row, kColFrequency), QString::fromUtf8(e.frequency));
        EXPECT_EQ(Cell(row, kColChannel), QString::fromUtf8(e.channel));
        const FileRecord* record = List().GetRowData(row);
        ASSERT_NE(record, nullptr);
        EXPECT_EQ(record->invalid, e.invalid ? 1 : 0);
        EXPECT_DOUBLE_EQ(record->sizeMB, SizeMB(e.path));
        EXPECT_EQ(List().GetCellTextColor(row, kColType) == kRed, e.invalid);
        EXPECT_EQ(List().GetCellBackColor(row, kColName) == kInvalidRow, e.invalid);
        // The dot-less file expects type code 0, while its Type cell shows its whole name in
        // capitals. Every other row here, the text file included, expects kTypeCodeMp3.
        EXPECT_EQ(record->typeCode, std::string(e.type) == "TRACK" ? 0 : kTypeCodeMp3);
        totalMB += record->sizeMB;
        totalSeconds += record->seconds;
    }
    // The exact lengths: what decoding gives, also for the VBR file without a header.
    EXPECT_DOUBLE_EQ(List().GetRowData(RowNamed(NameOf(f.mono)))->seconds, 3.0);
    // The VBR file must come out near 8 s, not the roughly 13.3 s a size-based estimate from its
    // first frame would give.
    EXPECT_NEAR(List().GetRowData(RowNamed(NameOf(f.vbrNoHeader)))->seconds, 8.0, 0.1);

    // The totals cover all eight rows, the invalid one included. Pane 1 starts with a space that
    // its tip lacks.
    EXPECT_EQ(m_pDlg->FileCount(), 8);
    EXPECT_DOUBLE_EQ(m_pDlg->TotalMB(), totalMB);
    EXPECT_DOUBLE_EQ(m_pDlg->TotalSeconds(), totalSeconds);
    EXPECT_EQ(Pane(0), TotalsText(8, totalMB, totalSeconds));
    EXPECT_EQ(m_pDlg->StatusBar()->TipText(0), Pane(0));
    EXPECT_EQ(Pane(1), QStringLiteral(" No file selected"));
    EXPECT_EQ(m_pDlg->StatusBar()->TipText(1), QStringLiteral("No file selected"));

    // The one file that cannot be read as MP3 is reported, once, by its name and with the
    // probe's words.
    ASSERT_EQ(m_boxes.size(), 1u);
    EXPECT_EQ(m_boxes[0].text,
              QStringLiteral("Cannot read ") + f.text + QStringLiteral(":\nNot an MP3 file: no MPEG audio frames found."))
        << m_boxes[0].text.toStdString();
    EXPECT_EQ(m_boxes[0].icon, MessageIcon::Error);

    // Sorted by name, ascending, with the arrow on the Name header; loading has wound down.
    for (int row = 1; row < List().GetRowCount(); ++row)
        EXPECT_LT(Cell(row - 1, 0).toUtf8(), Cell(row, 0).toUtf8());
    EXPECT_EQ(List().Header()->ImageRect(0).isEmpty(), false);
    EXPECT_EQ(m_pDlg->windowTitle(), QStringLiteral("Snipwell"));
    EXPECT_FALSE(m_pDlg->IsBusy());
    EXPECT_TRUE(m_pDlg->IsCloseEnabled());
    EXPECT_FALSE(g_bListBusy);
    // The taskbar indicator is switched on once when loading begins and off once when it ends.
    EXPECT_EQ(m_indicator.calls, (std::vector<bool>{true, false}));
    EXPECT_TRUE(List().updatesEnabled());
}

TEST_F(MainWindowTest, TheSameFileTwiceGivesTwoRowsCountedTwice) {
    const MainFiles& f = Files();
    // Adding a path that is already listed gives a second row, not a merged one. Both rows match
    // cell for cell, and the totals count 3 s twice, making 6 s.
    Load({f.mono});
    Load({f.mono});
    ASSERT_EQ(List().GetRowCount(), 2);
    for (int c = 0; c < 8; ++c) EXPECT_EQ(Cell(0, c), Cell(1, c)) << "column " << c;
    EXPECT_EQ(m_pDlg->FileCount(), 2);
    EXPECT_DOUBLE_EQ(m_pDlg->TotalMB(), 2 * SizeMB(f.mono));
    EXPECT_DOUBLE_EQ(m_pDlg->TotalSeconds(), 6.0);
    EXPECT_EQ(Pane(0), TotalsText(2, 2 * SizeMB(f.mono), 6.0));
}

TEST_F(MainWindowTest, CancellingTheFileDialogChangesNothing) {
    const MainFiles& f = Files();
    Load({f.mono});
    m_pDlg->StatusBar()->SetPaneText(1, QStringLiteral("as it was"));
    // Pane 1 was set by hand so the test can show that the cancelled load leaves it alone. With
    // m_bDialogOk false, the dialog runner still runs (two dialogs in all) but nothing loads.
    m_bDialogOk = false;
    Load({f.stereo});
    EXPECT_EQ(m_nFileDialogs, 2);
    EXPECT_EQ(List().GetRowCount(), 1);
    EXPECT_EQ(Pane(1), QStringLiteral("as it was"));
    EXPECT_EQ(m_pDlg->windowTitle(), QStringLiteral("Snipwell"));
    EXPECT_EQ(m_indicator.calls.size(), 2u) << "only the first load was shown on the taskbar";
}

TEST_F(MainWindowTest, WildcardsAndVanishedPathsAddWhatExists) {
    const MainFiles& f = Files();
    // The wildcard matches only mono.mp3 in the shared folder. gone.mp3 does not exist and adds no
    // row.
    Load({f.folder + QStringLiteral("mono*.mp3"), f.folder + QStringLiteral("gone.mp3")});
    ASSERT_EQ(List().GetRowCount(), 1);
    EXPECT_EQ(Cell(0, 0), NameOf(f.mono));
}

TEST_F(MainWindowTest, AFileThatCannotBeOpenedIsInvalidWithoutAMessage) {
    // A pipe by the name of an MP3: nothing to read until someone writes, so it is not opened.
#ifdef _WIN32
    GTEST_SKIP() << "Windows has no named pipes in the file system (a FIFO by a file's name)";
#else
    TempDir dir;
    const QString pipe = QString::fromStdString(dir / "pipe.mp3");
    // Opening a FIFO for reading blocks until a writer appears. The test expects the pipe to get
    // an invalid row with no message box, while the mono file loads as usual.
    ASSERT_EQ(::mkfifo(pipe.toLocal8Bit().constData(), 0600), 0);
    Load({pipe, Files().mono});
    ASSERT_EQ(List().GetRowCount(), 2);
    const int row = RowNamed(QStringLiteral("pipe.mp3"));
    EXPECT_EQ(Cell(row, kColType), QStringLiteral("Unknown"));
    EXPECT_EQ(List().GetRowData(row)->invalid, 1);
    EXPECT_TRUE(m_boxes.empty());
    // FileCount includes the invalid row, while TotalSeconds is only the mono file's 3 s.
    EXPECT_EQ(m_pDlg->FileCount(), 2);
    EXPECT_DOUBLE_EQ(m_pDlg->TotalSeconds(), 3.0);
#endif
}

TEST_F(MainWindowTest, FilesThatCannotBeReadAreNamedInOneMessageOnceTheListIsThere) {
    const MainFiles& f = Files();
    TempDir dir;
    const QString other = QString::fromStdString(dir / "other.mp3");
    // other.mp3 is a copy of the text file in another folder, so two unreadable files must share
    // one message.
    ASSERT_TRUE(QFile::copy(f.text, other));
    bool listedWhenAsked = false;
    // Runs inside the box: all three rows must already be in, the window no longer busy, and list
    // updates back on.
    m_fnOnBox = [&](const MessageBoxRequest&) {
        listedWhenAsked = List().GetRowCount() == 3 && !m_pDlg->IsBusy() && List().updatesEnabled();
    };
    Load({f.text, f.mono, other});
    ASSERT_EQ(m_boxes.size(), 1u);
    const QStringList lines = m_boxes[0].text.split(u'\n');
    // The message is a header line plus one line per file, each giving the full path, a colon and
    // the probe's words.
    ASSERT_EQ(lines.size(), 3) << m_boxes[0].text.toStdString();
    EXPECT_EQ(lines[0], QStringLiteral("Cannot read 2 files:"));
    EXPECT_EQ(lines[1], f.text + QStringLiteral(": Not an MP3 file: no MPEG audio frames found."));
    EXPECT_EQ(lines[2], other + QStringLiteral(": Not an MP3 file: no MPEG audio frames found."));
    EXPECT_EQ(m_boxes[0].icon, MessageIcon::Error);
    EXPECT_TRUE(listedWhenAsked) << "the box comes once every row is in the list";
    for (const QString& name : {NameOf(f.text), QStringLiteral("other.mp3")})
        EXPECT_EQ(Cell(RowNamed(name), kColType), QStringLiteral("Unknown"));
}

TEST_F(MainWindowTest, AFailureWhileLoadingIsReportedAndWindsTheLoadingDown) {
    const MainFiles& f = Files();
    bool thrown = false;
    m_fnOnBox = [&](const MessageBoxRequest&) {
        // thrown limits the throw to the first box. The second box, the general loading error, is
        // recorded normally.
        if (thrown) return;
        thrown = true;
        throw std::runtime_error("out of something");
    };
    // The failure comes with the report on the unreadable file, once the rows are in.
    Load({f.stereo, f.text, f.mono});
    // The first box is the unreadable-file report, the one whose handler threw; the second is the
    // general error.
    ASSERT_EQ(m_boxes.size(), 2u);
    EXPECT_TRUE(m_boxes[0].text.startsWith(QStringLiteral("Cannot read "))) << m_boxes[0].text.toStdString();
    EXPECT_EQ(m_boxes[1].text, QStringLiteral("An Error Occurred While Loading Files!"));
    EXPECT_EQ(m_boxes[1].icon, MessageIcon::Error);
    // The rows stay, sorted; nothing of the loading state is left behind.
    ASSERT_EQ(List().GetRowCount(), 3);
    EXPECT_EQ(Cell(0, 0), NameOf(f.mono));
    EXPECT_EQ(m_pDlg->windowTitle(), QStringLiteral("Snipwell"));
    EXPECT_FALSE(m_pDlg->IsBusy());
    EXPECT_TRUE(m_pDlg->IsCloseEnabled());
    EXPECT_TRUE(List().updatesEnabled());
    EXPECT_FALSE(m_pDlg->ProcessingDialog()->isVisible());
    EXPECT_FALSE(m_pDlg->ProcessingDialog()->IsShowTimerActive());
    EXPECT_EQ(m_indicator.calls, (std::vector<bool>{true, false}));
    // The totals still cover all three rows, the text file included: 2.5 s + 0 s + 3 s = 5.5 s.
    EXPECT_EQ(Pane(0), TotalsText(3, SizeMB(f.stereo) + SizeMB(f.text) + SizeMB(f.mono), 5.5));
}

TEST_F(MainWindowTest, NameTakesTheRoomTheOtherColumnsLeaveAndKeepsItsOwnWidth) {
    // total sums the widths of the shown columns, that is, what the header spans against the
    // viewport.
    const auto total = [this] {
        int sum = 0;
        for (int c = 0; c < kFileListColumnCount; ++c) sum += List().IsColumnShown(c) ? List().GetColumnWidth(c) : 0;
        return sum;
    };
    const auto savedNameWidth = [this] {
        m_pDlg->SaveState();
        const std::vector<std::uint8_t>& bytes = m_profile.binaries["FileList/Column"];
        // Takes bytes 4 and 5 of the saved column blob as a little-endian number; for example,
        // 0x96, 0x00 give 150. A blob under 8 bytes gives -1.
        return bytes.size() >= 8 ? int(bytes[4] | bytes[5] << 8) : -1;
    };
    // Wide: the columns fill the list, Name takes the rest.
    m_pDlg->showNormal();
    m_pDlg->resize(1400, 600);
    // Waits until the columns exactly fill the viewport after the resize.
    WAIT_COMPARE(total(), List().viewport()->width());
    const int filled = List().GetColumnWidth(kColName);
    EXPECT_GT(filled, 150);
    EXPECT_EQ(savedNameWidth(), 150) << "the room is not saved as Name's width";
    // Another column widens: Name gives the room back, down to its own width.
    List().SetColumnWidth(kColPath, 250);
    // Path grows by 100, from 150 to 250, so Name must shrink by the same 100 to keep the sum
    // equal to the viewport width.
    EXPECT_EQ(List().GetColumnWidth(kColName), filled - 100);
    EXPECT_EQ(total(), List().viewport()->width());
    // Path goes back to its default, so the narrow case starts from the default widths.
    List().SetColumnWidth(kColPath, 150);
    // A narrow window: Name keeps its own width and the list scrolls.
    m_pDlg->showNormal();
    m_pDlg->resize(600, 400);
    WAIT_COMPARE(List().GetColumnWidth(kColName), 150);
    EXPECT_GT(total(), List().viewport()->width());
    // Dragged by the user, that is its own width from then on.
    List().Header()->resizeSection(kColName, 260);
    EXPECT_EQ(List().GetColumnWidth(kColName), 260);
    // resizeSection acts as a drag of the header edge, so 260 becomes the saved width. Widening
    // the window again gives Name extra room without changing what is saved.
    EXPECT_EQ(savedNameWidth(), 260);
    m_pDlg->resize(1400, 600);
    WAIT_COMPARE(total(), List().viewport()->width());
    EXPECT_GT(List().GetColumnWidth(kColName), 260);
    EXPECT_EQ(savedNameWidth(), 260);
}

TEST_F(MainWindowTest, ANarrowCellShowsItsWholeTextAsATip) {
    Load({Files().mono});
    // Path is narrowed so its text no longer fits; Type is widened so its text does.
    List().SetColumnWidth(kColPath, 40);
    List().SetColumnWidth(kColType, 200);
    // Sends a tooltip help event to the centre of row 0's cell and returns the tip that shows, or
    // an empty string when none shows.
    const auto tipAt = [this](int column) {
        const QRect cell = List().visualRect(List().model()->index(0, column));
        QHelpEvent help(QEvent::ToolTip, cell.center(), List().viewport()->mapToGlobal(cell.center()));
        QCoreApplication::sendEvent(List().viewport(), &help);
        return QToolTip::isVisible() ? QToolTip::text() : QString();
    };
    EXPECT_EQ(tipAt(kColType), QString()) << "the whole text shows already";
    EXPECT_EQ(tipAt(kColPath), Files().folder);
}

// ---- the loading window -----------------------------------------------------------------

TEST_F(MainWindowTest, QuickLoadingNeverShowsTheLoadingWindow) {
    const MainFiles& f = Files();
    // Three quick files finish before the loading window's show delay.
    Load({f.mono, f.stereo, f.rate48k});
    EXPECT_EQ(m_pDlg->ProcessingDialog()->TimesShown(), 0);
    // Waiting 100 ms past the delay shows that the show timer did not fire after the load ended.
    QTest::qWait(CProcessing::kShowDelayMs + 100);
    EXPECT_EQ(m_pDlg->ProcessingDialog()->TimesShown(), 0) << "its timer ended with the loading";
}

TEST_F(MainWindowTest, SlowLoadingShowsTheLoadingWindowUntilItEnds) {
    const MainFiles& f = Files();
    CProcessing* processing = m_pDlg->ProcessingDialog();
    QString caption, windowTitle;
    bool closeEnabled = true;
    // The probe hook stalls the loader on the text file for longer than the show delay. Meanwhile
    // it records the loading window's caption, the main title and whether close is enabled.
    m_fnWhileLoading = [&](const QString& path) {
        if (path != f.text) return;
        // The loader waits here, in the middle of the text file, past the delay.
        QTest::qWait(CProcessing::kShowDelayMs + 200);
        caption = processing->windowTitle();
        windowTitle = m_pDlg->windowTitle();
        closeEnabled = m_pDlg->IsCloseEnabled();
    };
    Load({f.mono, f.text, f.stereo});
    EXPECT_EQ(processing->TimesShown(), 1);
    EXPECT_FALSE(processing->isVisible());
    // The caption has two spaces after "Reading", followed by the path in native separators.
    EXPECT_EQ(caption, QStringLiteral("Reading  ") + QDir::toNativeSeparators(f.text));
    EXPECT_EQ(windowTitle, CKerfDlg::LoadingCaption());
    EXPECT_FALSE(closeEnabled);
    // A QProgressBar whose minimum equals its maximum shows a busy indicator instead of a
    // percentage.
    EXPECT_EQ(processing->ProgressBar()->minimum(), processing->ProgressBar()->maximum()) << "an endless bar";
    EXPECT_EQ(List().GetRowCount(), 3);
}

TEST_F(MainWindowTest, CancelKeepsTheRowsSoFarAndStillSorts) {
    const MainFiles& f = Files();
    m_fnWhileLoading = [&](const QString& path) {
        // Cancel is clicked while the text file's result is about to go into its row. The loader
        // stops after that file, so mono and rate48k never get rows.
        if (path == f.text) FindControl<QPushButton>(m_pDlg->ProcessingDialog(), CProcessing::kCancelId)->click();
    };
    Load({f.stereo, f.text, f.mono, f.rate48k});
    ASSERT_EQ(List().GetRowCount(), 2) << "the file being read when Cancel came is the last";
    EXPECT_EQ(Cell(0, 0), NameOf(f.text));  // "notes.mp3" before "stereo.mp3"
    EXPECT_EQ(Cell(1, 0), NameOf(f.stereo));
    // The totals come from the two kept rows: stereo's 2.5 s plus nothing for the text file.
    EXPECT_EQ(Pane(0), TotalsText(2, SizeMB(f.stereo) + SizeMB(f.text), 2.5));
    EXPECT_FALSE(g_bListBusy);
    EXPECT_FALSE(m_pDlg->IsBusy());
    EXPECT_EQ(m_pDlg->windowTitle(), QStringLiteral("Snipwell"));
}

TEST_F(MainWindowTest, ASortWhileLoadingLeavesEachRowWithItsOwnFile) {
    const MainFiles& f = Files();
    m_fnWhileLoading = [&](const QString& path) {
        if (path != f.text) return;
        // "stereo.mp3" is done, "notes.mp3" has its row but not its probe result yet. Two
        // clicks on Name sort descending, then ascending: the unfinished row moves to the top.
        ClickHeader(kColName);
        ClickHeader(kColName);
        ASSERT_EQ(Cell(0, 0), NameOf(f.text));
    };
    // Afterwards, each row's cells must still match its own file. They are checked by name against
    // that file's properties, not by row order.
    Load({f.stereo, f.text, f.mono, f.rate48k, f.vbrNoHeader});
    ASSERT_EQ(List().GetRowCount(), 5);
    const struct {
        QString path;
        const char *type, *channel, *frequency;
    } expected[] = {
        {f.stereo, "MP3", "2 (Stereo)", "44100 Hz"}, {f.text, "Unknown", "", ""},
        {f.mono, "MP3", "1 (Mono)", "44100 Hz"},     {f.rate48k, "MP3", "2 (Stereo)", "48000 Hz"},
        {f.vbrNoHeader, "MP3", "2 (Stereo)", "44100 Hz"},
    };
    for (const auto& e : expected) {
        const int row = RowNamed(NameOf(e.path));
        ASSERT_GE(row, 0);
        SCOPED_TRACE(Cell(row, 0).toStdString());
        EXPECT_EQ(Cell(row, kColType), QString::fromUtf8(e.type));
        EXPECT_EQ(Cell(row, kColChannel), QString::fromUtf8(e.channel));
        EXPECT_EQ(Cell(row, kColFrequency), QString::fromUtf8(e.frequency));
        EXPECT_EQ(Cell(row, kColSize), QString::asprintf("%.2f", SizeMB(e.path)));
        EXPECT_DOUBLE_EQ(List().GetRowData(row)->sizeMB, SizeMB(e.path));
    }
}

TEST_F(MainWindowTest, RemovingTheRowBeingLoadedKeepsTheTotalsRight) {
    const MainFiles& f = Files();
    // The text file's row is selected and deleted from inside its probe hook, before its result
    // goes in.
    m_fnWhileLoading = [&](const QString& path) {
        if (path != f.text) return;
        const int row = RowNamed(NameOf(f.text));
        ASSERT_GE(row, 0);
        List().SetRowStates(row, ITEM_SELECTED);
        QTest::keyClick(&List(), Qt::Key_Delete);
    };
    Load({f.stereo, f.text, f.mono});
    // Remove ends the loading after its current file, the one it removed.
    ASSERT_EQ(List().GetRowCount(), 1);
    EXPECT_EQ(Cell(0, 0), NameOf(f.stereo));
    EXPECT_EQ(m_pDlg->FileCount(), 1);
    // Only stereo remains, so the totals must equal its size and 2.5 s, with no share left from
    // the removed text file or the never-loaded mono.
    EXPECT_NEAR(m_pDlg->TotalMB(), SizeMB(f.stereo), 1e-12);
    EXPECT_NEAR(m_pDlg->TotalSeconds(), 2.5, 1e-12);
}

TEST_F(MainWindowTest, AddFilesWhileLoadingStopsTheRunningLoaderFirst) {
    const MainFiles& f = Files();
    m_fnWhileLoading = [&](const QString& path) {
        if (path != f.text) return;
        // The hook clears itself so it runs once, sets the next dialog answer, then presses F6
        // again from inside the running load.
        m_fnWhileLoading = nullptr;
        m_paths = {f.rate48k};
        QTest::keyClick(m_pDlg.get(), Qt::Key_F6);  // the new loader waits for this one
    };
    Load({f.stereo, f.text, f.mono});
    // Both dialogs must have run. The second loader is then waited for, and the result is stereo,
    // notes and rate48k, without mono.
    WAIT_COMPARE(m_nFileDialogs, 2);
    WaitForLoader();
    ASSERT_EQ(List().GetRowCount(), 3);
    EXPECT_GE(RowNamed(NameOf(f.rate48k)), 0);
    EXPECT_LT(RowNamed(NameOf(f.mono)), 0) << "the first loader stopped after notes.mp3";
    // There are two separate loads, each switching the indicator on and then off.
    EXPECT_EQ(m_indicator.calls, (std::vector<bool>{true, false, true, false}));
}

TEST_F(MainWindowTest, ALoaderSlowToEndStillHandsBackItsWork) {
    // The loader's thread is held up between its last two steps, so the window may take the
    // hand-back before the thread has quite ended: a later Add Files and the close still work.
    const MainFiles& f = Files();
    // The end hook sleeps 200 ms on the loader's thread.
    m_pDlg->SetLoaderEndHook([] { std::this_thread::sleep_for(std::chrono::milliseconds(200)); });
    for (const QString& path : {f.mono, f.stereo}) {
        m_paths = {path};
        QTest::keyClick(m_pDlg.get(), Qt::Key_F6);
        // qWaitFor is used instead of WaitForLoader so that a hand-back that never comes fails
        // within 5 s, with a message.
        ASSERT_TRUE(QTest::qWaitFor([this] { return !m_pDlg->IsLoaderRunning(); }, 5000)) << "never handed back";
    }
    EXPECT_EQ(List().GetRowCount(), 2);
    EXPECT_EQ(m_nFileDialogs, 2);
    m_paths = {f.rate48k};
    // A third load starts and the window closes at once, without waiting. The close must still
    // finish with exit code 1 and save the column layout only once.
    QTest::keyClick(m_pDlg.get(), Qt::Key_F6);
    m_pDlg->close();
    ASSERT_TRUE(QTest::qWaitFor([this] { return !m_pDlg->isVisible(); }, 5000));
    EXPECT_EQ(m_pDlg->ExitCode(), 1);
    EXPECT_EQ(WritesTo(m_profile, "FileList", "Column"), 1);
}

TEST_F(MainWindowTest, Screenshot) {
    // A look at the window with ten files, two of them selected; under a real X server too
    // (SNIPWELL_SCREENSHOT_HOLD_MS keeps it on screen for a screenshot).
    const MainFiles& f = Files();
    // Ten paths, with stereo and mono twice each, give ten rows.
    Load({f.stereo, f.mono, f.rate48k, f.shortOne, f.text, f.vbrNoHeader, f.noDot, f.nonAscii, f.stereo, f.mono});
    m_pDlg->showNormal();
    m_pDlg->setGeometry(40, 40, 1100, 420);
    List().SetRowStates(1, ITEM_SELECTED);
    // Row 2 is selected and focused, while row 1 is only selected.
    List().SetRowStates(2, ITEM_SELECTED | ITEM_FOCUSED);
    QTest::qWait(200);
    ASSERT_TRUE(QDir().mkpath(QStringLiteral(SNIPWELL_SCREENSHOT_DIR)));
    EXPECT_TRUE(m_pDlg->grab().save(QStringLiteral(SNIPWELL_SCREENSHOT_DIR "/main_window.png")));
    // qEnvironmentVariableIntValue gives 0 when the variable is unset or not a number, so the hold
    // is skipped then.
    if (const int hold = qEnvironmentVariableIntValue("SNIPWELL_SCREENSHOT_HOLD_MS")) {
        std::printf("Screenshot ready\n");  // scripts/screenshots.sh grabs the screen now
        std::fflush(stdout);
        QTest::qWait(hold);
    }
}

// ---- status panes -----------------------------------------------------------------------

TEST_F(MainWindowTest, SelectionPaneFollowsTheSelection) {
    const MainFiles& f = Files();
    Load({f.mono, f.stereo, f.rate48k});
    // The three lengths add up to 3 + 2.5 + 2 = 7.5 s.
    WAIT_COMPARE(Pane(0), TotalsText(3, SizeMB(f.mono) + SizeMB(f.stereo) + SizeMB(f.rate48k), 7.5));

    List().SetRowStates(RowNamed(NameOf(f.mono)), ITEM_SELECTED);
    EXPECT_EQ(Pane(1), SelectionText(1, SizeMB(f.mono), 3.0));
    // Ctrl+A selects every row, so the selection pane shows the same sums as the totals pane.
    QTest::keyClick(&List(), Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(List().CountRows(ITEM_SELECTED), 3);
    EXPECT_EQ(Pane(1), SelectionText(3, SizeMB(f.mono) + SizeMB(f.stereo) + SizeMB(f.rate48k), 7.5));

    // Clears the selection on every row.
    List().ApplyRowStates(ITEM_ALL, ITEM_UNSELECTED);
    EXPECT_EQ(Pane(1), QStringLiteral("No file selected"));

    // Remove of every row: both panes say so.
    QTest::keyClick(&List(), Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(&List(), Qt::Key_Delete);
    EXPECT_EQ(List().GetRowCount(), 0);
    EXPECT_EQ(Pane(0), QStringLiteral("No file"));
    EXPECT_EQ(Pane(1), QStringLiteral("No file selected"));
    EXPECT_EQ(m_pDlg->FileCount(), 0);
    // This is sent to the empty list; it passes as long as nothing fails.
    QTest::keyClick(&List(), Qt::Key_Delete, Qt::ShiftModifier);  // no command behind it
}

TEST_F(MainWindowTest, RemoveTakesTheSelectedRowsWithTheirShareOfTheTotals) {
    const MainFiles& f = Files();
    Load({f.mono, f.stereo, f.rate48k, f.shortOne});
    List().SetRowStates(RowNamed(NameOf(f.mono)), ITEM_SELECTED);
    List().SetRowStates(RowNamed(NameOf(f.rate48k)), ITEM_SELECTED);
    // shortOne is only focused, not selected, so Delete keeps it and it keeps its focus.
    List().SetRowStates(RowNamed(NameOf(f.shortOne)), ITEM_FOCUSED);
    QTest::keyClick(&List(), Qt::Key_Delete);
    ASSERT_EQ(List().GetRowCount(), 2);
    EXPECT_GE(RowNamed(NameOf(f.stereo)), 0);
    EXPECT_GE(RowNamed(NameOf(f.shortOne)), 0);
    EXPECT_NE(List().GetRowStates(RowNamed(NameOf(f.shortOne))) & ITEM_FOCUSED, 0u);
    EXPECT_EQ(m_pDlg->FileCount(), 2);
    EXPECT_NEAR(m_pDlg->TotalMB(), SizeMB(f.stereo) + SizeMB(f.shortOne), 1e-12);
    // Stereo and short remain, giving 2.5 + 0.5 = 3 s.
    EXPECT_NEAR(m_pDlg->TotalSeconds(), 2.5 + 0.5, 1e-9);
    EXPECT_EQ(Pane(0), TotalsText(2, SizeMB(f.stereo) + SizeMB(f.shortOne), 3.0));
    EXPECT_EQ(Pane(1), QStringLiteral("No file selected"));
}

TEST_F(MainWindowTest, RenamingTheNameCellRenamesTheFile) {
    TempDir dir;
    const QString a = QString::fromStdString(dir / "a.mp3");
    const QString b = QString::fromStdString(dir / "b.mp3");
    std::filesystem::copy_file(Files().mono.toStdString(), a.toStdString());
    std::filesystem::copy_file(Files().mono.toStdString(), b.toStdString());
    Load({a, b});
    const int row = RowNamed(QStringLiteral("a.mp3"));
    // Selected and focused, so the F2 further down edits this row.
    List().SetRowStates(row, ITEM_SELECTED | ITEM_FOCUSED);

    // Names that are refused: the box says why, the file and the cell keep the old name.
    const struct {
        const char* name;
        const char* why;
    } refused[] = {
        {"b.mp3", "Destination file exists"},  // another file's name: never replaced
        {"../a.mp3", "cannot contain \"/\""},  // would move the file elsewhere
#ifdef _WIN32
        {"..\\a.mp3", "cannot contain \"\\\""},
#endif
        {"..", "is no file name"},
        {"  ", "the name is empty"},
        {" .mp3", "no name before the extension"},
    };
    // For each refused name, the editor is opened on a's Name cell, the name is typed and Return
    // is pressed. Exactly one box must give the reason and the old name in quotes, and both files
    // must stay.
    for (const auto& c : refused) {
        SCOPED_TRACE(c.name);
        // Boxes are cleared for each case, so the count of one belongs to this name only.
        m_boxes.clear();
        List().BeginCellEdit(row, 0);
        List().CellEditor()->setText(QString::fromUtf8(c.name));
        QTest::keyClick(List().CellEditor(), Qt::Key_Return);
        ASSERT_EQ(m_boxes.size(), 1u);
        EXPECT_TRUE(m_boxes[0].text.startsWith(QStringLiteral("Fail to Rename File!\n"))) << m_boxes[0].text.toStdString();
        EXPECT_TRUE(m_boxes[0].text.contains(QString::fromUtf8(c.why))) << m_boxes[0].text.toStdString();
        EXPECT_TRUE(m_boxes[0].text.contains(QStringLiteral("\"a.mp3\""))) << m_boxes[0].text.toStdString();
        EXPECT_EQ(Cell(row, 0), QStringLiteral("a.mp3"));
        EXPECT_FALSE(List().IsEditingCell());
        EXPECT_TRUE(QFileInfo::exists(a));
        EXPECT_TRUE(QFileInfo::exists(b));
    }

    // F2, Backspace, Enter: the selected "a" goes, ".mp3" is left, which would hide the file.
    m_boxes.clear();
    QTest::keyClick(&List(), Qt::Key_F2);
    ASSERT_TRUE(List().IsEditingCell());
    QTest::keyClick(List().CellEditor(), Qt::Key_Backspace);
    QTest::keyClick(List().CellEditor(), Qt::Key_Return);
    ASSERT_EQ(m_boxes.size(), 1u);
    EXPECT_TRUE(m_boxes[0].text.contains(QStringLiteral("no name before the extension"))) << m_boxes[0].text.toStdString();
    EXPECT_TRUE(QFileInfo::exists(a));
    EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(dir / ".mp3")));
    EXPECT_EQ(Cell(row, 0), QStringLiteral("a.mp3"));

    // Another extension: the file is renamed, the Type cell stays.
    m_boxes.clear();
    List().BeginCellEdit(row, 0);
    // A different extension is accepted; the Type cell still reads MP3.
    List().CellEditor()->setText(QStringLiteral("a.MP3x"));
    QTest::keyClick(List().CellEditor(), Qt::Key_Return);
    EXPECT_TRUE(m_boxes.empty());
    EXPECT_EQ(Cell(row, 0), QStringLiteral("a.MP3x"));
    EXPECT_TRUE(QFileInfo::exists(QString::fromStdString(dir / "a.MP3x")));
    EXPECT_FALSE(QFileInfo::exists(a));
    EXPECT_EQ(Cell(row, kColType), QStringLiteral("MP3"));
}

TEST_F(MainWindowTest, CommandsAndWindowsDropANameBeingEdited) {
    // Whatever the user does next, a half-typed name is never committed: not by the command,
    // nor by a key or click after a window has come and gone over the editor.
    TempDir dir;
    const QString a = QString::fromStdString(dir / "a.mp3");
    std::filesystem::copy_file(Files().mono.toStdString(), a.toStdString());
    Load({a});
    int progressWindows = 0;
    // The progress runner is replaced by a counter, so Cut All opens no real window.
    m_pDlg->SetProgressRunner([&](CConvProg&) { ++progressWindows; });
    // Queues a reject of whatever modal dialog is active. It runs once that dialog's own exec loop
    // is turning, which lets the case return.
    const auto closeModal = [] {
        QTimer::singleShot(0, [] {
            if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget())) dialog->reject();
        });
    };
    const struct {
        const char* what;
        std::function<void()> act;
    } cases[] = {
        {"Cut All by its key", [&] { QTest::keyClick(List().CellEditor(), Qt::Key_F3); }},
        {"Options by its key", [&] { closeModal(); QTest::keyClick(List().CellEditor(), Qt::Key_O, Qt::ControlModifier); }},
        {"Add Files from the toolbar", [&] { m_paths = {}; m_bDialogOk = false; m_pDlg->OnCommand(CKerfDlg::ID_ADD_FILES); WaitForLoader(); }},
        {"a modal window opened by anyone", [&] { closeModal(); QDialog window(m_pDlg.get()); window.exec(); }},
    };
    // Each case starts an edit with "half" typed, performs its action, then checks that the edit
    // ended. It also checks that a later Return and a click in the list commit nothing.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The window is active again after the last case's window (its keys need that).
        m_pDlg->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(m_pDlg.get()));
        List().SetRowStates(0, ITEM_SELECTED | ITEM_FOCUSED);
        QTest::keyClick(&List(), Qt::Key_F2);
        ASSERT_TRUE(List().IsEditingCell());
        List().CellEditor()->setText(QStringLiteral("half"));
        c.act();
        EXPECT_FALSE(List().IsEditingCell());
        EXPECT_FALSE(List().CellEditor()->isVisible());
        QTest::keyClick(List().CellEditor(), Qt::Key_Return);
        QTest::mouseClick(List().viewport(), Qt::LeftButton, {}, QPoint(5, List().viewport()->height() - 5));
        EXPECT_EQ(Cell(0, 0), QStringLiteral("a.mp3"));
        EXPECT_TRUE(QFileInfo::exists(a));
        EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(dir / "half")));
    }
    // Only the Cut All case reaches the progress window, and only once.
    EXPECT_EQ(progressWindows, 1);
    EXPECT_TRUE(m_boxes.empty());
}

TEST_F(MainWindowTest, ANameTypedWhileFilesLoadIsRenamedOnlyWhenTheUserSaysSo) {
    // The loader adds rows while a name is half typed: nothing is renamed until Return, and
    // then the file whose name was being edited is the one renamed.
    TempDir dir;
    const QString b = QString::fromStdString(dir / "b.mp3");
    std::filesystem::copy_file(Files().mono.toStdString(), b.toStdString());
    Load({b});
    List().SetRowStates(0, ITEM_SELECTED | ITEM_FOCUSED);
    QTest::keyClick(&List(), Qt::Key_F2);
    ASSERT_TRUE(List().IsEditingCell());
    List().CellEditor()->setText(QStringLiteral("half"));
    const MainFiles& f = Files();
    m_paths = {f.mono, f.stereo, f.rate48k};
    // Adds three files while the editor is still open. The new rows can shift b's row, so the
    // checks go through EditRow.
    m_pDlg->OnAddFiles();
    WaitForLoader();
    ASSERT_EQ(List().GetRowCount(), 4);
    EXPECT_TRUE(QFileInfo::exists(b)) << "renamed while loading";
    EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(dir / "half")));
    ASSERT_TRUE(List().IsEditingCell());
    // EditRow still points at b.mp3's row: its size and its folder match b.
    EXPECT_EQ(List().GetRowData(List().EditRow())->sizeMB, SizeMB(b));
    EXPECT_EQ(Cell(List().EditRow(), kColPath), QDir::toNativeSeparators(QString::fromStdString(dir.path().string())) + QDir::separator());
    // Only Return commits the edit, and b.mp3 becomes "half".
    QTest::keyClick(List().CellEditor(), Qt::Key_Return);
    EXPECT_TRUE(QFileInfo::exists(QString::fromStdString(dir / "half")));
    EXPECT_FALSE(QFileInfo::exists(b));
    EXPECT_TRUE(m_boxes.empty());
}

TEST_F(MainWindowTest, AFailedRenameGivesTheOldNameBackToItsOwnRow) {
    // While "Fail to Rename File!" is up, the loader adds a file that sorts first: the old
    // name goes back to the renamed file's row, not to the row that now has its number.
    TempDir dir;
    for (const char* name : {"a.mp3", "b.mp3", "c.mp3"})
        std::filesystem::copy_file(Files().mono.toStdString(), dir / name);
    const QString a = QString::fromStdString(dir / "a.mp3");
    Load({QString::fromStdString(dir / "b.mp3"), QString::fromStdString(dir / "c.mp3")});
    // When the rename failure box comes up, the handler clears itself and loads a.mp3. Because
    // a.mp3 sorts before b.mp3, b moves down to row 1 while the box is open.
    m_fnOnBox = [&](const MessageBoxRequest& box) {
        if (!box.text.startsWith(QStringLiteral("Fail to Rename File!"))) return;
        m_fnOnBox = nullptr;
        m_paths = {a};
        m_pDlg->OnAddFiles();
        WaitForLoader();
    };
    // Row 0 is b.mp3 because loading sorted b before c.
    List().SetRowStates(0, ITEM_SELECTED | ITEM_FOCUSED);  // b.mp3
    QTest::keyClick(&List(), Qt::Key_F2);
    // c.mp3 already exists, so the rename must fail.
    List().CellEditor()->setText(QStringLiteral("c.mp3"));  // taken
    QTest::keyClick(List().CellEditor(), Qt::Key_Return);
    ASSERT_EQ(m_boxes.size(), 1u);
    ASSERT_EQ(List().GetRowCount(), 3);
    EXPECT_EQ(Cell(0, 0), QStringLiteral("a.mp3"));
    EXPECT_EQ(Cell(1, 0), QStringLiteral("b.mp3"));
    EXPECT_EQ(Cell(2, 0), QStringLiteral("c.mp3"));
    // The cells read a, b, c in order, and all three files are untouched.
    for (const char* name : {"a.mp3", "b.mp3", "c.mp3"}) EXPECT_TRUE(std::filesystem::exists(dir / name)) << name;
}

TEST_F(MainWindowTest, OptionsRefreshTheEncoderPaneWhateverTheAnswer) {
    // These encoder settings change pane 2.
    g_Settings.LameBits = 0;
    g_Settings.Freq = 1;
    // The queued lambda rejects the Options dialog, so the pane must refresh even on Cancel.
    QTimer::singleShot(0, [] {
        QWidget* options = QApplication::activeModalWidget();
        ASSERT_NE(options, nullptr);
        EXPECT_EQ(options->windowTitle(), QStringLiteral("Options"));
        static_cast<QDialog*>(options)->reject();
    });
    QTest::keyClick(m_pDlg.get(), Qt::Key_O, Qt::ControlModifier);
    // LameBits 0 shows as 8 kbps and Freq 1 shows as 8000 Hz in the pane.
    EXPECT_EQ(Pane(2), QStringLiteral("  MP3:  CBR   8 kbps;  8000 Hz; Automatic Channel;"));
}

// ---- closing ----------------------------------------------------------------------------

TEST_F(MainWindowTest, ClosingSavesOnceAndEndsWithExitCodeOne) {
    // Length is set so the saved settings file can be searched for Length=75.
    g_Settings.Length = 75;
    m_pDlg->close();
    EXPECT_FALSE(m_pDlg->isVisible());
    EXPECT_EQ(m_pDlg->ExitCode(), 1);
    EXPECT_EQ(WritesTo(m_profile, "Position", CKerfDlg::PlacementKey().toStdString()), 1);
    EXPECT_EQ(WritesTo(m_profile, "FileList", "Column"), 1);
    EXPECT_EQ(WritesTo(m_profile, "FileList", "SortEx"), 1);
    EXPECT_NE(ReadFileBytes(SettingsFilePath()).find("Length=75"), std::string::npos);
    // The close also frees the decoded buffer and the probe decoder.
    EXPECT_EQ(g_pDecodedBuffer, nullptr);
    EXPECT_EQ(g_hProbeDecoder, nullptr);

    // A second close does nothing.
    std::filesystem::remove(SettingsFilePath());
    const std::size_t writes = m_profile.writes.size();
    m_pDlg->close();
    QTest::qWait(10);
    EXPECT_EQ(m_profile.writes.size(), writes);
    EXPECT_FALSE(std::filesystem::exists(SettingsFilePath()));

    // Nothing more when the window object goes.
    m_pDlg.reset();
    // Destroying the window writes nothing more.
    EXPECT_EQ(m_profile.writes.size(), writes);
}

TEST_F(MainWindowTest, TheEndOfTheSessionDismissesAnOpenDialogAndCloses) {
    g_Settings.Length = 75;
    QTimer::singleShot(0, [this] {
        QWidget* options = QApplication::activeModalWidget();
        ASSERT_NE(options, nullptr);
        EXPECT_EQ(options->windowTitle(), QStringLiteral("Options"));
        // EndSession is called from inside the Options dialog's loop. It must dismiss the dialog
        // and close the window, saving as a normal close does.
        m_pDlg->EndSession();
    });
    QTest::keyClick(m_pDlg.get(), Qt::Key_O, Qt::ControlModifier);
    WAIT_VERIFY(!m_pDlg->isVisible());
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    EXPECT_EQ(m_pDlg->ExitCode(), 1);
    EXPECT_EQ(WritesTo(m_profile, "FileList", "Column"), 1);
    EXPECT_NE(ReadFileBytes(SettingsFilePath()).find("Length=75"), std::string::npos);
}

TEST_F(MainWindowTest, ClosingWhileLoadingWindsTheLoadingDownFirst) {
    const MainFiles& f = Files();
    m_fnWhileLoading = [&](const QString& path) {
        // The close arrives from the second file's probe hook. The loader finishes that file and
        // stops, which leaves the stereo and notes rows.
        if (path == f.text) m_pDlg->close();
    };
    m_paths = {f.stereo, f.text, f.mono};
    QTest::keyClick(m_pDlg.get(), Qt::Key_F6);
    WAIT_VERIFY(!m_pDlg->isVisible());
    EXPECT_FALSE(m_pDlg->IsLoaderRunning());
    EXPECT_EQ(m_pDlg->ExitCode(), 1);
    EXPECT_EQ(List().GetRowCount(), 2);
    EXPECT_FALSE(m_pDlg->ProcessingDialog()->isVisible());
    EXPECT_EQ(m_indicator.calls, (std::vector<bool>{true, false}));
    EXPECT_EQ(WritesTo(m_profile, "FileList", "Column"), 1);
}

TEST_F(MainWindowTest, ClosingWhileTheFileDialogIsOpenLoadsNothing) {
    // The runner closes the window before it returns a chosen file. The load that would follow
    // must not start, so the indicator is never called.
    m_pDlg->SetFileDialogRunner([this](QWidget*, QStringList& paths) {
        m_pDlg->close();  // arrives while the dialog is up; the user then picks a file
        paths = {Files().mono};
        return true;
    });
    QTest::keyClick(m_pDlg.get(), Qt::Key_F6);
    WAIT_VERIFY(!m_pDlg->isVisible());
    EXPECT_EQ(m_pDlg->ExitCode(), 1);
    EXPECT_EQ(List().GetRowCount(), 0);
    EXPECT_TRUE(m_indicator.calls.empty());
    // The close still saved the sort keys once.
    EXPECT_EQ(WritesTo(m_profile, "FileList", "SortEx"), 1);
}

TEST_F(MainWindowTest, DestroyingTheWindowWhileLoadingEndsTheLoader) {
    const MainFiles& f = Files();
    bool destroyed = false;
    m_fnWhileLoading = [&](const QString& path) {
        // destroyed stops the reset from being queued again if the hook runs once more.
        if (destroyed || path != f.text) return;
        destroyed = true;
        // Deleted from the event loop while the loader waits on the next request.
        QTimer::singleShot(0, [this] { m_pDlg.reset(); });
    };
    m_paths = {f.text, f.stereo, f.mono};
    QTest::keyClick(m_pDlg.get(), Qt::Key_F6);
    // The window object is gone. Its destructor must have ended the loader, cleared g_pMainDlg and
    // freed the decoded buffer.
    WAIT_VERIFY(m_pDlg == nullptr);
    EXPECT_EQ(g_pMainDlg, nullptr);
    EXPECT_EQ(g_pDecodedBuffer, nullptr);
}

}  // namespace
}  // namespace snipwell::test
