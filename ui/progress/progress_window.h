#pragma once

#include <QEvent>
#include <QString>

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

#include "engine/run_state.h"
#include "platform/taskbar_progress.h"
#include "ui/framework/resize_dlg.h"
#include "ui/framework/window_placement.h"

class QLabel;
class QProgressBar;
class QPushButton;
class QTreeWidget;

namespace snipwell {

// Control ids of the progress window (dialog 170).
enum ConvProgControl : int {
    IDC_CURRENT_GROUP = 1071,
    IDC_OVERALL_GROUP = 1072,
    IDC_CURRENT_BAR = 1073,
    IDC_OVERALL_BAR = 1074,
    IDC_PAUSE = 1075,
    IDC_CURRENT_DONE_LABEL = 1076,
    IDC_OVERALL_DONE_LABEL = 1077,
    IDC_CURRENT_SPEED_LABEL = 1078,
    IDC_OVERALL_SPEED_LABEL = 1079,
    IDC_CURRENT_PERCENT = 1080,
    IDC_OVERALL_PERCENT = 1081,
    IDC_CURRENT_SPEED = 1082,
    IDC_OVERALL_SPEED = 1083,
    IDC_OVERALL_ELAPSED_LABEL = 1084,
    IDC_CURRENT_ELAPSED_LABEL = 1085,
    IDC_OVERALL_ELAPSED = 1086,
    IDC_CURRENT_ELAPSED = 1087,
    IDC_CURRENT_ETA = 1088,
    IDC_OVERALL_ETA_LABEL = 1089,
    IDC_CURRENT_ETA_LABEL = 1090,
    IDC_OVERALL_ETA = 1091,
    IDC_SOURCE = 1092,
    IDC_DESTINATION = 1093,
    IDC_SOURCE_LABEL = 1094,
    IDC_DESTINATION_LABEL = 1095,
    IDC_CLEAR = 1096,
    IDC_LOG = 1003,
};

// Columns of the log list: a hidden one that carries the line's level as item data, then
// the number, the time and the text.
enum LogColumn : int { kLogLevelColumn = 0, kLogNumberColumn, kLogTimeColumn, kLogTextColumn };

// Row colours of the log.
inline constexpr unsigned kLogOddRowRgb = 0xF3F5FC;   // RGB(243, 245, 252)
inline constexpr unsigned kLogEvenRowRgb = 0xFFFFFF;  // white
inline constexpr unsigned kLogInfoTextRgb = 0x0000FF;
inline constexpr unsigned kLogErrorTextRgb = 0xFF0000;

// Somebody who waits for the window's thread to take what they handed over. Signalled when
// the window has handled it, or when it was dropped unhandled (the window went away).
struct WindowCallCompletion {
    void Signal();
    std::mutex mutex;
    std::condition_variable changed;
    bool done = false;
};

// An engine message on its way to the progress window. The event type is the message's number
// (WM_CUT_PROGRESS 1124, WM_CUT_LOG 1125, WM_CUT_DONE 1129); the event owns its payload.
class CutEvent final : public QEvent {
public:
    explicit CutEvent(CutMessage message,
                      std::shared_ptr<WindowCallCompletion> completion = nullptr);
    ~CutEvent() override;
    CutEvent(const CutEvent&) = delete;
    CutEvent& operator=(const CutEvent&) = delete;
    const CutMessage& Message() const { return m_message; }

    static CutEvent* Progress(float current, float overall);
    static CutEvent* Log(const std::string& text, int level);
    static CutEvent* Done();

private:
    CutMessage m_message;
    std::shared_ptr<WindowCallCompletion> m_completion;
};

// The progress window: the modal window in which a cutting run happens. The cut command fills
// its task array and planned total (AddTask), then runs it with exec(). When it opens it
// starts the runner; from then on it shows the progress of the current task and of the whole
// run, the source and destination being worked on and a numbered log, pauses and resumes the
// work, cancels it, and at the end opens the output folder. It mirrors the run on the taskbar
// button of the main window (g_pTaskbarList).
//
// It hosts the run: the engine's threads reach it only through the RunHost calls below.
// Posted calls queue an event and return; waiting calls (the caption, source and destination
// texts and the last progress of each section) return once the window's thread has handled
// them or as soon as the run has been stopped, so an engine thread never stays blocked on
// the window while the window waits for it on Cancel.
class CConvProg : public CResizeDlg, public RunHost {
    Q_OBJECT
public:
    static constexpr int kTemplateId = 170;
    static inline const QString kPlacementEntry =
        QStringLiteral("{B827E556-AD4D-480E-98F0-2BC7A581B10A}");

