#pragma once

#include <QDateTime>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <atomic>
#include <deque>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "engine/file_record.h"
#include "platform/taskbar_progress.h"
#include "ui/framework/message_box.h"
#include "ui/framework/resize_dlg.h"
#include "ui/main/file_list_texts.h"

class QAction;
class QDropEvent;
class QMimeData;
class QToolBar;
typedef struct mpg123_handle_struct mpg123_handle;

namespace snipwell {

class CConvProg;
class CImageList;
class CProcessing;
class CReportCtrl;
class CStatusBar;
class FileIconCache;
class NameColumnFill;

// The libmpg123 handle that probes the files added to the list; made at start-up, used only
// by the loader thread (one at a time), released when the main window closes.
extern mpg123_handle* g_hProbeDecoder;

// The taskbar button's busy state while files load. The main window calls it when loading
// begins and ends; without one the calls are skipped.
class ILoadingIndicator {
public:
    virtual ~ILoadingIndicator() = default;
    virtual void SetLoading(bool loading) = 0;
};

class CKerfDlg;
// The one main window while it exists.
extern CKerfDlg* g_pMainDlg;
// Its "Processing Audio Files..." window.
extern CProcessing* g_dlgProcessing;

// The main window: the file list with its totals, the status bar, the bars at the top, the
// libraries and buffers the cutting needs, and the loading of files.
//
// Loading runs on a thread of its own (the loader) that asks the window thread, and waits,
// for everything that touches the window: the file-open dialog, new rows, their cells,
// message boxes. The window thread never waits for the loader: a new Add Files or a close
// while it runs asks it to stop after its current file and goes on when it has ended.
class CKerfDlg : public CResizeDlg {
    Q_OBJECT
public:
    static constexpr int kTemplateId = 102;
    static constexpr int kListId = 1003;
    static constexpr int kToolBarId = 0xE800;
    static constexpr int kStatusBarId = 0xE801;
    static constexpr int kReBarId = 0xE804;
    static constexpr int kLayoutTimerMs = 3000;
    static constexpr int kTotalsTimerMs = 100;

    // Command ids.
    enum Command : int {
        ID_FILE_OPEN = 32780,
        ID_FILE_REMOVE = 32788,
        ID_FILE_DELETE = 32817,
        ID_SELECT_ALL = 32823,
        ID_FILE_RENAME = 32853,
        ID_FILE_PROPERTIES = 32855,
        ID_ADD_FILES = 32861,
        ID_EXIT = 32869,
        ID_CUT_SELECTED = 32873,
        ID_CUT_ALL = 32874,
        ID_OPTIONS = 32875,
        ID_COMPANION = 32886,
        ID_ABOUT = 32889,
        ID_CUT_SECTION = 32902,
        ID_CUT_BY_LIST = 32903,
    };

    static QString PlacementKey() { return QStringLiteral("{A83F0445-657A-447A-BE61-3EE65B083C1E}"); }
    static QString Caption() { return QStringLiteral("Snipwell"); }
    static QString LoadingCaption() {
        return QStringLiteral("Loading files, this may takes up to minutes, please wait...");
    }

    explicit CKerfDlg(QWidget* parent = nullptr);
    ~CKerfDlg() override;

    // Shows the file-open dialog owned by the window; true with the chosen paths on OK.
    using FileDialogRunner = std::function<bool(QWidget* owner, QStringList& paths)>;
    void SetFileDialogRunner(FileDialogRunner runner) { m_fnFileDialog = std::move(runner); }
    static bool RunFileOpenDialog(QWidget* owner, QStringList& paths);
    // Shows the file-open dialog for a list of where to cut (a CUE sheet or a label list),
    // starting in folder; true with the chosen file on OK.
    using ListDialogRunner = std::function<bool(QWidget* owner, const QString& folder, QString& path)>;
    void SetListDialogRunner(ListDialogRunner runner) { m_fnListDialog = std::move(runner); }
    static bool RunListOpenDialog(QWidget* owner, const QString& folder, QString& path);
    // Runs the filled progress window; by default modally with exec(). Tests look at the
    // tasks through it and drive the window.
    using ProgressRunner = std::function<void(CConvProg& progress)>;
    void SetProgressRunner(ProgressRunner runner) { m_fnProgressRunner = std::move(runner); }
    // Runs on the loader thread between its two last steps (the done flag and the hand-back
    // to the window); tests widen that gap with it.
    void SetLoaderEndHook(std::function<void()> hook) { m_fnLoaderEndHook = std::move(hook); }
    // Runs on the window thread as a file's probe result is about to go into its row, while
    // the loader waits (the file's full path as shown); tests act in the middle of a load.
    void SetProbeResultHook(std::function<void(const QString& path)> hook) { m_fnProbeResultHook = std::move(hook); }
    // Replaces the taskbar as the receiver of the loading state (tests watch it this way).
    void SetLoadingIndicator(ILoadingIndicator* indicator) { m_pLoadingIndicator = indicator; }

