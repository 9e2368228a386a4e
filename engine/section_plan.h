#pragma once

#include <cstdint>

#include "engine/section_tags.h"
#include "engine/task.h"

namespace snipwell {

// The section plan of a task: how many sections its split makes, how long each is, where each
// one starts in the source, and where a section job starts reading to make it. Pure arithmetic
// on the task and the cutting length; every other part of the engine asks here.

// The longest cutting length the plan takes, in seconds (one day).
inline constexpr std::int32_t kMaxLengthSeconds = 86400;

// The pre-roll before a section, in milliseconds of source audio: the decoder, the resampler
// and the filters have reached the one-pass state well within it.
inline constexpr std::uint32_t kPreRollMs = 1000;
// A job's first source frame is a multiple of this: the decoder's output after a seek equals
// the one pass's, bit for bit, only from a start on the same phase of its synthesis cycle.
// Measured: 2304 samples (two layer III frames) for MPEG-1 in every channel mode; twice that
// here, which also covers layer II's frames. MPEG-2 and 2.5 streams may differ after any seek
// by up to 128 of 2^31, whatever the phase (docs/parallel-sections.md has the figures).
inline constexpr std::uint64_t kDecoderCycle = 4608;

// Output samples for a count of source samples (all channels) at the task's formats: the
// ratio applied, truncated to whole output frames.
std::uint64_t PlannedOutputSamples(const CConversionTask& task, std::uint64_t sourceSamples);

// Plans a whole-file task again for the true length of its source (source samples, all
// channels), as a scan of its frames found it: m_nOutSamples follows. Returns the change
// in planned output samples (new - old), for the run's total.
std::int64_t ReplanWholeFile(CConversionTask& task, std::uint64_t sourceSamples);

// The output samples of one section: the task's planned total for a section task, else
// channels x cutting length x rate (64-bit: a long cutting length does not wrap).
std::uint64_t SectionBudget(const CConversionTask& task, std::int32_t lengthSeconds);

// The output samples the task is planned to write: m_nOutSamples, or for a task limited to one
// section of its split, that section's share of it (at the current cutting length).
std::uint64_t TaskOutputSamples(const CConversionTask& task);

// The sections a whole-file task's plan makes (1 for a section task). A job for the last one
// takes whatever the file holds beyond the others, so the count of files made equals the
// count that a single pass would make.
int PlannedSectionCount(const CConversionTask& task, std::int32_t lengthSeconds);

// Where section k (from 1) of the plan starts and ends, in seconds of the source.
struct SectionTimes {
    double start = 0.0;
    double end = 0.0;
};
SectionTimes PlannedSectionTimes(const CConversionTask& task, std::int32_t lengthSeconds, std::uint32_t k);

// Where section k (from 1) of the task starts and ends in the source's decoded samples (all
// channels): for a whole-file task, the k-th stretch of the cutting length, the last one
// running to the planned end; for a section task its one section. For a task planned without
// a change of format (copied frames), where a ratio of 1 makes output and source samples one.
struct SourceRange {
    std::uint64_t start = 0;
    std::uint64_t end = 0;
};
SourceRange SectionSourceRange(const CConversionTask& task, std::int32_t lengthSeconds, std::uint32_t k);

// What section n of the task is, for its tag.
SectionLabel LabelSection(const CConversionTask& task, int n, std::int32_t lengthSeconds);

// Where a section job starts reading: the source frame it seeks to and the output samples it
// throws away before its section's first sample.
struct JobStart {
    std::uint64_t sourceFrame = 0;
    std::uint64_t discard = 0;
};
// For section k (from 1) of a whole-file task, sections of sectionSamples output samples each.
JobStart SectionJobStart(const CConversionTask& task, std::uint64_t sectionSamples, std::uint32_t k);

}  // namespace snipwell
