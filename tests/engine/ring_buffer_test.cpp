/*
 * Tests SampleBuffer and a small RingBuffer only through Write, Read, Available, FreeSpace and
 * Reset. A buffer of N slots holds at most N - 1 samples. A write or read that crosses the end of
 * storage comes out in order. A read that finds too little zero-fills the rest of the caller's
 * block. Input comes from Counting, so each value read back shows where it was written. A
 * two-thread stress run then checks that one writer and one reader with random block sizes move
 * every sample exactly once and in order.
 */
#include "engine/ring_buffer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <numeric>
#include <random>
#include <thread>
#include <vector>

namespace snipwell {
namespace {

// The wrap test's numbers assume this is 1 048 576: after 1 048 570 writes and 10 reads, 15 slots
// stay free, and 1 048 576 - 1 - 1 048 560 = 15.
constexpr std::uint32_t kSlots = kSampleBufferSlots;

// Returns n consecutive values starting at from, so Counting(3, 5) gives 5, 6, 7 and any slice
// read back shows both order and origin.
std::vector<std::int32_t> Counting(std::uint32_t n, std::int32_t from = 0) {
    std::vector<std::int32_t> v(n);
    std::iota(v.begin(), v.end(), from);
    return v;
}

TEST(RingBufferTest, NewAndResetBuffersAreEmpty) {
    SampleBuffer buffer(kSlots);
    EXPECT_EQ(buffer.Available(), 0u);
    // An empty buffer reports kSlots - 1 free, not kSlots: one slot is never filled.
    EXPECT_EQ(buffer.FreeSpace(), kSlots - 1);

    const auto data = Counting(5000);
    ASSERT_EQ(buffer.Write(data.data(), 5000), 5000u);
    std::vector<std::int32_t> out(1000);
    ASSERT_EQ(buffer.Read(out.data(), 1000), 1000u);
    // Reset runs with 4000 samples still queued and must drop them, not keep them readable.
    buffer.Reset();
    EXPECT_EQ(buffer.Available(), 0u);
    EXPECT_EQ(buffer.FreeSpace(), kSlots - 1);
    // What was left is unreachable: a read after Reset gets zeros only.
    out.assign(10, 7);
    EXPECT_EQ(buffer.Read(out.data(), 10), 0u);
    // The 7s placed in out must all be overwritten by zeros even though nothing was read.
    EXPECT_EQ(out, std::vector<std::int32_t>(10, 0));
}

TEST(RingBufferTest, OneSlotAlwaysStaysEmpty) {
    SampleBuffer buffer(kSlots);
    const auto data = Counting(kSlots);
    // Write accepts as much as fits and returns that count rather than failing the whole block.
    EXPECT_EQ(buffer.Write(data.data(), kSlots), kSlots - 1);
    EXPECT_EQ(buffer.Available(), kSlots - 1);
    EXPECT_EQ(buffer.FreeSpace(), 0u);
    EXPECT_EQ(buffer.Write(data.data(), 1), 0u);

    // out is filled with -1 so the test can tell a zero written by Read from an untouched entry.
    std::vector<std::int32_t> out(kSlots, -1);
    EXPECT_EQ(buffer.Read(out.data(), kSlots), kSlots - 1);
    EXPECT_TRUE(std::equal(out.begin(), out.end() - 1, data.begin()));
    // Read was asked for kSlots but only kSlots - 1 were queued.
    EXPECT_EQ(out.back(), 0);  // the slot that could not be filled is zeroed
}

TEST(RingBufferTest, WriteWrapsInTwoCopies) {
    SampleBuffer buffer(kSlots);
    // Fills to 6 slots short of the storage end, so the next write must wrap.
    const auto fill = Counting(1'048'570);
    ASSERT_EQ(buffer.Write(fill.data(), 1'048'570), 1'048'570u);
    std::vector<std::int32_t> sink(10);
    ASSERT_EQ(buffer.Read(sink.data(), 10), 10u);  // w = 1 048 570, r = 10
    EXPECT_EQ(buffer.FreeSpace(), 15u);

    const auto more = Counting(20, -100);
    EXPECT_EQ(buffer.Write(more.data(), 20), 15u);  // 6 at the end, 9 at the start: w = 9
    EXPECT_EQ(buffer.FreeSpace(), 0u);
    EXPECT_EQ(buffer.Available(), kSlots - 1);

    std::vector<std::int32_t> out(kSlots - 1);
    ASSERT_EQ(buffer.Read(out.data(), kSlots - 1), kSlots - 1);
    // 1 048 560 is the 1 048 570 written minus the 10 already read; the wrapped 15 follow them.
    EXPECT_TRUE(std::equal(out.begin(), out.begin() + 1'048'560, fill.begin() + 10));
    EXPECT_TRUE(std::equal(out.begin() + 1'048'560, out.end(), more.begin()));
    // Both positions are back at slot 9: empty, and the next write starts there.
    EXPECT_EQ(buffer.Available(), 0u);
    EXPECT_EQ(buffer.FreeSpace(), kSlots - 1);
}

TEST(RingBufferTest, ShortReadZeroFillsTheRest) {
    SampleBuffer buffer(kSlots);
    const auto data = Counting(40, 1);
    buffer.Write(data.data(), 40);
    std::vector<std::int32_t> out(100, 99);
    EXPECT_EQ(buffer.Read(out.data(), 100), 40u);
    EXPECT_TRUE(std::equal(data.begin(), data.end(), out.begin()));
    EXPECT_TRUE(std::all_of(out.begin() + 40, out.end(), [](int v) { return v == 0; }));
    EXPECT_EQ(buffer.Available(), 0u);
}

TEST(RingBufferTest, ReadWrapsAcrossTheEnd) {
    // Capacity 8 gives 7 usable slots and keeps the wrap positions easy to trace.
    RingBuffer<std::int32_t, 1> buffer(8);
    const auto a = Counting(6);
    std::vector<std::int32_t> out(8);
    ASSERT_EQ(buffer.Write(a.data(), 6), 6u);
    ASSERT_EQ(buffer.Read(out.data(), 5), 5u);  // r = 5, w = 6
    const auto b = Counting(6, 100);
    ASSERT_EQ(buffer.Write(b.data(), 6), 6u);   // slots 6, 7, 0..3: w = 4
    EXPECT_EQ(buffer.Available(), 7u);
    // Gets the 5 left from a, then 100..105, in that order across the end.
    ASSERT_EQ(buffer.Read(out.data(), 7), 7u);  // slots 5..7 then 0..3
    EXPECT_EQ(out[0], 5);
    EXPECT_EQ(std::vector<std::int32_t>(out.begin() + 1, out.begin() + 7), b);
}

// One writer and one reader on their own threads, random block sizes, a small buffer so that
// both sides wrap and find it full or empty all the time: every sample must arrive exactly
// once and in order.
void Stress(std::uint32_t capacity, std::uint64_t total, std::uint32_t maxBlock) {
    // Both threads share this one buffer; the lambda captures it by reference, and the join below
    // keeps it alive until the writer ends.
    SampleBuffer buffer(capacity);
    std::thread writer([&] {
        // Fixed seeds make the block sizes the same on every run.
        std::mt19937 rng(1);
        std::uniform_int_distribution<std::uint32_t> size(1, maxBlock);
        std::vector<std::int32_t> block(maxBlock);
        std::uint64_t next = 0;
        while (next < total) {
            // Clamps the last block so the writer stops at exactly total samples.
            const auto n = static_cast<std::uint32_t>(std::min<std::uint64_t>(size(rng), total - next));
            for (std::uint32_t i = 0; i < n; ++i) block[i] = static_cast<std::int32_t>(next + i);
            std::uint32_t done = 0;
            // Write may accept fewer than n when the buffer is full, so the rest is retried,
            // yielding when nothing fit.
            while (done < n) {
                const std::uint32_t w = buffer.Write(block.data() + done, n - done);
                if (w == 0) std::this_thread::yield();
                done += w;
            }
            next += n;
        }
    });

    std::mt19937 rng(2);
    std::uniform_int_distribution<std::uint32_t> size(1, maxBlock);
    std::vector<std::int32_t> block(maxBlock);
    std::uint64_t expected = 0;
    std::uint64_t mismatches = 0;
    while (expected < total) {
        const std::uint32_t want = size(rng);
        // A read may return fewer than asked; the remainder of block must then be zeros, checked
        // below.
        const std::uint32_t got = buffer.Read(block.data(), want);
        for (std::uint32_t i = 0; i < got; ++i) {
            if (block[i] != static_cast<std::int32_t>(expected + i)) ++mismatches;
        }
        for (std::uint32_t i = got; i < want; ++i) {
            if (block[i] != 0) ++mismatches;
        }
        expected += got;
        if (got == 0) std::this_thread::yield();
    }
    writer.join();
    EXPECT_EQ(mismatches, 0u);
    EXPECT_EQ(expected, total);
    // With the writer joined and total samples received, nothing may remain queued.
    EXPECT_EQ(buffer.Available(), 0u);
}

#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
constexpr std::uint64_t kStressSamples = 2'000'000;  // the sanitizers run many times slower
#else
constexpr std::uint64_t kStressSamples = 40'000'000;
#endif

TEST(RingBufferTest, TwoThreadsMoveEverySampleOnceInOrder) {
    Stress(4099, kStressSamples / 2, 3000);       // odd capacity, blocks near its size
    Stress(kSlots, kStressSamples / 2, 20000);    // the engine's size, large blocks
}

}  // namespace
}  // namespace snipwell