    // Runs a command as the accelerators, buttons and menus do; ids without a handler here
    // do nothing. A name being edited in the list is dropped first (Rename keeps it).
    void OnCommand(int id);
    void OnAddFiles();
    // Adds files from outside the window (the command line, a later start, a drop) through
    // the same loader as Add Files. A folder adds the MP3 files in it, and in its sub-folders
    // too when recursive. Waits while files load or a cut runs; nothing while closing.
    void AddPaths(const QStringList& paths, bool recursive = false);
    void OnOpen();
    void OnProperties();
    void OnRemove();
    void OnSelectAll();
    void OnRename();
    void OnOptions();
    void OnAbout();
    void OnCompanion();
    void OnCutAll();
    void OnCutSelected();
    void OnCutSection();
    // Cuts the one selected file where a list says: its own chapters, a CUE sheet or a label
    // list (cut_by_list.cpp).
    void OnCutByList();
    // Removes the rows whose files no longer exist, then rewrites the panes.
    void RemoveMissingFiles();
    // Cuts the usable rows (only the selected ones when selectedOnly) in the progress window,
    // run modally. sectionSamples and startSample bound one section in source samples of all
    // channels; both 0 split whole files into sections of the cutting length.
    void CutFiles(bool selectedOnly, std::int64_t sectionSamples, std::uint64_t startSample);
    // Runs a cut of the tasks in the filled progress window (none: nothing happens).
    void RunCut(std::unique_ptr<CConvProg> progress);
    // Cancel of the loading window: the loader stops after its current file.
    void CancelLoading();
    // The desktop session ends (or the program is asked to end): a cut in progress is
    // cancelled, other windows over this one are dismissed, and the window closes as by its
    // close box, saving everything on the way.
    void EndSession();
    // Writes the settings, the window's placement and the list's layout (the close does).
    void SaveState();

    // The status panes (0 totals, 1 selection, 2 encoder settings).
    void UpdateTotalsPane();
    void UpdateSelectionPane();
    void UpdateEncoderPane();
    void LayoutBars();

    CReportCtrl& List() const { return *m_pList; }
    CStatusBar* StatusBar() const { return m_pStatusBar; }
    QToolBar* ToolBar() const { return m_pToolBar; }
    QWidget* ReBar() const { return m_pReBar; }
    CProcessing* ProcessingDialog() const { return m_pProcessing.get(); }
    const std::shared_ptr<CImageList>& SortArrowImages() const { return m_imgSortArrows; }

    int FileCount() const { return m_nFileCount; }
    double TotalMB() const { return m_dTotalMB; }
    double TotalSeconds() const { return m_dTotalSeconds; }
    bool IsBusy() const { return m_bBusy.load() != 0; }
    bool IsClosing() const { return m_bClosing != 0; }
    // A loader thread exists (it may be waiting for the file-open dialog).
    bool IsLoaderRunning() const { return m_pLoaderThread != nullptr; }
    bool IsCloseEnabled() const { return m_bCloseEnabled; }
    // The progress window of a cut is open.
    bool IsCutting() const { return m_bCutting; }
    // 1 once the window has closed, the program's exit code.
    int ExitCode() const { return m_nExitCode; }

protected:
    bool OnInitDialog() override;
    void OnSize(SizeType type) override;
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    // What one loader run adds: the paths chosen in the file-open dialog, or given.
    struct LoadRequest {
        bool ask = true;         // show the file-open dialog for the paths
        QStringList paths;       // given paths (files, folders, wildcard patterns)
        bool recursive = false;  // folders add their sub-folders' files too
    };
    struct LoaderThread {
        LoadRequest request;
        std::thread thread;
        std::atomic<bool> stop{false};  // asked to stop after the current file
        std::atomic<bool> done{false};  // the thread has nothing left to do but end
    };
    // What the loader learns of a file before it asks for its row.
    struct FoundFile {
        QString name;       // file name with extension
        QString fullPath;   // as shown: folder + name, native separators
        QString folder;     // up to and including the last separator
        std::uint64_t bytes = 0;
        QDateTime modified;
    };

