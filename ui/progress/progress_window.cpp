#include "ui/progress/progress_window.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QFile>
#include <QHeaderView>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QThread>
#include <QTimerEvent>
#include <QTreeWidget>
#include <QUrl>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <ctime>

#include "engine/progress_format.h"
#include "engine/runner.h"
#include "engine/section_plan.h"
#include "settings/settings.h"
#include "ui/dialogs/shell_open.h"
#include "ui/framework/control_id.h"
#include "ui/framework/dialog_template.h"
#include "ui/framework/message_box.h"
#include "ui/framework/report_ctrl.h"

namespace snipwell {
namespace {

// Calls handed to the window's thread: host texts, the timer, message boxes.
const QEvent::Type kWindowCallEvent = static_cast<QEvent::Type>(QEvent::registerEventType());

constexpr int kLogTimerId = 1;
constexpr std::uint32_t kCancelWaitMs = 1000;

class WindowCallEvent final : public QEvent {
public:
    WindowCallEvent(std::function<void()> fn, std::shared_ptr<WindowCallCompletion> completion)
        : QEvent(kWindowCallEvent), m_fn(std::move(fn)), m_completion(std::move(completion)) {}
    ~WindowCallEvent() override {
        if (m_completion) m_completion->Signal();
    }
    WindowCallEvent(const WindowCallEvent&) = delete;
    WindowCallEvent& operator=(const WindowCallEvent&) = delete;
    void Run() const { m_fn(); }

private:
    std::function<void()> m_fn;
    std::shared_ptr<WindowCallCompletion> m_completion;
};

// Draws the log's rows: every cell's background alternates by row (white on even rows,
// RGB(243, 245, 252) on odd ones) and the text is blue for information and red for errors.
// Everything else is the list's own drawing.
class LogRowDelegate final : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override {
        QStyledItemDelegate::initStyleOption(option, index);
        option->backgroundBrush =
            QColor(QRgb(index.row() % 2 != 0 ? kLogOddRowRgb : kLogEvenRowRgb));
        const int level = index.siblingAtColumn(kLogLevelColumn).data(Qt::UserRole).toInt();
        const QColor text(QRgb(level > LOG_INFO ? kLogErrorTextRgb : kLogInfoTextRgb));
        option->palette.setColor(QPalette::Text, text);
        option->palette.setColor(QPalette::WindowText, text);
    }
};

CConvProg::FolderOpener& CurrentFolderOpener() {
    static CConvProg::FolderOpener s_opener = [](const QString& folder) {
        return ShellOpen(QUrl::fromLocalFile(folder));
    };
    return s_opener;
}

// A percentage as the window shows it: at most 100, and 0 for anything that is not a number.
double ShownPercent(float value) {
    if (!std::isfinite(value)) return 0.0;
    return std::min(static_cast<double>(value), 100.0);
}

int BarPosition(double percent) { return std::clamp(static_cast<int>(percent), 0, 100); }

QString Q(const std::string& text) { return QString::fromStdString(text); }

}  // namespace

// ---- Events ---------------------------------------------------------------------------------

void WindowCallCompletion::Signal() {
    {
        std::lock_guard lock(mutex);
        done = true;
    }
    changed.notify_all();
}

CutEvent::CutEvent(CutMessage message, std::shared_ptr<WindowCallCompletion> completion)
    : QEvent(static_cast<QEvent::Type>(message.id)),
      m_message(std::move(message)),
      m_completion(std::move(completion)) {}

CutEvent::~CutEvent() {
    if (m_completion) m_completion->Signal();
}

CutEvent* CutEvent::Progress(float current, float overall) {
    CutMessage message;
    message.id = WM_CUT_PROGRESS;
    message.current = current;
    message.overall = overall;
    return new CutEvent(std::move(message));
}

CutEvent* CutEvent::Log(const std::string& text, int level) {
    CutMessage message;
    message.id = WM_CUT_LOG;
    message.text = text;
    message.level = level;
    return new CutEvent(std::move(message));
}

CutEvent* CutEvent::Done() {
    CutMessage message;
    message.id = WM_CUT_DONE;
    return new CutEvent(std::move(message));
}

// ---- Construction ---------------------------------------------------------------------------

