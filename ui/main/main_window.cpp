#include "ui/main/main_window.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDropEvent>
#include <QMimeData>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHelpEvent>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QThread>
#include <QToolBar>
#include <QToolButton>
#include <QToolTip>
#include <QUrl>

#include <mpg123.h>

#include "engine/decoder_stage.h"
#include "engine/ring_buffer.h"
#include "engine/task.h"
#include "platform/file_properties.h"
#include "platform/profile_store_qt.h"
#include "settings/settings.h"
#include "ui/framework/control_id.h"
#include "ui/framework/dialog_template.h"
#include "ui/framework/image_list.h"
#include "ui/dialogs/about_dlg.h"
#include "ui/dialogs/option_dlg.h"
#include "ui/dialogs/product_links.h"
#include "ui/dialogs/section_dlg.h"
#include "ui/dialogs/shell_open.h"
#include "ui/progress/progress_window.h"
#include "ui/framework/report_ctrl.h"
#include "ui/main/app_icon.h"
#include "ui/main/file_icons.h"
#include "ui/main/file_list_texts.h"
#include "ui/main/list_layout.h"
#include "ui/main/processing_dlg.h"
#include "ui/main/status_bar.h"

namespace snipwell {

mpg123_handle* g_hProbeDecoder = nullptr;
CKerfDlg* g_pMainDlg = nullptr;
CProcessing* g_dlgProcessing = nullptr;

namespace {

// Accelerator table 155: keys translated into commands wherever the focus is in the window.
struct Accelerator {
    QKeyCombination key;
    int command;
};
const Accelerator kAccelerators[] = {
    {QKeyCombination(Qt::Key_F6), CKerfDlg::ID_ADD_FILES},
    {QKeyCombination(Qt::Key_F3), CKerfDlg::ID_CUT_ALL},
    {QKeyCombination(Qt::ShiftModifier, Qt::Key_F3), CKerfDlg::ID_CUT_SELECTED},
    {QKeyCombination(Qt::ControlModifier, Qt::Key_F3), CKerfDlg::ID_CUT_SECTION},
    {QKeyCombination(Qt::ShiftModifier, Qt::Key_Delete), CKerfDlg::ID_FILE_DELETE},
    {QKeyCombination(Qt::ControlModifier, Qt::Key_O), CKerfDlg::ID_OPTIONS},
    {QKeyCombination(Qt::Key_Delete), CKerfDlg::ID_FILE_REMOVE},
    {QKeyCombination(Qt::ControlModifier, Qt::Key_A), CKerfDlg::ID_SELECT_ALL},
    {QKeyCombination(Qt::Key_F2), CKerfDlg::ID_FILE_RENAME},
};

// A listed file is there when its path names something that is not a folder.
bool IsExistingFile(const QString& path) {
    const QFileInfo file(path);
    return file.exists() && !file.isDir();
}

// The file list in place of the template's list view.
QWidget* CreateFileList(const ControlTemplate& control, QWidget* parent) {
    if (control.id != CKerfDlg::kListId) return nullptr;
    return new CReportCtrl(parent);
}

}  // namespace

CKerfDlg::CKerfDlg(QWidget* parent) : CResizeDlg(kTemplateId, parent, CreateFileList) {
    m_pList = FindControl<CReportCtrl>(this, kListId);
    setWindowIcon(AppIcon());
    for (const Accelerator& accelerator : kAccelerators) {
        auto* action = new QAction(this);
        action->setShortcut(QKeySequence(accelerator.key));
        action->setShortcutContext(Qt::WindowShortcut);
        const int command = accelerator.command;
        connect(action, &QAction::triggered, this, [this, command] { OnCommand(command); });
        addAction(action);
    }
    m_layoutTimer.setSingleShot(true);
    connect(&m_layoutTimer, &QTimer::timeout, this, &CKerfDlg::OnLayoutTimer);
    m_totalsTimer.setSingleShot(true);
    connect(&m_totalsTimer, &QTimer::timeout, this, &CKerfDlg::OnTotalsTimer);
}

CKerfDlg::~CKerfDlg() {
    StopLoaderAndWait();
    m_layoutTimer.stop();
    m_totalsTimer.stop();
    if (m_pList != nullptr) {
        std::vector<FileRecord*> records;
        for (int row = 0; row < m_pList->GetRowCount(); ++row) records.push_back(m_pList->GetRowData(row));
        m_pList->DeleteRows(ITEM_ALL);
        for (FileRecord* record : records) delete record;
    }
    ReleaseBuffers();
    ReleaseTaskbar();
    ReleaseDecoders();
    if (m_pSettingsSink) SetSettingsMessageSink(nullptr);
    if (g_dlgProcessing == m_pProcessing.get()) g_dlgProcessing = nullptr;
    if (g_pMainDlg == this) g_pMainDlg = nullptr;
}

// ---------------------------------------------------------------------------------------------
// Start-up

bool CKerfDlg::OnInitDialog() {
    CResizeDlg::OnInitDialog();
    setWindowIcon(AppIcon());

    // The loading window, hidden until loading takes long enough to show it.
    if (!m_pProcessing) {
        m_pProcessing = std::make_unique<CProcessing>(this);
        m_pProcessing->SetCancelHandler([this] { CancelLoading(); });
    }
    m_pProcessing->hide();
    g_dlgProcessing = m_pProcessing.get();
    g_pMainDlg = this;
    m_bClosing = 0;

    // The settings file: created empty on the first run, read on every later one.
    if (!m_pSettingsSink) m_pSettingsSink = std::make_unique<MessageBoxSink>(this);
    SetSettingsMessageSink(m_pSettingsSink.get());
    OpenSettingsStore(g_Settings);

    InitDecoders();

    // The taskbar progress (nothing where the desktop offers no such service).
    if (g_pTaskbarList == nullptr) {
        m_pTaskbar = CreateTaskbarProgress();
        g_pTaskbarList = m_pTaskbar.get();
    }

    if (!CreateStatusBar()) {
        ShowMessageBox(this, QStringLiteral("Failed to create status bar!"));
        return true;
    }
    if (!CreateToolBar()) {
        ShowMessageBox(this, QStringLiteral("Failed to create toolbar!"));
        return true;
    }
    m_bBusy = 0;

    AddLayoutControl(kListId, kModeStretch, kModeStretch, kModeStretch, kModeStretch, 0, -1, -1, -1, -1);
    AddLayoutControl(kStatusBarId, kModeStretch, kModeStretch, kModeMove, kModeMove);

    CReportCtrl& list = *m_pList;
    list.SetNotifyWindow(this);
    connect(list.selectionModel(), &QItemSelectionModel::selectionChanged, this, &CKerfDlg::OnListItemChanged);
    list.ApplyExplorerTheme();
    // Info tips: a cell too narrow for its text shows the whole text when hovered.
    list.viewport()->installEventFilter(this);
    // Files and folders dropped from a file manager are added (see OnDrop).
    list.viewport()->setAcceptDrops(true);

    InsertFileListColumns(list, AppProfile());
    m_pNameFill = new NameColumnFill(list);
    m_pIcons = std::make_unique<FileIconCache>();
    list.SetSmallImageList(m_pIcons->ImageList());
    m_imgSortArrows = CImageList::SortImages();
    list.SetHeaderImageList(m_imgSortArrows);
    list.EnableHeaderSorting(true);
    RestoreSortKeys(list, AppProfile());
    list.EnableCellEditing(true);
    list.AddEditableColumn(kColName);
    list.SetShowEmptyHint(true);

    m_dTotalMB = 0;
    m_dTotalSeconds = 0;
    m_nFileCount = 0;
    LayoutBars();

    // The first run opens maximised; later runs where the window was left.
    SetPlacementEntry(PlacementKey());
    try {
        if (!PlacementStore().RestorePlacement(this, PlacementKey()))
            setWindowState(windowState() | Qt::WindowMaximized);
    } catch (...) {
        PlacementStore().ApplyDefaultPlacement(this);
    }

    if (g_pDecodedBuffer == nullptr && g_pProcessedBuffer == nullptr) {
        g_pDecodedBuffer = new SampleBuffer(kSampleBufferSlots);
        g_pProcessedBuffer = new SampleBuffer(kSampleBufferSlots);
        m_bOwnsBuffers = true;
    }

    UpdateEncoderPane();
    m_layoutTimer.start(kLayoutTimerMs);
    return true;
}

void CKerfDlg::InitDecoders() {
    int error = mpg123_init();
    if (error == MPG123_OK) {
        m_bDecodersUp = true;
        if (g_hProbeDecoder == nullptr) g_hProbeDecoder = mpg123_new(nullptr, &error);
        // The second handle serves every cutting task.
        if (error == MPG123_OK && !EnsureCutDecoder()) error = MPG123_OUT_OF_MEM;
    }
    if (error != MPG123_OK || g_hProbeDecoder == nullptr) {
        const char* text = g_hProbeDecoder != nullptr ? mpg123_strerror(g_hProbeDecoder)
                                                      : mpg123_plain_strerror(error);
        ShowMessageBox(this, QStringLiteral("Trouble with mpg123: ") + QString::fromLocal8Bit(text),
                       MessageButtons::Ok, MessageIcon::Error, QStringLiteral("Fatal Error"));
    }
}

bool CKerfDlg::CreateStatusBar() {
    if (m_pStatusBar == nullptr) {
        m_pStatusBar = new CStatusBar(this);
        SetControlId(m_pStatusBar, kStatusBarId);
    }
    m_pStatusBar->SetParts({25, 50, -1});
    m_pStatusBar->setGeometry(0, height() - CStatusBar::kHeight, width(), CStatusBar::kHeight);
    m_pStatusBar->show();
    return true;
}

bool CKerfDlg::CreateToolBar() {
    if (m_pReBar == nullptr) {
        m_pReBar = new QWidget(this);
        SetControlId(m_pReBar, kReBarId);
        auto* band = new QHBoxLayout(m_pReBar);
        band->setContentsMargins(2, 2, 2, 2);
        m_pToolBar = new QToolBar(m_pReBar);
        SetControlId(m_pToolBar, kToolBarId);
        m_pToolBar->setMovable(false);
        m_pToolBar->setFloatable(false);
        m_pToolBar->setIconSize(QSize(48, 48));
        m_pToolBar->setToolButtonStyle(Qt::ToolButtonIconOnly);
        m_pToolBar->setMinimumHeight(m_pToolBar->iconSize().height() + 8);
        band->addWidget(m_pToolBar);
        // The five buttons with their icon resources; each shows its command's string as the
        // tooltip. A band too narrow for all of them shows a chevron with the rest.
        struct Button {
            int command;
            int icon;
        };
        static constexpr Button kButtons[] = {
            {ID_ADD_FILES, 160}, {ID_CUT_ALL, 128}, {ID_OPTIONS, 169}, {ID_COMPANION, 166}, {ID_ABOUT, 159},
        };
        for (const Button& button : kButtons) {
            const QString tip = LoadResourceString(button.command).value_or(QString());
            QAction* action = m_pToolBar->addAction(ResourceIcon(button.icon), tip);
            action->setToolTip(tip);
            action->setData(button.command);
            const int command = button.command;
            connect(action, &QAction::triggered, this, [this, command] { OnCommand(command); });
            if (QWidget* widget = m_pToolBar->widgetForAction(action)) SetControlId(widget, command);
            if (command == ID_CUT_ALL) AddCutMenu(action);
        }
    }
    m_pReBar->setGeometry(0, 0, width(), m_pReBar->sizeHint().height());
    m_pReBar->show();
    // The list starts below the bar (the template leaves room for it, but buttons drawn with
    // the desktop's style may be taller).
    if (m_pList != nullptr && m_pList->y() < m_pReBar->height()) {
        QRect rect = m_pList->geometry();
        rect.setTop(m_pReBar->height());
        m_pList->setGeometry(rect);
    }
    return true;
}

void CKerfDlg::AddCutMenu(QAction* cutAll) {
    // The Cut All button opens, from its arrow, every way to cut.
    auto* menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("menu_cut"));
    struct Item {
        const char* text;
        int command;
    };
    static constexpr Item kItems[] = {
        {"Cut All\tF3", ID_CUT_ALL},
        {"Cut Selected\tShift+F3", ID_CUT_SELECTED},
        {"Cut Section\tCtrl+F3", ID_CUT_SECTION},
        {"Cut by List...", ID_CUT_BY_LIST},
    };
    for (const Item& item : kItems) {
        QAction* action = menu->addAction(QString::fromLatin1(item.text));
        action->setData(item.command);
        const int command = item.command;
        connect(action, &QAction::triggered, this, [this, command] { OnCommand(command); });
    }
    if (auto* button = qobject_cast<QToolButton*>(m_pToolBar->widgetForAction(cutAll))) {
        button->setMenu(menu);
        button->setPopupMode(QToolButton::MenuButtonPopup);
    }
}

