#pragma once

#include <cstdint>

namespace snipwell {

// What the program knows of one listed file: filled when the file is added and probed, read
// by the list (sorting, colours) and by the cut commands. All fields are zero when created.
struct FileRecord {
    std::int32_t invalid = 0;     // 1 when the file could not be opened or probed
    std::uint8_t typeCode = 0;    // from the upper-case extension; "MP3" is 2
    std::int32_t rate = 0;        // Hz
    std::uint32_t channels = 0;
    std::int64_t samples = 0;     // all channels together
    double sizeMB = 0.0;          // bytes / 1 048 576
    double seconds = 0.0;
};

}  // namespace snipwell
