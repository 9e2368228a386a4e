// The benchmark's driver: cuts one MP3 with the engine at the default settings through the
// headless host, or makes the benchmark's music-like source as a WAV file.
//
//   snipwell_bench cut <in.mp3> <output folder>   60-second sections, 128 kbit/s, automatic
//   snipwell_bench make <out.wav> <seconds>       44.1 kHz stereo 16-bit, music-like
#include <mpg123.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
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
                 "       snipwell_bench make <out.wav> <seconds>\n");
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

}  // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::strcmp(argv[1], "cut") == 0) return Cut(argv[2], argv[3]);
    if (argc == 4 && std::strcmp(argv[1], "make") == 0) return Make(argv[2], std::atof(argv[3]));
    return Usage();
}