// ---------------------------------------------------------------------------------------------
// Layout, painting, keys

void CKerfDlg::LayoutBars() {
    if (m_pStatusBar == nullptr) return;
    const int clientWidth = width();
    const int clientHeight = height();
    if (m_pReBar != nullptr)
        m_pReBar->setGeometry(m_pReBar->x(), m_pReBar->y(), std::max(0, clientWidth - m_pReBar->x()),
                              m_pReBar->height());
    m_pStatusBar->setGeometry(0, clientHeight - CStatusBar::kHeight, clientWidth, CStatusBar::kHeight);
    const int barWidth = m_pStatusBar->width();
    m_pStatusBar->SetParts({static_cast<int>(barWidth * 0.25), static_cast<int>(barWidth * 0.5), -1});
    m_pStatusBar->SetGripVisible(!isMaximized() && !isFullScreen());
    if (m_pReBar != nullptr) m_pReBar->update();
    if (m_pToolBar != nullptr) m_pToolBar->update();
    m_pList->update();
}

void CKerfDlg::OnSize(SizeType type) {
    CResizeDlg::OnSize(type);
    LayoutBars();
}

void CKerfDlg::paintEvent(QPaintEvent* event) {
    if (m_bFirstPaint) {
        m_bFirstPaint = false;
        LayoutBars();
    }
    CResizeDlg::paintEvent(event);
}