    // Starts a run on the window's run state: opens it (counters and flags zeroed, g_pProgress
    // set, m_bRunning set) and starts the runner into m_pRunnerThread.
    using RunStarter = std::function<void(RunState&)>;
    // Opens a folder in the system's file browser; false when nothing could open it, which the
    // window reports as "no application associated".
    using FolderOpener = std::function<bool(const QString& folder)>;

    explicit CConvProg(QWidget* parent = nullptr);
    ~CConvProg() override;

    RunState& Run() { return m_run; }
    const RunState& Run() const { return m_run; }
    // Appends a task and adds its planned samples to the run's total.
    void AddTask(const CConversionTask& task);

    // Replaces the engine's StartRun for this window (tests script the engine with it).
    void SetRunStarter(RunStarter starter) { m_runStarter = std::move(starter); }
    // Replaces how folders are opened, for every window; returns the one it replaced.
    static FolderOpener SetFolderOpener(FolderOpener opener);

    // Cancel without the question (the desktop session ends): stops a run that goes on,
    // waits for its threads as Cancel does, and closes the window.
    void StopAndClose();

    // Adds a numbered, time-stamped line to the log and scrolls to it.
    void AddLogLine(const QString& text, int level);

    // The two counters that live as long as the program: progress messages handled (every
    // tenth updates the times and speeds) and log lines added (the number shown).
    static std::uint32_t ProgressMessageCount() { return s_nProgressMessages; }
    static std::uint32_t LogLineCount() { return s_nLogLines; }

    // RunHost: any thread.
    void PostCutMessage(CutMessage message) override;
    void SendCutMessage(CutMessage message) override;
    void SetCaption(const std::string& text) override;
    void SetSourceText(const std::string& text) override;
    void SetDestinationText(const std::string& text) override;
    void StartTimer(int id, std::uint32_t periodMs) override;
    void ShowMessage(const std::string& text, MessageIcon icon) override;

    // The native handle of the window whose taskbar button shows the run: the main window,
    // which is the top-level window of this window's parent; 0 without one.
    TaskbarWindow TaskbarTarget() const;

public slots:
    void reject() override;

protected:
    bool OnInitDialog() override;
    void OnDestroy() override;
    bool event(QEvent* event) override;
    void timerEvent(QTimerEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void SetUpLog();
    void RegisterLayout();

    void OnCutProgress(float current, float overall);
    // Elapsed times, times left and speeds of the task and the run, when the task has worked
    // for more than minTaskSeconds; false (nothing shown) otherwise.
    bool ShowTimes(double currentPercent, double overallPercent, double minTaskSeconds);
    void OnCutLog(const QString& text, int level);
    void OnCutDone();
    void OnPause();   // command 1075
    void OnCancel();  // command 2
    // Stops the run as the user's Cancel and waits for the engine threads (bounded).
    void StopRun();
    // After a Cancel whose task reported what it left (a split: which sections are whole and
    // which were removed): the window stays, finished, so that the log can be read.
    void ShowCancelledState();
    void OnClear();   // command 1096
    void OnLogTimer();

    // Runs fn on the window's thread: at once when called there, otherwise queued, and when
    // wait is set the caller blocks until the window has run it or the run has stopped.
    void CallOnWindowThread(std::function<void()> fn, bool wait);
    void Deliver(CutMessage message, bool wait);
    // Blocks until the window has handled the call or the run has stopped.
    void WaitForWindow(WindowCallCompletion& completion) const;
    void SetPathText(int id, const std::string& text);
    void SetTaskbarState(TaskbarState state) const;
    void SetTaskbarValue(std::uint64_t completed) const;

    RunState m_run;
    WindowPlacementStore m_placement;  // the window's own, besides the base's
    RunStarter m_runStarter;

    QProgressBar* m_wndCurrentBar = nullptr;
    QProgressBar* m_wndOverallBar = nullptr;
    QTreeWidget* m_wndLog = nullptr;
    QPushButton* m_wndPause = nullptr;
    QPushButton* m_wndCancel = nullptr;
    QPushButton* m_wndClear = nullptr;

    int m_nLogTimer = 0;           // the Qt timer behind timer 1; 0 when not running
    int m_nWidestLogText = 0;      // pixels the widest entry of column 3 needs
    bool m_bOpen = false;          // between OnInitDialog and OnDestroy
    bool m_bAsking = false;        // the Cancel question is open

    static inline std::uint32_t s_nProgressMessages = 0;
    static inline std::uint32_t s_nLogLines = 0;
};

}  // namespace snipwell
