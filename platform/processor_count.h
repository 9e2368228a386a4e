#pragma once

namespace snipwell {

// The processors this process may run on (its affinity mask, so `taskset -c 0` gives 1); at
// least 1.
int UsableProcessorCount();

}  // namespace snipwell