CConvProg::CConvProg(QWidget* parent) : CResizeDlg(kTemplateId, parent), m_run(*this) {
    m_wndCurrentBar = FindControl<QProgressBar>(this, IDC_CURRENT_BAR);
    m_wndOverallBar = FindControl<QProgressBar>(this, IDC_OVERALL_BAR);
    m_wndLog = FindControl<QTreeWidget>(this, IDC_LOG);
    m_wndPause = FindControl<QPushButton>(this, IDC_PAUSE);
    m_wndCancel = FindControl<QPushButton>(this, IDCANCEL);
    m_wndClear = FindControl<QPushButton>(this, IDC_CLEAR);
    Q_ASSERT(m_wndCurrentBar && m_wndOverallBar && m_wndLog && m_wndPause && m_wndCancel &&
             m_wndClear);

    // Enter presses no button here, not even the focused one.
    for (QPushButton* button : {m_wndPause, m_wndCancel, m_wndClear}) {
        button->setAutoDefault(false);
        button->setDefault(false);
    }
    connect(m_wndPause, &QPushButton::clicked, this, [this] { OnPause(); });
    connect(m_wndCancel, &QPushButton::clicked, this, [this] { OnCancel(); });
    connect(m_wndClear, &QPushButton::clicked, this, [this] { OnClear(); });
    SetUpLog();
    // Escape and Enter are swallowed before any control of the window sees them (Escape
    // closes the window once the run has ended).
    for (QWidget* child : findChildren<QWidget*>()) child->installEventFilter(this);
}

CConvProg::~CConvProg() {
    // No engine thread may outlive the window it reports to.
    m_run.Close();
    SetTaskbarState(TaskbarState::NoProgress);
}

void CConvProg::AddTask(const CConversionTask& task) {
    m_run.m_arrTasks.push_back(task);
    // What the task will write: with a plan that leaves stretches out, less than the file.
    m_run.m_nTotalSamples += TaskOutputSamples(task);
}

CConvProg::FolderOpener CConvProg::SetFolderOpener(FolderOpener opener) {
    FolderOpener previous = std::move(CurrentFolderOpener());
    CurrentFolderOpener() = std::move(opener);
    return previous;
}

void CConvProg::SetUpLog() {
    QTreeWidget* log = m_wndLog;
    log->setColumnCount(4);
    log->setHeaderLabels({QString(), QStringLiteral("#"), QStringLiteral("Time"),
                          QStringLiteral("Description")});
    QTreeWidgetItem* header = log->headerItem();
    header->setTextAlignment(kLogNumberColumn, Qt::AlignHCenter | Qt::AlignVCenter);
    header->setTextAlignment(kLogTimeColumn, Qt::AlignHCenter | Qt::AlignVCenter);
    header->setTextAlignment(kLogTextColumn, Qt::AlignLeft | Qt::AlignVCenter);

    // The styles of a current system: double buffering (Qt's own), full-row selection, info
    // tips (each description carries its text as a tooltip), header drag and drop, the list
    // theme. The header is not clickable (the template) and the last column does not stretch,
    // so timer 1 decides its width.
    log->setSelectionBehavior(QAbstractItemView::SelectRows);
    log->setIndentation(0);
    log->setAlternatingRowColors(false);
    log->setItemDelegate(new LogRowDelegate(log));
    log->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    QHeaderView* head = log->header();
    head->setMinimumSectionSize(0);
    head->setStretchLastSection(false);
    head->setSectionsMovable(true);
    head->setFirstSectionMovable(true);
    head->resizeSection(kLogLevelColumn, 0);
    head->resizeSection(kLogNumberColumn, 55);
    head->resizeSection(kLogTimeColumn, 63);
    head->resizeSection(kLogTextColumn, 500);
    ApplyListTheme(log, QStringLiteral("ListView"), QStringLiteral("Explorer"));
}

// ---- Opening and closing --------------------------------------------------------------------

bool CConvProg::OnInitDialog() {
    CResizeDlg::OnInitDialog();
    setWindowIcon(LoadIconResource(128));  // the program's icon, compiled in
    g_pProgress.store(&m_run);
    m_run.m_bPaused.store(0);
    m_run.m_bRunning.store(0);
    m_bOpen = true;

    m_wndCurrentBar->setRange(0, 100);
    m_wndCurrentBar->setValue(0);
    m_wndOverallBar->setRange(0, 100);
    m_wndOverallBar->setValue(0);
    m_run.m_fTaskDoneSeconds.store(0.0f);
    m_run.m_nCurrentTask.store(0);
    m_run.m_fDoneSeconds.store(0.0f);
    m_run.m_nTaskDoneSamples.store(0);
    m_run.m_nDoneSamples.store(0);

    RegisterLayout();
    try {
        m_placement.RestorePlacement(this, kPlacementEntry, WindowPlacementStore::DefaultSection());
    } catch (...) {
        m_placement.ApplyDefaultPlacement(this);
    }
    SetTaskbarState(TaskbarState::Normal);

    QCoreApplication::postEvent(this, CutEvent::Progress(0.0f, 0.0f));
    if (m_runStarter)
        m_runStarter(m_run);
    else
        StartRun(m_run);
    return true;
}

