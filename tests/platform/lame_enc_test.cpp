// lame_enc.so through its entry points, loaded with dlopen as the engine loads it.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <thread>
#include <vector>

#include "test_support/mp3_fixture.h"
#include "test_support/temp_dir.h"

namespace snipwell::test {
namespace {

// One shared library instance serves every test in this file.
const LameEncLibrary& Lib() { return LameEncLibrary::Shared(); }

// An open stream and the buffers to feed it.
struct Stream {
    // `initStream` fills in `chunk` (samples per call, counted over all channels), `bufferSize`
    // (bytes each call may write) and `handle`.
    explicit Stream(BE_CONFIG config) {
        EXPECT_EQ(Lib().initStream(&config, &chunk, &bufferSize, &handle), BE_ERR_SUCCESSFUL);
        // Stereo here also covers joint stereo, because only mono gets one channel.
        channels = config.format.LHV1.nMode == BE_MP3_MODE_MONO ? 1 : 2;
        output.resize(bufferSize);
        // The sample arrays are sized to a whole chunk, so any per-channel count up to the chunk
        // stays inside them. Left is a constant +1000 and right a constant −1000.
        left.assign(chunk, 1000.0f);
        right.assign(chunk, -1000.0f);
    }
    Stream(int rate, int channels) : Stream(EngineConfig(rate, channels, 128)) {}

    // The right array is passed only for stereo. `bytes` receives the count written into `output`.
    BE_ERR Encode(std::uint32_t perChannel) {
        return Lib().encodeChunk(handle, perChannel, left.data(), channels == 2 ? right.data() : nullptr,
                                 output.data(), &bytes);
    }
    // The flush writes the remaining frames into `output` and sets `bytes`. The handle still has
    // to be closed afterwards.
    BE_ERR Flush() { return Lib().deinitStream(handle, output.data(), &bytes); }
    // For example, a chunk of 2304 in stereo gives 1152 samples per channel, and a mono chunk of
    // 576 gives 576.
    std::uint32_t PerChannel() const { return chunk / std::uint32_t(channels); }

    std::uint32_t chunk = 0, bufferSize = 0, bytes = 0;
    HBE_STREAM handle = 0;
    int channels = 0;
    std::vector<std::uint8_t> output;
    std::vector<float> left, right;
};

// Writes a stream's output so far into a file of its own.
void Append(const std::string& path, const Stream& s) {
    // "ab" appends, so successive calls build the file from each output in turn. Only `bytes` of
    // the buffer are written, never the whole buffer.
    std::FILE* f = std::fopen(path.c_str(), "ab");
    ASSERT_NE(f, nullptr);
    std::fwrite(s.output.data(), 1, s.bytes, f);
    std::fclose(f);
}

TEST(LameEncTest, EncodesWhatItIsGivenAtEveryRate) {
    const struct {
        int rate, channels, bitrate;
        std::uint32_t chunk;
        int version, frameBitrate;  // the bit rate lame can carry at that rate
        // The lowest correlation between the decoded audio and the source that still passes.
        double minCorrelation;
    } cases[] = {
        {44100, 2, 128, 2304, 1, 128, 0.98},
        {48000, 2, 192, 2304, 1, 192, 0.98},
        {22050, 1, 64, 576, 2, 64, 0.98},
        {8000, 1, 128, 576, 25, 64, 0.95},  // 128 kbit/s is beyond MPEG-2.5: the nearest is 64
        // Frames too small for the Info tag: it goes into a larger frame of its own.
        {44100, 2, 32, 2304, 1, 32, 0.9},
        {22050, 1, 32, 576, 2, 32, 0.95},
        {8000, 1, 8, 576, 25, 8, 0.8},
    };
    TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.rate) + " Hz, " + std::to_string(c.channels) + " ch");
        // The stage's call: the record and fifteen further arguments.
        BE_CONFIG config = EngineConfig(c.rate, c.channels, c.bitrate);
        std::uint32_t chunk = 0, bufferSize = 0;
        HBE_STREAM handle = 0;
        const char* empty = "";
        // This stream is opened only to check the figures it reports, then closed without any
        // encoding.
        ASSERT_EQ(Lib().initStream(&config, &chunk, &bufferSize, &handle, 0, 0, empty, empty, empty, empty,
                                   empty, empty, empty, 0, 0, 30, 5, 16000, 2400),
                  BE_ERR_SUCCESSFUL);
        EXPECT_EQ(chunk, c.chunk);
        // The buffer must hold at least 7200 bytes.
        EXPECT_GE(bufferSize, 7200u);
        EXPECT_NE(handle, 0u);
        EXPECT_EQ(Lib().closeStream(handle), BE_ERR_SUCCESSFUL);