void CKerfDlg::keyPressEvent(QKeyEvent* event) {
    // Escape and Enter never end the main window.
    switch (event->key()) {
        case Qt::Key_Escape:
        case Qt::Key_Return:
        case Qt::Key_Enter:
            event->accept();
            return;
        default:
            CResizeDlg::keyPressEvent(event);
    }
}

void CKerfDlg::OnLayoutTimer() { LayoutBars(); }

// ---------------------------------------------------------------------------------------------
// Messages and commands

bool CKerfDlg::event(QEvent* event) {
    switch (static_cast<int>(event->type())) {
        case WM_REPORT_SORTED: {
            const auto* sorted = static_cast<ReportSortedEvent*>(event);
            OnReportSorted(sorted->column(), sorted->ascending());
            return true;
        }
        case WM_REPORT_CELLEDITED: {
            const auto* edited = static_cast<ReportCellEditedEvent*>(event);
            OnReportCellEdited(edited->row(), edited->column());
            return true;
        }
        default:
            return CResizeDlg::event(event);
    }
}

bool CKerfDlg::eventFilter(QObject* watched, QEvent* event) {
    if (m_pList != nullptr && watched == m_pList->viewport()) {
        switch (event->type()) {
            case QEvent::ToolTip: {
                const auto* help = static_cast<QHelpEvent*>(event);
                if (!ShowCellTip(help->pos(), help->globalPos())) QToolTip::hideText();
                return true;
            }
            case QEvent::ContextMenu: {
                const auto* menu = static_cast<QContextMenuEvent*>(event);
                ShowListMenu(menu->pos(), menu->globalPos());
                return true;
            }
            case QEvent::DragEnter:
            case QEvent::DragMove: {
                auto* drag = static_cast<QDropEvent*>(event);
                if (AcceptsDrop(drag->mimeData())) {
                    // Always a copy: a file manager must never delete a "moved" file.
                    drag->setDropAction(Qt::CopyAction);
                    drag->accept();
                } else {
                    drag->ignore();
                }
                return true;
            }
            case QEvent::Drop:
                OnDrop(static_cast<QDropEvent*>(event));
                return true;
            case QEvent::MouseButtonDblClick:
                if (static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton &&
                    m_pList->FindNextRow(ITEM_SELECTED) >= 0) {
                    OnListDoubleClick();
                    return true;
                }
                break;
            default:
                break;
        }
    }
    return CResizeDlg::eventFilter(watched, event);
}

