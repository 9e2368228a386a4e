#include "engine/mpeg_frames.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "engine/frame_copy.h"

namespace snipwell {

namespace {

// kbit/s by bit-rate index 1..14: MPEG-1 layers I, II, III; MPEG-2/2.5 layer I; layers II and III.
constexpr int kBitRates[5][14] = {
    {32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448},
    {32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384},
    {32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320},
    {32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256},
    {8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160},
};
constexpr int kRates[3] = {44100, 48000, 32000};  // MPEG-1; halved for MPEG-2, quartered for 2.5

bool Starts(const unsigned char* p, std::size_t available, const char* text) {
    const std::size_t n = std::strlen(text);
    return available >= n && std::memcmp(p, text, n) == 0;
}

// The length of an ID3v2 tag starting at p (its header, body and footer), 0 for none.
std::uint64_t Id3v2Length(const unsigned char* p, std::size_t available) {
    if (available < 10 || !Starts(p, available, "ID3") || p[3] == 0xFF || p[4] == 0xFF) return 0;
    std::uint64_t size = 0;
    for (int i = 6; i < 10; ++i) {
        if (p[i] & 0x80) return 0;
        size = (size << 7) | p[i];
    }
    return 10 + size + ((p[5] & 0x10) ? 10 : 0);
}

// The CRC-16 of an MPEG audio frame (polynomial 0x8005, from 0xFFFF, most significant bit
// first): over the header's last two bytes and the side info.
std::uint16_t MpegCrc16(const unsigned char* data, std::size_t bytes, std::uint16_t crc) {
    for (std::size_t i = 0; i < bytes; ++i) {
        for (int bit = 7; bit >= 0; --bit) {
            const bool carry = ((crc >> 15) ^ (data[i] >> bit)) & 1;
            crc = static_cast<std::uint16_t>(crc << 1);
            if (carry) crc ^= 0x8005;
        }
    }
    return crc;
}

std::uint32_t LittleEndian32(const unsigned char* p) {
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
}

// The file read through a window of its bytes.
class Window {
public:
    static constexpr std::size_t kBytes = 256 * 1024;
    // The farthest a caller looks ahead of an offset it asks for.
    static constexpr std::size_t kLookAhead = 64;

    Window(const ReadAt& read, std::uint64_t size) : m_read(read), m_size(size), m_buffer(new unsigned char[kBytes]) {}

    std::uint64_t Size() const { return m_size; }
    bool Failed() const { return m_failed; }

    // The bytes from offset on (at most kBytes of them), and how many there are; null past the
    // end of the file.
    const unsigned char* At(std::uint64_t offset, std::size_t& available) {
        if (offset >= m_size) return nullptr;
        const std::uint64_t want = std::min<std::uint64_t>(kLookAhead, m_size - offset);
        if (offset < m_start || offset + want > m_start + m_fill) {
            m_start = offset;
            m_fill = 0;
            const std::int64_t got = m_read(offset, m_buffer.get(), static_cast<std::size_t>(
                                                                        std::min<std::uint64_t>(kBytes, m_size - offset)));
            if (got < 0) {
                m_failed = true;
                return nullptr;
            }
            m_fill = static_cast<std::size_t>(got);
            if (m_fill == 0) return nullptr;
        }
        available = static_cast<std::size_t>(m_start + m_fill - offset);
        return m_buffer.get() + (offset - m_start);
    }

    std::optional<MpegHeader> HeaderAt(std::uint64_t offset) {
        std::size_t available = 0;
        const unsigned char* p = At(offset, available);
        if (p == nullptr || available < 4) return std::nullopt;
        return ParseMpegHeader(p);
    }