        // Not a whole number of chunks: the last call is a short one.
        const std::string path = dir / ("out" + std::to_string(c.rate) + ".mp3");
        // For example, at 44100 Hz there are 88200 + 317 = 88517 frames, which is not a multiple
        // of 1152.
        const Audio source = MakeMp3(path, {.waveform = Waveform::Music, .rate = c.rate, .channels = c.channels,
                                            .frames = c.rate * 2 + 317},
                                     {.bitrateKbps = c.bitrate});

        const std::vector<Mp3Frame> frames = ParseMp3Frames(path);
        ASSERT_GT(frames.size(), 10u);
        EXPECT_TRUE(frames.front().infoTag);
        // The last frame ends exactly at the end of the file, so no stray bytes follow.
        EXPECT_EQ(frames.back().offset + frames.back().size, std::filesystem::file_size(path));
        for (const Mp3Frame& f : frames) {
            EXPECT_EQ(f.version, c.version);
            EXPECT_EQ(f.rate, c.rate);
            EXPECT_EQ(f.channels, c.channels);
            // In the header's channel-mode field, 3 is mono and 0 is stereo.
            EXPECT_EQ(f.mode, c.channels == 1 ? 3 : 0);
            // The Info frame is skipped for the remaining checks, because it may sit in a larger
            // frame of its own.
            if (&f == &frames.front()) continue;
            EXPECT_FALSE(f.infoTag);
            // The check uses `frameBitrate`, not the requested rate: at 8000 Hz a request for 128
            // gives frames of 64.
            EXPECT_EQ(f.bitrateKbps, c.frameBitrate);
            EXPECT_EQ(f.mainDataBegin, 0) << "the bit reservoir is off";
        }
        // The outside validator runs only in builds where the reference tools are available.
        if (kReferenceTools) {
            EXPECT_EQ(Mp3valProblems(path), "");
        }

        const Audio decoded = DecodeMp3(path);
        EXPECT_EQ(decoded.rate, c.rate);
        EXPECT_EQ(decoded.channels, c.channels);
        EXPECT_EQ(decoded.Frames(), source.Frames()) << "gapless decoding returns exactly what went in";
        EXPECT_GT(Correlation(decoded, source), c.minCorrelation);
    }
}

TEST(LameEncTest, InfoTagRecordsDelayAndPadding) {
    TempDir dir;
    const SignalSpec spec{.waveform = Waveform::Sine, .rate = 44100, .channels = 2, .frames = 44100};
    MakeMp3(dir / "tagged.mp3", spec);
    MakeMp3(dir / "untagged.mp3", spec, {.infoTag = false});

    EXPECT_EQ(DecodeMp3(dir / "tagged.mp3").Frames(), 44100);
    // Without the tag's figures the decoder keeps the encoder delay and the padding.
    EXPECT_GT(DecodeMp3(dir / "tagged.mp3", false).Frames(), 44100 + 576);
    EXPECT_GT(DecodeMp3(dir / "untagged.mp3").Frames(), 44100 + 576);
    EXPECT_FALSE(ParseMp3Frames(dir / "untagged.mp3").front().infoTag);
}

