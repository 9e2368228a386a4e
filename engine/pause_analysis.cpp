/*
 * Measures the decoded source's level window by window, finds the pauses in it, and turns them
 * into split points and a cut plan. PlanPauseSplit and AnalyseFilePauses open and index the
 * source, then Measure splits the stream's length into fixed chunks that workers claim from a
 * shared counter in LevelJobs. Each worker reopens its own decoder per chunk, restores the shared
 * FrameIndex and seeks, and the chunks' windows are joined in chunk order into a LevelTrack.
 * FindPauses reduces the track to pause runs, SplitAtPauses chooses points for the split mode, and
 * CutPlanFromSplit scales them to interleaved samples.
 */
#include "engine/pause_analysis.h"

#include <mpg123.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <thread>

#include "engine/decoder_stage.h"
#include "engine/engine_thread.h"
#include "engine/headless_host.h"
#include "engine/mpeg_stream.h"
#include "engine/section_jobs.h"
#include "engine/source_file.h"
#include "engine/text_format.h"

namespace snipwell {

namespace {

void Sleep(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

std::uint32_t WindowFrames(std::int32_t rate) {
    // For example, 44100 Hz gives 441 frames a window; the floor of 1 keeps a zero or tiny rate
    // from making empty windows.
    return static_cast<std::uint32_t>(std::max(rate * kLevelWindowMs / 1000, 1));
}

// "12.34 s"
std::string Seconds(std::uint64_t frames, std::int32_t rate) {
    // The max with 1 keeps a zero or negative rate from dividing by zero.
    return Format("%.2f s", static_cast<double>(frames) / std::max(rate, 1));
}

// What the measuring workers share.
struct LevelJobs {
    // All held by reference: a LevelJobs must not outlive the arguments of the Measure that built
    // it.
    RunState& run;
    const CConversionTask& task;
    const std::shared_ptr<const SourceFile>& source;
    const FrameIndex& index;
    const std::atomic<bool>* stop;
    std::uint32_t windowFrames;
    std::uint64_t frames;
    // Always a whole number of windows, so every chunk's windows fall on the stream's one window
    // grid and the chunks' levels can simply be joined.
    std::uint64_t chunkFrames;
    std::uint32_t chunks;
    // The next chunk to hand out; a value past chunks tells a worker that nothing is left.
    std::atomic<std::uint32_t> next{0};
    // Set by the first failure; each worker's GoOn then ends its loop, and only the first exchange
    // that sets it posts a log line.
    std::atomic<bool> failed{false};
    std::atomic<bool> damageReported{false};
    std::vector<std::vector<float>> levels;  // per chunk; each written by the one worker that took it
    std::vector<std::uint64_t> measured;     // frames measured, per chunk

    // False once the run stops, any worker has failed, or the optional outside stop flag is set.
    bool GoOn() const { return run.Running() && !failed.load() && (stop == nullptr || !stop->load()); }
};

// Measures chunk c on a decoder just opened on the source: from a seek to the decoder's cycle
// before the chunk (so the samples do not depend on which worker, or how many, measure it) to
// the chunk's end, or for the last chunk to the end of the stream.
void MeasureChunk(LevelJobs& jobs, mpg123_handle* decoder, std::uint32_t c) {
    const auto channels = static_cast<std::size_t>(jobs.task.m_nSrcChannels);
    const std::uint64_t first = jobs.chunkFrames * c;
    // The stream as the scan counted it: after a seek past the length a header states, the
    // library no longer trims the stream's end (section_jobs.cpp does the same).
    const std::uint64_t end = std::min(first + jobs.chunkFrames, jobs.frames);
    // Rounds first down to a multiple of kDecoderCycle, and skip makes up the difference. A chunk
    // starting at 0 needs no seek, because the decoder was just opened at the stream's start.
    const std::uint64_t begin = first - first % kDecoderCycle;
    // A failed seek leaves measured[c] at 0, so Measure's join ends the stream before this chunk.
    if (begin > 0 && mpg123_seek(decoder, static_cast<off_t>(begin), SEEK_SET) != static_cast<off_t>(begin)) return;
    std::uint64_t skip = first - begin;  // frames before the chunk
    std::uint64_t at = first;            // the frame the next sample belongs to
    // A block in 32-bit samples as mpg123_outblock sizes it, but never less than one frame of all
    // channels.
    const std::size_t block = std::max<std::size_t>(mpg123_outblock(decoder) / sizeof(std::int32_t), channels);
    auto samples = std::make_unique<std::int32_t[]>(block);
    std::vector<float>& out = jobs.levels[c];
    double sum = 0.0;          // of the squares of the window so far
    std::uint32_t inWindow = 0;  // frames of the window so far
    // 2^-31 maps the int32 full scale to 1, the scale of meanSquare.
    constexpr double kScale = 1.0 / 2147483648.0;
    while (at < end) {
        while (jobs.run.Paused() && jobs.GoOn()) Sleep(100);
        if (!jobs.GoOn()) return;
        std::size_t got = 0;
        const SourceRead read =
            ReadSource(jobs.run, decoder, jobs.task, *jobs.source, samples.get(), block, &got, &jobs.damageReported);
        // A refused read stops every worker. More keeps reading, and any other result still counts
        // the samples it got, then ends the chunk (below).
        if (read == SourceRead::Refused) {
            jobs.failed.store(true);
            return;
        }
        std::size_t frames = got / channels;
        const std::int32_t* p = samples.get();
        // The lead-in before the chunk may span several reads, so skip carries over from one read
        // to the next.
        const std::size_t skipped = static_cast<std::size_t>(std::min<std::uint64_t>(skip, frames));
        skip -= skipped;
        p += skipped * channels;
        frames -= skipped;
        // Clipped at end, so no frame of the next chunk, or past the scanned length, is counted
        // here.
        frames = static_cast<std::size_t>(std::min<std::uint64_t>(frames, end - at));
        for (std::size_t f = 0; f < frames; ++f) {
            for (std::size_t ch = 0; ch < channels; ++ch) {
                const double x = p[f * channels + ch] * kScale;
                sum += x * x;
            }
            if (++inWindow == jobs.windowFrames) {
                // The mean over frames times channels: a full window of 441 stereo frames divides
                // the sum by 882.
                out.push_back(static_cast<float>(sum / (static_cast<double>(inWindow) * channels)));
                sum = 0.0;
                inWindow = 0;
            }
        }
        at += frames;
        if (read != SourceRead::More) break;
    }
    // A short last window happens only at the stream's end or where the read stopped early, since
    // chunkFrames is a multiple of windowFrames.
    if (inWindow > 0) out.push_back(static_cast<float>(sum / (static_cast<double>(inWindow) * channels)));
    // Fewer than chunkFrames marks a chunk cut short, which Measure takes as the stream's end.
    jobs.measured[c] = at - first;
}

void MeasureWork(LevelJobs& jobs) {
    // One decoder per worker, since a decoder is never shared between threads.
    mpg123_handle* decoder = NewCutDecoder();
    if (decoder == nullptr) {
        if (!jobs.failed.exchange(true)) jobs.run.PostLog("Trouble with mpg123: unable to create a decoder", LOG_ERROR);
        return;
    }
    try {
        while (jobs.GoOn()) {
            // fetch_add gives each chunk to exactly one worker, so which worker measures which
            // chunk does not affect the result.
            const std::uint32_t c = jobs.next.fetch_add(1);
            if (c >= jobs.chunks) break;
            // Reopened for every chunk so that each chunk starts from a decoder in the same
            // just-opened state, which Restore requires.
            if (!OpenSource(jobs.run, decoder, jobs.task, jobs.source, &jobs.damageReported)) {
                jobs.failed.store(true);
                break;
            }
            jobs.index.Restore(decoder);
            MeasureChunk(jobs, decoder, c);
            mpg123_close(decoder);
        }
    } catch (...) {
        // The decoder may still be open here; it is closed before the shared mpg123_delete below.
        mpg123_close(decoder);
        if (!jobs.failed.exchange(true))
            jobs.run.PostLog(Format("An error occurred while looking for pauses in %s", jobs.task.m_strSource.c_str()),
                             LOG_ERROR);
    }
    mpg123_delete(decoder);
}

bool Measure(RunState& run, const CConversionTask& task, const std::shared_ptr<const SourceFile>& source,
             const FrameIndex& index, std::uint64_t frames, int workers, const std::atomic<bool>* stop,
             LevelTrack& track) {
    track = LevelTrack{};
    track.rate = task.m_nSrcRate;
    track.windowFrames = WindowFrames(task.m_nSrcRate);
    // Aggregate order follows LevelJobs' fields; the chunk count 1 is only a placeholder, replaced
    // on the next line.
    LevelJobs jobs{run, task, source, index, stop, track.windowFrames, frames, kLevelChunkWindows * track.windowFrames,
                   1, {0}, {false}, {false}, {}, {}};
    // The chunks follow from the length alone.
    jobs.chunks = static_cast<std::uint32_t>(std::max<std::uint64_t>((frames + jobs.chunkFrames - 1) / jobs.chunkFrames, 1));
    jobs.levels.resize(jobs.chunks);
    jobs.measured.resize(jobs.chunks);
    // At least 1, and never more workers than chunks or kMaxJobs.
    const int count = std::clamp(workers, 1, static_cast<int>(std::min<std::uint32_t>(jobs.chunks, kMaxJobs)));
    std::vector<std::unique_ptr<EngineThread>> threads;
    for (int i = 1; i < count; ++i) {
        auto thread = std::make_unique<EngineThread>();
        // A thread that cannot start ends the spawning; the remaining workers still take every
        // chunk from the counter.
        if (!thread->TryStart([&jobs] { MeasureWork(jobs); })) break;
        threads.push_back(std::move(thread));
    }
    MeasureWork(jobs);  // the calling thread is one of the workers
    // jobs lives on this stack, so every thread must be joined before it is read or destroyed.
    for (auto& t : threads) t->Join();
    if (!jobs.GoOn()) return false;
    for (std::uint32_t c = 0; c < jobs.chunks; ++c) {
        const std::vector<float>& levels = jobs.levels[c];
        track.meanSquare.insert(track.meanSquare.end(), levels.begin(), levels.end());
        track.frames += jobs.measured[c];
        // A chunk cut short (a stream that breaks off) ends the measured stream.
        if (jobs.measured[c] < jobs.chunkFrames) break;
    }
    return true;
}

// The nominal points of a split every Length seconds, in frames, before `frames`.
std::vector<std::uint64_t> NominalPoints(std::uint64_t frames, std::int32_t rate, std::int32_t lengthSeconds) {
    std::vector<std::uint64_t> points;
    // Length is clamped to [1, kMaxLengthSeconds] seconds. 600 s at 44100 Hz gives a step of
    // 26,460,000, so 60,000,000 frames yield points 26,460,000 and 52,920,000, never one at the
    // end.
    const std::uint64_t step = static_cast<std::uint64_t>(std::clamp(lengthSeconds, 1, kMaxLengthSeconds)) *
                               static_cast<std::uint64_t>(std::max(rate, 1));
    for (std::uint64_t p = step; p < frames; p += step) points.push_back(p);
    return points;
}

// The pause (index into pauses) containing frame f, or -1.
std::ptrdiff_t PauseAt(const std::vector<Pause>& pauses, std::uint64_t f) {
    // Needs pauses sorted and non-overlapping, as FindPauses yields them. The element before the
    // upper bound is the last pause starting at or before f, and it holds f only if f is before
    // its end.
    auto it = std::upper_bound(pauses.begin(), pauses.end(), f, [](std::uint64_t x, const Pause& p) { return x < p.start; });
    if (it == pauses.begin()) return -1;
    --it;
    return f < it->end ? it - pauses.begin() : -1;
}

}  // namespace

std::vector<Pause> FindPauses(const LevelTrack& track, const PauseRules& rules) {
    std::vector<Pause> pauses;
    if (track.windowFrames == 0 || track.rate <= 0) return pauses;
    // Converts dB to a mean square: −40 dB gives 1e-4.
    const auto below = static_cast<float>(std::pow(10.0, rules.thresholdDb / 10.0));
    // 300 ms at 44100 Hz is 13,230 frames; a zero or negative minimum counts as 1 ms.
    const std::uint64_t minFrames =
        static_cast<std::uint64_t>(std::max(rules.minPauseMs, 1)) * static_cast<std::uint64_t>(track.rate) / 1000;
    const std::size_t windows = track.meanSquare.size();
    std::size_t i = 0;
    while (i < windows) {
        // Written as !(x < below) so that a NaN level counts as not quiet.
        if (!(track.meanSquare[i] < below)) {
            ++i;
            continue;
        }
        std::size_t j = i;
        while (j < windows && track.meanSquare[j] < below) ++j;
        const std::uint64_t start = i * std::uint64_t(track.windowFrames);
        // Clipped to track.frames because the last window may be shorter than windowFrames.
        const std::uint64_t end = std::min<std::uint64_t>(j * std::uint64_t(track.windowFrames), track.frames);
        if (end > start && end - start >= minFrames) pauses.push_back({start, end});
        i = j;
    }
    return pauses;
}

PauseSplit SplitAtPauses(const std::vector<Pause>& pauses, std::uint64_t frames, std::int32_t rate,
                         const Settings& settings) {
    PauseSplit split;
    split.frames = frames;
    const auto perSecond = static_cast<std::uint64_t>(std::max(rate, 1));
    // Points at least a level window apart: no section is too short to hold an output sample.
    const std::uint64_t gap = WindowFrames(rate);
    if (settings.SplitMode == AtPauses) {
        const std::uint64_t minLength = static_cast<std::uint64_t>(std::max(settings.MinLength, 0)) * perSecond;
        std::uint64_t previous = 0;
        for (const Pause& p : pauses) {
            // The file's own leading and trailing silence ends no section.
            if (p.start == 0 || p.end >= frames) continue;
            const std::uint64_t point = p.start + (p.end - p.start) / 2;
            // previous starts at 0, so the first section must also reach minLength (and at least
            // gap); each pause rejected this way counts as joined.
            if (point - previous < std::max(minLength, gap)) {
                ++split.joined;
                continue;
            }
            split.points.push_back(point);
            previous = point;
        }
        // The last section, when too short, joins the one before it.
        if (!split.points.empty() && frames - split.points.back() < minLength) {
            split.points.pop_back();
            ++split.joined;
        }
        // One Trim per section, which is the number of points plus one.
        if (settings.TrimSilence != 0) {
            std::uint64_t start = 0;
            for (std::size_t k = 0; k <= split.points.size(); ++k) {
                const std::uint64_t end = k < split.points.size() ? split.points[k] : frames;
                PauseSplit::Trim t{start, end};
                // Silence at the start (the split's pause, or the file's leading silence) and
                // at the end (the next split's pause, or the file's trailing silence).
                if (const std::ptrdiff_t a = PauseAt(pauses, start); a >= 0) t.start = std::min(end, pauses[a].end);
                // end − 1 is checked because end is exclusive. Points are at least gap apart and
                // above 0, so end is always above start.
                if (const std::ptrdiff_t b = PauseAt(pauses, end - 1); b >= 0) t.end = std::max(t.start, pauses[b].start);
                // Trimming a section of nothing but silence would leave it empty, so it is kept
                // whole.
                if (t.end <= t.start) t = {start, end};  // a section of nothing but silence stays whole
                split.trimmed.push_back(t);
                start = end;
            }
        }
        return split;
    }
    // Plain EveryLength returns here with the nominal points.
    split.points = NominalPoints(frames, rate, settings.Length);
    if (settings.SplitMode != EveryLengthInPauses) return split;
    const std::uint64_t window = static_cast<std::uint64_t>(std::clamp<int>(settings.AdjustWindow, kMinAdjustWindow, kMaxAdjustWindow)) * perSecond;
    std::vector<std::uint64_t> moved;
    std::uint64_t previous = 0;
    for (const std::uint64_t nominal : split.points) {
        const std::uint64_t from = nominal > window ? nominal - window : 0;
        const std::uint64_t to = std::min(nominal + window, frames);
        // The nearest pause that reaches into [from, to): the one the point lies in, or the
        // one whose edge is closest to it (the earlier one on a tie).
        std::uint64_t best = 0, bestDistance = UINT64_MAX;
        // The first pause whose end lies after from; the loop then walks until a pause starts at
        // or past to.
        auto it = std::lower_bound(pauses.begin(), pauses.end(), from, [](const Pause& p, std::uint64_t x) { return p.end <= x; });
        for (; it != pauses.end() && it->start < to; ++it) {
            const std::uint64_t a = std::max(it->start, from);
            const std::uint64_t b = std::min(it->end, to);
            if (b <= a) continue;
            const std::uint64_t point = a + (b - a) / 2;  // the middle of its part within reach
            // A candidate must leave at least gap after the previous point and before the stream's
            // end.
            if (point < previous + gap || frames - point < gap) continue;
            // 0 for a point inside the pause, otherwise the distance to its nearer edge. With
            // nominal 1000, [1200,1500) gives 200 and [500,900) gives 101 (end is exclusive). The
            // strict < below keeps the earlier pause on a tie.
            const std::uint64_t distance = nominal < it->start ? it->start - nominal : nominal >= it->end ? nominal - it->end + 1 : 0;
            if (distance < bestDistance) {
                bestDistance = distance;
                best = point;
            }
        }
        if (bestDistance != UINT64_MAX) {
            ++split.moved;
            moved.push_back(best);
            previous = best;
        } else if (nominal >= previous + gap) {
            ++split.stayed;
            moved.push_back(nominal);
            previous = nominal;
        } else {
            ++split.dropped;  // the point before moved past it: the two sections are one
        }
    }
    split.points = std::move(moved);
    return split;
}

CutPlan CutPlanFromSplit(const PauseSplit& split, std::int32_t channels) {
    // Scaled to interleaved positions: frame 441,000 in stereo becomes sample 882,000.
    const auto ch = static_cast<std::uint64_t>(std::max(channels, 1));
    std::vector<std::uint64_t> points;
    for (const std::uint64_t p : split.points) points.push_back(p * ch);
    CutPlan plan = CutPlanFromPoints(points, channels);
    // The trimmed bounds are used only when there is one Trim for each section of the plan.
    if (split.trimmed.size() == plan.sections.size()) {
        for (std::size_t k = 0; k < plan.sections.size(); ++k) {
            plan.sections[k].start = split.trimmed[k].start * ch;
            // The last section runs to the end of the stream unless its end is trimmed.
            const bool toTheEnd = k + 1 == plan.sections.size() && split.trimmed[k].end >= split.frames;
            plan.sections[k].end = toTheEnd ? kToTheEnd : split.trimmed[k].end * ch;
        }
    }
    return plan;
}

bool MeasureLevels(RunState& run, const CConversionTask& task, const std::shared_ptr<const SourceFile>& source,
                   const FrameIndex& index, std::uint64_t frames, int workers, LevelTrack& track) {
    // No outside stop flag: only the run's own state ends the work.
    return Measure(run, task, source, index, frames, workers, nullptr, track);
}

bool PlanPauseSplit(RunState& run, CConversionTask& task, const std::shared_ptr<const SourceFile>& source,
                    const FrameIndex& index, std::int64_t frames, int workers) {
    const Settings& settings = g_Settings;
    // Returns true with no CutPlan, so the task goes on cut by length.
    if (frames <= 0) {
        run.PostLog("The file's frames cannot be counted, so no pauses are looked for: it is cut every cutting "
                    "length.",
                    LOG_INFO);
        return true;
    }
    run.PostLog("Looking for pauses.", LOG_INFO);
    LevelTrack track;
    if (!MeasureLevels(run, task, source, index, static_cast<std::uint64_t>(frames), workers, track)) return false;
    const PauseRules rules{settings.PauseLevel, settings.MinPause};
    const std::vector<Pause> pauses = FindPauses(track, rules);
    // Uses track.frames, which is shorter than frames when a chunk broke off.
    const PauseSplit split = SplitAtPauses(pauses, track.frames, track.rate, settings);
    task.m_pCutPlan = std::make_shared<const CutPlan>(CutPlanFromSplit(split, task.m_nSrcChannels));
    const auto sections = static_cast<int>(split.points.size() + 1);
    if (settings.SplitMode == AtPauses) {
        std::string text = Format("Pauses of %d ms below %d dBFS: %llu; sections: %d", rules.minPauseMs,
                                  rules.thresholdDb, static_cast<unsigned long long>(pauses.size()), sections);
        if (split.joined > 0)
            text += Format("; pauses left out (a section would have been shorter than %d s): %d", settings.MinLength,
                           split.joined);
        run.PostLog(text + ".", LOG_INFO);
        if (!split.trimmed.empty()) {
            std::uint64_t atStart = 0, atEnd = 0;
            int count = 0;
            std::uint64_t from = 0;
            for (std::size_t k = 0; k < split.trimmed.size(); ++k) {
                // to is found exactly as SplitAtPauses found each section's end.
                const std::uint64_t to = k < split.points.size() ? split.points[k] : track.frames;
                atStart += split.trimmed[k].start - from;
                atEnd += to - split.trimmed[k].end;
                // The bool adds 1 for each section trimmed at either end.
                count += split.trimmed[k].start > from || split.trimmed[k].end < to;
                from = to;
            }
            run.PostLog(Format("Silence trimmed from %d of %d sections: %s at their starts, %s at their ends.", count,
                               sections, Seconds(atStart, track.rate).c_str(), Seconds(atEnd, track.rate).c_str()),
                        LOG_INFO);
        }
    } else {
        std::string text = Format("Split points moved into pauses: %d; left where they were (no pause within %d s): %d",
                                  split.moved, std::clamp<int>(settings.AdjustWindow, kMinAdjustWindow, kMaxAdjustWindow),
                                  split.stayed);
        if (split.dropped > 0) text += Format("; dropped (the point before moved past them): %d", split.dropped);
        run.PostLog(text + ".", LOG_INFO);
    }
    return true;
}

std::string PlanPauseSplit(CConversionTask& task, int workers) {
    if (!EnsureCutDecoder()) return "Trouble with mpg123: unable to create a decoder";
    // Log lines go to this host, and FirstError returns the first error logged, or its default
    // text.
    HeadlessHost quiet;  // the log lines of the opening become the error text
    RunState run(quiet);
    // Marked as running so that GoOn and the reads do not stop at once.
    run.m_bRunning.store(1);
    const auto firstError = [&quiet] { return quiet.FirstError("the file cannot be read"); };
    const std::shared_ptr<const SourceFile> source = OpenTaskSource(run, task);
    if (!source || !OpenSource(run, g_hCutDecoder, task, source)) return firstError();
    FrameIndex index;
    const std::int64_t frames = IndexStream(g_hCutDecoder, source, index);
    // The shared decoder is closed before Measure's workers open their own decoders.
    mpg123_close(g_hCutDecoder);
    if (!PlanPauseSplit(run, task, source, index, frames, workers)) return firstError();
    return {};
}

FilePauses AnalyseFilePauses(const std::string& path, const Settings& settings, const std::atomic<bool>* stop) {
    FilePauses result;
    HeadlessHost host;
    RunState run(host);
    run.m_bRunning.store(1);
    const auto firstError = [&host] { return host.FirstError("the file cannot be read"); };
    mpg123_handle* decoder = NewCutDecoder();
    if (decoder == nullptr) {
        result.error = "Trouble with mpg123: unable to create a decoder";
        return result;
    }
    std::string error;
    // The file is opened as a stream of checked frames, which OpenMpegStream then decodes from its
    // first frame.
    const std::shared_ptr<SourceFile> source = SourceFile::OpenFrames(path, &error);
    if (!source) {
        mpg123_delete(decoder);
        result.error = error;
        return result;
    }
    // The format as the stream announces it.
    long rate = 0;
    int channels = 0, encoding = 0;
    // The stream's announced rate and channels go into a task; the stream is then reopened through
    // OpenSource for indexing.
    if (OpenMpegStream(decoder, source) != MPG123_OK || mpg123_getformat(decoder, &rate, &channels, &encoding) != MPG123_OK) {
        result.error = source->ReadFailure(mpg123_strerror(decoder));
        mpg123_close(decoder);
        mpg123_delete(decoder);
        return result;
    }
    mpg123_close(decoder);
    CConversionTask task;
    task.m_strSource = path;
    task.m_nSrcRate = static_cast<std::int32_t>(rate);
    task.m_nSrcChannels = channels;
    FrameIndex index;
    std::int64_t frames = -1;
    if (OpenSource(run, decoder, task, source)) {
        frames = IndexStream(decoder, source, index);
        mpg123_close(decoder);
    }
    mpg123_delete(decoder);
    // Unlike PlanPauseSplit, a stream that cannot be counted is an error here.
    if (frames <= 0) {
        result.error = firstError();
        return result;
    }
    LevelTrack track;
    if (!Measure(run, task, source, index, static_cast<std::uint64_t>(frames), ResolveJobCount(settings.Jobs), stop,
                 track)) {
        // When stop caused the end, error stays empty, which tells a stopped analysis from a
        // failed one.
        if (stop == nullptr || !stop->load()) result.error = firstError();
        return result;
    }
    result.ok = true;
    result.rate = track.rate;
    result.frames = track.frames;
    result.pauses = FindPauses(track, {settings.PauseLevel, settings.MinPause});
    result.split = SplitAtPauses(result.pauses, track.frames, track.rate, settings);
    return result;
}

}  // namespace snipwell
