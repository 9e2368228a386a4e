// The main window's commands on the list: cutting all, the selected or one section of one
// file through the progress window, open, properties, the files that vanished meanwhile, the
// toolbar, the context menu and the header's sort arrows.
#include <QApplication>
#include <QContextMenuEvent>
#include <QDialog>
#include <QDir>
#include <QFileInfo>
#include <QMenu>
#include <QPushButton>
#include <QToolBar>
#include <QToolButton>

#include <algorithm>
#include <filesystem>
#include <map>
#include <vector>

#include "test_support/qt_wait.h"
#include "main/main_window_fixture.h"
#include "platform/file_properties.h"
#include "engine/section_plan.h"
#include "settings/settings.h"
#include "test_support/mp3_fixture.h"
#include "test_support/temp_dir.h"
#include "ui/dialogs/product_links.h"
#include "ui/dialogs/section_dlg.h"
#include "ui/dialogs/shell_open.h"
#include "ui/framework/common_controls.h"
#include "ui/framework/control_id.h"
#include "ui/main/file_list_texts.h"
#include "ui/main/list_layout.h"
#include "ui/main/status_bar.h"
#include "ui/progress/progress_window.h"

#if SNIPWELL_TAGS
#include <taglib/chapterframe.h>
#include <taglib/tableofcontentsframe.h>
#include <taglib/id3v2tag.h>
#include <taglib/mpegfile.h>
#include <taglib/textidentificationframe.h>
#endif

#ifndef SNIPWELL_SCREENSHOT_DIR
#define SNIPWELL_SCREENSHOT_DIR "screenshots"
#endif

namespace snipwell::test {
namespace {

namespace fs = std::filesystem;

// Q converts a path through its narrow std::string form.
QString Q(const fs::path& path) { return QString::fromStdString(path.string()); }

// MainCommandsTest replaces the progress window's runner, so each cut records its tasks.
// m_bRunProgress chooses whether the cut is also carried out and written to disk.
class MainCommandsTest : public MainWindowTest {
protected:
    void SetUp() override {
        MainWindowTest::SetUp();
        // The outputs go to "out" inside the test's temporary folder. Tests check that this folder
        // is absent to show that nothing was cut.
        g_Settings.DesDir = m_dir / "out/";
        // The tasks and the total are copied before any run. A test that sets m_bRunProgress to
        // false can therefore inspect the plan without decoding or writing a file.
        m_pDlg->SetProgressRunner([this](CConvProg& progress) {
            ++m_nProgressWindows;
            m_tasks = progress.Run().m_arrTasks;
            m_nTotalSamples = progress.Run().m_nTotalSamples;
            if (m_bRunProgress) RunToTheEnd(progress);
        });
    }

    // Runs the progress window modally as the program does, waits for the run to finish
    // and closes it with Finish.
    void RunToTheEnd(CConvProg& progress) {
        // The window must be owned by the main window, so that it is modal over it.
        EXPECT_EQ(progress.parentWidget(), m_pDlg.get());
        QTimer poll;
        // The window is polled every 20 ms until its title says the run is over; only then is it
        // closed.
        poll.setInterval(20);
        QObject::connect(&poll, &QTimer::timeout, [&] {
            if (progress.windowTitle() != QStringLiteral("Finished Cutting")) return;
            poll.stop();
            EXPECT_EQ(QApplication::activeModalWidget(), &progress) << "the main window waits while it is open";
            if (m_bScreenshot) {
                QApplication::processEvents();
                const fs::path folder(SNIPWELL_SCREENSHOT_DIR);
                fs::create_directories(folder);
                EXPECT_TRUE(progress.grab().save(Q(folder / "main_cut_finished.png")));
            }
            // reject ends exec, so the key press that started the cut returns only after the whole
            // run.
            progress.reject();
        });
        poll.start();
        // If the run takes more than 120 s, it is stopped, so that exec still returns and the test
        // fails instead of hanging.
        QTimer::singleShot(120000, &progress, [&] {
            ADD_FAILURE() << "the run did not finish";
            progress.Run().Stop();
        });
        progress.exec();
    }

    // A private copy of a file in the test's folder.
    QString Copy(const QString& from, const std::string& name) {
        const fs::path to = m_dir / name;
        // std::filesystem::copy_file throws if the target already exists, so each name may be used
        // only once per test.
        fs::copy_file(from.toStdString(), to);
        return Q(to);
    }

    // The output files, by name.
    std::map<std::string, Audio> Outputs() const {
        std::map<std::string, Audio> outputs;
        // Every file in "out" is decoded. The directory iterator throws if the folder was never
        // made, so call this only after a run.
        for (const auto& entry : fs::directory_iterator(m_dir / "out"))
            outputs[entry.path().filename().string()] = DecodeMp3(entry.path().string());
        return outputs;
    }

    void SelectOnly(std::initializer_list<int> rows) {
        // The selection is cleared first, so that rows selected earlier do not join the ones named
        // here.
        List().ApplyRowStates(ITEM_ALL, ITEM_UNSELECTED);
        for (const int row : rows) List().SetRowStates(row, ITEM_SELECTED | ITEM_FOCUSED);
    }

    QPoint RowCentre(int row) const { return List().visualRect(List().model()->index(row, 0)).center(); }