TEST(LameEncTest, RecordFieldsReachTheFrames) {
    TempDir dir;
    const Audio noise = Synthesise({.waveform = Waveform::Noise, .rate = 44100, .channels = 2, .seconds = 1});
    // With the reservoir on, a hard signal at a low bit rate borrows from earlier frames.
    EncodeMp3(noise, dir / "res.mp3", {.bitrateKbps = 64, .noReservoir = false});
    bool borrowed = false;
    // A `mainDataBegin` above 0 means the frame borrowed from the reservoir.
    for (const Mp3Frame& f : ParseMp3Frames(dir / "res.mp3")) borrowed |= f.mainDataBegin > 0;
    EXPECT_TRUE(borrowed);

    // Joint stereo and CRC, through the entry points directly.
    BE_CONFIG config = EngineConfig(44100, 2, 128);
    config.format.LHV1.nMode = BE_MP3_MODE_JSTEREO;
    config.format.LHV1.bCRC = 1;
    Stream s(config);
    const std::string path = dir / "joint.mp3";
    // Each of the 20 calls passes a full chunk, 1152 per channel, which the decoded count further
    // down checks. Appending after every call keeps the output in order.
    for (int i = 0; i < 20; ++i) {
        ASSERT_EQ(s.Encode(s.PerChannel()), BE_ERR_SUCCESSFUL);
        Append(path, s);
    }
    ASSERT_EQ(s.Flush(), BE_ERR_SUCCESSFUL);
    Append(path, s);
    ASSERT_EQ(Lib().closeStream(s.handle), BE_ERR_SUCCESSFUL);
    // The tag is written into the finished file after the close, using the handle that was just
    // closed.
    ASSERT_EQ(Lib().writeInfoTag(s.handle, path.c_str()), BE_ERR_SUCCESSFUL);
    const auto frames = ParseMp3Frames(path);
    ASSERT_GT(frames.size(), 2u);
    for (size_t i = 1; i < frames.size(); ++i) {
        // Frame 0 is the Info frame. In every other frame, mode 1 is joint stereo.
        EXPECT_EQ(frames[i].mode, 1);
        EXPECT_TRUE(frames[i].crc);
    }
    EXPECT_EQ(DecodeMp3(path).Frames(), 20 * 1152);
}

TEST(LameEncTest, RefusesRecordsItCannotHonour) {
    using Edit = void (*)(BE_CONFIG&);
    const struct {
        const char* what;
        Edit edit;
        BE_ERR expected;
    } cases[] = {
        {"BE_CONFIG_MP3", [](BE_CONFIG& c) { c.dwConfig = BE_CONFIG_MP3; }, BE_ERR_INVALID_FORMAT},
        {"dwConfig 257", [](BE_CONFIG& c) { c.dwConfig = 257; }, BE_ERR_INVALID_FORMAT},
        {"version 0", [](BE_CONFIG& c) { c.format.LHV1.dwStructVersion = 0; }, BE_ERR_INVALID_FORMAT_PARAMETERS},
        {"version 2", [](BE_CONFIG& c) { c.format.LHV1.dwStructVersion = 2; }, BE_ERR_INVALID_FORMAT_PARAMETERS},
        {"size 330", [](BE_CONFIG& c) { c.format.LHV1.dwStructSize = 330; }, BE_ERR_INVALID_FORMAT_PARAMETERS},
        {"rate 0", [](BE_CONFIG& c) { c.format.LHV1.dwSampleRate = 0; }, BE_ERR_INVALID_FORMAT_PARAMETERS},
        {"rate 44000", [](BE_CONFIG& c) { c.format.LHV1.dwSampleRate = 44000; }, BE_ERR_INVALID_FORMAT_PARAMETERS},
        {"rate 96000", [](BE_CONFIG& c) { c.format.LHV1.dwSampleRate = 96000; }, BE_ERR_INVALID_FORMAT_PARAMETERS},
        {"resampling", [](BE_CONFIG& c) { c.format.LHV1.dwReSampleRate = 22050; }, BE_ERR_INVALID_FORMAT_PARAMETERS},
        {"bit rate 0", [](BE_CONFIG& c) { c.format.LHV1.dwBitrate = 0; }, BE_ERR_INVALID_FORMAT_PARAMETERS},
        {"bit rate 100", [](BE_CONFIG& c) { c.format.LHV1.dwBitrate = 100; }, BE_ERR_INVALID_FORMAT_PARAMETERS},
        {"bit rate 448", [](BE_CONFIG& c) { c.format.LHV1.dwBitrate = 448; }, BE_ERR_INVALID_FORMAT_PARAMETERS},
        {"mode 4", [](BE_CONFIG& c) { c.format.LHV1.nMode = 4; }, BE_ERR_INVALID_FORMAT_PARAMETERS},
        {"mode -1", [](BE_CONFIG& c) { c.format.LHV1.nMode = -1; }, BE_ERR_INVALID_FORMAT_PARAMETERS},
        {"VBR", [](BE_CONFIG& c) { c.format.LHV1.bEnableVBR = 1; }, BE_ERR_INVALID_FORMAT_PARAMETERS},
        {"emphasis 2", [](BE_CONFIG& c) { c.format.LHV1.dwEmphasis = 2; }, BE_ERR_INVALID_FORMAT_PARAMETERS},
    };
    for (const auto& c : cases) {
        BE_CONFIG config = EngineConfig(44100, 2, 128);
        c.edit(config);
        std::uint32_t chunk = 0, bufferSize = 0;
        // The nonzero start value shows that a refusal writes 0 into the handle.
        HBE_STREAM handle = 12345;
        EXPECT_EQ(Lib().initStream(&config, &chunk, &bufferSize, &handle), c.expected) << c.what;
        EXPECT_EQ(handle, 0u) << c.what;
    }
    // Missing arguments.
    BE_CONFIG config = EngineConfig(44100, 2, 128);
    std::uint32_t chunk = 0, bufferSize = 0;
    HBE_STREAM handle = 0;
    EXPECT_NE(Lib().initStream(nullptr, &chunk, &bufferSize, &handle), BE_ERR_SUCCESSFUL);
    EXPECT_NE(Lib().initStream(&config, nullptr, &bufferSize, &handle), BE_ERR_SUCCESSFUL);
    EXPECT_NE(Lib().initStream(&config, &chunk, nullptr, &handle), BE_ERR_SUCCESSFUL);
    EXPECT_NE(Lib().initStream(&config, &chunk, &bufferSize, nullptr), BE_ERR_SUCCESSFUL);
    // No null-pointer call assigned a handle.
    EXPECT_EQ(handle, 0u);

    // Quality, private and copyright bits and the reserved bytes are not refused.
    config.format.LHV1.nQuality = 0x1234;
    config.format.LHV1.bPrivate = config.format.LHV1.bCopyright = config.format.LHV1.bOriginal = 1;
    std::memset(config.format.LHV1.btReserved, 0xAB, sizeof config.format.LHV1.btReserved);
    ASSERT_EQ(Lib().initStream(&config, &chunk, &bufferSize, &handle), BE_ERR_SUCCESSFUL);
    EXPECT_EQ(Lib().closeStream(handle), BE_ERR_SUCCESSFUL);
}

