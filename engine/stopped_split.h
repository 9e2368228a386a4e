#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "engine/run_state.h"

namespace snipwell {

// What became of the sections of a split that stopped before its last one (Cancel, the end
// of the session, a failure), whichever way it was cut (section jobs or copied frames).
struct StoppedSplit {
    std::uint32_t first = 1;  // the sections the task was to cut: first..last
    std::uint32_t last = 0;
    std::vector<std::uint32_t> whole;                            // finished, under their names
    std::vector<std::pair<std::uint32_t, std::string>> removed;  // cut short: number, path it was to take
};

// "1-4, 6, 9-10"
std::string RangesText(std::vector<std::uint32_t> numbers);

// Logs one line per section that was cut short and removed, then one line with the whole,
// removed and not cut sections, and marks the run (m_bStopReport) so that its host shows that
// account before it closes.
void PostStoppedSplit(RunState& run, const StoppedSplit& split);

}  // namespace snipwell