    TempDir m_dir;
    int m_nProgressWindows = 0;
    bool m_bRunProgress = true;
    bool m_bScreenshot = false;
    std::vector<CConversionTask> m_tasks;
    std::uint64_t m_nTotalSamples = 0;
};

// ---- cutting ------------------------------------------------------------------------------

TEST_F(MainCommandsTest, CutAllSplitsEveryFileIntoExactSections) {
    // A Length of 1 asks for one-second sections; the checks below use one second's frames at the
    // output rate as the section size.
    g_Settings.Length = 1;
    m_bScreenshot = true;
    const QStringList sources = {Files().mono, Files().stereo, Files().rate48k};
    Load(sources);
    ASSERT_EQ(List().GetRowCount(), 3);
    ASSERT_FALSE(fs::exists(m_dir / "out"));

    // F3 is Cut All. The runner executes within this key press, so the tasks and outputs are ready
    // on the next line.
    QTest::keyClick(m_pDlg.get(), Qt::Key_F3);
    ASSERT_EQ(m_nProgressWindows, 1);
    ASSERT_EQ(m_tasks.size(), 3u);
    std::uint64_t planned = 0;
    for (const CConversionTask& task : m_tasks) planned += task.m_nOutSamples;
    // The announced total must equal the sum of every task's output samples, counted over all
    // channels.
    EXPECT_EQ(m_nTotalSamples, planned);
    EXPECT_TRUE(m_pDlg->isEnabled());

    // Every section but the last holds one second at the output rate (48 kHz becomes 44.1 kHz
    // by default), and the sections hold all of the file's output.
    const std::map<std::string, Audio> outputs = Outputs();
    for (const CConversionTask& task : m_tasks) {
        const QString source = QString::fromStdString(task.m_strSource);
        const std::string stem = QFileInfo(source).completeBaseName().toStdString();
        SCOPED_TRACE(stem);
        const Audio original = DecodeMp3(task.m_strSource);
        EXPECT_EQ(task.m_nSrcRate, original.rate);
        std::vector<const Audio*> sections;
        for (int n = 1;; ++n) {
            // The sections are named as the stem, two spaces, "Section n". Collecting stops at the
            // first missing number.
            const auto found = outputs.find(stem + "  Section " + std::to_string(n) + ".mp3");
            if (found == outputs.end()) break;
            sections.push_back(&found->second);
        }
        // The task counts interleaved samples, so dividing by the channel count gives frames.
        const std::int64_t outFrames = static_cast<std::int64_t>(task.m_nOutSamples) / task.m_nOutChannels;
        // Frames match the source only when no resampling happens; a 48 kHz file becomes 44.1 kHz
        // and changes length.
        if (original.rate == task.m_nOutRate) {
            EXPECT_EQ(outFrames, original.Frames());
        }
        const std::int64_t perSection = task.m_nOutRate;
        // This is a ceiling division. For example, 110250 frames at 44100 per section gives 3
        // sections, the last holding 22050.
        ASSERT_EQ(static_cast<std::int64_t>(sections.size()), (outFrames + perSection - 1) / perSection);
        std::int64_t sum = 0;
        for (std::size_t i = 0; i < sections.size(); ++i) {
            EXPECT_EQ(sections[i]->rate, task.m_nOutRate);
            EXPECT_EQ(sections[i]->channels, original.channels);
            if (i + 1 < sections.size()) {
                EXPECT_EQ(sections[i]->Frames(), perSection) << "section " << i + 1;
            }
            sum += sections[i]->Frames();
        }
        EXPECT_EQ(sum, outFrames);
    }
    EXPECT_EQ(List().GetRowCount(), 3) << "the sections are not added to the list";
}

TEST_F(MainCommandsTest, CutSectionHandsTheChosenSecondsAndWritesExactlyThem) {
    const QString source = Q(m_dir / "long.mp3");
    // The source is 25 s of stereo 44.1 kHz audio, so one second is 88200 interleaved samples.
    MakeMp3(source.toStdString(), {.waveform = Waveform::Music, .rate = 44100, .channels = 2, .seconds = 25});
    Load({source, Files().mono});
    const int row = RowNamed(QStringLiteral("long.mp3"));
    SelectOnly({row});

    // The user picks 10 s to 20 s on the trackbar and presses OK.
    QString caption;
    // A zero-delay timer fires inside the section dialog's modal loop, once the key press below
    // has opened it.
    QTimer::singleShot(0, [&] {
        auto* section = qobject_cast<CSection*>(QApplication::activeModalWidget());
        ASSERT_NE(section, nullptr);
        caption = section->windowTitle();
        // The trackbar (id 1096) is set to 10 and to 20, with a button press after each, and the
        // button with id 1 closes the dialog.
        auto* track = FindControl<CTrackBarCtrl>(section, 1096);
        track->setValue(10);
        FindControl<QPushButton>(section, 1101)->click();
        track->setValue(20);
        FindControl<QPushButton>(section, 1102)->click();
        FindControl<QPushButton>(section, 1)->click();
    });
    QTest::keyClick(m_pDlg.get(), Qt::Key_F3, Qt::ControlModifier);
    EXPECT_EQ(caption, QStringLiteral("Select Cutting Section:  ") + source + QStringLiteral("    Length: 00:00:25"));

    ASSERT_EQ(m_tasks.size(), 1u);
    // The start is 10 s × 88200 = 882000 samples, and the length of 10 s is also 882000. The
    // output then holds 441000 frames.
    EXPECT_EQ(m_tasks[0].m_nStartSample, 882000u);
    EXPECT_EQ(m_tasks[0].m_nSectionSamples, 882000);
    const std::map<std::string, Audio> outputs = Outputs();
    ASSERT_EQ(outputs.size(), 1u);
    EXPECT_EQ(outputs.begin()->second.Frames(), 441000);
    // It is the stretch from 10 s on.
    const Audio original = DecodeMp3(source.toStdString());
    // The three slices start at 5 s, 10 s and 15 s and last 10 s each; only the one from 10 s
    // lines up with the output.
    const double here = Correlation(Slice(original, 441000, 441000), outputs.begin()->second, 2048);
    const double before = Correlation(Slice(original, 220500, 441000), outputs.begin()->second, 2048);
    const double after = Correlation(Slice(original, 661500, 441000), outputs.begin()->second, 2048);
    // The filters take some of the likeness; a neighbouring stretch has none.
    EXPECT_GT(here, 0.7);
    EXPECT_LT(before, 0.3);
    EXPECT_LT(after, 0.3);
}

TEST_F(MainCommandsTest, ASectionBeyondThe32BitCountIsPlannedExactly) {
    Load({Files().stereo});
    SelectOnly({0});
    // As a file of 100 hours at 44.1 kHz stereo would be listed: 3.2e10 samples. Only the
    // plan is looked at (the engine cuts such sections in the engine's own tests).
    List().GetRowData(0)->seconds = 360000;
    m_bRunProgress = false;
    QTimer::singleShot(0, [] {
        auto* section = qobject_cast<CSection*>(QApplication::activeModalWidget());
        ASSERT_NE(section, nullptr);
        auto* track = FindControl<CTrackBarCtrl>(section, 1096);
        track->setValue(359000);
        FindControl<QPushButton>(section, 1101)->click();
        track->setValue(359060);
        FindControl<QPushButton>(section, 1102)->click();
        FindControl<QPushButton>(section, 1)->click();
    });
    QTest::keyClick(m_pDlg.get(), Qt::Key_F3, Qt::ControlModifier);
    // An empty list of boxes shows that no message warned about the size.
    EXPECT_TRUE(m_boxes.empty());
    ASSERT_EQ(m_nProgressWindows, 1);
    ASSERT_EQ(m_tasks.size(), 1u);
    // 359000 s × 88200 samples per second is about 3.17e10, well past 2^32 (about 4.29e9). The 60
    // s section holds 5292000 samples.
    EXPECT_EQ(m_tasks[0].m_nStartSample, 359000ull * 88200);
    EXPECT_EQ(m_tasks[0].m_nSectionSamples, 60ll * 88200);
    EXPECT_EQ(m_tasks[0].m_nOutSamples, 60ull * 88200);
}

TEST_F(MainCommandsTest, VanishedFilesLeaveTheListBeforeTheCut) {
    const QString a = Copy(Files().mono, "a.mp3");
    const QString b = Copy(Files().mono, "b.mp3");
    const QString c = Copy(Files().stereo, "c.mp3");
    const QString d = Copy(Files().stereo, "d.mp3");
    Load({a, b, c, d});
    ASSERT_EQ(List().GetRowCount(), 4);
    // Rows b and d stay in the list after their files are deleted, until the cut checks for them.
    fs::remove(b.toStdString());
    fs::remove(d.toStdString());
    m_bRunProgress = false;

    QTest::keyClick(m_pDlg.get(), Qt::Key_F3);
    ASSERT_EQ(List().GetRowCount(), 2);
    EXPECT_EQ(RowNamed(QStringLiteral("b.mp3")), -1);
    EXPECT_EQ(RowNamed(QStringLiteral("d.mp3")), -1);
    // The count, total seconds and status pane are recomputed from the two rows that remain.
    EXPECT_EQ(m_pDlg->FileCount(), 2);
    EXPECT_NEAR(m_pDlg->TotalSeconds(), 5.5, 0.05);
    EXPECT_EQ(Pane(0), TotalsText(2, SizeMB(a) + SizeMB(c), m_pDlg->TotalSeconds()));
    ASSERT_EQ(m_tasks.size(), 2u);
    // The tasks follow the list's order of the rows that remain.
    EXPECT_EQ(m_tasks[0].m_strSource, a.toStdString());
    EXPECT_EQ(m_tasks[1].m_strSource, c.toStdString());
}

TEST_F(MainCommandsTest, NothingUsableOpensNoProgressWindow) {
    m_bRunProgress = false;
    // An empty list: nothing at all, not even the output folder.
    QTest::keyClick(m_pDlg.get(), Qt::Key_F3);
    EXPECT_EQ(m_nProgressWindows, 0);
    // With no rows, not even the output folder is created.
    EXPECT_FALSE(fs::exists(m_dir / "out"));

    // Only a file that is no MP3 (loading it said so).
    Load({Files().text});
    ASSERT_EQ(List().GetRowCount(), 1);
    // The message from loading the non-MP3 file is discarded, so only the messages from the cuts
    // below are counted.
    m_boxes.clear();
    QTest::keyClick(m_pDlg.get(), Qt::Key_F3);
    EXPECT_EQ(m_nProgressWindows, 0);
    EXPECT_TRUE(fs::is_directory(m_dir / "out")) << "the output folder is made before the rows are read";

    // Cut Selected with nothing selected.
    Load({Files().mono});
    List().ApplyRowStates(ITEM_ALL, ITEM_UNSELECTED);
    // Shift+F3 is Cut Selected. With nothing selected it opens nothing.
    QTest::keyClick(m_pDlg.get(), Qt::Key_F3, Qt::ShiftModifier);
    EXPECT_EQ(m_nProgressWindows, 0);

    // Cut Section: two rows, then none, ask for one; one invalid row does nothing.
    SelectOnly({0, 1});
    // Ctrl+F3 is Cut Section. It needs exactly one selected row, so both two rows and no rows ask
    // for one.
    QTest::keyClick(m_pDlg.get(), Qt::Key_F3, Qt::ControlModifier);
    List().ApplyRowStates(ITEM_ALL, ITEM_UNSELECTED);
    QTest::keyClick(m_pDlg.get(), Qt::Key_F3, Qt::ControlModifier);
    ASSERT_EQ(m_boxes.size(), 2u);
    for (const MessageBoxRequest& box : m_boxes) {
        EXPECT_EQ(box.text, QStringLiteral("Please select ONE file!"));
        EXPECT_EQ(box.icon, MessageIcon::Information);
    }
    // The one selected row is the non-MP3 file. It gets no message, no section dialog and no
    // progress window.
    SelectOnly({RowNamed(QStringLiteral("notes.mp3"))});
    QTest::keyClick(m_pDlg.get(), Qt::Key_F3, Qt::ControlModifier);
    EXPECT_EQ(m_boxes.size(), 2u);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    EXPECT_EQ(m_nProgressWindows, 0);
}

TEST_F(MainCommandsTest, CutSelectedTakesOnlyTheSelectedRowsFromEveryWayIn) {
    m_bRunProgress = false;
    Load({Files().mono, Files().stereo, Files().rate48k});
    const int stereo = RowNamed(QStringLiteral("stereo.mp3"));
    SelectOnly({stereo});

    // Shift+F3 hands over only the selected stereo row.
    QTest::keyClick(m_pDlg.get(), Qt::Key_F3, Qt::ShiftModifier);
    ASSERT_EQ(m_tasks.size(), 1u);
    EXPECT_EQ(m_tasks[0].m_strSource, Files().stereo.toStdString());

    // A double-click: the progress window for the selected file, and no rename begun.
    m_tasks.clear();
    QTest::mouseDClick(List().viewport(), Qt::LeftButton, {}, RowCentre(stereo));
    ASSERT_EQ(m_tasks.size(), 1u);
    EXPECT_EQ(m_tasks[0].m_strSource, Files().stereo.toStdString());
    // The double-click must start the cut and not begin editing the cell's name.
    EXPECT_FALSE(List().IsEditingCell());

    // A double-click on empty space with nothing selected does nothing.
    List().ApplyRowStates(ITEM_ALL, ITEM_UNSELECTED);
    QTest::mouseDClick(List().viewport(), Qt::LeftButton, {}, QPoint(5, List().viewport()->height() - 5));
    // The two windows are the Shift+F3 cut and the first double-click; the click on empty space
    // added none.
    EXPECT_EQ(m_nProgressWindows, 2);

    // While a sort runs or files load, no cut starts.
    SelectOnly({stereo});
    // g_bListBusy blocks Cut All and Cut Section alike, and silently.
    g_bListBusy = true;
    QTest::keyClick(m_pDlg.get(), Qt::Key_F3);
    QTest::keyClick(m_pDlg.get(), Qt::Key_F3, Qt::ControlModifier);
    g_bListBusy = false;
    EXPECT_EQ(m_nProgressWindows, 2);
    EXPECT_TRUE(m_boxes.empty());
}

// ---- open, properties -------------------------------------------------------------------

TEST_F(MainCommandsTest, OpenHandsTheFileToItsApplicationOrOffersToDropAVanishedOne) {
    const QString a = Copy(Files().mono, "a.mp3");
    const QString b = Copy(Files().stereo, "b.mp3");
    Load({a, b});
    std::vector<QUrl> opened;
    bool associated = true;
    // The handler records each URL, and its result stands for whether some application took the
    // file.
    ScopedShellOpenHandler shell([&](const QUrl& url) {
        opened.push_back(url);
        return associated;
    });
    std::vector<QString> properties;
    bool fileManager = true;
    ScopedFilePropertiesHandler props([&](const QString& path) {
        properties.push_back(path);
        return fileManager;
    });

    SelectOnly({RowNamed(QStringLiteral("a.mp3"))});
    // The commands are sent directly, so no menu or selection gesture is involved; each acts on
    // the selected row.
    m_pDlg->OnCommand(CKerfDlg::ID_FILE_OPEN);
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0], QUrl::fromLocalFile(a));
    EXPECT_TRUE(m_boxes.empty());
    m_pDlg->OnCommand(CKerfDlg::ID_FILE_PROPERTIES);
    ASSERT_EQ(properties.size(), 1u);
    EXPECT_EQ(properties[0], a);
    EXPECT_TRUE(m_boxes.empty());
    // No file manager takes the request: said, as for Open.
    fileManager = false;
    m_pDlg->OnCommand(CKerfDlg::ID_FILE_PROPERTIES);
    ASSERT_EQ(m_boxes.size(), 1u);
    EXPECT_EQ(m_boxes[0].text, QStringLiteral("No file manager could show the properties of the file."));
    EXPECT_EQ(m_boxes[0].icon, MessageIcon::Warning);
    m_boxes.clear();