TEST(LameEncTest, BadChunksAreRefusedAndTheStreamGoesOn) {
    Stream stereo(44100, 2);
    // `n` is 1152 for stereo at 44100 Hz.
    const std::uint32_t n = stereo.PerChannel();
    // The left array grows by one so that the refused call would still read inside the vector.
    stereo.left.resize(n + 1);
    EXPECT_EQ(stereo.Encode(n + 1), BE_ERR_INVALID_FORMAT_PARAMETERS) << "more than a chunk";
    // A refused chunk produces no output.
    EXPECT_EQ(stereo.bytes, 0u);
    EXPECT_EQ(Lib().encodeChunk(stereo.handle, n, stereo.left.data(), nullptr, stereo.output.data(), &stereo.bytes),
              BE_ERR_INVALID_FORMAT_PARAMETERS)
        << "stereo without a right channel";
    // A null left array, output buffer or byte count is refused like a missing right array.
    EXPECT_EQ(Lib().encodeChunk(stereo.handle, n, nullptr, stereo.right.data(), stereo.output.data(), &stereo.bytes),
              BE_ERR_INVALID_FORMAT_PARAMETERS);
    EXPECT_EQ(Lib().encodeChunk(stereo.handle, n, stereo.left.data(), stereo.right.data(), nullptr, &stereo.bytes),
              BE_ERR_INVALID_FORMAT_PARAMETERS);
    EXPECT_EQ(Lib().encodeChunk(stereo.handle, n, stereo.left.data(), stereo.right.data(), stereo.output.data(), nullptr),
              BE_ERR_INVALID_FORMAT_PARAMETERS);
    // Zero samples succeed and produce nothing.
    EXPECT_EQ(stereo.Encode(0), BE_ERR_SUCCESSFUL);
    EXPECT_EQ(stereo.bytes, 0u);
    // Out-of-scale values and NaNs are clipped, not fed to the encoder as they are.
    stereo.left.assign(n, 1e30f);
    stereo.right.assign(n, std::nanf(""));
    for (int i = 0; i < 5; ++i) EXPECT_EQ(stereo.Encode(n), BE_ERR_SUCCESSFUL);
    // For example, 1152 / 3 = 384 samples per channel.
    EXPECT_EQ(stereo.Encode(n / 3), BE_ERR_SUCCESSFUL) << "fewer than a chunk";
    EXPECT_EQ(stereo.Flush(), BE_ERR_SUCCESSFUL);
    EXPECT_EQ(Lib().closeStream(stereo.handle), BE_ERR_SUCCESSFUL);

    // A mono stream ignores the right array.
    Stream mono(22050, 1);
    // For mono at 22050 Hz the whole chunk is 576, and a null right array is accepted.
    EXPECT_EQ(Lib().encodeChunk(mono.handle, mono.PerChannel(), mono.left.data(), nullptr, mono.output.data(),
                                &mono.bytes),
              BE_ERR_SUCCESSFUL);
    // 577 samples are more than a chunk, even in mono.
    EXPECT_EQ(mono.Encode(mono.PerChannel() + 1), BE_ERR_INVALID_FORMAT_PARAMETERS);
    EXPECT_EQ(Lib().closeStream(mono.handle), BE_ERR_SUCCESSFUL);
}

