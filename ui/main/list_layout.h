#pragma once

#include <QObject>

#include <array>

#include "ui/framework/report_types.h"

namespace snipwell {

class CReportCtrl;
class ProfileStore;

// The file list's columns and the look of the list that is kept between runs: which columns
// show, their widths and the sort keys, in section "FileList" of the user profile.

struct FileListColumn {
    const char16_t* title;
    int format;
    int width;  // default width in pixels
};
inline constexpr int kFileListColumnCount = 8;
inline constexpr std::array<FileListColumn, kFileListColumnCount> kFileListColumns = {{
    {u"Name", kFormatLeft, 150},
    {u"Path", kFormatLeft, 150},
    {u"Type", kFormatRight, 65},
    {u"Size(MB)", kFormatRight, 85},
    {u"Last Modified", kFormatRight, 120},
    {u"Duration", kFormatRight, 88},
    {u"Frequency", kFormatRight, 96},
    {u"Channel", kFormatRight, 88},
}};
enum FileListColumnIndex : int {
    kColName = 0,
    kColPath = 1,
    kColType = 2,
    kColSize = 3,
    kColModified = 4,
    kColDuration = 5,
    kColFrequency = 6,
    kColChannel = 7,
};

// A column's width when none is saved: the table's, and for Last Modified at least what a
// date and time in the list's font needs, so that a first start shows them whole.
int DefaultColumnWidth(const CReportCtrl& list, int column);
// Inserts the eight columns, each with its saved width when "Column" holds all eight
// entries (else the default widths), and hides the columns saved as hidden.
void InsertFileListColumns(CReportCtrl& list, const ProfileStore& profile);
// Appends the saved sort keys, in their order, to the list's keys; Name ascending when none
// is saved.
void RestoreSortKeys(CReportCtrl& list, const ProfileStore& profile);
class NameColumnFill;
// Writes "Column" (shown flag and width of every column) and "SortEx" (the sort keys).
// With a fill, the Name column's width is its own width, not the room it took. A write that
// fails is not reported.
void SaveFileListLayout(const CReportCtrl& list, ProfileStore& profile,
                        const NameColumnFill* fill = nullptr);

// Lets the Name column take the room the shown columns leave at the list's right, so that
// the columns fill a wide (maximised) window; the room goes back when the list narrows or
// another column widens. The column never gets narrower than its own width: the width it
// had when the fill began (the default or the saved one), or the one the user drags it to.
// That own width is what a later start begins with. Owned by the list.
class NameColumnFill : public QObject {
public:
    explicit NameColumnFill(CReportCtrl& list);
    int OwnWidth() const { return m_nOwnWidth; }
    // Fits the Name column to the list's present width.
    void Apply();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    CReportCtrl& m_list;
    int m_nOwnWidth;
    bool m_bApplying = false;
};

}  // namespace snipwell
