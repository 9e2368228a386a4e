#include "settings/ini_file.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <sstream>
#include <system_error>

#include "platform/file_system.h"

namespace snipwell {

namespace {

std::string Lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

std::string Trim(const std::string& s) {
    const auto isBlank = [](unsigned char c) { return c == ' ' || c == '\t'; };
    std::size_t b = 0, e = s.size();
    while (b < e && isBlank(static_cast<unsigned char>(s[b]))) ++b;
    while (e > b && isBlank(static_cast<unsigned char>(s[e - 1]))) --e;
    return s.substr(b, e - b);
}

}  // namespace

IniFile::Line IniFile::Parse(const std::string& text, const std::string& currentSection) {
    Line line;
    line.text = text;
    line.section = currentSection;
    const std::string t = Trim(text);
    if (!t.empty() && t.front() == '[') {
        const auto close = t.find(']');
        if (close != std::string::npos) {
            line.isSection = true;
            line.section = Lower(Trim(t.substr(1, close - 1)));
        }
        return line;
    }
    if (t.empty() || t.front() == ';') return line;
    const auto eq = t.find('=');
    if (eq != std::string::npos) line.key = Lower(Trim(t.substr(0, eq)));
    return line;
}

bool IniFile::Load(const std::string& path) {
    lines_.clear();
    eol_ = kNewFileEol;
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
    while (pos < data.size()) {
        std::size_t end = data.find('\n', pos);
        const bool hasEol = end != std::string::npos;
        if (!hasEol) end = data.size();
        std::string text = data.substr(pos, end - pos);
        const bool crlf = !text.empty() && text.back() == '\r';
        if (crlf) text.pop_back();
        if (first && hasEol) eol_ = crlf ? "\r\n" : "\n";
        first = false;
        Line line = Parse(text, section);
        section = line.section;
        lines_.push_back(std::move(line));
        pos = end + 1;
    }
    return true;
}

bool IniFile::Save(const std::string& path) const {
    std::ofstream out(FsPath(path), std::ios::binary | std::ios::trunc);
    if (!out) return false;
    for (const Line& line : lines_) out << line.text << eol_;
    out.flush();
    return static_cast<bool>(out);
}

std::optional<std::string> IniFile::Get(const std::string& section, const std::string& key) const {
    const std::string s = Lower(section), k = Lower(key);
    for (const Line& line : lines_) {
        if (line.isSection || line.section != s || line.key != k) continue;
        const std::string t = Trim(line.text);
        return Trim(t.substr(t.find('=') + 1));
    }
    return std::nullopt;
}

std::int32_t IniFile::ParseLeadingInt(const std::string& text) {
    std::size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
    std::uint32_t value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
        value = value * 10u + static_cast<std::uint32_t>(text[i] - '0');
    if (negative) value = 0u - value;
    return static_cast<std::int32_t>(value);
}

std::int32_t IniFile::GetInt(const std::string& section, const std::string& key,
                             std::int32_t defaultValue) const {
    const auto value = Get(section, key);
    return value ? ParseLeadingInt(*value) : defaultValue;
}

void IniFile::Set(const std::string& section, const std::string& key, const std::string& value) {
    const std::string s = Lower(section), k = Lower(key);
    std::optional<std::size_t> sectionLine, lastInSection;
    for (std::size_t i = 0; i < lines_.size(); ++i) {
        Line& line = lines_[i];
        if (line.section != s) continue;
        if (line.isSection) {
            if (!sectionLine) sectionLine = i;
            if (!lastInSection) lastInSection = i;
            continue;
        }
        if (!sectionLine) continue;  // keys before any section header
        if (line.key == k) {
            // Keep the key's spelling as the file has it.
            const std::string t = Trim(line.text);
            line.text = Trim(t.substr(0, t.find('='))) + "=" + value;
            return;
        }
        if (!line.key.empty()) lastInSection = i;
    }
    Line keyLine = Parse(key + "=" + value, s);
    if (lastInSection) {
        lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(*lastInSection + 1),
                      std::move(keyLine));
        return;
    }
    lines_.push_back(Parse("[" + section + "]", s));
    lines_.push_back(std::move(keyLine));
}

}  // namespace snipwell
