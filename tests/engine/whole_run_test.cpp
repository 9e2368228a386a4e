// Whole runs through the real encoder library: MP3s in, MP3 sections out, decoded back and
// compared with the source decoded and converted the same way.

#include <gtest/gtest.h>
#include <mpg123.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <numbers>

#include "engine/decoder_stage.h"
#include "engine/source_file.h"
#include "engine/progress_format.h"
#include "engine/encoder_stage.h"
#include "engine/runner.h"
#include "engine_test_support.h"
#include "settings/settings.h"
#include "test_support/mp3_fixture.h"
#include "test_support/temp_dir.h"

namespace snipwell {
namespace {

using test::Audio;
using test::TempDir;

std::vector<float> ToFloats(const std::vector<std::int32_t>& samples) {
    std::vector<float> out(samples.size());
    for (std::size_t i = 0; i < samples.size(); ++i)
        out[i] = static_cast<float>(samples[i] / 2147483648.0);
    return out;
}

class WholeRunTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_saved = g_Settings;
        g_Settings = Settings{};
        g_Settings.DesDir = dir / "out/";
    }
    void TearDown() override {
        run.Close();
        g_Settings = m_saved;
    }

    // Plans a task for an MP3 as the cut commands do; the source's length comes from a
    // decode, as a probe of a file with an Info tag finds it.
    CConversionTask& AddTask(const std::string& path, std::uint32_t startSeconds = 0,
                             std::int32_t lengthSeconds = 0) {
        const Audio source = test::DecodeMp3(path);
        return test::AddPlannedTask(run, path, source.rate, source.channels, source.samples.size(),
                                    startSeconds, lengthSeconds);
    }

    void RunToEnd() {
        StartRun(run);
        ASSERT_TRUE(run.m_pRunnerThread.WaitFor(300'000));
        run.Close();
    }

    std::string Out(const std::string& name) { return dir / ("out/" + name); }

    TempDir dir;
    HeadlessHost host;
    RunState run{host};

private:
    Settings m_saved;
};

TEST_F(WholeRunTest, SectionsDecodeBackToTheConvertedSourceSampleForSample) {
    const struct {
        int rate, channels;
        std::int16_t lameChannel, freq;
        int outRate, outChannels;
        double minCorrelation;
    } cases[] = {
        {44100, 2, 0, 0, 44100, 2, 0.98},
        {48000, 2, 0, 0, 44100, 2, 0.98},  // resampled to 44.1 kHz
        {22050, 1, 0, 0, 22050, 1, 0.98},
        {8000, 1, 0, 0, 8000, 1, 0.95},
        {44100, 2, 1, 5, 22050, 1, 0.98},  // mixed down and resampled by the settings
    };
    g_Settings.Length = 3;
    int k = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.rate) + "/" + std::to_string(c.channels) + " -> " +
                     std::to_string(c.outRate) + "/" + std::to_string(c.outChannels));
        const std::string name = "in" + std::to_string(++k);
        const std::string source = dir / (name + ".mp3");
        test::MakeMp3(source, {.waveform = test::Waveform::Music, .rate = c.rate,
                               .channels = c.channels, .seconds = 7.5});
        run.m_arrTasks.clear();
        run.m_nTotalSamples = 0;
        host.Clear();
        g_Settings.LameChannel = c.lameChannel;
        g_Settings.Freq = c.freq;
        const CConversionTask task = AddTask(source);
        ASSERT_EQ(task.m_nOutRate, c.outRate);
        ASSERT_EQ(task.m_nOutChannels, c.outChannels);
        RunToEnd();
        ASSERT_EQ(test::LogTexts(host).back(), "Cutting status: OK.");

