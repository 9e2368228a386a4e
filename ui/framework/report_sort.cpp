#include "ui/framework/report_sort.h"

#include <string>
#include <string_view>
#include <utility>

namespace snipwell {

namespace {

template <typename T>
int Order(T a, T b) {
    // Unordered values (not a number) count as equal.
    if (a < b) return -1;
    if (b < a) return 1;
    return 0;
}

// Compares rows by the keys. Text keys are converted to UTF-8 once per sort, not per
// comparison.
class RowComparer {
public:
    RowComparer(const std::vector<ReportRow>& rows, int first, int last, const std::vector<ColumnSortInfo>& keys)
        : m_rows(rows), m_first(first), m_keys(keys), m_texts(keys.size()) {
        for (size_t k = 0; k < keys.size(); ++k) {
            const int column = keys[k].column;
            if (IsNumeric(column)) continue;
            std::vector<std::string>& texts = m_texts[k];
            texts.reserve(static_cast<size_t>(last - first + 1));
            for (int r = first; r <= last; ++r) {
                const std::vector<ReportCell>& cells = rows[static_cast<size_t>(r)].cells;
                texts.push_back(column >= 0 && static_cast<size_t>(column) < cells.size()
                                    ? cells[static_cast<size_t>(column)].text.toStdString()
                                    : std::string());
            }
        }
    }

    // -1, 0 or +1 for row1 below, equal to or above row2 under every key from position 0.
    int Compare(int row1, int row2) const {
        for (size_t k = 0; k < m_keys.size(); ++k) {
            const int result = CompareBy(k, row1, row2);
            if (result != 0) return result;
        }
        return 0;
    }

private:
    static bool IsNumeric(int column) {
        return column == kSizeColumn || column == kFrequencyColumn || column == kChannelColumn;
    }

    const FileRecord& RecordOf(int row) const {
        static const FileRecord kNone{};
        const FileRecord* record = m_rows[static_cast<size_t>(row)].record.userData;
        return record ? *record : kNone;
    }

    int CompareBy(size_t key, int row1, int row2) const {
        switch (m_keys[key].column) {
        case kSizeColumn:
            return Order(RecordOf(row1).sizeMB, RecordOf(row2).sizeMB);
        case kFrequencyColumn:
            return Order(static_cast<std::uint32_t>(RecordOf(row1).rate), static_cast<std::uint32_t>(RecordOf(row2).rate));
        case kChannelColumn:
            return Order(RecordOf(row1).channels, RecordOf(row2).channels);
        default: {
            const std::vector<std::string>& texts = m_texts[key];
            const std::string_view a = texts[static_cast<size_t>(row1 - m_first)];
            const std::string_view b = texts[static_cast<size_t>(row2 - m_first)];
            const int result = a.compare(b);  // bytes as unsigned values
            return result < 0 ? -1 : (result > 0 ? 1 : 0);
        }
        }
    }

    const std::vector<ReportRow>& m_rows;
    int m_first;
    const std::vector<ColumnSortInfo>& m_keys;
    std::vector<std::vector<std::string>> m_texts;  // per key, per row from first
};

// Hoare partition around the middle element. The smaller part is sorted by recursion and
// the larger by the loop, so the stack stays shallow whatever the input; the parts are
// independent, so this gives the same order as always recursing into the left part.
template <typename Cmp>
void QuickSort(std::vector<int>& indices, int lo, int hi, const Cmp& cmp) {
    while (lo < hi) {
        const int pivot = indices[static_cast<size_t>((lo + hi) / 2)];
        int i = lo;
        int j = hi;
        while (i <= j) {
            while (i < hi && cmp(indices[static_cast<size_t>(i)], pivot) < 0) ++i;
            while (j > lo && cmp(indices[static_cast<size_t>(j)], pivot) > 0) --j;
            if (j < i) break;
            if (i != j) std::swap(indices[static_cast<size_t>(i)], indices[static_cast<size_t>(j)]);
            ++i;
            --j;
        }
        if (j - lo < hi - i) {
            if (lo < j) QuickSort(indices, lo, j, cmp);
            lo = i;
        } else {
            if (i < hi) QuickSort(indices, i, hi, cmp);
            hi = j;
        }
    }
}

}  // namespace

std::vector<int> SortRowOrder(const std::vector<ReportRow>& rows, int first, int last,
                              const std::vector<ColumnSortInfo>& keys) {
    std::vector<int> indices;
    indices.reserve(static_cast<size_t>(last - first + 1));
    for (int r = first; r <= last; ++r) indices.push_back(r);
    if (keys.empty() || first >= last) return indices;

    const RowComparer comparer(rows, first, last, keys);
    const int count = last - first;
    if (keys.front().ascending)
        QuickSort(indices, 0, count, [&](int a, int b) { return comparer.Compare(a, b); });
    else
        QuickSort(indices, 0, count, [&](int a, int b) { return -comparer.Compare(a, b); });
    return indices;
}

}  // namespace snipwell
