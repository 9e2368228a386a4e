#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "engine/engine_thread.h"
#include "engine/task.h"
#include "settings/message_sink.h"

namespace snipwell {

// Log levels of WM_CUT_LOG. Level 1 is never sent.
enum LogLevel : int { LOG_INFO = 0, LOG_ERROR = 2 };

// The engine's messages to its host, with their window-message numbers.
inline constexpr unsigned kWmUser = 0x0400;
inline constexpr unsigned WM_CUT_PROGRESS = kWmUser + 100;  // 1124
inline constexpr unsigned WM_CUT_LOG = kWmUser + 101;       // 1125
inline constexpr unsigned WM_CUT_DONE = kWmUser + 105;      // 1129

// One message with its payload, handed to the host by value; the host owns it.
//   WM_CUT_PROGRESS: current = percentage of the current task, overall = of the whole run;
//   WM_CUT_LOG: text and level;
//   WM_CUT_DONE: nothing.
struct CutMessage {
    unsigned id = 0;
    float current = 0.0f;
    float overall = 0.0f;
    std::string text;
    int level = LOG_INFO;
};

// What the engine needs of the window (or the terminal, or the test) that hosts a run.
//
// Posted calls queue their work for the host's thread and return at once. Waiting calls return
// once the host's thread has taken the value, or at once when the run has been stopped
// (m_bRunning clear): a host never leaves an engine thread waiting on it while the host itself
// waits for that thread (on Cancel, say).
class RunHost : public MessageSink {
public:
    // Posted: WM_CUT_LOG, WM_CUT_DONE and the periodic WM_CUT_PROGRESS.
    virtual void PostCutMessage(CutMessage message) = 0;
    // Waiting: the last WM_CUT_PROGRESS of each section.
    virtual void SendCutMessage(CutMessage message) = 0;
    // Waiting: the window caption and the source and destination texts.
    virtual void SetCaption(const std::string& text) = 0;
    virtual void SetSourceText(const std::string& text) = 0;
    virtual void SetDestinationText(const std::string& text) = 0;
    // Starts (or restarts) the host's timer with that id and period; the runner starts timer 1
    // every 1000 ms once per run.
    virtual void StartTimer(int id, std::uint32_t periodMs) = 0;
    // How long the runner waits before its first task: a window host's progress window gets
    // half a second to come up. A host without a window has nothing to wait for.
    virtual std::uint32_t StartDelayMs() const { return 500; }
    // MessageSink::ShowMessage: a message box's text; must not wait for the user when called
    // from an engine thread.
};

// The state a cutting run shares between the engine's threads and its host. The host owns
// one instance while a run is open and points g_pProgress at it.
//
// Writers (one at a time each, unless said; readers poll):
//   m_arrTasks, m_nTotalSamples    the cut command, before Open(); the runner corrects the
//                                  total when it plans a task again at its start (a whole
//                                  file from the frames its scan counts and the pauses it
//                                  finds, a copy in the source's own format)
//   m_bRunning                     set by Open(), and by Resume() between two tasks of a run
//                                  that keeps going; cleared by any thread
//   m_bPaused                      the host's thread, through SetPaused
//   m_nCurrentTask, m_dwRunStart,
//   m_dwTaskStart, m_arrOutcomes   the runner; the two stamps are readings of WorkTicks()
//   m_nDoneSamples, m_fDoneSeconds,
//   m_nTaskDoneSamples,
//   m_fTaskDoneSeconds,
//   m_nTaskSections                whoever writes the sections: the encoder thread of a Cut
//                                  Section task, the section-job workers of a whole-file task,
//                                  several at once (CountEncodedSamples adds atomically), or
//                                  the runner itself for a copied task; the task counters are
//                                  reset by the runner at each task start
//   m_pRunnerThread                the host (Open / Close)
//   m_pProcessThread               the runner, for a Cut Section task with processing;
//   m_pEncoderThread               the processing thread (or the runner for a Cut Section task
//                                  without processing). A whole-file task and a copied task
//                                  use neither: their workers (section jobs, the search for
//                                  pauses) are started and joined inside the runner's call
//                                  (RunSectionJobs, RunCopySections). The runner joins every
//                                  thread of a task before its next task; the host waits only
//                                  for the runner, which ends after them.
class RunState {
public:
    explicit RunState(RunHost& host) : m_host(host) {}
    RunState(const RunState&) = delete;
    RunState& operator=(const RunState&) = delete;
    // Stops the run if it still goes on and joins every engine thread.
    ~RunState();

