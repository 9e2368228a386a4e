/*
 * Implements a run's lifecycle, the user's cancel, the pausable working clock, and the forwarding
 * of logs, progress and texts to the host. Open clears every counter and flag, publishes the state
 * in g_pProgress, and then sets m_bRunning with release. A thread that sees the run running
 * therefore also sees the cleared values. Close stops the run, joins the three engine threads and
 * unpublishes the state. The clock fields live behind m_clockMutex, and the first error-level log
 * text waits behind m_errorMutex until TakeTaskError takes it.
 */
#include "engine/run_state.h"

#include <utility>

#include "platform/tick_count.h"

namespace snipwell {

std::atomic<RunState*> g_pProgress{nullptr};

RunState::~RunState() { Close(); }

void RunState::Open() {
    m_bRunning.store(0);
    m_bPaused.store(0);
    m_nCurrentTask.store(0);
    m_nDoneSamples.store(0);
    m_nTaskDoneSamples.store(0);
    m_nTaskSections.store(0);
    m_fDoneSeconds.store(0.0f);
    m_fTaskDoneSeconds.store(0.0f);
    m_dwRunStart.store(0);
    m_dwTaskStart.store(0);
    m_bCancelled.store(0);
    {
        std::lock_guard lock(m_clockMutex);
        m_dwHeldTotal = 0;
        m_bHeld = false;
        m_bClockStopped = false;
    }
    m_bStopReport.store(false);
    m_arrOutcomes.clear();
    // Drops any error text left over from an earlier run.
    TakeTaskError();
    g_pProgress.store(this);
    m_bRunning.store(1, std::memory_order_release);
}

void RunState::Close() {
    Stop();
    // The runner joins the stage threads of its task before it returns; the two joins after it
    // only matter for a runner that never started them.
    m_pRunnerThread.Join();
    m_pProcessThread.Join();
    m_pEncoderThread.Join();
    RunState* self = this;
    // Clears g_pProgress only while it still points here, so closing a different RunState does not
    // unpublish the open run.
    g_pProgress.compare_exchange_strong(self, nullptr);
}

void RunState::Cancel() {
    // Before the stop: Resume() sets the flag and then looks here (both sequentially
    // consistent), so either it sees the cancel or the stop below comes after its set.
    m_bCancelled.store(1);
    m_bRunning.store(0);
}

bool RunState::Resume() {
    m_bRunning.store(1);
    // The flag is set first and the cancel checked second, so a Cancel that slips in between still
    // clears m_bRunning afterwards.
    if (m_bCancelled.load() == 0) return true;
    m_bRunning.store(0);
    return false;
}

void RunState::SetPaused(bool paused) {
    std::lock_guard lock(m_clockMutex);
    const std::uint32_t now = m_tickSource ? m_tickSource() : TickCount();
    if (paused && !m_bHeld) {
        m_bHeld = true;
        m_dwHeldSince = now;
    } else if (!paused && m_bHeld) {
        m_bHeld = false;
        // Unsigned arithmetic survives the tick count wrapping. For example, a hold begun at
        // 4294967000 and ended at tick 296 adds 592 ms.
        m_dwHeldTotal += now - m_dwHeldSince;
    }
    // A repeated call with the same value leaves the clock untouched and only stores the flag
    // again.
    m_bPaused.store(paused ? 1 : 0, std::memory_order_release);
}

std::uint32_t RunState::WorkTicksLocked(std::uint32_t now) const {
    if (m_bClockStopped) return m_dwStoppedAt;
    // During a hold, the clock reads the tick at which the hold began, so it stands still. For
    // example, with 3000 ms held earlier and now at 10000, the clock reads 7000.
    return (m_bHeld ? m_dwHeldSince : now) - m_dwHeldTotal;
}

std::uint32_t RunState::WorkTicks() const {
    std::lock_guard lock(m_clockMutex);
    return WorkTicksLocked(m_tickSource ? m_tickSource() : TickCount());
}

void RunState::StopClock() {
    std::lock_guard lock(m_clockMutex);
    // Only the first stop records a reading. Open clears the flag for the next run.
    if (m_bClockStopped) return;
    m_dwStoppedAt = WorkTicksLocked(m_tickSource ? m_tickSource() : TickCount());
    m_bClockStopped = true;
}

void RunState::SetTickSource(std::function<std::uint32_t()> source) {
    std::lock_guard lock(m_clockMutex);
    m_tickSource = std::move(source);
}

std::string RunState::TakeTaskError() {
    std::lock_guard lock(m_errorMutex);
    // Leaves the text empty, so the next error-level log is recorded again.
    return std::exchange(m_strTaskError, std::string());
}

void RunState::PostLog(const std::string& text, int level) {
    if (level == LOG_ERROR) {
        std::lock_guard lock(m_errorMutex);
        // Keeps only the first error of a task; later errors reach the host's log only.
        if (m_strTaskError.empty()) m_strTaskError = text;
    }
    CutMessage message;
    message.id = WM_CUT_LOG;
    message.text = text;
    message.level = level;
    m_host.PostCutMessage(std::move(message));
}

void RunState::PostProgress(float current, float overall, bool wait) {
    CutMessage message;
    message.id = WM_CUT_PROGRESS;
    message.current = current;
    message.overall = overall;
    if (wait)
        m_host.SendCutMessage(std::move(message));
    else
        m_host.PostCutMessage(std::move(message));
}

void RunState::PostDone() {
    CutMessage message;
    message.id = WM_CUT_DONE;
    m_host.PostCutMessage(std::move(message));
}

void RunState::SetCaption(const std::string& text) { m_host.SetCaption(text); }
void RunState::SetSourceText(const std::string& text) { m_host.SetSourceText(text); }
void RunState::SetDestinationText(const std::string& text) { m_host.SetDestinationText(text); }
void RunState::StartHostTimer() { m_host.StartTimer(1, 1000); }
void RunState::ShowMessage(const std::string& text, MessageIcon icon) {
    m_host.ShowMessage(text, icon);
}

void PostLog(const std::string& text, int level) {
    // Without an open run the call does nothing.
    if (RunState* run = g_pProgress.load()) run->PostLog(text, level);
}

void PostProgress(float current, float overall, bool wait) {
    if (RunState* run = g_pProgress.load()) run->PostProgress(current, overall, wait);
}

}  // namespace snipwell