        const auto reference =
            test::kReferenceTools ? test::SoxConvert(test::DecodeS32(source, c.rate, c.channels), c.rate,
                                                     c.channels, c.outRate, c.outChannels)
                                  : std::vector<std::int32_t>();
        const std::uint64_t perSection = 3ull * c.outRate * c.outChannels;
        std::vector<float> all;
        for (int n = 1; n <= 3; ++n) {
            const std::string path = Out(name + "  Section " + std::to_string(n) + ".mp3");
            const Audio section = test::DecodeMp3(path);
            EXPECT_EQ(section.rate, c.outRate);
            EXPECT_EQ(section.channels, c.outChannels);
            if (n < 3) {
                EXPECT_EQ(section.samples.size(), perSection) << n;
            }
            if (test::kReferenceTools) {
                EXPECT_EQ(test::Mp3valProblems(path), "");
            }
            const auto frames = test::ParseMp3Frames(path);
            ASSERT_FALSE(frames.empty());
            EXPECT_TRUE(frames.front().infoTag);
            EXPECT_EQ(frames.back().mode == 3, c.outChannels == 1);
            all.insert(all.end(), section.samples.begin(), section.samples.end());
        }
        EXPECT_FALSE(std::filesystem::exists(Out(name + "  Section 4.mp3")));
        // Every output sample once, in order: the sections together are the converted stream.
        EXPECT_NEAR(static_cast<double>(all.size()), static_cast<double>(task.m_nOutSamples),
                    c.outChannels);
        if (test::kReferenceTools) {
            EXPECT_EQ(all.size(), reference.size());
            const double correlation = test::Correlation(std::span<const float>(all), ToFloats(reference));
            EXPECT_GT(correlation, c.minCorrelation);
        }
        EXPECT_EQ(run.m_nDoneSamples.load(), all.size());
    }
}

