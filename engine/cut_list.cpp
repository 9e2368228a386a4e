/*
 * Reads cut-list files into UTF-8 lines, checks a parsed CutList against the source's length, and
 * turns the list into frame spans and a plan in samples. Bytes pass through ReadListLines or
 * SplitListLines first, which detect the encoding and split the text into lines; a format reader
 * builds a CutList from those lines. CheckCutList must run before CutSpans or ListCutPlan, because
 * those rely on starts being in order and inside the file, and on ends being clamped to its
 * length. Errors come back as text naming the list and, for a section, where in the list it is; ""
 * means success.
 */
#include "engine/cut_list.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "platform/file_system.h"

namespace snipwell {

namespace {

// A list is a text of a few kilobytes; a file far larger is not one.
constexpr std::uint64_t kMaxListBytes = 16u * 1024 * 1024;

// Encodes one code point as UTF-8 in one to four bytes, chosen by its size; U+00E9 takes the
// two-byte branch and becomes 0xC3 0xA9.
void AppendUtf8(std::string& out, std::uint32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// True when each lead byte lies in one of the ranges below and is followed by the right number of
// 10xxxxxx bytes; a stray continuation byte or any other lead byte makes it false.
bool IsUtf8(const std::string& text) {
    for (std::size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        std::size_t more = 0;
        if (c < 0x80) more = 0;
        else if (c >= 0xC2 && c <= 0xDF) more = 1;
        else if (c >= 0xE0 && c <= 0xEF) more = 2;
        else if (c >= 0xF0 && c <= 0xF4) more = 3;
        else return false;
        // A sequence cut off by the end of the text fails: with a two-byte lead as the last byte,
        // i + 1 equals the size.
        if (more > 0 && i + more >= text.size()) return false;
        for (std::size_t k = 1; k <= more; ++k)
            if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return false;
        i += more + 1;
    }
    return true;
}

// Windows-1252's characters 0x80 to 0x9F (0: not assigned, kept as the Latin-1 control).
constexpr std::uint16_t kCp1252High[32] = {
    0x20AC, 0, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0, 0x017D, 0,
    0, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0, 0x017E, 0x0178};

// Any byte string converts: bytes 0x80 to 0x9F go through the table, and every other byte is taken
// as Latin-1, where the byte's value is its code point.
std::string FromCp1252(const std::string& text) {
    std::string out;
    out.reserve(text.size() + text.size() / 4);
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        // A slot holding 0 keeps the byte's own value, so that byte becomes the C1 control code
        // point of the same number.
        const std::uint32_t code = c >= 0x80 && c < 0xA0 && kCp1252High[c - 0x80] != 0 ? kCp1252High[c - 0x80] : c;
        AppendUtf8(out, code);
    }
    return out;
}

// UTF-16 (after its byte-order mark) as UTF-8; false when it is not whole UTF-16.
bool FromUtf16(const std::string& bytes, bool bigEndian, std::string& out) {
    // An odd byte count cannot be made of whole 16-bit units.
    if (bytes.size() % 2 != 0) return false;
    for (std::size_t i = 0; i < bytes.size(); i += 2) {
        const auto unit = [&](std::size_t at) {
            const auto a = static_cast<unsigned char>(bytes[at]), b = static_cast<unsigned char>(bytes[at + 1]);
            return static_cast<std::uint32_t>(bigEndian ? (a << 8) | b : (b << 8) | a);
        };
        std::uint32_t c = unit(i);
        // A high surrogate must be followed by a low one, and the pair joins as 0x10000 plus 10
        // bits from each: D83D DE00 gives 0x1F600, and the second unit is skipped. A low surrogate
        // on its own fails.
        if (c >= 0xD800 && c <= 0xDBFF) {
            if (i + 2 >= bytes.size()) return false;
            const std::uint32_t low = unit(i + 2);
            if (low < 0xDC00 || low > 0xDFFF) return false;
            c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
            i += 2;
        } else if (c >= 0xDC00 && c <= 0xDFFF) {
            return false;
        }
        AppendUtf8(out, c);
    }
    return true;
}

// The prefix for a section's errors: the list's name, the section's place in the list, and a
// colon.
std::string Where(const CutList& list, const CutSection& section) { return list.name + ", " + section.where + ": "; }

}  // namespace

std::string FormatListTime(double seconds) {
    // Negative times print as 0. Rounding to whole milliseconds first keeps the carry right:
    // 59.9996 s becomes 60000 ms and prints "1:00.000", while 3723.5 s gives "1:02:03.500"; the
    // hour is shown only when it is nonzero.
    const auto millis = static_cast<long long>(std::llround(std::max(seconds, 0.0) * 1000.0));
    const long long s = millis / 1000, h = s / 3600, m = s / 60 % 60;
    char text[48];
    if (h > 0)
        std::snprintf(text, sizeof text, "%lld:%02lld:%02lld.%03lld", h, m, s % 60, millis % 1000);
    else
        std::snprintf(text, sizeof text, "%lld:%02lld.%03lld", m, s % 60, millis % 1000);
    return text;
}

// Decodes to UTF-8 before splitting, so every reader sees one encoding. lines is cleared first and
// stays empty on an error.
std::string SplitListLines(const std::string& bytes, const std::string& name, std::vector<std::string>& lines) {
    lines.clear();
    std::string text;
    // A UTF-16 byte-order mark selects UTF-16, its first byte giving the byte order. Anything else
    // is taken as UTF-8, with a UTF-8 mark dropped; if it fails IsUtf8, the whole text is read as
    // Windows-1252.
    if (bytes.size() >= 2 && (bytes.compare(0, 2, "\xFF\xFE") == 0 || bytes.compare(0, 2, "\xFE\xFF") == 0)) {
        if (!FromUtf16(bytes.substr(2), bytes[0] == '\xFE', text)) return name + ": is not a text file (broken UTF-16)";
    } else {
        text = bytes.compare(0, 3, "\xEF\xBB\xBF") == 0 ? bytes.substr(3) : bytes;
        if (!IsUtf8(text)) text = FromCp1252(text);
    }
    // Checked after decoding, so UTF-16 text, which is full of zero bytes before conversion,
    // passes; a NUL still in the decoded text marks a binary file.
    if (text.find('\0') != std::string::npos) return name + ": is not a text file";
    std::string line;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\r' || c == '\n') {
            lines.push_back(line);
            line.clear();
            // CR LF counts as one break, and a lone CR or LF also ends a line: "a\r\n\nb" gives
            // "a", "", "b".
            if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
        } else {
            line += c;
        }
    }
    // A last line without a break is kept, but a trailing break adds no empty line: "a\n" gives
    // only "a".
    if (!line.empty()) lines.push_back(line);
    return "";
}