TEST(LameEncTest, HandlesOutOfOrderCallsWithErrorCodes) {
    TempDir dir;
    std::uint8_t out[16];
    float samples[16] = {};
    std::uint32_t bytes = 0;
    // Each entry point reports an invalid handle for 0, for 1 and for an arbitrary value.
    for (HBE_STREAM bad : {HBE_STREAM(0), HBE_STREAM(1), HBE_STREAM(0xDEADBEEF)}) {
        EXPECT_EQ(Lib().encodeChunk(bad, 16, samples, samples, out, &bytes), BE_ERR_INVALID_HANDLE);
        EXPECT_EQ(Lib().deinitStream(bad, out, &bytes), BE_ERR_INVALID_HANDLE);
        EXPECT_EQ(Lib().closeStream(bad), BE_ERR_INVALID_HANDLE);
        EXPECT_EQ(Lib().writeInfoTag(bad, (dir / "x.mp3").c_str()), BE_ERR_INVALID_HANDLE);
    }

    {  // The stream's own order, with repeats and early calls in between.
        Stream s(44100, 2);
        const std::string path = dir / "a.mp3";
        ASSERT_EQ(s.Encode(s.PerChannel()), BE_ERR_SUCCESSFUL);
        Append(path, s);
        // A tag request before the flush is refused, but it does not end the stream.
        EXPECT_EQ(Lib().writeInfoTag(s.handle, path.c_str()), BE_ERR_INVALID_HANDLE) << "before the flush";
        ASSERT_EQ(s.Encode(s.PerChannel()), BE_ERR_SUCCESSFUL) << "the stream goes on";
        Append(path, s);
        ASSERT_EQ(s.Flush(), BE_ERR_SUCCESSFUL);
        Append(path, s);
        // After the flush, encoding, flushing again and closing twice are all refused. The first
        // close still works.
        EXPECT_EQ(s.Encode(s.PerChannel()), BE_ERR_INVALID_HANDLE) << "after the flush";
        EXPECT_EQ(s.Flush(), BE_ERR_INVALID_HANDLE) << "a second flush";
        EXPECT_EQ(Lib().closeStream(s.handle), BE_ERR_SUCCESSFUL);
        EXPECT_EQ(Lib().closeStream(s.handle), BE_ERR_INVALID_HANDLE) << "a second close";
        EXPECT_EQ(s.Encode(s.PerChannel()), BE_ERR_INVALID_HANDLE) << "after the close";
        // After the close, the tag can be written once. Two encoded chunks decode to 2304 frames.
        EXPECT_EQ(Lib().writeInfoTag(s.handle, path.c_str()), BE_ERR_SUCCESSFUL);
        EXPECT_EQ(Lib().writeInfoTag(s.handle, path.c_str()), BE_ERR_INVALID_HANDLE) << "a second tag call";
        EXPECT_EQ(DecodeMp3(path).Frames(), 2 * 1152);
    }
    {  // Tag after the flush but before the close.
        Stream s(44100, 1);
        const std::string path = dir / "b.mp3";
        ASSERT_EQ(s.Encode(s.PerChannel()), BE_ERR_SUCCESSFUL);
        Append(path, s);
        ASSERT_EQ(s.Flush(), BE_ERR_SUCCESSFUL);
        Append(path, s);
        // The tag may also come between the flush and the close. A tag request after the close is
        // then refused.
        EXPECT_EQ(Lib().writeInfoTag(s.handle, path.c_str()), BE_ERR_SUCCESSFUL);
        EXPECT_EQ(Lib().closeStream(s.handle), BE_ERR_SUCCESSFUL);
        EXPECT_EQ(Lib().writeInfoTag(s.handle, path.c_str()), BE_ERR_INVALID_HANDLE);
        EXPECT_EQ(DecodeMp3(path).Frames(), 1152);
    }
    {  // Closed without a flush: no Info frame to write, and nothing left behind.
        Stream s(44100, 2);
        const std::string path = dir / "c.mp3";
        ASSERT_EQ(s.Encode(s.PerChannel()), BE_ERR_SUCCESSFUL);
        Append(path, s);
        const std::string before = ReadFileBytes(path);
        EXPECT_EQ(Lib().closeStream(s.handle), BE_ERR_SUCCESSFUL);
        // With no flush there is no Info frame. The tag request leaves the file byte for byte as
        // it was.
        EXPECT_EQ(Lib().writeInfoTag(s.handle, path.c_str()), BE_ERR_INVALID_HANDLE);
        EXPECT_EQ(ReadFileBytes(path), before);
        EXPECT_EQ(Lib().writeInfoTag(s.handle, path.c_str()), BE_ERR_INVALID_HANDLE);
    }
    {  // Closed and never tagged at all: nothing leaks (the sanitizer builds check).
        Stream s(48000, 2);
        ASSERT_EQ(s.Encode(s.PerChannel()), BE_ERR_SUCCESSFUL);
        ASSERT_EQ(s.Flush(), BE_ERR_SUCCESSFUL);
        EXPECT_EQ(Lib().closeStream(s.handle), BE_ERR_SUCCESSFUL);
    }
}

