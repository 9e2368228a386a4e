#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <stdexcept>
#include <type_traits>

namespace snipwell {

// A fixed-size circular buffer of samples between two stage threads: one writer, N readers
// (the engine uses one). Neither side ever blocks inside the buffer; each polls the other's
// position to find room or data, and waiting is the caller's business.
//
// Who may call what:
//   - the writer thread: Write(), FreeSpace();
//   - reader k's thread: Read(..., k), Available(k);
//   - Reset(): only while no thread writes or reads the buffer (between tasks).
//   - Capacity() from anywhere.
//
// Memory ordering: the writer copies elements, then publishes m_nWrite with a release store;
// the reader loads m_nWrite with acquire before copying, so it sees every element the new
// position covers. Symmetrically the reader copies elements out before publishing m_nRead[k]
// with release, and the writer loads m_nRead[0] with acquire before reusing those slots.
// The two positions sit on separate cache lines so the threads do not share one.
//
// One slot always stays empty, so at most capacity - 1 elements are stored. All position
// arithmetic is unsigned 32-bit. No allocation happens after construction.
template <typename T, std::uint32_t N = 1>
class RingBuffer {
    static_assert(N >= 1, "a ring buffer needs a reader");
    static_assert(std::is_trivially_copyable_v<T>, "elements are copied as bytes");

public:
    // capacity counts the slots; one of them always stays empty, so it must be at least 2.
    explicit RingBuffer(std::uint32_t capacity)
        : m_pData(new T[CheckedCapacity(capacity)]), m_nCapacity(capacity) {
        for (auto& r : m_nRead) r.value.store(0, std::memory_order_relaxed);
    }
    RingBuffer(const RingBuffer&) = delete;
    RingBuffer& operator=(const RingBuffer&) = delete;
    virtual ~RingBuffer() = default;

    std::uint32_t Capacity() const { return m_nCapacity; }

    // Elements reader k can read now.
    std::uint32_t Available(std::uint32_t k = 0) const {
        const std::uint32_t w = m_nWrite.value.load(std::memory_order_acquire);
        const std::uint32_t r = m_nRead[k].value.load(std::memory_order_relaxed);
        return Distance(r, w);
    }

    // Elements the writer can add now (only reader 0 is consulted).
    std::uint32_t FreeSpace() const {
        const std::uint32_t w = m_nWrite.value.load(std::memory_order_relaxed);
        const std::uint32_t r = m_nRead[0].value.load(std::memory_order_acquire);
        return (r + m_nCapacity - w - 1) % m_nCapacity;
    }

    // Copies min(n, FreeSpace()) elements in; returns that count.
    std::uint32_t Write(const T* source, std::uint32_t n) {
        n = std::min(n, FreeSpace());
        if (n == 0) return 0;
        const std::uint32_t w = m_nWrite.value.load(std::memory_order_relaxed);
        const std::uint32_t tail = m_nCapacity - w;
        if (tail >= n) {
            std::memcpy(m_pData.get() + w, source, n * sizeof(T));
        } else {
            std::memcpy(m_pData.get() + w, source, tail * sizeof(T));
            std::memcpy(m_pData.get(), source + tail, (n - tail) * sizeof(T));
        }
        m_nWrite.value.store((w + n) % m_nCapacity, std::memory_order_release);
        return n;
    }

    // Copies min(n, Available(k)) elements out, zero-fills the rest of the n destination
    // slots, and returns the count copied.
    std::uint32_t Read(T* destination, std::uint32_t n, std::uint32_t k = 0) {
        const std::uint32_t a = Available(k);
        if (a < n) {
            std::fill(destination + a, destination + n, T{});
            n = a;
        }
        if (n == 0) return 0;
        const std::uint32_t r = m_nRead[k].value.load(std::memory_order_relaxed);
        const std::uint32_t tail = m_nCapacity - r;
        if (tail >= n) {
            std::memcpy(destination, m_pData.get() + r, n * sizeof(T));
        } else {
            std::memcpy(destination, m_pData.get() + r, tail * sizeof(T));
            std::memcpy(destination + tail, m_pData.get(), (n - tail) * sizeof(T));
        }
        m_nRead[k].value.store((r + n) % m_nCapacity, std::memory_order_release);
        return n;
    }

    // Forgets the contents: both positions back to 0, slots untouched.
    void Reset() {
        m_nWrite.value.store(0, std::memory_order_release);
        for (auto& r : m_nRead) r.value.store(0, std::memory_order_release);
    }

private:
    static std::uint32_t CheckedCapacity(std::uint32_t capacity) {
        if (capacity < 2) throw std::invalid_argument("a ring buffer needs at least 2 slots");
        return capacity;
    }

    std::uint32_t Distance(std::uint32_t r, std::uint32_t w) const {
        return w > r ? w - r : (m_nCapacity - r + w) % m_nCapacity;
    }

    struct alignas(64) Position {
        std::atomic<std::uint32_t> value{0};
    };

    std::unique_ptr<T[]> m_pData;
    Position m_nWrite;
    Position m_nRead[N];
    const std::uint32_t m_nCapacity;
};

// The engine's two sample buffers, 1 048 576 slots each. They are created by the host at
// start-up (decoded first) and destroyed when it closes.
inline constexpr std::uint32_t kSampleBufferSlots = 0x100000;
using SampleBuffer = RingBuffer<std::int32_t, 1>;
extern SampleBuffer* g_pDecodedBuffer;
extern SampleBuffer* g_pProcessedBuffer;

}  // namespace snipwell
