#include "engine/frame_copy.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace snipwell {

namespace {

constexpr std::uint32_t kGranule = 576;
constexpr std::uint32_t kSlot = 32;     // subband samples per slot of the synthesis
constexpr std::uint32_t kHistory = 15;  // earlier slots each output slot mixes in

bool HasCrc(const unsigned char* frame) { return (frame[1] & 1) == 0; }

void Put32(unsigned char* p, std::uint32_t value) {
    p[0] = static_cast<unsigned char>(value >> 24);
    p[1] = static_cast<unsigned char>(value >> 16);
    p[2] = static_cast<unsigned char>(value >> 8);
    p[3] = static_cast<unsigned char>(value);
}

// The model's header with another bit-rate index, no CRC, no padding, no mode extension.
std::array<unsigned char, 4> HeaderWithRate(const unsigned char* model, int rateIndex) {
    std::array<unsigned char, 4> h = {model[0], static_cast<unsigned char>(model[1] | 1),
                                      static_cast<unsigned char>((rateIndex << 4) | (model[2] & 0x0C)),
                                      static_cast<unsigned char>(model[3] & 0xCF)};
    return h;
}

// The lowest bit-rate index from `from` on whose frames hold at least `bytes` bytes; the
// model's stream layout. 14 when none does (the caller clips).
int RateIndexFor(const unsigned char* model, std::uint32_t bytes, int from) {
    for (int index = std::max(from, 1); index <= 14; ++index) {
        const auto h = HeaderWithRate(model, index);
        const auto parsed = ParseMpegHeader(h.data());
        if (parsed && parsed->bytes >= bytes) return index;
    }
    return 14;
}

}  // namespace

FrameLayout LayoutOf(const MpegHeader& header) {
    FrameLayout layout;
    const bool lsf = header.version != 1;
    layout.samples = lsf ? 576 : 1152;
    layout.granules = lsf ? 1 : 2;
    layout.sideInfo = lsf ? (header.mono ? 9 : 17) : (header.mono ? 17 : 32);
    return layout;
}

std::uint64_t FirstDecodedFrame(const FrameLayout& layout, std::uint32_t delay) {
    const std::uint64_t frame = (delay + kDecoderDelay) / layout.samples;
    return frame > kDecoderPreFrames ? frame - kDecoderPreFrames : 0;
}

CopyRange PlanCopyRange(const FrameLayout& layout, std::uint64_t begin, std::uint64_t end) {
    CopyRange range;
    const auto spf = static_cast<std::int64_t>(layout.samples);
    // The earliest slot the section's first sample mixes in, the granule that holds it, and
    // the granule before that one, whose inverse MDCT overlaps into it.
    const std::uint64_t slot = begin / kSlot;
    const std::uint64_t firstSlot = slot > kHistory ? slot - kHistory : 0;
    const std::uint64_t granule = firstSlot * kSlot / kGranule;
    const std::uint64_t needed = granule > 0 ? granule - 1 : 0;
    range.first = needed / layout.granules;
    // At least one silent frame (it carries the reservoir), as many more as the decoder's
    // own delay and the parity of the first frame it decodes ask for. A handful at most: the
    // delay stays far below its 12 bits.
    const auto first = static_cast<std::int64_t>(range.first);
    for (std::int64_t silent = 1; silent <= kMaxSilentFrames; ++silent) {
        const std::int64_t start = (first - silent) * spf;  // raw position of the first silent frame
        const std::int64_t lead = static_cast<std::int64_t>(begin) - start;
        if (lead < static_cast<std::int64_t>(kDecoderDelay)) continue;
        const auto delay = static_cast<std::uint32_t>(lead - kDecoderDelay);
        if (delay > kMaxInfoDelay) break;
        const std::int64_t decoded = first - silent + static_cast<std::int64_t>(FirstDecodedFrame(layout, delay));
        if (((decoded % kDecoderCycleFrames) + kDecoderCycleFrames) % kDecoderCycleFrames != 0) continue;
        range.silent = static_cast<std::uint32_t>(silent);
        range.delay = delay;
        range.last = std::max<std::uint64_t>((end + layout.samples - 1) / layout.samples, range.first + 1);
        const auto frames = static_cast<std::int64_t>(range.Frames());
        range.padding = static_cast<std::uint32_t>(frames * spf + kDecoderDelay - (static_cast<std::int64_t>(end) - start));
        return range;
    }
    return CopyRange{};  // no placement the Info frame can state (silent 0)
}

std::uint32_t MainDataBegin(const unsigned char* frame, std::size_t bytes) {
    const std::size_t at = HasCrc(frame) ? 6 : 4;
    if (bytes < at + 2) return 0;
    const auto header = ParseMpegHeader(frame);
    if (!header || header->layer != 3) return 0;
    if (header->version == 1) return (std::uint32_t(frame[at]) << 1) | (frame[at + 1] >> 7);
    return frame[at];
}

std::uint32_t MainDataOffset(const unsigned char* frame, const FrameLayout& layout) {
    return (HasCrc(frame) ? 6 : 4) + layout.sideInfo;
}