void CConvProg::RegisterLayout() {
    for (int id : {IDC_CURRENT_GROUP, IDC_OVERALL_GROUP, IDC_CURRENT_BAR, IDC_OVERALL_BAR})
        AddLayoutControl(id, 1, 1, 0, 0);
    for (int id : {int(IDC_CLEAR), int(IDC_PAUSE), IDCANCEL}) AddLayoutControl(id, 3, 3, 2, 2);
    for (int id : {IDC_CURRENT_DONE_LABEL, IDC_OVERALL_DONE_LABEL, IDC_CURRENT_SPEED_LABEL,
                   IDC_OVERALL_SPEED_LABEL, IDC_CURRENT_ELAPSED_LABEL, IDC_OVERALL_ELAPSED_LABEL,
                   IDC_CURRENT_ETA_LABEL, IDC_OVERALL_ETA_LABEL})
        AddLayoutControl(id, 3, 3, 0, 0);
    AddLayoutControl(IDC_CURRENT_PERCENT, 3, 3, 0, 0, kLayoutExcludeFromErase);
    // Kept out of the erase so that the often-changing percentage does not flicker; Qt draws
    // through a backing store and never flickers, and an opaque label would show as a lighter
    // patch on the group box's panel. So it stays transparent.
    if (QWidget* percent = FindControl(this, IDC_CURRENT_PERCENT))
        percent->setAutoFillBackground(false);
    for (int id : {IDC_OVERALL_PERCENT, IDC_CURRENT_SPEED, IDC_OVERALL_SPEED, IDC_CURRENT_ELAPSED,
                   IDC_OVERALL_ELAPSED, IDC_CURRENT_ETA, IDC_OVERALL_ETA})
        AddLayoutControl(id, 3, 3, 0, 0);
    for (int id : {IDC_SOURCE, IDC_DESTINATION}) AddLayoutControl(id, 1, 1, 0, 0);
    AddLayoutControl(IDC_LOG, 1, 1, 1, 1);
}

void CConvProg::OnDestroy() {
    CResizeDlg::OnDestroy();
    m_placement.SavePlacement(this, kPlacementEntry, WindowPlacementStore::DefaultSection());
    m_bOpen = false;
    if (m_nLogTimer != 0) {
        killTimer(m_nLogTimer);
        m_nLogTimer = 0;
    }
    // The run is over for the window: stop whatever still goes on and join every engine
    // thread; g_pProgress no longer points here.
    m_run.Close();
}

// ---- The engine's side: any thread ----------------------------------------------------------

void CConvProg::CallOnWindowThread(std::function<void()> fn, bool wait) {
    if (QThread::currentThread() == thread()) {
        fn();
        return;
    }
    auto completion = wait ? std::make_shared<WindowCallCompletion>() : nullptr;
    QCoreApplication::postEvent(this, new WindowCallEvent(std::move(fn), completion));
    if (completion) WaitForWindow(*completion);
}

void CConvProg::Deliver(CutMessage message, bool wait) {
    if (QThread::currentThread() == thread()) {
        CutEvent event(std::move(message));
        CConvProg::event(&event);
        return;
    }
    auto completion = wait ? std::make_shared<WindowCallCompletion>() : nullptr;
    QCoreApplication::postEvent(this, new CutEvent(std::move(message), completion));
    if (completion) WaitForWindow(*completion);
}

void CConvProg::WaitForWindow(WindowCallCompletion& completion) const {
    // Polls the run flag: once the run has been stopped (Cancel, a failure, the window going
    // away) the caller goes on without the window, which may be waiting for it right now.
    std::unique_lock lock(completion.mutex);
    while (!completion.done && m_run.Running())
        completion.changed.wait_for(lock, std::chrono::milliseconds(1));
}

