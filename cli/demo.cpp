/*
 * Synthesises a stereo test piece sample by sample and feeds it, chunk by chunk, to the encoder
 * library loaded at run time, writing the MP3 to a file. DemoSynth keeps a sample counter and a
 * noise state, so successive Next calls continue one signal. WriteDemoMp3 loads the library and
 * opens a stream from a 44100 Hz stereo plan at 192 kbit/s. For each chunk it fills two
 * per-channel float buffers and writes the encoded block, then flushes, closes and tags the file.
 * Any failure stops the loop and comes back as a text; an empty text means success.
 */
#include "cli/demo.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <numbers>
#include <vector>

#include "engine/encoder_library.h"
#include "engine/encoder_stage.h"
#include "engine/task.h"
#include "platform/file_system.h"

namespace snipwell::cli {

namespace {

// One stereo sample pair of the demonstration piece at time t (seconds), on the 16-bit scale.
class DemoSynth {
public:
    explicit DemoSynth(int rate) : m_rate(rate) {}

    void Next(float& left, float& right) {
        const double t = static_cast<double>(m_n++) / m_rate;
        constexpr double kTwoPi = 2.0 * std::numbers::pi;
        // Four chords of two seconds each, round and round: A minor, F, C, G.
        static constexpr double kChords[4][3] = {
            {220.00, 261.63, 329.63}, {174.61, 220.00, 261.63},
            {196.00, 261.63, 329.63}, {196.00, 246.94, 293.66}};
        // Each chord lasts two seconds and the four repeat: t = 5 s gives chord 2, and t = 9 s
        // gives 4 % 4 = 0.
        const int chord = static_cast<int>(t / 2.0) % 4;
        // Swings between 0.2 and 1.0 over a 16 s period, and scales only the chord voices, not the
        // bass or the beat.
        const double swell = 0.6 + 0.4 * std::sin(kTwoPi * t / 16.0);
        double l = 0.0, r = 0.0;
        for (int i = 0; i < 3; ++i) {
            const double f = kChords[chord][i];
            const double voice = std::sin(kTwoPi * f * t) + 0.35 * std::sin(kTwoPi * 2 * f * t) +
                                 0.15 * std::sin(kTwoPi * 3 * f * t);
            // Spread the voices across the stereo field.
            l += voice * (1.0 - 0.3 * i);
            // Voice 0 is loudest on the left (1.0 against 0.4) and voice 2 on the right (0.4
            // against 1.0).
            r += voice * (0.4 + 0.3 * i);
        }
        const double bass = std::sin(kTwoPi * kChords[chord][0] / 2.0 * t);
        // A beat every half second: a short burst of noise that dies away.
        const double beatPhase = std::fmod(t, 0.5);
        // Advances the noise state once per sample; the fixed seed makes every run produce the
        // same signal.
        m_noise = m_noise * 1664525u + 1013904223u;
        // Keeps the top 24 bits of the state and rescales them to the range [-1, 1).
        const double noise = (static_cast<double>(m_noise >> 8) / 8388608.0 - 1.0);
        // Decays fast: 0.1 s after each beat the factor is e^-4, about 0.018.
        const double beat = noise * std::exp(-beatPhase * 40.0);
        left = static_cast<float>(3000.0 * swell * l + 5000.0 * bass + 4000.0 * beat);
        right = static_cast<float>(3000.0 * swell * r + 5000.0 * bass + 3500.0 * beat);
    }

private:
    int m_rate;
    std::uint64_t m_n = 0;
    std::uint32_t m_noise = 12345;
};

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};

}  // namespace

std::string WriteDemoMp3(const std::string& path, int seconds) {
    EncoderLibrary lame;
    switch (LoadEncoderLibrary(lame)) {
        case EncoderLoad::Ok:
            break;
        case EncoderLoad::NotLoaded:
            return "cannot load the encoder library " + EncoderLibraryPath();
        case EncoderLoad::NoInterfaces:
            return "the encoder library " + EncoderLibraryPath() + " lacks its entry points";
    }
    constexpr int kRate = 44100;
    CConversionTask plan;
    plan.m_nOutRate = kRate;
    plan.m_nOutChannels = 2;
    BE_CONFIG config = MakeEncoderConfig(plan, 192);

    std::unique_ptr<std::FILE, FileCloser> file(OpenFile(path, "w+b"));
    if (!file) return "cannot create " + path;
    std::uint32_t chunk = 0, bufferSize = 0;
    HBE_STREAM stream = 0;
    if (const BE_ERR err = lame.beInitStream(&config, &chunk, &bufferSize, &stream); err != 0) {
        if (stream != 0) lame.beCloseStream(stream);
        return "the encoder refused its settings (" + std::to_string(err) + ")";
    }
    std::vector<std::uint8_t> out(bufferSize);
    // The stream's chunk counts the samples of both channels, so each channel buffer holds half of
    // it.
    const std::uint32_t perChannel = chunk / 2;
    std::vector<float> left(perChannel), right(perChannel);
    DemoSynth synth(kRate);
    std::string error;
    // remaining counts frames per channel: 200 s gives 8,820,000, and the last chunk may be
    // shorter than perChannel.
    for (std::uint64_t remaining = static_cast<std::uint64_t>(seconds) * kRate;
         remaining > 0 && error.empty();) {
        const auto n = static_cast<std::uint32_t>(std::min<std::uint64_t>(perChannel, remaining));
        for (std::uint32_t i = 0; i < n; ++i) synth.Next(left[i], right[i]);
        std::uint32_t bytes = 0;
        if (lame.beEncodeChunkFloatS16NI(stream, n, left.data(), right.data(), out.data(), &bytes) != 0)
            error = "the encoder failed";
        else if (bytes > 0 && std::fwrite(out.data(), 1, bytes, file.get()) != bytes)
            error = "cannot write " + path;
        remaining -= n;
    }
    std::uint32_t bytes = 0;
    // The flushed tail is written only when nothing failed before and the flush returned bytes.
    if (error.empty() && lame.beDeinitStream(stream, out.data(), &bytes) == 0 && bytes > 0 &&
        std::fwrite(out.data(), 1, bytes, file.get()) != bytes)
        error = "cannot write " + path;
    lame.beCloseStream(stream);
    // Released so that fclose's own result can be checked; a failed close also counts as a write
    // error.
    if (std::fclose(file.release()) != 0 && error.empty()) error = "cannot write " + path;
    if (error.empty()) {
        // The tag is written to the closed file through its path, and only when the file was
        // written completely.
        if (lame.beWriteInfoTag != nullptr)
            lame.beWriteInfoTag(stream, path.c_str());
        else
            lame.beWriteVBRHeader(path.c_str());
    }
    return error;
}

}  // namespace snipwell::cli
