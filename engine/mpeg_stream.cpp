#include "engine/mpeg_stream.h"

#include <mpg123.h>

#include <cstdint>
#include <cstdio>
#include <fstream>

#include "platform/file_system.h"

namespace snipwell {

namespace {

std::uint32_t LittleEndian(const unsigned char* bytes, int count) {
    std::uint32_t value = 0;
    for (int i = count - 1; i >= 0; --i) value = (value << 8) | bytes[i];
    return value;
}

// The format tag of a RIFF/WAVE file's "fmt " chunk; -1 when the file is no WAVE file or has
// no such chunk near its start.
int WaveFormatTag(const std::string& path) {
    std::ifstream in(FsPath(path), std::ios::binary);
    unsigned char header[12];
    if (!in.read(reinterpret_cast<char*>(header), sizeof header)) return -1;
    if (std::string(reinterpret_cast<char*>(header), 4) != "RIFF" ||
        std::string(reinterpret_cast<char*>(header) + 8, 4) != "WAVE")
        return -1;
    std::uint64_t offset = 12;
    for (int chunks = 0; chunks < 64; ++chunks) {
        unsigned char chunk[10];
        in.seekg(static_cast<std::streamoff>(offset));
        if (!in.read(reinterpret_cast<char*>(chunk), sizeof chunk)) return -1;
        if (std::string(reinterpret_cast<char*>(chunk), 4) == "fmt ")
            return static_cast<int>(LittleEndian(chunk + 8, 2));
        offset += 8 + LittleEndian(chunk + 4, 4) + (LittleEndian(chunk + 4, 4) & 1);
    }
    return -1;
}

}  // namespace

void ConfigureDecoder(mpg123_handle* decoder) {
    mpg123_param(decoder, MPG123_ADD_FLAGS, MPG123_QUIET, 0);
    mpg123_param(decoder, MPG123_RESYNC_LIMIT, -1, 0);
}

std::string WaveRefusal(const std::string& path) {
    constexpr int kWaveMpegLayer3 = 0x55, kWaveMpeg = 0x50;
    const int tag = WaveFormatTag(path);
    if (tag < 0 || tag == kWaveMpegLayer3 || tag == kWaveMpeg) return {};
    char text[96];
    std::snprintf(text, sizeof text, "Not an MP3 file: a WAVE file of audio format 0x%04X.", tag);
    return text;
}

std::string CheckMpegStream(mpg123_handle* decoder, const std::string& path) {
    if (std::string reason = WaveRefusal(path); !reason.empty()) return reason;
    // Frame by frame: where each one starts and how long it is. A stream of anything else gives
    // false frames here and there; real frames follow one another without a gap (junk or tags
    // in front of them, or a damaged stretch, only delay the first run).
    constexpr int kMaxFrames = 4096;
    off_t expected = -1;
    int run = 0, frames = 0;
    bool ended = false;
    for (int turn = 0; turn < kMaxFrames; ++turn) {
        const int result = mpg123_framebyframe_next(decoder);
        if (result != MPG123_OK && result != MPG123_NEW_FORMAT) {
            ended = true;
            break;
        }
        mpg123_frameinfo info{};
        const off_t position = mpg123_framepos(decoder);
        if (mpg123_info(decoder, &info) != MPG123_OK || position < 0) continue;
        run = position == expected ? run + 1 : 1;
        expected = position + info.framesize;
        ++frames;
        if (run >= kMpegRunFrames) return {};
    }
    // A very short stream: every frame it has lies in one run.
    if (ended && frames >= 2 && run == frames) return {};
    return "Not an MP3 file: no MPEG audio frames found.";
}

}  // namespace snipwell
