/*
 * SetUp makes the shared files first and points the profile at an in-memory recorder. It then
 * resets the settings, deletes the settings file, installs a message box handler and opens the
 * window. The handler records each request, runs m_fnOnBox and answers m_nBoxAnswer. OpenWindow
 * wires the loading indicator, the probe hook and the file dialog runner to the fixture's fields
 * before it shows the window. Load sets the dialog's answer, presses F6 and polls until the loader
 * stops. TearDown frees the window before it removes the box handler and the profile.
 */
#include "test_support/qt_wait.h"
#include "main/main_window_fixture.h"

#include <QHeaderView>

#include <filesystem>

#include "platform/profile_store_qt.h"
#include "settings/settings.h"
#include "ui/framework/report_header.h"
#include "ui/main/status_bar.h"

namespace snipwell::test {

void MainWindowTest::SetUp() {
    Files();  // made before any window exists
    SetAppProfile(&m_profile);
    g_Settings = Settings{};
    std::filesystem::remove(SettingsFilePath());
    m_pBoxHandler = std::make_unique<ScopedMessageBoxHandler>([this](const MessageBoxRequest& request) {
        m_boxes.push_back(request);
        if (m_fnOnBox) m_fnOnBox(request);
        return m_nBoxAnswer;
    });
    OpenWindow();
}

void MainWindowTest::TearDown() {
    m_pDlg.reset();
    m_pBoxHandler.reset();
    SetAppProfile(nullptr);
}

void MainWindowTest::OpenWindow() {
    m_pDlg = std::make_unique<CKerfDlg>();
    m_pDlg->SetLoadingIndicator(&m_indicator);
    m_pDlg->SetProbeResultHook([this](const QString& path) {
        if (m_fnWhileLoading) m_fnWhileLoading(path);
    });
    m_pDlg->SetFileDialogRunner([this](QWidget*, QStringList& paths) {
        ++m_nFileDialogs;
        paths = m_paths;
        return m_bDialogOk;
    });
    m_pDlg->show();
    m_pDlg->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(m_pDlg.get()));
    ASSERT_TRUE(QTest::qWaitForWindowActive(m_pDlg.get()));
}

void MainWindowTest::Load(const QStringList& paths) {
    m_paths = paths;
    QTest::keyClick(m_pDlg.get(), Qt::Key_F6);
    WaitForLoader();
}

// Polls for up to 20 s; a loader still running after that fails the test.
void MainWindowTest::WaitForLoader() { WAIT_VERIFY_WITH_TIMEOUT(!m_pDlg->IsLoaderRunning(), 20000); }

int MainWindowTest::RowNamed(const QString& name) const {
    for (int row = 0; row < List().GetRowCount(); ++row)
        if (Cell(row, 0) == name) return row;
    return -1;
}

QString MainWindowTest::Pane(int pane) const { return m_pDlg->StatusBar()->PaneText(pane); }

void MainWindowTest::ClickHeader(int column) {
    QHeaderView* header = List().Header();
    // The click lands in the middle of the section, in the header viewport's coordinates, so
    // scrolled or resized columns are still hit.
    const QPoint at(header->sectionViewportPosition(column) + header->sectionSize(column) / 2, header->height() / 2);
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, at);
}

}  // namespace snipwell::test
