/*
 * Holds an INI file as one Line record per physical line, each tagged with the lower-case section
 * it falls under and its lower-case key, so that Save can write back every line's text unchanged
 * except those Set rewrote or added. Load splits the bytes into lines and hands each to Parse
 * along with the section carried from the line before. Get and Set scan that vector from the
 * start. Values pass through Quote and Unquote only when NeedsQuotes finds that a bare value would
 * not read back as written.
 */
#include "settings/ini_file.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>

#include "platform/file_system.h"

namespace snipwell {

namespace {

// The cast to unsigned char keeps bytes above 0x7F from reaching std::tolower as negative values.
std::string Lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

// Only spaces and tabs are blanks. An all-blank text gives "", because b reaches e.
std::string Trim(const std::string& s) {
    const auto isBlank = [](unsigned char c) { return c == ' ' || c == '\t'; };
    std::size_t b = 0, e = s.size();
    while (b < e && isBlank(static_cast<unsigned char>(s[b]))) ++b;
    while (e > b && isBlank(static_cast<unsigned char>(s[e - 1]))) --e;
    return s.substr(b, e - b);
}

constexpr char kBom[] = "\xEF\xBB\xBF";

// A value that Get would not give back as written goes in double quotes.
bool NeedsQuotes(const std::string& value) {
    // An empty value is written bare, since "key=" already reads back as "".
    if (value.empty()) return false;
    const auto blank = [](char c) { return c == ' ' || c == '\t'; };
    // Get would strip a leading quote pair and trim outer blanks, and a line break would split the
    // line, so these cases need quotes.
    return value.find_first_of("\r\n") != std::string::npos || value.front() == '"' ||
           blank(value.front()) || blank(value.back());
}

// The escapes of a quoted value. They begin with '<', which no Windows path holds, so a path
// written by hand in quotes ("\\server\music\", "D:\Music\new\") always reads as written;
// backslashes are never escapes.
constexpr struct {
    char c;
    const char* escape;
} kEscapes[] = {{'\n', "<LF>"}, {'\r', "<CR>"}, {'<', "<LT>"}};

std::string Quote(const std::string& value) {
    std::string out = "\"";
    for (char c : value) {
        const char* escape = nullptr;
        for (const auto& e : kEscapes)
            if (e.c == c) escape = e.escape;
        if (escape != nullptr)
            out += escape;
        else
            out += c;
    }
    return out + "\"";
}

std::string Unquote(const std::string& value) {
    // A lone '"', or a text not enclosed in quotes at both ends, comes back unchanged.
    if (value.size() < 2 || value.front() != '"' || value.back() != '"') return value;
    const std::string inner = value.substr(1, value.size() - 2);
    std::string out;
    for (std::size_t i = 0; i < inner.size(); ++i) {
        bool decoded = false;
        if (inner[i] == '<') {
            for (const auto& e : kEscapes) {
                // Every escape is four characters long. compare clamps at the end, so a '<' with
                // fewer than four characters after it stays literal.
                if (inner.compare(i, 4, e.escape) == 0) {
                    out += e.c;
                    // Adding 3 here, plus the loop's ++i, skips the whole escape. For example,
                    // Quote("<LF>") gives "<LT>LF>", which decodes back to "<LF>".
                    i += 3;
                    decoded = true;
                    break;
                }
            }
        }
        if (!decoded) out += inner[i];
    }
    return out;
}

// The file a path finally names: links followed (a dangling one too), at most 40 of them.
std::filesystem::path FollowLinks(std::filesystem::path path) {
    for (int hops = 0; hops < 40; ++hops) {
        std::error_code ec;
        // is_symlink looks at the link itself, so a link to a missing target is still followed. A
        // path that does not exist, or an error, ends the walk.
        if (!std::filesystem::is_symlink(path, ec)) break;
        const std::filesystem::path link = std::filesystem::read_symlink(path, ec);
        if (ec) break;
        // A relative target is resolved against the folder holding the link.
        path = link.is_absolute() ? link : path.parent_path() / link;
    }
    return path;
}

}  // namespace

IniFile::Line IniFile::Parse(const std::string& text, const std::string& currentSection) {
    Line line;
    line.text = text;
    line.section = currentSection;
    const std::string t = Trim(text);
    // A '[' line without ']' returns here without a key, even if it contains '='. It keeps the
    // current section.
    if (!t.empty() && t.front() == '[') {
        const auto close = t.find(']');
        if (close != std::string::npos) {
            line.isSection = true;
            // Text after ']' is ignored. For example, "[ Audio ]x" opens section "audio".
            line.section = Lower(Trim(t.substr(1, close - 1)));
        }
        return line;
    }
    if (t.empty() || t.front() == ';') return line;
    const auto eq = t.find('=');
    // A line without '=' keeps an empty key, so it is carried as text only.
    if (eq != std::string::npos) line.key = Lower(Trim(t.substr(0, eq)));
    return line;
}

bool IniFile::Load(const std::string& path) {
    // State is reset first, so a missing file leaves an empty document with the new-file line end.
    lines_.clear();
    eol_ = kNewFileEol;
    bom_ = false;
    std::error_code ec;
    if (!std::filesystem::exists(FsPath(path), ec)) return true;
    std::ifstream in(FsPath(path), std::ios::binary);
    if (!in) return false;
    std::stringstream buffer;
    buffer << in.rdbuf();
    if (in.bad()) return false;
    const std::string data = buffer.str();

    std::string section;
    bool first = true;
    std::size_t pos = 0;
    if (data.compare(0, 3, kBom) == 0) {
        bom_ = true;
        pos = 3;
    }
    while (pos < data.size()) {
        // A line ends at LF, CRLF or a lone CR.
        std::size_t end = data.find_first_of("\r\n", pos);
        std::size_t next = data.size();
        std::string eol;
        if (end == std::string::npos) {
            end = data.size();
        } else if (data[end] == '\r' && end + 1 < data.size() && data[end + 1] == '\n') {
            eol = "\r\n";
            next = end + 2;
        } else {
            eol = std::string(1, data[end]);
            next = end + 1;
        }
        // Only the first line can set eol_. For example, a one-line "a=1" with no line end keeps
        // kNewFileEol.
        if (first && !eol.empty()) eol_ = eol;
        first = false;
        Line line = Parse(data.substr(pos, end - pos), section);
        // A header line carries its own section onward, and every other line passes the current
        // one on.
        section = line.section;
        lines_.push_back(std::move(line));
        pos = next;
    }
    return true;
}

bool IniFile::Save(const std::string& path) const {
    std::string text = bom_ ? kBom : "";
    // Each line, the last included, gets eol_. So "a=1" gains a line end, and mixed line ends all
    // become the first line's.
    for (const Line& line : lines_) text += line.text + eol_;
    return ReplaceFileContents(Utf8Path(FollowLinks(FsPath(path))), text);
}

std::optional<std::string> IniFile::Get(const std::string& section, const std::string& key) const {
    const std::string s = Lower(section), k = Lower(key);
    for (const Line& line : lines_) {
        // The first matching line wins when a key is duplicated.
        if (line.isSection || line.section != s || line.key != k) continue;
        const std::string t = Trim(line.text);
        // A non-empty key implies an '='. Only the first '=' splits the line, so the value may
        // hold more of them.
        return Unquote(Trim(t.substr(t.find('=') + 1)));
    }
    return std::nullopt;
}

std::int32_t IniFile::ParseLeadingInt(const std::string& text) {
    std::size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
    // The digits are summed unsigned so that overflow wraps. For example, "4294967297" reads 1.
    std::uint32_t value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
        value = value * 10u + static_cast<std::uint32_t>(text[i] - '0');
    // Negation is modulo 2^32. For example, "-5" becomes 4294967291, and the cast gives -5.
    if (negative) value = 0u - value;
    return static_cast<std::int32_t>(value);
}

bool IniFile::BeginsWithNumber(const std::string& text) {
    std::size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) ++i;
    // A sign alone, or "- 5", is not a number here.
    return i < text.size() && text[i] >= '0' && text[i] <= '9';
}

