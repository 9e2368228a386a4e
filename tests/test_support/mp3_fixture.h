#pragma once

// MP3 files for tests, made on the spot: synthesised signals encoded through our own
// lame_enc.so (loaded at run time, as the engine loads it) or through the `lame` tool, damaged
// files, and the means to check results: a gapless decoder over libmpg123, a frame-header
// parser, mp3val, and a normalised correlation.
//
// Link the target snipwell_mp3_fixture. Every function throws std::runtime_error with a
// readable text when it cannot do its job, so a test fails with the reason.
//
// A typical engine test:
//
//     TempDir dir;
//     const Audio source = MakeMp3(dir / "in.mp3", {.waveform = Waveform::Music, .rate = 44100,
//                                                    .channels = 2, .seconds = 150});
//     ... run the engine on dir / "in.mp3" ...
//     const Audio out = DecodeMp3(dir / "out  Section 1.mp3");
//     EXPECT_EQ(out.Frames(), 60 * 44100);
//     EXPECT_GT(Correlation(out, Slice(DecodeMp3(dir / "in.mp3"), 0, 60 * 44100)), 0.95);

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "platform/lame_enc/blade_enc.h"

namespace snipwell::test {

// Whether the reference tools (lame, sox, mp3val) can be run: on Linux, not in the Windows
// build (the Linux build runs the same code against them).
#ifdef _WIN32
inline constexpr bool kReferenceTools = false;
#else
inline constexpr bool kReferenceTools = true;
#endif

// Audio in memory: interleaved float samples on the ±1.0 scale.
struct Audio {
    int rate = 0;
    int channels = 0;
    std::vector<float> samples;  // frames x channels, interleaved

    std::int64_t Frames() const { return channels ? std::int64_t(samples.size()) / channels : 0; }
    double Seconds() const { return rate ? double(Frames()) / rate : 0.0; }
};

// ---- Signals ----------------------------------------------------------------------------

enum class Waveform {
    Sine,   // a tone at `frequency`; the right channel at 1.5 x frequency, so swapped or mixed
            // channels show
    Sweep,  // a logarithmic sweep from `frequency` to `endFrequency` (both channels, the right
            // one a quarter period later)
    Noise,  // white noise from `seed`, independent per channel
    Music,  // a "music-like" mixture: chords of harmonic tones changing every 250 ms with
            // attack/decay envelopes, a bass line, a little noise, and a different pan per voice
};

struct SignalSpec {
    Waveform waveform = Waveform::Music;
    int rate = 44100;
    int channels = 2;
    double seconds = 1.0;
    std::int64_t frames = -1;      // when 0 or more, the exact length; `seconds` is then unused
    double frequency = 440.0;      // Sine: the tone; Sweep: the start
    double endFrequency = 8000.0;  // Sweep: the end
    double amplitude = 0.5;        // peak level on the ±1.0 scale
    std::uint32_t seed = 1;        // Noise, Music
};
// Every partial stays below 45 % of the rate, so nothing aliases at 8000 Hz.
Audio Synthesise(const SignalSpec& spec);

// ---- The encoder library ----------------------------------------------------------------

// lame_enc.so loaded with dlopen, its entry points looked up by name. beWriteInfoTag may be
// null in a library without it; the others are always set.
class LameEncLibrary {
public:
    // lame_enc.so in the folder of the running executable (the build's bin folder).
    static std::string DefaultPath();
    // The library at DefaultPath(), loaded once for the process and never unloaded.
    static const LameEncLibrary& Shared();

    explicit LameEncLibrary(const std::string& path);
    ~LameEncLibrary();
    LameEncLibrary(const LameEncLibrary&) = delete;
    LameEncLibrary& operator=(const LameEncLibrary&) = delete;