TEST(LameEncTest, TagCallsCheckTheFile) {
    TempDir dir;
    // Builds a closed, untagged stream of one chunk. The file is removed first because `Append`
    // only appends.
    auto finished = [&](const std::string& path) {
        Stream s(44100, 2);
        std::remove(path.c_str());
        EXPECT_EQ(s.Encode(s.PerChannel()), BE_ERR_SUCCESSFUL);
        Append(path, s);
        EXPECT_EQ(s.Flush(), BE_ERR_SUCCESSFUL);
        Append(path, s);
        EXPECT_EQ(Lib().closeStream(s.handle), BE_ERR_SUCCESSFUL);
        return s.handle;
    };
    const std::string path = dir / "s.mp3";

    // beWriteVBRHeader tags the stream this thread closed last, once.
    EXPECT_EQ(Lib().writeVBRHeader(path.c_str()), BE_ERR_INVALID_HANDLE) << "nothing closed yet";
    HBE_STREAM h = finished(path);
    EXPECT_EQ(Lib().writeVBRHeader(path.c_str()), BE_ERR_SUCCESSFUL);
    EXPECT_EQ(DecodeMp3(path).Frames(), 1152);
    // The path-based call used up the stream: neither a second path-based call nor tagging it by
    // handle works.
    EXPECT_EQ(Lib().writeVBRHeader(path.c_str()), BE_ERR_INVALID_HANDLE);
    EXPECT_EQ(Lib().writeInfoTag(h, path.c_str()), BE_ERR_INVALID_HANDLE);

    // A missing file, and a file the stream did not write: an error, the file untouched,
    // and the stream released all the same.
    h = finished(path);
    // A missing file is refused and not created. Afterwards, even the right file is refused for
    // that handle.
    EXPECT_EQ(Lib().writeInfoTag(h, (dir / "missing.mp3").c_str()), BE_ERR_INVALID_HANDLE);
    EXPECT_FALSE(std::filesystem::exists(dir / "missing.mp3"));
    EXPECT_EQ(Lib().writeInfoTag(h, path.c_str()), BE_ERR_INVALID_HANDLE);
    h = finished(path);
    const std::string text(2000, 'x');
    WriteTextFile(dir / "text.mp3", text);
    // 2000 'x' bytes are not MP3 data: the call returns a format error and leaves the file
    // unchanged.
    EXPECT_EQ(Lib().writeInfoTag(h, (dir / "text.mp3").c_str()), BE_ERR_INVALID_FORMAT);
    EXPECT_EQ(ReadFileBytes(dir / "text.mp3"), text);
    EXPECT_EQ(Lib().writeInfoTag(h, nullptr), BE_ERR_INVALID_HANDLE);

    // Streams never tagged are kept only for a while: the oldest of many is dropped.
    std::vector<HBE_STREAM> handles;
    // Seventy streams are closed and never tagged. The first is no longer held, while the last can
    // still be tagged.
    for (int i = 0; i < 70; ++i) handles.push_back(finished(path));
    EXPECT_EQ(Lib().writeInfoTag(handles.front(), path.c_str()), BE_ERR_INVALID_HANDLE);
    EXPECT_EQ(Lib().writeInfoTag(handles.back(), path.c_str()), BE_ERR_SUCCESSFUL);

    // Without bWriteVBRHeader there is nothing to write: the file stays as it was.
    BE_CONFIG config = EngineConfig(44100, 2, 128);
    config.format.LHV1.bWriteVBRHeader = 0;
    Stream s(config);
    const std::string plain = dir / "plain.mp3";
    EXPECT_EQ(s.Encode(s.PerChannel()), BE_ERR_SUCCESSFUL);
    Append(plain, s);
    EXPECT_EQ(s.Flush(), BE_ERR_SUCCESSFUL);
    Append(plain, s);
    EXPECT_EQ(Lib().closeStream(s.handle), BE_ERR_SUCCESSFUL);
    const std::string before = ReadFileBytes(plain);
    // With the flag off, the tag call succeeds but writes nothing.
    EXPECT_EQ(Lib().writeInfoTag(s.handle, plain.c_str()), BE_ERR_SUCCESSFUL);
    EXPECT_EQ(ReadFileBytes(plain), before);
}

