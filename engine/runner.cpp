#include "engine/runner.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <thread>

#include "engine/copy_sections.h"
#include "engine/decoder_stage.h"
#include "engine/encoder_stage.h"
#include "engine/processing_stage.h"
#include "engine/progress_format.h"
#include "engine/section_jobs.h"
#include "engine/text_format.h"
#include "platform/file_system.h"
#include "platform/known_folders.h"
#include "settings/settings.h"

namespace snipwell {

namespace {

constexpr std::uint32_t kStageWaitMs = 10000;

bool IsFolder(const std::string& path) {
    if (path.find('\0') != std::string::npos) return false;  // the system would read less of it
    std::error_code ec;
    return std::filesystem::is_directory(FsPath(path), ec);
}

// The folder part of a destination base: the text before its last separator.
std::string FolderOf(const std::string& path) {
    for (std::size_t i = path.size(); i-- > 0;) {
        if (IsPathSeparator(path[i])) return path.substr(0, i);
    }
    return {};
}

// Working seconds since a stamp of the run's working clock.
float SecondsSince(const RunState& run, std::uint32_t start) {
    return static_cast<float>(run.WorkTicks() - start) / 1000.0f;
}

float Speed(float audioSeconds, float elapsed) { return elapsed > 0.0f ? audioSeconds / elapsed : 0.0f; }

// Waits for a stage thread of the task. The bounded wait runs first; a thread still at work
// after it is draining what the buffers hold (or ends within one poll once the run has been
// stopped), so it is joined rather than cut short.
void WaitForStage(EngineThread& thread) {
    if (!thread.Started()) return;
    thread.WaitFor(kStageWaitMs);
    thread.Join();
}

// Seconds of audio as the log shows them.
std::string TimeText(const CConversionTask& task, std::uint64_t outSamples) {
    return FormatHms(static_cast<double>(SamplesToSeconds(task, outSamples)));
}

}  // namespace

bool CheckTaskAudio(RunState& run, const CConversionTask& task, std::uint64_t done) {
    const std::uint64_t planned = task.m_nOutSamples;
    const auto perSecond = static_cast<std::uint64_t>(task.m_nOutChannels) *
                           static_cast<std::uint64_t>(task.m_nOutRate);
    if (task.m_nSectionSamples != 0) {
        const auto srcPerSecond = static_cast<double>(task.m_nSrcRate) * task.m_nSrcChannels;
        const double start = srcPerSecond > 0 ? static_cast<double>(task.m_nStartSample) / srcPerSecond : 0.0;
        const double end = srcPerSecond > 0
            ? static_cast<double>(task.m_nStartSample + static_cast<std::uint64_t>(task.m_nSectionSamples)) / srcPerSecond
            : 0.0;
        if (done == 0) {
            run.PostLog(Format("The section holds no audio: the source ends before %s.",
                               FormatHms(start).c_str()),
                        LOG_ERROR);
            return false;
        }
        // A few milliseconds may go to the filters at the very end of a file.
        if (done + perSecond / 100 < planned) {
            run.PostLog(Format("The source ended at %s, before the section's end %s.",
                               FormatHms(start + SamplesToSeconds(task, done)).c_str(),
                               FormatHms(end).c_str()),
                        LOG_ERROR);
        }
        return true;
    }
    // One section of a split (--section K) is measured against that section's share.
    const std::uint64_t expected = TaskOutputSamples(task);
    const std::uint64_t offset = task.m_nOnlySection > 0
        ? PlannedSectionSpan(task, g_Settings.Length, static_cast<std::uint32_t>(task.m_nOnlySection)).start
        : 0;
    if (done == 0 || done + perSecond < expected) {
        // One section of the split ends where its share does, not where the file does.
        if (task.m_nOnlySection > 0)
            run.PostLog(Format("The source ended at %s, before the section's end %s.",
                               TimeText(task, offset + done).c_str(), TimeText(task, offset + expected).c_str()),
                        LOG_ERROR);
        else
            run.PostLog(Format("The source ended at %s, before its stated length %s.",
                               TimeText(task, done).c_str(), TimeText(task, planned).c_str()),
                        LOG_ERROR);
    }
    return done != 0;
}

const std::string& DashLine() {
    static const std::string line(99, '-');
    return line;
}

bool PrepareEngine() {
    if (g_pDecodedBuffer == nullptr) g_pDecodedBuffer = new SampleBuffer(kSampleBufferSlots);
    if (g_pProcessedBuffer == nullptr) g_pProcessedBuffer = new SampleBuffer(kSampleBufferSlots);
    EnsureSoxReady();
    return EnsureCutDecoder();
}

void ReleaseEngine() {
    delete g_pDecodedBuffer;
    g_pDecodedBuffer = nullptr;
    delete g_pProcessedBuffer;
    g_pProcessedBuffer = nullptr;
    ReleaseCutDecoder();
}

void StartRun(RunState& run) {
    PrepareEngine();
    run.Open();
    run.m_pRunnerThread.Start([&run] { RunTasks(run); });
}

bool CheckSourceReadable(RunState& run, const std::string& path) {
    // Without waiting: a named pipe put in the file's place would block a plain open, and the
    // decoder's reads after it, until something writes to it.
    std::string reason = ReadableFileProblem(path);
    if (reason.empty()) return true;
    if (reason.size() > 1024) reason.resize(1024);
    run.PostLog(Format("File Error: %s", reason.c_str()), LOG_ERROR);
    return false;
}

bool StartTask(RunState& run, CConversionTask& task) {
    g_pCurrentTask.store(&task);
    task.m_bDecoding.store(1, std::memory_order_release);
    bool result = false;
    if (!CheckSourceReadable(run, task.m_strSource)) {
        run.Stop();
    } else {
        try {
            if (g_Settings.CopyAudio != 0) {
                // The source's own frames, whatever the task cuts: nothing is decoded.
                result = RunCopySections(run, task);
            } else if (task.m_nSectionSamples == 0) {
                // A whole file: its sections are cut as parallel jobs.
                result = RunSectionJobs(run, task, ResolveJobCount(g_Settings.Jobs));
            } else if (task.m_bProcess) {
                task.m_pEncoderInput = g_pProcessedBuffer;
                run.m_pProcessThread.Start([&run, &task] { ProcessSamples(run, task); });
            } else {
                task.m_pEncoderInput = g_pDecodedBuffer;
                run.m_pEncoderThread.Start([&run, &task] { WriteSections(run, task); });
            }
            if (g_Settings.CopyAudio == 0 && task.m_nSectionSamples != 0) result = DecodeTask(run, task);
        } catch (...) {
            run.Stop();
            run.PostLog(Format("An error occurred while decoding %s", task.m_strSource.c_str()),
                        LOG_ERROR);
            result = false;
        }
    }
    task.m_bDecoding.store(0, std::memory_order_release);
    return result;
}

void RunTasks(RunState& run) {
    const std::uint32_t delay = run.Host().StartDelayMs();
    for (std::uint32_t waited = 0; waited < delay && run.Running(); ++waited)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    run.StartHostTimer();
    run.m_dwRunStart.store(run.WorkTicks());
    run.m_nCurrentTask.store(0);

    const int count = static_cast<int>(run.m_arrTasks.size());
    while (run.m_nCurrentTask.load() < count && run.Running()) {
        const int index = run.m_nCurrentTask.load();
        run.PostLog(DashLine(), LOG_INFO);
        run.SetCaption(Format("Cutting %d/%d", index + 1, count));
        run.TakeTaskError();

        CConversionTask task = run.m_arrTasks[static_cast<std::size_t>(index)];
        bool folderFailed = false;
        try {
            const std::string folder = FolderOf(task.m_strDest);
            if (!folder.empty() && !IsFolder(folder) && !CreateFolderTree(folder)) {
                run.PostLog(Format("Fail to create folder %s !", folder.c_str()), LOG_ERROR);
                folderFailed = true;
            } else {
                const std::string dest = task.m_strDest;
                if (NameExists(dest)) task.m_strDest = MakeUniquePath(dest);
                run.SetSourceText(task.m_strSource);
                run.SetDestinationText(task.m_strDest);
                run.PostLog("Start a new cutting task.", LOG_INFO);
                run.PostLog(Format("Source:  %s.", task.m_strSource.c_str()), LOG_INFO);

                task.m_pTagging = MakeSectionTagging(task);
                run.m_nTaskDoneSamples.store(0);
                run.m_fTaskDoneSeconds.store(0.0f);
                run.m_nTaskSections.store(0);
                run.m_dwTaskStart.store(run.WorkTicks());
                g_pDecodedBuffer->Reset();
                g_pProcessedBuffer->Reset();

                if (task.m_strDest.empty()) {
                    // Every numbered name is taken.
                    run.Stop();
                    run.PostLog(Format("Error creating file %s: the names up to \"(%lu)\" are taken too",
                                       dest.c_str(), kMaxUniqueNumber),
                                LOG_ERROR);
                } else if (!StartTask(run, task)) {
                    run.Stop();
                }
            }
        } catch (...) {
            run.Stop();  // out of memory; the status line below reports it
        }
        // The processing thread first: it starts the encoder thread and ends before it. Both
        // are joined before the task copy they work on goes away.
        WaitForStage(run.m_pProcessThread);
        WaitForStage(run.m_pEncoderThread);
        g_pCurrentTask.store(nullptr);
        if (folderFailed) {
            run.Stop();
            if (!run.m_bKeepGoing) break;
        }
        // Audio that never came (a file that ends before its stated length, a section beyond
        // the real end) is said in the log; a task without any audio has failed.
        if (run.Running() && !CheckTaskAudio(run, task, run.m_nTaskDoneSamples.load())) run.Stop();
        // The run's work ends with its last task: its clock stands from here, so the figures
        // the host shows after the run are the ones logged below.
        if (index + 1 == count) run.StopClock();

        // A task that went on to its end after an error line (the source ended early or broke
        // off) wrote its sections up to there: incomplete, not failed, and not OK either.
        std::string error = run.TakeTaskError();
        const bool ok = run.Running() && error.empty();
        const bool incomplete = run.Running() && !ok;
        if (run.Running()) {
            const float elapsed = SecondsSince(run, run.m_dwTaskStart.load());
            run.PostLog(Format("Time elapsed %.2f secs, speed %.2fx.", elapsed,
                               Speed(run.m_fTaskDoneSeconds.load(), elapsed)),
                        LOG_INFO);
        }
        if (ok)
            run.PostLog("Cutting status: OK.", LOG_INFO);
        else if (incomplete)
            run.PostLog("Cutting status: INCOMPLETE.", LOG_ERROR);
        else if (run.Cancelled())
            // The user's stop is no failure of the task: what it wrote is whole (the log says
            // which sections of a split are).
            run.PostLog("Cutting status: CANCELLED.", LOG_INFO);
        else
            run.PostLog("Cutting status: ERROR.", LOG_ERROR);
        run.m_arrOutcomes.push_back({ok, std::move(error), incomplete, run.m_nTaskSections.load()});
        run.m_nCurrentTask.fetch_add(1);

        if (!ok && run.m_bKeepGoing && run.Resume()) {
            // The failed task's unwritten samples count as done, so the overall share still
            // reaches 100 % at the end.
            const std::uint64_t done = run.m_nTaskDoneSamples.load();
            if (done < task.m_nOutSamples) run.m_nDoneSamples.fetch_add(task.m_nOutSamples - done);
        }
    }

    if (run.Running()) {
        if (count > 1) {
            run.PostLog(DashLine(), LOG_INFO);
            const float elapsed = SecondsSince(run, run.m_dwRunStart.load());
            run.PostLog(Format("Total time elapsed %.2f secs, overall speed %.2fx.", elapsed,
                               Speed(run.m_fDoneSeconds.load(), elapsed)),
                        LOG_INFO);
        }
        run.PostDone();
    }
}

}  // namespace snipwell
