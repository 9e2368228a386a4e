#include "engine/waveform.h"

#include <mpg123.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <filesystem>
#include <limits>

#include "engine/mpeg_stream.h"
#include "platform/file_system.h"

namespace snipwell {
namespace {

constexpr std::int64_t kBuckets = WaveformEnvelope::kBuckets;

// An empty bucket: neutral for merging (every min is below it, every max above).
constexpr WaveformPeak kEmpty{INT8_MAX, INT8_MIN};

// The first frame of the bucket after `bucket`, for buckets spread over `frames` frames:
// bucket b holds the frames f with f * kBuckets / frames == b.
std::int64_t BucketEnd(std::int64_t bucket, std::int64_t frames) {
    return ((bucket + 1) * frames + kBuckets - 1) / kBuckets;
}

struct HandleCloser {
    mpg123_handle* mh;
    ~HandleCloser() {
        if (mh != nullptr) {
            mpg123_close(mh);
            mpg123_delete(mh);
        }
    }
};

}  // namespace

std::vector<WaveformColumn> WaveformColumns(const WaveformEnvelope& envelope, int columns,
                                            double secondsAcross) {
    std::vector<WaveformColumn> out(static_cast<std::size_t>(std::max(columns, 0)));
    const auto state = envelope.GetState();
    if (columns <= 0 || state == WaveformEnvelope::State::Opening ||
        state == WaveformEnvelope::State::Failed)
        return out;
    const std::int64_t total = envelope.Frames();
    const long rate = envelope.Rate();
    if (total <= 0 || rate <= 0) return out;
    const double framesAcross = secondsAcross > 0 ? secondsAcross * double(rate) : double(total);
    const int ready = envelope.Ready();
    for (int c = 0; c < columns; ++c) {
        const auto f0 = static_cast<std::int64_t>(double(c) * framesAcross / columns);
        auto f1 = static_cast<std::int64_t>(double(c + 1) * framesAcross / columns);
        if (f0 >= total) break;
        f1 = std::clamp<std::int64_t>(f1, f0 + 1, total);
        const std::int64_t b0 = f0 * kBuckets / total;
        const std::int64_t b1 = (f1 - 1) * kBuckets / total;
        if (b1 >= ready) break;  // drawn from the left as the decode goes
        WaveformPeak peak = kEmpty;
        for (std::int64_t b = b0; b <= b1; ++b) {
            const WaveformPeak& p = envelope.Bucket(static_cast<int>(b));
            peak.min = std::min(peak.min, p.min);
            peak.max = std::max(peak.max, p.max);
        }
        WaveformColumn& column = out[static_cast<std::size_t>(c)];
        column.drawn = peak.min <= peak.max;
        if (column.drawn) column.peak = peak;
    }
    return out;
}

WaveformScan::WaveformScan(std::string path)
    : m_path(std::move(path)), m_envelope(std::make_shared<WaveformEnvelope>()) {
    m_envelope->m_buckets.fill(kEmpty);
}

WaveformScan::~WaveformScan() { Stop(); }

void WaveformScan::Start() {
    if (m_thread.joinable()) return;
    m_thread = std::thread([this] {
        try {
            Run();
        } catch (...) {
            Fail("out of memory");
        }
    });
}

void WaveformScan::Stop() {
    m_stop.store(true, std::memory_order_relaxed);
    if (m_thread.joinable()) m_thread.join();
}

void WaveformScan::Fail(std::string reason) {
    WaveformEnvelope& env = *m_envelope;
    if (env.GetState() == WaveformEnvelope::State::Done) return;
    env.m_error = std::move(reason);
    env.m_state.store(WaveformEnvelope::State::Failed, std::memory_order_release);
}

void WaveformScan::Run() {
    WaveformEnvelope& env = *m_envelope;
    if (env.GetState() != WaveformEnvelope::State::Opening) return;

    int error = MPG123_OK;
    HandleCloser handle{mpg123_new(nullptr, &error)};
    mpg123_handle* mh = handle.mh;
    if (mh == nullptr) return Fail(mpg123_plain_strerror(error));
    mpg123_param(mh, MPG123_ADD_FLAGS, MPG123_QUIET, 0.0);
    // 16-bit output at the file's own rate and channel count: the decoder's native width.
    mpg123_format_none(mh);
    const long* rates = nullptr;
    std::size_t rateCount = 0;
    mpg123_rates(&rates, &rateCount);
    for (std::size_t i = 0; i < rateCount; ++i)
        mpg123_format(mh, rates[i], MPG123_MONO | MPG123_STEREO, MPG123_ENC_SIGNED_16);

    long rate = 0;
    int channels = 0, encoding = 0;
    if (OpenMpegFile(mh, m_path) != MPG123_OK ||
        mpg123_getformat(mh, &rate, &channels, &encoding) != MPG123_OK || channels <= 0 ||
        encoding != MPG123_ENC_SIGNED_16)
        return Fail(mpg123_strerror(mh));
    // Without a length header the length is only an estimate from the file size (far off for
    // VBR): count the frames first, reading their headers without decoding, and start again
    // from the top. Counted here rather than with mpg123_scan so that Stop() is heard at once.
    long encoderDelay = -1;
    double unused = 0.0;
    std::int64_t total = 0;
    if (mpg123_getstate(mh, MPG123_ENC_DELAY, &encoderDelay, &unused) == MPG123_OK && encoderDelay >= 0) {
        total = mpg123_length(mh);
    } else {
        // The first frame was read by mpg123_getformat; the loop reads the ones after it.
        total = std::max(0, mpg123_spf(mh));
        int next = MPG123_OK;
        while ((next = mpg123_framebyframe_next(mh)) == MPG123_OK || next == MPG123_NEW_FORMAT) {
            if (m_stop.load(std::memory_order_relaxed)) return;
            total += std::max(0, mpg123_spf(mh));
        }
        if (mpg123_seek(mh, 0, SEEK_SET) < 0) return Fail(mpg123_strerror(mh));
    }
    if (total <= 0) return Fail("the file holds no audio");
    env.m_rate = rate;
    env.m_frames = total;
    env.m_state.store(WaveformEnvelope::State::Decoding, std::memory_order_release);

    std::int64_t position = 0;  // frames decoded so far
    std::int64_t bucket = 0;
    std::int64_t bucketEnd = BucketEnd(0, total);
    int low = INT_MAX, high = INT_MIN;
    const auto finishBucket = [&] {
        if (low <= high)
            env.m_buckets[static_cast<std::size_t>(bucket)] = {
                static_cast<std::int8_t>(low >> 8), static_cast<std::int8_t>(high >> 8)};
        low = INT_MAX;
        high = INT_MIN;
        ++bucket;
        env.m_ready.store(static_cast<int>(bucket), std::memory_order_release);
        bucketEnd = bucket + 1 < kBuckets ? BucketEnd(bucket, total)
                                          : std::numeric_limits<std::int64_t>::max();
    };

    while (!m_stop.load(std::memory_order_relaxed)) {
        off_t frameNumber = 0;
        unsigned char* audio = nullptr;
        std::size_t bytes = 0;
        const int result = mpg123_decode_frame(mh, &frameNumber, &audio, &bytes);
        if (result == MPG123_NEW_FORMAT) {
            if (mpg123_getformat(mh, &rate, &channels, &encoding) != MPG123_OK || channels <= 0) break;
            continue;
        }
        // MPG123_DONE ends the stream; an error part-way ends it where the damage starts
        // (what can be decoded is shown, as far as the decode got).
        if (result != MPG123_OK) break;
        const auto* samples = reinterpret_cast<const std::int16_t*>(audio);
        std::int64_t frames = static_cast<std::int64_t>(bytes / sizeof(std::int16_t)) / channels;
        while (frames > 0) {
            while (position >= bucketEnd) finishBucket();
            const std::int64_t take = std::min(frames, bucketEnd - position);
            const std::int16_t* end = samples + take * channels;
            for (const std::int16_t* s = samples; s != end; ++s) {
                low = std::min<int>(low, *s);
                high = std::max<int>(high, *s);
            }
            samples = end;
            frames -= take;
            position += take;
        }
    }
    if (m_stop.load(std::memory_order_relaxed)) return;  // left unfinished: never cached
    while (bucket < kBuckets) finishBucket();
    env.m_state.store(WaveformEnvelope::State::Done, std::memory_order_release);
}

bool WaveformCache::KeyOf(const std::string& path, Key& key) {
    std::error_code error;
    const auto size = std::filesystem::file_size(FsPath(path), error);
    if (error) return false;
    const auto changed = std::filesystem::last_write_time(FsPath(path), error);
    if (error) return false;
    key.path = path;
    key.size = size;
    key.mtimeNs =
        std::chrono::duration_cast<std::chrono::nanoseconds>(changed.time_since_epoch()).count();
    return true;
}

WaveformCache& WaveformCache::Session() {
    static WaveformCache cache;
    return cache;
}

std::shared_ptr<const WaveformEnvelope> WaveformCache::Find(const Key& key) const {
    std::lock_guard lock(m_mutex);
    for (const auto& [k, envelope] : m_entries)
        if (k == key) return envelope;
    return nullptr;
}

void WaveformCache::Insert(const Key& key, std::shared_ptr<const WaveformEnvelope> envelope) {
    if (!envelope || envelope->GetState() != WaveformEnvelope::State::Done) return;
    std::lock_guard lock(m_mutex);
    // One entry per path: a changed file replaces its old envelope.
    std::erase_if(m_entries, [&](const auto& entry) { return entry.first.path == key.path; });
    if (m_entries.size() >= kCapacity) m_entries.erase(m_entries.begin());
    m_entries.emplace_back(key, std::move(envelope));
}

void WaveformCache::Clear() {
    std::lock_guard lock(m_mutex);
    m_entries.clear();
}

std::size_t WaveformCache::Size() const {
    std::lock_guard lock(m_mutex);
    return m_entries.size();
}

}  // namespace snipwell