namespace {

QStringList LocalPaths(const QMimeData* data) {
    QStringList paths;
    if (data == nullptr || !data->hasUrls()) return paths;
    for (const QUrl& url : data->urls())
        if (url.isLocalFile() && !url.toLocalFile().isEmpty()) paths.append(url.toLocalFile());
    return paths;
}

}  // namespace

bool CKerfDlg::AcceptsDrop(const QMimeData* data) const {
    return !m_bCutting && m_bClosing == 0 && !LocalPaths(data).isEmpty();
}

void CKerfDlg::OnDrop(QDropEvent* event) {
    // Refused quietly while a cut runs, as the toolbar is.
    if (!AcceptsDrop(event->mimeData())) {
        event->ignore();
        return;
    }
    event->setDropAction(Qt::CopyAction);
    event->accept();
    AddPaths(LocalPaths(event->mimeData()), event->modifiers().testFlag(Qt::ControlModifier));
}

void CKerfDlg::ShowListMenu(const QPoint& viewportPos, const QPoint& globalPos) {
    // Only a click on a row has a menu.
    if (!m_pList->indexAt(viewportPos).isValid()) return;
    QMenu menu(this);
    menu.setObjectName(QStringLiteral("menu_143"));
    struct Item {
        const char* text;
        int command;
    };
    static constexpr Item kItems[] = {
        {"Cut Selected\tShift+F3", ID_CUT_SELECTED},
        {"Cut Section\tCtrl+F3", ID_CUT_SECTION},
        {"Cut by List...", ID_CUT_BY_LIST},
        {"Open", ID_FILE_OPEN},
        {"Properties", ID_FILE_PROPERTIES},
    };
    for (const Item& item : kItems) {
        QAction* action = menu.addAction(QString::fromLatin1(item.text));
        action->setData(item.command);
        if (item.command == ID_CUT_SELECTED) menu.setDefaultAction(action);
    }
    const QAction* chosen = menu.exec(globalPos);
    if (chosen != nullptr) OnCommand(chosen->data().toInt());
}

