#include "engine/section_jobs.h"

#include <mpg123.h>
#include <sox.h>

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
#include "engine/processing_stage.h"
#include "engine/source_file.h"
#include "engine/section_writer.h"
#include "engine/text_format.h"
#include "platform/file_system.h"
#include "platform/processor_count.h"
#include "platform/tick_count.h"
#include "settings/settings.h"

namespace snipwell {

namespace {

void Sleep(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// Channels of the stream the encoder is given: the chain's output, or the decoder's when the
// task has no processing.
std::uint64_t StreamChannels(const CConversionTask& task) {
    return static_cast<std::uint64_t>(task.m_bProcess ? task.m_nOutChannels : task.m_nSrcChannels);
}

// What one task's workers share.
struct TaskJobs {
    RunState& run;
    const CConversionTask& task;
    std::uint64_t sectionSamples;     // output samples of a full section
    std::uint32_t lastPlanned;        // the plan's last section, which runs to the end
    std::atomic<std::uint32_t> next;  // the next section to start
    std::uint32_t last;               // the last section to cut
    std::atomic<bool> failed{false};
    std::shared_ptr<const SourceFile> source;  // the open file every job reads

    // What became of the sections, for the log of a split that was stopped.
    std::mutex mutex;
    std::vector<std::uint32_t> whole;
    std::vector<std::pair<std::uint32_t, std::string>> removed;

    // The first failure is posted; later ones (other workers hitting the same wall) are not.
    void Fail(const std::string& text) {
        if (!failed.exchange(true)) {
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
class SectionJob {
public:
    SectionJob(TaskJobs& jobs, mpg123_handle* decoder, std::uint32_t k)
        : m_jobs(jobs), m_run(jobs.run), m_task(jobs.task), m_decoder(decoder), m_section(k),
          m_openEnded(k == jobs.lastPlanned), m_writer(jobs.run, jobs.task) {
        m_writer.ShareFailures(&jobs.failed);
    }

    void Run() {
        const JobStart start = SectionJobStart(m_task, m_jobs.sectionSamples, m_section);
        m_discard = start.discard;
        const off_t wanted = static_cast<off_t>(start.sourceFrame);
        // A freshly opened stream is at its start already; a seek to 0 would restart the
        // decoder on another footing than the one pass's.
        const off_t at = wanted == 0 ? 0 : mpg123_seek(m_decoder, wanted, SEEK_SET);
        if (at < 0) {
            m_jobs.Fail(Format("Trouble with mpg123: %s", mpg123_strerror(m_decoder)));
            return;
        }
        if (at == wanted) {
            if (m_task.m_bProcess)
                FlowChain(m_task, &kInputHandler, &kOutputHandler, this);
            else
                PassDecoded();
        }
        // else: the plan reaches past the end of the stream; this section gets no sample.
        if (m_writer.IsOpen()) FinishSection();
    }

private:
    static SectionJob& Of(sox_effect_t* effect) { return *static_cast<SectionJob*>(ChainEndContext(effect)); }

    // Reads up to count samples (whole frames) from the decoder; 0 at the end of the stream,
    // on a read error (which fails the task) and once the run has stopped.
    std::size_t Decode(std::int32_t* samples, std::size_t count) {
        if (m_decoderDone) return 0;
        if (!m_run.Running()) {
            m_stopped = true;
            return 0;
        }
        const std::size_t channels = static_cast<std::size_t>(m_task.m_nSrcChannels);
        count -= count % channels;
        for (;;) {
            std::size_t done = 0;
            const int result = mpg123_read(m_decoder, samples, count * sizeof(std::int32_t), &done);
            const std::size_t got = done / sizeof(std::int32_t);
            if (result == MPG123_NEW_FORMAT) {
                // A damaged stretch or a joined file may announce a format again; the output
                // stays the one format allowed when the source was opened.
                long rate = 0;
                int channels = 0;
                int encoding = 0;
                if (mpg123_getformat(m_decoder, &rate, &channels, &encoding) != MPG123_OK ||
                    rate != m_task.m_nSrcRate || channels != m_task.m_nSrcChannels) {
                    m_jobs.Fail("Invalid Format!");
                    m_decoderDone = true;
                }
            } else if (result == MPG123_DONE) {
                m_decoderDone = true;
                m_streamEnded = true;
            } else if (result != MPG123_OK) {
                // A real error (the file could no longer be read, or has changed): not an end
                // of the stream.
                m_jobs.Fail(m_jobs.source->ReadFailure(mpg123_strerror(m_decoder)));
                m_decoderDone = true;
            }
            if (got > 0 || m_decoderDone) return got;
        }
    }

    // The task without processing: the decoder's samples are the stream.
    void PassDecoded() {
        const std::size_t block = std::max<std::size_t>(mpg123_outblock(m_decoder) / sizeof(std::int32_t), 2);
        auto samples = std::make_unique<std::int32_t[]>(block);
        for (;;) {
            const std::size_t got = Decode(samples.get(), block);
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
            const std::size_t n =
                static_cast<std::size_t>(std::min<std::uint64_t>(count, m_jobs.sectionSamples - m_inSection));
            if (!m_writer.Write(samples, n)) return false;
            CountEncodedSamples(m_run, m_task, n);
            m_inSection += n;
            samples += n;
            count -= n;
            if (m_inSection == m_jobs.sectionSamples) {
                FinishSection();
                if (!m_openEnded) {
                    m_done = true;
                    return false;
                }
                ++m_section;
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
        const bool whole = m_inSection == m_jobs.sectionSamples || (m_streamEnded && !m_stopped);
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

    // "input": the decoder's samples, whole frames.
    static int InputDrain(sox_effect_t* effect, sox_sample_t* obuf, size_t* osamp) {
        SectionJob& job = Of(effect);
        *osamp = job.Decode(obuf, *osamp);
        return *osamp > 0 ? SOX_SUCCESS : SOX_EOF;
    }

    // "output": the chain's samples to Take(); SOX_EOF ends the chain at once.
    static int OutputFlow(sox_effect_t* effect, const sox_sample_t* ibuf, sox_sample_t*, size_t* isamp,
                          size_t* osamp) {
        *osamp = 0;
        return Of(effect).Take(ibuf, *isamp) ? SOX_SUCCESS : SOX_EOF;
    }

    static constexpr sox_effect_handler_t kInputHandler = {
        "input", nullptr, SOX_EFF_MCHAN, nullptr, nullptr, nullptr, InputDrain, nullptr, nullptr, sizeof(void*)};
    static constexpr sox_effect_handler_t kOutputHandler = {
        "output", nullptr, SOX_EFF_MCHAN, nullptr, nullptr, OutputFlow, nullptr, nullptr, nullptr, sizeof(void*)};

    TaskJobs& m_jobs;
    RunState& m_run;
    const CConversionTask& m_task;
    mpg123_handle* m_decoder;
    std::uint32_t m_section;       // the section being written (from 1)
    const bool m_openEnded;        // goes on with the next section until the stream ends
    SectionWriter m_writer;
    std::uint64_t m_discard = 0;   // pre-roll samples still to drop
    std::uint64_t m_inSection = 0; // samples of the open section
    bool m_decoderDone = false;
    bool m_streamEnded = false;  // the decoder reached the end of the stream
    bool m_stopped = false;      // samples were left unread or untaken because the run stopped
    bool m_done = false;
};

// "1-4, 6, 9-10"
std::string RangesText(std::vector<std::uint32_t> numbers) {
    std::sort(numbers.begin(), numbers.end());
    std::string text;
    for (std::size_t i = 0; i < numbers.size();) {
        std::size_t j = i;
        while (j + 1 < numbers.size() && numbers[j + 1] == numbers[j] + 1) ++j;
        if (!text.empty()) text += ", ";
        text += std::to_string(numbers[i]);
        if (j > i) text += "-" + std::to_string(numbers[j]);
        i = j + 1;
    }
    return text;
}

// A split that ended before its last section: which sections are whole, which were cut short
// and removed, and which were not cut.
void PostStoppedSplit(TaskJobs& jobs, std::uint32_t first) {
    std::lock_guard lock(jobs.mutex);
    std::vector<std::uint32_t> removed;
    for (const auto& [k, path] : jobs.removed) {
        removed.push_back(k);
        jobs.run.PostLog(Format("%s was cut short and is removed.", Utf8Path(FsPath(path).filename()).c_str()),
                         LOG_INFO);
    }
    std::vector<std::uint32_t> missing;
    for (std::uint32_t k = first; k <= jobs.last; ++k) {
        if (std::find(jobs.whole.begin(), jobs.whole.end(), k) == jobs.whole.end() &&
            std::find(removed.begin(), removed.end(), k) == removed.end())
            missing.push_back(k);
    }
    std::string text = "Stopped before the end of the split. Whole sections: " +
                       (jobs.whole.empty() ? std::string("none") : RangesText(jobs.whole)) + ".";
    if (!removed.empty()) text += " Cut short and removed: " + RangesText(removed) + ".";
    if (!missing.empty()) text += " Not cut: " + RangesText(missing) + ".";
    jobs.run.PostLog(text, LOG_INFO);
    jobs.run.m_bStopReport.store(true);
}

// libsox keeps one process-wide table for its FFTs and grows it (reallocates it) the first time
// a chain needs a longer transform; chains that grow it on several threads at once corrupt
// it. So before the workers start, the runner runs the task's chain once on a second of
// silence: every transform length it needs is in the table then, and the workers only read it.
struct WarmUp {
    std::size_t left;

    static int Drain(sox_effect_t* effect, sox_sample_t* obuf, size_t* osamp) {
        WarmUp& w = *static_cast<WarmUp*>(ChainEndContext(effect));
        const std::size_t channels = effect->out_signal.channels ? effect->out_signal.channels : 1;
        std::size_t n = std::min(*osamp - *osamp % channels, w.left);
        std::fill(obuf, obuf + n, 0);
        w.left -= n;
        *osamp = n;
        return n > 0 ? SOX_SUCCESS : SOX_EOF;
    }
    static int Flow(sox_effect_t*, const sox_sample_t*, sox_sample_t*, size_t*, size_t* osamp) {
        *osamp = 0;
        return SOX_SUCCESS;
    }
    static constexpr sox_effect_handler_t kInput = {
        "input", nullptr, SOX_EFF_MCHAN, nullptr, nullptr, nullptr, Drain, nullptr, nullptr, sizeof(void*)};
    static constexpr sox_effect_handler_t kOutput = {
        "output", nullptr, SOX_EFF_MCHAN, nullptr, nullptr, Flow, nullptr, nullptr, nullptr, sizeof(void*)};

    static void Run(const CConversionTask& task) {
        WarmUp w{static_cast<std::size_t>(task.m_nSrcRate) * static_cast<std::size_t>(task.m_nSrcChannels)};
        FlowChain(task, &kInput, &kOutput, &w);
    }
};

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
            if (!OpenSource(jobs.run, decoder, jobs.task, jobs.source)) {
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

SectionTimes PlannedSectionTimes(const CConversionTask& task, std::int32_t lengthSeconds, std::uint32_t k) {
    const std::uint64_t budget = SectionBudget(task, lengthSeconds);
    const double perSecond = static_cast<double>(StreamChannels(task)) *
                             static_cast<double>(task.m_bProcess ? task.m_nOutRate : task.m_nSrcRate);
    const double seconds = static_cast<double>(budget) / perSecond;
    const double total = static_cast<double>(task.m_nOutSamples) / perSecond;
    SectionTimes times;
    times.start = seconds * static_cast<double>(k - 1);
    const auto count = static_cast<std::uint32_t>(std::max(PlannedSectionCount(task, lengthSeconds), 1));
    times.end = k >= count ? total : std::min(total, seconds * k);
    return times;
}

JobStart SectionJobStart(const CConversionTask& task, std::uint64_t sectionSamples, std::uint32_t k) {
    const std::uint64_t channels = StreamChannels(task);
    // A source position P (in frames) maps onto output frame P * outRate / srcRate; it lies on
    // the output grid of the one pass when P is a multiple of srcRate / gcd.
    std::uint64_t srcUnit = 1;
    std::uint64_t outUnit = 1;
    std::uint64_t srcRate = static_cast<std::uint64_t>(task.m_nSrcRate);
    if (task.m_bProcess) {
        const std::uint64_t outRate = static_cast<std::uint64_t>(task.m_nOutRate);
        const std::uint64_t g = std::gcd(srcRate, outRate);
        srcUnit = srcRate / g;
        outUnit = outRate / g;
    }
    const std::uint64_t outFrame = sectionSamples / channels * (k - 1);
    // Section boundaries are whole seconds, so they sit on the grid; the floor only matters
    // for a rate that an edited task made up.
    const std::uint64_t sourceFrame = outFrame / outUnit * srcUnit;
    // The decoder's synthesis runs through a cycle of kDecoderCycle samples; started (after a
    // seek) on another phase of it than the one pass had there, it rounds differently for
    // good. So the start is a multiple of both.
    const std::uint64_t unit = std::lcm(srcUnit, kDecoderCycle);
    const std::uint64_t preRoll = srcRate * kPreRollMs / 1000;
    std::uint64_t begin = sourceFrame > preRoll ? sourceFrame - preRoll : 0;
    begin -= begin % unit;
    JobStart start;
    start.sourceFrame = begin;
    start.discard = (outFrame - begin / srcUnit * outUnit) * channels;
    return start;
}

bool RunSectionJobs(RunState& run, CConversionTask& task, int workers) {
    // The source is checked once here, so that a file the decoder refuses reports it once.
    if (!EnsureCutDecoder()) {
        run.PostLog("Trouble with mpg123: unable to create a decoder", LOG_ERROR);
        return false;
    }
    const std::shared_ptr<const SourceFile> source = OpenTaskSource(run, task);
    if (!source || !OpenSource(run, g_hCutDecoder, task, source)) return false;
    FrameIndex index;
    index.Build(g_hCutDecoder);
    mpg123_close(g_hCutDecoder);
    if (task.m_bProcess) WarmUp::Run(task);
    PostBitRateNote(run, task);

    // A plan of no samples still gets one job: it reads whatever the file decodes to.
    const auto planned = static_cast<std::uint32_t>(std::max(PlannedSectionCount(task, g_Settings.Length), 1));
    TaskJobs jobs{run, task, SectionBudget(task, g_Settings.Length), planned, {1}, planned, {false}, source, {}, {}, {}};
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
    const bool ok = !jobs.failed.load() && run.Running();
    if (!ok && (run.Cancelled() || !jobs.whole.empty() || !jobs.removed.empty())) PostStoppedSplit(jobs, first);
    return ok;
}

}  // namespace snipwell
