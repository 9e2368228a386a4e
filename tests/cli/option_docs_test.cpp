// The manual page and the bash completion name every option of the help text, and no other:
// a new option cannot be forgotten in either.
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

TEST(OptionDocsTest, HelpListsEveryOptionTheParserKnows) {
    const auto options = HelpOptions();
    ASSERT_GE(options.size(), 20u);  // the help's layout was read
    for (const auto& [name, takesValue] : options) {
        const auto r = ParseOptions({name, "1", "a.mp3"});
        EXPECT_NE(r.error.rfind("unknown option", 0), 0u) << name;
    }
    for (const char* name : {"--jobs", "-j", "--section", "--plan", "--tags", "--no-tags"})
        EXPECT_TRUE(options.count(name)) << name;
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
    EXPECT_EQ(described, Names(HelpOptions(), false));
}

TEST(OptionDocsTest, CompletionOffersEveryOptionAndNoFileAfterOneThatTakesAValue) {
    const std::string script = ReadPackagingFile("snipwell-cli.bash-completion");
    // The option words: the word list that begins with an option.
    std::smatch words;
    ASSERT_TRUE(std::regex_search(script, words, std::regex(R"re(compgen -W "(-[^"]*)")re")));
    std::set<std::string> offered;
    std::istringstream list(words[1].str());
    for (std::string word; list >> word;) offered.insert(word);
    EXPECT_EQ(offered, Names(HelpOptions(), false));

    // The case labels on the previous word: exactly the options that take a value, whose value
    // is then completed (or left alone) instead of a file.
    std::set<std::string> valueOptions;
    const std::regex label(R"(\n\s*(-[-a-z|]*)\))");
    for (std::sregex_iterator it(script.begin(), script.end(), label), end; it != end; ++it) {
        std::istringstream alternatives(std::regex_replace((*it)[1].str(), std::regex(R"(\|)"), " "));
        for (std::string name; alternatives >> name;) valueOptions.insert(name);
    }
    EXPECT_EQ(valueOptions, Names(HelpOptions(), true));
}

}  // namespace
}  // namespace snipwell::cli
