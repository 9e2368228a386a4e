#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/run_state.h"
#include "engine/task.h"

namespace snipwell {

// Sets libsox up once per process (its "rate" effect needs it) and silences its messages.
// Safe from any thread; EnsureSoxReady() is called by every chain before it is built.
void EnsureSoxReady();

// The processing thread's routine: runs a libsox chain that takes samples from
// g_pDecodedBuffer ("input"), converts them to the task's output channel count and rate,
// filters them (10000 Hz low-pass, 100 Hz high-pass) and puts them into g_pProcessedBuffer
// ("output"). Starts the encoder thread once the chain is built. The only reader of
// g_pDecodedBuffer and the only writer of g_pProcessedBuffer while the task runs.
void ProcessSamples(RunState& run, CConversionTask& task);

// The two ends of a chain that FlowChain runs: where its samples come from and where the
// converted and filtered samples go. Interleaved signed 32-bit samples, whole frames.
class ChainEnds {
public:
    virtual ~ChainEnds() = default;
    // Fills up to count samples at the source format; 0 ends the input.
    virtual std::size_t Pull(std::int32_t* samples, std::size_t count) = 0;
    // Takes count samples at the output format; false ends the chain at once.
    virtual bool Push(const std::int32_t* samples, std::size_t count) = 0;
};

// Builds the task's chain (the same effects as the processing stage's) between ends and runs
// it until the input ends or Push returns false. Throws when the chain cannot be built. Any
// thread; each call has its own chain (but see WarmUpChain).
void FlowChain(const CConversionTask& task, ChainEnds& ends);

// libsox keeps one process-wide table for its FFTs and grows it (reallocates it) the first
// time a chain needs a longer transform; chains that grow it on several threads at once
// corrupt it. Running the task's chain once on a second of silence puts every transform
// length it needs in the table; chains run on several threads afterwards only read it. Call
// on one thread before starting chains on several.
void WarmUpChain(const CConversionTask& task);

// The names of the effects the chain for a task is made of, in order, each with its option
// ("rate 44100"); effects libsox refuses (a low-pass above half the output rate) are left
// out. Builds the chain without running it.
std::vector<std::string> ChainEffects(const CConversionTask& task);

}  // namespace snipwell