bool IsInfoFrame(const unsigned char* frame, std::size_t bytes, const MpegHeader& header) {
    if (header.layer != 3) return false;
    const std::size_t at = MainDataOffset(frame, LayoutOf(header));
    return bytes >= at + 4 && (std::memcmp(frame + at, "Xing", 4) == 0 || std::memcmp(frame + at, "Info", 4) == 0);
}

std::vector<unsigned char> MakeSilentFrame(const unsigned char* model, const std::vector<unsigned char>& reservoir) {
    const auto parsedModel = ParseMpegHeader(model);
    const FrameLayout layout = parsedModel ? LayoutOf(*parsedModel) : FrameLayout{};
    const int index = RateIndexFor(model, 4 + layout.sideInfo + static_cast<std::uint32_t>(reservoir.size()),
                                   (model[2] >> 4) & 15);
    const auto h = HeaderWithRate(model, index);
    const auto parsed = ParseMpegHeader(h.data());
    std::vector<unsigned char> frame(parsed ? parsed->bytes : 4, 0);
    std::copy(h.begin(), h.end(), frame.begin());
    const std::size_t room = frame.size() - std::min<std::size_t>(frame.size(), 4 + layout.sideInfo);
    const std::size_t n = std::min(room, reservoir.size());
    std::copy(reservoir.end() - static_cast<std::ptrdiff_t>(n), reservoir.end(), frame.end() - static_cast<std::ptrdiff_t>(n));
    return frame;
}

std::vector<unsigned char> MakeInfoFrame(const unsigned char* model, const InfoFrameData& data) {
    const auto parsedModel = ParseMpegHeader(model);
    const FrameLayout layout = parsedModel ? LayoutOf(*parsedModel) : FrameLayout{};
    const std::uint32_t xing = 4 + layout.sideInfo;
    const std::uint32_t lame = xing + 120;
    const std::uint32_t needed = lame + 36;
    const int index = RateIndexFor(model, needed, (model[2] >> 4) & 15);
    const auto h = HeaderWithRate(model, index);
    const auto parsed = ParseMpegHeader(h.data());
    std::vector<unsigned char> frame(std::max<std::uint32_t>(parsed ? parsed->bytes : needed, needed), 0);
    std::copy(h.begin(), h.end(), frame.begin());

    std::uint64_t total = frame.size();
    for (const std::uint32_t b : data.frameBytes) total += b;
    unsigned char* x = frame.data() + xing;
    std::memcpy(x, data.vbr ? "Xing" : "Info", 4);
    Put32(x + 4, 0x0F);  // frames, bytes, table of contents, quality
    Put32(x + 8, data.frames);
    Put32(x + 12, static_cast<std::uint32_t>(std::min<std::uint64_t>(total, 0xFFFFFFFFu)));
    // Table of contents: where each percent of the duration starts, in 256ths of the bytes.
    const std::size_t count = data.frameBytes.size();
    std::uint64_t offset = frame.size();
    std::size_t next = 0;
    for (int i = 0; i < 100; ++i) {
        const std::size_t target = count * static_cast<std::size_t>(i) / 100;
        while (next < target) offset += data.frameBytes[next++];
        x[16 + i] = static_cast<unsigned char>(std::min<std::uint64_t>(255, offset * 256 / std::max<std::uint64_t>(total, 1)));
    }
    Put32(x + 116, 0);  // quality: unknown

    unsigned char* l = frame.data() + lame;
    std::memcpy(l, "LAME3.100", 9);
    l[9] = data.vbr ? 0 : 1;  // tag revision 0; VBR method unknown, or CBR
    l[21] = static_cast<unsigned char>(data.delay >> 4);
    l[22] = static_cast<unsigned char>(((data.delay & 0x0F) << 4) | ((data.padding >> 8) & 0x0F));
    l[23] = static_cast<unsigned char>(data.padding);
    Put32(l + 28, static_cast<std::uint32_t>(std::min<std::uint64_t>(total, 0xFFFFFFFFu)));
    l[32] = static_cast<unsigned char>(data.musicCrc >> 8);
    l[33] = static_cast<unsigned char>(data.musicCrc);
    const std::uint16_t crc = LameCrc16(frame.data(), lame + 34);
    l[34] = static_cast<unsigned char>(crc >> 8);
    l[35] = static_cast<unsigned char>(crc);
    return frame;
}

std::uint16_t LameCrc16(const unsigned char* data, std::size_t bytes, std::uint16_t crc) {
    static const auto table = [] {
        std::array<std::uint16_t, 256> t{};
        for (unsigned i = 0; i < 256; ++i) {
            unsigned v = i;
            for (int k = 0; k < 8; ++k) v = (v & 1) ? (v >> 1) ^ 0xA001 : v >> 1;
            t[i] = static_cast<std::uint16_t>(v);
        }
        return t;
    }();
    for (std::size_t i = 0; i < bytes; ++i) crc = static_cast<std::uint16_t>((crc >> 8) ^ table[(crc ^ data[i]) & 0xFF]);
    return crc;
}

}  // namespace snipwell