void CKerfDlg::OnListDoubleClick() {
    // The first click of the pair may have started editing the name: the double-click means
    // the cut, not a rename.
    m_pList->FinishCellEdit(false);
    OnCutSelected();
}

bool CKerfDlg::ShowCellTip(const QPoint& viewportPos, const QPoint& globalPos) {
    const QModelIndex index = m_pList->indexAt(viewportPos);
    if (!index.isValid()) return false;
    const QString text = m_pList->GetCellText(index.row(), index.column());
    const QRect cell = m_pList->visualRect(index);
    // What the cell needs: its text, its image in the first column, and the margins.
    int needed = m_pList->fontMetrics().horizontalAdvance(text) + 8;
    if (index.column() == 0) needed += m_pList->iconSize().width() + 4;
    if (text.isEmpty() || needed <= cell.width()) return false;
    QToolTip::showText(globalPos, text, m_pList->viewport(), cell);
    return true;
}

void CKerfDlg::OnCommand(int id) {
    // A name being edited is dropped before anything else happens (F2 goes on editing it): a
    // command must never commit half a name, and no window may open over the editor.
    if (id != ID_FILE_RENAME) m_pList->FinishCellEdit(false);
    switch (id) {
        case ID_ADD_FILES: OnAddFiles(); break;
        case ID_FILE_OPEN: OnOpen(); break;
        case ID_FILE_PROPERTIES: OnProperties(); break;
        case ID_FILE_REMOVE: OnRemove(); break;
        case ID_SELECT_ALL: OnSelectAll(); break;
        case ID_FILE_RENAME: OnRename(); break;
        case ID_OPTIONS: OnOptions(); break;
        case ID_ABOUT: OnAbout(); break;
        case ID_COMPANION: OnCompanion(); break;
        case ID_CUT_ALL: OnCutAll(); break;
        case ID_CUT_SELECTED: OnCutSelected(); break;
        case ID_CUT_SECTION: OnCutSection(); break;
        case ID_CUT_BY_LIST: OnCutByList(); break;
        case ID_EXIT:
            // As a posted close: it arrives after whatever runs now.
            QMetaObject::invokeMethod(this, [this] { OnClose(); }, Qt::QueuedConnection);
            break;
        default: break;
    }
}

void CKerfDlg::OnOptions() {
    COption dialog(this);
    // Reset changes the settings while the dialog is still open.
    connect(&dialog, &COption::settingsReset, this, &CKerfDlg::UpdateEncoderPane);
    dialog.exec();
    UpdateEncoderPane();
}

void CKerfDlg::OnAbout() {
    CAboutDlg dialog(this);
    dialog.exec();
}

void CKerfDlg::OnCompanion() { ShellOpenOrWarn(this, QUrl(QString::fromUtf8(kCompanionUrl))); }

void CKerfDlg::SetHeaderSortImages(int column, bool ascending) {
    for (int c = 0; c < m_pList->GetColumnCount(); ++c)
        m_pList->SetHeaderSortImage(c, c != column ? 0 : (ascending ? 1 : 2), false);
}

void CKerfDlg::OnReportSorted(int column, bool ascending) { SetHeaderSortImages(column, ascending); }

namespace {

// Why newName cannot replace oldName in folder, or "" once the file is renamed. A name is one
// file name with something before its extension: "song.mp3" edited to ".mp3" would hide the
// file. Renaming never replaces another file.
QString RenameFile(const QString& folder, const QString& oldName, const QString& newName) {
    const qsizetype dot = newName.lastIndexOf(u'.');
    if (newName.trimmed().isEmpty()) return QStringLiteral("the name is empty");
    if (dot >= 0 && newName.left(dot).trimmed().isEmpty()) return QStringLiteral("there is no name before the extension");
    if (newName == u"." || newName == u"..") return QStringLiteral("\"%1\" is no file name").arg(newName);
    for (const QChar separator : {QChar(u'/'), QDir::separator()})
        if (newName.contains(separator)) return QStringLiteral("a name cannot contain \"%1\"").arg(separator);
    if (newName.contains(QChar(0))) return QStringLiteral("a name cannot contain a NUL character");
    QFile file(folder + oldName);
    if (file.rename(folder + newName)) return {};
    return file.errorString();
}

}  // namespace

