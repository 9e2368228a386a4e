#pragma once

#include <cstdint>

#include "engine/run_state.h"
#include "engine/section_plan.h"
#include "engine/task.h"
#include "settings/settings.h"

namespace snipwell {

// A whole-file task is cut as section jobs: each section of the split is decoded, converted,
// filtered and encoded on its own, by one worker thread, so that several sections are made at
// once. Where each job starts and what it drops is the plan's (engine/section_plan.h): a
// little before its section (the pre-roll), at a source position whose output lines up with
// the one-pass output. The section then holds the samples a single pass over the whole file
// would have given it (bit for bit from MPEG-1 sources; from MPEG-2 and 2.5 sources within
// 2^-24 of full scale). The files do not depend on the number of workers, and one section can
// be cut alone (--section) with the same bytes. docs/parallel-sections.md tells the whole
// story. A Cut Section task is not cut here: it runs the one-pass pipeline (runner.h); nor is
// a task of the copy mode (copy_sections.h).

// Worker threads for a Jobs setting: the value itself, or for 0 (and anything below) one per
// processor this process may use; never more than kMaxJobs.
int ResolveJobCount(std::int32_t jobs);

// Cuts a whole-file task (every section, or only m_nOnlySection) with up to `workers` threads
// besides the calling one, which reports the progress every 100 ms until they are done (and
// cuts alone when no worker thread can be started). The task is planned again from the frames
// a scan of the source counts (IndexStream) and, in a pause mode without a CutPlan, at the
// pauses a pass over its levels finds (PlanPauseSplit), the run's total with it; a source
// shorter than its stated length, or one that cannot be read to its end, is cut as far as it
// goes and said in an error line, the run going on. A source changed in place during the cut
// fails the task; the sections it cut short are removed. False when the task failed (the
// reason is posted and the run stopped).
bool RunSectionJobs(RunState& run, CConversionTask& task, int workers);

}  // namespace snipwell