void CConvProg::PostCutMessage(CutMessage message) { Deliver(std::move(message), false); }

void CConvProg::SendCutMessage(CutMessage message) { Deliver(std::move(message), true); }

void CConvProg::SetCaption(const std::string& text) {
    CallOnWindowThread([this, t = Q(text)] { if (m_bOpen) setWindowTitle(t); }, true);
}

void CConvProg::SetSourceText(const std::string& text) { SetPathText(IDC_SOURCE, text); }

void CConvProg::SetDestinationText(const std::string& text) {
    SetPathText(IDC_DESTINATION, text);
}

void CConvProg::SetPathText(int id, const std::string& text) {
    CallOnWindowThread(
        [this, id, t = Q(text)] {
            if (!m_bOpen) return;
            if (auto* label = FindControl<QLabel>(this, id)) {
                label->setText(t);
                label->setToolTip(t);  // a long path is cut off at the window's edge
            }
        },
        true);
}

void CConvProg::StartTimer(int id, std::uint32_t periodMs) {
    if (id != kLogTimerId) return;  // the window has only timer 1
    CallOnWindowThread(
        [this, periodMs] {
            if (!m_bOpen) return;
            if (m_nLogTimer != 0) killTimer(m_nLogTimer);
            m_nLogTimer = startTimer(std::chrono::milliseconds(std::max<std::uint32_t>(periodMs, 1)));
        },
        false);
}

void CConvProg::ShowMessage(const std::string& text, MessageIcon icon) {
    // An engine thread never waits for the user: the box is shown by the window's thread.
    CallOnWindowThread(
        [this, t = Q(text), icon] { ShowMessageBox(this, t, MessageButtons::Ok, icon); }, false);
}

// ---- The window's thread --------------------------------------------------------------------

bool CConvProg::event(QEvent* event) {
    const int type = event->type();
    if (type == kWindowCallEvent) {
        static_cast<WindowCallEvent*>(event)->Run();
        return true;
    }
    if (type == static_cast<int>(WM_CUT_PROGRESS) || type == static_cast<int>(WM_CUT_LOG) ||
        type == static_cast<int>(WM_CUT_DONE)) {
        // Whatever arrives after the window has ended changes nothing.
        if (!m_bOpen) return true;
        const CutMessage& message = static_cast<CutEvent*>(event)->Message();
        if (type == static_cast<int>(WM_CUT_PROGRESS))
            OnCutProgress(message.current, message.overall);
        else if (type == static_cast<int>(WM_CUT_LOG))
            OnCutLog(Q(message.text), message.level);
        else
            OnCutDone();
        return true;
    }
    return CResizeDlg::event(event);
}

void CConvProg::OnCutProgress(float current, float overall) {
    if (!m_run.Running()) return;
    ++s_nProgressMessages;
    const double currentPercent = ShownPercent(current);
    const double overallPercent = ShownPercent(overall);
    FindControl<QLabel>(this, IDC_CURRENT_PERCENT)->setText(Q(FormatPercent(currentPercent)));
    FindControl<QLabel>(this, IDC_OVERALL_PERCENT)->setText(Q(FormatPercent(overallPercent)));
    m_wndCurrentBar->setValue(BarPosition(currentPercent));
    m_wndOverallBar->setValue(BarPosition(overallPercent));

    if (s_nProgressMessages % 10 != 0) return;
    if (!ShowTimes(currentPercent, overallPercent, 0.1)) return;
    SetTaskbarValue(static_cast<std::uint64_t>(std::max(overallPercent, 0.0)));
}

bool CConvProg::ShowTimes(double currentPercent, double overallPercent, double minTaskSeconds) {
    // The times run from the stamps the runner sets on the run's working clock, which leaves
    // out every pause (and the Cancel question); before the first task has started there is
    // nothing to measure.
    const std::uint32_t taskStart = m_run.m_dwTaskStart.load();
    if (taskStart == 0) return false;
    const std::uint32_t now = m_run.WorkTicks();
    const double tTask = static_cast<double>(now - taskStart) / 1000.0;
    const double tRun = static_cast<double>(now - m_run.m_dwRunStart.load()) / 1000.0;
    if (!(tTask > minTaskSeconds)) return false;

    FindControl<QLabel>(this, IDC_CURRENT_ELAPSED)->setText(Q(FormatHms(tTask)));
    if (currentPercent > 0)
        FindControl<QLabel>(this, IDC_CURRENT_ETA)
            ->setText(Q(FormatHms(EstimateSecondsLeft(currentPercent, tTask))));
    FindControl<QLabel>(this, IDC_OVERALL_ELAPSED)->setText(Q(FormatHms(tRun)));
    if (overallPercent > 0)
        FindControl<QLabel>(this, IDC_OVERALL_ETA)
            ->setText(Q(FormatHms(EstimateSecondsLeft(overallPercent, tRun))));
    if (tTask > 0)
        FindControl<QLabel>(this, IDC_CURRENT_SPEED)
            ->setText(Q(FormatSpeed(m_run.m_fTaskDoneSeconds.load() / tTask)));
    if (tRun > 0)
        FindControl<QLabel>(this, IDC_OVERALL_SPEED)
            ->setText(Q(FormatSpeed(m_run.m_fDoneSeconds.load() / tRun)));
    return true;
}

