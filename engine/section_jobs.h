#pragma once

#include <cstdint>

#include "engine/run_state.h"
#include "engine/section_plan.h"
#include "engine/task.h"
#include "settings/settings.h"

namespace snipwell {

// A whole-file task is cut as section jobs: each section of the split is decoded, converted,
// filtered and encoded on its own, by one worker thread, so that several sections are made at
// once. A job starts a little before its section (the pre-roll), at a source position whose
// output lines up with the one-pass output, and throws the pre-roll's output away; the section
// then holds the samples a single pass over the whole file would have given it. The files do
// not depend on the number of workers, and one section can be cut alone (--section) with the
// same bytes. docs/parallel-sections.md tells the whole story.

// Worker threads for a Jobs setting: the value itself, or for 0 (and anything below) one per
// processor this process may use; never more than kMaxJobs.
int ResolveJobCount(std::int32_t jobs);

// Cuts a whole-file task (every section, or only m_nOnlySection) with up to `workers` threads
// besides the calling one, which reports the progress every 100 ms until they are done. False
// when the task failed (the reason is posted and the run stopped).
bool RunSectionJobs(RunState& run, CConversionTask& task, int workers);

}  // namespace snipwell
