/*
 * Builds the MP3 files and checks that the engine's tests need, throwing std::runtime_error
 * through Fail whenever a step cannot be done. Signals are synthesised into interleaved float
 * Audio. They are encoded either through the encoder library, loaded once for the process and
 * driven in the engine's order (init, chunks, deinit, close, Info tag), or through the `lame` tool
 * by way of a temporary WAV file. Damaged files are cut from good ones at frame boundaries found
 * by ParseMp3Frames. Results are checked by decoding with libmpg123 (initialised once, shared by
 * all callers), parsing frame headers, filtering mp3val's output and comparing signals by
 * normalised correlation.
 */
#include "test_support/mp3_fixture.h"

#include <mpg123.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <numbers>
#include <random>
#include <sstream>
#include <stdexcept>

#include "platform/file_system.h"
#include "platform/shared_library.h"

namespace snipwell::test {
namespace {

[[noreturn]] void Fail(const std::string& what) { throw std::runtime_error(what); }

// Each embedded single quote becomes '\'' (close, escaped quote, reopen), so a path such as it's
// becomes 'it'\''s' and reaches the shell as one word.
std::string ShellQuote(const std::string& s) {
    std::string q = "'";
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

// Runs a shell command; returns its standard output and error, and its exit status.
std::string Run(const std::string& command, int& status) {
#ifdef _WIN32
    // Standard error is merged into the pipe so that a failing tool's message ends up in the text
    // passed to Fail.
    FILE* pipe = ::_popen((command + " 2>&1").c_str(), "r");
#else
    FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
#endif
    if (!pipe) Fail("cannot run: " + command);
    std::string out;
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
#ifdef _WIN32
    // Callers only compare this status with zero; on POSIX it is a wait status, not the bare exit
    // code.
    status = ::_pclose(pipe);
#else
    status = ::pclose(pipe);
#endif
    return out;
}

// An explicit frame count wins; otherwise seconds times rate, rounded: 0.5 s at 22050 Hz gives
// 11025 frames.
std::int64_t FrameCount(const SignalSpec& spec) {
    if (spec.frames >= 0) return spec.frames;
    return std::llround(spec.seconds * spec.rate);
}

// Scales every sample by one gain so that the largest magnitude becomes peak; with peak 0.5 and a
// largest sample of 2.0 the gain is 0.25. All-zero audio is left alone, avoiding a division by
// zero.
void Normalise(Audio& audio, double peak) {
    float max = 0.0f;
    for (float v : audio.samples) max = std::max(max, std::fabs(v));
    if (max <= 0.0f) return;
    const float gain = float(peak / max);
    for (float& v : audio.samples) v *= gain;
}

// Works in segments of rate/4 frames. Each segment draws a root and three voices (random pan,
// level 0.6 to 1.0) plus a centred bass, and restarts the envelope. Everything is then normalised
// to spec.amplitude, so the mix's level does not depend on how many voices overlap.
void SynthesiseMusic(const SignalSpec& spec, Audio& audio) {
    std::mt19937 random(spec.seed);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    std::normal_distribution<double> noise(0.0, 1.0);
    // At 8000 Hz this is 3600 Hz, so no harmonic reaches the Nyquist frequency of 4000 Hz.
    const double nyquistGuard = 0.45 * spec.rate;
    const std::int64_t frames = audio.Frames();
    // The floor of one frame keeps the loop advancing for rates below 4.
    const std::int64_t segment = std::max<std::int64_t>(1, spec.rate / 4);  // 250 ms
    // A minor pentatonic scale around A3; each segment plays a three-note chord and a bass.
    static constexpr int kSteps[] = {0, 3, 5, 7, 10, 12, 15, 17};
    struct Voice {
        double freq, pan, level;
    };
    std::vector<Voice> voices;
    for (std::int64_t start = 0; start < frames; start += segment) {
        voices.clear();
        // Any of the eight steps, so the root lies 0 to 17 semitones above the base.
        const int root = kSteps[random() % std::size(kSteps)];
        for (int v = 0; v < 3; ++v) {
            // Only the first five steps (0 to 10 semitones) are added to the root, so a voice
            // reaches at most 27 semitones above 220 Hz, about 1046.5 Hz.
            const int step = root + kSteps[random() % 5];
            voices.push_back({220.0 * std::pow(2.0, step / 12.0), unit(random), 0.6 + 0.4 * unit(random)});
        }
        voices.push_back({55.0 * std::pow(2.0, root / 12.0), 0.5, 1.0});
        const std::int64_t end = std::min(frames, start + segment);
        for (std::int64_t i = start; i < end; ++i) {
            // t restarts at each segment so every chord gets its own attack, while the sine phase
            // below uses the absolute frame i and stays continuous across segments.
            const double t = double(i - start) / spec.rate;
            // A 10 ms linear attack times an exponential decay: at t = 5 ms this is 0.5 *
            // exp(-0.015), about 0.49.
            const double envelope = std::min(1.0, t / 0.01) * std::exp(-3.0 * t);
            double left = 0.0, right = 0.0;
            for (const Voice& voice : voices) {
                double s = 0.0;
                for (int h = 1; h <= 4; ++h) {
                    // Harmonics rise with h, so the first one at or above the guard ends the loop;
                    // at 8000 Hz a 1046.5 Hz voice keeps 1046, 2093 and 3139 Hz and drops 4186 Hz.
                    if (voice.freq * h >= nyquistGuard) break;
                    s += std::sin(2.0 * std::numbers::pi * voice.freq * h * double(i) / spec.rate) / h;
                }
                s *= voice.level * envelope;
                // Pan 0 puts a voice wholly left and 1 wholly right; the bass at 0.5 is split
                // evenly.
                left += s * (1.0 - voice.pan);
                right += s * voice.pan;
            }
            left += 0.01 * noise(random);
            right += 0.01 * noise(random);
            if (audio.channels == 1) {
                // The mono sum equals each voice's unpanned level, since its left and right shares
                // add up to one.
                audio.samples[size_t(i)] = float(left + right);
            } else {
                audio.samples[size_t(i) * 2] = float(left);
                audio.samples[size_t(i) * 2 + 1] = float(right);
            }
        }
    }
    Normalise(audio, spec.amplitude);
}

std::once_flag g_mpg123Init;

// If mpg123_init fails, the exception leaves the once_flag unset, so a later call tries again.
void InitMpg123() {
    std::call_once(g_mpg123Init, [] {
        if (mpg123_init() != MPG123_OK) Fail("mpg123_init failed");
    });
}

// unique_ptr calls this only for a non-null handle; the handle is closed before it is deleted.
struct Mpg123Deleter {
    void operator()(mpg123_handle* h) const {
        mpg123_close(h);
        mpg123_delete(h);
    }
};

// A zero-byte write is skipped so that an empty chunk is not reported as a failure.
void WriteAll(FILE* file, const std::uint8_t* data, std::uint32_t n, const std::string& path) {
    if (n && std::fwrite(data, 1, n, file) != n) Fail("cannot write " + path);
}

}  // namespace

// ---- Signals ------------------------------------------------------------------------------

Audio Synthesise(const SignalSpec& spec) {
    // Only mono and stereo are produced; a positive rate is needed by every divisor below.
    if (spec.rate <= 0 || spec.channels < 1 || spec.channels > 2) Fail("Synthesise: bad format");
    Audio audio;
    audio.rate = spec.rate;
    audio.channels = spec.channels;
    const std::int64_t frames = FrameCount(spec);
    audio.samples.assign(size_t(frames) * size_t(spec.channels), 0.0f);
    const double twoPi = 2.0 * std::numbers::pi;
    const double top = 0.45 * spec.rate;
    switch (spec.waveform) {
    case Waveform::Sine:
        for (std::int64_t i = 0; i < frames; ++i)
            for (int c = 0; c < spec.channels; ++c) {
                // The right channel plays 1.5 times the frequency, also capped: 440 Hz gives 660
                // Hz on the right.
                const double f = std::min(top, spec.frequency * (c ? 1.5 : 1.0));
                audio.samples[size_t(i * spec.channels + c)] =
                    float(spec.amplitude * std::sin(twoPi * f * double(i) / spec.rate));
            }
        break;
    case Waveform::Sweep: {
        // Exponential sweep: the instantaneous frequency f0*exp(k*t/length) integrates to this
        // phase. From 440 to 8000 Hz, k = ln(8000/440), about 2.9. Equal ends make k near zero,
        // and the plain-sine branch avoids dividing by it.
        const double f0 = std::min(top, spec.frequency), f1 = std::min(top, spec.endFrequency);
        // At least one frame's duration, so a zero-length request does not divide by zero.
        const double length = double(std::max<std::int64_t>(frames, 1)) / spec.rate;
        const double k = std::log(f1 / f0);
        for (std::int64_t i = 0; i < frames; ++i) {
            const double t = double(i) / spec.rate;
            const double phase = std::fabs(k) < 1e-9
                                     ? twoPi * f0 * t
                                     : twoPi * f0 * length / k * (std::exp(k * t / length) - 1.0);
            for (int c = 0; c < spec.channels; ++c)
                audio.samples[size_t(i * spec.channels + c)] =
                    float(spec.amplitude * std::sin(phase + (c ? std::numbers::pi / 2 : 0.0)));
        }
        break;
    }
    case Waveform::Noise: {
        // One generator fills the interleaved samples in order, so the two channels get different
        // draws.
        std::mt19937 random(spec.seed);
        std::uniform_real_distribution<float> dist(-float(spec.amplitude), float(spec.amplitude));
        for (float& v : audio.samples) v = dist(random);
        break;
    }
    case Waveform::Music:
        SynthesiseMusic(spec, audio);
        break;
    }
    return audio;
}

// ---- The encoder library ------------------------------------------------------------------

std::string LameEncLibrary::DefaultPath() {
    // The folder text is joined to the file name directly, so it has to end in a separator.
    const std::string folder = ProgramFolder();
    if (folder.empty()) Fail("cannot find the running executable");
    return folder + "lame_enc" + kSharedLibrarySuffix;
}

const LameEncLibrary& LameEncLibrary::Shared() {
    // The object is never deleted, so the library stays loaded for the process. If loading throws,
    // the static is not initialised and the next call tries again.
    static const auto* library = new LameEncLibrary(DefaultPath());  // never unloaded
    return *library;
}

LameEncLibrary::LameEncLibrary(const std::string& path) {
    m_handle = LoadSharedLibrary(path);
    if (!m_handle) Fail("cannot load " + path);
    // writeInfoTag may come back null and is then left null; each of the other five must be found,
    // or construction throws.
    auto find = [this](const char* name) { return FindSymbol(m_handle, name); };
    initStream = reinterpret_cast<BEINITSTREAM>(find(TEXT_BEINITSTREAM));
    encodeChunk = reinterpret_cast<BEENCODECHUNKFLOATS16NI>(find(TEXT_BEENCODECHUNKFLOATS16NI));
    deinitStream = reinterpret_cast<BEDEINITSTREAM>(find(TEXT_BEDEINITSTREAM));
    closeStream = reinterpret_cast<BECLOSESTREAM>(find(TEXT_BECLOSESTREAM));
    writeInfoTag = reinterpret_cast<BEWRITEINFOTAG>(find(TEXT_BEWRITEINFOTAG));
    writeVBRHeader = reinterpret_cast<BEWRITEVBRHEADER>(find(TEXT_BEWRITEVBRHEADER));
    if (!initStream || !encodeChunk || !deinitStream || !closeStream || !writeVBRHeader) {
        Fail(path + " lacks an entry point");
    }
}

// The handle is not released here.
LameEncLibrary::~LameEncLibrary() = default;  // loaded libraries stay loaded

BE_CONFIG EngineConfig(int rate, int channels, int bitrateKbps) {
    BE_CONFIG config;
    // Clearing every byte first leaves each field not set below at zero.
    std::memset(&config, 0, sizeof config);
    config.dwConfig = BE_CONFIG_LAME;
    auto& c = config.format.LHV1;
    c.dwStructVersion = CURRENT_STRUCT_VERSION;
    c.dwStructSize = CURRENT_STRUCT_SIZE;
    c.dwSampleRate = std::uint32_t(rate);
    c.nMode = channels == 1 ? BE_MP3_MODE_MONO : BE_MP3_MODE_STEREO;
    c.dwBitrate = std::uint32_t(bitrateKbps);
    c.nPreset = -1;
    c.dwMpegVersion = MPEG1;
    c.bWriteVBRHeader = 1;
    c.bNoRes = 1;
    c.nQuality = 0xF50A;
    return config;
}

void EncodeMp3(const Audio& audio, const std::string& path, const EncodeOptions& options) {
    if (audio.channels < 1 || audio.channels > 2) Fail("EncodeMp3: 1 or 2 channels");
    const LameEncLibrary& lib = LameEncLibrary::Shared();
    BE_CONFIG config = EngineConfig(audio.rate, audio.channels, options.bitrateKbps);
    config.format.LHV1.bWriteVBRHeader = options.infoTag;
    config.format.LHV1.bNoRes = options.noReservoir;
    config.format.LHV1.nQuality = options.quality;

    std::uint32_t chunk = 0, bufferSize = 0;
    HBE_STREAM stream = 0;
    // The library reports chunk, the samples per call summed over channels, and bufferSize, the
    // output bytes one call may need.
    if (const BE_ERR e = lib.initStream(&config, &chunk, &bufferSize, &stream))
        Fail("beInitStream failed (" + std::to_string(e) + ") for " + path);
    // The file is opened only after the stream exists, and the stream is closed before the throw
    // when the file cannot be created.
    std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(path.c_str(), "w+b"), &std::fclose);
    if (!file) {
        lib.closeStream(stream);
        Fail("cannot create " + path);
    }
    // By default one whole chunk per call: a chunk of 2304 in stereo gives 1152 frames per call.
    const std::uint32_t perCall = options.framesPerCall ? options.framesPerCall : chunk / std::uint32_t(audio.channels);
    std::vector<std::uint8_t> out(bufferSize);
    std::vector<float> left(perCall), right(perCall);
    const std::int64_t frames = audio.Frames();
    try {
        for (std::int64_t at = 0; at < frames; at += perCall) {
            // The last call may be shorter: 44100 frames at 1152 per call make 38 full calls and
            // one of 324 frames.
            const auto n = std::uint32_t(std::min<std::int64_t>(perCall, frames - at));
            for (std::uint32_t i = 0; i < n; ++i)
                for (int c = 0; c < audio.channels; ++c) {
                    // Samples are scaled to the 16-bit range; a full-scale +1.0 becomes 32768 and
                    // is clamped to 32767.
                    const float v = audio.samples[size_t((at + i) * audio.channels + c)] * 32768.0f;
                    (c ? right : left)[i] = std::clamp(v, -32768.0f, 32767.0f);
                }
            std::uint32_t bytes = 0;
            // Passing null for right is what tells the library the input is mono.
            if (const BE_ERR e = lib.encodeChunk(stream, n, left.data(), audio.channels == 2 ? right.data() : nullptr,
                                                 out.data(), &bytes))
                Fail("beEncodeChunkFloatS16NI failed (" + std::to_string(e) + ")");
            WriteAll(file.get(), out.data(), bytes, path);
        }
        std::uint32_t bytes = 0;
        // Flushes the encoder's remaining output into the same buffer after the last chunk.
        if (const BE_ERR e = lib.deinitStream(stream, out.data(), &bytes))
            Fail("beDeinitStream failed (" + std::to_string(e) + ")");
        WriteAll(file.get(), out.data(), bytes, path);
    } catch (...) {
        lib.closeStream(stream);
        throw;
    }
    // Order matters: the stream is closed, the file is flushed and closed, and only then is the
    // tag written into the finished file by path. writeInfoTag still gets the handle after
    // closeStream, so a library that has it must keep the stream alive until the tag call. Without
    // it, writeVBRHeader works from the path alone.
    lib.closeStream(stream);
    // release() stops the unique_ptr from closing the file a second time; a failing fclose reports
    // a buffered write that did not reach the disk.
    if (std::fclose(file.release()) != 0) Fail("cannot write " + path);
    const BE_ERR e = lib.writeInfoTag ? lib.writeInfoTag(stream, path.c_str()) : lib.writeVBRHeader(path.c_str());
    if (e) Fail("writing the Info tag failed (" + std::to_string(e) + ") for " + path);
}

Audio MakeMp3(const std::string& path, const SignalSpec& spec, const EncodeOptions& options) {
    Audio audio = Synthesise(spec);
    EncodeMp3(audio, path, options);
    return audio;
}

Audio MakeVbrMp3WithoutInfoTag(const std::string& path, const SignalSpec& spec, std::span<const int> bitratesKbps) {
    if (bitratesKbps.empty()) Fail("MakeVbrMp3WithoutInfoTag: no bit rates");
    Audio audio = Synthesise(spec);
    // Without the bit reservoir every frame carries its own data, so frames of the same
    // audio at other bit rates can stand in for one another.
    std::vector<std::string> encodings;
    std::vector<std::vector<Mp3Frame>> frames;
    for (int kbps : bitratesKbps) {
        // Each rate is encoded into its own temporary file, read into memory, parsed and removed.
        const std::string part = path + "." + std::to_string(kbps) + ".part";
        EncodeMp3(audio, part, {.bitrateKbps = kbps, .infoTag = false, .noReservoir = true});
        encodings.push_back(ReadFileBytes(part));
        frames.push_back(ParseMp3Frames(part));
        std::filesystem::remove(part);
        // The frame counts must match so that frame i of every encoding covers the same stretch of
        // audio.
        if (frames.back().size() != frames.front().size()) Fail("MakeVbrMp3WithoutInfoTag: frame counts differ");
    }
    std::string out;
    for (std::size_t i = 0; i < frames.front().size(); ++i) {
        // Round robin over the encodings: with rates {128, 192, 256}, frame 0 comes from 128,
        // frame 1 from 192, frame 2 from 256 and frame 3 from 128 again.
        const std::size_t pick = i % frames.size();
        out.append(encodings[pick], frames[pick][i].offset, frames[pick][i].size);
    }
    std::ofstream file(path, std::ios::binary);
    file.write(out.data(), std::streamsize(out.size()));
    if (!file) Fail("cannot write " + path);
    return audio;
}

void WriteWav(const Audio& audio, const std::string& path) {
    std::ofstream out(path, std::ios::binary);
    if (!out) Fail("cannot create " + path);
    // Integers are written by copying their bytes in host order.
    auto u32 = [&](std::uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
    auto u16 = [&](std::uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); };
    const auto dataBytes = std::uint32_t(audio.samples.size() * 2);
    out.write("RIFF", 4);
    // The RIFF size counts everything after its own field: the 36 header bytes that follow plus
    // the data.
    u32(36 + dataBytes);
    out.write("WAVEfmt ", 8);
    u32(16);
    u16(1);
    u16(std::uint16_t(audio.channels));
    u32(std::uint32_t(audio.rate));
    // Byte rate and block align for 16-bit samples: stereo at 44100 Hz gives 176400 bytes per
    // second and 4 bytes per frame.
    u32(std::uint32_t(audio.rate * audio.channels * 2));
    u16(std::uint16_t(audio.channels * 2));
    u16(16);
    out.write("data", 4);
    u32(dataBytes);
    for (float v : audio.samples)
        u16(std::uint16_t(std::int16_t(std::lrint(std::clamp(v * 32768.0f, -32768.0f, 32767.0f)))));
    if (!out) Fail("cannot write " + path);
}

void EncodeWithLameTool(const Audio& audio, const std::string& path, const std::string& lameOptions) {
    const std::string wav = path + ".source.wav";
    WriteWav(audio, wav);
    int status = 0;
    const std::string output =
        Run("lame --quiet " + lameOptions + " " + ShellQuote(wav) + " " + ShellQuote(path), status);
    // The WAV file is removed once lame has run, before its status is checked.
    std::filesystem::remove(wav);
    if (status != 0) Fail("lame failed: " + output);
}

// ---- Damaged and false files --------------------------------------------------------------

void WriteTruncatedCopy(const std::string& source, const std::string& dest, std::uintmax_t bytes) {
    const std::string data = ReadFileBytes(source);
    std::ofstream out(dest, std::ios::binary);
    // Asking for more bytes than the file holds copies the whole file.
    out.write(data.data(), std::streamsize(std::min<std::uintmax_t>(bytes, data.size())));
    if (!out) Fail("cannot write " + dest);
}

void WriteTruncatedMp3(const std::string& source, const std::string& dest, double fraction) {
    const std::vector<Mp3Frame> frames = ParseMp3Frames(source);
    if (frames.size() < 3) Fail(source + " has too few frames to cut");
    // The target is a share of the bytes up to the end of the last whole frame, measured from the
    // start of the file.
    const auto target = std::uint64_t(double(frames.back().offset + frames.back().size) * fraction);
    // upper_bound finds the first frame starting after the target, and the one before it contains
    // the target. With 418-byte frames from offset 0 and fraction 0.5, the target is 2090, that
    // frame starts at 2090, and the cut falls at 2090 + 209 = 2299.
    auto it = std::upper_bound(frames.begin(), frames.end(), target,
                               [](std::uint64_t t, const Mp3Frame& f) { return t < f.offset; });
    const Mp3Frame& frame = it == frames.begin() ? frames.front() : *std::prev(it);
    WriteTruncatedCopy(source, dest, frame.offset + frame.size / 2);
}

void WriteTextFile(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
    if (!out) Fail("cannot write " + path);
}

// ---- Checking results ---------------------------------------------------------------------

Audio DecodeMp3(const std::string& path, bool gapless) {
    InitMpg123();
    int err = MPG123_OK;
    std::unique_ptr<mpg123_handle, Mpg123Deleter> mh(mpg123_new(nullptr, &err));
    if (!mh) Fail(std::string("mpg123_new: ") + mpg123_plain_strerror(err));
    // Keeps libmpg123 from printing to the console.
    mpg123_param(mh.get(), MPG123_ADD_FLAGS, MPG123_QUIET, 0);
    mpg123_param(mh.get(), gapless ? MPG123_ADD_FLAGS : MPG123_REMOVE_FLAGS, MPG123_GAPLESS, 0);
    // Only 32-bit float output is allowed, at any supported rate, mono or stereo, so the decoder
    // keeps the file's own rate and channel count and always hands back floats.
    mpg123_format_none(mh.get());
    const long* rates = nullptr;
    size_t count = 0;
    mpg123_rates(&rates, &count);
    for (size_t i = 0; i < count; ++i)
        mpg123_format(mh.get(), rates[i], MPG123_MONO | MPG123_STEREO, MPG123_ENC_FLOAT_32);
    if (mpg123_open(mh.get(), path.c_str()) != MPG123_OK)
        Fail("mpg123 cannot open " + path + ": " + mpg123_strerror(mh.get()));
    long rate = 0;
    int channels = 0, encoding = 0;
    if (mpg123_getformat(mh.get(), &rate, &channels, &encoding) != MPG123_OK)
        Fail(path + " is not MPEG audio: " + mpg123_strerror(mh.get()));
    Audio audio;
    audio.rate = int(rate);
    audio.channels = channels;
    std::vector<unsigned char> block(mpg123_outblock(mh.get()));
    for (;;) {
        size_t done = 0;
        // Whatever was decoded is appended before r is examined, so the data that comes with a
        // format change or an error is kept.
        const int r = mpg123_read(mh.get(), block.data(), block.size(), &done);
        const auto* f = reinterpret_cast<const float*>(block.data());
        audio.samples.insert(audio.samples.end(), f, f + done / sizeof(float));
        if (r == MPG123_NEW_FORMAT) {
            mpg123_getformat(mh.get(), &rate, &channels, &encoding);
            // A format change is accepted only when rate and channel count stay the same.
            if (rate != audio.rate || channels != audio.channels) Fail(path + " changes format midway");
            continue;
        }
        if (r != MPG123_OK) break;  // the end, or damage: keep what was decoded
    }
    return audio;
}

std::vector<Mp3Frame> ParseMp3Frames(const std::string& path) {
    const std::string data = ReadFileBytes(path);
    const auto* b = reinterpret_cast<const unsigned char*>(data.data());
    const std::uint64_t size = data.size();
    std::uint64_t at = 0;
    // The ID3v2 size is four 7-bit bytes after the 10-byte header: bytes 00 00 02 01 give 2*128 +
    // 1 = 257, so frames start at 267.
    if (size >= 10 && std::memcmp(b, "ID3", 3) == 0)
        at = 10 + ((std::uint64_t(b[6] & 0x7F) << 21) | (std::uint64_t(b[7] & 0x7F) << 14) |
                   (std::uint64_t(b[8] & 0x7F) << 7) | std::uint64_t(b[9] & 0x7F));
    static constexpr int kBitrates1[] = {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320};
    static constexpr int kBitrates2[] = {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160};
    static constexpr int kRates1[] = {44100, 48000, 32000};
    std::vector<Mp3Frame> frames;
    while (at + 4 <= size) {
        const unsigned char* h = b + at;
        // Parsing stops at the first position without the 11 set sync bits.
        if (h[0] != 0xFF || (h[1] & 0xE0) != 0xE0) break;
        const int versionBits = (h[1] >> 3) & 3, layerBits = (h[1] >> 1) & 3;
        const int bitrateIndex = h[2] >> 4, rateIndex = (h[2] >> 2) & 3;
        if (versionBits == 1 || layerBits != 1 || bitrateIndex == 0 || bitrateIndex == 15 || rateIndex == 3)
            break;  // reserved, not layer III, or free format
        Mp3Frame f;
        f.offset = at;
        // Version bits 3, 2 and 0 mean MPEG-1, MPEG-2 and MPEG-2.5 (1 is reserved and rejected
        // above); layer bits 1 mean Layer III.
        f.version = versionBits == 3 ? 1 : versionBits == 2 ? 2 : 25;
        f.layer = 3;
        f.bitrateKbps = (f.version == 1 ? kBitrates1 : kBitrates2)[bitrateIndex];
        // The MPEG-1 rates are halved for MPEG-2 and quartered for MPEG-2.5: index 0 gives 44100,
        // 22050 or 11025 Hz.
        f.rate = kRates1[rateIndex] / (f.version == 1 ? 1 : f.version == 2 ? 2 : 4);
        f.mode = h[3] >> 6;
        f.channels = f.mode == 3 ? 1 : 2;
        f.crc = (h[1] & 1) == 0;
        // Integer arithmetic plus the padding bit: 128 kbps at 44100 Hz in MPEG-1 gives
        // 144*128000/44100 = 417, or 418 when padded.
        f.size = std::uint32_t((f.version == 1 ? 144 : 72) * f.bitrateKbps * 1000 / f.rate + ((h[2] >> 1) & 1));
        // A frame that runs past the end of the file is not counted.
        if (at + f.size > size) break;
        const unsigned char* side = h + 4 + (f.crc ? 2 : 0);
        // main_data_begin is the first 9 bits of MPEG-1 side information and the first 8 bits in
        // MPEG-2 and 2.5.
        f.mainDataBegin = f.version == 1 ? (side[0] << 1) | (side[1] >> 7) : side[0];
        const std::string_view head(data.data() + at, std::min<std::uint32_t>(f.size, 64));
        // The tag text is looked for only in the frame's first 64 bytes.
        f.infoTag = head.find("Xing") != head.npos || head.find("Info") != head.npos;
        frames.push_back(f);
        at += f.size;
    }
    return frames;
}

std::string Mp3valProblems(const std::string& path) {
    int status = 0;
    const std::string out = Run("mp3val " + ShellQuote(path), status);
    // A non-zero status is tolerated when the output shows mp3val got as far as analysing the
    // file.
    if (status != 0 && out.find("Analyzing") == std::string::npos) Fail("mp3val did not run: " + out);
    std::istringstream lines(out);
    std::string line, problems;
    while (std::getline(lines, line))
        if ((line.find("WARNING") != std::string::npos || line.find("ERROR") != std::string::npos) &&
            line.find("No supported tags") == std::string::npos)  // no ID3/APE tag: not a fault
            problems += line + "\n";
    return problems;
}

double Correlation(std::span<const float> a, std::span<const float> b) {
    // Only the common length is compared: a = [1, 0] and b = [2, 0] give 2 / sqrt(1 * 4) = 1.
    const size_t n = std::min(a.size(), b.size());
    double ab = 0.0, aa = 0.0, bb = 0.0;
    for (size_t i = 0; i < n; ++i) {
        ab += double(a[i]) * b[i];
        aa += double(a[i]) * a[i];
        bb += double(b[i]) * b[i];
    }
    return aa > 0.0 && bb > 0.0 ? ab / std::sqrt(aa * bb) : 0.0;
}

double Correlation(const Audio& a, const Audio& b, int maxLagFrames) {
    if (a.channels != b.channels) Fail("Correlation: channel counts differ");
    const std::span<const float> sa(a.samples), sb(b.samples);
    double best = -1.0;
    for (int lag = -maxLagFrames; lag <= maxLagFrames; ++lag) {
        // A lag of L frames shifts by L*channels samples, so stereo lag 3 skips 6 samples; a
        // positive lag drops the start of b, a negative one the start of a.
        const size_t shift = size_t(std::abs(lag)) * size_t(a.channels);
        // A shift past the end leaves an empty span, which yields 0.
        const double c = lag >= 0 ? Correlation(sa, sb.subspan(std::min(shift, sb.size())))
                                  : Correlation(sa.subspan(std::min(shift, sa.size())), sb);
        // best starts at -1, the lowest correlation possible, so any lag's value can become the
        // result.
        best = std::max(best, c);
    }
    return best;
}

Audio Slice(const Audio& audio, std::int64_t startFrame, std::int64_t frameCount) {
    Audio out;
    out.rate = audio.rate;
    out.channels = audio.channels;
    // Both ends are clamped to the audio: from 100 frames, start 90 with count 20 gives frames 90
    // to 99, and a negative count gives an empty slice.
    const std::int64_t start = std::clamp<std::int64_t>(startFrame, 0, audio.Frames());
    const std::int64_t end = std::clamp<std::int64_t>(start + std::max<std::int64_t>(frameCount, 0), start, audio.Frames());
    out.samples.assign(audio.samples.begin() + start * audio.channels, audio.samples.begin() + end * audio.channels);
    return out;
}

std::string ReadFileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) Fail("cannot read " + path);
    std::ostringstream s;
    // The whole stream buffer is copied at once, binary mode keeping every byte unchanged.
    s << in.rdbuf();
    return s.str();
}

}  // namespace snipwell::test