    void InitDecoders();
    bool CreateStatusBar();
    bool CreateToolBar();
    void AddCutMenu(QAction* cutAll);
    void ShowListMenu(const QPoint& viewportPos, const QPoint& globalPos);
    void OnListDoubleClick();
    // Path cell followed by Name cell.
    QString FullPath(int row) const;
    void SetHeaderSortImages(int column, bool ascending);
    void OnReportSorted(int column, bool ascending);
    void OnReportCellEdited(int row, int column);
    void OnListItemChanged();
    bool ShowCellTip(const QPoint& viewportPos, const QPoint& globalPos);
    // Files dragged onto the list: accepted unless a cut runs or the window closes.
    bool AcceptsDrop(const QMimeData* data) const;
    void OnDrop(QDropEvent* event);
    void OnLayoutTimer();
    void OnTotalsTimer();
    void OnClose();
    void FinishClose();
    void ReleaseBuffers();
    void ReleaseTaskbar();
    void ReleaseDecoders();
    void RemoveRow(int row);
    // Removes every row whose mark is set, with its record and its share of the totals.
    void RemoveRows(const std::vector<char>& marks);
    int RowOfRecord(const FileRecord* record) const;

    // ---- loading (file_loader.cpp)
    void StartLoader();  // with the file-open dialog
    void StartLoader(LoadRequest request);
    // Starts the next waiting request, if any and if nothing is in the way.
    void StartPendingLoad();
    void OnLoaderFinished(const LoaderThread* job);
    void StopLoaderAndWait();
    void LoadFiles(LoaderThread& job);
    // Adds one row and probes its file; a file the library cannot read joins unreadable.
    void AddFoundFile(const FoundFile& file, int& iconIndex, std::vector<UnreadableFile>& unreadable);
    // One message box for every file of a load that could not be read; empties the list.
    void ReportUnreadableFiles(std::vector<UnreadableFile>& unreadable);
    void SetTaskbarLoading(bool loading);
    void BeginLoading();
    void EndLoading();
    void FinishLoading();
    // The loader's request for a new row: an empty row at the end with a zeroed record.
    FileRecord* OnAddFileRow();
    bool KeepLoading(const LoaderThread& job) const;
    // Runs fn on the window thread and waits for it; an exception from fn comes back to the
    // caller. False when the window is going away and fn did not run.
    bool CallWindow(const std::function<void()>& fn);

    // Members (the list, bars and image lists are children or shared with the list).
    std::atomic<int> m_bBusy{0};
    int m_bClosing = 0;
    std::unique_ptr<LoaderThread> m_pLoaderThread;
    int m_nFileCount = 0;
    double m_dTotalMB = 0;
    double m_dTotalSeconds = 0;
    CReportCtrl* m_pList = nullptr;
    NameColumnFill* m_pNameFill = nullptr;  // owned by the list
    CStatusBar* m_pStatusBar = nullptr;
    QToolBar* m_pToolBar = nullptr;
    QWidget* m_pReBar = nullptr;
    std::shared_ptr<CImageList> m_imgSortArrows;
    std::unique_ptr<FileIconCache> m_pIcons;
    std::unique_ptr<CProcessing> m_pProcessing;
    std::unique_ptr<MessageBoxSink> m_pSettingsSink;
    ILoadingIndicator* m_pLoadingIndicator = nullptr;
    FileDialogRunner m_fnFileDialog;
    ListDialogRunner m_fnListDialog;
    ProgressRunner m_fnProgressRunner;
    std::function<void()> m_fnLoaderEndHook;
    std::function<void(const QString&)> m_fnProbeResultHook;
    QTimer m_layoutTimer;   // timer 1
    QTimer m_totalsTimer;   // timer 2
    bool m_bFirstPaint = true;
    bool m_bCloseEnabled = true;
    bool m_bAddFilesPending = false;   // Add Files waits for the running loader to end
    std::deque<LoadRequest> m_pendingLoads;  // given paths waiting for the loader or a cut
    bool m_bCutting = false;
    bool m_bCloseAfterLoader = false;  // the close waits for the running loader to end
    bool m_bEndSession = false;        // the session ends: close as soon as no run is open
    CConvProg* m_pRunningProgress = nullptr;  // the progress window of the cut in progress
    std::atomic<bool> m_bWindowGone{false};
    bool m_bOwnsBuffers = false;
    // The taskbar object this window made (g_pTaskbarList points at it while it lives).
    std::unique_ptr<ITaskbarProgress> m_pTaskbar;
    bool m_bDecodersUp = false;
    int m_nExitCode = 0;
};

}  // namespace snipwell
