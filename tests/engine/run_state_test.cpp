/*
 * Tests RunState together with a HeadlessHost that records what a window would receive. Free
 * PostLog and PostProgress reach the host only while a RunState is open and installed in
 * g_pProgress. Open also zeroes the run's counters and pause. Stop, Resume and Cancel decide
 * whether a failed run may continue. The working clock reads ticks from an injected source, leaves
 * out time spent paused, and freezes at StopClock. EngineThread's waits are bounded.
 */
#include "engine/run_state.h"

#include <gtest/gtest.h>

#include <atomic>

#include "engine/headless_host.h"

namespace snipwell {
namespace {

TEST(RunStateTest, MessagesCarryTheirNumbersAndPayloadsInOrder) {
    HeadlessHost host;
    RunState run(host);
    run.Open();
    // Open installs the run as g_pProgress, where the free post functions look for it.
    EXPECT_EQ(g_pProgress.load(), &run);
    EXPECT_TRUE(run.Running());

    PostLog("hello", LOG_INFO);
    PostProgress(12.5f, 3.25f, false);
    PostProgress(100.0f, 50.0f, true);
    run.PostLog("bad", LOG_ERROR);
    run.SetCaption("Cutting 1/2");
    run.StartHostTimer();
    run.PostDone();

    const auto events = host.Events();
    ASSERT_EQ(events.size(), 7u);
    // Free PostLog arrives as id 1125, PostProgress as 1124 and PostDone as 1129, each carrying
    // its text, numbers or level.
    EXPECT_EQ(events[0].message.id, 1125u);
    EXPECT_EQ(events[0].message.text, "hello");
    EXPECT_EQ(events[1].message.id, 1124u);
    EXPECT_FLOAT_EQ(events[1].message.current, 12.5f);
    EXPECT_FLOAT_EQ(events[1].message.overall, 3.25f);
    // The third PostProgress argument becomes the event's sent flag.
    EXPECT_FALSE(events[1].sent);
    EXPECT_TRUE(events[2].sent);
    // LOG_ERROR arrives as level 2.
    EXPECT_EQ(events[3].message.level, 2);
    EXPECT_EQ(events[4].kind, HeadlessHost::Event::Caption);
    // StartHostTimer asks the host for timer 1 every 1000 ms.
    EXPECT_EQ(events[5].timerId, 1);
    EXPECT_EQ(events[5].periodMs, 1000u);
    EXPECT_EQ(events[6].message.id, 1129u);
    // A zero timeout still succeeds because PostDone has already been recorded.
    EXPECT_TRUE(host.WaitForDone(0));

    run.Close();
    EXPECT_FALSE(run.Running());
    EXPECT_EQ(g_pProgress.load(), nullptr);
    // After Close, g_pProgress is null, so this log is dropped and the count stays at 7.
    PostLog("no run open: dropped", LOG_INFO);
    EXPECT_EQ(host.Events().size(), 7u);
}

TEST(RunStateTest, EachRunStartsFromZero) {
    HeadlessHost host;
    {
        RunState first(host);
        first.Open();
        first.m_nDoneSamples = 500;
        first.m_fDoneSeconds = 2.0f;
        first.m_bPaused = 1;
        // Stop ends the run without Close; calling it twice must not fail.
        first.Stop();
        first.Stop();  // clearing twice is harmless
        EXPECT_FALSE(first.Running());
    }
    RunState second(host);
    second.m_nDoneSamples = 7;  // left over from building the run
    // Open must clear values set before it, not only those of an earlier run.
    second.Open();
    EXPECT_EQ(second.m_nDoneSamples.load(), 0u);
    EXPECT_EQ(second.m_fDoneSeconds.load(), 0.0f);
    EXPECT_EQ(second.m_bPaused.load(), 0);
    EXPECT_TRUE(second.Running());
}

TEST(RunStateTest, AFailedRunResumesUnlessTheUserCancelled) {
    HeadlessHost host;
    RunState run(host);
    run.Open();
    run.PostLog("first", LOG_ERROR);
    run.PostLog("second", LOG_ERROR);
    run.Stop();  // a failure
    // Only the first error since the run opened is kept, and taking it empties it.
    EXPECT_EQ(run.TakeTaskError(), "first");
    EXPECT_EQ(run.TakeTaskError(), "");
    EXPECT_TRUE(run.Resume());
    EXPECT_TRUE(run.Running());
    // After Cancel, Resume refuses and the run stays stopped.
    run.Cancel();
    EXPECT_FALSE(run.Running());
    EXPECT_FALSE(run.Resume());
    EXPECT_FALSE(run.Running());
    // A new run starts uncancelled.
    run.Close();
    // Close then Open clears the cancel, so the next failed run may resume again.
    run.Open();
    run.Stop();
    EXPECT_TRUE(run.Resume());
    run.Close();
}

TEST(RunStateTest, TheWorkingClockLeavesOutHoldsAndStopsWithTheRun) {
    HeadlessHost host;
    RunState run(host);
    std::atomic<std::uint32_t> tick{50'000};
    // The injected tick source lets the test move time by hand; WorkTicks starts at the tick read
    // by Open, here 50 000.
    run.SetTickSource([&] { return tick.load(); });
    run.Open();
    const std::uint32_t start = run.WorkTicks();
    EXPECT_EQ(start, 50'000u);

    // Each step: advance the tick, optionally change the hold, then read the clock.
    struct Step {
        std::uint32_t advanceMs;
        int hold;  // -1 leave, 0 let go, 1 hold
        std::uint32_t workedMs;
        bool paused;
    } steps[] = {
        {7'000, 1, 7'000, true},    // Pause after 7 s
        {20'000, -1, 7'000, true},  // 20 s paused: the clock stands
        {0, 1, 7'000, true},        // a second hold (the Cancel question) while paused
        {0, 0, 7'000, false},       // Resume
        {3'000, -1, 10'000, false},
        {1'000, 1, 11'000, true},   // the Cancel question ...
        {5'000, 0, 11'000, false},  // ... answered No
        {2'000, -1, 13'000, false},
    };
    // Holds do not nest: two SetPaused(true) calls are undone by one SetPaused(false), and time
    // passed while held is never counted, giving 7 + 3 + 1 + 2 = 13 s.
    for (const Step& s : steps) {
        tick += s.advanceMs;
        if (s.hold >= 0) run.SetPaused(s.hold == 1);
        EXPECT_EQ(run.WorkTicks() - start, s.workedMs) << "after " << tick - 50'000 << " ms";
        EXPECT_EQ(run.Paused(), s.paused);
    }

    // After StopClock, neither elapsed ticks nor pause changes move WorkTicks.
    run.StopClock();
    tick += 60'000;
    EXPECT_EQ(run.WorkTicks() - start, 13'000u) << "the clock stands after the run";
    run.SetPaused(true);
    run.SetPaused(false);
    EXPECT_EQ(run.WorkTicks() - start, 13'000u);

    // A new run's clock runs again, with nothing held over.
    run.Close();
    // A hold set between runs must not carry into the next one.
    run.SetPaused(true);
    run.Open();
    EXPECT_FALSE(run.Paused());
    const std::uint32_t again = run.WorkTicks();
    tick += 4'000;
    EXPECT_EQ(run.WorkTicks() - again, 4'000u);
    run.Close();
}

TEST(RunStateTest, TheWorkingClockKeepsCountingAcrossTheTickCountsWrap) {
    HeadlessHost host;
    RunState run(host);
    // Starts 4096 ticks below the 32-bit wrap, so the pause spans it; unsigned subtraction keeps
    // the difference right.
    std::uint32_t tick = 0xFFFF'F000u;
    run.SetTickSource([&] { return tick; });
    run.Open();
    const std::uint32_t start = run.WorkTicks();
    run.SetPaused(true);
    tick += 0x2000;  // paused across the wrap
    run.SetPaused(false);
    tick += 1'500;
    EXPECT_EQ(run.WorkTicks() - start, 1'500u);
    run.Close();
}

TEST(RunStateTest, EngineThreadWaitIsBounded) {
    std::atomic<bool> release{false};
    EngineThread thread;
    // A thread never started counts as finished.
    EXPECT_TRUE(thread.Finished());
    thread.Start([&] {
        while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        throw 42;  // swallowed: no exception crosses the thread
    });
    // WaitFor returns false while the body still loops and true once it has ended, exception
    // included.
    EXPECT_FALSE(thread.WaitFor(20));
    release = true;
    EXPECT_TRUE(thread.WaitFor(5000));
    thread.Join();
}

}  // namespace
}  // namespace snipwell
