#include "ui/framework/report_sort.h"

#include "ui/framework/prefetch.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include <QStringView>

namespace snipwell {

namespace {

template <typename T>
int Order(T a, T b) {
    // Unordered values (not a number) count as equal.
    if (a < b) return -1;
    if (b < a) return 1;
    return 0;
}

bool IsNumeric(int column) {
    return column == kSizeColumn || column == kFrequencyColumn || column == kChannelColumn;
}

// Frequency and channels compare as unsigned 32-bit values, which a double holds exactly.
double NumberOf(const ReportRow& row, int column) {
    static const FileRecord kNone{};
    const FileRecord& record = row.record.userData ? *row.record.userData : kNone;
    switch (column) {
    case kSizeColumn: return record.sizeMB;
    case kFrequencyColumn: return static_cast<double>(static_cast<std::uint32_t>(record.rate));
    default: return static_cast<double>(record.channels);
    }
}

// UTF-8 of a text appended to out; a lone surrogate, which UTF-8 cannot carry, becomes "?".
void AppendUtf8(std::string& out, QStringView text) {
    // Plain ASCII, the common case, in one go.
    const char16_t* chars = text.utf16();
    qsizetype ascii = 0;
    while (ascii < text.size() && chars[ascii] < 0x80) ++ascii;
    const size_t at = out.size();
    out.resize(at + static_cast<size_t>(ascii));
    for (qsizetype i = 0; i < ascii; ++i) out[at + static_cast<size_t>(i)] = static_cast<char>(chars[i]);
    for (qsizetype i = ascii; i < text.size(); ++i) {
        char32_t c = text[i].unicode();
        if (QChar::isHighSurrogate(c) && i + 1 < text.size() && QChar::isLowSurrogate(text[i + 1].unicode()))
            c = QChar::surrogateToUcs4(static_cast<char16_t>(c), text[++i].unicode());
        else if (QChar::isSurrogate(c))
            c = U'?';
        if (c < 0x80) {
            out.push_back(static_cast<char>(c));
        } else if (c < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (c >> 6)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else if (c < 0x10000) {
            out.push_back(static_cast<char>(0xE0 | (c >> 12)));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | (c >> 18)));
            out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        }
    }
}

// The texts of one column as UTF-8, one after another in a single buffer.
class TextColumn {
public:
    void Clear() {
        m_bytes.clear();
        m_ends.clear();
    }
    void Reserve(size_t rows) {
        m_ends.reserve(rows);
        m_bytes.reserve(rows * 32);
    }
    void Add(const ReportRow& row, int column) {
        if (column >= 0 && static_cast<size_t>(column) < row.cells.size())
            AppendUtf8(m_bytes, row.cells[static_cast<size_t>(column)].text);
        m_ends.push_back(m_bytes.size());
    }
    std::string_view At(size_t i) const {
        const size_t begin = i == 0 ? 0 : m_ends[i - 1];
        return std::string_view(m_bytes).substr(begin, m_ends[i] - begin);
    }

private:
    std::string m_bytes;
    std::vector<size_t> m_ends;
};

// Byte-wise comparison of two texts as unsigned values, a prefix first.
int CompareBytes(std::string_view a, std::string_view b) {
    const int bytes = a.compare(b);
    return bytes < 0 ? -1 : (bytes > 0 ? 1 : 0);
}

// One row as the sort moves it: its index and its value in the primary key (a number, or the
// first bytes of a text), so that the partition scans read consecutive memory rather than
// following each index to its row.
struct NumberItem {
    double number;
    int row;  // index from first
};
struct TextItem {
    static constexpr size_t kWords = 3;
    std::array<std::uint64_t, kWords> prefix;  // the first 24 bytes, big-endian, zero-padded
    int row;
};

TextItem MakeTextItem(std::string_view text, int row) {
    TextItem item{{}, row};
    for (size_t w = 0; w < TextItem::kWords; ++w) {
        std::uint64_t word = 0;
        for (size_t i = w * 8; i < w * 8 + 8; ++i)
            word = (word << 8) | (i < text.size() ? static_cast<unsigned char>(text[i]) : 0u);
        item.prefix[w] = word;
    }
    return item;
}

// Reading a key from every row follows pointers to places all over the heap (cells, texts,
// records): they are asked for a few rows ahead.
constexpr int kAhead = 8;

void Prefetch(const std::vector<ReportRow>& rows, int far, int near, int last, int column, bool numeric) {
    if (far <= last) {
        const ReportRow& row = rows[static_cast<size_t>(far)];
        PrefetchHint(numeric ? static_cast<const void*>(row.record.userData) : row.cells.data());
    }
    if (!numeric && near <= last) {
        const std::vector<ReportCell>& cells = rows[static_cast<size_t>(near)].cells;
        if (column >= 0 && static_cast<size_t>(column) < cells.size())
            PrefetchHint(cells[static_cast<size_t>(column)].text.constData());
    }
}

// The values of one sort key for rows first..last: numbers from the FileRecord, or texts as
// UTF-8 byte strings.
struct KeyValues {
    bool numeric = false;
    std::vector<double> numbers;
    TextColumn texts;
};

// Reads every key's values once per sort into arrays of their own, reusing their memory.
void ReadKeys(std::vector<KeyValues>& values, const std::vector<ReportRow>& rows, int first, int last,
              const std::vector<ColumnSortInfo>& keys) {
    const auto count = static_cast<size_t>(last - first + 1);
    values.resize(keys.size());
    for (size_t k = 0; k < keys.size(); ++k) {
        KeyValues& key = values[k];
        key.numeric = IsNumeric(keys[k].column);
        key.numbers.clear();
        key.texts.Clear();
        if (key.numeric)
            key.numbers.reserve(count);
        else
            key.texts.Reserve(count);
        for (int r = first; r <= last; ++r) {
            const ReportRow& row = rows[static_cast<size_t>(r)];
            Prefetch(rows, r + 4 * kAhead, r + kAhead, last, keys[k].column, key.numeric);
            if (key.numeric)
                key.numbers.push_back(NumberOf(row, keys[k].column));
            else
                key.texts.Add(row, keys[k].column);
        }
    }
}

// Compares rows by the values of the keys.
class RowComparer {
public:
    explicit RowComparer(const std::vector<KeyValues>& keys) : m_keys(keys) {}

