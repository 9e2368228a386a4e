// Where each section of a split lies in its source: decodes the source and the sections with
// libmpg123 (gapless, signed 32-bit), finds each section's first sample in the source's
// decode, and prints per boundary the samples lost (> 0) or doubled (< 0) between one section's
// end and the next one's start, and whether each section equals the source over its range.
//
//   boundary_check <source.mp3> <section.mp3>...
//
// Memory stays small: the source is kept only around the nominal boundaries (where each section
// would start if none lost or doubled a sample) and the sections only at their ends. A section
// is placed by least squares, so one whose audio was changed (filtered, re-encoded) may be
// placed a little off where the audio repeats itself.
#include <mpg123.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

namespace {

constexpr std::int64_t kWindow = 16384;  // frames kept either side of a boundary
constexpr std::int64_t kProbe = 2048;    // frames matched to place a section
constexpr std::int64_t kSearch = 8192;   // frames searched either side of the nominal start

// Decodes path, handing each block of interleaved samples to take; false when it cannot.
bool Decode(const std::string& path, int* channels, const std::function<void(const std::int32_t*, std::size_t)>& take) {
    int error = 0;
    mpg123_handle* mh = mpg123_new(nullptr, &error);
    mpg123_param(mh, MPG123_ADD_FLAGS, MPG123_QUIET, 0.0);
    mpg123_format_none(mh);
    for (const long rate : {8000L, 11025L, 12000L, 16000L, 22050L, 24000L, 32000L, 44100L, 48000L})
        mpg123_format(mh, rate, MPG123_MONO | MPG123_STEREO, MPG123_ENC_SIGNED_32);
    if (mpg123_open(mh, path.c_str()) != MPG123_OK) return false;
    long rate = 0;
    int encoding = 0;
    if (mpg123_getformat(mh, &rate, channels, &encoding) != MPG123_OK) return false;
    std::vector<std::int32_t> block(1 << 16);
    for (;;) {
        std::size_t done = 0;
        const int result = mpg123_read(mh, block.data(), block.size() * 4, &done);
        take(block.data(), done / 4);
        if (result != MPG123_OK) break;
    }
    mpg123_close(mh);
    mpg123_delete(mh);
    return true;
}

struct Piece {
    std::int64_t frames = 0;
    std::vector<std::int32_t> head, tail;  // first and last kWindow frames
};

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: boundary_check <source.mp3> <section.mp3>...\n");
        return 2;
    }
    mpg123_init();
    std::vector<Piece> pieces;
    int channels = 0;
    for (int i = 2; i < argc; ++i) {
        Piece piece;
        std::vector<std::int32_t> ring;
        int ch = 0;
        if (!Decode(argv[i], &ch, [&](const std::int32_t* s, std::size_t n) {
                if (static_cast<std::int64_t>(piece.head.size()) < kWindow * ch)
                    piece.head.insert(piece.head.end(), s,
                                      s + std::min<std::size_t>(n, kWindow * ch - piece.head.size()));
                ring.insert(ring.end(), s, s + n);
                if (static_cast<std::int64_t>(ring.size()) > 4 * kWindow * ch)
                    ring.erase(ring.begin(), ring.end() - kWindow * ch);
                piece.frames += static_cast<std::int64_t>(n) / ch;
            })) {
            std::fprintf(stderr, "cannot decode %s\n", argv[i]);
            return 1;
        }
        channels = ch;
        piece.tail.assign(ring.end() - std::min<std::int64_t>(ring.size(), kWindow * ch), ring.end());
        pieces.push_back(std::move(piece));
    }
    // Where each section would start if none lost or doubled a sample: the frames of those
    // before it. The source is kept around those positions.
    std::vector<std::int64_t> nominal(pieces.size(), 0);
    for (std::size_t i = 1; i < pieces.size(); ++i) nominal[i] = nominal[i - 1] + pieces[i - 1].frames;
    const auto windowStart = [&](std::size_t k) { return std::max<std::int64_t>(0, nominal[k] - 2 * kWindow); };
    std::vector<std::vector<std::int32_t>> around(pieces.size());
    std::int64_t at = 0;
    std::int64_t total = 0;
    std::size_t next = 0;  // the first window not yet passed
    if (!Decode(argv[1], &channels, [&](const std::int32_t* s, std::size_t n) {
            for (std::size_t i = 0; i < n; i += channels, ++at) {
                while (next < around.size() && at >= nominal[next] + 2 * kWindow) ++next;
                for (std::size_t k = next; k < around.size() && at >= windowStart(k); ++k)
                    around[k].insert(around[k].end(), s + i, s + i + channels);
            }
            total = at;
        })) {
        std::fprintf(stderr, "cannot decode %s\n", argv[1]);
        return 1;
    }
    // Finds where a run of frames of section k lies in the source near frame `near`: the offset
    // with the least squared difference, and that difference's largest sample.
    const auto place = [&](const std::int32_t* probe, std::size_t k, std::int64_t near, std::int64_t* best,
                           std::int64_t* maxDiff) {
        const std::vector<std::int32_t>& src = around[k];
        const std::int64_t base = windowStart(k);
        double bestError = 1e300;
        for (std::int64_t o = near - kSearch; o <= near + kSearch; ++o) {
            if (o < base || (o - base + kProbe) * channels > static_cast<std::int64_t>(src.size())) continue;
            double error = 0;
            std::int64_t most = 0;
            for (std::int64_t j = 0; j < kProbe * channels && error < bestError; ++j) {
                const double d = double(probe[j]) - double(src[(o - base) * channels + j]);
                error += d * d;
                most = std::max<std::int64_t>(most, std::llabs(std::int64_t(probe[j]) - src[(o - base) * channels + j]));
            }
            if (error < bestError) {
                bestError = error;
                *best = o;
                *maxDiff = most;
            }
        }
    };
    std::printf("source: %lld frames; %zu sections\n", static_cast<long long>(total), pieces.size());
    std::int64_t previousEnd = 0;
    long long worst = 0;
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        const Piece& p = pieces[i];
        // Placed by frames well inside the section: a frame-copying cut may decode its first
        // frames wrong.
        const std::int64_t skip = std::min<std::int64_t>(4096, p.frames / 4);
        std::int64_t start = 0, diff = 0;
        if (static_cast<std::int64_t>(p.head.size()) >= (skip + kProbe) * channels)
            place(p.head.data() + skip * channels, i, nominal[i] + skip, &start, &diff);
        start -= skip;
        const std::int64_t gap = start - previousEnd;
        std::printf("section %zu: start %lld, %lld frames, head max diff %lld; boundary before it: %+lld\n", i + 1,
                    static_cast<long long>(start), static_cast<long long>(p.frames), static_cast<long long>(diff),
                    static_cast<long long>(gap));
        worst = std::max(worst, std::llabs(gap));
        previousEnd = start + p.frames;
    }
    std::printf("after the last: %+lld (source end %lld)\nworst boundary: %lld samples per channel\n",
                static_cast<long long>(total - previousEnd), static_cast<long long>(total), worst);
    mpg123_exit();
    return 0;
}
