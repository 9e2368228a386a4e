// The help text, the manual page and the bash completion name every option of the option table,
// and no other; the parser takes exactly those: a new option cannot be forgotten in any of them.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "cli/options.h"

#ifndef SNIPWELL_PACKAGING_DIR
#error "SNIPWELL_PACKAGING_DIR names the folder of the manual page and the completion"
#endif

namespace snipwell::cli {
namespace {

std::string ReadPackagingFile(const std::string& name) {
    std::ifstream in(std::string(SNIPWELL_PACKAGING_DIR) + "/" + name, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Option name -> whether it takes a value, from the option lines of the help text
// ("  -o, --output DIR       output folder").
std::map<std::string, bool> HelpOptions() {
    std::map<std::string, bool> options;
    std::istringstream lines(UsageText());
    for (std::string line; std::getline(lines, line);) {
        const auto first = line.find_first_not_of(' ');
        if (first == std::string::npos || line[first] != '-') continue;
        const std::string head = line.substr(first, line.find("  ", first) - first);
        std::vector<std::string> names;
        bool takesValue = false;
        std::istringstream words(std::regex_replace(head, std::regex(","), " "));
        for (std::string word; words >> word;) {
            if (word[0] == '-')
                names.push_back(word);
            else
                takesValue = true;
        }
        for (const auto& name : names) options[name] = takesValue;
    }
    return options;
}

std::set<std::string> Names(const std::map<std::string, bool>& options, bool valuesOnly) {
    std::set<std::string> names;
    for (const auto& [name, takesValue] : options)
        if (!valuesOnly || takesValue) names.insert(name);
    return names;
}

// Option name -> whether it takes a value, from the option table.
std::map<std::string, bool> TableOptions() {
    std::map<std::string, bool> options;
    for (const OptionSpec& spec : OptionTable())
        for (const std::string& name : spec.names) options[name] = !spec.value.empty();
    return options;
}

TEST(OptionDocsTest, TheParserTakesTheTablesOptionsAndTheHelpListsThem) {
    const auto options = TableOptions();
    ASSERT_GE(options.size(), 20u);
    EXPECT_EQ(HelpOptions(), options);
    for (const auto& [name, takesValue] : options) {
        SCOPED_TRACE(name);
        const auto bare = ParseOptions({name});
        EXPECT_NE(bare.error.rfind("unknown option", 0), 0u) << bare.error;
        // A value is asked for exactly where the table says there is one.
        EXPECT_EQ(bare.error == "option " + name + " needs a value", takesValue) << bare.error;
    }
    for (const char* name : {"--jobs", "-j", "--section", "--plan", "--tags", "--no-tags", "--copy", "--no-copy",
                             "--cue", "--chapters", "--labels", "--at", "--adjust", "--split-at-pauses",
                             "--threshold", "--min-pause", "--min-length"})
        EXPECT_TRUE(options.count(name)) << name;
    // Nothing outside the table is taken.
    EXPECT_EQ(ParseOptions({"--no-such-option", "a.mp3"}).error, "unknown option --no-such-option");
    EXPECT_EQ(ParseOptions({"-x5", "a.mp3"}).error, "unknown option -x5");
}

TEST(OptionDocsTest, HelpLinesKeepTheirColumns) {
    // Names and value word, then the text from column 25 (two spaces further when longer),
    // its further lines from column 25 too.
    const std::string help = UsageText();
    for (const char* lines : {"  -o, --output DIR       output folder\n",
                              "      --rate HZ          auto, 8000, 11025, 12000, 16000, 22050, 24000, 32000\n"
                              "                         or 44100\n",
                              "      --tags, --no-tags  copy (or not) the source's tags into each section,\n",
                              "      --min-length SECONDS  a section split at pauses lasts at least SECONDS\n"})
        EXPECT_NE(help.find(lines), std::string::npos) << lines;
}

TEST(OptionDocsTest, ManualPageDescribesEveryOption) {
    // The option items: ".B", ".BR" and ".BI" lines of the OPTIONS section, '-' written "\-".
    const std::string page = ReadPackagingFile("snipwell-cli.1");
    const auto from = page.find(".SH OPTIONS"), to = page.find(".SH", from + 1);
    ASSERT_NE(from, std::string::npos);
    std::set<std::string> described;
    std::istringstream lines(page.substr(from, to - from));
    const std::regex option(R"((?:^|[ "])((?:\\-){1,2}[a-zA-Z](?:[a-zA-Z]|\\-)*))");
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind(".B", 0) != 0) continue;
        for (std::sregex_iterator it(line.begin(), line.end(), option), end; it != end; ++it)
            described.insert(std::regex_replace((*it)[1].str(), std::regex(R"(\\-)"), "-"));
    }
    EXPECT_EQ(described, Names(TableOptions(), false));
}

TEST(OptionDocsTest, CompletionOffersEveryOptionAndNoFileAfterOneThatTakesAValue) {
    const std::string script = ReadPackagingFile("snipwell-cli.bash-completion");
    // The option words: the word list that begins with an option.
    std::smatch words;
    ASSERT_TRUE(std::regex_search(script, words, std::regex(R"re(compgen -W "(-[^"]*)")re")));
    std::set<std::string> offered;
    std::istringstream list(words[1].str());
    for (std::string word; list >> word;) offered.insert(word);
    EXPECT_EQ(offered, Names(TableOptions(), false));

    // The case labels on the previous word: exactly the options that take a value, whose value
    // is then completed (or left alone) instead of a file.
    std::set<std::string> valueOptions;
    const std::regex label(R"(\n\s*(-[-a-z|]*)\))");
    for (std::sregex_iterator it(script.begin(), script.end(), label), end; it != end; ++it) {
        std::istringstream alternatives(std::regex_replace((*it)[1].str(), std::regex(R"(\|)"), " "));
        for (std::string name; alternatives >> name;) valueOptions.insert(name);
    }
    EXPECT_EQ(valueOptions, Names(TableOptions(), true));
}

}  // namespace
}  // namespace snipwell::cli