// Reads the whole file by offset, in 64 KiB pieces, until a read returns 0, then decodes it with
// SplitListLines.
std::string ReadListLines(const std::string& path, const std::string& name, std::vector<std::string>& lines) {
    std::string why;
    const std::unique_ptr<ReadOnlyFile> file = ReadOnlyFile::Open(path, &why);
    if (!file) return name + ": cannot be read (" + why + ")";
    std::string bytes;
    char buffer[65536];
    for (;;) {
        const std::int64_t got = file->ReadAt(bytes.size(), buffer, sizeof buffer);
        if (got < 0) return name + ": cannot be read";
        if (got == 0) break;
        bytes.append(buffer, static_cast<std::size_t>(got));
        // Checked after each piece, so reading stops within one piece of the limit rather than
        // loading a huge file.
        if (bytes.size() > kMaxListBytes) return name + ": is too large for a list (over 16 MB)";
    }
    return SplitListLines(bytes, name, lines);
}

// Sections are checked in order, and the first problem found is returned. Ends are changed in
// place, so the list is taken by non-const reference.
std::string CheckCutList(CutList& list, double durationSeconds) {
    if (list.sections.empty()) return list.name + ": names no section";
    const std::string fileEnd = " the end of the file (" + FormatListTime(durationSeconds) + ")";
    for (std::size_t i = 0; i < list.sections.size(); ++i) {
        CutSection& s = list.sections[i];
        const std::string at = FormatListTime(s.start);
        // Written as !(start >= 0) so that a NaN start fails too.
        if (!(s.start >= 0.0) || s.start >= durationSeconds)
            return Where(list, s) + "starts at " + at + ", at or after" + fileEnd;
        if (i > 0) {
            const CutSection& before = list.sections[i - 1];
            if (s.start <= before.start)
                return Where(list, s) + "starts at " + at + ", not after the section before it, which starts at " +
                       FormatListTime(before.start) + " (" + before.where + "): the list is out of order";
            // Only an explicit end of the section before can overlap this one; a section without
            // an end stops where this one starts.
            if (before.end && *before.end > s.start)
                return Where(list, s) + "starts at " + at + ", inside the section before it, which ends at " +
                       FormatListTime(*before.end) + " (" + before.where + ")";
        }
        if (s.end) {
            if (!(*s.end > s.start))
                return Where(list, s) + "ends at " + FormatListTime(*s.end) + ", not after its start (" + at + ")";
            // An end within the slack past the file's length is accepted and then clamped: for a
            // 180 s file, 180.05 becomes 180, while 180.2 is an error.
            if (*s.end > durationSeconds + kCutListEndSlack)
                return Where(list, s) + "ends at " + FormatListTime(*s.end) + ", after" + fileEnd;
            s.end = std::min(*s.end, durationSeconds);
        }
    }
    return "";
}

