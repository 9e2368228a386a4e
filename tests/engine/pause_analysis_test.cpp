// Splits moved into pauses and splits at pauses: the pauses a level track holds, the points the
// two modes make of them, and whole runs on tones with silences and on speech, where the
// points must lie in the silences, at every worker count and for one section cut alone.

#include "engine/pause_analysis.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <numbers>
#include <filesystem>
#include <fstream>

#include "engine/runner.h"
#include "engine_test_support.h"
#include "settings/settings.h"
#include "test_support/mp3_fixture.h"
#include "test_support/temp_dir.h"

namespace snipwell {
namespace {

using test::TempDir;

constexpr float kLoud = 0.1f;    // -10 dBFS
constexpr float kQuiet = 1e-6f;  // -60 dBFS

// A track at 1000 Hz (10-frame windows) of `frames` frames, loud but for the quiet stretches.
LevelTrack Track(std::uint64_t frames, const std::vector<Pause>& quiet) {
    LevelTrack track;
    track.rate = 1000;
    track.windowFrames = 10;
    track.frames = frames;
    track.meanSquare.assign((frames + 9) / 10, kLoud);
    for (const Pause& q : quiet)
        for (std::uint64_t w = q.start / 10; w < (q.end + 9) / 10; ++w) track.meanSquare[w] = kQuiet;
    return track;
}

TEST(FindPausesTest, RunsOfQuietWindowsLongEnough) {
    const LevelTrack track = Track(10'000, {{0, 400}, {1000, 1290}, {2000, 2300}, {5000, 6000}, {9700, 10'000}});
    // 1000-1290 is 290 ms: too short. The last window is whole here.
    EXPECT_EQ(FindPauses(track, {-40, 300}),
              (std::vector<Pause>{{0, 400}, {2000, 2300}, {5000, 6000}, {9700, 10'000}}));
    EXPECT_EQ(FindPauses(track, {-40, 1000}), (std::vector<Pause>{{5000, 6000}}));
    EXPECT_TRUE(FindPauses(track, {-70, 10}).empty());  // -60 dBFS is not below -70
    // A window exactly at the threshold is no pause: below means below.
    LevelTrack edge = track;
    edge.meanSquare.assign(edge.meanSquare.size(), 1e-4f);
    EXPECT_TRUE(FindPauses(edge, {-40, 10}).empty());
    // A last, shorter window: the pause ends with the stream.
    LevelTrack shorter = Track(10'005, {{9500, 10'005}});
    EXPECT_EQ(FindPauses(shorter, {-40, 300}), (std::vector<Pause>{{9500, 10'005}}));
}

Settings SplitSettings(SplitMode mode, int length, int window, int minLength = 10, int trim = 0) {
    Settings s;
    s.SplitMode = mode;
    s.Length = length;
    s.AdjustWindow = static_cast<std::int16_t>(window);
    s.MinLength = minLength;
    s.TrimSilence = static_cast<std::int16_t>(trim);
    return s;
}

TEST(SplitAtPausesTest, EveryLengthMovedIntoTheNearestPause) {
    const std::vector<Pause> pauses{{10'500, 11'000}, {19'000, 23'000}, {26'000, 27'000},
                                    {38'500, 38'900}, {41'000, 41'400}};
    const PauseSplit split = SplitAtPauses(pauses, 50'000, 1000, SplitSettings(EveryLengthInPauses, 10, 2));
    // 10 s: to the middle of the pause after it; 20 s: in a pause, to the middle of its part
    // within +-2 s; 30 s: no pause within reach, stays; 40 s: the nearer of two pauses.
    EXPECT_EQ(split.points, (std::vector<std::uint64_t>{10'750, 20'500, 30'000, 41'200}));
    EXPECT_EQ(split.moved, 3);
    EXPECT_EQ(split.stayed, 1);
    EXPECT_TRUE(split.trimmed.empty());
    // Fixed lengths: the nominal points, untouched.
    EXPECT_EQ(SplitAtPauses(pauses, 50'000, 1000, SplitSettings(EveryLength, 10, 2)).points,
              (std::vector<std::uint64_t>{10'000, 20'000, 30'000, 40'000}));
    // A point the one before moved past is dropped: the two sections are one.
    const PauseSplit crowded = SplitAtPauses({{1800, 2200}}, 3000, 1000, SplitSettings(EveryLengthInPauses, 1, 2));
    EXPECT_EQ(crowded.points, (std::vector<std::uint64_t>{2000}));
    EXPECT_EQ(crowded.moved, 1);
    EXPECT_EQ(crowded.dropped, 1);
}

TEST(SplitAtPausesTest, AtPausesWithMinimumLengthAndTrimming) {
    const std::vector<Pause> pauses{{0, 500}, {3000, 3400}, {5000, 5400}, {20'000, 20'600}, {29'500, 30'000}};
    // The file's own leading and trailing silence ends no section; 5000-5400 would leave a
    // section of 2 s after the one at 3200.
    PauseSplit split = SplitAtPauses(pauses, 30'000, 1000, SplitSettings(AtPauses, 60, 5, 3));
    EXPECT_EQ(split.points, (std::vector<std::uint64_t>{3200, 20'300}));
    EXPECT_EQ(split.joined, 1);
    EXPECT_EQ(SplitAtPauses(pauses, 30'000, 1000, SplitSettings(AtPauses, 60, 5, 0)).points,
              (std::vector<std::uint64_t>{3200, 5200, 20'300}));
    // A last section shorter than the minimum joins the one before it.
    split = SplitAtPauses({{3000, 3400}, {20'000, 20'600}}, 21'000, 1000, SplitSettings(AtPauses, 60, 5, 3));
    EXPECT_EQ(split.points, (std::vector<std::uint64_t>{3200}));
    EXPECT_EQ(split.joined, 1);

    // Trimmed: each section without the silence at its start and end.
    split = SplitAtPauses(pauses, 30'000, 1000, SplitSettings(AtPauses, 60, 5, 3, 1));
    ASSERT_EQ(split.trimmed.size(), 3u);
    const std::pair<std::uint64_t, std::uint64_t> kept[] = {{500, 3000}, {3400, 20'000}, {20'600, 29'500}};
    for (std::size_t k = 0; k < 3; ++k) {
        EXPECT_EQ(split.trimmed[k].start, kept[k].first) << k;
        EXPECT_EQ(split.trimmed[k].end, kept[k].second) << k;
    }
    // As a plan (stereo): the trimmed bounds, the last section's trimmed end included.
    CutPlan plan = CutPlanFromSplit(split, 2);
    ASSERT_EQ(plan.sections.size(), 3u);
    EXPECT_EQ(plan.sections[0].start, 1000u);
    EXPECT_EQ(plan.sections[1].end, 40'000u);
    EXPECT_EQ(plan.sections[2].end, 59'000u);
    // Without trailing silence the last section runs to the end of the stream.
    plan = CutPlanFromSplit(SplitAtPauses({{3000, 3400}}, 30'000, 1000, SplitSettings(AtPauses, 60, 5, 3, 1)), 2);
    ASSERT_EQ(plan.sections.size(), 2u);
    EXPECT_EQ(plan.sections[1].start, 6800u);
    EXPECT_EQ(plan.sections[1].end, kToTheEnd);
}

// A 44.1 kHz stereo source of tones and silences (seconds), as a list of stretches.
struct Stretch {
    double seconds;
    bool silent;
};
constexpr Stretch kToneFile[] = {{2.5, false}, {0.5, true}, {1.3, false}, {0.6, true},
                                 {4.2, false}, {0.9, true}, {2.0, false}};

// The silences of kToneFile, in seconds.
std::vector<std::pair<double, double>> Silences() {
    std::vector<std::pair<double, double>> out;
    double at = 0;
    for (const Stretch& s : kToneFile) {
        if (s.silent) out.emplace_back(at, at + s.seconds);
        at += s.seconds;
    }
    return out;
}

void MakeToneFile(const std::string& path) {
    test::Audio audio;
    audio.rate = 44100;
    audio.channels = 2;
    double frequency = 330;
    for (const Stretch& s : kToneFile) {
        const auto frames = static_cast<std::size_t>(s.seconds * audio.rate + 0.5);
        for (std::size_t i = 0; i < frames; ++i) {
            const float x = s.silent ? 0.0f : 0.4f * static_cast<float>(std::sin(2 * std::numbers::pi * frequency * i / audio.rate));
            audio.samples.push_back(x);
            audio.samples.push_back(x);
        }
        frequency *= 1.25;
    }
    test::EncodeMp3(audio, path);
}

class PauseRunTest : public test::EngineRunTest {
protected:
    CConversionTask& Plan(const std::string& source, const std::string& folder) {
        StartOver(folder);
        const test::Audio audio = test::DecodeMp3(source);
        return test::AddPlannedTask(run, source, audio.rate, audio.channels, audio.samples.size());
    }

    // The section files of a folder: bytes and sample counts (raw stand-in encoder).
    struct Sections {
        std::vector<std::string> bytes;
        std::vector<std::uint64_t> samples;
    };
    Sections Read(const std::string& folder) {
        Sections s;
        for (int n = 1;; ++n) {
            const std::string path = dir / (folder + "/tones  Section " + std::to_string(n) + ".mp3");
            if (!std::filesystem::exists(path)) break;
            s.bytes.push_back(test::ReadFileBytes(path));
            s.samples.push_back(test::ReadRawSamples(path).size());
        }
        return s;
    }

    bool Logged(const std::string& text) { return test::HasLog(host, text, LOG_INFO); }
};

// Every 2 s, moved into pauses within +-1 s: 2, 4 and 10 s move into the silences, 6 and 8 s
// have none within reach and stay. The sections tile the stream, their boundaries are the
// points the section dialog's analysis reports, and they are the same at Jobs 1 and 2 and for
// one section cut alone.
TEST_F(PauseRunTest, MovedPointsLieInThePausesAtEveryJobCount) {
    test::ScopedEncoderLibrary library("lame_enc_fake.so");
    const std::string source = dir / "tones.mp3";
    MakeToneFile(source);
    g_Settings.Length = 2;
    g_Settings.SplitMode = EveryLengthInPauses;
    g_Settings.AdjustWindow = 1;

    const FilePauses analysed = AnalyseFilePauses(source, g_Settings);
    ASSERT_TRUE(analysed.ok) << analysed.error;
    EXPECT_EQ(analysed.pauses.size(), 3u);
    ASSERT_EQ(analysed.split.points.size(), 5u);
    EXPECT_EQ(analysed.split.moved, 3);
    EXPECT_EQ(analysed.split.stayed, 2);

    Sections first;
    for (int jobs : {1, 2}) {
        SCOPED_TRACE(jobs);
        g_Settings.Jobs = jobs;
        const std::string folder = "jobs" + std::to_string(jobs);
        Plan(source, folder);
        RunToEndOk();
        EXPECT_TRUE(Logged("Split points moved into pauses: 3; left where they were (no pause within 1 s): 2."));
        const Sections s = Read(folder);
        ASSERT_EQ(s.samples.size(), 6u);
        std::uint64_t at = 0;
        const auto silences = Silences();
        for (std::size_t k = 0; k < 5; ++k) {
            at += s.samples[k];
            EXPECT_EQ(at, analysed.split.points[k] * 2) << k;  // stereo, no conversion
            const double seconds = static_cast<double>(at) / (2 * 44100);
            const bool nominal = k == 2 || k == 3;
            if (nominal) {
                EXPECT_DOUBLE_EQ(seconds, 2.0 * static_cast<double>(k + 1));
            } else {
                EXPECT_TRUE(std::any_of(silences.begin(), silences.end(), [&](const auto& q) {
                    return seconds > q.first && seconds < q.second;
                })) << seconds;
            }
        }
        at += s.samples[5];
        EXPECT_EQ(at, analysed.frames * 2);
        if (first.bytes.empty()) first = s;
        EXPECT_TRUE(s.bytes == first.bytes);
    }
    for (int k : {2, 6}) {
        SCOPED_TRACE(k);
        Plan(source, "alone" + std::to_string(k)).m_nOnlySection = k;
        RunToEndOk();
        const std::string path = dir / ("alone" + std::to_string(k) + "/tones  Section " + std::to_string(k) + ".mp3");
        EXPECT_TRUE(test::ReadFileBytes(path) == first.bytes[static_cast<std::size_t>(k - 1)]);
    }
}

// A section at every pause, the short ones joined to the next, and trimmed: the silence is
// cut out, the sounding parts are whole, and the log says what went.
TEST_F(PauseRunTest, SplitAtPausesJoinsShortSectionsAndTrimsTheSilence) {
    test::ScopedEncoderLibrary library("lame_enc_fake.so");
    const std::string source = dir / "tones.mp3";
    MakeToneFile(source);
    g_Settings.SplitMode = AtPauses;
    g_Settings.MinLength = 2;  // the section ending at the second silence (1.85 s) joins the next
    for (int trim : {0, 1}) {
        SCOPED_TRACE(trim);
        g_Settings.TrimSilence = static_cast<std::int16_t>(trim);
        const std::string folder = "trim" + std::to_string(trim);
        Plan(source, folder);
        RunToEndOk();
        EXPECT_TRUE(Logged("Pauses of 300 ms below -40 dBFS: 3; sections: 3; pauses left out (a section would "
                           "have been shorter than 2 s): 1."));
        const Sections s = Read(folder);
        ASSERT_EQ(s.samples.size(), 3u);
        // Seconds each section holds: untrimmed, from pause middle to pause middle; trimmed, the
        // tones only (the silence at 4.3 s, which ends no section, stays inside the second).
        const double untrimmed[] = {2.75, 6.8, 2.45};
        const double trimmed[] = {2.5, 6.1, 2.0};
        for (std::size_t k = 0; k < 3; ++k)
            EXPECT_NEAR(static_cast<double>(s.samples[k]) / (2 * 44100), trim ? trimmed[k] : untrimmed[k], 0.03) << k;
        const auto logs = test::LogTexts(host);
        const bool saidTrimmed = std::any_of(logs.begin(), logs.end(), [](const std::string& t) {
            return t.rfind("Silence trimmed from 3 of 3 sections: 0.", 0) == 0;
        });
        EXPECT_EQ(saidTrimmed, trim == 1) << ::testing::PrintToString(logs);
    }
}

// Speech from espeak-ng with gaps of known length between its phrases: every pause found is
// one of the gaps (the gaps between words are far shorter), and every moved point lies in one.
TEST(PauseSpeechTest, PointsLandInTheGapsBetweenPhrases) {
    if (std::system("command -v espeak-ng >/dev/null 2>&1") != 0) GTEST_SKIP() << "needs espeak-ng";
    TempDir dir;
    const char* phrases[] = {"The quick brown fox jumps over the lazy dog",
                             "Seven silver swans swam silently seaward",
                             "A lecture splits best where the speaker breathes",
                             "Numbers like three hundred and twelve take a while to say",
                             "The end"};
    test::Audio audio;
    audio.rate = 22050;
    audio.channels = 1;
    std::vector<std::pair<double, double>> gaps;  // between the last and first sound of two phrases
    for (std::size_t i = 0; i < std::size(phrases); ++i) {
        std::string name = "p";  // appended, not "p" + string&&: GCC 12 for Windows misreads that
        name += std::to_string(i);
        name += ".wav";
        const std::string wav = dir / name;
        ASSERT_EQ(std::system(("espeak-ng -s 170 -w '" + wav + "' '" + phrases[i] + "'").c_str()), 0);
        const std::string bytes = test::ReadFileBytes(wav);
        const auto data = bytes.find("data");
        ASSERT_NE(data, std::string::npos);
        std::vector<float> speech;
        for (std::size_t at = data + 8; at + 1 < bytes.size(); at += 2)
            speech.push_back(static_cast<float>(static_cast<std::int16_t>(std::uint8_t(bytes[at]) |
                                                                          std::uint8_t(bytes[at + 1]) << 8)) /
                             32768.0f);
        const auto loud = [](float x) { return std::fabs(x) > 0.01f; };
        const auto firstSound = std::find_if(speech.begin(), speech.end(), loud) - speech.begin();
        const auto lastSound = speech.rend() - std::find_if(speech.rbegin(), speech.rend(), loud);
        const double base = static_cast<double>(audio.samples.size()) / audio.rate;
        if (i > 0) gaps.back().second = base + static_cast<double>(firstSound) / audio.rate;
        audio.samples.insert(audio.samples.end(), speech.begin(), speech.end());
        audio.samples.insert(audio.samples.end(), static_cast<std::size_t>(audio.rate * 0.8), 0.0f);  // the gap
        if (i + 1 < std::size(phrases)) gaps.emplace_back(base + static_cast<double>(lastSound) / audio.rate, 0.0);
    }
    const std::string source = dir / "speech.mp3";
    test::EncodeMp3(audio, source, {.bitrateKbps = 48});

    Settings settings;
    settings.SplitMode = EveryLengthInPauses;
    settings.Length = 3;
    settings.AdjustWindow = 2;
    const FilePauses found = AnalyseFilePauses(source, settings);
    ASSERT_TRUE(found.ok) << found.error;
    const auto inGap = [&](double seconds) {
        return std::any_of(gaps.begin(), gaps.end(), [&](const auto& g) { return seconds >= g.first && seconds <= g.second; });
    };
    // The pauses are the gaps, and the file's own silence at its end.
    std::size_t inner = 0;
    for (const Pause& p : found.pauses) {
        if (p.end >= found.frames) continue;
        ++inner;
        EXPECT_TRUE(inGap((static_cast<double>(p.start) + 0.5 * double(p.end - p.start)) / found.rate));
    }
    EXPECT_EQ(inner, gaps.size());
    EXPECT_GT(found.split.moved, 0);
    // A point off the 3 s grid was moved, and must lie in a gap.
    for (const std::uint64_t point : found.split.points) {
        const double seconds = static_cast<double>(point) / found.rate;
        if (point % (3 * static_cast<std::uint64_t>(found.rate)) != 0) {
            EXPECT_TRUE(inGap(seconds)) << seconds;
        }
    }
}

}  // namespace
}  // namespace snipwell
