#pragma once

#include <cstdint>
#include <string>

#include "engine/run_state.h"
#include "engine/task.h"

namespace snipwell {

// Cuts a task without re-encoding (the CopyAudio setting): each section is made of the
// source's own Layer III frames, with the frames in front that bring a decoder to the whole
// file's state at the section's first sample and an Info frame whose encoder delay and padding
// make a gapless decoder give exactly the section's samples (frame_copy.h). Nothing is decoded
// (libmpg123 only reads the source's own Info frame, for the delay its positions count from);
// the frames are read once and written as they are.
//
// Whole-file tasks (every section or one of them) and section tasks alike; where the sections
// lie is the plan's (PlannedSectionSpan, its CutPlan included). The task is planned again in the source's own format
// (no conversion applies), from the frames the scan counted. Only frames the scan found whole
// are copied; what it skipped is said in the log. Layer I and II sources are refused. Sections
// are written by SectionWriter (temporary name, tags, a name that never replaces a file).
// False when the task failed (the reason posted and the run stopped).
bool RunCopySections(RunState& run, CConversionTask& task);

// Plans a task for copying: output rate and channels those of the source, ratio 1, no
// processing, and the planned samples of its section or of the whole file (sourceSamples, all
// channels; 0 keeps the task's). Returns the change in planned samples (new - old).
std::int64_t PlanCopyTask(CConversionTask& task, std::uint64_t sourceSamples);
// Plans the task for copying as RunCopySections does, from the samples a copy of its source's
// frames holds (the command line's --plan): opens the source, logging nowhere. An error text
// (empty on success): why the source cannot be copied.
std::string PlanCopyTask(CConversionTask& task);

}  // namespace snipwell
