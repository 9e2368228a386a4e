#include "engine/mp3_probe.h"

#include <gtest/gtest.h>
#include <mpg123.h>
#ifdef _WIN32
#include <windows.h>
#else
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <cstring>
#include <filesystem>
#include <stdexcept>

#include "test_support/mp3_fixture.h"
#include "test_support/temp_dir.h"

namespace snipwell {
namespace {

using test::Audio;
using test::DecodeMp3;
using test::TempDir;
using test::Waveform;

class Mp3ProbeTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(mpg123_init(), MPG123_OK);
        int error = 0;
        m_decoder = mpg123_new(nullptr, &error);
        ASSERT_NE(m_decoder, nullptr);
    }
    void TearDown() override { mpg123_delete(m_decoder); }

    // Probes as the list does; returns the message.
    std::string Probe(const std::string& path, FileRecord& record) { return ProbeFile(m_decoder, path, record); }

    mpg123_handle* m_decoder = nullptr;
    TempDir m_dir;
};

TEST_F(Mp3ProbeTest, ReportsFormatAndTheLengthTheDecoderDelivers) {
    const struct {
        const char* name;
        int rate, channels;
        double seconds;
    } cases[] = {
        {"stereo.mp3", 44100, 2, 2.5},
        {"mono.mp3", 22050, 1, 2.0},
        {"48k.mp3", 48000, 2, 1.5},
        {"short.mp3", 8000, 1, 0.4},  // under a second: valid all the same
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = m_dir / c.name;
        const Audio source = test::MakeMp3(path, {.waveform = Waveform::Music, .rate = c.rate, .channels = c.channels,
                                                  .seconds = c.seconds});
        FileRecord record;
        EXPECT_EQ(Probe(path, record), "");
        EXPECT_EQ(record.invalid, 0);
        EXPECT_EQ(record.rate, c.rate);
        EXPECT_EQ(record.channels, std::uint32_t(c.channels));
        EXPECT_EQ(record.samples, std::int64_t(source.samples.size())) << "exactly what was encoded";
        EXPECT_NEAR(record.seconds, c.seconds, 1e-4);
    }
}

TEST_F(Mp3ProbeTest, CountsFramesWhereNoHeaderTellsTheLength) {
    // A VBR file without an Info header: the library's own length would be a guess from the
    // file size. The probe must agree with what decoding delivers.
    if (!test::kReferenceTools) GTEST_SKIP() << "needs the lame tool";
    const Audio source = test::Synthesise({.waveform = Waveform::Music, .rate = 44100, .channels = 2, .seconds = 6});
    const std::string vbr = m_dir / "vbr.mp3";
    test::EncodeWithLameTool(source, vbr, "-V 2 -t");
    ASSERT_FALSE(test::ParseMp3Frames(vbr).front().infoTag);
    FileRecord record;
    EXPECT_EQ(Probe(vbr, record), "");
    EXPECT_EQ(record.invalid, 0);
    const Audio decoded = DecodeMp3(vbr);
    EXPECT_EQ(record.samples, std::int64_t(decoded.samples.size()));
    EXPECT_NEAR(record.seconds, decoded.Seconds(), 1e-9);

    // A file whose Info header states its length is taken at its word, not scanned: a tagged
    // file cut short still reports the length its header promises.
    const std::string tagged = m_dir / "tagged.mp3";
    test::EncodeMp3(source, tagged);
    const std::string truncated = m_dir / "truncated.mp3";
    test::WriteTruncatedMp3(tagged, truncated, 0.5);
    FileRecord cut;
    EXPECT_EQ(Probe(truncated, cut), "");
    EXPECT_EQ(cut.samples, std::int64_t(source.samples.size()));
}

