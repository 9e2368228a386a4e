/*
 * Exercises the encoder stage: WriteSections takes interleaved samples out of a task's
 * SampleBuffer and writes them into numbered section files through an encoder library chosen per
 * scope. Here that library is a fake that stores raw samples and can log its calls or fail on
 * request through environment variables. The fixture builds tasks whose source and output formats
 * match, feeds them a known pattern and compares each file with the pattern at its offset, so any
 * lost, doubled or shifted sample shows. g_Settings is saved before each test and restored after
 * the run is closed. SectionWriter, SectionBudget and failure handling are also checked on their
 * own.
 */
#include "engine/encoder_stage.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <thread>

#include "engine/encoder_library.h"
#include "engine/headless_host.h"
#include "platform/file_system.h"
#include "engine_test_support.h"
#include "settings/settings.h"
#include "test_support/temp_dir.h"

namespace snipwell {
namespace {

using test::BinFile;
using test::HasLog;
using test::ReadLines;
using test::ReadRawSamples;
using test::ScopedEncoderLibrary;
using test::TempDir;
using Kind = HeadlessHost::Event::Kind;

// Each value depends only on its index, so a section can be checked from its offset alone. The
// range is -2^23 to 2^23 - 256; for example i = 0 gives -8388608 and i = 1 gives 7919 x 256 -
// 8388608 = -6361344.
std::int32_t Pattern(std::uint64_t i) {
    // Multiples of 256 within +-2^23: exact as floats on the 16-bit scale.
    return static_cast<std::int32_t>((i * 7919) % 65536) * 256 - (1 << 23);
}

// Members are built in declaration order, so host exists before run takes a reference to it, and
// the fake library is selected before any task is encoded.
class EncoderStageTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Settings are global: the copy undoes whatever a test changes, and Length = 1 gives the
        // one-second sections the cases below count on.
        m_saved = g_Settings;
        g_Settings.Length = 1;
        g_Settings.LameBits = 11;
        run.Open();
    }
    void TearDown() override {
        // The run is closed while the test's settings still hold; only then are they restored.
        run.Close();
        g_Settings = m_saved;
    }

    CConversionTask Task(std::int32_t rate, std::int32_t channels, std::uint64_t outSamples,
                         std::int32_t sectionSamples = 0) {
        CConversionTask task;
        task.m_strSource = dir / "song.mp3";
        task.m_strDest = dir / "out/song.mp3";
        std::filesystem::create_directories(dir.path() / "out");
        // Equal source and output formats mean no resampling, so output sample n is input sample
        // n.
        task.m_nSrcRate = task.m_nOutRate = rate;
        task.m_nSrcChannels = task.m_nOutChannels = channels;
        task.m_nOutSamples = outSamples;
        task.m_nSectionSamples = sectionSamples;
        task.m_pEncoderInput = &input;
        // The run's total grows with every Task call in a test; a second task adds to it rather
        // than replacing it.
        run.m_nTotalSamples += outSamples;
        return task;
    }

    void Feed(std::uint64_t from, std::uint64_t count) {
        std::vector<std::int32_t> samples(count);
        for (std::uint64_t i = 0; i < count; ++i) samples[i] = Pattern(from + i);
        // An ASSERT inside a helper only ends the helper, so the calling test goes on and fails
        // later on the file contents.
        ASSERT_EQ(input.Write(samples.data(), static_cast<std::uint32_t>(count)), count);
    }

    void ExpectSection(const std::string& path, std::uint64_t from, std::uint64_t count) {
        const auto samples = ReadRawSamples(path);
        // Mismatches are counted rather than asserted one by one, so a bad file gives one failure
        // message.
        ASSERT_EQ(samples.size(), count) << path;
        std::uint64_t wrong = 0;
        for (std::uint64_t i = 0; i < count; ++i) wrong += samples[i] != Pattern(from + i);
        EXPECT_EQ(wrong, 0u) << path;
    }

    // The two spaces before Section are part of the name the stage gives its files.
    std::string Section(int n) { return dir / ("out/song  Section " + std::to_string(n) + ".mp3"); }

    // line is prefix + the path of a temporary file in the output folder.
    bool IsTemporaryIn(const std::string& line, const std::string& prefix) {
        // rfind from position 0 matches only at the start of the line.
        if (line.rfind(prefix, 0) != 0) return false;
        const std::filesystem::path file(line.substr(prefix.size()));
        // Both sides are normalised so that a trailing separator or a dot segment does not make
        // the same folder compare unequal.
        return file.parent_path().lexically_normal() == std::filesystem::path(dir / "out").lexically_normal() &&
               IsTemporaryFileName(file.filename().string());
    }