std::int32_t IniFile::GetInt(const std::string& section, const std::string& key,
                             std::int32_t defaultValue) const {
    const auto value = Get(section, key);
    return value ? ParseLeadingInt(*value) : defaultValue;
}

void IniFile::Set(const std::string& section, const std::string& key, const std::string& rawValue) {
    const std::string value = NeedsQuotes(rawValue) ? Quote(rawValue) : rawValue;
    const std::string s = Lower(section), k = Lower(key);
    std::optional<std::size_t> sectionLine, lastInSection;
    for (std::size_t i = 0; i < lines_.size(); ++i) {
        Line& line = lines_[i];
        // Lines after a repeated header of the same section also count, so a new key joins the
        // last key of any of its blocks.
        if (line.section != s) continue;
        if (line.isSection) {
            if (!sectionLine) sectionLine = i;
            if (!lastInSection) lastInSection = i;
            continue;
        }
        // Keys with section "" before any header are never matched, so Set("", k) skips them.
        if (!sectionLine) continue;  // keys before any section header
        if (line.key == k) {
            // Keep the key's spelling as the file has it.
            const std::string t = Trim(line.text);
            // The spacing around '=' is dropped. For example, "  Name = old" becomes "Name=new".
            line.text = Trim(t.substr(0, t.find('='))) + "=" + value;
            return;
        }
        // lastInSection moves only past key lines, so a new key goes before the section's trailing
        // comments and blanks.
        if (!line.key.empty()) lastInSection = i;
    }
    Line keyLine = Parse(key + "=" + value, s);
    if (lastInSection) {
        lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(*lastInSection + 1),
                      std::move(keyLine));
        return;
    }
    // The header uses the section as spelled by the caller, for example "[OUTPUT]". The Line still
    // records it in lower case.
    lines_.push_back(Parse("[" + section + "]", s));
    lines_.push_back(std::move(keyLine));
}

}  // namespace snipwell