    // When the handler refuses, the same warning as for an unknown extension is shown, and the row
    // stays.
    associated = false;
    m_pDlg->OnCommand(CKerfDlg::ID_FILE_OPEN);
    ASSERT_EQ(m_boxes.size(), 1u);
    EXPECT_EQ(m_boxes[0].text, QStringLiteral("There is no application associated with the given file name extension."));
    EXPECT_EQ(m_boxes[0].icon, MessageIcon::Warning);
    EXPECT_EQ(List().GetRowCount(), 2);

    // The file went away: No keeps the row, Yes removes it and the totals follow at once.
    fs::remove(a.toStdString());
    // A missing file is never handed to the shell. The question's answer decides whether its row
    // goes.
    m_nBoxAnswer = kAnswerNo;
    m_pDlg->OnCommand(CKerfDlg::ID_FILE_OPEN);
    ASSERT_EQ(m_boxes.size(), 2u);
    EXPECT_EQ(m_boxes[1].text, QStringLiteral("File NOT Found!  Remove It from the List?"));
    EXPECT_EQ(m_boxes[1].buttons, MessageButtons::YesNo);
    EXPECT_EQ(m_boxes[1].icon, MessageIcon::Warning);
    EXPECT_EQ(List().GetRowCount(), 2);
    m_nBoxAnswer = kAnswerYes;
    m_pDlg->OnCommand(CKerfDlg::ID_FILE_OPEN);
    EXPECT_EQ(List().GetRowCount(), 1);
    // Removing the row updates the count, the seconds and the totals pane at once, leaving only
    // b's size.
    EXPECT_EQ(m_pDlg->FileCount(), 1);
    EXPECT_EQ(Pane(0), TotalsText(1, SizeMB(b), m_pDlg->TotalSeconds()));
    EXPECT_NEAR(m_pDlg->TotalSeconds(), 2.5, 0.05);
    EXPECT_EQ(opened.size(), 2u);

