/*
 * Helpers and a fixture for engine tests: they find files built next to the test executable and
 * point the encoder library at them, read back what a run wrote, plan tasks the way the cut
 * commands do, and filter the host's events and log. They also make reference MP3s with external
 * tools (or the encoder library on Windows), decode them, pass samples through sox, compare
 * waveforms, and rerun a single test in a child process under a file-size limit. EngineRunTest
 * saves the global settings in SetUp and restores them in TearDown. Between those, StartOver
 * clears the previous run's tasks and log, and RunToEnd starts the run, waits for it and closes
 * it.
 */
#include "engine_test_support.h"

#ifdef _WIN32
#include <windows.h>
#include <process.h>
#else
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <cstring>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <thread>

#include "engine/decoder_stage.h"
#include "engine/encoder_library.h"
#include "engine/run_state.h"
#include "engine/runner.h"
#include "platform/file_system.h"
#include "platform/shared_library.h"
#include "settings/settings.h"
#include "test_support/mp3_fixture.h"
#include "test_support/temp_dir.h"

namespace snipwell::test {

std::string BinFile(const std::string& name) { return ExecutableFolder() + name; }

ScopedEncoderLibrary::ScopedEncoderLibrary(const std::string& fileName) {
    // The tests name the stand-ins as Linux does; elsewhere they end as the platform's do.
    std::string name = fileName;
    // Only a name ending in ".so" and longer than that suffix is rewritten, so "raw.so" becomes
    // "raw" plus the platform suffix; any other name is used as given.
    if (name.size() > 3 && name.compare(name.size() - 3, 3, ".so") == 0)
        name = name.substr(0, name.size() - 3) + kSharedLibrarySuffix;
    SetEncoderLibraryPath(BinFile(name));
}

ScopedEncoderLibrary::~ScopedEncoderLibrary() { SetEncoderLibraryPath(""); }

std::vector<std::int32_t> ReadRawSamples(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Whole 4-byte floats only: any trailing partial float is dropped, and an unreadable file
    // yields an empty vector.
    std::vector<std::int32_t> samples(bytes.size() / 4);
    for (std::size_t i = 0; i < samples.size(); ++i) {
        float f;
        std::memcpy(&f, bytes.data() + 4 * i, 4);
        // Scales back to the encoder stage's 32-bit input, for example 0.5f becomes 32768; lround
        // rounds halves away from zero.
        samples[i] = static_cast<std::int32_t>(std::lround(static_cast<double>(f) * 65536.0));
    }
    return samples;
}

std::vector<std::string> ReadLines(const std::string& path) {
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

CConversionTask& AddPlannedTask(RunState& run, const std::string& path, int rate, int channels,
                                std::uint64_t samples, std::uint64_t startSeconds,
                                std::int64_t lengthSeconds) {
    const TaskSourceInfo item{path, std::filesystem::path(path).filename().string(), rate, channels,
                              samples};
    // b is interleaved samples per second, so 44100 Hz stereo gives 88200, and a start of 3 s
    // becomes an offset of 264600 samples.
    const auto b = static_cast<std::uint64_t>(rate) * static_cast<std::uint64_t>(channels);
    run.m_arrTasks.push_back(BuildTask(item, g_Settings.LameChannel, g_Settings.Freq,
                                       g_Settings.DesDir, b * startSeconds,
                                       static_cast<std::int64_t>(b) * lengthSeconds));
    // The run's total grows by the task's planned output so progress figures match; the returned
    // reference lives in the vector and is invalidated by the next push_back.
    run.m_nTotalSamples += run.m_arrTasks.back().m_nOutSamples;
    return run.m_arrTasks.back();
}

std::vector<std::string> Texts(const HeadlessHost& host, HeadlessHost::Event::Kind kind) {
    std::vector<std::string> texts;
    for (const auto& e : host.Events()) {
        if (e.kind == kind) texts.push_back(e.text);
    }
    return texts;
}

std::vector<std::string> LogTexts(const HeadlessHost& host) {
    std::vector<std::string> texts;
    // The levels are dropped; HasLog checks them.
    for (const auto& [text, level] : host.LogLines()) texts.push_back(text);
    return texts;
}

bool HasLog(const HeadlessHost& host, const std::string& text, int level) {
    for (const auto& line : host.LogLines()) {
        // Text and level must both match exactly.
        if (line.first == text && line.second == level) return true;
    }
    return false;
}

std::string MakeToolMp3(const std::string& path, int rate, int channels, double seconds) {
#ifdef _WIN32
    // No reference tools here: the same two tones at 128 kbit/s, through lame_enc.dll.
    Audio audio = Synthesise({.waveform = Waveform::Sine, .rate = rate, .channels = channels,
                              .seconds = seconds, .frequency = 440.0, .amplitude = 0.5});
    try {
        EncodeMp3(audio, path, {.bitrateKbps = 128});
    } catch (const std::exception& e) {
        return std::string("could not make ") + path + ": " + e.what();
    }
    return {};
#else
    // The WAV goes next to the target; the && chain stops at the first failing tool, and that can
    // leave the WAV behind.
    const std::string wav = path + ".wav";
    char command[2048];
    std::snprintf(command, sizeof command,
                  "sox -q -n -r %d -c %d -b 16 '%s' synth %.3f sine 440 sine 660 gain -3 && "
                  "lame --quiet -b 128 '%s' '%s' && rm -f '%s'",
                  rate, channels, wav.c_str(), seconds, wav.c_str(), path.c_str(), wav.c_str());
    const int status = std::system(command);
    // Any non-zero status from the shell gives the failure message; a missing sox or lame shows up
    // this way.
    return status == 0 ? std::string() : std::string("could not make ") + path;
#endif
}

std::string CachedToolMp3(const std::string& name, int rate, int channels, double seconds) {
    const std::filesystem::path folder = ExecutableFolder() + "../test-fixtures";
    const std::string path = (folder / name).string();
    std::error_code ec;
    // A file already present is reused whatever its rate or length, so each name must stand for
    // one set of parameters.
    if (std::filesystem::exists(path, ec)) return path;
    std::filesystem::create_directories(folder, ec);
    // Made under a name of this process, then linked into place: tests running side by side
    // may make the same file at the same time, and the tools' output differs from run to run
    // (noise), so the first file to arrive stays and a later one never replaces it under a
    // test that already read it.
    const std::string temp = path + "." + std::to_string(ProcessId()) + ".mp3";
    if (!MakeToolMp3(temp, rate, channels, seconds).empty()) return {};
    // The link fails, setting ec, when another process already placed its file at path, so the
    // first file stays; the temporary is removed either way.
    std::filesystem::create_hard_link(temp, path, ec);
    std::filesystem::remove(temp);
    return std::filesystem::exists(path) ? path : std::string();
}

std::vector<std::int32_t> DecodeS32(const std::string& path, int rate, int channels) {
    std::vector<std::int32_t> samples;
    int error = 0;
    mpg123_handle* mh = mpg123_new(nullptr, &error);
    if (mh == nullptr) return samples;
    mpg123_param(mh, MPG123_ADD_FLAGS, MPG123_QUIET, 0.0);
    // Clearing all formats and then allowing one forces the decoder to deliver only signed 32-bit
    // at this rate and channel count.
    mpg123_format_none(mh);
    mpg123_format(mh, rate, channels, MPG123_ENC_SIGNED_32);
    if (mpg123_open(mh, path.c_str()) == MPG123_OK) {
        std::vector<std::int32_t> block(16384);
        for (;;) {
            std::size_t done = 0;
            const int result = mpg123_read(mh, block.data(), block.size() * 4, &done);
            // done counts bytes; the samples are appended before result is checked so the last
            // partial block is kept.
            samples.insert(samples.end(), block.begin(), block.begin() + done / 4);
            // Stops at the end of the stream or on any error.
            if (result != MPG123_OK && result != MPG123_NEW_FORMAT) break;
        }
        mpg123_close(mh);
    }
    mpg123_delete(mh);
    return samples;
}

std::vector<std::int32_t> SoxConvert(const std::vector<std::int32_t>& samples, int rate,
                                     int channels, int outRate, int outChannels) {
    const std::filesystem::path folder = std::filesystem::temp_directory_path();
    // Per-process names keep tests running side by side from overwriting each other's files.
    const std::string in = (folder / ("snipwell-sox-in-" + std::to_string(ProcessId()))).string();
    const std::string out = (folder / ("snipwell-sox-out-" + std::to_string(ProcessId()))).string();
    {
        std::ofstream file(in, std::ios::binary);
        file.write(reinterpret_cast<const char*>(samples.data()),
                   static_cast<std::streamsize>(samples.size() * 4));
    }
    std::string effects;
    if (outChannels != channels) effects += " channels " + std::to_string(outChannels);
    if (outRate != rate) effects += " rate " + std::to_string(outRate);
    // For example, a 16000 Hz output gets only the high-pass.
    if (outRate > 20000) effects += " lowpass 10000";  // refused above half the rate
    effects += " highpass 100";
    const std::string command = "sox -q -t raw -e signed -b 32 -r " + std::to_string(rate) +
                                " -c " + std::to_string(channels) + " '" + in +
                                "' -t raw -e signed -b 32 '" + out + "'" + effects;
    std::vector<std::int32_t> result;
    // If sox fails, the result stays empty.
    if (std::system(command.c_str()) == 0) {
        std::ifstream file(out, std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        result.resize(bytes.size() / 4);
        std::memcpy(result.data(), bytes.data(), result.size() * 4);
    }
    std::remove(in.c_str());
    std::remove(out.c_str());
    return result;
}

double Correlation(const std::vector<std::int32_t>& a, const std::vector<std::int32_t>& b) {
    const std::size_t n = std::min(a.size(), b.size());
    double ab = 0, aa = 0, bb = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const double x = a[i], y = b[i];
        ab += x * y;
        aa += x * x;
        bb += y * y;
    }
    // A silent side gives 0 instead of dividing by zero; b = 2a gives 1, and b = -a gives -1.
    return aa > 0 && bb > 0 ? ab / std::sqrt(aa * bb) : 0.0;
}

int RunLimitedChild(const std::string& filter, const std::string& dir, std::uint64_t fileSizeLimit) {
#ifdef _WIN32
    (void)filter, (void)dir, (void)fileSizeLimit;
    return -1;  // a POSIX resource limit; the callers skip on Windows
#else
    // Reruns this same executable by its invocation name, from the executable's folder.
    const std::string exe = ExecutableFolder() + program_invocation_short_name;
    const std::string filterArg = "--gtest_filter=" + filter;
    const std::string env = "SNIPWELL_CHILD_DIR=" + dir;
    std::vector<char*> envp;
    // The environment is copied before fork so the child does not need to allocate.
    for (char** e = environ; *e != nullptr; ++e) envp.push_back(*e);
    envp.push_back(const_cast<char*>(env.c_str()));
    envp.push_back(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        // Only async-signal-safe calls between fork and exec.
        rlimit limit{fileSizeLimit, fileSizeLimit};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        ::signal(SIGXFSZ, SIG_IGN);
        char* const argv[] = {const_cast<char*>(exe.c_str()), const_cast<char*>(filterArg.c_str()),
                              nullptr};
        ::execve(exe.c_str(), argv, envp.data());
        ::_exit(127);
    }
    // Fork failure is reported as -1, the same value as on Windows.
    if (pid < 0) return -1;
    int status = 0;
    ::waitpid(pid, &status, 0);
    // A normal exit returns its code, and 127 means the exec failed; a death by signal maps to 128
    // + signal, so SIGKILL (9) gives 137.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
#endif
}

void EngineRunTest::SetUp() {
    // The test's global settings are saved and then reset to defaults, so tests do not see each
    // other's changes.
    m_saved = g_Settings;
    g_Settings = Settings{};
}

void EngineRunTest::TearDown() {
    // The run is closed before the settings are restored, since a runner thread may still read
    // them.
    run.Close();
    g_Settings = m_saved;
}

void EngineRunTest::StartOver(const std::string& folder) {
    run.m_arrTasks.clear();
    run.m_nTotalSamples = 0;
    host.Clear();
    // The trailing slash makes DesDir name a folder.
    g_Settings.DesDir = dir / (folder + "/");
}

void EngineRunTest::RunToEnd() {
    StartRun(run);
    // 300000 ms is the five-minute limit. On timeout, the ASSERT returns before Close, and
    // TearDown closes the run instead.
    ASSERT_TRUE(run.m_pRunnerThread.WaitFor(300'000));
    run.Close();
}

void EngineRunTest::RunToEndOk() {
    ASSERT_NO_FATAL_FAILURE(RunToEnd());
    // Prints every log text on failure, so the line that ended the run can be seen.
    ASSERT_EQ(LogTexts(host).back(), "Cutting status: OK.") << ::testing::PrintToString(LogTexts(host));
}

}  // namespace snipwell::test