    // The names in a folder that are temporary files of ours.
    static std::vector<std::string> Temporaries(const std::filesystem::path& folder) {
        std::vector<std::string> names;
        // Finished sections and marker files are passed over; only temporary names are collected.
        for (const auto& e : std::filesystem::directory_iterator(folder))
            if (IsTemporaryFileName(e.path().filename().string())) names.push_back(e.path().filename().string());
        return names;
    }

    TempDir dir;
    HeadlessHost host;
    RunState run{host};
    SampleBuffer input{kSampleBufferSlots};
    ScopedEncoderLibrary library{"lame_enc_fake.so"};

private:
    Settings m_saved;
};

TEST_F(EncoderStageTest, SectionsHoldEverySampleOnceWithTheFinalPartialChunk) {
    // 1 s sections; the chunk is 1152 frames at 32 kHz and up, 576 below.
    const struct {
        std::int32_t rate, channels;
        std::uint64_t total;
        std::vector<std::uint64_t> sections;
    } cases[] = {
        {44100, 2, 250'000, {88'200, 88'200, 73'600}},  // 88200 = 38 chunks + 648
        {22050, 1, 50'000, {22'050, 22'050, 5'900}},
        {48000, 2, 96'002, {96'000, 2}},                 // a last section of one frame
        {8000, 1, 16'000, {8'000, 8'000}},               // an exact multiple: no third file
        {44100, 2, 1'000, {1'000}},                      // less than one chunk in all
    };
    // The out folder and the buffer are cleared per case, so files and samples left by an earlier
    // case cannot count. Task then recreates the folder.
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.rate) + "/" + std::to_string(c.channels));
        host.Clear();
        input.Reset();
        std::filesystem::remove_all(dir.path() / "out");
        CConversionTask task = Task(c.rate, c.channels, c.total);
        Feed(0, c.total);
        WriteSections(run, task);

        // A clean finish leaves the run running and the task's encoding flag back at 0.
        EXPECT_TRUE(run.Running());
        EXPECT_EQ(task.m_bEncoding.load(), 0);
        std::uint64_t from = 0;
        std::vector<std::string> expectedPaths;
        for (std::size_t n = 0; n < c.sections.size(); ++n) {
            ExpectSection(Section(static_cast<int>(n + 1)), from, c.sections[n]);
            expectedPaths.push_back(Section(static_cast<int>(n + 1)));
            from += c.sections[n];
        }
        // Counting every entry in the folder also proves that no temporary file is left beside the
        // sections.
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path() / "out"),
                                std::filesystem::directory_iterator()),
                  static_cast<long>(c.sections.size()));
        // One Destination event per section, in section order.
        EXPECT_EQ(test::Texts(host, Kind::Destination), expectedPaths);
        EXPECT_EQ(input.Available(), 0u);
    }
}

