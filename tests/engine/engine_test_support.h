#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/headless_host.h"
#include "engine/run_state.h"
#include "engine/task.h"
#include "settings/settings.h"
#include "test_support/temp_dir.h"
#include "test_support/thread_count.h"

namespace snipwell::test {

// A file next to the test executable (where lame_enc.so and the stand-ins are built).
std::string BinFile(const std::string& name);

// Loads the encoder library from a file next to the test for the object's lifetime.
class ScopedEncoderLibrary {
public:
    explicit ScopedEncoderLibrary(const std::string& fileName);
    ~ScopedEncoderLibrary();
    ScopedEncoderLibrary(const ScopedEncoderLibrary&) = delete;
    ScopedEncoderLibrary& operator=(const ScopedEncoderLibrary&) = delete;
};

// A file written by the raw stand-in encoder, read back as the 32-bit samples the encoder
// stage was given (floats on the 16-bit scale x 65536).
std::vector<std::int32_t> ReadRawSamples(const std::string& path);
std::vector<std::string> ReadLines(const std::string& path);

// Plans a task for a file as the cut commands do, from the current settings (the whole file,
// or a section given in whole seconds), and appends it to the run with its planned samples.
CConversionTask& AddPlannedTask(RunState& run, const std::string& path, int rate, int channels,
                                std::uint64_t samples, std::uint64_t startSeconds = 0,
                                std::int64_t lengthSeconds = 0);

// The texts of the host events of one kind, in order.
std::vector<std::string> Texts(const HeadlessHost& host, HeadlessHost::Event::Kind kind);
// The log texts only.
std::vector<std::string> LogTexts(const HeadlessHost& host);
bool HasLog(const HeadlessHost& host, const std::string& text, int level);

// Makes an MP3 with the reference tools: a two-tone signal (a different tone per channel)
// of the given length, encoded at 128 kbit/s CBR. Empty string on success, else the failure.
std::string MakeToolMp3(const std::string& path, int rate, int channels, double seconds);

// The same, made once per build tree and kept in its test-fixtures folder (tests run in
// separate processes); returns the path, or "" when it could not be made.
std::string CachedToolMp3(const std::string& name, int rate, int channels, double seconds);

// Decodes a whole MP3 with libmpg123 as the decoder stage does (signed 32-bit at the file's
// own rate and channel count, every bit kept).
std::vector<std::int32_t> DecodeS32(const std::string& path, int rate, int channels);

// Converts interleaved 32-bit samples with the sox tool through the same effects the
// processing stage applies (channels, rate, 10000 Hz low-pass, 100 Hz high-pass; the first
// two only where the format changes).
std::vector<std::int32_t> SoxConvert(const std::vector<std::int32_t>& samples, int rate,
                                     int channels, int outRate, int outChannels);

// Normalised correlation of two sample sequences over their common length (1: the same
// waveform up to scale).
double Correlation(const std::vector<std::int32_t>& a, const std::vector<std::int32_t>& b);

// Runs body in a fresh copy of this test executable limited to fileSizeLimit bytes per file
// (SIGXFSZ ignored, so a write past the limit fails with EFBIG instead of killing it). The
// copy runs only the test named by filter, with SNIPWELL_CHILD_DIR set to dir; returns its
// exit status (0 when its assertions held).
int RunLimitedChild(const std::string& filter, const std::string& dir, std::uint64_t fileSizeLimit);

// A whole run in a temporary folder: the settings start from their defaults and are put back
// afterwards; the run is closed at the end of each test.
class EngineRunTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Forgets the planned tasks and the log, and sends the next run's sections to the folder
    // of that name in dir.
    void StartOver(const std::string& folder);
    // Runs the planned tasks to their end (five minutes at most).
    void RunToEnd();
    // RunToEnd, and the log's last line must say the run went well.
    void RunToEndOk();

    TempDir dir;
    HeadlessHost host;
    RunState run{host};

private:
    Settings m_saved;
};

}  // namespace snipwell::test