void CConvProg::OnCutLog(const QString& text, int level) {
    AddLogLine(text, level);
    if (level > LOG_INFO) SetTaskbarState(TaskbarState::Error);
}

void CConvProg::AddLogLine(const QString& text, int level) {
    ++s_nLogLines;
    auto* item = new QTreeWidgetItem;
    item->setData(kLogLevelColumn, Qt::UserRole, level);
    item->setText(kLogNumberColumn, Q(FormatLogNumber(s_nLogLines)));
    item->setText(kLogTimeColumn, Q(FormatLogTime(std::time(nullptr))));
    item->setText(kLogTextColumn, text);
    item->setToolTip(kLogTextColumn, text);
    item->setTextAlignment(kLogNumberColumn, Qt::AlignHCenter | Qt::AlignVCenter);
    item->setTextAlignment(kLogTimeColumn, Qt::AlignHCenter | Qt::AlignVCenter);
    m_wndLog->addTopLevelItem(item);
    m_nWidestLogText = std::max(
        m_nWidestLogText, m_wndLog->sizeHintForIndex(m_wndLog->indexFromItem(item, kLogTextColumn)).width());
    m_wndLog->scrollToItem(item, QAbstractItemView::EnsureVisible);
}

void CConvProg::OnCutDone() {
    m_run.Stop();
    const QString full = Q(FormatPercent(100.0));
    FindControl<QLabel>(this, IDC_CURRENT_PERCENT)->setText(full);
    FindControl<QLabel>(this, IDC_OVERALL_PERCENT)->setText(full);
    m_wndCurrentBar->setValue(100);
    m_wndOverallBar->setValue(100);
    // The run's own elapsed times and speeds (its clock stopped at its end), also after a run
    // too short for a tenth progress message.
    ShowTimes(100.0, 100.0, 0.0);
    FindControl<QLabel>(this, IDC_CURRENT_ETA)->setText(Q(FormatHms(0)));
    FindControl<QLabel>(this, IDC_OVERALL_ETA)->setText(Q(FormatHms(0)));

    m_wndPause->setEnabled(true);
    m_wndPause->setText(QStringLiteral("Open Dir"));
    m_wndCancel->setText(QStringLiteral("Finish"));
    setWindowTitle(QStringLiteral("Finished Cutting"));
    AddLogLine(QStringLiteral("Finished cutting, all done."), LOG_INFO);
    SetTaskbarValue(100);
}

void CConvProg::OnPause() {
    if (m_run.Running()) {
        const bool paused = !m_run.Paused();
        m_run.SetPaused(paused);
        m_wndPause->setText(paused ? QStringLiteral("Resume") : QStringLiteral("Pause"));
        SetTaskbarState(paused ? TaskbarState::Paused : TaskbarState::Normal);
        return;
    }
    // The run has ended, failed or been stopped: the button opens the output folder.
    if (!CurrentFolderOpener()(Q(g_Settings.DesDir))) ShowNoApplicationWarning(this);
}

void CConvProg::OnCancel() {
    if (m_bAsking || !m_bOpen) return;
    if (m_run.Running()) {
        // The work holds while the question is open. No puts back the pause the user had
        // chosen, so the button and the taskbar keep telling the truth.
        const bool pausedBefore = m_run.Paused();
        m_run.SetPaused(true);
        m_bAsking = true;
        const int answer = ShowMessageBox(this, QStringLiteral("Do You Want to Cancel?"),
                                          MessageButtons::YesNo);
        m_bAsking = false;
        if (answer != kAnswerYes) {
            m_run.SetPaused(pausedBefore);
            return;
        }
        StopRun();
        // The engine's last lines (posted while the threads ended) reach the log first.
        QCoreApplication::sendPostedEvents(this);
        if (m_run.m_bStopReport.load()) {
            ShowCancelledState();
            return;
        }
    }
    StopAndClose();
}