TEST_F(EncoderStageTest, ProgressCountsEverySampleAndEndsEachSectionWithASentUpdate) {
    CConversionTask task = Task(44100, 2, 200'000);
    Feed(0, 200'000);
    WriteSections(run, task);
    EXPECT_EQ(run.m_nTaskDoneSamples.load(), 200'000u);
    EXPECT_EQ(run.m_nDoneSamples.load(), 200'000u);
    // Seconds are samples over rate x channels: 200000 / 88200 ≈ 2.268 s.
    EXPECT_NEAR(run.m_fTaskDoneSeconds.load(), 200'000 / 88'200.0, 1e-4);
    EXPECT_NEAR(run.m_fDoneSeconds.load(), 200'000 / 88'200.0, 1e-4);

    std::vector<float> sent;
    // Only progress messages delivered by sending, not posting, are collected, and there must be
    // exactly one per section.
    for (const auto& e : host.Events()) {
        if (e.kind == Kind::Message && e.message.id == WM_CUT_PROGRESS && e.sent)
            sent.push_back(e.message.current);
    }
    ASSERT_EQ(sent.size(), 3u);  // one per section: 88200, 88200, 23600
    // current is a percentage of the run's total: 88200 / 200000 = 44.1 %, 176400 / 200000 = 88.2
    // %, then 100 %.
    EXPECT_NEAR(sent[0], 44.1f, 1e-3);
    EXPECT_NEAR(sent[1], 88.2f, 1e-3);
    EXPECT_NEAR(sent[2], 100.0f, 1e-3);
}

TEST_F(EncoderStageTest, NoEmptySectionWhenTheProducerEndsOnASectionBoundary) {
    // The decoder is still running when the second section fills up, then delivers nothing.
    CConversionTask task = Task(8000, 1, 16'000);
    // While this flag is set, an empty buffer does not by itself tell the stage that input has
    // ended.
    task.m_bDecoding = 1;
    std::thread producer([&] {
        Feed(0, 10'000);
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        Feed(10'000, 6'000);
        // The flag is cleared well after the last sample, so the stage waits at the boundary after
        // section 2 with the decoder still marked running. It must not open a third section for
        // nothing.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        task.m_bDecoding = 0;
    });
    WriteSections(run, task);
    producer.join();
    ExpectSection(Section(1), 0, 8'000);
    ExpectSection(Section(2), 8'000, 8'000);
    EXPECT_FALSE(std::filesystem::exists(Section(3)));
    EXPECT_EQ(test::Texts(host, Kind::Destination).size(), 2u);
    EXPECT_TRUE(run.Running());
}

TEST_F(EncoderStageTest, NothingToEncodeWritesNoFile) {
    CConversionTask task = Task(44100, 2, 0);
    WriteSections(run, task);
    EXPECT_FALSE(std::filesystem::exists(Section(1)));
    EXPECT_TRUE(test::Texts(host, Kind::Destination).empty());
    EXPECT_TRUE(run.Running());
}

TEST_F(EncoderStageTest, SectionTaskWritesExactlyItsPlannedSamples) {
    // The decoder delivers up to a block past the section: the surplus stays in the buffer.
    CConversionTask task = Task(44100, 2, 100'000, 100'000);
    // 104608 = 100000 + 4608; a section task stops at its own count and leaves the rest unread.
    Feed(0, 104'608);
    WriteSections(run, task);
    ExpectSection(Section(1), 0, 100'000);
    EXPECT_FALSE(std::filesystem::exists(Section(2)));
    EXPECT_EQ(input.Available(), 4'608u);
}

TEST_F(EncoderStageTest, ExistingSectionFileIsKeptAndANewNameUsed) {
    // The file already there is left untouched, and the section moves to the next free name, with
    // " (2)" added.
    dir.Write("out/song  Section 1.mp3", "keep me");
    CConversionTask task = Task(44100, 2, 5'000);
    Feed(0, 5'000);
    WriteSections(run, task);
    EXPECT_EQ(dir.Read("out/song  Section 1.mp3"), "keep me");
    ExpectSection(dir / "out/song  Section 1 (2).mp3", 0, 5'000);
}

TEST_F(EncoderStageTest, ConfiguresTheEncoderAndWritesTheHeaderFrameAfterClosing) {
    const std::string log = dir / "calls.log";
    // The fake library appends one line per call to the file named by FAKE_LAME_LOG.
    test::ScopedEnv env("FAKE_LAME_LOG", log);
    // 13 shows up as bitrate=192 in the first init line below.
    g_Settings.LameBits = 13;
    CConversionTask stereo = Task(44100, 2, 3'000);
    Feed(0, 3'000);
    WriteSections(run, stereo);
    g_Settings.LameBits = 99;  // out of range: the default 128 kbit/s
    // Removing the folder frees Section 1's name for the mono task, which would otherwise be named
    // with " (2)".
    std::filesystem::remove_all(dir.path() / "out");
    CConversionTask mono = Task(22050, 1, 3'000);
    Feed(0, 3'000);
    WriteSections(run, mono);

    const auto calls = ReadLines(log);
    // Each task writes three lines (init, close, infotag); the mono task's infotag line is not
    // checked.
    ASSERT_EQ(calls.size(), 6u);
    EXPECT_EQ(calls[0], "init rate=44100 mode=0 bitrate=192 quality=F50A nores=1 vbrheader=1 "
                        "preset=-1 mpeg=1");
    EXPECT_EQ(calls[1], "close calls=2");  // 2304 + 696 samples
    // Written into the section while it still has its temporary name.
    EXPECT_TRUE(IsTemporaryIn(calls[2], "infotag closed=1 ")) << calls[2];
    EXPECT_EQ(calls[3], "init rate=22050 mode=3 bitrate=128 quality=F50A nores=1 vbrheader=1 "
                        "preset=-1 mpeg=1");
    EXPECT_EQ(calls[4], "close calls=6");  // 5 x 576 + 120
}

TEST_F(EncoderStageTest, LibraryWithoutInfoTagWritesTheVbrHeader) {
    // This scope's library replaces the fixture's. Lacking an info tag, it gets a vbrheader call
    // instead, still written while the section has its temporary name.
    ScopedEncoderLibrary old("lame_enc_fake_vbr.so");
    const std::string log = dir / "calls.log";
    test::ScopedEnv env("FAKE_LAME_LOG", log);
    CConversionTask task = Task(44100, 2, 3'000);
    Feed(0, 3'000);
    WriteSections(run, task);
    const auto calls = ReadLines(log);
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_TRUE(IsTemporaryIn(calls[2], "vbrheader ")) << calls[2];
    ExpectSection(Section(1), 0, 3'000);
}

TEST_F(EncoderStageTest, SectionBudgetDoesNotWrap) {
    CConversionTask task = Task(44100, 2, 0);
    // 60 s x 44100 Hz x 2 channels = 5292000 samples.
    EXPECT_EQ(SectionBudget(task, 60), 5'292'000u);
    // 86400 x 88200 = 7620480000, above 2^32 = 4294967296.
    EXPECT_EQ(SectionBudget(task, 86400), 7'620'480'000u);  // beyond 32 bits
    EXPECT_EQ(SectionBudget(task, 0), 88'200u);              // at least one second
    EXPECT_EQ(SectionBudget(task, -5), 88'200u);
    // With a section count set, the budget is the task's whole output whatever the section length:
    // 5000000000 even at 60 s.
    task.m_nSectionSamples = 10;
    task.m_nOutSamples = 5'000'000'000u;
    EXPECT_EQ(SectionBudget(task, 60), 5'000'000'000u);
}

TEST_F(EncoderStageTest, PauseHoldsTheStageUntilResumed) {
    CConversionTask task = Task(44100, 2, 50'000);
    Feed(0, 50'000);
    // Paused before the stage starts, so it must wait before taking a single sample.
    run.m_bPaused = 1;
    std::thread encoder([&] { WriteSections(run, task); });
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    // After 300 ms nothing has left the buffer, no sample is counted and no progress message
    // exists.
    EXPECT_EQ(input.Available(), 50'000u);
    EXPECT_EQ(run.m_nDoneSamples.load(), 0u);
    for (const auto& e : host.Events()) EXPECT_NE(e.message.id, WM_CUT_PROGRESS);
    run.m_bPaused = 0;
    encoder.join();
    ExpectSection(Section(1), 0, 50'000);
}

TEST_F(EncoderStageTest, CancelBeforeTheFirstSampleLeavesNoFile) {
    // Paused as the section opens, then cancelled: nothing reached the file.
    CConversionTask task = Task(44100, 2, 50'000);
    Feed(0, 50'000);
    run.m_bPaused = 1;
    std::thread encoder([&] { WriteSections(run, task); });
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
    // The section is already open and announced as the destination while the stage is paused.
    EXPECT_EQ(test::Texts(host, Kind::Destination), std::vector<std::string>{Section(1)});
    // Stop must end the paused stage, or the join below would wait for ever.
    run.Stop();
    encoder.join();
    // The opened section got no samples, so no file is kept under its name.
    EXPECT_FALSE(std::filesystem::exists(Section(1)));
}

// The section writer: a section carries its name only once it is whole, and never takes a
// name that something else holds by then.
TEST_F(EncoderStageTest, ASectionTakesItsNameOnlyWhenWholeAndNeverAnotherFile) {
    // No output samples: SectionWriter is driven directly here, and WriteSections does not run.
    CConversionTask task = Task(44100, 2, 0);
    std::vector<std::int32_t> samples(6'000);
    for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = Pattern(i);

    // Two writers of the same section at once (two runs of same-named sources into one
    // folder): both are kept, the one finished second under the next free name.
    {
        // Both writers open the same section number of the same task, as two runs of like-named
        // sources would.
        SectionWriter first(run, task), second(run, task);
        ASSERT_TRUE(first.Open(1));
        ASSERT_TRUE(second.Open(1));
        ASSERT_TRUE(first.Write(samples.data(), 3'000));
        ASSERT_TRUE(second.Write(samples.data() + 3'000, 3'000));
        // Not whole yet: no file carries the section's name.
        EXPECT_FALSE(std::filesystem::exists(Section(1)));
        // Until Finish, each writer holds its own temporary file in the out folder.
        EXPECT_EQ(Temporaries(dir / "out").size(), 2u);
        // The order of Finish decides the names: the first to finish takes Section 1, and the
        // later one takes the " (2)" name.
        ASSERT_TRUE(first.Finish());
        ASSERT_TRUE(second.Finish());
        EXPECT_EQ(first.Path(), Section(1));
        EXPECT_EQ(second.Path(), dir / "out/song  Section 1 (2).mp3");
        ExpectSection(Section(1), 0, 3'000);
        ExpectSection(second.Path(), 3'000, 3'000);
        // The destination shown follows the name the section took.
        EXPECT_EQ(test::Texts(host, Kind::Destination).back(), second.Path());
    }
    // A file made under the name while the section was written is left as it is.
    {
        SectionWriter writer(run, task);
        ASSERT_TRUE(writer.Open(2));
        // Made after Open, while the writer still holds only its temporary file.
        dir.Write("out/song  Section 2.mp3", "made meanwhile");
        ASSERT_TRUE(writer.Write(samples.data(), 2'000));
        ASSERT_TRUE(writer.Finish());
        EXPECT_EQ(dir.Read("out/song  Section 2.mp3"), "made meanwhile");
        ExpectSection(dir / "out/song  Section 2 (2).mp3", 0, 2'000);
    }
    // A section dropped unfinished leaves nothing at all.
    {
        SectionWriter writer(run, task);
        ASSERT_TRUE(writer.Open(3));
        ASSERT_TRUE(writer.Write(samples.data(), 2'000));
        // Discard removes the temporary file and gives the section no name.
        writer.Discard();
        EXPECT_FALSE(std::filesystem::exists(Section(3)));
    }
    // After all three cases, no temporary file is left in the folder.
    EXPECT_TRUE(Temporaries(dir / "out").empty());
    EXPECT_TRUE(run.Running());
}

// Failures: each posts its text at LOG_ERROR and stops the run.
struct FailureCase {
    const char* name;
    const char* library;
    const char* envName;
    const char* envValue;
    const char* text;
    const char* box;  // nullptr: no message box
    bool fileLeft;
};

// Makes gtest print a case by its name rather than as raw bytes.
void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }

// Each instance reuses the fixture's settings, buffer and output folder, with one FailureCase as
// its parameter.
class EncoderFailureTest : public EncoderStageTest,
                           public ::testing::WithParamInterface<FailureCase> {};

TEST_P(EncoderFailureTest, PostsItsTextAndStopsTheRun) {
    const FailureCase& c = GetParam();
    // The case's library replaces the fixture's for this test. Cases that need no variable set
    // UNUSED_VAR instead.
    ScopedEncoderLibrary library(c.library);
    test::ScopedEnv env(c.envName, c.envValue);
    CConversionTask task = Task(44100, 2, 10'000);
    Feed(0, 10'000);
    WriteSections(run, task);
    EXPECT_FALSE(run.Running());
    // If the text is missing, the whole log is printed to show what was said instead.
    EXPECT_TRUE(HasLog(host, c.text, LOG_ERROR)) << ::testing::PrintToString(test::LogTexts(host));
    const auto boxes = test::Texts(host, Kind::Box);
    if (c.box) {
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0], c.box);
        // Every box must carry the error icon.
        for (const auto& e : host.Events()) {
            if (e.kind == Kind::Box) {
                EXPECT_EQ(e.icon, MessageIcon::Error);
            }
        }
    } else {
        EXPECT_TRUE(boxes.empty());
    }
    EXPECT_EQ(std::filesystem::exists(Section(1)), c.fileLeft);
    // The encoding flag is cleared after a failure as well as after success.
    EXPECT_EQ(task.m_bEncoding.load(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Failures, EncoderFailureTest,
    ::testing::Values(
        FailureCase{"MissingLibrary", "no_such_lame_enc.so", "UNUSED_VAR", "", "Error loading lame_enc.dll",
                    "Error Loading Lame_enc.dll", false},
        FailureCase{"NoEntryPoints", "lame_enc_noentry.so", "UNUSED_VAR", "",
                    "Unable to get LAME interfaces", "Unable to Get LAME Interfaces", false},
        FailureCase{"InitRefused", "lame_enc_fake.so", "FAKE_LAME_INIT_ERROR", "5",
                    "Error opening encoding stream (5)", nullptr, false},
        // A section whose encoding failed midway is broken: it is removed.
        FailureCase{"ChunkRefused", "lame_enc_fake.so", "FAKE_LAME_CHUNK_ERROR", "2",
                    "beEncodeChunk() failed (7)", nullptr, false},
        FailureCase{"FlushRefused", "lame_enc_fake.so", "FAKE_LAME_DEINIT_ERROR", "9",
                    "beExitStream failed (9)", nullptr, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(EncoderStageTest, FileThatCannotBeCreated) {
    // A file name longer than the file system allows: said before anything is encoded.
    CConversionTask task = Task(44100, 2, 10'000);
    // The section's name adds "  Section 1" to the 250 x's, and that longer path is the one the
    // error names.
    task.m_strDest = dir / ("out/" + std::string(250, 'x') + ".mp3");
    Feed(0, 10'000);
    WriteSections(run, task);
    EXPECT_FALSE(run.Running());
    const std::string path = dir / ("out/" + std::string(250, 'x') + "  Section 1.mp3");
#ifdef _WIN32
    // The system's own words for it, whatever the language.
    const auto log = test::LogTexts(host);
    EXPECT_TRUE(std::any_of(log.begin(), log.end(), [&](const std::string& line) {
        const std::string start = "Error creating file " + path + ": ";
        return line.rfind(start, 0) == 0 && line.size() > start.size();
    })) << ::testing::PrintToString(log);
#else
    EXPECT_TRUE(HasLog(host, "Error creating file " + path + ": File name too long", LOG_ERROR))
        << ::testing::PrintToString(test::LogTexts(host));
#endif
    // Nothing was taken from the buffer, so the file is created before any sample is read.
    EXPECT_EQ(input.Available(), 10'000u);
    // A failed creation leaves no temporary file behind either.
    EXPECT_TRUE(Temporaries(dir / "out").empty());
}

// Runs in a copy of this executable limited to 64 KiB per file (see the test below).
TEST_F(EncoderStageTest, LimitedChild) {
    // The parent passes its folder through SNIPWELL_CHILD_DIR; without it, an ordinary run skips
    // this test.
    const char* childDir = std::getenv("SNIPWELL_CHILD_DIR");
    if (childDir == nullptr) GTEST_SKIP() << "runs only inside FullDiskIsAnError";
    CConversionTask task = Task(44100, 2, 100'000);
    task.m_strDest = std::string(childDir) + "/song.mp3";
    // 400000 bytes is far past the 64 KiB limit, so the write fails midway.
    Feed(0, 100'000);  // 400 000 bytes of raw floats
    WriteSections(run, task);
    EXPECT_FALSE(run.Running());
    EXPECT_TRUE(HasLog(host, "Output file write error: File too large", LOG_ERROR))
        << ::testing::PrintToString(test::LogTexts(host));
    // The parent sees only the exit code and the marker, so a failed expectation must turn into a
    // nonzero exit.
    if (::testing::Test::HasFailure()) std::exit(3);
    // The marker shows the child got this far; a skipped test would also exit with 0 but leave no
    // marker.
    std::ofstream(std::string(childDir) + "/child-ran");
}

TEST_F(EncoderStageTest, FullDiskIsAnErrorAndLeavesNoBrokenSection) {
#ifdef _WIN32
    GTEST_SKIP() << "a per-file size limit is a POSIX resource limit";
#endif
    // The disk fills up midway, or is full from the start (the file would stay empty).
    for (const std::uint64_t limit : {65536u, 0u}) {
        SCOPED_TRACE(limit);
        // The child must exit with 0 and leave its marker, and neither the section nor any
        // temporary file may remain.
        EXPECT_EQ(test::RunLimitedChild("EncoderStageTest.LimitedChild", dir.path().string(), limit), 0);
        EXPECT_TRUE(std::filesystem::exists(dir.path() / "child-ran"));
        EXPECT_FALSE(std::filesystem::exists(dir.path() / "song  Section 1.mp3"));
        EXPECT_TRUE(Temporaries(dir.path()).empty());
        // The marker is removed so the next limit's child has to write its own.
        std::filesystem::remove(dir.path() / "child-ran");
    }
}

}  // namespace
}  // namespace snipwell