void CKerfDlg::OnReportCellEdited(int row, int column) {
    if (column != kColName) return;
    const QString folder = m_pList->GetCellText(row, kColPath);
    const QString newName = m_pList->GetCellText(row, kColName);
    const QString oldName = m_pList->GetEditStartText();
    const QString problem = RenameFile(folder, oldName, newName);
    if (problem.isEmpty()) return;
    // The old name goes back before the message box: the box runs its own event loop, in
    // which the loader may add and sort rows, and they must sort by the names on disk.
    m_pList->SetCellText(row, kColName, oldName);
    ShowMessageBox(this, QStringLiteral("Fail to Rename File!\n\nCannot rename \"%1\" to \"%2\": %3.")
                             .arg(oldName, newName, problem));
}

void CKerfDlg::OnRename() {
    const int row = m_pList->FindNextRow(ITEM_SELECTED);
    if (row < 0) return;
    m_pList->BeginCellEdit(row, kColName);
}

int CKerfDlg::RowOfRecord(const FileRecord* record) const {
    const int count = m_pList->GetRowCount();
    // Mostly the row just added, at the end; after a sort or a removal anywhere.
    if (count > 0 && m_pList->GetRowData(count - 1) == record) return count - 1;
    for (int row = 0; row < count; ++row)
        if (m_pList->GetRowData(row) == record) return row;
    return -1;
}

void CKerfDlg::RemoveRow(int row) {
    FileRecord* record = m_pList->GetRowData(row);
    m_nFileCount -= 1;
    if (record != nullptr) {
        m_dTotalMB -= record->sizeMB;
        m_dTotalSeconds -= record->seconds;
    }
    m_pList->DeleteRow(row, false);
    delete record;
}

QString CKerfDlg::FullPath(int row) const {
    return m_pList->GetCellText(row, kColPath) + m_pList->GetCellText(row, kColName);
}

void CKerfDlg::OnOpen() {
    const int row = m_pList->FindNextRow(ITEM_SELECTED);
    if (row < 0) return;
    const QString path = FullPath(row);
    if (IsExistingFile(path)) {
        ShellOpenOrWarn(this, QUrl::fromLocalFile(path));
        return;
    }
    if (ShowMessageBox(this, QStringLiteral("File NOT Found!  Remove It from the List?"), MessageButtons::YesNo,
                       MessageIcon::Warning) != kAnswerYes)
        return;
    m_bBusy = 1;
    RemoveRow(row);
    m_bBusy = 0;
    UpdateTotalsPane();
}

void CKerfDlg::OnProperties() {
    const int row = m_pList->FindNextRow(ITEM_SELECTED);
    if (row < 0) return;
    // Told as Open tells a missing application: at once when the request cannot be sent,
    // later when no file manager takes it.
    const auto tell = [this] {
        ShowMessageBox(this, QStringLiteral("No file manager could show the properties of the file."),
                       MessageButtons::Ok, MessageIcon::Warning);
    };
    if (!ShowFileProperties(FullPath(row), this, tell)) tell();
}

void CKerfDlg::RemoveRows(const std::vector<char>& marks) {
    // One pass over the rows, however many go: their totals, the rows, then their records.
    std::vector<FileRecord*> records;
    const int count = std::min(m_pList->GetRowCount(), static_cast<int>(marks.size()));
    for (int row = 0; row < count; ++row) {
        if (!marks[static_cast<size_t>(row)]) continue;
        FileRecord* record = m_pList->GetRowData(row);
        m_nFileCount -= 1;
        if (record != nullptr) {
            m_dTotalMB -= record->sizeMB;
            m_dTotalSeconds -= record->seconds;
            records.push_back(record);
        }
    }
    m_pList->DeleteMarkedRows(marks);
    for (FileRecord* record : records) delete record;
}

void CKerfDlg::RemoveMissingFiles() {
    m_bBusy = 1;
    m_pList->SetRedraw(false);
    std::vector<char> missing(static_cast<size_t>(m_pList->GetRowCount()), 0);
    for (int row = 0; row < m_pList->GetRowCount(); ++row)
        missing[static_cast<size_t>(row)] = IsExistingFile(FullPath(row)) ? 0 : 1;
    RemoveRows(missing);
    UpdateTotalsPane();
    m_pList->SetRedraw(true);
    m_bBusy = 0;
}

// ---------------------------------------------------------------------------------------------
// Cutting

void CKerfDlg::OnCutAll() { CutFiles(false, 0, 0); }

