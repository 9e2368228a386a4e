/*
 * Formats section numbers as ranges and posts the log account of a split that stopped early. It
 * posts one line per removed section, then a summary of whole, removed and uncut sections, and
 * finally sets the run's stop-report flag.
 */
#include "engine/stopped_split.h"

#include <algorithm>

#include "engine/text_format.h"
#include "platform/file_system.h"

namespace snipwell {

// The numbers are sorted, then consecutive runs are collapsed. {9,1,2,3,4,6,10} gives "1-4, 6,
// 9-10". Duplicates are not merged: {3,3} gives "3, 3".
std::string RangesText(std::vector<std::uint32_t> numbers) {
    std::sort(numbers.begin(), numbers.end());
    std::string text;
    for (std::size_t i = 0; i < numbers.size();) {
        std::size_t j = i;
        while (j + 1 < numbers.size() && numbers[j + 1] == numbers[j] + 1) ++j;
        if (!text.empty()) text += ", ";
        text += std::to_string(numbers[i]);
        if (j > i) {
            text += '-';  // appended on its own: GCC 12 misreads "-" + string&& (-Wrestrict)
            text += std::to_string(numbers[j]);
        }
        i = j + 1;
    }
    return text;
}

void PostStoppedSplit(RunState& run, const StoppedSplit& split) {
    std::vector<std::uint32_t> removed;
    for (const auto& [k, path] : split.removed) {
        removed.push_back(k);
        run.PostLog(Format("%s was cut short and is removed.", Utf8Path(FsPath(path).filename()).c_str()), LOG_INFO);
    }
    const auto listed = [](const std::vector<std::uint32_t>& numbers, std::uint32_t k) {
        return std::find(numbers.begin(), numbers.end(), k) != numbers.end();
    };
    std::vector<std::uint32_t> missing;
    // A section counts as not cut when it is neither whole nor removed. With the default last = 0
    // below first = 1, the list stays empty.
    for (std::uint32_t k = split.first; k <= split.last; ++k)
        if (!listed(split.whole, k) && !listed(removed, k)) missing.push_back(k);
    std::string text = "Stopped before the end of the split. Whole sections: " +
                       (split.whole.empty() ? std::string("none") : RangesText(split.whole)) + ".";
    if (!removed.empty()) text += " Cut short and removed: " + RangesText(removed) + ".";
    if (!missing.empty()) text += " Not cut: " + RangesText(missing) + ".";
    run.PostLog(text, LOG_INFO);
    // The flag is set only after every line is posted, so a host that sees it has the full account
    // queued.
    run.m_bStopReport.store(true);
}

}  // namespace snipwell