TEST_F(Mp3ProbeTest, MarksFilesItCannotReadInvalid) {
    const std::string text = m_dir / "notes.mp3";
    test::WriteTextFile(text);
    FileRecord record;
    const std::string message = Probe(text, record);
    EXPECT_EQ(record.invalid, 1);
    EXPECT_EQ(message, "Not an MP3 file: no MPEG audio frames found.");
    EXPECT_EQ(record.seconds, 0.0);
    EXPECT_THROW(DecodeMp3(text), std::runtime_error) << "the tests' decoder agrees";

    // Files that cannot be opened: invalid, and no message. A pipe must not hang the probe.
    std::filesystem::create_directory(m_dir / "folder.mp3");
#ifdef _WIN32
    const char* const names[] = {"missing.mp3", "folder.mp3"};  // no named pipes in folders
#else
    ASSERT_EQ(::mkfifo((m_dir / "pipe.mp3").c_str(), 0600), 0);
    const char* const names[] = {"missing.mp3", "folder.mp3", "pipe.mp3"};
#endif
    for (const char* name : names) {
        FileRecord r;
        EXPECT_EQ(Probe(m_dir / name, r), "") << name;
        EXPECT_EQ(r.invalid, 1) << name;
        EXPECT_EQ(r.seconds, 0.0) << name;
    }

    // The handle is closed after every file: a good file after the bad ones probes as usual,
    // and a record probed again loses the figures of the earlier probe.
    const std::string good = m_dir / "good.mp3";
    test::MakeMp3(good, {.rate = 44100, .channels = 2, .seconds = 1});
    FileRecord reused;
    EXPECT_EQ(Probe(good, reused), "");
    EXPECT_EQ(reused.samples, 2 * 44100);
    EXPECT_NE(ProbeMp3(m_decoder, text, reused), "");
    EXPECT_EQ(reused.samples, 0);
    EXPECT_EQ(reused.rate, 0);
    EXPECT_EQ(reused.channels, 0u);
}

