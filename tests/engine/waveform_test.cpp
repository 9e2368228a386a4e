#include "engine/waveform.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "test_support/mp3_fixture.h"
#include "test_support/temp_dir.h"

namespace snipwell {
namespace {

using test::Audio;
using test::TempDir;
using test::Waveform;

// Silence, a tone at `loud`, the tone at `loud / 2`, silence: `partSeconds` each.
Audio SteppedTone(int rate, int channels, double partSeconds, double loud) {
    Audio audio{rate, channels, {}};
    const auto part = static_cast<std::size_t>(partSeconds * rate) * std::size_t(channels);
    const Audio tone = test::Synthesise({.waveform = Waveform::Sine, .rate = rate, .channels = channels,
                                         .seconds = partSeconds, .frequency = 440.0, .amplitude = loud});
    audio.samples.assign(part, 0.0f);
    audio.samples.insert(audio.samples.end(), tone.samples.begin(), tone.samples.end());
    for (float s : tone.samples) audio.samples.push_back(s * 0.5f);
    audio.samples.insert(audio.samples.end(), part, 0.0f);
    return audio;
}

std::shared_ptr<const WaveformEnvelope> Scan(const std::string& path) {
    WaveformScan scan(path);
    scan.Run();
    return scan.Envelope();
}

int Magnitude(const WaveformPeak& p) { return std::max(-int(p.min), int(p.max)); }

TEST(WaveformEnvelopeTest, EdgesFallOnTheirColumnsWithTheTonesPeaks) {
    TempDir dir;
    const struct {
        const char* name;
        int rate, channels;
        bool infoTag;  // without one, the frames are counted before the decode
    } cases[] = {{"stereo.mp3", 44100, 2, true}, {"mono.mp3", 22050, 1, true}, {"untagged.mp3", 44100, 2, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir / c.name;
        test::EncodeMp3(SteppedTone(c.rate, c.channels, 3.0, 0.99), path, {.infoTag = c.infoTag});
        const auto envelope = Scan(path);
        ASSERT_EQ(envelope->GetState(), WaveformEnvelope::State::Done) << envelope->Error();
        EXPECT_EQ(envelope->Ready(), WaveformEnvelope::kBuckets);
        if (c.infoTag) {
            EXPECT_EQ(envelope->Frames(), 12 * c.rate);
        }

        // 240 columns over 12 seconds: 20 columns a second, the steps at columns 60, 120, 180.
        // Each column holds the true peaks of its stretch of the decoded audio (on the 8-bit
        // scale), and the steps show where they are: MP3 smears an onset by at most a granule
        // (13 ms at 44.1 kHz, 26 ms at 22.05 kHz), so only the columns next to a step may take
        // some of it.
        const Audio decoded = test::DecodeMp3(path);
        ASSERT_EQ(decoded.Frames(), envelope->Frames());
        const auto columns = WaveformColumns(*envelope, 240, 12.0);
        ASSERT_EQ(columns.size(), 240u);
        for (int col = 0; col < 240; ++col) {
            SCOPED_TRACE(col);
            const WaveformColumn& column = columns[std::size_t(col)];
            ASSERT_TRUE(column.drawn);
            float low = 0, high = 0;
            for (auto i = std::size_t(std::int64_t(col) * c.rate / 20 * c.channels);
                 i < std::size_t(std::int64_t(col + 1) * c.rate / 20 * c.channels); ++i) {
                low = std::min(low, decoded.samples[i]);
                high = std::max(high, decoded.samples[i]);
            }
            EXPECT_NEAR(column.peak.min, std::max(-128.0f, low * 128), 1.01);
            EXPECT_NEAR(column.peak.max, std::min(127.0f, high * 128), 1.01);
            if (col < 59 || col > 180) {
                EXPECT_LE(Magnitude(column.peak), 1);
            } else if (col > 60 && col < 119) {  // near full scale
                EXPECT_GE(column.peak.max, 115);
                EXPECT_LE(column.peak.min, -115);
            } else if (col > 121 && col < 179) {  // half of that
                EXPECT_NEAR(column.peak.max, Magnitude(columns[90].peak) / 2, 3);
                EXPECT_NEAR(column.peak.min, -Magnitude(columns[90].peak) / 2, 3);
            }
        }
        // The whole file across 12 columns: one a second.
        const auto coarse = WaveformColumns(*envelope, 12, 0);
        EXPECT_LE(Magnitude(coarse[1].peak), 1);
        EXPECT_EQ(coarse[4].peak, columns[90].peak);
        EXPECT_NEAR(coarse[7].peak.max, coarse[4].peak.max / 2, 3);
        EXPECT_LE(Magnitude(coarse[10].peak), 1);
        // Columns past the end of the file are not drawn.
        const auto wider = WaveformColumns(*envelope, 24, 24.0);
        EXPECT_TRUE(wider[11].drawn);
        EXPECT_EQ(wider[12].drawn, !c.infoTag);  // the encoder's delay and padding stay in
        EXPECT_FALSE(wider[13].drawn);
    }
}

TEST(WaveformEnvelopeTest, GrowsFromTheLeftWhileDecodingAndStopsWhenAsked) {
    TempDir dir;
    const std::string path = dir / "music.mp3";
    test::MakeMp3(path, {.waveform = Waveform::Music, .rate = 44100, .channels = 2, .seconds = 40});

    {
        WaveformScan scan(path);
        const auto envelope = scan.Envelope();
        scan.Start();
        int last = 0;
        while (envelope->GetState() != WaveformEnvelope::State::Done) {
            ASSERT_NE(envelope->GetState(), WaveformEnvelope::State::Failed);
            const int ready = envelope->Ready();
            EXPECT_GE(ready, last);
            last = ready;
            // Whatever is drawn so far is one run from the left edge.
            const auto columns = WaveformColumns(*envelope, 400, 0);
            const auto firstGap = std::find_if(columns.begin(), columns.end(),
                                               [](const WaveformColumn& c) { return !c.drawn; });
            EXPECT_TRUE(std::none_of(firstGap, columns.end(), [](const WaveformColumn& c) { return c.drawn; }));
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        scan.Stop();
        const auto columns = WaveformColumns(*envelope, 400, 0);
        EXPECT_TRUE(std::all_of(columns.begin(), columns.end(), [](const WaveformColumn& c) { return c.drawn; }));
    }
    {
        WaveformScan scan(path);
        scan.Start();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        scan.Stop();  // joins
        EXPECT_NE(scan.Envelope()->GetState(), WaveformEnvelope::State::Done);
        EXPECT_LT(scan.Envelope()->Ready(), WaveformEnvelope::kBuckets);
    }
    {
        WaveformScan scan(path);  // never started: stopping and destroying are harmless
        scan.Stop();
    }
}

TEST(WaveformEnvelopeTest, UndecodableFilesFailAndABrokenOneShowsWhatItHolds) {
    TempDir dir;
    test::WriteTextFile(dir / "text.mp3");
    std::ofstream(dir / "empty.mp3").close();
    for (const char* name : {"text.mp3", "empty.mp3", "missing.mp3"}) {
        SCOPED_TRACE(name);
        const auto envelope = Scan(dir / name);
        EXPECT_EQ(envelope->GetState(), WaveformEnvelope::State::Failed);
        EXPECT_FALSE(envelope->Error().empty());
        const auto columns = WaveformColumns(*envelope, 50, 0);
        EXPECT_TRUE(std::none_of(columns.begin(), columns.end(), [](const WaveformColumn& c) { return c.drawn; }));
    }

    // Cut off in the middle: the first half is drawn, the rest stays empty.
    test::MakeMp3(dir / "whole.mp3", {.waveform = Waveform::Music, .rate = 44100, .channels = 2, .seconds = 10});
    test::WriteTruncatedMp3(dir / "whole.mp3", dir / "half.mp3", 0.5);
    const auto envelope = Scan(dir / "half.mp3");
    ASSERT_EQ(envelope->GetState(), WaveformEnvelope::State::Done);
    const auto columns = WaveformColumns(*envelope, 10, 10.0);
    EXPECT_TRUE(columns[0].drawn && columns[3].drawn);
    EXPECT_GT(Magnitude(columns[3].peak), 10);
    EXPECT_FALSE(columns[9].drawn);
}

TEST(WaveformCacheTest, KeepsFinishedEnvelopesByPathSizeAndTime) {
    TempDir dir;
    const std::string path = dir / "a.mp3";
    test::MakeMp3(path, {.waveform = Waveform::Music, .rate = 44100, .channels = 2, .seconds = 1});
    WaveformCache cache;
    WaveformCache::Key key;
    ASSERT_TRUE(WaveformCache::KeyOf(path, key));
    WaveformCache::Key none;
    EXPECT_FALSE(WaveformCache::KeyOf(dir / "missing.mp3", none));

    const auto envelope = Scan(path);
    cache.Insert(key, envelope);
    EXPECT_EQ(cache.Find(key), envelope);

    // Unfinished or failed envelopes are not kept.
    WaveformScan unfinished(path);
    cache.Insert({dir / "b.mp3", 1, 1}, unfinished.Envelope());
    cache.Insert({dir / "c.mp3", 1, 1}, Scan(dir / "missing.mp3"));
    EXPECT_EQ(cache.Size(), 1u);

    // A changed file has another key; storing its envelope replaces the old one.
    std::filesystem::last_write_time(path, std::filesystem::last_write_time(path) + std::chrono::seconds(5));
    WaveformCache::Key touched;
    ASSERT_TRUE(WaveformCache::KeyOf(path, touched));
    EXPECT_NE(touched, key);
    EXPECT_EQ(cache.Find(touched), nullptr);
    cache.Insert(touched, envelope);
    EXPECT_EQ(cache.Size(), 1u);
    EXPECT_EQ(cache.Find(key), nullptr);

    // Bounded: the oldest entry makes room.
    for (std::size_t i = 0; i < WaveformCache::kCapacity; ++i)
        cache.Insert({"/f" + std::to_string(i), i, 0}, envelope);
    EXPECT_EQ(cache.Size(), WaveformCache::kCapacity);
    EXPECT_EQ(cache.Find(touched), nullptr);
    EXPECT_EQ(cache.Find({"/f0", 0, 0}), envelope);
}

}  // namespace
}  // namespace snipwell
