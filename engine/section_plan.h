#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/section_tags.h"
#include "engine/task.h"

namespace snipwell {

// The section plan of a task: how many sections its split makes, how long each is, where each
// one starts in the source, and where a section job starts reading to make it. Pure arithmetic
// on the task and the cutting length; every other part of the engine asks here.
//
// A whole-file split cuts every Length seconds, unless the task carries a CutPlan
// (m_pCutPlan): explicit sections, each bounded by source sample positions (pauses found in
// the audio, a list of times), optionally with a title and a performer. Everything below that
// takes a cutting length ignores it for a task with a CutPlan.

// "To the end of the stream", as the end of a planned section.
inline constexpr std::uint64_t kToTheEnd = UINT64_MAX;

// One section of a CutPlan. Positions are source samples (interleaved: frames x source
// channels, so multiples of the channel count) from the start of the stream.
struct PlannedSection {
    std::uint64_t start = 0;        // its first source sample
    std::uint64_t end = kToTheEnd;  // the source sample after its last; kToTheEnd: to the end
    std::string title;              // its title, for name and tag; empty: "Section N"
    std::string performer;          // its performer, for the tag; empty: the source's
};

// The explicit sections of a whole-file split, in order: starts ascending, each section
// non-empty and ending at or before the next one's start. Sections that tile the source have
// end == the next start, the first start 0 and the last end kToTheEnd; a gap between two
// sections (trimmed silence) is cut into no file. Every consumer asks the functions below, so
// the sections are the same at every Jobs value, for --section K and for --plan.
struct CutPlan {
    std::vector<PlannedSection> sections;
    std::string album;  // the list's own title (a CUE sheet's TITLE), for every section's tag; "": none
};

// A tiling plan from split points (source samples, ascending, each above 0): one section
// before the first point, one between each two, one from the last to the end of the stream.
// Points are rounded down to whole frames; points that are not above the one before (after
// rounding) are dropped.
CutPlan CutPlanFromPoints(const std::vector<std::uint64_t>& points, std::int32_t sourceChannels);

// The output position (samples of the stream the encoder is given) of a source position:
// the output frame a source frame P maps onto, P x outRate / srcRate, rounded down.
std::uint64_t OutputPosition(const CConversionTask& task, std::uint64_t sourceSamples);

// Section k (from 1) of a whole-file split, in output samples of the stream the encoder is
// given: where it starts and how many samples it holds (kToTheEnd: all that follows). For a
// task without a CutPlan, k x the cutting length (any k, also beyond the plan: a stream
// longer than planned goes on in sections of that length); with one, its section k (for k
// beyond the plan: an empty span at the end).
struct SectionSpan {
    std::uint64_t start = 0;
    std::uint64_t samples = 0;
};
SectionSpan PlannedSectionSpan(const CConversionTask& task, std::int32_t lengthSeconds, std::uint32_t k);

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

// The output samples the task is planned to write: m_nOutSamples (with a CutPlan that leaves
// gaps, the sum of its sections), or for a task limited to one section of its split, that
// section's share of it (at the current cutting length, or from its CutPlan).
std::uint64_t TaskOutputSamples(const CConversionTask& task);

// The sections a whole-file task's plan makes (1 for a section task; the CutPlan's count for
// a task with one). Without a CutPlan a job for the last one takes whatever the file holds
// beyond the others, so the count of files made equals the count that a single pass would
// make.
int PlannedSectionCount(const CConversionTask& task, std::int32_t lengthSeconds);

// Where section k (from 1) of the plan starts and ends, in seconds of the source.
struct SectionTimes {
    double start = 0.0;
    double end = 0.0;
};
SectionTimes PlannedSectionTimes(const CConversionTask& task, std::int32_t lengthSeconds, std::uint32_t k);

// What section n of the task is, for its tag.
SectionLabel LabelSection(const CConversionTask& task, int n, std::int32_t lengthSeconds);

// Where a section job starts reading: the source frame it seeks to and the output samples it
// throws away before its section's first sample.
struct JobStart {
    std::uint64_t sourceFrame = 0;
    std::uint64_t discard = 0;
};
// For a section whose first sample is output sample outStart of a whole-file task
// (PlannedSectionSpan's start).
JobStart JobStartAt(const CConversionTask& task, std::uint64_t outStart);

}  // namespace snipwell