void CConvProg::StopRun() {
    SetTaskbarState(TaskbarState::Indeterminate);
    m_run.Cancel();
    m_wndPause->setEnabled(false);
    m_wndCancel->setEnabled(false);
    setWindowTitle(QStringLiteral("Aborting, Please Wait..."));
    // Every engine thread ends by itself once the run is stopped (none can be waiting for
    // this thread now: their waits give up as soon as the run stops). Each gets its bounded
    // wait in turn; OnDestroy then joins them.
    m_run.m_pProcessThread.WaitFor(kCancelWaitMs);
    m_run.m_pEncoderThread.WaitFor(kCancelWaitMs);
    m_run.m_pRunnerThread.WaitFor(kCancelWaitMs);
}

void CConvProg::ShowCancelledState() {
    m_wndPause->setEnabled(true);
    m_wndPause->setText(QStringLiteral("Open Dir"));
    m_wndCancel->setEnabled(true);
    m_wndCancel->setText(QStringLiteral("Finish"));
    setWindowTitle(QStringLiteral("Cutting Cancelled"));
    AddLogLine(QStringLiteral("Cutting cancelled: the sections listed as whole are kept."), LOG_INFO);
    SetTaskbarState(TaskbarState::NoProgress);
}

void CConvProg::StopAndClose() {
    if (!m_bOpen) return;
    if (m_run.Running()) StopRun();
    done(0);
}

void CConvProg::OnClear() {
    m_wndLog->clear();
    m_nWidestLogText = 0;
}

void CConvProg::timerEvent(QTimerEvent* event) {
    if (m_nLogTimer != 0 && event->timerId() == m_nLogTimer) {
        OnLogTimer();
        return;
    }
    CResizeDlg::timerEvent(event);
}

void CConvProg::OnLogTimer() {
    if (m_run.Running()) {
        if (m_wndLog->topLevelItemCount() > 0)
            m_wndLog->header()->resizeSection(kLogTextColumn, m_nWidestLogText);
        return;
    }
    killTimer(m_nLogTimer);
    m_nLogTimer = 0;
}

void CConvProg::reject() { OnCancel(); }

void CConvProg::closeEvent(QCloseEvent* event) {
    // The close box is Cancel: it asks while the run goes on, and closes through done().
    event->ignore();
    OnCancel();
}

namespace {
bool IsSwallowedKey(const QEvent* event) {
    if (event->type() != QEvent::KeyPress && event->type() != QEvent::KeyRelease) return false;
    const int key = static_cast<const QKeyEvent*>(event)->key();
    return key == Qt::Key_Escape || key == Qt::Key_Return || key == Qt::Key_Enter;
}
}  // namespace

void CConvProg::keyPressEvent(QKeyEvent* event) {
    if (IsSwallowedKey(event)) {
        event->accept();
        // Once the run has ended, Escape is Finish (Cancel, which then closes without asking).
        if (event->key() == Qt::Key_Escape && !m_run.Running()) OnCancel();
        return;
    }
    CResizeDlg::keyPressEvent(event);
}

bool CConvProg::eventFilter(QObject* watched, QEvent* event) {
    if (IsSwallowedKey(event)) {
        if (event->type() == QEvent::KeyPress) keyPressEvent(static_cast<QKeyEvent*>(event));
        return true;
    }
    return CResizeDlg::eventFilter(watched, event);
}

// ---- Taskbar --------------------------------------------------------------------------------

TaskbarWindow CConvProg::TaskbarTarget() const {
    const QWidget* parent = parentWidget();
    return parent != nullptr ? static_cast<TaskbarWindow>(parent->window()->effectiveWinId()) : 0;
}

void CConvProg::SetTaskbarState(TaskbarState state) const {
    if (g_pTaskbarList != nullptr) g_pTaskbarList->SetProgressState(TaskbarTarget(), state);
}

void CConvProg::SetTaskbarValue(std::uint64_t completed) const {
    if (g_pTaskbarList != nullptr) g_pTaskbarList->SetProgressValue(TaskbarTarget(), completed, 100);
}

}  // namespace snipwell