// Seconds become frames by rounding seconds × rate and clamping to [0, totalFrames]; 1.5 s at
// 44100 Hz is frame 66150.
std::vector<CutSpan> CutSpans(const CutList& list, std::int32_t rate, std::uint64_t totalFrames) {
    const auto frameAt = [&](double seconds) {
        const double frame = std::llround(seconds * static_cast<double>(rate));
        return std::min(static_cast<std::uint64_t>(std::max(frame, 0.0)), totalFrames);
    };
    std::vector<CutSpan> spans;
    for (std::size_t i = 0; i < list.sections.size(); ++i) {
        const CutSection& s = list.sections[i];
        CutSpan span;
        span.startFrame = frameAt(s.start);
        // A section without an end runs to the next section's start, and the last one runs to
        // totalFrames.
        if (s.end)
            span.endFrame = frameAt(*s.end);
        else
            span.endFrame = i + 1 < list.sections.size() ? frameAt(list.sections[i + 1].start) : totalFrames;
        span.title = s.title;
        span.performer = s.performer.empty() ? list.performer : s.performer;
        // A span that rounds to no frames, such as two times within one frame or both clamped to
        // the end, is dropped, so there may be fewer spans than sections.
        if (span.endFrame > span.startFrame) spans.push_back(std::move(span));
    }
    return spans;
}

CutPlan ListCutPlan(const CutList& list, std::int32_t rate, std::int32_t channels, std::uint64_t totalFrames) {
    // Frames become interleaved samples by multiplying by the channel count, taken as at least 1:
    // frame 66150 of a stereo source is sample 132300.
    const auto perFrame = static_cast<std::uint64_t>(std::max(channels, 1));
    CutPlan plan;
    plan.album = list.title;
    for (CutSpan& span : CutSpans(list, rate, totalFrames)) {
        PlannedSection section;
        section.start = span.startFrame * perFrame;
        // A span that reaches the last counted frame is marked kToTheEnd instead of given a sample
        // position, so its section runs to the end of the stream.
        section.end = span.endFrame >= totalFrames ? kToTheEnd : span.endFrame * perFrame;
        section.title = std::move(span.title);
        section.performer = std::move(span.performer);
        plan.sections.push_back(std::move(section));
    }
    return plan;
}

}  // namespace snipwell
