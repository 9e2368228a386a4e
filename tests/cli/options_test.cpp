/*
 * Checks ParseTime and ParseOptions by reading the result's error text and the parsed Options
 * fields; an empty error means the arguments were taken. Failing cases compare the whole message,
 * only its start, or only that it is not empty. Values may be written as "--name=value", glued to
 * a short option ("-j3", "-b8") or as the next argument, and each of these forms parses. Options
 * that choose where to cut in conflicting ways are refused with a message naming them.
 */
#include "cli/options.h"

#include <gtest/gtest.h>

namespace snipwell::cli {
namespace {

// Accepted forms are whole seconds, M:SS or H:MM:SS. For example, "1:30" is 1*60+30 = 90 and
// "01:02:03" is 3600+120+3 = 3723. Hours have no cap at a day, so "100:00:00" gives 360000. A
// field of 60, a fourth field, a sign, a fraction, an empty field and a number past the uint32
// range each give nullopt.
TEST(CliOptionsTest, Times) {
    const struct {
        const char* text;
        std::optional<std::uint32_t> expected;
    } cases[] = {
        {"90", 90},        {"1:30", 90},      {"01:02:03", 3723}, {"0", 0},
        {"24:00:00", 86400}, {"100:00:00", 360000},
        {"", std::nullopt}, {"1:60", std::nullopt}, {"1:2:3:4", std::nullopt},
        {"-5", std::nullopt}, {"1.5", std::nullopt}, {"1:", std::nullopt}, {"abc", std::nullopt},
        {"99999999999999", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(ParseTime(c.text), c.expected) << c.text;
}

TEST(CliOptionsTest, SettingsOverrides) {
    // "--" ends the options, so the "-b.mp3" after it is kept as an input file; "--length=1:30"
    // goes through the time parser and gives 90.
    const auto r = ParseOptions({"-o", "/out", "--length=1:30", "-b", "320", "--channels", "mono",
                                 "--rate", "22050", "-q", "a.mp3", "--", "-b.mp3"});
    ASSERT_EQ(r.error, "");
    const Options& o = r.options;
    EXPECT_EQ(o.output, "/out");
    EXPECT_EQ(o.length, 90);
    // The encoder fields hold codes, not the numbers typed: bit rate 320 is stored as 16, "mono"
    // as 1 and rate 22050 as 5.
    EXPECT_EQ(o.lameBits, 16);
    EXPECT_EQ(o.lameChannel, 1);
    EXPECT_EQ(o.freq, 5);
    EXPECT_TRUE(o.quiet);
    EXPECT_EQ(o.files, (std::vector<std::string>{"a.mp3", "-b.mp3"}));
    EXPECT_FALSE(o.start.has_value());
    EXPECT_FALSE(o.tags.has_value());  // Config.ini decides

    const auto auto_ = ParseOptions({"--rate", "auto", "--channels", "auto", "-b8", "x.mp3"});
    ASSERT_EQ(auto_.error, "");
    // "auto" for rate and channels, and bit rate 8 glued as "-b8", all store 0.
    EXPECT_EQ(auto_.options.freq, 0);
    EXPECT_EQ(auto_.options.lameChannel, 0);
    EXPECT_EQ(auto_.options.lameBits, 0);

    // The last of --tags / --no-tags wins.
    EXPECT_EQ(ParseOptions({"--no-tags", "x.mp3"}).options.tags, 0);
    // tags stays unset unless a tags flag appears; then it takes 0 or 1 from the last such flag.
    EXPECT_EQ(ParseOptions({"--no-tags", "--tags", "x.mp3"}).options.tags, 1);

    // --copy / --no-copy; copying cannot honour an encoder option, and says which.
    EXPECT_EQ(ParseOptions({"--copy", "x.mp3"}).options.copy, 1);
    // --no-copy after --copy clears copying, so the later -b 64 is no longer refused.
    EXPECT_EQ(ParseOptions({"--copy", "--no-copy", "-b", "64", "x.mp3"}).options.copy, 0);
    // The message names the long form of each encoder option given, so -b appears as --bitrate.
    EXPECT_EQ(ParseOptions({"--copy", "-b", "64", "--rate", "8000", "x.mp3"}).error,
              "copying the source's frames keeps their bit rate, channels and rate: --bitrate, --rate needs "
              "re-encoding (--no-copy)");
    // --channels given before --copy is refused as well, so the conflict does not depend on
    // argument order.
    EXPECT_NE(ParseOptions({"--channels", "mono", "--copy", "x.mp3"}).error.find("--channels"), std::string::npos);
}

TEST(CliOptionsTest, Section) {
    // Both bounds go through the time parser, so "0:20" becomes 20 seconds.
    const auto r = ParseOptions({"--start", "10", "--end", "0:20", "a.mp3"});
    ASSERT_EQ(r.error, "");
    EXPECT_EQ(r.options.start, 10u);
    EXPECT_EQ(r.options.end, 20u);
}

TEST(CliOptionsTest, JobsSectionOfTheSplitAndPlan) {
    // -j3 takes its value glued to the short option, and plan stays false unless --plan is given.
    // --jobs=0 is accepted, and several input files may follow.
    const auto r = ParseOptions({"-j3", "--section", "7", "a.mp3"});
    ASSERT_EQ(r.error, "");
    EXPECT_EQ(r.options.jobs, 3);
    EXPECT_EQ(r.options.section, 7u);
    EXPECT_FALSE(r.options.plan);
    const auto p = ParseOptions({"--jobs=0", "--plan", "a.mp3", "b.mp3"});
    ASSERT_EQ(p.error, "");
    EXPECT_EQ(p.options.jobs, 0);
    EXPECT_TRUE(p.options.plan);
}

TEST(CliOptionsTest, ListsOfWhereToCut) {
    // A cue sheet may be combined with --section and --plan. CutsByList is true once any list
    // option is set and false when none is.
    const auto cue = ParseOptions({"--cue", "album.cue", "--section", "2", "--plan", "album.mp3"});
    ASSERT_EQ(cue.error, "");
    EXPECT_EQ(cue.options.cue, "album.cue");
    EXPECT_TRUE(CutsByList(cue.options));
    EXPECT_EQ(ParseOptions({"--labels=l.txt", "a.mp3"}).options.labels, "l.txt");
    EXPECT_TRUE(ParseOptions({"--chapters", "a.mp3"}).options.chapters);
    EXPECT_EQ(ParseOptions({"--at", "30,1:00", "a.mp3"}).options.at, "30,1:00");
    EXPECT_FALSE(CutsByList(ParseOptions({"a.mp3"}).options));

    const struct {
        std::vector<std::string> args;
        const char* error;
    } bad[] = {
        {{"--at", "30,1:70", "a.mp3"}, "--at, time 2: \"1:70\" is not a time (whole seconds, or [H:]MM:SS)"},
        {{"--cue", "a.cue", "--chapters", "a.mp3"},
         "--cue, --chapters, --labels and --at each say where to cut; give one of them"},
        {{"--labels", "l.txt", "--at", "5", "a.mp3"},
         "--cue, --chapters, --labels and --at each say where to cut; give one of them"},
        {{"--at", "5", "--start", "1", "--end", "3", "a.mp3"},
         "--start and --end cut one section of their own; a list (--cue, --chapters, --labels, --at) cuts the "
         "sections it names"},
        {{"--chapters", "--split-at-pauses", "a.mp3"},
         "--adjust and --split-at-pauses choose where a split cuts; a list (--cue, --chapters, --labels, --at) "
         "names its own sections"},
        {{"--adjust", "5", "--at", "10", "a.mp3"},
         "--adjust and --split-at-pauses choose where a split cuts; a list (--cue, --chapters, --labels, --at) "
         "names its own sections"},
        {{"--cue", "a.cue", "--threshold", "-50", "a.mp3"},
         "--threshold, --min-pause and --min-length say what a pause is; a list (--cue, --chapters, --labels, "
         "--at) names its own sections"},
        {{"--min-pause", "200", "--start", "1", "--end", "3", "a.mp3"},
         "--threshold, --min-pause and --min-length say what a pause is; --start and --end cut their own section"},
        {{"--chapters", "--demo"}, "--demo cuts its own file into sections of the cutting length; it takes no list"},
        {{"--cue=", "a.mp3"}, "option --cue needs a file"},
        {{"--chapters=1", "a.mp3"}, "option --chapters takes no value"},
    };
    // Each message is compared in full. "time 2" counts the --at times from 1, so "1:70" is the
    // second time in "30,1:70". A flag given "=value" is refused, and "--cue=" with an empty value
    // counts as no file.
    for (const auto& c : bad) EXPECT_EQ(ParseOptions(c.args).error, c.error) << c.args[0];
}

// Only the presence of an error is checked, not its text. Refused cases include --demo with an
// input file, --plan or --section next to --start/--end, and a value given to a flag.
TEST(CliOptionsTest, UsageErrors) {
    const std::vector<std::vector<std::string>> cases = {
        {},                                      // no input file
        {"--length", "0", "a.mp3"},              // below 1 s
        {"--length", "86401", "a.mp3"},          // above a day
        {"-b", "100", "a.mp3"},                  // not one of the 17 rates
        {"--rate", "48000", "a.mp3"},            // not in the table
        {"--channels", "joint", "a.mp3"},
        {"--start", "10", "a.mp3"},              // --end missing
        {"--start", "20", "--end", "20", "a.mp3"},
        {"--start", "x", "--end", "20", "a.mp3"},
        {"--bogus", "a.mp3"},
        {"-o"},                                  // value missing
        {"--quiet=yes", "a.mp3"},
        {"--tags=0", "a.mp3"},
        {"--demo", "a.mp3"},
        {"-j", "-1", "a.mp3"},
        {"--jobs", "65", "a.mp3"},               // above kMaxJobs
        {"--section", "0", "a.mp3"},             // sections count from 1
        {"--section", "2", "--start", "1", "--end", "5", "a.mp3"},
        {"--plan", "--start", "1", "--end", "5", "a.mp3"},
        {"--plan=1", "a.mp3"},
    };
    for (const auto& args : cases) {
        const auto r = ParseOptions(args);
        EXPECT_NE(r.error, "") << (args.empty() ? std::string("(none)") : args[0]);
    }
    // --help and a bare --demo need no input file and give no error.
    EXPECT_EQ(ParseOptions({"--help"}).error, "");
    EXPECT_EQ(ParseOptions({"--demo"}).error, "");
}

TEST(CliOptionsTest, WhereToSplit) {
    // Pause-search values are stored as the integers typed: window in seconds, threshold in dBFS,
    // minimum pause in milliseconds.
    const auto r = ParseOptions({"--adjust", "30", "--threshold", "-48", "--min-pause=250", "a.mp3"});
    ASSERT_EQ(r.error, "");
    EXPECT_EQ(r.options.adjust, 30);
    EXPECT_EQ(r.options.threshold, -48);
    EXPECT_EQ(r.options.minPause, 250);
    // Zero is allowed for both --min-length and --adjust, and --split-at-pauses may be combined
    // with --section.
    const auto p = ParseOptions({"--split-at-pauses", "--min-length", "0", "--adjust", "0", "--section", "2", "a.mp3"});
    ASSERT_EQ(p.error, "");
    EXPECT_TRUE(p.options.splitAtPauses);
    EXPECT_EQ(p.options.minLength, 0);
    const struct {
        std::vector<std::string> args;
        const char* error;
    } cases[] = {
        {{"--adjust", "61", "a.mp3"}, "invalid pause search window '61' for --adjust (0 for none, or 1 to 60 seconds)"},
        {{"--adjust", "-1", "a.mp3"}, "invalid pause search window '-1'"},
        {{"--adjust", "2.5", "a.mp3"}, "invalid pause search window '2.5'"},
        {{"--threshold", "-9", "a.mp3"}, "invalid pause threshold '-9' (-90 to -10 dBFS)"},
        {{"--threshold", "40", "a.mp3"}, "invalid pause threshold '40'"},
        {{"--threshold", "-91", "a.mp3"}, "invalid pause threshold '-91'"},
        {{"--threshold", "--", "a.mp3"}, "invalid pause threshold '--'"},
        {{"--min-pause", "9", "a.mp3"}, "invalid minimum pause '9' (10 to 10000 milliseconds)"},
        {{"--min-pause", "10001", "a.mp3"}, "invalid minimum pause '10001'"},
        {{"--min-length", "86401", "a.mp3"}, "invalid minimum section length '86401' (0 to 86400 seconds)"},
        {{"--min-length", "", "a.mp3"}, "invalid minimum section length ''"},
        {{"--split-at-pauses=1", "a.mp3"}, "option --split-at-pauses takes no value"},
        {{"--adjust", "5", "--split-at-pauses", "a.mp3"}, "--adjust moves the points of a split every cutting length"},
        {{"--split-at-pauses", "--start", "1", "--end", "5", "a.mp3"}, "--adjust and --split-at-pauses choose"},
        {{"--threshold"}, "option --threshold needs a value"},
    };
    // Expected texts are prefixes: rfind(text, 0) == 0 holds only when the error starts with the
    // text, so the range hint is checked once per option. "--threshold --" takes "--" as the
    // value, not as the end of options.
    for (const auto& c : cases) {
        const auto e = ParseOptions(c.args).error;
        EXPECT_EQ(e.rfind(c.error, 0), 0u) << c.args[0] << ": " << e;
    }
}

}  // namespace
}  // namespace snipwell::cli
