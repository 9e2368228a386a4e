#pragma once

// The waveform overview of an MP3 file: a min/max peak envelope over a fixed number of
// buckets spread evenly over the whole file, both channels merged, on the 8-bit scale
// (-128..127). It is computed by a background decode and can be read while it grows, from
// the left: buckets [0, Ready()) are final. A finished envelope takes 4 KB whatever the
// file's length, and is kept for the session in a cache keyed by path, size and time of
// last change.

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace snipwell {

struct WaveformPeak {
    std::int8_t min = 0;
    std::int8_t max = 0;
    friend bool operator==(const WaveformPeak&, const WaveformPeak&) = default;
};

// Written by one scan thread, read by any number of threads. Rate(), Frames() and the
// buckets below Ready() may be read once State() is no longer Opening.
class WaveformEnvelope {
public:
    static constexpr int kBuckets = 2048;
    enum class State { Opening, Decoding, Done, Failed };

    State GetState() const { return m_state.load(std::memory_order_acquire); }
    int Ready() const { return m_ready.load(std::memory_order_acquire); }
    long Rate() const { return m_rate; }
    std::int64_t Frames() const { return m_frames; }  // the length the buckets are spread over
    const std::string& Error() const { return m_error; }  // when Failed, libmpg123's reason
    const WaveformPeak& Bucket(int index) const { return m_buckets[static_cast<std::size_t>(index)]; }

private:
    friend class WaveformScan;
    std::atomic<State> m_state{State::Opening};
    std::atomic<int> m_ready{0};
    long m_rate = 0;
    std::int64_t m_frames = 0;
    std::string m_error;
    std::array<WaveformPeak, kBuckets> m_buckets{};
};

// The envelope as `columns` pixel columns, column c covering the seconds
// [c, c + 1) x secondsAcross / columns from the start of the file (secondsAcross <= 0: the
// whole file). A column is the min and max over every bucket it touches; columns whose
// buckets are not all ready yet, and columns after the end of the file, are left out
// (nullopt-like: `drawn` false).
struct WaveformColumn {
    WaveformPeak peak;
    bool drawn = false;
};
std::vector<WaveformColumn> WaveformColumns(const WaveformEnvelope& envelope, int columns,
                                            double secondsAcross);

// Decodes one file on its own thread into a new envelope. The decode asks libmpg123 for
// 16-bit samples (its synthesis works at that width; 8-bit output is made from it and is no
// cheaper) and reads each frame in place, without copying. Stop() (and the destructor) end
// the decode within a frame's decoding time and join the thread.
class WaveformScan {
public:
    explicit WaveformScan(std::string path);
    ~WaveformScan();
    WaveformScan(const WaveformScan&) = delete;
    WaveformScan& operator=(const WaveformScan&) = delete;

    void Start();
    void Stop();
    // Runs the decode on the calling thread (what Start runs); for benchmarks and tests.
    void Run();

    std::shared_ptr<const WaveformEnvelope> Envelope() const { return m_envelope; }

private:
    void Fail(std::string reason);

    std::string m_path;
    std::shared_ptr<WaveformEnvelope> m_envelope;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

// Finished envelopes of this session, keyed by path, size and time of last change (to the
// nanosecond). Thread-safe. Holds at most kCapacity envelopes (4 KB each); the oldest entry
// makes room.
class WaveformCache {
public:
    static constexpr std::size_t kCapacity = 512;
    struct Key {
        std::string path;
        std::uintmax_t size = 0;
        std::int64_t mtimeNs = 0;
        friend bool operator==(const Key&, const Key&) = default;
    };
    // The key of the file as it is now on disk; false when it cannot be read.
    static bool KeyOf(const std::string& path, Key& key);

    static WaveformCache& Session();

    std::shared_ptr<const WaveformEnvelope> Find(const Key& key) const;
    // Only finished envelopes are kept; anything else is ignored.
    void Insert(const Key& key, std::shared_ptr<const WaveformEnvelope> envelope);
    void Clear();
    std::size_t Size() const;

private:
    mutable std::mutex m_mutex;
    std::vector<std::pair<Key, std::shared_ptr<const WaveformEnvelope>>> m_entries;  // oldest first
};

}  // namespace snipwell
