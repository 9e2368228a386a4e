#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace snipwell {

// A small INI reader/writer with the rules of the classic profile functions:
//  - "[name]" opens a section; "key=value" lines follow. Section and key names compare
//    without regard to case (ASCII) and are trimmed of blanks; so are values.
//  - Reading an integer takes the value's leading number: optional blanks, an optional sign,
//    decimal digits; anything after them is ignored and a value without digits reads 0.
//    Digits beyond 32 bits wrap as unsigned 32-bit arithmetic does.
//  - Writing a key that exists replaces its line in place; a new key goes after the last
//    key line of its section; a new section goes at the end of the file. Every other line
//    (comments, blank lines, unknown keys and sections) is kept as it was.
//  - LF, CRLF and CR-only line ends are all read; a file is written back with the line end of
//    its first line (a new file gets the platform's own: LF, CRLF on Windows). A UTF-8 byte-order mark at the start is skipped and
//    written back.
//  - A value in double quotes is read without them, and otherwise as written: a backslash is
//    never an escape, so a path written by hand in quotes ("\\server\music\") keeps every
//    backslash. Inside the quotes only three escapes are decoded, <LF> (line feed), <CR>
//    (carriage return) and <LT> ('<'); any other '<' stays as it is, and no Windows path
//    holds one. Set writes a value in that form only when it could not be read back as
//    written: when it holds a line break, begins with a double quote, or begins or ends with
//    a blank. Every other value is written as it is.
class IniFile {
public:
    // Reads the file; a missing or unreadable file gives an empty document.
    // Returns false only when the file exists but cannot be read.
    bool Load(const std::string& path);
    // Replaces the file with the document, so that the file is always either the old one or
    // the new one: the text goes to a temporary file in the same folder, which is flushed to
    // the disk and then renamed over the file. The new file keeps the old one's permissions;
    // a link is followed and its target replaced. Returns false on any I/O failure, leaving
    // the old file as it was.
    bool Save(const std::string& path) const;

    // The value of a key, or nothing when the key (or its section) is absent.
    std::optional<std::string> Get(const std::string& section, const std::string& key) const;
    std::int32_t GetInt(const std::string& section, const std::string& key,
                        std::int32_t defaultValue) const;
    void Set(const std::string& section, const std::string& key, const std::string& value);

    // The leading-number rule of GetInt, exposed for its tests.
    static std::int32_t ParseLeadingInt(const std::string& text);
    // Whether the text begins with a number by that rule (blanks, a sign, then a digit).
    static bool BeginsWithNumber(const std::string& text);

private:
    struct Line {
        std::string text;     // the line as read, without its line end
        std::string section;  // the section it belongs to (lower case), "" before the first
        bool isSection = false;
        std::string key;      // lower-case key for "key=value" lines, else empty
    };
    static Line Parse(const std::string& text, const std::string& currentSection);

    std::vector<Line> lines_;
    // A new file gets the platform's own line end; a file read keeps the one it has.
#ifdef _WIN32
    static constexpr const char* kNewFileEol = "\r\n";
#else
    static constexpr const char* kNewFileEol = "\n";
#endif
    std::string eol_ = kNewFileEol;
    bool bom_ = false;
};

}  // namespace snipwell
