#pragma once

// The main window on the offscreen platform, with a profile in memory, the file-open dialog
// answered by the test and every message box recorded (and answered) by the test.

#include <gtest/gtest.h>

#include <QStringList>
#include <QTest>

#include <functional>
#include <memory>
#include <ostream>
#include <vector>

#include "framework/profile_sandbox.h"
#include "main/main_files.h"
#include "ui/framework/message_box.h"
#include "ui/framework/report_ctrl.h"
#include "ui/main/main_window.h"

inline void PrintTo(const QString& text, std::ostream* os) { *os << '"' << text.toStdString() << '"'; }

namespace snipwell::test {

class RecordingIndicator : public ILoadingIndicator {
public:
    void SetLoading(bool loading) override { calls.push_back(loading); }
    std::vector<bool> calls;
};

class MainWindowTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Makes and shows the window (SetUp does so once).
    void OpenWindow();
    // Adds files through F6 with the file-open dialog answering paths; waits for the loader.
    void Load(const QStringList& paths);
    void WaitForLoader();

    CReportCtrl& List() const { return m_pDlg->List(); }
    QString Cell(int row, int column) const { return List().GetCellText(row, column); }
    // The row whose Name cell reads name, or -1.
    int RowNamed(const QString& name) const;
    QString Pane(int pane) const;
    // Clicks a column header as the user does.
    void ClickHeader(int column);

    RecordingProfile m_profile;
    RecordingIndicator m_indicator;
    std::unique_ptr<CKerfDlg> m_pDlg;
    QStringList m_paths;  // what the file-open dialog answers
    bool m_bDialogOk = true;
    int m_nFileDialogs = 0;
    std::vector<MessageBoxRequest> m_boxes;
    int m_nBoxAnswer = kAnswerOk;  // what every message box answers
    // Runs inside a message box, on the window thread, while the loader waits for it.
    std::function<void(const MessageBoxRequest&)> m_fnOnBox;
    // Runs on the window thread while the loader waits, as the probe result of the file
    // (its full path) is about to go into its row.
    std::function<void(const QString& path)> m_fnWhileLoading;
    std::unique_ptr<ScopedMessageBoxHandler> m_pBoxHandler;
};

}  // namespace snipwell::test