    // Without a selected row neither command does anything.
    List().ApplyRowStates(ITEM_ALL, ITEM_UNSELECTED);
    m_pDlg->OnCommand(CKerfDlg::ID_FILE_OPEN);
    m_pDlg->OnCommand(CKerfDlg::ID_FILE_PROPERTIES);
    EXPECT_EQ(opened.size(), 2u);
    EXPECT_EQ(properties.size(), 2u);
    // The third message is the one from the Yes answer; neither command without a selection added
    // another.
    EXPECT_EQ(m_boxes.size(), 3u);
}

TEST_F(MainCommandsTest, RemoveWithoutASelectionRewritesThePanesAndShiftDeleteDoesNothing) {
    Load({Files().mono, Files().stereo});
    List().ApplyRowStates(ITEM_ALL, ITEM_UNSELECTED);
    // The panes are filled with stale text, to show that Delete with no selection still rewrites
    // both.
    m_pDlg->StatusBar()->SetPaneText(0, QStringLiteral("stale"));
    m_pDlg->StatusBar()->SetPaneText(1, QStringLiteral("stale"));
    QTest::keyClick(&List(), Qt::Key_Delete);
    EXPECT_EQ(List().GetRowCount(), 2);
    EXPECT_EQ(Pane(0), TotalsText(2, SizeMB(Files().mono) + SizeMB(Files().stereo), m_pDlg->TotalSeconds()));
    EXPECT_EQ(Pane(1), QStringLiteral("No file selected"));

    SelectOnly({0});
    // Shift+Delete leaves both the row and the file on disk untouched, and asks nothing.
    QTest::keyClick(&List(), Qt::Key_Delete, Qt::ShiftModifier);
    EXPECT_EQ(List().GetRowCount(), 2);
    EXPECT_TRUE(QFileInfo::exists(Files().mono));
    EXPECT_TRUE(m_boxes.empty());
}

