// The benchmark's driver: cuts one MP3 with the engine at the default settings through the
// headless host, or makes the benchmark's music-like source as a WAV file.
//
//   snipwell_bench cut <in.mp3> <output folder>   60-second sections, 128 kbit/s, automatic
//   snipwell_bench make <out.wav> <seconds>       44.1 kHz stereo 16-bit, music-like
//   snipwell_bench snr <reference.f32> <channels> <section.mp3>...
//                                                 per-second SNR of sections against a reference
//                                                 (raw interleaved 32-bit floats): count, median,
//                                                 10th percentile in dB
#include <mpg123.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <fstream>
#include <string>
#include <vector>

#include "engine/headless_host.h"
#include "engine/runner.h"
#include "settings/settings.h"
#include "test_support/mp3_fixture.h"

namespace {

using namespace snipwell;

int Usage() {
    std::fprintf(stderr,
                 "usage: snipwell_bench cut <in.mp3> <output folder>\n"
                 "       snipwell_bench make <out.wav> <seconds>\n"
                 "       snipwell_bench snr <reference.f32> <channels> <section.mp3>...\n");
    return 2;
}

bool Probe(const std::string& path, TaskSourceInfo& item) {
    mpg123_handle* mh = mpg123_new(nullptr, nullptr);
    if (mh == nullptr) return false;
    mpg123_param(mh, MPG123_ADD_FLAGS, MPG123_QUIET, 0.0);
    bool ok = false;
    long rate = 0;
    int channels = 0;
    int encoding = 0;
    if (mpg123_open(mh, path.c_str()) == MPG123_OK &&
        mpg123_getformat(mh, &rate, &channels, &encoding) == MPG123_OK &&
        mpg123_scan(mh) == MPG123_OK) {
        const off_t frames = mpg123_length(mh);
        item.path = path;
        const auto slash = path.rfind('/');
        item.name = slash == std::string::npos ? path : path.substr(slash + 1);
        item.rate = static_cast<std::int32_t>(rate);
        item.channels = channels;
        item.samples = static_cast<std::uint64_t>(frames) * static_cast<std::uint64_t>(channels);
        ok = frames > 0;
    }
    mpg123_close(mh);
    mpg123_delete(mh);
    return ok;
}

int Cut(const std::string& source, std::string folder) {
    if (folder.empty() || folder.back() != '/') folder += '/';
    g_Settings = Settings{};
    g_Settings.DesDir = folder;
    TaskSourceInfo item;
    if (!Probe(source, item)) {
        std::fprintf(stderr, "cannot read %s as an MP3\n", source.c_str());
        return 1;
    }
    HeadlessHost host;
    RunState run(host);
    run.m_arrTasks.push_back(BuildTask(item, g_Settings.LameChannel, g_Settings.Freq,
                                       g_Settings.DesDir, 0, 0));
    run.m_nTotalSamples = run.m_arrTasks.back().m_nOutSamples;
    StartRun(run);
    run.m_pRunnerThread.Join();
    run.Close();
    bool ok = false;
    for (const auto& [text, level] : host.LogLines()) {
        std::printf("%s%s\n", level == LOG_ERROR ? "ERROR: " : "", text.c_str());
        ok = text == "Cutting status: OK.";
    }
    ReleaseEngine();
    return ok ? 0 : 1;
}

void PutLe(std::ofstream& out, std::uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out.put(static_cast<char>((value >> (8 * i)) & 0xFF));
}

// Written a minute at a time (a new seed each minute), so the whole hour never sits in memory.
int Make(const std::string& path, double seconds) {
    const int rate = 44100;
    const auto totalFrames = static_cast<std::uint64_t>(seconds * rate);
    const std::uint64_t dataBytes = totalFrames * 4;
    if (dataBytes > 0xFFFFFFF0u) return Usage();
    std::ofstream out(path, std::ios::binary);
    out.write("RIFF", 4);
    PutLe(out, static_cast<std::uint32_t>(36 + dataBytes), 4);
    out.write("WAVEfmt ", 8);
    PutLe(out, 16, 4);
    PutLe(out, 1, 2);
    PutLe(out, 2, 2);
    PutLe(out, rate, 4);
    PutLe(out, rate * 4, 4);
    PutLe(out, 4, 2);
    PutLe(out, 16, 2);
    out.write("data", 4);
    PutLe(out, static_cast<std::uint32_t>(dataBytes), 4);
    std::uint32_t seed = 1;
    for (std::uint64_t done = 0; done < totalFrames;) {
        const std::uint64_t frames = std::min<std::uint64_t>(60ull * rate, totalFrames - done);
        const test::Audio audio =
            test::Synthesise({.waveform = test::Waveform::Music, .rate = rate, .channels = 2,
                              .frames = static_cast<std::int64_t>(frames), .seed = seed++});
        std::vector<char> bytes;
        bytes.reserve(audio.samples.size() * 2);
        for (const float f : audio.samples) {
            const auto v = static_cast<std::int16_t>(std::max(-1.0f, std::min(1.0f, f)) * 32767.0f);
            bytes.push_back(static_cast<char>(v & 0xFF));
            bytes.push_back(static_cast<char>((v >> 8) & 0xFF));
        }
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        done += frames;
    }
    return out ? 0 : 1;
}


// Per-second SNR of one tool's sections against the reference (the source decoded at full
// precision and filtered like the sections): each section is decoded (gapless), placed after
// the previous ones, aligned by the best correlation within a few frames of that place, and
// compared second by second. Prints the count, median and 10th percentile in dB.
int Snr(const std::string& referencePath, int channels, const std::vector<std::string>& sections) {
    std::ifstream in(referencePath, std::ios::binary | std::ios::ate);
    const auto bytes = static_cast<std::size_t>(std::max<std::streamoff>(in.tellg(), 0));
    std::vector<float> ref(bytes / sizeof(float));
    in.seekg(0);
    if (ref.empty() || channels < 1 ||
        !in.read(reinterpret_cast<char*>(ref.data()), static_cast<std::streamsize>(ref.size() * sizeof(float)))) {
        std::fprintf(stderr, "cannot read %s\n", referencePath.c_str());
        return 1;
    }
    const auto refFrames = static_cast<std::int64_t>(ref.size()) / channels;
    auto at = [&](std::int64_t frame, int c) {
        return frame >= 0 && frame < refFrames ? ref[static_cast<std::size_t>(frame * channels + c)] : 0.0f;
    };
    std::vector<double> snr;
    std::int64_t place = 0;
    // Sections without a gapless Info tag start with the encoder's delay and end with its
    // padding, so the offset grows from section to section: a wide search.
    constexpr int kMaxLag = 12000;
    for (const std::string& path : sections) {
        test::Audio out;
        try {
            out = test::DecodeMp3(path);
        } catch (const std::exception&) {
            continue;  // a tool's empty last segment
        }
        if (out.Frames() == 0) continue;
        if (out.channels != channels) {
            std::fprintf(stderr, "%s: %d channels\n", path.c_str(), out.channels);
            return 1;
        }
        const std::int64_t frames = out.Frames();
        const int rate = out.rate;
        // The alignment: the lag that matches best over a quarter second from 1 s in.
        const std::int64_t from = std::min<std::int64_t>(rate, frames / 2);
        const std::int64_t count = std::min<std::int64_t>(rate / 4, frames - from);
        int bestLag = 0;
        double best = -1e300;
        for (int lag = -kMaxLag; lag <= kMaxLag; ++lag) {
            double sum = 0.0;
            for (std::int64_t f = from; f < from + count; f += 2)
                for (int c = 0; c < channels; ++c)
                    sum += double(out.samples[static_cast<std::size_t>(f * channels + c)]) * at(place + f + lag, c);
            if (sum > best) {
                best = sum;
                bestLag = lag;
            }
        }
        for (std::int64_t second = 0; (second + 1) * rate <= frames; ++second) {
            double signal = 0.0, noise = 0.0;
            for (std::int64_t f = second * rate; f < (second + 1) * rate; ++f)
                for (int c = 0; c < channels; ++c) {
                    const double r = at(place + f + bestLag, c);
                    const double d = out.samples[static_cast<std::size_t>(f * channels + c)] - r;
                    signal += r * r;
                    noise += d * d;
                }
            if (signal > 0.0) snr.push_back(10.0 * std::log10(signal / std::max(noise, 1e-30)));
        }
        place += frames + bestLag;
    }
    if (snr.empty()) return 1;
    std::sort(snr.begin(), snr.end());
    const double median = snr[snr.size() / 2];
    const double p10 = snr[snr.size() / 10];
    std::printf("%zu %.2f %.2f\n", snr.size(), median, p10);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::strcmp(argv[1], "cut") == 0) return Cut(argv[2], argv[3]);
    if (argc == 4 && std::strcmp(argv[1], "make") == 0) return Make(argv[2], std::atof(argv[3]));
    if (argc >= 5 && std::strcmp(argv[1], "snr") == 0)
        return Snr(argv[2], std::atoi(argv[3]), std::vector<std::string>(argv + 4, argv + argc));
    return Usage();
}