    BEINITSTREAM initStream = nullptr;
    BEENCODECHUNKFLOATS16NI encodeChunk = nullptr;
    BEDEINITSTREAM deinitStream = nullptr;
    BECLOSESTREAM closeStream = nullptr;
    BEWRITEINFOTAG writeInfoTag = nullptr;
    BEWRITEVBRHEADER writeVBRHeader = nullptr;

private:
    void* m_handle = nullptr;
};

// The record as the engine's encoder stage fills it: all zero, then dwConfig BE_CONFIG_LAME,
// version 1, size 331, the rate, nMode 3 for mono else 0, dwBitrate, nPreset -1, MPEG-1,
// bWriteVBRHeader 1, bNoRes 1, nQuality 0xF50A.
BE_CONFIG EngineConfig(int rate, int channels, int bitrateKbps);

struct EncodeOptions {
    int bitrateKbps = 128;
    bool infoTag = true;          // bWriteVBRHeader
    bool noReservoir = true;      // bNoRes
    std::uint16_t quality = 0xF50A;
    // Samples per channel handed over per call; 0: whole chunks (the last one shorter).
    std::uint32_t framesPerCall = 0;
};

// Encodes audio (its rate and channel count, 1 or 2) into the file at path through the
// library's entry points, as the engine does: chunks, flush, close, Info tag.
void EncodeMp3(const Audio& audio, const std::string& path, const EncodeOptions& options = {});
// Synthesise(spec), encoded into path. Returns the audio that went in.
Audio MakeMp3(const std::string& path, const SignalSpec& spec, const EncodeOptions& options = {});

// Synthesise(spec) as a VBR stream without an Info tag, made with the library alone: the
// audio encoded once per bit rate, the frames taken from each encoding in turn.
Audio MakeVbrMp3WithoutInfoTag(const std::string& path, const SignalSpec& spec,
                               std::span<const int> bitratesKbps);

// Writes audio as a 16-bit PCM WAV file.
void WriteWav(const Audio& audio, const std::string& path);
// Encodes audio with the `lame` command-line tool and the given options (for example
// "-V 2 -t" for a VBR file without an Info tag).
void EncodeWithLameTool(const Audio& audio, const std::string& path, const std::string& lameOptions);

// ---- Damaged and false files ------------------------------------------------------------

// Copies the first `bytes` bytes of source into dest.
void WriteTruncatedCopy(const std::string& source, const std::string& dest, std::uintmax_t bytes);
// Copies source into dest cut in the middle of a frame about `fraction` into the file.
void WriteTruncatedMp3(const std::string& source, const std::string& dest, double fraction = 0.5);
// A plain text file (by name an MP3, when path ends in .mp3).
void WriteTextFile(const std::string& path,
                   const std::string& text = "These are not the frames you are looking for.\n");

// ---- Checking results -------------------------------------------------------------------

// Decodes an MP3 file with libmpg123 into floats at its own rate and channel count. Gapless
// (the default) drops the encoder delay and padding an Info tag records. A file that breaks
// off gives what could be decoded; a file that is not MPEG audio throws.
Audio DecodeMp3(const std::string& path, bool gapless = true);

// One MPEG audio frame header, as found in the file.
struct Mp3Frame {
    std::uint64_t offset = 0;
    std::uint32_t size = 0;     // bytes, header included
    int version = 0;            // 1 (MPEG-1), 2 (MPEG-2) or 25 (MPEG-2.5)
    int layer = 0;
    int bitrateKbps = 0;
    int rate = 0;
    int channels = 0;
    int mode = 0;               // 0 stereo, 1 joint stereo, 2 dual channel, 3 mono
    bool crc = false;
    int mainDataBegin = 0;      // layer III: bytes taken from earlier frames (bit reservoir)
    bool infoTag = false;       // carries a "Xing" or "Info" tag
};
// The consecutive frames from the start of the file (after an ID3v2 tag), up to the first
// bytes that are not a whole frame.
std::vector<Mp3Frame> ParseMp3Frames(const std::string& path);

// mp3val's findings for the file: its WARNING and ERROR lines, less the note that the file
// has no ID3 or APE tag; empty when it found nothing. (mp3val exits 0 either way.)
std::string Mp3valProblems(const std::string& path);

// Normalised correlation of two equally laid-out sample runs over their common length:
// sum(a*b) / sqrt(sum(a*a) * sum(b*b)); 1 for identical shapes, 0 when either is silent.
double Correlation(std::span<const float> a, std::span<const float> b);
// The same for two Audio of one channel count, taking the best over shifts of b by up to
// maxLagFrames frames either way.
double Correlation(const Audio& a, const Audio& b, int maxLagFrames = 0);
// frames [start, start + count) of audio (clamped to its length).
Audio Slice(const Audio& audio, std::int64_t startFrame, std::int64_t frameCount);

// Reads a whole file; throws when it cannot.
std::string ReadFileBytes(const std::string& path);

}  // namespace snipwell::test
