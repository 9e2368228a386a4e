// Loading files into the main window's list: the loader thread and the window-thread steps
// it asks for.
#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QThread>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "engine/mp3_probe.h"
#include "platform/taskbar_progress.h"
#include "ui/framework/report_ctrl.h"
#include "ui/main/file_icons.h"
#include "ui/main/file_list_texts.h"
#include "ui/main/main_window.h"
#include "ui/main/list_layout.h"
#include "ui/main/processing_dlg.h"
#include "ui/main/status_bar.h"

namespace snipwell {

Q_LOGGING_CATEGORY(lcLoader, "snipwell.loader", QtWarningMsg)

namespace {

constexpr double kBytesPerMB = 1048576.0;
constexpr ColourValue kUnknownTypeColour = MakeRgb(255, 0, 0);

}  // namespace

bool CKerfDlg::RunFileOpenDialog(QWidget* owner, QStringList& paths) {
    QFileDialog dialog(owner);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFiles);
    dialog.setNameFilter(QStringLiteral("Mp3 File ( *.mp3)"));
    dialog.setDefaultSuffix(QStringLiteral("mp3"));
    if (dialog.exec() != QDialog::Accepted) return false;
    paths = dialog.selectedFiles();
    return !paths.isEmpty();
}

// ---------------------------------------------------------------------------------------------
// Window thread

void CKerfDlg::OnAddFiles() {
    // A loader at work stops after its current file; the new one starts when it has ended.
    m_bBusy = 0;
    if (m_bClosing != 0) return;
    if (m_pLoaderThread) {
        m_pLoaderThread->stop = true;
        m_bAddFilesPending = true;
        return;
    }
    StartLoader();
}

void CKerfDlg::CancelLoading() {
    // The loader's closing sort clears the list's busy flag again, so it is set only while
    // there is a loader to do that.
    if (!m_pLoaderThread) return;
    m_pendingLoads.clear();
    g_bListBusy = true;
    m_bBusy = 0;
}

void CKerfDlg::AddPaths(const QStringList& paths, bool recursive) {
    if (m_bClosing != 0 || paths.isEmpty()) return;
    LoadRequest request;
    request.ask = false;
    request.paths = paths;
    request.recursive = recursive;
    m_pendingLoads.push_back(std::move(request));
    StartPendingLoad();
}

void CKerfDlg::StartPendingLoad() {
    // A running loader finishes first; a cut's list stays as it is until its window closes.
    if (m_pLoaderThread || m_bCutting || m_bClosing != 0) return;
    if (m_bAddFilesPending) {
        m_bAddFilesPending = false;
        StartLoader();
        return;
    }
    if (m_pendingLoads.empty()) return;
    LoadRequest request = std::move(m_pendingLoads.front());
    m_pendingLoads.pop_front();
    StartLoader(std::move(request));
}

void CKerfDlg::StartLoader() { StartLoader(LoadRequest()); }

void CKerfDlg::StartLoader(LoadRequest request) {
    m_pLoaderThread = std::make_unique<LoaderThread>();
    LoaderThread* job = m_pLoaderThread.get();
    job->request = std::move(request);
    job->thread = std::thread([this, job] {
        LoadFiles(*job);
        // The hand-back is the thread's last step but one; the window joins the thread when
        // it takes it, whether or not the thread has reached its very end yet.
        job->done = true;
        if (m_fnLoaderEndHook) m_fnLoaderEndHook();
        if (!m_bWindowGone)
            QMetaObject::invokeMethod(this, [this, job] { OnLoaderFinished(job); }, Qt::QueuedConnection);
    });
}

void CKerfDlg::OnLoaderFinished(const LoaderThread* job) {
    // A stale hand-back (its loader was already waited for) finds another loader or none.
    if (!m_pLoaderThread || m_pLoaderThread.get() != job) return;
    m_pLoaderThread->thread.join();
    m_pLoaderThread.reset();
    if (m_bCloseAfterLoader) {
        m_bCloseAfterLoader = false;
        FinishClose();
        return;
    }
    StartPendingLoad();
}

void CKerfDlg::StopLoaderAndWait() {
    if (!m_pLoaderThread) return;
    // The window is going away: the loader's requests are dropped unanswered (so it stops),
    // and its current file is the last.
    m_bWindowGone = true;
    m_pLoaderThread->stop = true;
    m_bBusy = 0;
    while (!m_pLoaderThread->done) {
        QCoreApplication::removePostedEvents(this, QEvent::MetaCall);
        QThread::msleep(1);
    }
    m_pLoaderThread->thread.join();
    QCoreApplication::removePostedEvents(this, QEvent::MetaCall);
    m_pLoaderThread.reset();
}