void CKerfDlg::OnCutSelected() { CutFiles(true, 0, 0); }

void CKerfDlg::OnCutSection() {
    if (g_bListBusy || m_bBusy != 0) return;
    if (m_pList->CountRows(ITEM_SELECTED) != 1) {
        ShowMessageBox(this, QStringLiteral("Please select ONE file!"), MessageButtons::Ok, MessageIcon::Information);
        return;
    }
    const int row = m_pList->FindNextRow(ITEM_SELECTED);
    const FileRecord* record = m_pList->GetRowData(row);
    if (record == nullptr || record->invalid != 0) return;

    CSection dialog(this);
    dialog.m_nLengthSec = static_cast<std::uint32_t>(record->seconds);
    dialog.m_strFilePath = FullPath(row);
    if (dialog.exec() != QDialog::Accepted) return;

    // Source samples of all channels per second; positions and lengths are 64-bit counts, so
    // a section anywhere in a file of any length the dialog can show is cut exactly.
    const std::uint64_t perSecond = static_cast<std::uint64_t>(record->rate) * record->channels;
    if (perSecond == 0) return;
    CutFiles(true, static_cast<std::int64_t>(perSecond * dialog.m_nLengthSec),
             perSecond * dialog.m_nStartSec);
}

void CKerfDlg::CutFiles(bool selectedOnly, std::int64_t sectionSamples, std::uint64_t startSample) {
    if (g_bListBusy || m_bBusy != 0) return;
    RemoveMissingFiles();
    if (!selectedOnly && m_pList->GetRowCount() == 0) return;

    auto progress = std::make_unique<CConvProg>(this);
    // Missing folders are made now; one that cannot be made is reported by each task's log.
    CreateFolderTree(g_Settings.DesDir);
    for (int row = 0; row < m_pList->GetRowCount(); ++row) {
        if (selectedOnly && (m_pList->GetRowStates(row) & ITEM_SELECTED) == 0) continue;
        const FileRecord* record = m_pList->GetRowData(row);
        if (record == nullptr || record->invalid != 0) continue;
        TaskSourceInfo item;
        item.path = FullPath(row).toStdString();
        item.name = m_pList->GetCellText(row, kColName).toStdString();
        item.rate = record->rate;
        item.channels = static_cast<std::int32_t>(record->channels);
        item.samples = static_cast<std::uint64_t>(std::max<std::int64_t>(record->samples, 0));
        progress->AddTask(BuildTask(item, g_Settings.LameChannel, g_Settings.Freq, g_Settings.DesDir,
                                    startSample, sectionSamples));
    }
    RunCut(std::move(progress));
}

void CKerfDlg::RunCut(std::unique_ptr<CConvProg> progress) {
    if (progress->Run().m_arrTasks.empty()) return;
    // Files given meanwhile (a later start) wait until the progress window has closed.
    m_bCutting = true;
    struct CutEnd {
        CKerfDlg* dlg;
        ~CutEnd() {
            dlg->m_bCutting = false;
            QMetaObject::invokeMethod(dlg, [d = dlg] { d->StartPendingLoad(); }, Qt::QueuedConnection);
        }
    } cutEnd{this};
    m_pRunningProgress = progress.get();
    if (m_fnProgressRunner)
        m_fnProgressRunner(*progress);
    else
        progress->exec();
    m_pRunningProgress = nullptr;
    progress.reset();
    // The session ended during the run: the close comes now that the run's threads are gone.
    if (m_bEndSession) QMetaObject::invokeMethod(this, [this] { OnClose(); }, Qt::QueuedConnection);
}

void CKerfDlg::OnRemove() {
    m_bBusy = 1;
    m_pList->SetRedraw(false);
    std::vector<char> selected(static_cast<size_t>(m_pList->GetRowCount()), 0);
    for (int row = m_pList->FindNextRow(ITEM_SELECTED); row >= 0; row = m_pList->FindNextRow(ITEM_SELECTED, row))
        selected[static_cast<size_t>(row)] = 1;
    RemoveRows(selected);
    UpdateTotalsPane();
    m_pList->SetRedraw(true);
    m_bBusy = 0;
}

void CKerfDlg::OnSelectAll() {
    m_bBusy = 1;
    m_pList->ApplyRowStates(ITEM_ALL, ITEM_SELECTED);
    m_bBusy = 0;
    UpdateSelectionPane();
}

// ---------------------------------------------------------------------------------------------
// Status bar

