#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/run_state.h"
#include "engine/section_plan.h"
#include "engine/task.h"
#include "settings/settings.h"

namespace snipwell {

class SourceFile;
struct FrameIndex;

// Where a whole-file split finds its pauses: one pass over the decoded source (all channels,
// at the source's rate, before any conversion or filter) measures its level in windows of
// kLevelWindowMs, as the mean square of every sample in the window (dBFS: a full-scale square
// wave is 0, a full-scale sine -3). A pause is a run of windows that all stay below the
// threshold and last at least the minimum pause. From the pauses, the split points of the two
// pause modes (SplitMode in settings.h):
//   EveryLengthInPauses  each point of the every-Length split moves into the nearest pause
//                        within +-AdjustWindow seconds; without one it stays where it was;
//   AtPauses             every pause ends a section; a section shorter than MinLength seconds
//                        joins the next (the last one joins the one before); optionally each
//                        section loses the silence at its start and end (TrimSilence).
// A split point lands in the middle of its pause (of the part within the search window, for
// a moved point): the middle depends only on where the level crosses the threshold, so it
// stays put when the decoder rounds a little differently, and it leaves the same breath of
// silence at the end of one section and the start of the next. (The quietest window of a
// pause of digital silence is its first, right after the last word.)
//
// The pass decodes the stream in fixed chunks of kLevelChunkWindows windows, each from a seek
// to a multiple of the decoder's cycle before it, by up to Jobs workers: the levels, and so
// the points, are the same at every worker count.

inline constexpr int kLevelWindowMs = 10;
inline constexpr std::uint64_t kLevelChunkWindows = 30000;  // 5 minutes a chunk

// What makes a pause.
struct PauseRules {
    int thresholdDb = -40;  // every window of a pause stays below this level
    int minPauseMs = 300;   // and the pause lasts at least this long
};

// A pause: source frames [start, end).
struct Pause {
    std::uint64_t start = 0;
    std::uint64_t end = 0;
    friend bool operator==(const Pause&, const Pause&) = default;
};

// The level of a stream, window by window.
struct LevelTrack {
    std::int32_t rate = 0;
    std::uint32_t windowFrames = 0;  // frames a window (rate / 100); the last one may be shorter
    std::uint64_t frames = 0;        // the frames measured: the stream's length
    std::vector<float> meanSquare;   // of each window, on the scale where full scale is 1
};

// The pauses in a level track, in order.
std::vector<Pause> FindPauses(const LevelTrack& track, const PauseRules& rules);

// What the pause modes made of a stream, in source frames.
struct PauseSplit {
    std::uint64_t frames = 0;           // the stream's length it was made for
    std::vector<std::uint64_t> points;  // the split points used, ascending
    int moved = 0;                      // EveryLengthInPauses: points moved into a pause
    int stayed = 0;                     //   points left where they were (no pause in reach)
    int dropped = 0;                    //   points that fell on or before the one before
    int joined = 0;                     // AtPauses: pauses that did not split (too short a section)
    struct Trim {
        std::uint64_t start = 0;        // the section's frames [start, end) once trimmed
        std::uint64_t end = 0;
    };
    std::vector<Trim> trimmed;          // TrimSilence: every section's kept frames; else empty
};

// The split of a stream of `frames` frames at `rate` with these pauses, as the settings' split
// mode, Length, AdjustWindow, MinLength and TrimSilence say (EveryLength: the nominal points).
PauseSplit SplitAtPauses(const std::vector<Pause>& pauses, std::uint64_t frames, std::int32_t rate,
                         const Settings& settings);

// The plan of a split in source samples (frames x channels): the points, and the trimmed
// bounds where there are any.
CutPlan CutPlanFromSplit(const PauseSplit& split, std::int32_t channels);

// Measures the levels of the task's source, open as `source` and indexed (frames: the stream's
// length as the index's scan counted it), with up to `workers` threads. False when the run
// stopped or the source could not be read (said in the log).
bool MeasureLevels(RunState& run, const CConversionTask& task, const std::shared_ptr<const SourceFile>& source,
                   const FrameIndex& index, std::uint64_t frames, int workers, LevelTrack& track);

// The runner's step before a whole-file task's sections are cut, when the settings ask for a
// pause mode and the task has no CutPlan yet: measures, finds the pauses, gives the task its
// CutPlan and logs what it did ("Split points: ..."). A stream whose frames could not be
// counted (frames 0 or less, IndexStream's -1) is said to be cut every cutting length, with no
// CutPlan. False when the run stopped or the source could not be read.
bool PlanPauseSplit(RunState& run, CConversionTask& task, const std::shared_ptr<const SourceFile>& source,
                    const FrameIndex& index, std::int64_t frames, int workers);
// The same for a task whose source is not open yet (the command line's --plan): opens and
// indexes it first, logging nowhere. An error text (empty on success).
std::string PlanPauseSplit(CConversionTask& task, int workers);

// For the section dialog: the pauses of a file and the split points a whole-file cut would
// use with these settings, in source frames at the file's rate. `stop`, when set by another
// thread, ends the work early (ok false, error empty).
struct FilePauses {
    bool ok = false;
    std::string error;                  // why the file could not be measured
    std::int32_t rate = 0;
    std::uint64_t frames = 0;
    std::vector<Pause> pauses;
    PauseSplit split;
};
FilePauses AnalyseFilePauses(const std::string& path, const Settings& settings,
                             const std::atomic<bool>* stop = nullptr);

}  // namespace snipwell
