#include "engine/processing_stage.h"

#include <sox.h>

#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <stdexcept>
#include <thread>

#include "engine/encoder_stage.h"

namespace snipwell {

namespace {

void QuietSoxMessages(unsigned, const char*, const char*, va_list) {}

// What the two own effects need; the effect's private data holds a pointer to it.
struct ChainContext {
    RunState* run;
    CConversionTask* task;
    SampleBuffer* input;
    SampleBuffer* output;
};

ChainContext& ContextOf(sox_effect_t* effect) { return *static_cast<ChainContext*>(ChainEndContext(effect)); }

void Sleep1ms() { std::this_thread::sleep_for(std::chrono::milliseconds(1)); }

// "input": supplies whole frames from g_pDecodedBuffer; waits while the decoder lags; the end
// of samples once the decoder has finished and the buffer is empty.
int InputDrain(sox_effect_t* effect, sox_sample_t* obuf, size_t* osamp) {
    ChainContext& ctx = ContextOf(effect);
    const std::size_t channels = effect->out_signal.channels ? effect->out_signal.channels : 1;
    std::size_t n = *osamp;
    n -= n % channels;
    const auto want = static_cast<std::uint32_t>(std::min<std::size_t>(n, ctx.input->Capacity() - 1));
    while (ctx.run->Running()) {
        // The flag first: the decoder clears it only after its last write.
        const bool decoding = ctx.task->m_bDecoding.load(std::memory_order_acquire) != 0;
        if (ctx.input->Available() >= want || !decoding) {
            const std::uint32_t got = ctx.input->Read(obuf, want);
            *osamp = got;
            return got > 0 ? SOX_SUCCESS : SOX_EOF;
        }
        Sleep1ms();
    }
    *osamp = 0;
    return SOX_EOF;
}

// "output": takes the chain's samples into g_pProcessedBuffer, waiting while the encoder lags,
// and passes nothing on.
int OutputFlow(sox_effect_t* effect, const sox_sample_t* ibuf, sox_sample_t*, size_t* isamp,
               size_t* osamp) {
    ChainContext& ctx = ContextOf(effect);
    *osamp = 0;
    std::size_t done = 0;
    while (done < *isamp) {
        if (!ctx.run->Running()) return SOX_EOF;
        const auto rest = static_cast<std::uint32_t>(std::min<std::size_t>(*isamp - done, 0xFFFFFFFFu));
        const std::uint32_t written = ctx.output->Write(ibuf + done, rest);
        done += written;
        if (done < *isamp) Sleep1ms();
    }
    return SOX_SUCCESS;
}

const sox_effect_handler_t kInputHandler = {
    "input", nullptr, SOX_EFF_MCHAN, nullptr, nullptr, nullptr, InputDrain, nullptr, nullptr,
    sizeof(void*)};
const sox_effect_handler_t kOutputHandler = {
    "output", nullptr, SOX_EFF_MCHAN, nullptr, nullptr, OutputFlow, nullptr, nullptr, nullptr,
    sizeof(void*)};

// A chain with its descriptions, which libsox keeps pointers to.
class Chain {
public:
    // input and output are the chain's two own ends; their private data is a void* that
    // points at context.
    Chain(const CConversionTask& task, void* context, const sox_effect_handler_t* input = &kInputHandler,
          const sox_effect_handler_t* output = &kOutputHandler)
        : m_context(context), m_input(input), m_output(output) {
        std::memset(&m_encoding, 0, sizeof m_encoding);
        m_encoding.encoding = SOX_ENCODING_SIGN2;
        m_encoding.bits_per_sample = 32;
        m_encoding.compression = 0;
        m_encoding.reverse_bytes = sox_option_no;
        m_encoding.reverse_nibbles = sox_option_no;
        m_encoding.reverse_bits = sox_option_no;
        m_encoding.opposite_endian = sox_false;

        std::memset(&m_signal, 0, sizeof m_signal);
        m_signal.rate = static_cast<sox_rate_t>(static_cast<std::uint32_t>(task.m_nSrcRate));
        m_signal.channels = static_cast<unsigned>(task.m_nSrcChannels);
        m_signal.precision = 32;
        m_signal.length = SOX_UNSPEC;
        m_signal.mult = nullptr;
        m_requested = m_signal;

        m_chain = sox_create_effects_chain(&m_encoding, &m_encoding);
        if (m_chain == nullptr) throw std::bad_alloc();
        try {
            // Without its two ends the chain would lose every sample.
            if (!AddEffect(m_input, nullptr, true)) throw std::runtime_error("input");
            if (task.m_nOutChannels != task.m_nSrcChannels) Add("channels", task.m_nOutChannels);
            if (task.m_nOutRate != task.m_nSrcRate) Add("rate", task.m_nOutRate);
            Add("lowpass", 10000);
            Add("highpass", 100);
            if (!AddEffect(m_output, nullptr, false)) throw std::runtime_error("output");
        } catch (...) {
            sox_delete_effects_chain(m_chain);
            throw;
        }
    }
    Chain(const Chain&) = delete;
    Chain& operator=(const Chain&) = delete;
    ~Chain() { sox_delete_effects_chain(m_chain); }