// ---- toolbar, menus, sort arrows -----------------------------------------------------------

TEST_F(MainCommandsTest, ToolbarButtonsInOrderWithTheirTipsAndCommands) {
    QToolBar* bar = m_pDlg->ToolBar();
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->iconSize(), QSize(48, 48));
    // The bar sits at the window's top edge.
    EXPECT_LE(m_pDlg->ReBar()->y(), 0) << "the bar sits at the top";
    const QList<QAction*> actions = bar->actions();
    ASSERT_EQ(actions.size(), 5);
    struct Expected {
        int command;
        const char* tip;
    };
    const Expected expected[] = {
        {CKerfDlg::ID_ADD_FILES, "Add audio files to the current file list"},
        {CKerfDlg::ID_CUT_ALL, "Cut the files in the list"},
        {CKerfDlg::ID_OPTIONS, "Open the option dialog"},
        {CKerfDlg::ID_COMPANION, nullptr},
        {CKerfDlg::ID_ABOUT, "About Snipwell"},
    };
    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(actions[i]->data().toInt(), expected[i].command);
        // The companion's tip is not fixed text, so for it only a non-empty tip is required.
        if (expected[i].tip != nullptr) {
            EXPECT_EQ(actions[i]->toolTip(), QString::fromLatin1(expected[i].tip));
        }
        EXPECT_FALSE(actions[i]->toolTip().isEmpty());
        // Every icon must produce a pixmap at both the large and the small size.
        EXPECT_FALSE(actions[i]->icon().pixmap(48, 48).isNull());
        EXPECT_FALSE(actions[i]->icon().pixmap(16, 16).isNull());
    }
    const auto button = [&](int i) { return qobject_cast<QToolButton*>(bar->widgetForAction(actions[i])); };

    // Each button sends its command.
    m_bDialogOk = false;
    button(0)->click();
    WaitForLoader();
    EXPECT_EQ(m_nFileDialogs, 1);

    m_bRunProgress = false;
    m_bDialogOk = true;
    Load({Files().mono});
    button(1)->click();
    EXPECT_EQ(m_nProgressWindows, 1);

    // The Options and About buttons each open a modal dialog, which is identified by its title and
    // rejected from the timer.
    for (const auto& [index, title] : {std::pair{2, QStringLiteral("Options")}, {4, QStringLiteral("About Snipwell")}}) {
        QString seen;
        QTimer::singleShot(0, [&seen] {
            QWidget* modal = QApplication::activeModalWidget();
            ASSERT_NE(modal, nullptr);
            seen = modal->windowTitle();
            static_cast<QDialog*>(modal)->reject();
        });
        button(index)->click();
        EXPECT_EQ(seen, title);
    }

    std::vector<QUrl> opened;
    bool associated = true;
    ScopedShellOpenHandler shell([&](const QUrl& url) {
        opened.push_back(url);
        return associated;
    });
    button(3)->click();
    ASSERT_EQ(opened.size(), 1u);
    // The companion button opens kCompanionUrl through the same shell handler as Open.
    EXPECT_EQ(opened[0], QUrl(QString::fromUtf8(kCompanionUrl)));
    EXPECT_TRUE(m_boxes.empty());
    associated = false;  // nothing on this desktop opens web pages
    button(3)->click();
    ASSERT_EQ(m_boxes.size(), 1u);
    EXPECT_EQ(m_boxes[0].text,
              QStringLiteral("There is no application associated with the given file name extension."));
    EXPECT_EQ(m_boxes[0].icon, MessageIcon::Warning);
}

TEST_F(MainCommandsTest, ANarrowWindowFoldsTheToolbarIntoAChevron) {
    m_pDlg->showNormal();
    // At 700 px every button fits. At 150 px the toolbar hides the rest behind Qt's extension
    // button, whose object name is qt_toolbar_ext_button.
    m_pDlg->resize(700, 400);
    QApplication::processEvents();
    auto* extension = m_pDlg->ToolBar()->findChild<QToolButton*>(QStringLiteral("qt_toolbar_ext_button"));
    ASSERT_NE(extension, nullptr);
    EXPECT_FALSE(extension->isVisible());
    m_pDlg->resize(150, 400);
    // The layout is updated later, so the test waits for the button to appear instead of reading
    // it at once.
    WAIT_VERIFY(extension->isVisible());
}

