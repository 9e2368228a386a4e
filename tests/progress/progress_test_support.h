#pragma once

// What the progress window's tests share: a recording taskbar, waits that keep the window's
// thread turning, and a fixture that gives every test a fresh profile, taskbar and seams.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTreeWidget>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "framework/profile_sandbox.h"
#include "test_support/thread_count.h"
#include "platform/profile_store_qt.h"
#include "platform/taskbar_progress.h"
#include "ui/framework/control_id.h"
#include "ui/framework/message_box.h"
#include "ui/progress/progress_window.h"

namespace snipwell::test {

// A taskbar back end that writes down every call, in order.
class RecordingTaskbar final : public ITaskbarProgress {
public:
    struct Call {
        bool isValue = false;
        TaskbarState state = TaskbarState::NoProgress;  // !isValue
        std::uint64_t completed = 0, total = 0;         // isValue
        TaskbarWindow window = 0;
        bool operator==(const Call& o) const {
            return isValue == o.isValue && (isValue ? completed == o.completed && total == o.total
                                                    : state == o.state);
        }
    };
    static Call State(TaskbarState s) { return Call{false, s, 0, 0, 0}; }
    static Call Value(std::uint64_t c) { return Call{true, TaskbarState::NoProgress, c, 100, 0}; }

    void SetProgressState(TaskbarWindow window, TaskbarState state) override {
        calls.push_back(Call{false, state, 0, 0, window});
    }
    void SetProgressValue(TaskbarWindow window, std::uint64_t completed,
                          std::uint64_t total) override {
        calls.push_back(Call{true, TaskbarState::NoProgress, completed, total, window});
    }
    std::vector<Call> calls;
};

void PrintTo(const RecordingTaskbar::Call& call, std::ostream* os);

// Turns the window thread's event loop until pred holds or timeoutMs has passed.
bool WaitUntil(const std::function<bool()>& pred, int timeoutMs = 10000);
// Turns the event loop for about ms milliseconds.
void Pump(int ms);

QString Text(const QWidget* dialog, int id);
QProgressBar* Bar(const QWidget* dialog, int id);
QPushButton* Button(const QWidget* dialog, int id);
QTreeWidget* LogList(const QWidget* dialog);
// The log's rows as "number|time|text|level".
std::vector<std::string> LogRows(const QWidget* dialog);
// Only the texts (column 3) of the log's rows.
std::vector<std::string> LogTexts(const QWidget* dialog);


// Fresh profile, taskbar, message boxes (answered by `answer`, asked questions kept in
// `questions`) and folder opener (opened folders kept in `openedFolders`, answering
// `folderOpens`) for every test.
class ProgressWindowTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // A window whose run is started by starter (the default only opens the run).
    std::unique_ptr<CConvProg> OpenWindow(CConvProg::RunStarter starter = {});
    // Posts progress messages (0 %) to the window until the next one it counts is a tenth.
    void AlignToTenth(CConvProg& dlg);

    RecordingProfile profile;
    RecordingTaskbar taskbar;
    std::vector<MessageBoxRequest> questions;
    int answer = kAnswerNo;
    std::function<void()> onQuestion;  // runs while the question is open
    std::vector<QString> openedFolders;
    bool folderOpens = true;

private:
    std::unique_ptr<ScopedMessageBoxHandler> m_boxes;
    CConvProg::FolderOpener m_previousOpener;
};

}  // namespace snipwell::test
