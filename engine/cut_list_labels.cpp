// Label lists as audio editors export them: "start<TAB>end<TAB>text" a line, in seconds.
#include "engine/cut_list.h"
#include "platform/file_system.h"

namespace snipwell {

namespace {

// Seconds with a dot: "12", "12.5", "0.000000". Nothing for anything else.
std::optional<double> Seconds(const std::string& text) {
    // Accepts only digits and at most one dot, in at most 24 characters. Signs, exponents, commas
    // and a second dot are all refused. "12." gives 12, ".5" gives 0.5, and "." alone has no
    // digits and is refused.
    if (text.empty() || text.size() > 24) return std::nullopt;
    double whole = 0.0, fraction = 0.0, scale = 1.0;
    bool dot = false, digits = false;
    for (const char c : text) {
        if (c == '.' && !dot) {
            dot = true;
        } else if (c >= '0' && c <= '9') {
            digits = true;
            if (dot) {
                scale /= 10.0;
                // Each digit after the dot is worth a tenth of the one before. "12.25" gives a
                // fraction of 0.2 + 0.05.
                fraction += (c - '0') * scale;
            } else {
                whole = whole * 10.0 + (c - '0');
            }
        } else {
            return std::nullopt;
        }
    }
    // Far beyond any recording (a thousand years): not a time a list means.
    if (!digits || whole > 3.2e10) return std::nullopt;
    return whole + fraction;
}

std::string TrimSpaces(const std::string& text) {
    std::size_t a = 0, b = text.size();
    while (a < b && (text[a] == ' ' || text[a] == '\t')) ++a;
    while (b > a && (text[b - 1] == ' ' || text[b - 1] == '\t')) --b;
    return text.substr(a, b - a);
}

// Parses label lines into sections. A label with an end becomes a region; one whose end equals its
// start becomes a point where the audio is cut.
CutListResult ParseLabelLines(const std::vector<std::string>& lines, const std::string& name) {
    CutListResult result;
    CutList& list = result.list;
    list.name = name;
    const auto fail = [&](std::size_t line, const std::string& what) {
        result.list = CutList();
        result.error = name + ", line " + std::to_string(line) + ": " + what;
        return result;
    };
    for (std::size_t n = 1; n <= lines.size(); ++n) {
        const std::string& line = lines[n - 1];
        // Lines that are blank, or that start with a backslash, are passed over as holding no
        // label.
        if (TrimSpaces(line).empty() || line[0] == '\\') continue;
        const auto tab1 = line.find('\t');
        if (tab1 == std::string::npos)
            return fail(n, "a label is start, end and text separated by tabs (12.5<TAB>30<TAB>Intro)");
        const auto tab2 = line.find('\t', tab1 + 1);
        const std::string startText = TrimSpaces(line.substr(0, tab1));
        // The end is the text between the first and second tabs, or everything after the first tab
        // when there is no second tab. A label may therefore omit its text.
        const std::string endText = TrimSpaces(line.substr(tab1 + 1, tab2 == std::string::npos ? std::string::npos : tab2 - tab1 - 1));
        const auto start = Seconds(startText);
        if (!start) return fail(n, "\"" + startText + "\" is not a time in seconds (such as 12.5)");
        const auto end = Seconds(endText);
        if (!end) return fail(n, "\"" + endText + "\" is not a time in seconds (such as 12.5)");
        // An end equal to the start is allowed; it marks a point label.
        if (*end < *start)
            return fail(n, "ends at " + FormatListTime(*end) + ", before it starts (" + FormatListTime(*start) + ")");
        CutSection section;
        section.start = *start;
        // end stays unset for a point label, so the section runs on to whatever comes next.
        if (*end > *start) section.end = *end;
        section.title = tab2 == std::string::npos ? std::string() : TrimSpaces(line.substr(tab2 + 1));
        section.where = "line " + std::to_string(n);
        // When the first label is a point past 0, the audio before it becomes a section of its
        // own. For example, a first line of 30<TAB>30<TAB>Verse gives two sections, one starting
        // at 0 and one at 30 titled Verse. A first region label gets no such section.
        if (list.sections.empty() && !section.end && section.start > 0.0) {
            CutSection before;
            before.where = "the audio before line " + std::to_string(n);
            list.sections.push_back(before);
        }
        list.sections.push_back(std::move(section));
    }
    // A list with only blank or skipped lines is an error, not an empty cut.
    if (list.sections.empty()) {
        result.error = name + ": holds no label";
        result.list = CutList();
    }
    return result;
}

}  // namespace

// Parses a label list held in memory; line splitting fails first when the text cannot be split.
CutListResult ParseLabelList(const std::string& text, const std::string& name) {
    std::vector<std::string> lines;
    CutListResult result;
    result.error = SplitListLines(text, name, lines);
    return result.error.empty() ? ParseLabelLines(lines, name) : result;
}

// Reads the list from disk. Its file name labels the messages.
CutListResult ReadLabelList(const std::string& path) {
    const std::string name = Utf8Path(FsPath(path).filename());
    std::vector<std::string> lines;
    CutListResult result;
    result.error = ReadListLines(path, name, lines);
    return result.error.empty() ? ParseLabelLines(lines, name) : result;
}

}  // namespace snipwell
