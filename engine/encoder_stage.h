#pragma once

#include <cstdint>
#include <string>

#include "engine/run_state.h"
#include "engine/section_plan.h"
#include "engine/section_writer.h"
#include "engine/task.h"

namespace snipwell {

// The encoder thread of the one-pass pipeline: reads the task's samples from m_pEncoderInput
// and writes them through the section writer (section_writer.h), the only reader of that
// buffer. A run brings it Cut Section tasks only, which make one file; a whole file is cut as
// section jobs (section_jobs.h) and a copy by copy_sections.h, so a task with a CutPlan never
// comes here. Given a whole-file task, it writes one section file per cutting length, as one
// pass over the file would. A section that would receive no samples is not started: no empty
// file is left behind. On a stop (Cancel, another stage's failure) the section being written
// is closed and kept: what it holds is complete.
void WriteSections(RunState& run, CConversionTask& task);

// Encodes section n (from 1) of the task from m_pEncoderInput, up to its budget or the end of
// the samples; false when it failed (the text is posted and the run stopped). Every sample
// taken from the buffer is encoded, a final chunk shorter than the encoder's chunk size
// included.
bool EncodeSection(RunState& run, CConversionTask& task, int n);

// Adds encoded samples to the run's four progress counters (safe from several threads).
void CountEncodedSamples(RunState& run, const CConversionTask& task, std::uint64_t count);

// Posts WM_CUT_PROGRESS for the task (or sends it and waits, when wait is set).
void ReportProgress(RunState& run, const CConversionTask& task, bool wait);

}  // namespace snipwell
