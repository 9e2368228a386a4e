// Runs the built snipwell-cli as a user would and checks what it leaves behind.
#include <gtest/gtest.h>
#include <grp.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>

#include "test_support/mp3_fixture.h"
#include "test_support/temp_dir.h"

#if SNIPWELL_TAGS
#include <taglib/id3v2tag.h>
#include <taglib/mpegfile.h>
#endif

namespace snipwell {
namespace {

using test::Audio;
using test::Waveform;

struct Result {
    int exitCode = -1;
    std::string out, err;
};

// How the child runs, besides its arguments.
struct Limits {
    std::int64_t fileSize = -1;  // bytes a file may grow to (a full disk); -1: no limit
    bool asNobody = false;       // drop root's rights, so that file permissions count
};

class CliTest : public ::testing::Test {
protected:
    test::TempDir dir;

    // Starts snipwell-cli with a settings folder of its own; returns the process id.
    pid_t Start(const std::vector<std::string>& args, Limits limits = {}) {
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::setenv("XDG_CONFIG_HOME", (dir / "config").c_str(), 1);
            ::setenv("HOME", (dir / "home").c_str(), 1);
            std::freopen((dir / "out.txt").c_str(), "w", stdout);
            std::freopen((dir / "err.txt").c_str(), "w", stderr);
            if (limits.fileSize >= 0) {
                const rlimit limit{rlim_t(limits.fileSize), rlim_t(limits.fileSize)};
                ::setrlimit(RLIMIT_FSIZE, &limit);
                ::signal(SIGXFSZ, SIG_IGN);
            }
            if (limits.asNobody && ::geteuid() == 0) {
                if (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(126);
            }
            std::vector<char*> argv{const_cast<char*>(SNIPWELL_CLI_PATH)};
            for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            ::execv(SNIPWELL_CLI_PATH, argv.data());
            ::_exit(127);
        }
        return pid;
    }

    Result Wait(pid_t pid) {
        int status = 0;
        ::waitpid(pid, &status, 0);
        Result r;
        r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        r.out = dir.Read("out.txt");
        r.err = dir.Read("err.txt");
        return r;
    }

    Result Run(const std::vector<std::string>& args, Limits limits = {}) {
        return Wait(Start(args, limits));
    }

