#pragma once

// The Info header frame of a constant-bit-rate layer III stream: the first frame of the file,
// silent to decoders, holding the frame and byte counts, a seek table and the LAME extension
// with the encoder delay and the padding, from which gapless decoders return exactly the
// samples that were encoded.
//
// lame writes this frame only when it fits into a frame of the stream's own bit rate (from
// about 64 kbit/s at 44100 Hz, 56 at 22050 Hz, 24 at 8000 Hz); lame_enc.so writes it itself so
// that every bit rate gets one. The frame takes the stream's bit rate when the frame is large
// enough, else the lowest bit rate of the stream's MPEG version that holds it.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace lame_enc {

struct InfoFrameFigures {
    std::uint32_t audioFrames = 0;  // frames after the Info frame
    int encoderDelay = 0;           // samples per channel before the audio
    int padding = 0;                // samples per channel after it
    int lowpassHz = 0;
    int quality = 0;                // the Xing quality field
    int bitrateKbps = 0;            // of the audio frames
};

class InfoFrame {
public:
    // rate: an MPEG rate; mode: 0 stereo, 1 joint stereo, 3 mono; the flags as in the audio
    // frames' headers.
    InfoFrame(int rate, int mode, int streamKbps, bool copyright, bool original, bool privateBit, int emphasis);

    // The frame to put at the start of the stream: the header and zeros.
    const std::vector<std::uint8_t>& Placeholder() const { return m_placeholder; }
    // Adds audio bytes that follow the Info frame to the byte count and the music CRC.
    void CountAudio(const std::uint8_t* bytes, std::size_t n);
    // The finished frame, the same size as the placeholder.
    std::vector<std::uint8_t> Finish(const InfoFrameFigures& figures) const;

    // CRC-16 (polynomial 0x8005, reflected, start 0), as the LAME extension uses.
    static std::uint16_t Crc16(const std::uint8_t* bytes, std::size_t n, std::uint16_t crc = 0);

private:
    std::vector<std::uint8_t> m_placeholder;
    std::size_t m_tagOffset = 0;    // where "Info" starts: after the header and the side info
    std::uint64_t m_audioBytes = 0;
    std::uint16_t m_musicCrc = 0;
};

}  // namespace lame_enc
