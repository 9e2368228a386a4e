// A plain list of split points, "T1,T2,...", as the command line's --at gives it.
#include "engine/cut_list.h"

namespace snipwell {

namespace {

// At most 12 digits, so a value is below 10^12. Even as a first part multiplied twice by 60, it
// stays far within 64 bits.
std::optional<std::uint64_t> Number(const std::string& text) {
    if (text.empty() || text.size() > 12) return std::nullopt;
    std::uint64_t value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
    }
    return value;
}

}  // namespace

// Splits the text on colons into one to three parts, read as H:MM:SS, MM:SS or plain seconds.
// "1:02:03" gives (1*60 + 2)*60 + 3 = 3723, and "90" gives 90. An empty part, as in "1::2", fails
// Number.
std::optional<std::uint32_t> ParseClockTime(const std::string& text) {
    std::vector<std::string> parts;
    std::size_t from = 0;
    for (;;) {
        const auto colon = text.find(':', from);
        // When no colon remains, colon - from wraps around, and substr then takes the rest of the
        // text.
        parts.push_back(text.substr(from, colon - from));
        if (colon == std::string::npos) break;
        from = colon + 1;
    }
    if (parts.size() > 3) return std::nullopt;
    std::uint64_t total = 0;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        const auto value = Number(parts[i]);
        if (!value) return std::nullopt;
        // Every part after the first is minutes or seconds.
        if (i > 0 && *value >= 60) return std::nullopt;
        total = total * 60 + *value;
    }
    // Totals above 4294967295 seconds do not fit the 32-bit result and are refused.
    if (total > 0xFFFFFFFFu) return std::nullopt;
    return static_cast<std::uint32_t>(total);
}

// Each comma-separated item becomes a section start, in the order given; this function neither
// sorts the items nor checks their order. An empty item, as after a trailing comma, is refused.
// For example, "0:30,1:00" gives starts of 0, 30 and 60, while "0,30" gives just 0 and 30.
CutListResult ParseTimeList(const std::string& text) {
    CutListResult result;
    CutList& list = result.list;
    list.name = "--at";
    std::size_t from = 0;
    for (std::size_t k = 1;; ++k) {
        const auto comma = text.find(',', from);
        const std::string item = text.substr(from, comma == std::string::npos ? std::string::npos : comma - from);
        const auto seconds = ParseClockTime(item);
        if (!seconds) {
            result.list = CutList();
            result.error = "--at, time " + std::to_string(k) + ": \"" + item +
                           "\" is not a time (whole seconds, or [H:]MM:SS)";
            return result;
        }
        // The audio before the first point is a section of its own.
        if (list.sections.empty() && *seconds > 0) list.sections.push_back(CutSection{0.0, {}, {}, {}, "the start"});
        list.sections.push_back(CutSection{static_cast<double>(*seconds), {}, {}, {}, "time " + std::to_string(k)});
        if (comma == std::string::npos) break;
        from = comma + 1;
    }
    return result;
}

}  // namespace snipwell
