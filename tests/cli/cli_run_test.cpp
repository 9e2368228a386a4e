// Runs the built snipwell-cli as a user would and checks what it leaves behind.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "test_support/mp3_fixture.h"
#include "test_support/temp_dir.h"

namespace snipwell {
namespace {

using test::Audio;
using test::Waveform;

struct Result {
    int exitCode = -1;
    std::string out, err;
};

class CliTest : public ::testing::Test {
protected:
    test::TempDir dir;

    // Starts snipwell-cli with a settings folder of its own; returns the process id.
    pid_t Start(const std::vector<std::string>& args) {
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::setenv("XDG_CONFIG_HOME", (dir / "config").c_str(), 1);
            ::setenv("HOME", (dir / "home").c_str(), 1);
            std::freopen((dir / "out.txt").c_str(), "w", stdout);
            std::freopen((dir / "err.txt").c_str(), "w", stderr);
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

    Result Run(const std::vector<std::string>& args) { return Wait(Start(args)); }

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
    const Result r = Run({"-q", "-o", dir / "out", "--start", "10", "--end", "0:20", dir / "a.mp3"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "");  // --quiet
    ASSERT_EQ(OutputFiles("out"), std::vector<std::string>{"a  Section 1.mp3"});
    EXPECT_EQ(test::DecodeMp3(dir / "out/a  Section 1.mp3").Frames(), 10 * 22050);
    // Tagged by default; --no-tags overrides Config.ini's Tags=1 for the run, --tags its Tags=0.
    EXPECT_EQ(test::ReadFileBytes(dir / "out/a  Section 1.mp3").substr(0, 3), "ID3");
    ASSERT_EQ(Run({"-q", "--no-tags", "-o", dir / "plain", "--start", "10", "--end", "20", dir / "a.mp3"}).exitCode, 0);
    EXPECT_EQ(test::ReadFileBytes(dir / "plain/a  Section 1.mp3").substr(0, 1), "\xFF");
    dir.Write("config/Snipwell/Config.ini", "[MP3]\nTags=0\n");
    ASSERT_EQ(Run({"-q", "-o", dir / "off", "--start", "10", "--end", "20", dir / "a.mp3"}).exitCode, 0);
    EXPECT_NE(test::ReadFileBytes(dir / "off/a  Section 1.mp3").substr(0, 3), "ID3");
    ASSERT_EQ(Run({"-q", "--tags", "-o", dir / "on", "--start", "10", "--end", "20", dir / "a.mp3"}).exitCode, 0);
    EXPECT_EQ(test::ReadFileBytes(dir / "on/a  Section 1.mp3").substr(0, 3), "ID3");

    const Result late = Run({"-o", dir / "out2", "--start", "30", "--end", "41", dir / "a.mp3"});
    EXPECT_EQ(late.exitCode, 1);
    EXPECT_NE(late.err.find("a.mp3: the section ends at 00:00:41, after the end of the file (00:00:40)"),
              std::string::npos)
        << late.err;
}

TEST_F(CliTest, ExitCodes) {
    test::MakeMp3(dir / "good.mp3", {.waveform = Waveform::Sine, .rate = 8000, .channels = 1,
                                     .seconds = 3});
    test::WriteTextFile(dir / "notes.mp3");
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
        {{"-o", dir / "o3", dir / "notes.mp3", dir / "good.mp3"}, 1, "notes.mp3: Trouble with mpg123: "},
    };
    for (const auto& c : cases) {
        const Result r = Run(c.args);
        SCOPED_TRACE(c.args.empty() ? std::string("(no arguments)") : c.args[0]);
        EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
        EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
    }
    EXPECT_EQ(OutputFiles("o3"), std::vector<std::string>{"good  Section 1.mp3"});
    EXPECT_FALSE(std::filesystem::exists(dir / "config/Snipwell/Config.ini"))
        << "the command line never writes the settings file";
}

TEST_F(CliTest, InterruptStopsPromptlyAndLeavesOnlyCompleteFiles) {
    test::MakeMp3(dir / "long.mp3", {.waveform = Waveform::Music, .rate = 44100, .channels = 2,
                                     .seconds = 240});
    for (int delayMs : {150, 400, 900}) {
        SCOPED_TRACE(delayMs);
        const std::string out = "out" + std::to_string(delayMs);
        const pid_t pid = Start({"-o", dir / out, "--length", "20", dir / "long.mp3"});
        std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
        const auto sent = std::chrono::steady_clock::now();
        ::kill(pid, SIGINT);
        const Result r = Wait(pid);
        const auto took = std::chrono::steady_clock::now() - sent;
        EXPECT_EQ(r.exitCode, 130) << r.err;
        EXPECT_LT(took, std::chrono::seconds(2));
        EXPECT_NE(r.err.find("interrupted"), std::string::npos) << r.err;
        EXPECT_EQ(r.out.find("Cutting status: OK."), std::string::npos);
        if (!std::filesystem::exists(dir / out)) continue;
        for (const auto& name : OutputFiles(out)) {
            const Audio a = test::DecodeMp3(dir / (out + "/" + name));
            EXPECT_GT(a.Frames(), 0) << name;
            EXPECT_EQ(test::Mp3valProblems(dir / (out + "/" + name)), "") << name;
        }
    }
}

}  // namespace
}  // namespace snipwell