void CKerfDlg::UpdateTotalsPane() {
    const QString text = TotalsText(m_nFileCount, m_dTotalMB, m_dTotalSeconds);
    m_pStatusBar->SetPaneText(0, text);
    m_pStatusBar->SetTipText(0, text);
    m_pList->ColourRows(false);
    UpdateSelectionPane();
}

void CKerfDlg::UpdateSelectionPane() {
    int count = 0;
    double megabytes = 0;
    double seconds = 0;
    for (int row = m_pList->FindNextRow(ITEM_SELECTED); row >= 0; row = m_pList->FindNextRow(ITEM_SELECTED, row)) {
        ++count;
        if (const FileRecord* record = m_pList->GetRowData(row)) {
            megabytes += record->sizeMB;
            seconds += record->seconds;
        }
    }
    m_pStatusBar->SetPaneText(1, SelectionText(count, megabytes, seconds));
}

void CKerfDlg::UpdateEncoderPane() {
    if (m_pStatusBar == nullptr) return;
    const QString text = QStringLiteral("  ") + EncoderSummary(g_Settings);
    m_pStatusBar->SetPaneText(2, text);
    m_pStatusBar->SetTipText(2, text);
}

void CKerfDlg::OnListItemChanged() {
    if (g_bListBusy || m_bBusy != 0) return;
    UpdateSelectionPane();
}

void CKerfDlg::OnTotalsTimer() {
    const QString text = TotalsText(m_nFileCount, m_dTotalMB, m_dTotalSeconds);
    m_pStatusBar->SetPaneText(0, text);
    m_pStatusBar->SetTipText(0, text);
    m_pStatusBar->update();
}

// ---------------------------------------------------------------------------------------------
// Shutdown

void CKerfDlg::closeEvent(QCloseEvent* event) {
    event->ignore();
    // While files load, the window's close box is off; a close asked by the program itself
    // (Exit) still goes through.
    if (event->spontaneous() && !m_bCloseEnabled) return;
    OnClose();
}

void CKerfDlg::OnClose() {
    if (m_bClosing != 0) return;
    m_bClosing = 1;
    m_bBusy = 1;
    if (m_pLoaderThread) {
        // The loader ends its current file and winds its loading down first.
        m_pLoaderThread->stop = true;
        m_bCloseAfterLoader = true;
        return;
    }
    FinishClose();
}

void CKerfDlg::SaveState() {
    SaveSettings(g_Settings);
    PlacementStore().SavePlacement(this, PlacementKey());
    SaveFileListLayout(*m_pList, AppProfile(), m_pNameFill);
}

void CKerfDlg::EndSession() {
    if (m_bClosing != 0) return;
    m_bEndSession = true;
    // A cut in progress is cancelled without the question; the close follows once its window
    // has ended (CutFiles), since the run's threads use the buffers the close releases.
    if (m_pRunningProgress != nullptr) {
        m_pRunningProgress->StopAndClose();
        return;
    }
    // Any other window open over this one (a dialog, a message box, the file-open dialog)
    // is dismissed as Cancel would: its answer changes nothing.
    const QWidgetList windows = QApplication::topLevelWidgets();
    for (QWidget* window : windows) {
        if (window == this || !window->isVisible() || !window->isModal()) continue;
        if (auto* dialog = qobject_cast<QDialog*>(window))
            dialog->reject();
        else
            window->close();
    }
    QMetaObject::invokeMethod(this, [this] { OnClose(); }, Qt::QueuedConnection);
}

void CKerfDlg::FinishClose() {
    m_bBusy = 1;
    ReleaseBuffers();
    SaveState();
    m_pLoadingIndicator = nullptr;
    ReleaseTaskbar();
    ReleaseDecoders();
    // Saved once: the window's end saves nothing more.
    SetPlacementEntry(QString());
    m_nExitCode = 1;
    done(IDOK);
}

void CKerfDlg::ReleaseTaskbar() {
    if (!m_pTaskbar) return;
    if (g_pTaskbarList == m_pTaskbar.get()) g_pTaskbarList = nullptr;
    m_pTaskbar.reset();
}

void CKerfDlg::ReleaseBuffers() {
    if (!m_bOwnsBuffers) return;
    delete g_pDecodedBuffer;
    g_pDecodedBuffer = nullptr;
    delete g_pProcessedBuffer;
    g_pProcessedBuffer = nullptr;
    m_bOwnsBuffers = false;
}

void CKerfDlg::ReleaseDecoders() {
    if (!m_bDecodersUp) return;
    if (g_hProbeDecoder != nullptr) mpg123_delete(g_hProbeDecoder);
    g_hProbeDecoder = nullptr;
    ReleaseCutDecoder();
    mpg123_exit();
    m_bDecodersUp = false;
}

}  // namespace snipwell