    // Wait, but a run that has not ended within the time is killed and fails the test.
    Result WaitAtMost(pid_t pid, std::chrono::seconds limit) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        int status = 0;
        while (::waitpid(pid, &status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > deadline) {
                ::kill(pid, SIGKILL);
                ADD_FAILURE() << "still running after " << limit.count() << " s";
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        Result r;
        r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        r.out = dir.Read("out.txt");
        r.err = dir.Read("err.txt");
        return r;
    }

    std::vector<std::string> OutputFiles(const std::string& folder) const {
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(dir / folder))
            names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
};

TEST_F(CliTest, SplitsAFileIntoSectionsOfExactLength) {
    test::MakeMp3(dir / "talk.mp3", {.waveform = Waveform::Music, .rate = 44100, .channels = 2,
                                     .seconds = 150});
    const Result r = Run({"-o", dir / "out", "--length", "60", dir / "talk.mp3"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(OutputFiles("out"), (std::vector<std::string>{"talk  Section 1.mp3", "talk  Section 2.mp3",
                                                            "talk  Section 3.mp3"}));
    const std::int64_t frames[] = {60 * 44100, 60 * 44100, 30 * 44100};
    for (int i = 0; i < 3; ++i) {
        const Audio a = test::DecodeMp3(dir / ("out/talk  Section " + std::to_string(i + 1) + ".mp3"));
        EXPECT_EQ(a.rate, 44100);
        EXPECT_EQ(a.channels, 2);
        EXPECT_EQ(a.Frames(), frames[i]) << "section " << i + 1;
    }
    // The log as the progress window numbers it, then the files written.
    std::istringstream out(r.out);
    std::string first;
    std::getline(out, first);
    EXPECT_EQ(first.substr(0, 4), "001 ");
    EXPECT_EQ(first.substr(12), " " + std::string(99, '-'));
    EXPECT_NE(r.out.find("Cutting status: OK."), std::string::npos);
    EXPECT_NE(r.out.find("Finished cutting, all done."), std::string::npos);
    EXPECT_NE(r.out.find("talk  Section 3.mp3"), std::string::npos);
    EXPECT_EQ(r.err, "");
}

TEST_F(CliTest, CutsOneSection) {
    test::MakeMp3(dir / "a.mp3", {.waveform = Waveform::Music, .rate = 22050, .channels = 1,
                                  .seconds = 40});
    // "x/.." in the output folder makes no folder x.
    const Result r = Run({"-q", "-o", dir / "x/../out", "--start", "10", "--end", "0:20", dir / "a.mp3"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "");  // --quiet
    EXPECT_FALSE(std::filesystem::exists(dir / "x"));
    ASSERT_EQ(OutputFiles("out"), std::vector<std::string>{"a  Section 1.mp3"});
    EXPECT_EQ(test::DecodeMp3(dir / "out/a  Section 1.mp3").Frames(), 10 * 22050);
    // Tagged by default; --no-tags overrides Config.ini's Tags=1 for the run, --tags its Tags=0.
    // A build without tags (SNIPWELL_TAGS off) writes none either way.
    const std::string tagged = SNIPWELL_TAGS ? "ID3" : "\xFF";
    EXPECT_EQ(test::ReadFileBytes(dir / "out/a  Section 1.mp3").substr(0, tagged.size()), tagged);
    ASSERT_EQ(Run({"-q", "--no-tags", "-o", dir / "plain", "--start", "10", "--end", "20", dir / "a.mp3"}).exitCode, 0);
    EXPECT_EQ(test::ReadFileBytes(dir / "plain/a  Section 1.mp3").substr(0, 1), "\xFF");
    dir.Write("config/Snipwell/Config.ini", "[MP3]\nTags=0\n");
    ASSERT_EQ(Run({"-q", "-o", dir / "off", "--start", "10", "--end", "20", dir / "a.mp3"}).exitCode, 0);
    EXPECT_NE(test::ReadFileBytes(dir / "off/a  Section 1.mp3").substr(0, 3), "ID3");
    ASSERT_EQ(Run({"-q", "--tags", "-o", dir / "on", "--start", "10", "--end", "20", dir / "a.mp3"}).exitCode, 0);
    EXPECT_EQ(test::ReadFileBytes(dir / "on/a  Section 1.mp3").substr(0, tagged.size()), tagged);

    const Result late = Run({"-o", dir / "out2", "--start", "30", "--end", "41", dir / "a.mp3"});
    EXPECT_EQ(late.exitCode, 1);
    EXPECT_NE(late.err.find("a.mp3: the section ends at 00:00:41, after the end of the file (00:00:40)"),
              std::string::npos)
        << late.err;
}

TEST_F(CliTest, CopyCutsTheSourcesFramesAndRefusesEncoderOptions) {
    test::MakeMp3(dir / "a.mp3", {.waveform = Waveform::Music, .rate = 44100, .channels = 2, .seconds = 12});
    const Result r = Run({"-q", "--copy", "--no-tags", "-o", dir / "out", "--start", "3", "--end", "7", dir / "a.mp3"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const test::Audio whole = test::DecodeMp3(dir / "a.mp3");
    const test::Audio section = test::DecodeMp3(dir / "out/a  Section 1.mp3");
    const test::Audio expected = test::Slice(whole, 3 * 44100, 4 * 44100);
    EXPECT_EQ(section.samples, expected.samples);
    // Config.ini's copy mode with an encoder option: refused, nothing cut.
    dir.Write("config/Snipwell/Config.ini", "[MP3]\nCopyAudio=1\n");
    const Result refused = Run({"-b", "64", "-o", dir / "no", dir / "a.mp3"});
    EXPECT_EQ(refused.exitCode, 2);
    EXPECT_NE(refused.err.find("--bitrate needs re-encoding (--no-copy)"), std::string::npos) << refused.err;
    EXPECT_FALSE(std::filesystem::exists(dir / "no"));
    EXPECT_EQ(Run({"-q", "--no-copy", "-b", "64", "-o", dir / "re", "--start", "3", "--end", "7", dir / "a.mp3"}).exitCode, 0);
}

TEST_F(CliTest, ExitCodes) {
    test::MakeMp3(dir / "good.mp3", {.waveform = Waveform::Sine, .rate = 8000, .channels = 1,
                                     .seconds = 3});
    test::WriteTextFile(dir / "notes.mp3");
    // Its Info tag still promises 3 s; half of it is there.
    test::WriteTruncatedMp3(dir / "good.mp3", dir / "half.mp3", 0.5);
    test::WriteWav(test::Synthesise({.rate = 8000, .channels = 1, .seconds = 2}), dir / "pcm.mp3");
    const struct {
        std::vector<std::string> args;
        int exitCode;
        const char* err;
    } cases[] = {
        {{"--help"}, 0, ""},
        {{"--version"}, 0, ""},
        {{}, 2, "no input file"},
        {{"--bitrate", "100", "x.mp3"}, 2, "invalid bit rate '100'"},
        {{"--length", "0", "x.mp3"}, 2, "invalid cutting length"},
        {{"--start", "5", "x.mp3"}, 2, "--start and --end go together"},
        {{"--frobnicate"}, 2, "unknown option --frobnicate"},
        {{"-o", dir / "o1", dir / "missing.mp3"}, 1, "missing.mp3: no such file"},
        {{"-o", dir / "o2", dir.path().string()}, 1, "is a folder"},
        // A text file among good ones: the good one is still cut.
        {{"-o", dir / "o3", dir / "notes.mp3", dir / "good.mp3"}, 1, "notes.mp3: Not an MP3 file: no MPEG audio frames found."},
        {{"-o", dir / "o4", dir / "pcm.mp3"}, 1, "pcm.mp3: Not an MP3 file: a WAVE file of audio format 0x0001."},
        // A section that gets less audio than it asked for is cut, and said, and not "done".
        {{"-o", dir / "o5", "--start", "0", "--end", "3", dir / "half.mp3"}, 1,
         "The source ended at 00:00:01, before the section's end 00:00:03."},
    };
    for (const auto& c : cases) {
        const Result r = Run(c.args);
        SCOPED_TRACE(c.args.empty() ? std::string("(no arguments)") : c.args[0]);
        EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
        EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
    }
    EXPECT_EQ(OutputFiles("o3"), std::vector<std::string>{"good  Section 1.mp3"});
    EXPECT_EQ(OutputFiles("o5"), std::vector<std::string>{"half  Section 1.mp3"});
    EXPECT_FALSE(std::filesystem::exists(dir / "config/Snipwell/Config.ini"))
        << "the command line never writes the settings file";
}

// Two files joined carry the first one's length header: the plan, the cut and the track
// numbers follow the frames there are. Plan lines stay one line of four fields whatever the
// file's name, and --section K plans only section K.
TEST_F(CliTest, PlanFollowsTheFramesAndEscapesNames) {
    test::MakeMp3(dir / "a.mp3", {.waveform = Waveform::Music, .rate = 22050, .channels = 1, .seconds = 25});
    test::MakeMp3(dir / "b.mp3", {.waveform = Waveform::Sine, .rate = 22050, .channels = 1, .seconds = 25});
    dir.Write("joined.mp3", test::ReadFileBytes(dir / "a.mp3") + test::ReadFileBytes(dir / "b.mp3"));
    const auto lines = [](const std::string& text) {
        std::vector<std::string> result;
        std::istringstream in(text);
        for (std::string line; std::getline(in, line);) result.push_back(line);
        return result;
    };
    const Result plan = Run({"--plan", "-l", "20", dir / "joined.mp3"});
    ASSERT_EQ(plan.exitCode, 0) << plan.err;
    const std::vector<std::string> planned = lines(plan.out);
    ASSERT_EQ(planned.size(), 3u) << plan.out;
    EXPECT_EQ(planned[1], (dir / "joined.mp3") + "\t2\t20.000\t40.000");

    const Result cut = Run({"-q", "-o", dir / "out", "-l", "20", dir / "joined.mp3"});
    ASSERT_EQ(cut.exitCode, 0) << cut.err;
    EXPECT_EQ(OutputFiles("out"), (std::vector<std::string>{"joined  Section 1.mp3", "joined  Section 2.mp3",
                                                            "joined  Section 3.mp3"}));

    // A section of its own reaches as far as the frames do, not only as far as the header says.
    const Result section = Run({"-q", "-o", dir / "section", "--start", "30", "--end", "45", dir / "joined.mp3"});
    ASSERT_EQ(section.exitCode, 0) << section.err;
    EXPECT_EQ(OutputFiles("section"), std::vector<std::string>{"joined  Section 1.mp3"});
    EXPECT_NEAR(test::DecodeMp3(dir / "section/joined  Section 1.mp3").Seconds(), 15.0, 0.05);
    const Result past = Run({"-q", "-o", dir / "past", "--start", "40", "--end", "52", dir / "joined.mp3"});
    EXPECT_EQ(past.exitCode, 1);
    EXPECT_NE(past.err.find("the section ends at 00:00:52, after the end of the file (00:00:51)"), std::string::npos)
        << past.err;

    const Result one = Run({"--plan", "--section", "2", "-l", "20", dir / "joined.mp3"});
    ASSERT_EQ(one.exitCode, 0) << one.err;
    EXPECT_EQ(lines(one.out), std::vector<std::string>{planned[1]});
    const Result beyond = Run({"--plan", "--section", "4", "-l", "20", dir / "joined.mp3"});
    EXPECT_EQ(beyond.exitCode, 1);
    EXPECT_EQ(beyond.out, "");
    EXPECT_NE(beyond.err.find("no section 4 (the split has 3)"), std::string::npos) << beyond.err;

    const std::string odd = (dir / "tab\there\\new\nline.mp3");
    std::filesystem::copy_file(dir / "a.mp3", odd);
    const Result escaped = Run({"--plan", "-l", "20", odd});
    ASSERT_EQ(escaped.exitCode, 0) << escaped.err;
    const std::vector<std::string> oddLines = lines(escaped.out);
    ASSERT_EQ(oddLines.size(), 2u) << escaped.out;
    EXPECT_EQ(oddLines[0], (dir / "tab\\there\\\\new\\nline.mp3") + "\t1\t0.000\t20.000");
}

// --plan names the sections the cut makes, re-encoded or copied: one file per line, each as
// long as its line says, even from a source with a damaged stretch (a plan that counted the
// file as the library alone reads it, or the stream as its scan alone counts it, ended the
// last section elsewhere than the cut, and near a boundary planned a section the cut did not
// make, so that --section K of it failed).
TEST_F(CliTest, PlanNamesTheSectionsTheCutMakes) {
    test::MakeMp3(dir / "clean.mp3", {.waveform = Waveform::Music, .rate = 44100, .channels = 2, .seconds = 19.8});
    std::string bytes = test::ReadFileBytes(dir / "clean.mp3");
    std::uint32_t seed = 5;
    std::string junk(50'000, '\0');
    for (char& c : junk) c = static_cast<char>((seed = seed * 1103515245u + 12345u) >> 24);
    bytes.insert(bytes.size() * 2 / 5, junk);
    dir.Write("damaged.mp3", bytes);
    const struct {
        const char* name;
        std::vector<std::string> options;
    } cases[] = {
        {"every", {"-l", "10"}},
        {"copied", {"--copy", "-l", "10"}},
        {"copied-at", {"--copy", "--at", "3,12"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args = {"--plan"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        args.push_back(dir / "damaged.mp3");
        const Result plan = Run(args);
        ASSERT_EQ(plan.exitCode, 0) << plan.err;
        args[0] = "-q";
        args.insert(args.begin() + 1, {"-o", dir / c.name});
        const Result cut = Run(args);
        ASSERT_EQ(cut.exitCode, 0) << cut.err;
        std::istringstream lines(plan.out);
        std::size_t planned = 0;
        for (std::string line; std::getline(lines, line); ++planned) {
            SCOPED_TRACE(line);
            std::istringstream fields(line.substr(line.find('\t') + 1));
            int k = 0;
            double start = 0.0, end = 0.0;
            fields >> k >> start >> end;
            ASSERT_EQ(k, static_cast<int>(planned) + 1);
            const std::string section = dir / (std::string(c.name) + "/damaged  Section " + std::to_string(k) + ".mp3");
            ASSERT_TRUE(std::filesystem::exists(section));
            EXPECT_NEAR(test::DecodeMp3(section).Seconds(), end - start, 0.001);
        }
        EXPECT_EQ(OutputFiles(c.name).size(), planned);
    }
}

// A source that ends before its length header says: what is there is cut, and the status,
// the summary and the exit code say that the file was cut only in part.
TEST_F(CliTest, ATruncatedSourceIsCutAsFarAsItGoesAndSaidToBe) {
    test::MakeMp3(dir / "good.mp3", {.waveform = Waveform::Music, .rate = 8000, .channels = 1, .seconds = 6});
    test::WriteTruncatedMp3(dir / "good.mp3", dir / "half.mp3", 0.5);
    const double there = test::DecodeMp3(dir / "half.mp3").Seconds();
    ASSERT_GT(there, 2.0);
    ASSERT_LT(there, 4.0);
    const Result r = Run({"-o", dir / "out", "-l", "2", dir / "half.mp3"});
    EXPECT_EQ(r.exitCode, 1);
    const std::string log = r.out + r.err;  // error lines go to the error stream
    EXPECT_NE(log.find("before its stated length 00:00:06."), std::string::npos) << log;
    EXPECT_NE(log.find("Cutting status: INCOMPLETE."), std::string::npos) << log;
    EXPECT_EQ(log.find("Cutting status: OK."), std::string::npos) << log;
    EXPECT_NE(log.find("Finished cutting, 1 of 1 files cut only in part."), std::string::npos) << log;
    EXPECT_EQ(log.find("all done"), std::string::npos) << log;
    EXPECT_NE(r.err.find("Files cut only in part"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("Files not cut"), std::string::npos) << r.err;
    EXPECT_EQ(OutputFiles("out").size(), static_cast<std::size_t>(std::ceil(there / 2.0)));

    // One section of the split: what the source states, not the section's end.
    const Result one = Run({"-o", dir / "one", "-l", "2", "--section", "2", dir / "half.mp3"});
    EXPECT_EQ(one.exitCode, 1);
    EXPECT_NE(one.err.find("The source holds less than its stated length 00:00:06."), std::string::npos)
        << one.err;
    EXPECT_EQ(OutputFiles("one"), std::vector<std::string>{"half  Section 2.mp3"});
}

TEST_F(CliTest, InterruptStopsPromptlyAndLeavesOnlyCompleteFiles) {
    // A source cheap to make but costly to cut (resampled to 44.1 kHz stereo): the whole run
    // lasts seconds on any machine, so each interrupt lands in the middle of it.
    test::MakeMp3(dir / "long.mp3", {.waveform = Waveform::Music, .rate = 8000, .channels = 1,
                                     .seconds = 1200});
    // A split keeps its whole sections and its log says which (with two jobs, sections in the
    // middle may be cut short); a one-section cut keeps its section as far as it went. SIGTERM
    // stops a run as Ctrl-C does.
    const struct {
        int delayMs;
        std::vector<std::string> cut;
        const char* kept;
        int signal = SIGINT;
    } cases[] = {
        {150, {"--length", "20"}, "its whole sections are kept"},
        {400, {"--length", "20"}, "its whole sections are kept"},
        {900, {"--length", "20"}, "its whole sections are kept"},
        {400, {"--start", "0", "--end", "1200"}, "its section is kept as far as it was cut"},
        {600, {"-j", "2", "--length", "20"}, "its whole sections are kept", SIGTERM},
    };
    for (const auto& c : cases) {
        const int delayMs = c.delayMs;
        SCOPED_TRACE(delayMs);
        SCOPED_TRACE(c.kept);
        SCOPED_TRACE(c.signal == SIGTERM ? "SIGTERM" : "SIGINT");
        const bool split = c.cut.back() == "20";
        const std::string out = "out" + std::to_string(delayMs) + c.cut[0];
        std::vector<std::string> args{"-o", dir / out, "--rate", "44100", "--channels", "stereo"};
        args.insert(args.end(), c.cut.begin(), c.cut.end());
        args.push_back(dir / "long.mp3");
        const pid_t pid = Start(args);
        std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
        const auto sent = std::chrono::steady_clock::now();
        ::kill(pid, c.signal);
        const Result r = Wait(pid);
        const auto took = std::chrono::steady_clock::now() - sent;
        EXPECT_EQ(r.exitCode, 130) << r.err;
        EXPECT_LT(took, std::chrono::seconds(2));
        EXPECT_NE(r.err.find(c.signal == SIGTERM ? "terminated" : "interrupted"), std::string::npos) << r.err;
        EXPECT_EQ(r.out.find("Cutting status: OK."), std::string::npos);
        // A cancel is no failure: the file is said to be cancelled, not "not cut" with an error.
        EXPECT_EQ(r.err.find("Files not cut:"), std::string::npos) << r.err;
        EXPECT_EQ(r.err.find("Cutting status: ERROR."), std::string::npos) << r.err;
        if (r.out.find("Start a new cutting task.") != std::string::npos) {
            EXPECT_NE(r.out.find("Cutting status: CANCELLED."), std::string::npos) << r.out;
            if (split) {
                EXPECT_NE(r.out.find("Stopped before the end of the split. Whole sections: "), std::string::npos)
                    << r.out;
            }
            EXPECT_NE(r.err.find("Files not finished:\n  " + (dir / "long.mp3") + ": cancelled while it was cut; " + c.kept),
                      std::string::npos)
                << r.err;
        }
        if (!std::filesystem::exists(dir / out)) continue;
        for (const auto& name : OutputFiles(out)) {
            const Audio a = test::DecodeMp3(dir / (out + "/" + name));
            EXPECT_GT(a.Frames(), 0) << name;
            EXPECT_EQ(test::Mp3valProblems(dir / (out + "/" + name)), "") << name;
        }
    }
}

// Interrupted while it copies one section, a run keeps nothing of it (a copied section is
// written whole or not at all), or the whole section when that was written before the stop,
// and says which. An hour of frames, so that the copy is under way.
TEST_F(CliTest, AnInterruptedCopyOfOneSectionKeepsItOnlyWholeAndSaysWhich) {
    test::MakeMp3(dir / "minute.mp3", {.waveform = Waveform::Music, .rate = 44100, .channels = 2, .seconds = 60});
    {
        const std::string minute = test::ReadFileBytes(dir / "minute.mp3");
        std::ofstream hour(dir / "hour.mp3", std::ios::binary);
        for (int i = 0; i < 60; ++i) hour.write(minute.data(), static_cast<std::streamsize>(minute.size()));
    }
    for (const int delayMs : {300, 700}) {
        SCOPED_TRACE(delayMs);
        const std::string out = "copy" + std::to_string(delayMs);
        const pid_t pid = Start({"--copy", "--start", "0", "--end", "3600", "-o", dir / out, dir / "hour.mp3"});
        std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
        ::kill(pid, SIGINT);
        const Result r = Wait(pid);
        if (r.exitCode == 0) continue;  // copied whole before the interrupt
        EXPECT_EQ(r.exitCode, 130) << r.err;
        if (r.out.find("Cutting status: CANCELLED.") == std::string::npos) continue;  // not yet started
        // The stop may also come once the section is written whole (while the run ends):
        // then the section is there, and said to be kept.
        const bool kept = std::filesystem::exists(dir / out) && !OutputFiles(out).empty();
        const std::string said = kept ? "cancelled once its section was copied whole; the section is kept"
                                      : "cancelled while it was copied; a copied section is kept only whole, so none is";
        EXPECT_NE(r.err.find("Files not finished:\n  " + (dir / "hour.mp3") + ": " + said), std::string::npos)
            << r.err;
        if (kept) {
            ASSERT_EQ(OutputFiles(out).size(), 1u);
            EXPECT_EQ(test::DecodeMp3(dir / (out + "/" + OutputFiles(out).front())).Frames(), 3600 * 44100);
        }
    }
}

TEST_F(CliTest, AFailedFileDoesNotEndTheBatch) {
    test::MakeMp3(dir / "good.mp3", {.waveform = Waveform::Sine, .rate = 8000, .channels = 1,
                                     .seconds = 3});
    // Its name fits the file system; "<name>  Section 1.mp3" does not.
    const std::string longName = std::string(245, 'n') + ".mp3";
    std::filesystem::copy_file(dir / "good.mp3", dir / longName);

    const Result r = Run({"-o", dir / "out", dir / longName, dir / "missing.mp3", dir / "good.mp3"});
    EXPECT_EQ(r.exitCode, 1) << r.err;
    EXPECT_EQ(OutputFiles("out"), std::vector<std::string>{"good  Section 1.mp3"});
    EXPECT_NE(r.out.find("good  Section 1.mp3"), std::string::npos) << r.out;
    // The refused file counts among those not cut.
    EXPECT_NE(r.err.find("Finished cutting, 2 of 3 files not cut."), std::string::npos) << r.err;
    // The summary names every file that was not cut, and why.
    const auto summary = r.err.find("Files not cut:\n");
    ASSERT_NE(summary, std::string::npos) << r.err;
    EXPECT_EQ(r.err.substr(summary),
              "Files not cut:\n  " + (dir / "missing.mp3") + ": no such file\n  " + (dir / longName) +
                  ": Error creating file " + (dir / ("out/" + std::string(245, 'n') + "  Section 1.mp3")) +
                  ": File name too long\n");

    // A folder that cannot be made: every file is tried, and the run ends (it used to spin).
    const Result proc = WaitAtMost(Start({"-o", "/proc/nope", dir / "good.mp3", dir / "good.mp3"}),
                                   std::chrono::seconds(20));
    EXPECT_EQ(proc.exitCode, 1) << proc.err;
    EXPECT_NE(proc.err.find("Files not cut:\n  " + (dir / "good.mp3") + ": Fail to create folder /proc/nope !\n  " +
                            (dir / "good.mp3") + ": Fail to create folder /proc/nope !\n"),
              std::string::npos)
        << proc.err;
}

TEST_F(CliTest, FullDiskLeavesNoBrokenSectionAndListsNone) {
    test::MakeMp3(dir / "talk.mp3", {.waveform = Waveform::Music, .rate = 44100, .channels = 2,
                                     .seconds = 20});
    // Files may grow to 64 KiB: the first section is cut off; with 0 the disk is full from the
    // start (and the log files of the test stay empty too).
    for (const std::int64_t limit : {65536, 0}) {
        SCOPED_TRACE(limit);
        const std::string out = "out" + std::to_string(limit);
        const Result r = Run({"-o", dir / out, "--length", "10", dir / "talk.mp3"}, {.fileSize = limit});
        EXPECT_EQ(r.exitCode, 1) << r.err;
        if (limit > 0) {
            EXPECT_NE(r.err.find("Output file write error"), std::string::npos) << r.err;
            EXPECT_EQ(r.out.find("Files written:"), std::string::npos) << r.out;
        }
        EXPECT_TRUE(OutputFiles(out).empty());
    }
}

// Killed outright at any moment, or stopped by two quick Ctrl-C, a run leaves whole sections
// under section names and at most temporary files of its own besides: a split (two workers)
// and a one-pass Cut Section. The first Ctrl-C closes a Cut Section where it stopped and keeps
// it: when that is done before the second one comes, the section is there, shorter than
// asked but whole (its Info frame tells its frames).
TEST_F(CliTest, AKilledRunLeavesNoTruncatedSection) {
    test::MakeMp3(dir / "long.mp3", {.waveform = Waveform::Music, .rate = 8000, .channels = 1,
                                     .seconds = 600});
    const std::regex temporary(R"(\.snipwell-[0-9]+-[0-9]+\.part)");
    const struct {
        const char* name;
        std::vector<std::string> args;
        std::int64_t sectionFrames;
    } cases[] = {
        {"split", {"-j", "2", "--length", "5"}, 5 * 44100},
        {"cut section", {"--start", "0", "--end", "120"}, 120 * 44100},
    };
    for (const auto& c : cases) {
        for (const auto& [delayMs, twoInterrupts] : {std::pair{300, false}, std::pair{700, true},
                                                     std::pair{1500, false}, std::pair{1500, true}}) {
            SCOPED_TRACE(std::string(c.name) + " " + std::to_string(delayMs) + (twoInterrupts ? " Ctrl-C x2" : " kill"));
            const std::string out = std::string(c.name[0] == 's' ? "split" : "cut") + std::to_string(delayMs) +
                                    (twoInterrupts ? "i" : "k");
            std::vector<std::string> args{"-o", dir / out, "--rate", "44100", "--channels", "stereo"};
            args.insert(args.end(), c.args.begin(), c.args.end());
            args.push_back(dir / "long.mp3");
            const pid_t pid = Start(args);
            std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
            if (twoInterrupts) {
                ::kill(pid, SIGINT);
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
                ::kill(pid, SIGINT);
            } else {
                ::kill(pid, SIGKILL);
            }
            Wait(pid);
            if (!std::filesystem::exists(dir / out)) continue;
            for (const auto& name : OutputFiles(out)) {
                if (std::regex_match(name, temporary)) continue;
                EXPECT_NE(name.find("long  Section "), std::string::npos) << name;
                const std::string path = dir / (out + "/" + name);
                const std::int64_t frames = test::DecodeMp3(path).Frames();
                // The first Ctrl-C closes and keeps a one-pass cut's section, as far as it was
                // cut, when it has done so before the second one ends the program: a whole
                // file, its Info frame first.
                if (twoInterrupts && c.name[0] == 'c' && frames < c.sectionFrames) {
                    EXPECT_GT(frames, 0) << name;
                    const auto parsed = test::ParseMp3Frames(path);
                    ASSERT_FALSE(parsed.empty()) << name;
                    EXPECT_TRUE(parsed.front().infoTag) << name;
                    if (test::kReferenceTools) {
                        EXPECT_EQ(test::Mp3valProblems(path), "") << name;
                    }
                } else {
                    EXPECT_EQ(frames, c.sectionFrames) << name;
                }
            }
        }
    }
}

// What the run says of files it could not cut gives the system's reason, and the last line
// does not claim all was done when a file was refused.
TEST_F(CliTest, MessagesSayWhatHappenedAndWhy) {
    test::MakeMp3(dir / "good.mp3", {.waveform = Waveform::Sine, .rate = 8000, .channels = 1,
                                     .seconds = 3});
    test::MakeMp3(dir / "talk.mp3", {.waveform = Waveform::Music, .rate = 44100, .channels = 2,
                                     .seconds = 20});
    ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);  // readable by the unprivileged user
    std::filesystem::create_directories(dir / "readonly");
    ASSERT_EQ(::chmod((dir / "readonly").c_str(), 0555), 0);
    const struct {
        const char* name;
        std::vector<std::string> args;
        Limits limits;
        std::string err;
    } cases[] = {
        {"read-only folder", {"-o", dir / "readonly", dir / "good.mp3"}, {.asNobody = true},
         "Error creating file " + (dir / "readonly/good  Section 1.mp3") + ": Permission denied"},
        {"full disk", {"-o", dir / "full", dir / "talk.mp3"}, {.fileSize = 65536},
         "Output file write error: File too large"},
        {"refused file", {"-o", dir / "refused", dir / "missing.mp3", dir / "good.mp3"}, {},
         "Finished cutting, 1 of 2 files not cut."},
        // A short first section fits, the long second one does not: the file is not "not cut".
        {"full disk after a whole section", {"-o", dir / "partly", "-j", "1", "--at", "2", dir / "talk.mp3"},
         {.fileSize = 65536},
         "Finished cutting, 1 of 1 files cut only in part.\nFiles cut only in part (their sections up to there are "
         "written):\n  " + (dir / "talk.mp3") + ": Output file write error: File too large\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Result r = Run(c.args, c.limits);
        EXPECT_EQ(r.exitCode, 1) << r.err;
        EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
        EXPECT_EQ(r.out.find("all done"), std::string::npos) << r.out;
    }
}

TEST_F(CliTest, UnreadableSourceSaysPermissionDenied) {
    test::MakeMp3(dir / "locked.mp3", {.waveform = Waveform::Sine, .rate = 8000, .channels = 1,
                                       .seconds = 1});
    ASSERT_EQ(::chmod((dir / "locked.mp3").c_str(), 0), 0);
    ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);  // the folder itself stays open to all
    const Result r = Run({"-o", dir / "out", dir / "locked.mp3"}, {.asNobody = true});
    EXPECT_EQ(r.exitCode, 1) << r.err;
    EXPECT_NE(r.err.find("locked.mp3: Permission denied"), std::string::npos) << r.err;
}

TEST_F(CliTest, SectionToTheEndOfAFileOfBrokenSeconds) {
    // 5.9 s: its length shows as 00:00:05, yet --end 6 is its end.
    test::MakeMp3(dir / "short.mp3", {.waveform = Waveform::Music, .rate = 44100, .channels = 2,
                                      .frames = 260190});
    const Result r = Run({"-o", "~/cuts", "--start", "3", "--end", "6", dir / "short.mp3"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(test::DecodeMp3(dir / "home/cuts/short  Section 1.mp3").Frames(), 260190 - 3 * 44100);

    const Result late = Run({"-o", dir / "out", "--start", "3", "--end", "7", dir / "short.mp3"});
    EXPECT_EQ(late.exitCode, 1);
    EXPECT_NE(late.err.find("short.mp3: the section ends at 00:00:07, after the end of the file (00:00:06)"),
              std::string::npos)
        << late.err;
}

// A split every 3 s moved into the pause within 1 s of it: --plan prints the moved point, the
// run logs it, and --section 2 alone makes the run's second section, byte for byte.
TEST_F(CliTest, SplitMovedIntoAPauseAndOneSectionOfIt) {
    Audio audio;
    audio.rate = 44100;
    audio.channels = 1;
    for (int i = 0; i < 44100 * 6; ++i) {
        const bool silent = i >= 44100 * 5 / 2 && i < 44100 * 3;  // 2.5 to 3.0 s
        audio.samples.push_back(silent ? 0.0f : 0.4f * static_cast<float>(std::sin(i * 0.05)));
    }
    test::EncodeMp3(audio, dir / "talk.mp3");
    const Result plan = Run({"--plan", "-l", "3", "--adjust", "1", dir / "talk.mp3"});
    ASSERT_EQ(plan.exitCode, 0) << plan.err;
    std::smatch m;
    ASSERT_TRUE(std::regex_search(plan.out, m, std::regex(R"(\t1\t0\.000\t(2\.7\d+)\n.*\t2\t(2\.7\d+)\t6\.000\n)")))
        << plan.out;
    EXPECT_EQ(m[1].str(), m[2].str());

    const Result whole = Run({"-o", dir / "whole", "-l", "3", "--adjust", "1", dir / "talk.mp3"});
    ASSERT_EQ(whole.exitCode, 0) << whole.err;
    EXPECT_NE(whole.out.find("Split points moved into pauses: 1; left where they were (no pause within 1 s): 0."),
              std::string::npos)
        << whole.out;
    const Result alone = Run({"-o", dir / "alone", "-l", "3", "--adjust", "1", "--section", "2", dir / "talk.mp3"});
    ASSERT_EQ(alone.exitCode, 0) << alone.err;
    EXPECT_EQ(OutputFiles("alone"), std::vector<std::string>{"talk  Section 2.mp3"});
    EXPECT_TRUE(dir.Read("alone/talk  Section 2.mp3") == dir.Read("whole/talk  Section 2.mp3"));
    const Result none = Run({"-o", dir / "none", "-l", "3", "--adjust", "1", "--section", "3", dir / "talk.mp3"});
    EXPECT_EQ(none.exitCode, 1);
    EXPECT_NE(none.err.find("No section 3: the file has 2 sections."), std::string::npos) << none.err;
}

// An album in one file cut by its CUE sheet: the tracks named and tagged from the sheet, each
// as long as the sheet says, together the whole source; --plan and --section agree with the run.
TEST_F(CliTest, ACueSheetCutsTheTracksItNamesWithTheirTitles) {
    const Audio source = test::MakeMp3(dir / "Live Album.mp3", {.waveform = Waveform::Music, .rate = 44100,
                                                                .channels = 2, .seconds = 12});
    dir.Write("album.cue",
              "\xEF\xBB\xBFPERFORMER \"The Band\"\r\nTITLE \"Live\"\r\nFILE \"Live Album.mp3\" MP3\r\n"
              "  TRACK 01 AUDIO\r\n    TITLE \"Opening\"\r\n    INDEX 01 00:00:20\r\n"
              "  TRACK 02 AUDIO\r\n    TITLE \"Night: Part/2\"\r\n    PERFORMER \"Guest\"\r\n    INDEX 01 00:04:00\r\n"
              "  TRACK 03 AUDIO\r\n    TITLE \"Fin\"\r\n    INDEX 01 00:08:37\r\n");
    const Result r = Run({"-q", "-o", dir / "out", "--cue", dir / "album.cue", dir / "Live Album.mp3"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const std::vector<std::string> names = {"Live Album  01 Opening.mp3", "Live Album  02 Night_ Part_2.mp3",
                                            "Live Album  03 Fin.mp3"};
    ASSERT_EQ(OutputFiles("out"), names);
    // Track 1 takes the audio before its INDEX 01; 37 CUE frames are 21756 samples at 44100 Hz.
    const std::int64_t starts[] = {0, 4 * 44100, 8 * 44100 + 21756, source.Frames()};
    std::vector<float> joined;
    for (int k = 0; k < 3; ++k) {
        const Audio a = test::DecodeMp3(dir / ("out/" + names[k]));
        EXPECT_EQ(a.Frames(), starts[k + 1] - starts[k]) << names[k];
        joined.insert(joined.end(), a.samples.begin(), a.samples.end());
    }
    // The tracks laid end to end are the source as one section of it sounds (the same filters;
    // encoded apart, so alike rather than equal).
    EXPECT_EQ(std::int64_t(joined.size()), source.Frames() * 2);
    const Result whole = Run({"-q", "-o", dir / "whole", "--length", "60", dir / "Live Album.mp3"});
    ASSERT_EQ(whole.exitCode, 0) << whole.err;
    const Audio single = test::DecodeMp3(dir / "whole/Live Album  Section 1.mp3");
    ASSERT_EQ(single.samples.size(), joined.size());
    EXPECT_GT(test::Correlation(joined, single.samples), 0.98);

    const Result plan = Run({"--plan", "--cue", dir / "album.cue", dir / "Live Album.mp3"});
    ASSERT_EQ(plan.exitCode, 0) << plan.err;
    const std::string file = dir / "Live Album.mp3";
    EXPECT_EQ(plan.out, file + "\t1\t0.000\t4.000\n" + file + "\t2\t4.000\t8.493\n" + file + "\t3\t8.493\t12.000\n");

    const Result one = Run({"-q", "-o", dir / "one", "--section", "2", "--cue", dir / "album.cue", dir / "Live Album.mp3"});
    ASSERT_EQ(one.exitCode, 0) << one.err;
    ASSERT_EQ(OutputFiles("one"), std::vector<std::string>{names[1]});
    EXPECT_EQ(test::ReadFileBytes(dir / ("one/" + names[1])), test::ReadFileBytes(dir / ("out/" + names[1])));

#if SNIPWELL_TAGS
    const char* const titles[] = {"Opening", "Night: Part/2", "Fin"};
    const char* const performers[] = {"The Band", "Guest", "The Band"};
    for (int k = 0; k < 3; ++k) {
        SCOPED_TRACE(names[k]);
        TagLib::MPEG::File mp3((dir / ("out/" + names[k])).c_str(), false);
        ASSERT_TRUE(mp3.hasID3v2Tag());
        TagLib::ID3v2::Tag* tag = mp3.ID3v2Tag();
        const auto text = [&](const char* id) {
            const auto& frames = tag->frameListMap()[id];
            return frames.isEmpty() ? std::string() : frames.front()->toString().to8Bit(true);
        };
        EXPECT_EQ(text("TIT2"), titles[k]);
        EXPECT_EQ(text("TPE1"), performers[k]);
        EXPECT_EQ(text("TALB"), "Live");
        EXPECT_EQ(text("TRCK"), std::to_string(k + 1) + "/3");
    }
#endif
}

// A list that cannot be used cuts nothing of that file and says where it is wrong.
TEST_F(CliTest, ABadListCutsNothingAndNamesTheLine) {
    test::MakeMp3(dir / "a.mp3", {.waveform = Waveform::Sine, .rate = 22050, .channels = 1, .seconds = 10});
    dir.Write("other.cue", "FILE \"b.wav\" WAVE\nTRACK 01 AUDIO\nINDEX 01 00:00:00\n");
    dir.Write("labels.txt", "0\t4\tA\n3\t8\tB\n");
    const struct {
        std::vector<std::string> list;
        std::string error;
    } cases[] = {
        {{"--cue", dir / "other.cue"},
         "other.cue, line 1: FILE names \"b.wav\", not the file to be cut (\"a.mp3\"); this sheet is for another "
         "recording"},
        {{"--labels", dir / "labels.txt"},
         "labels.txt, line 2: starts at 0:03.000, inside the section before it, which ends at 0:04.000 (line 1)"},
        {{"--at", "4,12"}, "--at, time 2: starts at 0:12.000, at or after the end of the file (0:10.000)"},
        {{"--chapters"}, "the source's chapters: the source has none (no ID3v2 CHAP frames)"},
        {{"--cue", dir / "missing.cue"}, "missing.cue: cannot be read ("},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.list[0]);
        std::vector<std::string> args = {"-q", "-o", dir / "out"};
        args.insert(args.end(), c.list.begin(), c.list.end());
        args.push_back(dir / "a.mp3");
        const Result r = Run(args);
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_NE(r.err.find((dir / "a.mp3") + ": " + c.error), std::string::npos) << r.err;
        EXPECT_FALSE(std::filesystem::exists(dir / "out") && !std::filesystem::is_empty(dir / "out"));
    }
}

}  // namespace
}  // namespace snipwell
