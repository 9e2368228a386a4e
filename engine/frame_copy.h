#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "engine/mpeg_frames.h"

namespace snipwell {

// What a section made of the source's own Layer III frames needs, besides those frames: the
// arithmetic that picks them, the frames put in front of them, and the Info frame that tells a
// gapless decoder which of the decoded samples are the section's.
//
// A decoder's output at a sample depends on more than the frame that holds it: the frame's
// main data may begin in earlier frames (the bit reservoir, main_data_begin), each granule's
// first half is overlapped with the previous granule's inverse MDCT, and the synthesis
// filterbank mixes the last 16 slots of 32 subband samples. So a section starts with frames
// before its first sample, decoded only to bring the decoder to the state the whole file gives
// it there:
//
//   [Info frame] [silent frames] [source frames from `first` ... `last`)
//
// The silent frames carry empty granules (part2_3_length 0: they decode to silence and leave
// no overlap); the last of them carries, at the end of its main data, the bytes the first
// source frame takes from the reservoir. The first source frame is the one whose granule is
// the last one the earliest needed slot's overlap depends on; its own output and the silent
// frames' are dropped by the Info frame's encoder delay. Counting from a silent frame instead
// of further source frames keeps that delay small whatever the bit rate (at 32 kbit/s a
// reservoir reaches back several frames: their main data would all have to come along), and
// always within its 12 bits.

// Samples a decoder outputs late, beyond the encoder delay an Info frame states; gapless
// decoders drop both (libmpg123 and ffmpeg alike).
inline constexpr std::uint32_t kDecoderDelay = 529;
// The largest encoder delay or padding the Info frame can hold.
inline constexpr std::uint32_t kMaxInfoDelay = 4095;

// libmpg123 rounds alike only from a start on the same parity of frames: a section's decode
// starts on the whole file's parity at the same sample (measured: with the other parity, mono
// and MPEG-2 streams differ by up to 2^-24 of full scale throughout; MPEG-1 stereo does not).
inline constexpr std::uint32_t kDecoderCycleFrames = 2;
// libmpg123 decodes a stream with an encoder delay only from this many frames before the one
// that holds its first sample to be played; the frames before are read, not decoded. So the
// parity above is that of the first frame it decodes.
inline constexpr std::uint32_t kDecoderPreFrames = 4;

// Layer III layout of a stream's frames.
struct FrameLayout {
    std::uint32_t samples = 1152;    // per frame and channel
    std::uint32_t granules = 2;      // per frame (576 samples each)
    std::uint32_t sideInfo = 32;     // bytes after the header (and its CRC)
};
FrameLayout LayoutOf(const MpegHeader& header);

// The frames of a section and what its Info frame says. begin and end bound the section in
// the decoder's raw output of the source's audio frames (per channel, frame k covering
// k * samples to (k + 1) * samples); end is at most frames x samples.
struct CopyRange {
    std::uint64_t first = 0;    // first source frame copied
    std::uint64_t last = 0;     // one past the last
    std::uint32_t silent = 0;   // silent frames in front
    std::uint32_t delay = 0;    // encoder delay of the Info frame
    std::uint32_t padding = 0;  // padding of the Info frame
    std::uint64_t Frames() const { return silent + (last - first); }
};
// Silent frames tried in front of a section before PlanCopyRange gives up.
inline constexpr std::int64_t kMaxSilentFrames = 8;
// Nothing (silent 0) when no number of silent frames up to kMaxSilentFrames gives a delay
// the Info frame can state on the decoder's frame parity.
CopyRange PlanCopyRange(const FrameLayout& layout, std::uint64_t begin, std::uint64_t end);
// The first frame of a section a decoder decodes, for its delay (see kDecoderPreFrames).
std::uint64_t FirstDecodedFrame(const FrameLayout& layout, std::uint32_t delay);

// Where a frame's main data begins, counted back from the end of its side info; 0 for a frame
// too short to hold its side info.
std::uint32_t MainDataBegin(const unsigned char* frame, std::size_t bytes);
// Where a frame's main data starts within it (after header, CRC and side info).
std::uint32_t MainDataOffset(const unsigned char* frame, const FrameLayout& layout);

// Whether the frame is a Xing or Info header frame rather than audio (as libmpg123 takes it:
// a VBRI frame it decodes as an audio frame, so it is copied as one).
bool IsInfoFrame(const unsigned char* frame, std::size_t bytes, const MpegHeader& header);

// A silent frame shaped like `model` (a source frame's header: version, rate, channel mode,
// emphasis): no CRC, empty granules, main_data_begin 0, and reservoir (if any) at the end of
// its main data. Its bit rate is the model's when that leaves room for the reservoir, else the
// lowest that does.
std::vector<unsigned char> MakeSilentFrame(const unsigned char* model, const std::vector<unsigned char>& reservoir);

// What the Info frame of a section holds.
struct InfoFrameData {
    bool vbr = false;                          // "Xing" (frames of several bit rates), else "Info"
    std::uint32_t frames = 0;                  // audio frames after it
    std::vector<std::uint32_t> frameBytes;     // their sizes, in order
    std::uint32_t delay = 0;
    std::uint32_t padding = 0;
    std::uint16_t musicCrc = 0;                // LameCrc16 over the audio frames' bytes
};
// The Info frame, shaped like `model` (a source frame's header); its "bytes" counts itself and
// the audio frames; the LAME extension's CRC covers the frame up to that CRC.
std::vector<unsigned char> MakeInfoFrame(const unsigned char* model, const InfoFrameData& data);

// The CRC-16 of the LAME extension (polynomial 0x8005, bits reflected, starting at crc).
std::uint16_t LameCrc16(const unsigned char* data, std::size_t bytes, std::uint16_t crc = 0);

}  // namespace snipwell
