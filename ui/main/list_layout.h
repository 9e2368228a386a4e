#pragma once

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

// Inserts the eight columns, each with its saved width when "Column" holds all eight
// entries (else the default widths), and hides the columns saved as hidden.
void InsertFileListColumns(CReportCtrl& list, const ProfileStore& profile);
// Appends the saved sort keys, in their order, to the list's keys; Name ascending when none
// is saved.
void RestoreSortKeys(CReportCtrl& list, const ProfileStore& profile);
// Writes "Column" (shown flag and width of every column) and "SortEx" (the sort keys).
// A write that fails is not reported.
void SaveFileListLayout(const CReportCtrl& list, ProfileStore& profile);

}  // namespace snipwell
