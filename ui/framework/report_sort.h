#pragma once

#include <memory>
#include <vector>

#include "ui/framework/report_model.h"

namespace snipwell {

// Columns of the file list that compare by a number of the row's FileRecord rather than by
// their text.
constexpr int kSizeColumn = 3;       // sizeMB
constexpr int kFrequencyColumn = 6;  // rate
constexpr int kChannelColumn = 7;    // channels

// Orders rows first..last by the sort keys, primary first: a quicksort (Hoare partition,
// middle pivot; not stable) comparing rows where they stand. Returns the row indices in
// their new order. Ties in one key are broken by the next keys, all in the primary key's
// direction. Text columns compare as UTF-8 byte strings (case-sensitive, shorter prefix
// first). Needs first <= last inside rows and at least one key.
std::vector<int> SortRowOrder(const std::vector<ReportRow>& rows, int first, int last,
                              const std::vector<ColumnSortInfo>& keys);

// The same sort, keeping its working memory from one sort to the next, so that sorting a long
// list again does not pay for fresh memory every time. The order returned lives until the
// next Sort.
class RowSorter {
public:
    RowSorter();
    ~RowSorter();
    const std::vector<int>& Sort(const std::vector<ReportRow>& rows, int first, int last,
                                 const std::vector<ColumnSortInfo>& keys);

private:
    struct Buffers;
    std::unique_ptr<Buffers> m_pBuffers;
};

}  // namespace snipwell