    // The length of the tag starting at offset, 0 when there is none. A tag whose length is
    // not written in it reaches to the end of the file, or to an ID3v1 tag at the end.
    std::uint64_t TagAt(std::uint64_t offset) {
        std::size_t available = 0;
        const unsigned char* p = At(offset, available);
        if (p == nullptr) return 0;
        const std::uint64_t rest = m_size - offset;
        if (Starts(p, available, "TAG")) return std::min<std::uint64_t>(128, rest);
        if (const std::uint64_t id3 = Id3v2Length(p, available); id3 > 0) return std::min(id3, rest);
        if (Starts(p, available, "APETAGEX") && available >= 32) {
            const bool isHeader = (LittleEndian32(p + 20) & (1u << 29)) != 0;
            return std::min<std::uint64_t>(isHeader ? 32 + std::uint64_t(LittleEndian32(p + 12)) : 32, rest);
        }
        if (Starts(p, available, "LYRICSBEGIN")) {
            std::size_t tail = 0;
            const unsigned char* t = rest > 128 ? At(m_size - 128, tail) : nullptr;
            const std::uint64_t length = t != nullptr && Starts(t, tail, "TAG") ? rest - 128 : rest;
            At(offset, available);  // the window back where the caller reads
            return length;
        }
        return 0;
    }

private:
    const ReadAt& m_read;
    std::uint64_t m_size;
    std::unique_ptr<unsigned char[]> m_buffer;
    std::uint64_t m_start = 0;
    std::size_t m_fill = 0;
    bool m_failed = false;
};

class Scanner {
public:
    Scanner(const ReadAt& read, std::uint64_t size) : m_file(read, size) {}

    FrameScan Run() {
        std::uint64_t pos = 0;
        for (;;) {  // the ID3v2 tags at the start
            std::size_t available = 0;
            const unsigned char* p = m_file.At(pos, available);
            const std::uint64_t tag = p != nullptr ? Id3v2Length(p, available) : 0;
            if (tag == 0 || pos + tag > m_file.Size()) break;
            pos += tag;
        }
        m_audioStart = pos;

        const std::uint64_t size = m_file.Size();
        bool inStream = false;
        std::uint64_t gapStart = pos;
        while (pos + 4 <= size && !m_file.Failed()) {
            if (inStream) {
                const std::optional<MpegHeader> h = m_file.HeaderAt(pos);
                if (h && SameStream(*h, m_scan.stream) && NextFollows(pos + h->bytes)) {
                    CheckReservoir(pos, *h);
                    AddFrame(pos, h->bytes);
                    pos += h->bytes;
                    // Tags after the frame (an APE tag and an ID3v1 tag, say); frames may
                    // follow them, in a file joined from several.
                    while (pos < size) {
                        const std::uint64_t tag = m_file.TagAt(pos);
                        if (tag == 0) break;
                        pos += tag;
                        inStream = false;
                    }
                    gapStart = pos;
                    continue;
                }
                inStream = false;
                gapStart = pos;
            }
            const bool resumed = m_scan.Found();
            if (StartsRun(pos)) {
                if (pos > gapStart && resumed) m_scan.skipped.push_back({gapStart, pos - gapStart, m_scan.frames});
                inStream = true;
                m_reservoirChecked = !resumed;
                m_reservoir = 0;
                continue;
            }
            ++pos;
        }
        m_scan.readError = m_file.Failed();
        if (!inStream && gapStart < size && m_scan.Found() && !m_scan.readError)
            m_scan.skipped.push_back({gapStart, size - gapStart, m_scan.frames});
        return m_scan;
    }

private:
    // Where a frame of the stream ends: at the end of the file, at a tag, or at the next frame.
    bool NextFollows(std::uint64_t next) {
        const std::uint64_t size = m_file.Size();
        if (next > size) return false;
        if (next == size || m_file.TagAt(next) > 0) return true;
        const std::optional<MpegHeader> h = m_file.HeaderAt(next);
        return h && SameStream(*h, m_scan.stream);
    }

    // Whether the stream starts (or goes on, after a skipped stretch) at pos.
    bool StartsRun(std::uint64_t pos) {
        const std::optional<MpegHeader> first = m_file.HeaderAt(pos);
        if (!first || (m_scan.Found() && !SameStream(*first, m_scan.stream))) return false;
        const int needed = m_scan.Found() ? FrameScan::kResumeRun : FrameScan::kStartRun;
        const std::uint64_t size = m_file.Size();
        std::uint64_t at = pos;
        std::uint32_t bytes = first->bytes;
        for (int count = 1; count < needed; ++count) {
            at += bytes;
            if (at > size) return false;
            if (at == size || m_file.TagAt(at) > 0) {
                // The stream ends before the run is complete.
                if (!m_scan.Found() && pos != m_audioStart) return false;
                break;
            }
            const std::optional<MpegHeader> h = m_file.HeaderAt(at);
            if (!h || !SameStream(*h, *first)) return false;
            bytes = h->bytes;
        }
        if (!m_scan.Found()) m_scan.stream = *first;
        return true;
    }

