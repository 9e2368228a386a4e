/*
 * Builds a constant-rate layer III Info frame in three steps. The constructor picks the MPEG
 * version, the bit rate index and the frame size, and writes a four-byte header followed by zeros.
 * CountAudio accumulates the byte count and the CRC of the audio that follows. Finish copies the
 * placeholder and fills in the Info fields and the LAME extension at m_tagOffset.
 */
#include "platform/lame_enc/info_frame.h"

#include <lame/lame.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <string>

namespace lame_enc {
namespace {

// Indexed by the header's four-bit bit rate index. Index 0 (free format) is never chosen, because
// the search starts at 1.
constexpr int kBitrates1[] = {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320};
constexpr int kBitrates2[] = {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160};
constexpr std::size_t kTagBytes = 156;  // "Info" to the tag CRC, both included

// Big-endian: 0x0F in four bytes gives 00 00 00 0F.
void PutBig(std::uint8_t* at, std::uint32_t value, int bytes) {
    for (int i = bytes - 1; i >= 0; --i, value >>= 8) at[i] = std::uint8_t(value & 0xFF);
}

const std::array<std::uint16_t, 256>& CrcTable() {
    static const auto table = [] {
        std::array<std::uint16_t, 256> t{};
        for (unsigned i = 0; i < 256; ++i) {
            unsigned crc = i;
            for (int bit = 0; bit < 8; ++bit) crc = crc & 1 ? (crc >> 1) ^ 0xA001 : crc >> 1;
            t[i] = std::uint16_t(crc);
        }
        return t;
    }();
    return table;
}

}  // namespace

std::uint16_t InfoFrame::Crc16(const std::uint8_t* bytes, std::size_t n, std::uint16_t crc) {
    const auto& table = CrcTable();
    // The crc argument carries over between calls, which lets CountAudio chain chunks.
    for (std::size_t i = 0; i < n; ++i) crc = std::uint16_t((crc >> 8) ^ table[(crc ^ bytes[i]) & 0xFF]);
    return crc;
}

InfoFrame::InfoFrame(int rate, int mode, int streamKbps, bool copyright, bool original, bool privateBit,
                     int emphasis) {
    // Version bits: 3 MPEG-1, 2 MPEG-2, 0 MPEG-2.5; rate index: 44100, 48000, 32000 scaled.
    const int version = rate >= 32000 ? 3 : rate >= 16000 ? 2 : 0;
    // Scales the rate to the MPEG-1 family: 22050×2 and 11025×4 give 44100 (index 0), and 8000×4
    // gives 32000 (index 2).
    const int base = version == 3 ? rate : version == 2 ? rate * 2 : rate * 4;
    const int rateIndex = base == 44100 ? 0 : base == 48000 ? 1 : 2;
    const bool mono = mode == 3;
    // For MPEG-1 stereo, m_tagOffset is 36 and needed is 192.
    const std::size_t sideInfo = version == 3 ? (mono ? 17 : 32) : (mono ? 9 : 17);
    m_tagOffset = 4 + sideInfo;
    const std::size_t needed = m_tagOffset + kTagBytes;
    const int* table = version == 3 ? kBitrates1 : kBitrates2;
    const int slots = version == 3 ? 144000 : 72000;  // bytes per frame = slots x kbps / rate

    // The stream's own bit rate when its frame holds the tag, else the lowest one that does.
    int index = 0;
    for (int i = 1; i < 15; ++i) {
        // At 44100 Hz in MPEG-1 stereo, 56 kbit/s gives 144000×56/44100 = 182 bytes, which is too
        // small, while 64 gives 208. So a 32 kbit/s stream gets index 5 (64 kbit/s).
        if (slots * table[i] / rate < int(needed)) continue;
        if (index == 0) index = i;
        if (table[i] == streamKbps) {
            index = i;
            break;
        }
    }
    const int size = slots * table[index] / rate;

    m_placeholder.assign(std::size_t(size), 0);
    m_placeholder[0] = 0xFF;
    // MPEG-1 gives 0xE0|0x18|0x02|0x01 = 0xFB. The padding bit stays 0, matching the truncated
    // size.
    m_placeholder[1] = std::uint8_t(0xE0 | version << 3 | 1 << 1 | 1);  // layer III, no CRC
    m_placeholder[2] = std::uint8_t(index << 4 | rateIndex << 2 | (privateBit ? 1 : 0));
    m_placeholder[3] = std::uint8_t((mono ? 3 : mode == 1 ? 1 : 0) << 6 | (copyright ? 8 : 0) |
                                    (original ? 4 : 0) | (emphasis & 3));
}

void InfoFrame::CountAudio(const std::uint8_t* bytes, std::size_t n) {
    // Counts only audio bytes; Finish adds the frame's own size.
    m_audioBytes += n;
    m_musicCrc = Crc16(bytes, n, m_musicCrc);
}

std::vector<std::uint8_t> InfoFrame::Finish(const InfoFrameFigures& f) const {
    std::vector<std::uint8_t> frame = m_placeholder;
    std::uint8_t* tag = frame.data() + m_tagOffset;
    const auto totalBytes = std::uint32_t(std::min<std::uint64_t>(m_audioBytes + frame.size(), 0xFFFFFFFFu));

    std::memcpy(tag, "Info", 4);
    PutBig(tag + 4, 0x0F, 4);  // frames, bytes, seek table and quality follow
    PutBig(tag + 8, f.audioFrames, 4);
    PutBig(tag + 12, totalBytes, 4);
    // A linear table fits a constant rate, for example entry 50 = 128.
    for (int i = 0; i < 100; ++i) tag[16 + i] = std::uint8_t(std::min(255, i * 256 / 100));  // constant rate
    PutBig(tag + 116, std::uint32_t(std::max(0, f.quality)), 4);

    // The LAME extension.
    std::string encoder = std::string("LAME") + get_lame_short_version();
    encoder.resize(9, ' ');
    std::memcpy(tag + 120, encoder.data(), 9);
    tag[129] = 0x01;  // revision 0, constant bit rate
    // Stored in units of 100 Hz, so 16000 Hz becomes 160.
    tag[130] = std::uint8_t(std::clamp(f.lowpassHz / 100, 0, 255));
    // 131..138: peak and replay gain, not measured; 139: encoding flags.
    tag[140] = std::uint8_t(std::clamp(f.bitrateKbps, 0, 255));
    const unsigned delay = unsigned(std::clamp(f.encoderDelay, 0, 4095));
    const unsigned padding = unsigned(std::clamp(f.padding, 0, 4095));
    tag[141] = std::uint8_t(delay >> 4);
    // Packs two 12-bit values into three bytes: delay 576 and padding 1000 give 0x24, 0x03, 0xE8.
    tag[142] = std::uint8_t((delay & 0x0F) << 4 | padding >> 8);
    tag[143] = std::uint8_t(padding & 0xFF);
    // 144..147: misc, gain, preset.
    PutBig(tag + 148, totalBytes, 4);
    PutBig(tag + 152, m_musicCrc, 2);
    // Covers every byte before this CRC itself.
    PutBig(tag + 154, Crc16(frame.data(), m_tagOffset + 154), 2);
    return frame;
}

}  // namespace lame_enc