// Files made from an MP3's bytes: wrapped, prefixed, or replaced by something else.
namespace wrap {

std::string Le(std::uint32_t value, int bytes) {
    std::string out;
    for (int i = 0; i < bytes; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
    return out;
}

std::string RandomBytes(std::size_t count, std::uint32_t seed) {
    std::string out(count, '\0');
    for (char& c : out) {
        seed = seed * 1664525u + 1013904223u;
        c = static_cast<char>(seed >> 24);
    }
    return out;
}

// The MP3 inside a RIFF/WAVE file whose "fmt " chunk names MPEG layer 3 (tag 0x55).
std::string InRiff(const std::string& mp3, int rate, int channels) {
    std::string fmt = Le(0x55, 2) + Le(channels, 2) + Le(rate, 4) + Le(16000, 4) + Le(1, 2) + Le(0, 2) +
                      Le(12, 2) + Le(1, 2) + Le(2, 4) + Le(417, 2) + Le(1, 2) + Le(1393, 2);
    std::string body = "WAVEfmt " + Le(std::uint32_t(fmt.size()), 4) + fmt + "fact" + Le(4, 4) + Le(0, 4) +
                       "data" + Le(std::uint32_t(mp3.size()), 4) + mp3;
    if (mp3.size() % 2) body += '\0';
    return "RIFF" + Le(std::uint32_t(body.size()), 4) + body;
}

// An ID3v2.3 tag of about `size` bytes (one large comment frame) in front of the MP3.
std::string WithBigTag(const std::string& mp3, std::uint32_t size) {
    const std::string payload = std::string(1, '\0') + "eng" + std::string(1, '\0') + std::string(size, 'x');
    const auto n = std::uint32_t(payload.size());
    const std::string frame = "COMM" + std::string{char(n >> 24), char(n >> 16), char(n >> 8), char(n)} +
                              std::string(2, '\0') + payload;
    const auto t = std::uint32_t(frame.size());
    const std::string syncsafe{char((t >> 21) & 0x7F), char((t >> 14) & 0x7F), char((t >> 7) & 0x7F), char(t & 0x7F)};
    return "ID3" + std::string{3, 0, 0} + syncsafe + frame + mp3;
}

}  // namespace wrap

TEST_F(Mp3ProbeTest, TellsMpegAudioFromWhatIsNot) {
    const std::string mp3Path = m_dir / "source.mp3";
    const Audio source = test::MakeMp3(mp3Path, {.waveform = Waveform::Music, .rate = 44100, .channels = 2,
                                                  .seconds = 3});
    const std::string mp3 = test::ReadFileBytes(mp3Path);
    test::WriteWav(test::Synthesise({.waveform = Waveform::Music, .rate = 44100, .channels = 2, .seconds = 4}),
                   m_dir / "pcm.mp3");
    test::WriteWav(test::Synthesise({.waveform = Waveform::Noise, .rate = 22050, .channels = 1, .seconds = 4}),
                   m_dir / "noise.mp3");
    const struct {
        const char* name;
        std::string bytes;  // empty: written above
        const char* message;  // "" for MPEG audio
    } cases[] = {
        {"pcm.mp3", "", "Not an MP3 file: a WAVE file of audio format 0x0001."},
        {"noise.mp3", "", "Not an MP3 file: a WAVE file of audio format 0x0001."},
        // The same PCM without its RIFF header: only the frames tell.
        {"raw-pcm.mp3", test::ReadFileBytes(m_dir / "pcm.mp3").substr(44), "Not an MP3 file: no MPEG audio frames found."},
        {"random.mp3", wrap::RandomBytes(300000, 7), "Not an MP3 file: no MPEG audio frames found."},
        {"riff.mp3", wrap::InRiff(mp3, 44100, 2), ""},
        {"junk-first.mp3", wrap::RandomBytes(20000, 3) + mp3, ""},
        {"big-tag.mp3", wrap::WithBigTag(mp3, 400000), ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = m_dir / c.name;
        if (!c.bytes.empty()) m_dir.Write(c.name, c.bytes);
        FileRecord record;
        const std::string message = Probe(path, record);
        EXPECT_EQ(message.substr(0, std::strlen(c.message)), c.message);
        if (*c.message != '\0') {
            EXPECT_EQ(record.invalid, 1);
            continue;
        }
        EXPECT_EQ(record.invalid, 0);
        EXPECT_EQ(record.rate, 44100);
        EXPECT_NEAR(record.seconds, source.Seconds(), 0.06);
    }
}

TEST_F(Mp3ProbeTest, WithoutHandleEveryFileIsInvalidWithTheMessage) {
    const std::string good = m_dir / "good.mp3";
    test::MakeMp3(good, {.rate = 44100, .channels = 2, .seconds = 0.5});
    FileRecord record;
    EXPECT_EQ(ProbeFile(nullptr, good, record).rfind("Trouble with mpg123: ", 0), 0u);
    EXPECT_EQ(record.invalid, 1);
}

TEST_F(Mp3ProbeTest, UnreadableFileIsInvalidWithoutMessage) {
    const std::string path = m_dir / "locked.mp3";
    test::MakeMp3(path, {.rate = 44100, .channels = 2, .seconds = 0.5});
    auto probe = [&] {
        FileRecord record;
        const std::string message = Probe(path, record);
        return record.invalid == 1 && message.empty();
    };
#ifdef _WIN32
    // Held open by another program that shares it with no one.
    const HANDLE locked = ::CreateFileW(FsPath(path).c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                                        FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(locked, INVALID_HANDLE_VALUE);
    EXPECT_TRUE(probe());
    ::CloseHandle(locked);
#else
    ASSERT_EQ(::chmod(path.c_str(), 0), 0);
    if (::geteuid() != 0) {
        EXPECT_TRUE(probe());
        return;
    }
    // Root reads whatever the permissions say: probe from a child that has given root up.
    ASSERT_EQ(::chmod(m_dir.path().c_str(), 0755), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(2);
        ::_exit(probe() ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "2: could not give root up; 1: the file was not invalid without message";
#endif
}

}  // namespace
}  // namespace snipwell
