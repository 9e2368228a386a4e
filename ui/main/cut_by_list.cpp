// Cut by List: one file of the list cut where its own chapters, a CUE sheet or a label list
// says.
#include <QFileDialog>
#include <QFileInfo>

#include <memory>
#include <string>
#include <vector>

#include "engine/cut_list.h"
#include "engine/section_plan.h"
#include "engine/task.h"
#include "settings/settings.h"
#include "ui/framework/message_box.h"
#include "ui/framework/report_ctrl.h"
#include "ui/main/list_layout.h"
#include "ui/main/main_window.h"
#include "ui/progress/progress_window.h"

namespace snipwell {
namespace {

// A list file is read by its kind: ".cue" is a CUE sheet, anything else a label list.
CutListResult ReadListFile(const QString& listPath, const std::string& sourcePath) {
    const std::string list = listPath.toStdString();
    if (QFileInfo(listPath).suffix().compare(QStringLiteral("cue"), Qt::CaseInsensitive) == 0)
        return ReadCueSheet(list, sourcePath);
    return ReadLabelList(list);
}

}  // namespace

bool CKerfDlg::RunListOpenDialog(QWidget* owner, const QString& folder, QString& path) {
    QFileDialog dialog(owner, QStringLiteral("Cut by List"), folder);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setNameFilters({QStringLiteral("CUE Sheets and Label Lists (*.cue *.txt)"),
                           QStringLiteral("CUE Sheets (*.cue)"), QStringLiteral("Label Lists (*.txt)"),
                           QStringLiteral("All Files (*)")});
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return false;
    path = dialog.selectedFiles().constFirst();
    return true;
}

void CKerfDlg::OnCutByList() {
    if (g_bListBusy || m_bBusy != 0) return;
    if (m_pList->CountRows(ITEM_SELECTED) != 1) {
        ShowMessageBox(this, QStringLiteral("Please select ONE file!"), MessageButtons::Ok, MessageIcon::Information);
        return;
    }
    const int row = m_pList->FindNextRow(ITEM_SELECTED);
    const FileRecord* record = m_pList->GetRowData(row);
    if (record == nullptr || record->invalid != 0 || record->rate <= 0 || record->channels == 0) return;
    const QString source = FullPath(row);
    const QString name = m_pList->GetCellText(row, kColName);
    const std::string sourcePath = source.toStdString();

    // The file's own chapters, when it has any, are offered first.
    CutListResult read = ReadChapters(sourcePath);
    bool useChapters = false;
    if (read.error.empty()) {
        const int answer = ShowMessageBox(
            this,
            QStringLiteral("\u201C%1\u201D has %2 chapters of its own.\n\nCut it at its chapters? "
                           "(No: choose a CUE sheet or a label list.)")
                .arg(name)
                .arg(read.list.sections.size()),
            MessageButtons::YesNoCancel, MessageIcon::Information);
        if (answer == kAnswerCancel) return;
        useChapters = answer == kAnswerYes;
    } else if (!read.absent) {
        // Chapters that cannot be used are said, not passed over in silence.
        const int answer = ShowMessageBox(
            this,
            QStringLiteral("The chapters of \u201C%1\u201D cannot be used:\n\n%2\n\nChoose a CUE sheet or a label "
                           "list instead?")
                .arg(name, QString::fromStdString(read.error)),
            MessageButtons::YesNo, MessageIcon::Warning);
        if (answer != kAnswerYes) return;
    }
    if (!useChapters) {
        QString listPath;
        const QString folder = QFileInfo(source).absolutePath();
        if (!(m_fnListDialog ? m_fnListDialog : RunListOpenDialog)(this, folder, listPath)) return;
        read = ReadListFile(listPath, sourcePath);
    }

    // Held against the file's length; nothing is cut from a list that is not sound.
    const std::uint64_t frames = static_cast<std::uint64_t>(std::max<std::int64_t>(record->samples, 0)) /
                                 record->channels;
    if (read.error.empty()) read.error = CheckCutList(read.list, static_cast<double>(frames) / record->rate);
    if (!read.error.empty()) {
        ShowMessageBox(this,
                       QStringLiteral("\u201C%1\u201D cannot be cut by this list:\n\n%2")
                           .arg(name, QString::fromStdString(read.error)),
                       MessageButtons::Ok, MessageIcon::Error);
        return;
    }

    // The list may have started loading, or the row vanished, while the question or the file
    // dialog was open.
    if (g_bListBusy || m_bBusy != 0) return;
    RemoveMissingFiles();
    const int now = RowOfRecord(record);
    if (now < 0) return;

    auto progress = std::make_unique<CConvProg>(this);
    CreateFolderTree(g_Settings.DesDir);
    TaskSourceInfo item;
    item.path = sourcePath;
    item.name = name.toStdString();
    item.rate = record->rate;
    item.channels = static_cast<std::int32_t>(record->channels);
    item.samples = static_cast<std::uint64_t>(std::max<std::int64_t>(record->samples, 0));
    CConversionTask task = BuildTask(item, g_Settings.LameChannel, g_Settings.Freq, g_Settings.DesDir, 0, 0);
    task.m_pCutPlan = std::make_shared<const CutPlan>(
        ListCutPlan(read.list, record->rate, static_cast<std::int32_t>(record->channels), frames));
    progress->AddTask(std::move(task));
    RunCut(std::move(progress));
}

}  // namespace snipwell