TEST_F(MainCommandsTest, ContextMenuOnARowOnlyWithCutSelectedAsDefault) {
    Load({Files().mono, Files().stereo});
    m_bRunProgress = false;

    // Empty space: no menu.
    bool menuShown = false;
    // If a menu opened, the timer would run inside its loop. Otherwise it runs during qWait below
    // and finds no popup.
    QTimer::singleShot(0, [&] {
        if (QWidget* popup = QApplication::activePopupWidget()) {
            menuShown = true;
            popup->close();
        }
    });
    const QPoint space(5, List().viewport()->height() - 5);
    QContextMenuEvent empty(QContextMenuEvent::Mouse, space, List().viewport()->mapToGlobal(space));
    QApplication::sendEvent(List().viewport(), &empty);
    QTest::qWait(20);  // the check above runs now, with no menu open
    EXPECT_FALSE(menuShown);

    // A row: the five items, the first one the default; choosing one runs its command.
    const int row = RowNamed(QStringLiteral("stereo.mp3"));
    SelectOnly({row});
    QStringList texts;
    QString defaultText;
    QTimer::singleShot(0, [&] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        ASSERT_NE(menu, nullptr);
        for (const QAction* action : menu->actions()) texts << action->text();
        defaultText = menu->defaultAction() != nullptr ? menu->defaultAction()->text() : QString();
        // Return on the first item triggers Cut Selected, so the cut runs for the selected row.
        menu->setActiveAction(menu->actions().at(0));
        QTest::keyClick(menu, Qt::Key_Return);
    });
    QContextMenuEvent onRow(QContextMenuEvent::Mouse, RowCentre(row), List().viewport()->mapToGlobal(RowCentre(row)));
    QApplication::sendEvent(List().viewport(), &onRow);
    EXPECT_EQ(texts, (QStringList{QStringLiteral("Cut Selected\tShift+F3"), QStringLiteral("Cut Section\tCtrl+F3"),
                                  QStringLiteral("Cut by List..."), QStringLiteral("Open"),
                                  QStringLiteral("Properties")}));
    EXPECT_EQ(defaultText, QStringLiteral("Cut Selected\tShift+F3"));
    ASSERT_EQ(m_tasks.size(), 1u);
    EXPECT_EQ(m_tasks[0].m_strSource, Files().stereo.toStdString());
}

// ---- Cut by List --------------------------------------------------------------------------

class CutByListTest : public MainCommandsTest {
protected:
    // Cut by List tests never carry out a cut unless they set m_bRunProgress again. The list
    // dialog's runner records the folder it was opened in and answers with m_listPath.
    void SetUp() override {
        MainCommandsTest::SetUp();
        m_bRunProgress = false;
        m_pDlg->SetListDialogRunner([this](QWidget* owner, const QString& folder, QString& path) {
            EXPECT_EQ(owner, m_pDlg.get());
            m_listFolders << QDir::toNativeSeparators(folder);
            if (m_listPath.isEmpty()) return false;
            path = m_listPath;
            return true;
        });
    }
    // Loads a private copy of the stereo file (2.5 s) and selects it.
    void LoadOne(const std::string& name = "Live.mp3") {
        Load({Copy(Files().stereo, name)});
        SelectOnly({0});
    }
    // Chooses "Cut by List..." on the row's context menu.
    void CutByListFromTheMenu(int row = 0) {
        // The item is found by its text, so the order of the menu does not matter here.
        QTimer::singleShot(0, [&] {
            auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            ASSERT_NE(menu, nullptr);
            for (QAction* action : menu->actions())
                if (action->text() == QStringLiteral("Cut by List...")) menu->setActiveAction(action);
            QTest::keyClick(menu, Qt::Key_Return);
        });
        QContextMenuEvent event(QContextMenuEvent::Mouse, RowCentre(row), List().viewport()->mapToGlobal(RowCentre(row)));
        QApplication::sendEvent(List().viewport(), &event);
    }

    QString m_listPath;  // what the list dialog answers; empty: it is cancelled
    // m_listFolders holds the folder of each list dialog opened, in native separators.
    QStringList m_listFolders;
};

TEST_F(CutByListTest, TheCommandIsOnTheContextMenuAndOnTheCutButtonsMenu) {
    Load({Copy(Files().stereo, "Live.mp3"), Files().mono});
    SelectOnly({RowNamed(QStringLiteral("Live.mp3"))});
    // The Cut All button's arrow holds every way to cut.
    QToolBar* bar = m_pDlg->ToolBar();
    // Action 1 of the toolbar is Cut All; its arrow opens a menu of the ways to cut.
    auto* cutAll = qobject_cast<QToolButton*>(bar->widgetForAction(bar->actions().at(1)));
    ASSERT_NE(cutAll, nullptr);
    EXPECT_EQ(cutAll->popupMode(), QToolButton::MenuButtonPopup);
    QMenu* menu = cutAll->menu();
    ASSERT_NE(menu, nullptr);
    QStringList texts;
    for (const QAction* action : menu->actions()) texts << action->text();
    EXPECT_EQ(texts, (QStringList{QStringLiteral("Cut All\tF3"), QStringLiteral("Cut Selected\tShift+F3"),
                                  QStringLiteral("Cut Section\tCtrl+F3"), QStringLiteral("Cut by List...")}));
    // Its button itself still cuts all.
    cutAll->click();
    EXPECT_EQ(m_nProgressWindows, 1);
    EXPECT_TRUE(m_listFolders.isEmpty());

    // Both ways in ask for a list, starting in the file's folder; a cancelled choice cuts
    // nothing and says nothing.
    menu->actions().at(3)->trigger();
    CutByListFromTheMenu(RowNamed(QStringLiteral("Live.mp3")));
    EXPECT_EQ(m_listFolders, QStringList({Q(m_dir.path()), Q(m_dir.path())}));
    EXPECT_EQ(m_nProgressWindows, 1);
    EXPECT_TRUE(m_boxes.empty());

    // One file at a time.
    SelectOnly({0, 1});
    menu->actions().at(3)->trigger();
    ASSERT_EQ(m_boxes.size(), 1u);
    EXPECT_EQ(m_boxes[0].text, QStringLiteral("Please select ONE file!"));
    // With two rows selected, a message is shown and no list dialog opens.
    EXPECT_EQ(m_listFolders.size(), 2);
}