TEST(LameEncTest, StreamsOnSeparateThreadsMatchSerialEncoding) {
    TempDir dir;
    const int kThreads = 4;
    std::vector<Audio> sources;
    for (int i = 0; i < kThreads; ++i)
        sources.push_back(Synthesise({.waveform = Waveform::Music, .rate = i % 2 ? 22050 : 44100,
                                      .channels = 2 - i % 2, .seconds = 3, .seed = std::uint32_t(i + 1)}));
    // Each source is first encoded alone, which gives the expected bytes.
    for (int i = 0; i < kThreads; ++i) EncodeMp3(sources[size_t(i)], dir / ("serial" + std::to_string(i) + ".mp3"));
    std::vector<std::thread> threads;
    std::vector<std::string> errors(kThreads);
    for (int i = 0; i < kThreads; ++i)
        threads.emplace_back([&, i] {
            // An exception escaping a thread would end the process, so it is caught and stored.
            // Each thread writes only its own slot.
            try {
                EncodeMp3(sources[size_t(i)], dir / ("parallel" + std::to_string(i) + ".mp3"));
            } catch (const std::exception& e) {
                errors[size_t(i)] = e.what();
            }
        });
    for (auto& t : threads) t.join();
    for (int i = 0; i < kThreads; ++i) {
        EXPECT_EQ(errors[size_t(i)], "");
        // Byte-identical output shows that streams running side by side do not disturb one
        // another.
        EXPECT_EQ(ReadFileBytes(dir / ("parallel" + std::to_string(i) + ".mp3")),
                  ReadFileBytes(dir / ("serial" + std::to_string(i) + ".mp3")))
            << "stream " << i;
    }
}

}  // namespace
}  // namespace snipwell::test
