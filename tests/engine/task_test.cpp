#include "engine/task.h"

#include <gtest/gtest.h>

#ifndef _WIN32
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <future>
#include <optional>
#include <thread>

#include "test_support/temp_dir.h"

namespace snipwell {
namespace {

TaskSourceInfo Item(std::int32_t rate, std::int32_t channels, std::uint64_t samples,
                    const std::string& name = "song.mp3") {
    return {"/music/" + name, name, rate, channels, samples};
}

TEST(BuildTaskTest, OutputRateFollowsFreq) {
    const struct {
        std::int32_t freq, srcRate, expected;
    } cases[] = {
        {0, 48000, 44100}, {0, 44100, 44100}, {0, 22050, 22050}, {0, 9000, 11025},
        {0, 7000, 8000},   {0, 8000, 8000},   {0, 12001, 16000}, {0, 96000, 44100},
        {1, 44100, 8000},  {8, 8000, 44100},  {5, 48000, 22050},
        // Values only an edited file can hold: beyond the table counts as automatic.
        {9, 22050, 22050}, {-1, 30000, 32000},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ResolveSampleRate(c.freq, c.srcRate), c.expected)
            << "freq " << c.freq << " src " << c.srcRate;
        EXPECT_EQ(BuildTask(Item(c.srcRate, 2, 1000), 0, c.freq, "/out/", 0, 0).m_nOutRate,
                  c.expected);
    }
}

TEST(BuildTaskTest, OutputChannelsFollowLameChannel) {
    const struct {
        std::int32_t mode, src, expected;
    } cases[] = {
        {0, 1, 1}, {0, 2, 2}, {0, 6, 2}, {0, -1, 2}, {1, 1, 1}, {1, 2, 1},
        {2, 1, 2}, {2, 2, 2}, {3, 1, 2}, {4, 1, 2},  {7, 1, 2},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ResolveChannelCount(c.mode, c.src), c.expected) << c.mode << "/" << c.src;
}

TEST(BuildTaskTest, SectionOfAStereoFile) {
    // 44100 Hz stereo, automatic settings, section from 60 s of length 30 s.
    const std::uint32_t b = 44100 * 2;
    const CConversionTask t = BuildTask(Item(44100, 2, 50'000'000), 0, 0, "/out/", b * 60, b * 30);
    EXPECT_EQ(t.m_strSource, "/music/song.mp3");
    EXPECT_EQ(t.m_strDest, "/out/song.mp3");
    EXPECT_EQ(t.m_nStartSample, 5'292'000u);
    EXPECT_EQ(t.m_nSectionSamples, 2'646'000);
    EXPECT_EQ(t.m_nOutRate, 44100);
    EXPECT_EQ(t.m_nOutChannels, 2);
    EXPECT_DOUBLE_EQ(t.m_dRatio, 1.0);
    EXPECT_EQ(t.m_nOutSamples, 2'646'000u);
    EXPECT_EQ(t.m_bProcess, 1);
    EXPECT_EQ(t.m_bDecoding.load() + t.m_bEncoding.load() + t.m_bProcessing.load(), 0);
}

TEST(BuildTaskTest, SectionOfAHundredHourFileKeepsItsFullPositions) {
    // 99:00:00 to 99:01:00 of a 48 kHz stereo file: far beyond 2^32 samples.
    const std::uint64_t b = 48000 * 2;
    const CConversionTask t =
        BuildTask(Item(48000, 2, 100 * 3600 * b), 0, 0, "/out/", b * 99 * 3600, b * 60);
    EXPECT_EQ(t.m_nStartSample, 34'214'400'000ull);
    EXPECT_EQ(t.m_nSectionSamples, 5'760'000);
    EXPECT_EQ(t.m_nOutRate, 44100);
    EXPECT_EQ(t.m_nOutSamples, 5'292'000u);
}

TEST(BuildTaskTest, PlannedTotals) {
    const struct {
        const char* what;
        TaskSourceInfo item;
        std::int32_t mode, freq;
        std::int32_t section;
        double ratio;
        std::uint64_t expected;
    } cases[] = {
        {"whole file, same format", Item(44100, 2, 13'230'000), 0, 0, 0, 1.0, 13'230'000},
        {"48000 -> 44100 stereo", Item(48000, 2, 960'000), 0, 0, 0, 0.91875, 882'000},
        {"mono -> stereo doubles", Item(22050, 1, 22'050), 2, 0, 0, 2.0, 44'100},
        {"stereo -> mono halves", Item(44100, 2, 88'201), 1, 0, 0, 0.5, 44'100},
        // 1 000 001.9 planned stereo samples: truncated, then made even.
        {"rounding down to whole frames", Item(10000, 2, 1'000'001), 0, 1, 0, 0.8, 800'000},
        // 1 088 437 x 147/160 = 1 000 001.49: truncated to an odd count, then one less.
        {"odd truncated total", Item(48000, 2, 1'088'437), 0, 0, 0, 0.91875, 1'000'000},
        {"section planned from its length", Item(44100, 2, 1), 0, 0, 88'200, 1.0, 88'200},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const CConversionTask t = BuildTask(c.item, c.mode, c.freq, "/out/", 0, c.section);
        EXPECT_DOUBLE_EQ(t.m_dRatio, c.ratio);
        EXPECT_EQ(t.m_nOutSamples, c.expected);
        EXPECT_EQ(t.m_nOutSamples % static_cast<std::uint64_t>(t.m_nOutChannels), 0u);
    }
}

TEST(BuildTaskTest, DestinationNames) {
    const struct {
        const char* name;
        const char* dest;
    } cases[] = {
        {"song.mp3", "/out/song.mp3"},
        {"live.set.MP3", "/out/live.set.mp3"},
        {"song.", "/out/song.mp3"},
        {"song", "/out/song.mp3"},  // no "." at all: stays inside the output folder
    };
    for (const auto& c : cases) {
        const CConversionTask t = BuildTask(Item(44100, 2, 100, c.name), 0, 0, "/out/", 0, 0);
        EXPECT_EQ(t.m_strDest, c.dest) << c.name;
        EXPECT_EQ(SectionFileName(t, 3), std::string(c.dest).substr(0, std::strlen(c.dest) - 4) +
                                             "  Section 3.mp3");
    }
}

TEST(BuildTaskTest, SectionLengthsAndSeconds) {
    CConversionTask t = BuildTask(Item(44100, 2, 0), 0, 0, "/out/", 0, 0);
    EXPECT_FLOAT_EQ(SamplesToSeconds(t, 5'292'000), 60.0f);
    EXPECT_FLOAT_EQ(SamplesToSeconds(t, 2304), 2304.0f / 88200.0f);
}

TEST(BuildTaskTest, CopiesCarryEveryField) {
    CConversionTask t = BuildTask(Item(48000, 1, 48000), 2, 3, "/o/", 10, 20);
    t.m_bDecoding = 1;
    t.m_pEncoderInput = reinterpret_cast<SampleBuffer*>(0x10);
    const CConversionTask copy = t;
    EXPECT_EQ(copy.m_strSource, t.m_strSource);
    EXPECT_EQ(copy.m_strDest, t.m_strDest);
    EXPECT_EQ(copy.m_nOutRate, 12000);
    EXPECT_EQ(copy.m_nOutChannels, 2);
    EXPECT_EQ(copy.m_nStartSample, 10u);
    EXPECT_EQ(copy.m_nSectionSamples, 20);
    EXPECT_EQ(copy.m_nOutSamples, t.m_nOutSamples);
    EXPECT_EQ(copy.m_bDecoding.load(), 1);
    EXPECT_EQ(copy.m_pEncoderInput, t.m_pEncoderInput);
    const CConversionTask fresh;
    EXPECT_EQ(fresh.m_nSrcRate, -1);
    EXPECT_EQ(fresh.m_nOutChannels, -1);
}

class FilesTest : public ::testing::Test {
protected:
    test::TempDir dir;
};

TEST_F(FilesTest, MakeUniquePathCountsFromTwo) {
    const std::string path = dir / "song  Section 1.mp3";
    dir.Write("song  Section 1.mp3", "x");
    EXPECT_EQ(MakeUniquePath(path), dir / "song  Section 1 (2).mp3");
    dir.Write("song  Section 1 (2).mp3", "x");
    EXPECT_EQ(MakeUniquePath(path), dir / "song  Section 1 (3).mp3");
}

TEST_F(FilesTest, MakeUniquePathWithoutAnExtensionNumbersTheFileName) {
    dir.Write("my.folder/song", "x");
    EXPECT_EQ(MakeUniquePath(dir / "my.folder/song"), dir / "my.folder/song (2)");
    dir.Write("plain", "x");
    EXPECT_EQ(MakeUniquePath(dir / "plain"), dir / "plain (2)");
}

TEST_F(FilesTest, ExistingBaseGivesUniqueSectionNames) {
    dir.Write("out/song.mp3", "a file with the base's name");
    CConversionTask t = BuildTask(Item(44100, 2, 100), 0, 0, dir / "out/", 0, 0);
    t.m_strDest = MakeUniquePath(t.m_strDest);
    EXPECT_EQ(SectionFileName(t, 1), dir / "out/song (2)  Section 1.mp3");
}

TEST_F(FilesTest, CreateFolderTree) {
    EXPECT_TRUE(CreateFolderTree(dir / "a/b/c"));
    EXPECT_TRUE(std::filesystem::is_directory(dir / "a/b/c"));
    EXPECT_TRUE(CreateFolderTree(dir / "a/b/c"));  // exists: success at once
    EXPECT_TRUE(CreateFolderTree(dir / "a/b/c/"));
    // ".." is resolved before any level is made: no stray folder for the name before it.
    EXPECT_TRUE(CreateFolderTree(dir / "p/x/../y/./z"));
    EXPECT_TRUE(std::filesystem::is_directory(dir / "p/y/z"));
    EXPECT_FALSE(std::filesystem::exists(dir / "p/x"));

    dir.Write("file", "x");
    EXPECT_FALSE(CreateFolderTree(dir / "file"));        // exists, but as a file
    EXPECT_FALSE(CreateFolderTree(dir / "file/sub/x"));  // a file in the middle of the path
    EXPECT_FALSE(CreateFolderTree(""));
    EXPECT_FALSE(CreateFolderTree(dir / std::string(5000, 'x')));  // beyond the platform's limit

    const std::string relative = "rel-" + std::to_string(test::ProcessId()) + "/x/y";
    const auto old = std::filesystem::current_path();
    std::filesystem::current_path(dir.path());
    EXPECT_TRUE(CreateFolderTree(relative));
    EXPECT_TRUE(std::filesystem::is_directory(dir / relative));
    std::filesystem::current_path(old);
}

// Runs fn in a child process and gives its result, or nothing when it has not returned within
// the time (the child is then killed): a loop that never ends fails the test instead of
// hanging it. Windows has no fork: there fn runs on a thread that is left behind on a timeout
// (it ends with the process).
std::optional<bool> ResultWithin(std::chrono::milliseconds limit, const std::function<bool()>& fn) {
#ifdef _WIN32
    std::packaged_task<bool()> task(fn);
    std::future<bool> result = task.get_future();
    std::thread(std::move(task)).detach();
    if (result.wait_for(limit) != std::future_status::ready) return std::nullopt;
    return result.get();
#else
    const pid_t pid = ::fork();
    if (pid == 0) ::_exit(fn() ? 1 : 0);
    const auto deadline = std::chrono::steady_clock::now() + limit;
    int status = 0;
    while (::waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            return std::nullopt;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 1;
#endif
}

TEST_F(FilesTest, FolderWalksThatCouldGoRoundForeverEnd) {
    // /proc answers "not found" for a folder it will not make although its parent exists; a
    // NUL byte ends the path early for the system.
    const std::string nul = dir / std::string("a\0b/c", 5);
    const struct {
        const char* name;
        std::string path;
    } cases[] = {
#ifndef _WIN32
        {"under /proc", "/proc/nope"},
        {"deeper under /proc", "/proc/nope/a/b/"},
#endif
        {"NUL byte", nul},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ResultWithin(std::chrono::seconds(5), [&] { return CreateFolderTree(c.path); }), false);
    }
    EXPECT_FALSE(std::filesystem::exists(dir / "a")) << "the text before the NUL was made";

    // A unique name for a path with a NUL byte: no name with a NUL exists.
    dir.Write("a", "x");
    const std::string nulFile = dir / std::string("a\0.mp3", 6);
    EXPECT_EQ(ResultWithin(std::chrono::seconds(5), [&] { return MakeUniquePath(nulFile).empty(); }), false);
}

}  // namespace
}  // namespace snipwell