TEST_F(CutByListTest, ACueSheetCutsTheFileIntoItsTracks) {
    LoadOne();
    // INDEX times are minutes, seconds and frames at 75 per second, so 00:01:60 is 1.8 s. Track 2
    // overrides the performer; the others inherit "The Band".
    m_dir.Write("Live.cue",
                "PERFORMER \"The Band\"\r\nTITLE \"Live\"\r\nFILE \"Live.mp3\" MP3\r\n"
                "  TRACK 01 AUDIO\r\n    TITLE \"Opening\"\r\n    INDEX 01 00:00:00\r\n"
                "  TRACK 02 AUDIO\r\n    TITLE \"Night: Part/2\"\r\n    PERFORMER \"Guest\"\r\n    INDEX 01 00:01:00\r\n"
                "  TRACK 03 AUDIO\r\n    TITLE \"Fin\"\r\n    INDEX 01 00:01:60\r\n");
    m_listPath = Q(m_dir / "Live.cue");
    m_bRunProgress = true;
    CutByListFromTheMenu();
    EXPECT_TRUE(m_boxes.empty()) << "a file without chapters is not asked about them";
    ASSERT_EQ(m_nProgressWindows, 1);
    ASSERT_EQ(m_tasks.size(), 1u);
    const CConversionTask& task = m_tasks[0];
    EXPECT_EQ(task.m_strSource, (m_dir / "Live.mp3"));
    // A plan-driven task covers the whole file, and the plan carries the cuts.
    EXPECT_EQ(task.m_nSectionSamples, 0) << "a whole-file task";
    ASSERT_TRUE(task.m_pCutPlan);
    const CutPlan& plan = *task.m_pCutPlan;
    EXPECT_EQ(plan.album, "Live");
    // Source samples of stereo 44.1 kHz: 0 s, 1 s and 1.8 s (1 s + 60/75 s), the last to the end.
    ASSERT_EQ(plan.sections.size(), 3u);
    const std::uint64_t starts[] = {0, 88200, 158760};
    const std::uint64_t ends[] = {88200, 158760, kToTheEnd};
    const char* titles[] = {"Opening", "Night: Part/2", "Fin"};
    const char* performers[] = {"The Band", "Guest", "The Band"};
    for (std::size_t k = 0; k < 3; ++k) {
        SCOPED_TRACE(k + 1);
        EXPECT_EQ(plan.sections[k].start, starts[k]);
        EXPECT_EQ(plan.sections[k].end, ends[k]);
        EXPECT_EQ(plan.sections[k].title, titles[k]);
        EXPECT_EQ(plan.sections[k].performer, performers[k]);
    }
    EXPECT_EQ(m_nTotalSamples, TaskOutputSamples(task));

    // The run writes the three tracks under their titles, together the whole file.
    const std::map<std::string, Audio> outputs = Outputs();
    const Audio original = DecodeMp3(task.m_strSource);
    // The track lengths are 1 s, 0.8 s and the rest, at 44100 frames per second; 79380 is 1.8 s.
    const std::int64_t frames[] = {44100, 79380 - 44100, original.Frames() - 79380};
    // The characters ':' and '/' in a title become '_' in the file name.
    const char* names[] = {"Live  01 Opening.mp3", "Live  02 Night_ Part_2.mp3", "Live  03 Fin.mp3"};
    ASSERT_EQ(outputs.size(), 3u);
    for (std::size_t k = 0; k < 3; ++k) {
        SCOPED_TRACE(names[k]);
        const auto found = outputs.find(names[k]);
        ASSERT_NE(found, outputs.end());
        EXPECT_EQ(found->second.Frames(), frames[k]);
    }
}

#if SNIPWELL_TAGS
TEST_F(CutByListTest, AFileWithChaptersIsOfferedThemFirst) {
    LoadOne("Book.mp3");
    {
        // Two chapters written onto the copy: 0-1 s and 1-2.5 s.
        TagLib::MPEG::File file((m_dir / "Book.mp3").c_str(), false);
        TagLib::ID3v2::Tag* tag = file.ID3v2Tag(true);
        const struct {
            const char* id;
            unsigned start, end;
            const char* title;
        } chapters[] = {{"ch1", 0, 1000, "Part One"}, {"ch2", 1000, 2500, "Part Two"}};
        for (const auto& c : chapters) {
            TagLib::ID3v2::FrameList embedded;
            auto* title = new TagLib::ID3v2::TextIdentificationFrame("TIT2", TagLib::String::UTF8);
            title->setText(TagLib::String(c.title, TagLib::String::UTF8));
            embedded.append(title);
            tag->addFrame(new TagLib::ID3v2::ChapterFrame(c.id, c.start, c.end, 0xFFFFFFFFu, 0xFFFFFFFFu, embedded));
        }
        ASSERT_TRUE(file.save());
    }
    const struct {
        int answer;
        int listDialogs;  // the list dialog shown (and cancelled) after the answer
        bool cut;
    } cases[] = {{kAnswerCancel, 0, false}, {kAnswerNo, 1, false}, {kAnswerYes, 0, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answer);
        m_boxes.clear();
        m_listFolders.clear();
        m_nBoxAnswer = c.answer;
        CutByListFromTheMenu();
        ASSERT_EQ(m_boxes.size(), 1u);
        EXPECT_EQ(m_boxes[0].buttons, MessageButtons::YesNoCancel);
        EXPECT_TRUE(m_boxes[0].text.startsWith(QStringLiteral("\u201CBook.mp3\u201D has 2 chapters of its own.")))
            << m_boxes[0].text.toStdString();
        EXPECT_EQ(m_listFolders.size(), c.listDialogs);
        EXPECT_EQ(m_nProgressWindows, c.cut ? 1 : 0);
    }
    // Only the Yes case produced a task.
    ASSERT_EQ(m_tasks.size(), 1u);
    ASSERT_TRUE(m_tasks[0].m_pCutPlan);
    const CutPlan& plan = *m_tasks[0].m_pCutPlan;
    ASSERT_EQ(plan.sections.size(), 2u);
    EXPECT_EQ(plan.sections[0].start, 0u);
    EXPECT_EQ(plan.sections[0].title, "Part One");
    EXPECT_EQ(plan.sections[1].start, 88200u);
    // The last chapter's end is stored as kToTheEnd, not as 2.5 s.
    EXPECT_EQ(plan.sections[1].end, kToTheEnd);
    EXPECT_EQ(plan.sections[1].title, "Part Two");
}

