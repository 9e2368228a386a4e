#pragma once

#include <string>
#include <vector>

#include "engine/run_state.h"
#include "engine/task.h"

struct sox_effect_handler_t;
struct sox_effect_t;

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

// Builds the task's chain (the same effects as the processing stage's) between two own ends,
// input (a drain) and output (a flow), and runs it until the input ends or an effect returns
// SOX_EOF. Each end's private data is one void*, set to context. Throws when the chain cannot
// be built. Any thread; each call has its own chain.
void FlowChain(const CConversionTask& task, const sox_effect_handler_t* input,
               const sox_effect_handler_t* output, void* context);
// The context pointer of an own end made by FlowChain.
void* ChainEndContext(sox_effect_t* effect);

// The names of the effects the chain for a task is made of, in order, each with its option
// ("rate 44100"); effects libsox refuses (a low-pass above half the output rate) are left
// out. Builds the chain without running it.
std::vector<std::string> ChainEffects(const CConversionTask& task);

}  // namespace snipwell
