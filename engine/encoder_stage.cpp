#include "engine/encoder_stage.h"

#include <algorithm>
#include <chrono>
#include <memory>
#include <thread>

#include "engine/section_plan.h"
#include "engine/text_format.h"
#include "platform/tick_count.h"
#include "settings/settings.h"

namespace snipwell {

namespace {

void Sleep(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

bool Producing(const CConversionTask& task) {
    return task.m_bDecoding.load(std::memory_order_acquire) != 0 ||
           task.m_bProcessing.load(std::memory_order_acquire) != 0;
}

// Waits until the encoder's input holds a sample (true), or until the producing stages have
// finished without delivering one more, or the run stops (false). The flags are read before
// the buffer: a producer clears its flag only after its last write.
bool WaitForSamples(RunState& run, const CConversionTask& task) {
    while (run.Running()) {
        const bool producing = Producing(task);
        if (task.m_pEncoderInput->Available() > 0) return true;
        if (!producing) return false;
        Sleep(1);
    }
    return false;
}

float Percent(std::uint64_t done, std::uint64_t total) {
    if (total == 0) return 0.0f;
    return static_cast<float>(static_cast<double>(done) * 100.0 / static_cast<double>(total));
}

}  // namespace

void ReportProgress(RunState& run, const CConversionTask& task, bool wait) {
    run.PostProgress(Percent(run.m_nTaskDoneSamples.load(), TaskOutputSamples(task)),
                     Percent(run.m_nDoneSamples.load(), run.m_nTotalSamples), wait);
}

void WriteSections(RunState& run, CConversionTask& task) {
    task.m_bEncoding.store(1, std::memory_order_release);
    try {
        PostBitRateNote(run, task);
        int n = 0;
        while (run.Running()) {
            if (!WaitForSamples(run, task)) break;  // the task's samples are all written
            EncodeSection(run, task, ++n);
            if (task.m_nSectionSamples != 0) break;  // a section task has exactly one file
        }
    } catch (...) {
        run.Stop();
        run.PostLog(Format("An error occurred while encoding %s", task.m_strDest.c_str()), LOG_ERROR);
    }
    task.m_bEncoding.store(0, std::memory_order_release);
}

void CountEncodedSamples(RunState& run, const CConversionTask& task, std::uint64_t count) {
    run.m_nTaskDoneSamples.fetch_add(count);
    run.m_nDoneSamples.fetch_add(count);
    const float seconds = SamplesToSeconds(task, count);
    // Several section jobs count at once: add with compare-and-swap, losing no one's share.
    for (auto* total : {&run.m_fDoneSeconds, &run.m_fTaskDoneSeconds}) {
        float old = total->load();
        while (!total->compare_exchange_weak(old, old + seconds)) {
        }
    }
}

bool EncodeSection(RunState& run, CConversionTask& task, int n) {
    SectionWriter writer(run, task);
    if (!writer.Open(n)) return false;

    const std::uint32_t chunk = writer.ChunkSamples();
    auto samples = std::make_unique<std::int32_t[]>(chunk);
    std::uint64_t budget = SectionBudget(task, g_Settings.Length);
    SampleBuffer& input = *task.m_pEncoderInput;
    std::uint32_t last = TickCount();
    while (run.Running()) {
        if (run.Paused()) {
            Sleep(100);
            continue;
        }
        const std::uint32_t now = TickCount();
        if (now - last > 100) {
            last = now;
            ReportProgress(run, task, false);
        }
        const auto want = static_cast<std::uint32_t>(std::min<std::uint64_t>(chunk, budget));
        const bool producing = Producing(task);
        if (input.Available() < want && producing) {
            Sleep(1);
            continue;
        }
        const std::uint32_t got = input.Read(samples.get(), want);
        if (got > 0) writer.Write(samples.get(), got);
        budget -= got;
        CountEncodedSamples(run, task, got);
        if (got == 0) break;
    }
    // Cancelled or not, the section is closed and kept: what it holds is complete.
    const bool ok = writer.Finish();
    ReportProgress(run, task, true);
    return ok;
}

}  // namespace snipwell