    bool NumericPrimary() const { return m_keys.front().numeric; }
    NumberItem MakeNumberItem(int row) const { return {m_keys.front().numbers[static_cast<size_t>(row)], row}; }
    TextItem MakeTextItem(int row) const {
        return snipwell::MakeTextItem(m_keys.front().texts.At(static_cast<size_t>(row)), row);
    }

    // -1, 0 or +1 for the first row below, equal to or above the second under every key.
    int Compare(const NumberItem& a, const NumberItem& b) const {
        const int result = Order(a.number, b.number);
        return result != 0 ? result : CompareFrom(1, a.row, b.row);
    }
    int Compare(const TextItem& a, const TextItem& b) const {
        for (size_t w = 0; w < TextItem::kWords; ++w) {
            const int result = Order(a.prefix[w], b.prefix[w]);
            if (result != 0) return result;
        }
        return CompareFrom(0, a.row, b.row);
    }

private:
    int CompareFrom(size_t first, int row1, int row2) const {
        const auto a = static_cast<size_t>(row1);
        const auto b = static_cast<size_t>(row2);
        for (size_t k = first; k < m_keys.size(); ++k) {
            const KeyValues& key = m_keys[k];
            const int result = key.numeric ? Order(key.numbers[a], key.numbers[b])
                                           : CompareBytes(key.texts.At(a), key.texts.At(b));
            if (result != 0) return result;
        }
        return 0;
    }

    const std::vector<KeyValues>& m_keys;
};

// Hoare partition around the middle element. The smaller part is sorted by recursion and
// the larger by the loop, so the stack stays shallow whatever the input; the parts are
// independent, so this gives the same order as always recursing into the left part.
template <typename Item, typename Cmp>
void QuickSort(std::vector<Item>& items, int lo, int hi, const Cmp& cmp) {
    while (lo < hi) {
        const Item pivot = items[static_cast<size_t>((lo + hi) / 2)];
        int i = lo;
        int j = hi;
        while (i <= j) {
            while (i < hi && cmp(items[static_cast<size_t>(i)], pivot) < 0) ++i;
            while (j > lo && cmp(items[static_cast<size_t>(j)], pivot) > 0) --j;
            if (j < i) break;
            if (i != j) std::swap(items[static_cast<size_t>(i)], items[static_cast<size_t>(j)]);
            ++i;
            --j;
        }
        if (j - lo < hi - i) {
            if (lo < j) QuickSort(items, lo, j, cmp);
            lo = i;
        } else {
            if (i < hi) QuickSort(items, i, hi, cmp);
            hi = j;
        }
    }
}

template <typename Item, typename Make>
void SortItems(std::vector<Item>& items, const RowComparer& comparer, int count, bool ascending, const Make& make,
               std::vector<int>& order, int first) {
    items.clear();
    items.reserve(static_cast<size_t>(count));
    for (int r = 0; r < count; ++r) items.push_back(make(r));
    if (ascending)
        QuickSort(items, 0, count - 1, [&](const Item& a, const Item& b) { return comparer.Compare(a, b); });
    else
        QuickSort(items, 0, count - 1, [&](const Item& a, const Item& b) { return -comparer.Compare(a, b); });
    for (const Item& item : items) order.push_back(first + item.row);
}

}  // namespace

struct RowSorter::Buffers {
    std::vector<KeyValues> keys;
    std::vector<NumberItem> numberItems;
    std::vector<TextItem> textItems;
    std::vector<int> order;
};

RowSorter::RowSorter() : m_pBuffers(std::make_unique<Buffers>()) {}
RowSorter::~RowSorter() = default;

const std::vector<int>& RowSorter::Sort(const std::vector<ReportRow>& rows, int first, int last,
                                        const std::vector<ColumnSortInfo>& keys) {
    std::vector<int>& order = m_pBuffers->order;
    order.clear();
    order.reserve(static_cast<size_t>(std::max(last - first + 1, 0)));
    if (keys.empty() || first >= last) {
        for (int r = first; r <= last; ++r) order.push_back(r);
        return order;
    }
    ReadKeys(m_pBuffers->keys, rows, first, last, keys);
    const RowComparer comparer(m_pBuffers->keys);
    const int count = last - first + 1;
    const bool ascending = keys.front().ascending != 0;
    if (comparer.NumericPrimary())
        SortItems(m_pBuffers->numberItems, comparer, count, ascending,
                  [&](int r) { return comparer.MakeNumberItem(r); }, order, first);
    else
        SortItems(m_pBuffers->textItems, comparer, count, ascending,
                  [&](int r) { return comparer.MakeTextItem(r); }, order, first);
    return order;
}

std::vector<int> SortRowOrder(const std::vector<ReportRow>& rows, int first, int last,
                              const std::vector<ColumnSortInfo>& keys) {
    RowSorter sorter;
    return sorter.Sort(rows, first, last, keys);
}

}  // namespace snipwell