    std::vector<CConversionTask> m_arrTasks;
    std::atomic<std::uint64_t> m_nTotalSamples{0};
    std::atomic<std::int32_t> m_bRunning{0};
    std::atomic<std::int32_t> m_bPaused{0};
    std::atomic<std::int32_t> m_nCurrentTask{0};
    std::atomic<std::uint64_t> m_nDoneSamples{0};
    std::atomic<std::uint64_t> m_nTaskDoneSamples{0};
    std::atomic<float> m_fDoneSeconds{0.0f};
    std::atomic<float> m_fTaskDoneSeconds{0.0f};
    std::atomic<std::uint32_t> m_nTaskSections{0};  // sections of the task that took their name
    std::atomic<std::uint32_t> m_dwRunStart{0};
    std::atomic<std::uint32_t> m_dwTaskStart{0};
    EngineThread m_pRunnerThread;
    EngineThread m_pProcessThread;
    EngineThread m_pEncoderThread;

    // Set by the host before Open() when a failed task is not to end the run: the runner then
    // goes on with the next task (the command line runs every file). Clear in the window,
    // where a failure ends the run.
    bool m_bKeepGoing = false;
    // What became of each task the runner started, in order: written by the runner once the
    // task's threads have ended, read by the host after Close().
    struct TaskOutcome {
        bool ok = false;
        std::string error;        // the first error logged while the task ran; empty when none was
        bool incomplete = false;  // ran to its end, but lost audio (error says how): the
                                  // sections up to there are written
        std::uint32_t sections = 0;  // sections it wrote whole: a task that failed part-way
                                     // (a full disk, a source changed) keeps those it finished
    };
    std::vector<TaskOutcome> m_arrOutcomes;
    // Set by the engine when a stopped task has posted what became of its files (which
    // sections of a split are whole and which were removed): a host that the user stopped
    // shows that log before it closes. Cleared by Open().
    std::atomic<bool> m_bStopReport{false};

    RunHost& Host() const { return m_host; }

    // The window opens: counters and flags to 0, g_pProgress points here, m_bRunning set.
    void Open();
    // The run is over for the host: m_bRunning cleared, every engine thread joined,
    // g_pProgress cleared if it points here.
    void Close();

    bool Running() const { return m_bRunning.load(std::memory_order_acquire) != 0; }
    void Stop() { m_bRunning.store(0, std::memory_order_release); }
    // The user's stop (Cancel, Ctrl-C): unlike a failure, it ends a run that keeps going.
    void Cancel();
    bool Cancelled() const { return m_bCancelled.load() != 0; }
    // The runner, between two tasks of a run that keeps going: sets m_bRunning again after a
    // failed task, unless the user has cancelled. True when the run goes on.
    bool Resume();
    // The first error text logged since the last call (the runner's, at each task's start and
    // end).
    std::string TakeTaskError();
    bool Paused() const { return m_bPaused.load(std::memory_order_acquire) != 0; }
    // The host's thread: holds the work (Pause, the Cancel question) or lets it go on again,
    // and stops or restarts the working clock with it.
    void SetPaused(bool paused);

    // The run's working clock in milliseconds, wrapping as an unsigned 32-bit value: the tick
    // count less every stretch the work was held, and standing still once the run is over
    // (StopClock). m_dwRunStart and m_dwTaskStart are readings of it, so elapsed times, speeds
    // and times left count working time only, and after the run they stay the run's own.
    std::uint32_t WorkTicks() const;
    // The runner, when its last task is over.
    void StopClock();
    // Where the clock takes its ticks from (TickCount unless replaced; tests use a fake one).
    // Set it before Open().
    void SetTickSource(std::function<std::uint32_t()> source);

    void PostLog(const std::string& text, int level);
    // Posts WM_CUT_PROGRESS, or sends it and waits for the host when wait is set.
    void PostProgress(float current, float overall, bool wait);
    void PostDone();
    void SetCaption(const std::string& text);
    void SetSourceText(const std::string& text);
    void SetDestinationText(const std::string& text);
    void StartHostTimer();  // timer 1, every 1000 ms
    void ShowMessage(const std::string& text, MessageIcon icon);

private:
    RunHost& m_host;
    std::atomic<std::int32_t> m_bCancelled{0};
    std::mutex m_errorMutex;
    std::string m_strTaskError;

    // The working clock: guarded by m_clockMutex, since the host holds it and the runner and
    // the host read it.
    std::uint32_t WorkTicksLocked(std::uint32_t now) const;
    mutable std::mutex m_clockMutex;
    std::function<std::uint32_t()> m_tickSource;
    std::uint32_t m_dwHeldTotal = 0;  // ms the work was held before the current hold
    std::uint32_t m_dwHeldSince = 0;  // tick at which the current hold began
    bool m_bHeld = false;
    bool m_bClockStopped = false;
    std::uint32_t m_dwStoppedAt = 0;  // the working clock's last reading
};

// The run state of the open run, or null. Only one run exists at a time.
extern std::atomic<RunState*> g_pProgress;

// The engine's calls through g_pProgress; without an open run they do nothing.
void PostLog(const std::string& text, int level);
void PostProgress(float current, float overall, bool wait);

}  // namespace snipwell
