#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace snipwell {

// MPEG audio frame headers, and the scan that tells a source's audio frames from everything
// else in the file.

struct MpegHeader {
    int version = 0;      // 1 (MPEG-1), 2 (MPEG-2) or 25 (MPEG-2.5)
    int layer = 0;        // 1, 2 or 3
    int rate = 0;         // Hz
    bool mono = false;    // channel mode 3; the other three modes carry two channels
    std::uint32_t bytes = 0;    // the whole frame, header included
    std::uint32_t samples = 0;  // per channel
};

// The header whose four bytes start at p; nothing for bytes that are no header libmpg123
// decodes as such (a free-format bit rate, reserved fields).
std::optional<MpegHeader> ParseMpegHeader(const unsigned char* p);

// Whether a frame belongs to a stream whose frames carry `stream`'s header: the same MPEG
// version, layer and sampling rate, and the same number of channels (stereo, joint stereo and
// dual channel all count as two). The bit rate and the padding may change from frame to frame.
bool SameStream(const MpegHeader& frame, const MpegHeader& stream);

// Frames that lie back to back in the file.
struct FrameRun {
    std::uint64_t offset = 0;  // in the file
    std::uint64_t bytes = 0;
    std::uint64_t frames = 0;
};

// Bytes between frames that the scan passed over: damage, or what follows the last frame.
struct SkippedStretch {
    std::uint64_t offset = 0;        // in the file
    std::uint64_t bytes = 0;
    std::uint64_t framesBefore = 0;  // frames of the stream before it
};

// A Layer III frame of a run after the first (after a skipped stretch, or after tags between
// joined streams) whose main data begins in bytes the stream does not have before it: the bit
// reservoir of a frame that was lost, or of another stream. Decoded, it would be noise made of
// whatever bytes precede it in the stream; it is read with the side info of a frame of
// silence instead (empty granules, main_data_begin 0; its CRC, if it has one, made to match).
// Its main data bytes stay as they are: the frames after it take their reservoir from them.
struct SilencedFrame {
    std::uint64_t offset = 0;         // in the file: the first byte after the header
    std::vector<unsigned char> bytes;  // read there instead: the CRC (if any) and the side info
};

// A whole file's frames. A frame counts as audio when its header belongs to the stream
// (SameStream with the stream's first frame) and the next frame's header follows exactly where
// the frame ends; the file's last frame is followed by its end or by a tag (ID3v1 "TAG", an
// APE tag, Lyrics3, a further ID3v2 tag). Where that fails, the bytes up to the next frame
// that does hold are skipped:
// - the stream starts at the first frame followed by kStartRun - 1 more in a row; a stream of
//   fewer frames counts only when it starts right after the file's ID3v2 tags (or at its
//   start) and runs to the end of the file (or a tag). What precedes the stream (tags, junk)
//   is not reported.
// - after a skipped stretch the stream goes on at a frame followed by kResumeRun - 1 more in
//   a row (or by the end of the file), so that a false header in damaged bytes is not taken
//   for a frame; its first frames are silenced (SilencedFrame) where their bit reservoir
//   reaches back past the stretch.
// Tags after a frame are passed over without being reported as skipped.
struct FrameScan {
    static constexpr int kStartRun = 8;
    static constexpr int kResumeRun = 3;

    MpegHeader stream;                    // the first frame's header
    std::vector<FrameRun> runs;           // in file order; empty when no stream was found
    std::vector<SkippedStretch> skipped;  // after the stream's start
    std::vector<SilencedFrame> silenced;  // in file order
    std::uint64_t frames = 0;             // all frames of the runs
    bool readError = false;               // the file could not be read to its end

    bool Found() const { return !runs.empty(); }
    std::uint64_t StreamBytes() const;
};

// Reads up to count bytes at offset; fewer only at the end, -1 on an error.
using ReadAt = std::function<std::int64_t(std::uint64_t offset, void* buffer, std::size_t count)>;

// Scans the size bytes that read gives.
FrameScan ScanMpegFrames(const ReadAt& read, std::uint64_t size);

}  // namespace snipwell