    // A frame at the start of a run after the first: silenced when its main data begins
    // before the main data bytes the run has so far. Checked until the run holds as many
    // such bytes as a reservoir can reach back (main_data_begin has 9 bits at most).
    void CheckReservoir(std::uint64_t pos, const MpegHeader& h) {
        if (m_reservoirChecked) return;
        std::size_t available = 0;
        const unsigned char* p = m_file.At(pos, available);
        const std::uint32_t crc = p != nullptr && (p[1] & 1) == 0 ? 2 : 0;
        const std::uint32_t side = LayoutOf(h).sideInfo;
        if (h.layer != 3 || p == nullptr || available < 4 + crc + side || h.bytes < 4 + crc + side) {
            m_reservoirChecked = true;
            return;
        }
        if (MainDataBegin(p, available) > m_reservoir) {
            SilencedFrame silent;
            silent.offset = pos + 4;
            silent.bytes.assign(crc + side, 0);
            if (crc > 0) {
                const std::uint16_t sum = MpegCrc16(silent.bytes.data() + crc, side, MpegCrc16(p + 2, 2, 0xFFFF));
                silent.bytes[0] = static_cast<unsigned char>(sum >> 8);
                silent.bytes[1] = static_cast<unsigned char>(sum);
            }
            m_scan.silenced.push_back(std::move(silent));
        }
        m_reservoir += h.bytes - 4 - crc - side;
        if (m_reservoir >= 511) m_reservoirChecked = true;
    }

    void AddFrame(std::uint64_t offset, std::uint32_t bytes) {
        if (!m_scan.runs.empty() && m_scan.runs.back().offset + m_scan.runs.back().bytes == offset) {
            m_scan.runs.back().bytes += bytes;
            ++m_scan.runs.back().frames;
        } else {
            m_scan.runs.push_back({offset, bytes, 1});
        }
        ++m_scan.frames;
    }

    Window m_file;
    FrameScan m_scan;
    std::uint64_t m_audioStart = 0;
    bool m_reservoirChecked = true;  // the current run's first frames need no more checking
    std::uint64_t m_reservoir = 0;   // main data bytes of the current run so far
};

}  // namespace

std::optional<MpegHeader> ParseMpegHeader(const unsigned char* p) {
    if (p[0] != 0xFF || (p[1] & 0xE0) != 0xE0) return std::nullopt;
    const int versionBits = (p[1] >> 3) & 3;
    const int layerBits = (p[1] >> 1) & 3;
    const int rateIndex = (p[2] >> 4) & 15;
    const int frequencyIndex = (p[2] >> 2) & 3;
    if (versionBits == 1 || layerBits == 0 || rateIndex == 0 || rateIndex == 15 || frequencyIndex == 3 ||
        (p[3] & 3) == 2)
        return std::nullopt;
    MpegHeader h;
    h.version = versionBits == 3 ? 1 : versionBits == 2 ? 2 : 25;
    h.layer = 4 - layerBits;
    h.rate = kRates[frequencyIndex] / (h.version == 1 ? 1 : h.version == 2 ? 2 : 4);
    h.mono = (p[3] >> 6) == 3;
    const int table = h.version == 1 ? h.layer - 1 : h.layer == 1 ? 3 : 4;
    const std::uint32_t bitRate = static_cast<std::uint32_t>(kBitRates[table][rateIndex - 1]) * 1000;
    const std::uint32_t padding = (p[2] >> 1) & 1;
    const auto rate = static_cast<std::uint32_t>(h.rate);
    if (h.layer == 1) {
        h.bytes = (12 * bitRate / rate + padding) * 4;
        h.samples = 384;
    } else if (h.layer == 2 || h.version == 1) {
        h.bytes = 144 * bitRate / rate + padding;
        h.samples = 1152;
    } else {
        h.bytes = 72 * bitRate / rate + padding;
        h.samples = 576;
    }
    return h;
}

bool SameStream(const MpegHeader& frame, const MpegHeader& stream) {
    return frame.version == stream.version && frame.layer == stream.layer && frame.rate == stream.rate &&
           frame.mono == stream.mono;
}

std::uint64_t FrameScan::StreamBytes() const {
    std::uint64_t total = 0;
    for (const FrameRun& run : runs) total += run.bytes;
    return total;
}

FrameScan ScanMpegFrames(const ReadAt& read, std::uint64_t size) { return Scanner(read, size).Run(); }

}  // namespace snipwell