bool CKerfDlg::CallWindow(const std::function<void()>& fn) {
    if (QThread::currentThread() == thread()) {
        fn();
        return true;
    }
    if (m_bWindowGone) return false;
    bool ran = false;
    std::exception_ptr error;
    QMetaObject::invokeMethod(
        this,
        [this, &fn, &ran, &error] {
            if (m_bWindowGone) return;
            // Nothing thrown may unwind through the event loop: it goes back to the loader.
            try {
                fn();
            } catch (...) {
                error = std::current_exception();
            }
            ran = true;
        },
        Qt::BlockingQueuedConnection);
    if (error) std::rethrow_exception(error);
    return ran;
}

FileRecord* CKerfDlg::OnAddFileRow() {
    auto* record = new FileRecord();
    if (m_pList->InsertRow(m_pList->GetRowCount(), QString(), record) < 0) {
        delete record;
        return nullptr;
    }
    return record;
}

// The taskbar button is busy (no value) while files load, and shows nothing afterwards.
void CKerfDlg::SetTaskbarLoading(bool loading) {
    if (m_pLoadingIndicator != nullptr) {
        m_pLoadingIndicator->SetLoading(loading);
    } else if (g_pTaskbarList != nullptr) {
        g_pTaskbarList->SetProgressState(static_cast<TaskbarWindow>(effectiveWinId()),
                                         loading ? TaskbarState::Indeterminate
                                                 : TaskbarState::NoProgress);
    }
}

void CKerfDlg::BeginLoading() {
    m_pProcessing->CentreOver(this);
    m_pProcessing->setWindowTitle(QString());
    m_pProcessing->StartShowTimer();
    m_bCloseEnabled = false;
    SetTaskbarLoading(true);
    m_bBusy = 1;
}

void CKerfDlg::EndLoading() {
    m_bBusy = 0;
    m_pProcessing->KillShowTimer();
    m_pProcessing->hide();
    m_bCloseEnabled = true;
    SetTaskbarLoading(false);
    m_totalsTimer.start(kTotalsTimerMs);
}

void CKerfDlg::FinishLoading() {
    m_pProcessing->hide();
    const QString totals = TotalsText(m_nFileCount, m_dTotalMB, m_dTotalSeconds);
    m_pStatusBar->SetPaneText(0, totals);
    m_pStatusBar->SetTipText(0, totals);
    m_pStatusBar->SetPaneText(1, QStringLiteral(" No file selected"));
    m_pStatusBar->SetTipText(1, QStringLiteral("No file selected"));
    // The sort also recolours the rows and turns drawing on again.
    m_pList->SortRows(0, m_pList->GetRowCount() - 1, true);
    if (!m_pList->SortKeys().empty()) {
        const ColumnSortInfo& primary = m_pList->SortKeys().front();
        SetHeaderSortImages(primary.column, primary.ascending != 0);
    }
    EndLoading();
    setWindowTitle(Caption());
}

// ---------------------------------------------------------------------------------------------
// Loader thread

bool CKerfDlg::KeepLoading(const LoaderThread& job) const {
    return m_bBusy.load() != 0 && !job.stop && !m_bWindowGone;
}

