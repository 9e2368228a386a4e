/*
 * Backs the progress window's shared test helpers. WaitUntil and Pump turn the calling thread's Qt
 * event loop in short slices, delivering posted events between 1 ms sleeps, so that messages the
 * window posts to itself are handled while a test waits. The control helpers find controls by
 * dialog id and read their texts or the log's rows. The fixture's SetUp installs the recording
 * profile, the recording taskbar, a message-box handler and a folder opener, and TearDown removes
 * them in reverse order, so no global still points into a finished fixture.
 */
#include "progress/progress_test_support.h"

#include <QThread>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <thread>

#include "settings/settings.h"

namespace snipwell::test {

// gtest finds this through argument lookup, so a failed comparison of recorded calls prints
// value(25/100) or state(n) rather than raw bytes; the window is left out, as operator== ignores
// it too.
void PrintTo(const RecordingTaskbar::Call& call, std::ostream* os) {
    if (call.isValue)
        *os << "value(" << call.completed << "/" << call.total << ")";
    else
        *os << "state(" << static_cast<int>(call.state) << ")";
}

// The predicate is checked before any turn of the loop, so a condition that already holds returns
// true at once; once a check fails after the deadline, the result is false.
bool WaitUntil(const std::function<bool()>& pred, int timeoutMs) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!pred()) {
        if (std::chrono::steady_clock::now() > end) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QCoreApplication::sendPostedEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// Unlike WaitUntil it always runs its full time, for waits with nothing to check, such as a
// timer's next tick.
void Pump(int ms) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < end) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QCoreApplication::sendPostedEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

QString Text(const QWidget* dialog, int id) {
    const QWidget* w = FindControl(dialog, id);
    if (const auto* label = qobject_cast<const QLabel*>(w)) return label->text();
    if (const auto* button = qobject_cast<const QPushButton*>(w)) return button->text();
    // A control of another kind, or none at all, is a non-fatal failure; the empty string lets the
    // test go on.
    ADD_FAILURE() << "no text control " << id;
    return {};
}

QProgressBar* Bar(const QWidget* dialog, int id) { return FindControl<QProgressBar>(dialog, id); }
QPushButton* Button(const QWidget* dialog, int id) { return FindControl<QPushButton>(dialog, id); }
QTreeWidget* LogList(const QWidget* dialog) { return FindControl<QTreeWidget>(dialog, IDC_LOG); }

std::vector<std::string> LogRows(const QWidget* dialog) {
    std::vector<std::string> rows;
    const QTreeWidget* log = LogList(dialog);
    for (int i = 0; i < log->topLevelItemCount(); ++i) {
        const QTreeWidgetItem* item = log->topLevelItem(i);
        // For example "001 |12:00:00|Start a new cutting task.|0": the level comes from the item's
        // Qt::UserRole data, not from any shown text.
        const QString row = item->text(kLogNumberColumn) + QLatin1Char('|') +
                            item->text(kLogTimeColumn) + QLatin1Char('|') +
                            item->text(kLogTextColumn) + QLatin1Char('|') +
                            QString::number(item->data(kLogLevelColumn, Qt::UserRole).toInt());
        rows.push_back(row.toStdString());
    }
    return rows;
}

std::vector<std::string> LogTexts(const QWidget* dialog) {
    std::vector<std::string> texts;
    const QTreeWidget* log = LogList(dialog);
    for (int i = 0; i < log->topLevelItemCount(); ++i)
        texts.push_back(log->topLevelItem(i)->text(kLogTextColumn).toStdString());
    return texts;
}


void ProgressWindowTest::SetUp() {
    SetAppProfile(&profile);
    g_pTaskbarList = &taskbar;
    // Every box is recorded, onQuestion runs while it would be open, a Yes/No box gets answer and
    // any other kind gets kAnswerOk.
    m_boxes = std::make_unique<ScopedMessageBoxHandler>([this](const MessageBoxRequest& request) {
        questions.push_back(request);
        if (onQuestion) onQuestion();
        return request.buttons == MessageButtons::YesNo ? answer : kAnswerOk;
    });
    // The opener in place before is kept so that TearDown can put it back.
    m_previousOpener = CConvProg::SetFolderOpener([this](const QString& folder) {
        openedFolders.push_back(folder);
        return folderOpens;
    });
}

void ProgressWindowTest::TearDown() {
    CConvProg::SetFolderOpener(std::move(m_previousOpener));
    m_boxes.reset();
    g_pTaskbarList = nullptr;
    SetAppProfile(nullptr);
}

std::unique_ptr<CConvProg> ProgressWindowTest::OpenWindow(CConvProg::RunStarter starter) {
    auto dlg = std::make_unique<CConvProg>();
    if (starter) dlg->SetRunStarter(std::move(starter));
    dlg->show();
    // The window's own first progress message.
    QCoreApplication::sendPostedEvents(dlg.get());
    return dlg;
}

// The progress counter is shared by the whole process, so earlier tests leave it anywhere: from 23
// counted messages the loop posts six more and stops at 29, making the next counted message the
// 30th. The loop only ends if each posted message is counted, which a stopped run never does.
void ProgressWindowTest::AlignToTenth(CConvProg& dlg) {
    CutMessage zero;
    zero.id = WM_CUT_PROGRESS;
    ASSERT_TRUE(dlg.Run().Running()) << "only a running window counts progress messages";
    while ((CConvProg::ProgressMessageCount() + 1) % 10 != 0) dlg.PostCutMessage(zero);
}

}  // namespace snipwell::test