TEST_F(WholeRunTest, SectionTaskFromTenSecondsForTenSeconds) {
    const std::string source = dir / "long.mp3";
    test::MakeMp3(source, {.waveform = test::Waveform::Music, .rate = 44100, .channels = 2,
                           .seconds = 24});
    const CConversionTask task = AddTask(source, 10, 10);
    EXPECT_EQ(task.m_nOutSamples, 882'000u);
    RunToEnd();
    ASSERT_EQ(test::LogTexts(host).back(), "Cutting status: OK.");
    const Audio section = test::DecodeMp3(Out("long  Section 1.mp3"));
    EXPECT_EQ(section.samples.size(), 882'000u);
    EXPECT_FALSE(std::filesystem::exists(Out("long  Section 2.mp3")));
    if (!test::kReferenceTools) return;  // the comparison below needs the sox tool
    const auto reference = test::SoxConvert(test::DecodeS32(source, 44100, 2), 44100, 2, 44100, 2);
    // The filters start afresh at the section: compare from 0.1 s in.
    const std::vector<std::int32_t> tenToTwenty(reference.begin() + 882'000 + 8'820,
                                                reference.begin() + 1'764'000);
    EXPECT_GT(test::Correlation(std::span<const float>(section.samples).subspan(8'820),
                                ToFloats(tenToTwenty)),
              0.98);
}

TEST_F(WholeRunTest, AudioShortOfThePlanIsCutAsFarAsItGoesAndSaidInTheLog) {
    const std::string whole = dir / "whole.mp3";
    const std::string cut = dir / "cut.mp3";
    const Audio source =
        test::MakeMp3(whole, {.waveform = test::Waveform::Music, .rate = 44100, .channels = 2, .seconds = 12});
    test::WriteTruncatedMp3(whole, cut, 0.5);
    const double there = test::DecodeMp3(cut).Seconds();
    ASSERT_GT(there, 5.0);
    ASSERT_LT(there, 7.0);
    const std::string endedAt = FormatHms(there);
    const struct {
        std::uint32_t start;
        std::int32_t length;
        std::string line;  // the LOG_ERROR line, "" for none
        const char* status;
    } cases[] = {
        // Planned from the Info tag's length, as the probe lists it: 12 s. What is there is
        // cut; the task is said to be incomplete, not OK.
        {0, 0, "The source ended at " + endedAt + ", before its stated length 00:00:12.", "INCOMPLETE"},
        {1, 3, "", "OK"},
        {4, 6, "The source ended at " + endedAt + ", before the section's end 00:00:10.", "INCOMPLETE"},
        {9, 2, "The section holds no audio: the source ends before 00:00:09.", "ERROR"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.start) + "+" + std::to_string(c.length));
        std::filesystem::remove_all(dir / "out");
        HeadlessHost caseHost;
        RunState caseRun(caseHost);
        test::AddPlannedTask(caseRun, cut, 44100, 2, source.samples.size(), c.start, c.length);
        StartRun(caseRun);
        ASSERT_TRUE(caseRun.m_pRunnerThread.WaitFor(300'000));
        caseRun.Close();
        std::vector<std::string> errors;
        for (const auto& [text, level] : caseHost.LogLines())
            if (level == LOG_ERROR) errors.push_back(text);
        const std::string status = std::string("Cutting status: ") + c.status + ".";
        std::vector<std::string> expected;
        if (!c.line.empty()) expected.push_back(c.line);
        if (status != "Cutting status: OK.") expected.push_back(status);
        EXPECT_EQ(errors, expected);
        EXPECT_EQ(test::LogTexts(caseHost).back(), status);
        ASSERT_EQ(caseRun.m_arrOutcomes.size(), 1u);
        EXPECT_EQ(caseRun.m_arrOutcomes[0].incomplete, std::string(c.status) == "INCOMPLETE");
        const bool ok = std::string(c.status) != "ERROR";
        const std::string out = Out("cut  Section 1.mp3");
        if (!ok) {
            EXPECT_FALSE(std::filesystem::exists(out));  // no file without audio
            continue;
        }
        const double expectedSeconds = c.length == 0 ? there : std::min<double>(c.length, there - c.start);
        EXPECT_NEAR(test::DecodeMp3(out).Seconds(), expectedSeconds, 0.01);
        if (test::kReferenceTools) {
            EXPECT_EQ(test::Mp3valProblems(out), "");
        }
    }
}

// A stream reader that cannot read a stretch of the source (from a given share of it to near its
// end), as a failing disk or a network file system may: the library reports an error there,
// not the end of the stream. The stream's last bytes stay readable.
struct BreakingReader {
    std::shared_ptr<const SourceFile> source;
    std::int64_t pos;
    std::int64_t limit;
    std::int64_t end;

    static double s_share;
    static int Open(mpg123_handle* decoder, std::shared_ptr<const SourceFile> source) {
        const auto size = static_cast<std::int64_t>(source->StreamSize());
        mpg123_param(decoder, source->Scan().Found() ? MPG123_ADD_FLAGS : MPG123_REMOVE_FLAGS, MPG123_NO_READAHEAD,
                     0);
        auto* reader = new BreakingReader{std::move(source), 0, static_cast<std::int64_t>(double(size) * s_share),
                                          size - 256};
        mpg123_replace_reader_handle(decoder, &Read, &Seek, &Cleanup);
        return mpg123_open_handle(decoder, reader);
    }
    static mpg123_ssize_t Read(void* self, void* destination, std::size_t count) {
        auto& r = *static_cast<BreakingReader*>(self);
        if (r.pos >= r.limit && r.pos < r.end) return -1;
        const std::int64_t stop = r.pos < r.limit ? r.limit : r.pos + static_cast<std::int64_t>(count);
        const auto n = static_cast<std::size_t>(std::min<std::int64_t>(static_cast<std::int64_t>(count), stop - r.pos));
        const std::int64_t got = r.source->ReadStream(static_cast<std::uint64_t>(r.pos), destination, n);
        if (got < 0) return -1;
        r.pos += got;
        return static_cast<mpg123_ssize_t>(got);
    }
    static off_t Seek(void* self, off_t offset, int whence) {
        auto& r = *static_cast<BreakingReader*>(self);
        const auto size = static_cast<std::int64_t>(r.source->StreamSize());
        const std::int64_t to = whence == SEEK_SET ? offset : whence == SEEK_CUR ? r.pos + offset : size + offset;
        if (to < 0) return -1;
        r.pos = to;
        return static_cast<off_t>(to);
    }
    static void Cleanup(void* self) { delete static_cast<BreakingReader*>(self); }
};
double BreakingReader::s_share = 0.0;

// A read error after some audio keeps that audio: the sections up to the error are written,
// the error is said once, and the task ends incomplete, on the one-pass pipeline (Cut
// Section) and in section jobs alike.
TEST_F(WholeRunTest, AReadErrorKeepsTheAudioBeforeIt) {
    const std::string source = dir / "src.mp3";
    test::MakeMp3(source, {.waveform = test::Waveform::Music, .rate = 22050, .channels = 1, .seconds = 10});
    BreakingReader::s_share = 0.55;
    SetStreamOpener(&BreakingReader::Open);
    const struct {
        const char* name;
        std::uint32_t start;
        std::int32_t length;
        std::int16_t jobs;
        std::vector<std::string> files;
    } cases[] = {
        {"Cut Section", 2, 6, 1, {"src  Section 1.mp3"}},
        {"split, one job", 0, 0, 1, {"src  Section 1.mp3", "src  Section 2.mp3", "src  Section 3.mp3"}},
        {"split, two jobs", 0, 0, 2, {"src  Section 1.mp3", "src  Section 2.mp3", "src  Section 3.mp3"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(dir / "out");
        g_Settings.Length = 2;
        g_Settings.Jobs = c.jobs;
        HeadlessHost caseHost;
        RunState caseRun(caseHost);
        test::AddPlannedTask(caseRun, source, 22050, 1, 10 * 22050, c.start, c.length);
        StartRun(caseRun);
        ASSERT_TRUE(caseRun.m_pRunnerThread.WaitFor(120'000));
        caseRun.Close();
        const auto log = test::LogTexts(caseHost);
        EXPECT_EQ(std::count_if(log.begin(), log.end(),
                                [](const std::string& l) { return l.rfind("Trouble with mpg123: ", 0) == 0; }),
                  1)
            << ::testing::PrintToString(log);
        EXPECT_EQ(log.back(), "Cutting status: INCOMPLETE.") << ::testing::PrintToString(log);
        ASSERT_EQ(caseRun.m_arrOutcomes.size(), 1u);
        EXPECT_TRUE(caseRun.m_arrOutcomes[0].incomplete);
        std::vector<std::string> files;
        double seconds = 0.0;
        for (const auto& e : std::filesystem::directory_iterator(dir / "out")) {
            files.push_back(e.path().filename().string());
            seconds += test::DecodeMp3(e.path().string()).Seconds();
        }
        std::sort(files.begin(), files.end());
        EXPECT_EQ(files, c.files);
        // About 55 % of the file's 10 s were readable; of a section from 2 s, what lies in them.
        EXPECT_NEAR(seconds, 5.5 - c.start, 0.6);
    }
    SetStreamOpener(nullptr);
}

// The SNR of a tone of known frequency over [from, from + count) frames of channel 0: the
// best-fitting sine (least squares) against what is left over.
double ToneSnrDb(const Audio& audio, double frequency, std::int64_t from, std::int64_t count) {
    double c = 0.0, s = 0.0;
    const double w = 2.0 * std::numbers::pi * frequency / audio.rate;
    auto x = [&](std::int64_t f) { return double(audio.samples[std::size_t(f * audio.channels)]); };
    for (std::int64_t f = from; f < from + count; ++f) {
        c += x(f) * std::cos(w * double(f));
        s += x(f) * std::sin(w * double(f));
    }
    double signal = 0.0, noise = 0.0;
    for (std::int64_t f = from; f < from + count; ++f) {
        const double fit = (2.0 / double(count)) * (c * std::cos(w * double(f)) + s * std::sin(w * double(f)));
        signal += fit * fit;
        noise += (x(f) - fit) * (x(f) - fit);
    }
    return 10.0 * std::log10(signal / std::max(noise, 1e-30));
}

TEST_F(WholeRunTest, AQuietToneKeepsItsPrecisionLikeSoxCutsIt) {
    if (!test::kReferenceTools) GTEST_SKIP() << "needs the sox tool";
    // A 1 kHz tone at -50 dBFS: a decoder that dropped low bits (10 bits kept leave noise at
    // -59 dBFS) would bury it; cut at the defaults it must be as clean as sox makes it.
    const std::string source = dir / "quiet.mp3";
    test::MakeMp3(source, {.waveform = test::Waveform::Sine, .rate = 44100, .channels = 1, .seconds = 6,
                           .frequency = 1000.0, .amplitude = std::pow(10.0, -50.0 / 20.0)});
    AddTask(source);
    RunToEnd();
    ASSERT_EQ(test::LogTexts(host).back(), "Cutting status: OK.");
    const std::string soxCut = dir / "sox.mp3";
    const std::string command = "sox -q '" + source + "' -C 128.9 '" + soxCut + "' lowpass 10000 highpass 100";
    ASSERT_EQ(std::system(command.c_str()), 0);
    // 4 s from 1 s in: 4000 whole periods, away from the ends and the filters' start.
    const double ours = ToneSnrDb(test::DecodeMp3(Out("quiet  Section 1.mp3")), 1000.0, 44100, 4 * 44100);
    const double sox = ToneSnrDb(test::DecodeMp3(soxCut), 1000.0, 44100, 4 * 44100);
    EXPECT_GT(sox, 25.0) << "the reference cut itself";
    EXPECT_GT(ours, sox - 1.0) << "ours " << ours << " dB, sox " << sox << " dB";
}

TEST_F(WholeRunTest, ASectionBeyondTwoToThe31SamplesIsCutExactly) {
    // 48 kHz stereo at 32 kbit/s, made cheaply from copied frames (96 bytes each, no bit
    // reservoir, no Info tag): silence up to frame 934 575 (22 429.8 s), then a tone. 2^31
    // source samples are reached at 6:12:49; the section from 6:13:20 to 6:14:20 lies wholly
    // beyond them and holds the tone's start 29.8 s in.
    const test::EncodeOptions options{.bitrateKbps = 32, .infoTag = false};
    test::MakeMp3(dir / "silence.mp3", {.waveform = test::Waveform::Sine, .rate = 48000, .channels = 2,
                                        .seconds = 3, .amplitude = 0.0}, options);
    test::MakeMp3(dir / "tone.mp3", {.waveform = test::Waveform::Sine, .rate = 48000, .channels = 2,
                                     .seconds = 62, .frequency = 1000.0, .amplitude = 0.3}, options);
    const auto silenceFrames = test::ParseMp3Frames(dir / "silence.mp3");
    const auto toneFrames = test::ParseMp3Frames(dir / "tone.mp3");
    ASSERT_GT(silenceFrames.size(), 100u);
    ASSERT_GT(toneFrames.size(), 2500u);
    const std::string silenceBytes = test::ReadFileBytes(dir / "silence.mp3");
    const std::string toneBytes = test::ReadFileBytes(dir / "tone.mp3");
    const test::Mp3Frame& quiet = silenceFrames[silenceFrames.size() / 2];
    ASSERT_EQ(quiet.size, 96u);
    const std::string quietFrame = silenceBytes.substr(quiet.offset, quiet.size);
    const std::uint64_t toneStartFrame = 934'575;
    const std::string toneBody =
        toneBytes.substr(toneFrames[10].offset, toneFrames[toneFrames.size() - 10].offset - toneFrames[10].offset);
    const std::uint64_t totalFrames = toneStartFrame + (toneFrames.size() - 20);
    {
        std::ofstream out(dir / "long.mp3", std::ios::binary);
        std::string block;
        for (int i = 0; i < 4096; ++i) block += quietFrame;
        std::uint64_t written = 0;
        for (; written + 4096 <= toneStartFrame; written += 4096) out.write(block.data(), std::streamsize(block.size()));
        for (; written < toneStartFrame; ++written) out.write(quietFrame.data(), 96);
        out.write(toneBody.data(), std::streamsize(toneBody.size()));
        ASSERT_TRUE(out.good());
    }
    const std::uint64_t samples = totalFrames * 1152 * 2;
    ASSERT_GT(samples, 2'150'400'000u + 60 * 96'000);
    const CConversionTask& task = test::AddPlannedTask(run, dir / "long.mp3", 48000, 2, samples, 22'400, 60);
    EXPECT_EQ(task.m_nStartSample, 2'150'400'000u);
    EXPECT_EQ(task.m_nOutSamples, 5'292'000u);  // 60 s at 44.1 kHz stereo
    RunToEnd();
    ASSERT_EQ(test::LogTexts(host).back(), "Cutting status: OK.") << ::testing::PrintToString(test::LogTexts(host));
    const Audio section = test::DecodeMp3(Out("long  Section 1.mp3"));
    EXPECT_EQ(section.rate, 44100);
    EXPECT_EQ(section.Frames(), 60 * 44100);
    // Where the tone starts: toneStartFrame x 1152 / 48000 - 22 400 s = 29.8 s (and the
    // decoder's delay of 529 samples).
    std::int64_t onset = -1;
    for (std::int64_t f = 0; f < section.Frames(); ++f) {
        if (std::fabs(section.samples[std::size_t(2 * f)]) > 0.05f) {
            onset = f;
            break;
        }
    }
    EXPECT_NEAR(double(onset) / 44100.0, 29.8 + 529.0 / 48000, 0.01);
}

// Runs in a copy of this executable limited to 64 KiB per file (see the test below).
TEST_F(WholeRunTest, LimitedChild) {
    const char* childDir = std::getenv("SNIPWELL_CHILD_DIR");
    if (childDir == nullptr) GTEST_SKIP() << "runs only inside FullDiskEndsTheRun";
    g_Settings.DesDir = std::string(childDir) + "/out/";
    AddTask(std::string(childDir) + "/in.mp3");
    AddTask(std::string(childDir) + "/in.mp3");
    RunToEnd();
    const auto lines = host.LogLines();
    ASSERT_GE(lines.size(), 2u);
    EXPECT_TRUE(test::HasLog(host, "Output file write error: File too large", LOG_ERROR))
        << ::testing::PrintToString(test::LogTexts(host));
    EXPECT_EQ(lines.back(), std::make_pair(std::string("Cutting status: ERROR."), int(LOG_ERROR)));
    for (const auto& e : host.Events()) {
        EXPECT_NE(e.message.id, WM_CUT_DONE);
    }
    if (::testing::Test::HasFailure()) std::exit(3);
    std::ofstream(std::string(childDir) + "/child-ran");
}

TEST_F(WholeRunTest, FullDiskEndsTheRun) {
#ifdef _WIN32
    GTEST_SKIP() << "a per-file size limit is a POSIX resource limit";
#endif
    // 20 s at 128 kbit/s is about 320 KiB: far past the limit.
    test::MakeMp3(dir / "in.mp3", {.waveform = test::Waveform::Music, .rate = 44100, .channels = 2,
                                   .seconds = 20});
    EXPECT_EQ(test::RunLimitedChild("WholeRunTest.LimitedChild", dir.path().string(), 65536), 0);
    EXPECT_TRUE(std::filesystem::exists(dir.path() / "child-ran"));
    // The section broken off by the full disk is removed, not left cut off mid-frame.
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "out/in  Section 1.mp3"));
}

TEST_F(WholeRunTest, BitRateTheOutputRateCannotCarryIsSaidOnce) {
    const struct {
        int rate;
        std::int16_t lameBits;  // index into BitRateTable
        int used;               // kbps in the frames written
    } cases[] = {
        {44100, 0, 32},    // 8 kbps at MPEG-1 rates: 32
        {44100, 2, 32},    // 24
        {22050, 16, 160},  // 320 kbps at MPEG-2 rates: 160
        {8000, 11, 64},    // 128 kbps at MPEG-2.5 rates: 64
        {44100, 11, 128},  // carried as asked: no line
        {8000, 0, 8},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.rate) + " Hz, " + std::to_string(BitRateTable[c.lameBits]) + " kbps");
        const std::string name = "in" + std::to_string(c.rate) + "_" + std::to_string(c.lameBits);
        test::MakeMp3(dir / (name + ".mp3"), {.waveform = test::Waveform::Music, .rate = c.rate,
                                              .channels = 2, .seconds = 3});
        g_Settings.LameBits = c.lameBits;
        g_Settings.Length = 1;
        host.Clear();
        AddTask(dir / (name + ".mp3"));
        RunToEnd();
        run.m_arrTasks.clear();
        run.m_nTotalSamples = 0;
        EXPECT_EQ(EncoderBitRate(c.rate, BitRateTable[c.lameBits]), c.used);
        int said = 0;
        for (const auto& [text, level] : host.LogLines()) {
            if (text.find("kbps cannot be encoded") == std::string::npos) continue;
            ++said;
            EXPECT_EQ(text, std::to_string(BitRateTable[c.lameBits]) + " kbps cannot be encoded at " +
                                std::to_string(c.rate) + " Hz: the sections use " +
                                std::to_string(c.used) + " kbps.");
        }
        EXPECT_EQ(said, c.used == BitRateTable[c.lameBits] ? 0 : 1) << "one line per task";
        for (int n = 1; n <= 3; ++n) {
            const auto frames = test::ParseMp3Frames(Out(name + "  Section " + std::to_string(n) + ".mp3"));
            ASSERT_GT(frames.size(), 2u);
            EXPECT_EQ(frames[1].bitrateKbps, c.used) << "section " << n;
        }
    }
}

}  // namespace
}  // namespace snipwell