namespace {

// What a chosen path names: the file itself, the MP3 files in a folder (and in its
// sub-folders when recursive), or the files its name's wildcards match.
std::vector<QFileInfo> MatchFiles(const QString& path, bool recursive) {
    const QFileInfo info(path);
    if (info.isDir()) {
        std::vector<QFileInfo> found;
        // Symbolic links to folders are not followed, so a link loop cannot trap the search.
        QDirIterator it(info.absoluteFilePath(), {QStringLiteral("*.mp3")}, QDir::Files,
                        recursive ? QDirIterator::Subdirectories : QDirIterator::NoIteratorFlags);
        while (it.hasNext()) {
            it.next();
            found.push_back(it.fileInfo());
        }
        std::sort(found.begin(), found.end(), [](const QFileInfo& a, const QFileInfo& b) {
            return a.absoluteFilePath() < b.absoluteFilePath();
        });
        return found;
    }
    if (info.exists()) return {info};
    std::vector<QFileInfo> found;
    const QString name = info.fileName();
    if (name.contains(u'*') || name.contains(u'?')) {
        const QFileInfoList matches = info.absoluteDir().entryInfoList(
            {name}, QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
        found.assign(matches.begin(), matches.end());
    }
    return found;
}

}  // namespace

void CKerfDlg::ReportUnreadableFiles(std::vector<UnreadableFile>& unreadable) {
    if (unreadable.empty()) return;
    // Taken first: a report that fails is not made a second time.
    const QString text = UnreadableFilesText(std::exchange(unreadable, {}));
    CallWindow([&] { ShowMessageBox(this, text, MessageButtons::Ok, MessageIcon::Error); });
}

void CKerfDlg::LoadFiles(LoaderThread& job) {
    bool loading = false;
    // The files the library could not read: told in one message once the rows are all there.
    std::vector<UnreadableFile> unreadable;
    try {
        QStringList paths = job.request.paths;
        if (job.request.ask) {
            bool chosen = false;
            if (!CallWindow([&] { chosen = (m_fnFileDialog ? m_fnFileDialog : RunFileOpenDialog)(this, paths); }))
                return;
            if (!chosen) return;
        }
        if (job.stop) return;

        loading = true;
        if (!CallWindow([&] {
                m_pList->SetRedraw(false);
                BeginLoading();
                setWindowTitle(LoadingCaption());
            }))
            return;

        for (const QString& path : paths) {
            if (!KeepLoading(job)) break;
            int iconIndex = -1;  // looked up once per chosen path
            for (const QFileInfo& info : MatchFiles(path, job.request.recursive)) {
                if (!KeepLoading(job)) break;
                FoundFile file;
                file.name = info.fileName();
                file.fullPath = QDir::toNativeSeparators(info.absoluteFilePath());
                file.folder = file.fullPath.left(file.fullPath.lastIndexOf(QDir::separator()) + 1);
                file.bytes = static_cast<std::uint64_t>(std::max<qint64>(info.size(), 0));
                file.modified = info.lastModified();
                AddFoundFile(file, iconIndex, unreadable);
            }
        }
        loading = false;
        CallWindow([this] { FinishLoading(); });
        ReportUnreadableFiles(unreadable);
    } catch (...) {
        // The rows added so far stay; the loading state is wound down all the same.
        try {
            CallWindow([this] {
                ShowMessageBox(this, QStringLiteral("An Error Occurred While Loading Files!"), MessageButtons::Ok,
                               MessageIcon::Error);
            });
            if (loading) CallWindow([this] { FinishLoading(); });
            ReportUnreadableFiles(unreadable);
        } catch (...) {
        }
    }
}

void CKerfDlg::AddFoundFile(const FoundFile& file, int& iconIndex, std::vector<UnreadableFile>& unreadable) {
    FileRecord* record = nullptr;
    std::uint8_t typeCode = 0;
    const bool added = CallWindow([&] {
        record = OnAddFileRow();
        if (record == nullptr) return;
        m_nFileCount += 1;
        const int row = m_pList->GetRowCount() - 1;
        m_pList->SetCellText(row, kColName, file.name);
        m_pProcessing->setWindowTitle(QStringLiteral("Reading  ") + file.fullPath);
        m_pList->SetCellText(row, kColPath, file.folder);
        if (iconIndex == -1) iconIndex = m_pIcons->IconIndex(file.fullPath);
        m_pList->SetCellImage(row, kColName, iconIndex);
        record->sizeMB = static_cast<double>(file.bytes) / kBytesPerMB;
        m_pList->SetCellNumber(row, kColSize, record->sizeMB, 2);
        m_dTotalMB += record->sizeMB;
        const QString extension = ExtensionOf(file.name);
        record->typeCode = TypeCodeOf(extension);
        typeCode = record->typeCode;
        m_pList->SetCellText(row, kColType, extension);
        m_pList->SetCellText(row, kColModified, LastModifiedText(file.modified));
    });
    if (!added || record == nullptr) return;

    // The probe works on a copy: while it runs, the row may be sorted elsewhere or removed.
    FileRecord probed;
    probed.typeCode = typeCode;
    const std::string message = ProbeFile(g_hProbeDecoder, file.fullPath.toStdString(), probed);
    if (!message.empty()) unreadable.push_back({file.fullPath, QString::fromStdString(message)});

    CallWindow([&] {
        if (m_fnProbeResultHook) m_fnProbeResultHook(file.fullPath);
        const int row = RowOfRecord(record);
        if (row < 0) return;  // removed meanwhile, with its record
        qCDebug(lcLoader).noquote() << "listed" << file.fullPath << (probed.invalid != 0 ? "(invalid)" : "");
        record->invalid = probed.invalid;
        record->rate = probed.rate;
        record->channels = probed.channels;
        record->samples = probed.samples;
        record->seconds = probed.seconds;
        m_dTotalSeconds += probed.seconds;
        m_pList->SetCellText(row, kColDuration, QString());
        m_pList->SetCellText(row, kColFrequency, QString());
        m_pList->SetCellText(row, kColChannel, QString());
        if (record->invalid != 0) {
            m_pList->SetCellText(row, kColType, QStringLiteral("Unknown"));
            m_pList->SetCellTextColor(row, kColType, kUnknownTypeColour);
            return;
        }
        m_pList->SetCellText(row, kColDuration, DurationText(record->seconds));
        m_pList->SetCellText(row, kColChannel, ChannelText(record->channels));
        m_pList->SetCellText(row, kColFrequency, FrequencyText(record->rate, record->typeCode));
    });
}

}  // namespace snipwell