TEST_F(CutByListTest, ChaptersThatCannotBeUsedAreSaidBeforeTheListDialog) {
    LoadOne("Book.mp3");
    {
        // A table of contents naming a chapter the tag does not hold.
        TagLib::MPEG::File file((m_dir / "Book.mp3").c_str(), false);
        TagLib::ID3v2::Tag* tag = file.ID3v2Tag(true);
        tag->addFrame(new TagLib::ID3v2::ChapterFrame("ch1", 0, 1000, 0xFFFFFFFFu, 0xFFFFFFFFu));
        auto* toc = new TagLib::ID3v2::TableOfContentsFrame("toc");
        toc->setIsTopLevel(true);
        toc->addChildElement("ch1");
        toc->addChildElement("gone");
        tag->addFrame(toc);
        ASSERT_TRUE(file.save());
    }
    const struct {
        int answer;
        int listDialogs;
    } cases[] = {{kAnswerNo, 0}, {kAnswerYes, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answer);
        m_boxes.clear();
        m_listFolders.clear();
        m_nBoxAnswer = c.answer;
        CutByListFromTheMenu();
        ASSERT_EQ(m_boxes.size(), 1u);
        EXPECT_EQ(m_boxes[0].buttons, MessageButtons::YesNo);
        EXPECT_TRUE(m_boxes[0].text.startsWith(QStringLiteral("The chapters of \u201CBook.mp3\u201D cannot be used:")))
            << m_boxes[0].text.toStdString();
        EXPECT_TRUE(m_boxes[0].text.contains(QStringLiteral("\"gone\""))) << m_boxes[0].text.toStdString();
        EXPECT_EQ(m_listFolders.size(), c.listDialogs);
        EXPECT_EQ(m_nProgressWindows, 0);
    }
}
#endif

TEST_F(CutByListTest, ABadListIsRefusedNamingItsLineAndNothingIsCut) {
    LoadOne();
    const struct {
        const char* file;
        const char* text;
        const char* named;  // what the message must name
    } cases[] = {
        {"past_end.cue", "FILE \"Live.mp3\" MP3\nTRACK 01 AUDIO\n INDEX 01 00:00:00\nTRACK 02 AUDIO\n INDEX 01 00:09:00\n",
         "past_end.cue, line 5"},
        {"order.cue",
         "FILE \"Live.mp3\" MP3\nTRACK 01 AUDIO\n INDEX 01 00:00:00\nTRACK 02 AUDIO\n INDEX 01 00:02:00\n"
         "TRACK 03 AUDIO\n INDEX 01 00:01:00\n",
         "order.cue, line 7"},
        {"unreadable.cue", "FILE \"Live.mp3\" MP3\nTRACK 01 AUDIO\n INDEX 01 zero\n", "unreadable.cue, line 3"},
        {"other.cue", "FILE \"Another.mp3\" MP3\nTRACK 01 AUDIO\n INDEX 01 00:00:00\n", "other.cue, line 1"},
        {"labels.txt", "0.000000\t1.000000\tOne\n0.500000\t2.000000\tTwo\n", "labels.txt, line 2"},
        {"words.txt", "0.0\t1.0\tOne\nsoon\tlater\tTwo\n", "words.txt, line 2"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        m_boxes.clear();
        m_dir.Write(c.file, c.text);
        m_listPath = Q(m_dir / c.file);
        CutByListFromTheMenu();
        ASSERT_EQ(m_boxes.size(), 1u);
        EXPECT_EQ(m_boxes[0].icon, MessageIcon::Error);
        EXPECT_TRUE(m_boxes[0].text.startsWith(QStringLiteral("\u201CLive.mp3\u201D cannot be cut by this list:")))
            << m_boxes[0].text.toStdString();
        EXPECT_TRUE(m_boxes[0].text.contains(QString::fromLatin1(c.named))) << m_boxes[0].text.toStdString();
    }
    // No case made a progress window or even the output folder.
    EXPECT_EQ(m_nProgressWindows, 0);
    EXPECT_FALSE(fs::exists(m_dir / "out"));
}

TEST_F(MainCommandsTest, TheListLooksTheSameAfterARestart) {
    // The layout is changed on the live window, and closing it saves the layout to the profile
    // that the next window reads.
    List().SetColumnWidth(kColSize, 130);
    List().ShowColumn(kColSize, false);
    List().SetColumnWidth(kColPath, 222);
    List().SortKeys() = {{kColSize, 0}, {kColName, 1}};  // Size descending, then Name
    m_pDlg->close();

    OpenWindow();  // the same profile
    EXPECT_FALSE(List().IsColumnShown(kColSize));
    EXPECT_EQ(List().GetColumnWidth(kColPath), 222);
    EXPECT_EQ(List().SortKeys(), (std::vector<ColumnSortInfo>{{kColSize, 0}, {kColName, 1}}));
    List().ShowColumn(kColSize, true);
    EXPECT_EQ(List().GetColumnWidth(kColSize), 130) << "the width from before it was hidden";
}

TEST_F(MainCommandsTest, HeaderShowsTheSortDirectionOfTheSortedColumnOnly) {
    Load({Files().mono, Files().stereo});
    const auto images = [this] {
        std::vector<int> result;
        for (int c = 0; c < List().GetColumnCount(); ++c) result.push_back(List().GetHeaderSortImage(c));
        return result;
    };
    // Each click on a header sorts by that column. The first click shows image 1 and a second
    // click shows 2. Every other column shows 0.
    ClickHeader(3);
    WAIT_COMPARE(images(), (std::vector<int>{0, 0, 0, 1, 0, 0, 0, 0}));
    ClickHeader(3);
    WAIT_COMPARE(images(), (std::vector<int>{0, 0, 0, 2, 0, 0, 0, 0}));
    ClickHeader(0);
    WAIT_COMPARE(images(), (std::vector<int>{1, 0, 0, 0, 0, 0, 0, 0}));
}

}  // namespace
}  // namespace snipwell::test
