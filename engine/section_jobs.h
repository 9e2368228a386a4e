#pragma once

#include <cstdint>

#include "engine/run_state.h"
#include "engine/encoder_stage.h"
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

// The pre-roll before a section, in milliseconds of source audio: the decoder, the resampler
// and the filters have reached the one-pass state well within it.
inline constexpr std::uint32_t kPreRollMs = 1000;
// A job's first source frame is a multiple of this: the decoder's output after a seek equals
// the one pass's, bit for bit, only from a start on the same phase of its synthesis cycle
// (measured: 4 granules, 2304 samples, for every MPEG version and channel mode; twice that
// here, which also covers layer II's frames).
inline constexpr std::uint64_t kDecoderCycle = 4608;

// Worker threads for a Jobs setting: the value itself, or for 0 (and anything below) one per
// processor this process may use; never more than kMaxJobs.
int ResolveJobCount(std::int32_t jobs);

// The plan's count of sections is PlannedSectionCount() (encoder_stage.h); a job for the last
// one takes whatever the file holds beyond the others, so the count of files made equals the
// count that a single pass would make.

// Where section k (from 1) of the plan starts and ends, in seconds of the source.
struct SectionTimes {
    double start = 0.0;
    double end = 0.0;
};
SectionTimes PlannedSectionTimes(const CConversionTask& task, std::int32_t lengthSeconds, std::uint32_t k);

// Where a section job starts reading: the source frame it seeks to and the output samples it
// throws away before its section's first sample.
struct JobStart {
    std::uint64_t sourceFrame = 0;
    std::uint64_t discard = 0;
};
// For section k (from 1) of a whole-file task, sections of sectionSamples output samples each.
JobStart SectionJobStart(const CConversionTask& task, std::uint64_t sectionSamples, std::uint32_t k);

// Cuts a whole-file task (every section, or only m_nOnlySection) with up to `workers` threads
// besides the calling one, which reports the progress every 100 ms until they are done. False
// when the task failed (the reason is posted and the run stopped).
bool RunSectionJobs(RunState& run, CConversionTask& task, int workers);

}  // namespace snipwell
