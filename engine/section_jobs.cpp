#include "engine/section_jobs.h"

#include <mpg123.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <memory>
#include <mutex>
#include <numeric>
#include <thread>
#include <vector>

#include "engine/decoder_stage.h"
#include "engine/encoder_stage.h"
#include "engine/engine_thread.h"
#include "engine/mpeg_stream.h"
#include "engine/pause_analysis.h"
#include "engine/processing_stage.h"
#include "engine/source_file.h"
#include "engine/section_writer.h"
#include "engine/stopped_split.h"
#include "engine/progress_format.h"
#include "engine/text_format.h"
#include "platform/file_system.h"
#include "platform/processor_count.h"
#include "platform/tick_count.h"
#include "settings/settings.h"

namespace snipwell {

namespace {

void Sleep(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// What one task's workers share.
struct TaskJobs {
    RunState& run;
    const CConversionTask& task;
    std::int32_t length;              // the cutting length of a split without a CutPlan
    std::uint32_t lastPlanned;        // the plan's last section, which runs to the end
    std::atomic<std::uint32_t> next;  // the next section to start
    std::uint32_t last;               // the last section to cut
    std::uint64_t sourceSamples;      // the source's samples as the scan counted them; 0: unknown
    std::atomic<bool> failed{false};
    std::shared_ptr<const SourceFile> source;  // the open file every job reads

    // What became of the sections, for the log of a split that was stopped.
    std::mutex mutex;
    std::vector<std::uint32_t> whole;
    std::vector<std::pair<std::uint32_t, std::string>> removed;
    std::atomic<bool> damageReported{false};  // the source's read error is posted once

    // The first failure is posted; later ones (other workers hitting the same wall) are not.
    // An empty text: the failure has been posted already.
    void Fail(const std::string& text) {
        if (!failed.exchange(true) && !text.empty()) {
            run.Stop();
            run.PostLog(text, LOG_ERROR);
        }
        run.Stop();
    }
    void Whole(std::uint32_t k) {
        std::lock_guard lock(mutex);
        whole.push_back(k);
    }
    void Removed(std::uint32_t k, const std::string& path) {
        std::lock_guard lock(mutex);
        removed.emplace_back(k, path);
    }
};

// One section job on a worker's decoder: seeks to the job's start, runs decoder -> chain ->
// encoder on the calling thread, and writes section k (and, for the plan's last section, any
// further sections a single pass would make of what follows).
class SectionJob : public ChainEnds {
public:
    SectionJob(TaskJobs& jobs, mpg123_handle* decoder, std::uint32_t k)
        : m_jobs(jobs), m_run(jobs.run), m_task(jobs.task), m_decoder(decoder), m_section(k),
          m_openEnded(k == jobs.lastPlanned && !jobs.task.m_pCutPlan), m_writer(jobs.run, jobs.task) {
        m_writer.ShareFailures(&jobs.failed);
    }

    void Run() {
        const SectionSpan span = PlannedSectionSpan(m_task, m_jobs.length, m_section);
        if (span.samples == 0) return;  // a planned section too short to hold an output sample
        m_budget = span.samples;
        const JobStart start = JobStartAt(m_task, span.start);
        m_discard = start.discard;
        // After a seek past the length a header states (two files joined), the library no
        // longer trims the stream's end as it does in a pass from the start; the scan's count
        // is where that pass ends.
        const std::uint64_t from = start.sourceFrame * static_cast<std::uint64_t>(m_task.m_nSrcChannels);
        if (m_jobs.sourceSamples > 0) m_sourceLeft = m_jobs.sourceSamples > from ? m_jobs.sourceSamples - from : 0;
        const off_t wanted = static_cast<off_t>(start.sourceFrame);
        // A freshly opened stream is at its start already; a seek to 0 would restart the
        // decoder on another footing than the one pass's.
        const off_t at = wanted == 0 ? 0 : mpg123_seek(m_decoder, wanted, SEEK_SET);
        if (at < 0) {
            // The stream cannot be read up to this section (it breaks off before): the
            // sections before it hold what there is. A source changed in place fails the task.
            if (!m_jobs.damageReported.exchange(true))
                m_run.PostLog(m_jobs.source->ReadFailure(mpg123_strerror(m_decoder)), LOG_ERROR);
            if (m_jobs.source->Changed()) m_jobs.Fail({});
            return;
        }
        if (at == wanted) {
            if (m_task.m_bProcess)
                FlowChain(m_task, *this);
            else
                PassDecoded();
        }
        // else: the plan reaches past the end of the stream; this section gets no sample.
        if (m_writer.IsOpen()) FinishSection();
    }

private:
    // Reads up to count samples (whole frames) from the decoder; 0 at the end of the stream,
    // after a read error (the audio before it stays), after a format the task cannot take
    // (which fails the task) and once the run has stopped.
    std::size_t Pull(std::int32_t* samples, std::size_t count) override {
        if (m_decoderDone) return 0;
        if (!m_run.Running()) {
            m_stopped = true;
            return 0;
        }
        if (m_sourceLeft == 0) {
            m_decoderDone = m_streamEnded = true;
            return 0;
        }
        std::size_t got = 0;
        const SourceRead read = ReadSource(m_run, m_decoder, m_task, *m_jobs.source, samples, count, &got,
                                           &m_jobs.damageReported);
        if (got >= m_sourceLeft) {
            got = static_cast<std::size_t>(m_sourceLeft);
            m_decoderDone = m_streamEnded = true;
        }
        m_sourceLeft -= got;
        // A source changed in place: what the section got so far is not the section; the
        // task fails (its reason posted) and the piece is removed like any cut short.
        if (read == SourceRead::Refused || (read == SourceRead::Damaged && m_jobs.source->Changed())) {
            m_stopped = true;
            m_jobs.Fail({});
        }
        if (read == SourceRead::End || read == SourceRead::Damaged) m_streamEnded = true;
        if (read != SourceRead::More) m_decoderDone = true;
        return got;
    }

    bool Push(const std::int32_t* samples, std::size_t count) override { return Take(samples, count); }

    // The task without processing: the decoder's samples are the stream.
    void PassDecoded() {
        const std::size_t block = std::max<std::size_t>(mpg123_outblock(m_decoder) / sizeof(std::int32_t), 2);
        auto samples = std::make_unique<std::int32_t[]>(block);
        for (;;) {
            const std::size_t got = Pull(samples.get(), block);
            if (got == 0 || !Take(samples.get(), got)) break;
        }
    }

    // The stream's samples from the job's start on: the pre-roll's are dropped, the rest go
    // into the section files. False once the job has all it needs or the run has stopped.
    bool Take(const std::int32_t* samples, std::size_t count) {
        while (m_run.Paused() && m_run.Running()) Sleep(100);
        if (m_done) return false;
        if (!m_run.Running()) {
            m_stopped = true;
            return false;
        }
        const std::size_t skip = static_cast<std::size_t>(std::min<std::uint64_t>(m_discard, count));
        m_discard -= skip;
        samples += skip;
        count -= skip;
        while (count > 0) {
            if (!m_writer.IsOpen() && !StartSection()) return false;
            const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(count, m_budget - m_inSection));
            if (!m_writer.Write(samples, n)) return false;
            CountEncodedSamples(m_run, m_task, n);
            m_inSection += n;
            samples += n;
            count -= n;
            if (m_inSection == m_budget) {
                FinishSection();
                if (!m_openEnded) {
                    m_done = true;
                    return false;
                }
                ++m_section;  // a split without a CutPlan: the next section is as long
            }
        }
        return m_run.Running();
    }

    bool StartSection() {
        m_inSection = 0;
        return m_writer.Open(static_cast<int>(m_section));
    }

    // The one place where a job's section file is completed; the last progress of each
    // section is sent and waited for, as the one-pass encoder does.
    void FinishSection() {
        // Whole: it got its full share, or the stream ended in it with nothing held back.
        // Stopped part-way (Cancel, or another section's failure: a full disk, say), the piece
        // is no section of the split: unlike the one-pass run, where the piece is the end of
        // what was cut, here later sections may be whole already. It is removed, and the log
        // names it, so that what is left are whole sections and the missing ones can be cut
        // alone.
        const bool whole = m_inSection == m_budget || (m_streamEnded && !m_stopped);
        if (!whole && !m_run.Running()) {
            const bool wrote = m_writer.Taken() > 0;
            const std::string path = m_writer.Path();
            m_writer.Discard();
            if (wrote) m_jobs.Removed(m_section, path);
        } else if (m_writer.Finish() && m_writer.Taken() > 0) {
            m_jobs.Whole(m_section);
        }
        ReportProgress(m_run, m_task, true);
    }

    TaskJobs& m_jobs;
    RunState& m_run;
    const CConversionTask& m_task;
    mpg123_handle* m_decoder;
    std::uint32_t m_section;       // the section being written (from 1)
    const bool m_openEnded;        // goes on with the next section until the stream ends
    SectionWriter m_writer;
    std::uint64_t m_budget = 0;    // output samples of the section (kToTheEnd: all that follows)
    std::uint64_t m_discard = 0;   // pre-roll samples still to drop
    std::uint64_t m_sourceLeft = UINT64_MAX;  // source samples up to the stream's end
    std::uint64_t m_inSection = 0; // samples of the open section
    bool m_decoderDone = false;
    bool m_streamEnded = false;  // the decoder reached the end of the stream
    bool m_stopped = false;      // samples were left unread or untaken because the run stopped
    bool m_done = false;
};

// A split that ended before its last section: which sections are whole, which were cut short
// and removed, and which were not cut.
void PostStoppedJobs(TaskJobs& jobs, std::uint32_t first) {
    std::lock_guard lock(jobs.mutex);
    PostStoppedSplit(jobs.run, StoppedSplit{first, jobs.last, jobs.whole, jobs.removed});
}

// A worker: its own decoder, and sections from the shared counter. Each job opens the task's
// stream afresh (on the task's one open file): the decoder's state after a seek on a stream it
// has already read from depends on what it read before; after a fresh open, only on where it
// starts.
void Work(TaskJobs& jobs, const FrameIndex& index) {
    mpg123_handle* decoder = NewCutDecoder();
    if (decoder == nullptr) {
        jobs.Fail("Trouble with mpg123: unable to create a decoder");
        return;
    }
    try {
        while (jobs.run.Running()) {
            const std::uint32_t k = jobs.next.fetch_add(1);
            if (k > jobs.last) break;
            if (!OpenSource(jobs.run, decoder, jobs.task, jobs.source, &jobs.damageReported)) {
                jobs.failed.store(true);
                jobs.run.Stop();
                break;
            }
            index.Restore(decoder);
            SectionJob(jobs, decoder, k).Run();
            mpg123_close(decoder);
        }
    } catch (...) {
        mpg123_close(decoder);
        mpg123_delete(decoder);
        jobs.Fail(Format("An error occurred while encoding %s", jobs.task.m_strDest.c_str()));
        return;
    }
    mpg123_delete(decoder);
}

}  // namespace

int ResolveJobCount(std::int32_t jobs) {
    if (jobs <= 0) jobs = UsableProcessorCount();
    return std::clamp(static_cast<int>(jobs), 1, kMaxJobs);
}

bool RunSectionJobs(RunState& run, CConversionTask& task, int workers) {
    // The source is checked once here, so that a file the decoder refuses reports it once.
    if (!EnsureCutDecoder()) {
        run.PostLog("Trouble with mpg123: unable to create a decoder", LOG_ERROR);
        return false;
    }
    const std::shared_ptr<const SourceFile> source = OpenTaskSource(run, task);
    if (!source || !OpenSource(run, g_hCutDecoder, task, source)) return false;
    // The length a header states (an Info or Xing frame; without one the library only guesses
    // from the file size), then the true one, which the scan for the index counts: two files
    // joined state the first one's length, a truncated one more than it has.
    long delay = -1;
    double unused = 0.0;
    const bool stated = mpg123_getstate(g_hCutDecoder, MPG123_ENC_DELAY, &delay, &unused) == MPG123_OK &&
                        delay >= 0;
    const off_t statedFrames = stated ? mpg123_length(g_hCutDecoder) : -1;
    FrameIndex index;
    const std::int64_t frames = IndexStream(g_hCutDecoder, source, index);
    mpg123_close(g_hCutDecoder);
    const auto channels = static_cast<std::uint64_t>(task.m_nSrcChannels);
    std::uint64_t statedSamples = 0;  // output samples of the stated length, when it is longer
    const std::uint64_t plannedBefore = TaskOutputSamples(task);
    if (frames > 0) {
        // The plan follows the audio there is: sections, track numbers and progress agree.
        ReplanWholeFile(task, static_cast<std::uint64_t>(frames) * channels);
        if (statedFrames > frames + task.m_nSrcRate)
            statedSamples = PlannedOutputSamples(task, static_cast<std::uint64_t>(statedFrames) * channels);
    }
    // Split points in pauses are decided here, once, before any section job starts.
    if (!task.m_pCutPlan && g_Settings.SplitMode != EveryLength &&
        !PlanPauseSplit(run, task, source, index, frames, workers))
        return false;
    run.m_nTotalSamples.fetch_add(TaskOutputSamples(task) - plannedBefore);
    if (task.m_bProcess) WarmUpChain(task);
    PostBitRateNote(run, task);

    // A plan of no samples still gets one job: it reads whatever the file decodes to.
    const auto planned = static_cast<std::uint32_t>(std::max(PlannedSectionCount(task, g_Settings.Length), 1));
    TaskJobs jobs{run, task, g_Settings.Length, planned, {1}, planned,
                  frames > 0 ? static_cast<std::uint64_t>(frames) * channels : 0, {false}, source, {}, {}, {}, {false}};
    if (task.m_nOnlySection > 0) {
        const auto only = static_cast<std::uint32_t>(task.m_nOnlySection);
        if (only > planned) {
            run.PostLog(Format("No section %u: the file has %u sections.", only, planned), LOG_ERROR);
            return false;
        }
        jobs.next.store(only);
        jobs.last = only;
    }
    const std::uint32_t first = jobs.next.load();
    const std::uint32_t sections = jobs.last - first + 1;
    const int count = static_cast<int>(std::min<std::uint32_t>(static_cast<std::uint32_t>(std::max(workers, 1)), sections));

    // A thread the system refuses (a process limit) leaves the work to those that started,
    // or to this thread alone when none did.
    std::vector<std::unique_ptr<EngineThread>> threads;
    for (int i = 0; i < count; ++i) {
        auto thread = std::make_unique<EngineThread>();
        if (!thread->TryStart([&jobs, &index] { Work(jobs, index); })) break;
        threads.push_back(std::move(thread));
    }
    if (static_cast<int>(threads.size()) < count) {
        run.PostLog(threads.empty()
                        ? std::string("No worker thread could be started: the sections are cut one after the other.")
                        : Format("Only %d of %d worker threads could be started: the sections are cut with %d.",
                                 static_cast<int>(threads.size()), count, static_cast<int>(threads.size())),
                    LOG_INFO);
        if (threads.empty()) Work(jobs, index);
    }
    std::uint32_t last = TickCount();
    for (;;) {
        const bool finished =
            std::all_of(threads.begin(), threads.end(), [](const auto& t) { return t->Finished(); });
        if (finished) break;
        Sleep(5);
        const std::uint32_t now = TickCount();
        if (now - last > 100 && run.Running() && !run.Paused()) {
            last = now;
            ReportProgress(run, task, false);
        }
    }
    for (auto& t : threads) t->Join();
    if (statedSamples > 0 && run.Running()) {
        // A truncated source: cut as far as it goes, and said. A whole split ends where the
        // sections do; one section of it does not see the end (the scan counts a frame cut
        // short as a whole one, so it cannot tell to the frame either).
        const std::string stated = FormatHms(SamplesToSeconds(task, statedSamples));
        if (task.m_nOnlySection > 0)
            run.PostLog(Format("The source holds less than its stated length %s.", stated.c_str()), LOG_ERROR);
        else
            run.PostLog(Format("The source ended at %s, before its stated length %s.",
                               FormatHms(SamplesToSeconds(task, run.m_nTaskDoneSamples.load())).c_str(),
                               stated.c_str()),
                        LOG_ERROR);
    }
    const bool ok = !jobs.failed.load() && run.Running();
    if (!ok && (run.Cancelled() || !jobs.whole.empty() || !jobs.removed.empty())) PostStoppedJobs(jobs, first);
    return ok;
}

}  // namespace snipwell
