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

void Sleep1ms() { std::this_thread::sleep_for(std::chrono::milliseconds(1)); }

ChainEnds& EndsOf(sox_effect_t* effect) { return **static_cast<ChainEnds**>(effect->priv); }

// "input": whole frames from ChainEnds::Pull; none ends the input.
int InputDrain(sox_effect_t* effect, sox_sample_t* obuf, size_t* osamp) {
    const std::size_t channels = effect->out_signal.channels ? effect->out_signal.channels : 1;
    const std::size_t want = *osamp - *osamp % channels;
    *osamp = want > 0 ? EndsOf(effect).Pull(obuf, want) : 0;
    return *osamp > 0 ? SOX_SUCCESS : SOX_EOF;
}

// "output": the chain's samples to ChainEnds::Push, nothing passed on; false ends the chain.
int OutputFlow(sox_effect_t* effect, const sox_sample_t* ibuf, sox_sample_t*, size_t* isamp,
               size_t* osamp) {
    *osamp = 0;
    return EndsOf(effect).Push(ibuf, *isamp) ? SOX_SUCCESS : SOX_EOF;
}

const sox_effect_handler_t kInputHandler = {
    "input", nullptr, SOX_EFF_MCHAN, nullptr, nullptr, nullptr, InputDrain, nullptr, nullptr,
    sizeof(void*)};
const sox_effect_handler_t kOutputHandler = {
    "output", nullptr, SOX_EFF_MCHAN, nullptr, nullptr, OutputFlow, nullptr, nullptr, nullptr,
    sizeof(void*)};

// The processing stage's ends: g_pDecodedBuffer in, g_pProcessedBuffer out, each waiting
// while its neighbour lags.
class BufferEnds : public ChainEnds {
public:
    BufferEnds(RunState& run, CConversionTask& task, SampleBuffer& input, SampleBuffer& output)
        : m_run(run), m_task(task), m_input(input), m_output(output) {}

    // Waits while the decoder lags; the end of samples once it has finished and the buffer
    // is empty.
    std::size_t Pull(std::int32_t* samples, std::size_t count) override {
        const auto want = static_cast<std::uint32_t>(std::min<std::size_t>(count, m_input.Capacity() - 1));
        while (m_run.Running()) {
            // The flag first: the decoder clears it only after its last write.
            const bool decoding = m_task.m_bDecoding.load(std::memory_order_acquire) != 0;
            if (m_input.Available() >= want || !decoding) return m_input.Read(samples, want);
            Sleep1ms();
        }
        return 0;
    }

    // Waits while the encoder lags.
    bool Push(const std::int32_t* samples, std::size_t count) override {
        std::size_t done = 0;
        while (done < count) {
            if (!m_run.Running()) return false;
            const auto rest = static_cast<std::uint32_t>(std::min<std::size_t>(count - done, 0xFFFFFFFFu));
            done += m_output.Write(samples + done, rest);
            if (done < count) Sleep1ms();
        }
        return true;
    }

private:
    RunState& m_run;
    CConversionTask& m_task;
    SampleBuffer& m_input;
    SampleBuffer& m_output;
};

// A second of silence in, everything out dropped: the warm-up's chain.
class SilenceEnds : public ChainEnds {
public:
    explicit SilenceEnds(std::size_t samples) : m_left(samples) {}
    std::size_t Pull(std::int32_t* samples, std::size_t count) override {
        const std::size_t n = std::min(count, m_left);
        std::fill(samples, samples + n, 0);
        m_left -= n;
        return n;
    }
    bool Push(const std::int32_t*, std::size_t) override { return true; }

private:
    std::size_t m_left;
};

// A chain with its descriptions, which libsox keeps pointers to.
class Chain {
public:
    // The chain's two own ends hold a pointer to ends (null: the chain is never run).
    Chain(const CConversionTask& task, ChainEnds* ends) : m_ends(ends), m_input(&kInputHandler), m_output(&kOutputHandler) {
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
        if (handler == m_input || handler == m_output) *static_cast<ChainEnds**>(effect->priv) = m_ends;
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

    ChainEnds* m_ends;
    const sox_effect_handler_t* m_input;
    const sox_effect_handler_t* m_output;
    sox_encodinginfo_t m_encoding;
    sox_signalinfo_t m_signal;
    sox_signalinfo_t m_requested;
    sox_effects_chain_t* m_chain = nullptr;
    std::vector<std::string> m_effects;
};

}  // namespace

void FlowChain(const CConversionTask& task, ChainEnds& ends) {
    EnsureSoxReady();
    Chain chain(task, &ends);
    chain.Flow();
}

void WarmUpChain(const CConversionTask& task) {
    SilenceEnds silence(static_cast<std::size_t>(task.m_nSrcRate) * static_cast<std::size_t>(task.m_nSrcChannels));
    FlowChain(task, silence);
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
        BufferEnds ends(run, task, *g_pDecodedBuffer, *g_pProcessedBuffer);
        Chain chain(task, &ends);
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