    int Flow() { return sox_flow_effects(m_chain, nullptr, nullptr); }
    const std::vector<std::string>& Effects() const { return m_effects; }

private:
    void Add(const char* name, int option) {
        const sox_effect_handler_t* handler = sox_find_effect(name);
        if (handler == nullptr) return;
        char text[16];
        std::snprintf(text, sizeof text, "%d", option);
        if (AddEffect(handler, text, false)) m_effects.back() += std::string(" ") + text;
    }

    // Adds an effect; an effect that libsox refuses is simply not part of the chain.
    bool AddEffect(const sox_effect_handler_t* handler, char* option, bool first) {
        sox_effect_t* effect = sox_create_effect(handler);
        if (effect == nullptr) throw std::bad_alloc();
        if (handler == m_input || handler == m_output) *static_cast<void**>(effect->priv) = m_context;
        char* argv[1] = {option};
        if (sox_effect_options(effect, option ? 1 : 0, argv) != SOX_SUCCESS) {
            DeleteUnused(effect);
            return false;
        }
        const std::size_t before = m_chain->length;
        const int result = sox_add_effect(m_chain, effect, &m_signal, first ? &m_signal : &m_requested);
        if (result != SOX_SUCCESS) {
            DeleteUnused(effect);
            return false;
        }
        if (m_chain->length == before) {
            // Accepted as having nothing to do: the chain did not take it over.
            std::free(effect->priv);
            std::free(effect);
            return false;
        }
        std::free(effect);  // the chain holds a copy that owns the private data
        m_effects.emplace_back(handler->name);
        return true;
    }

    // An effect the chain did not take. sox_delete_effect() walks one record per flow, but
    // there is only this one (a refused stereo effect says 2 flows; one whose options failed
    // says 0, which would leak it).
    static void DeleteUnused(sox_effect_t* effect) {
        effect->flows = 1;
        sox_delete_effect(effect);
    }

    void* m_context;
    const sox_effect_handler_t* m_input;
    const sox_effect_handler_t* m_output;
    sox_encodinginfo_t m_encoding;
    sox_signalinfo_t m_signal;
    sox_signalinfo_t m_requested;
    sox_effects_chain_t* m_chain = nullptr;
    std::vector<std::string> m_effects;
};

}  // namespace

void* ChainEndContext(sox_effect_t* effect) { return *static_cast<void**>(effect->priv); }

void FlowChain(const CConversionTask& task, const sox_effect_handler_t* input,
               const sox_effect_handler_t* output, void* context) {
    EnsureSoxReady();
    Chain chain(task, context, input, output);
    chain.Flow();
}

void EnsureSoxReady() {
    static std::once_flag once;
    std::call_once(once, [] {
        sox_globals.output_message_handler = QuietSoxMessages;
        sox_globals.verbosity = 0;
        if (sox_init() == SOX_SUCCESS) std::atexit([] { sox_quit(); });
    });
}

std::vector<std::string> ChainEffects(const CConversionTask& task) {
    EnsureSoxReady();
    Chain chain(task, nullptr);
    return chain.Effects();
}

void ProcessSamples(RunState& run, CConversionTask& task) {
    task.m_bProcessing.store(1, std::memory_order_release);
    try {
        EnsureSoxReady();
        ChainContext context{&run, &task, g_pDecodedBuffer, g_pProcessedBuffer};
        Chain chain(task, &context);
        // The encoder starts only now, so no output file exists before the chain is ready.
        run.m_pEncoderThread.Start([&run, &task] { WriteSections(run, task); });
        chain.Flow();
    } catch (...) {
        run.Stop();
        run.PostLog("An error occurred while processing audio data", LOG_ERROR);
    }
    task.m_bProcessing.store(0, std::memory_order_release);
}

}  // namespace snipwell
