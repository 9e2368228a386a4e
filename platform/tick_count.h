#pragma once

#include <cstdint>

namespace snipwell {

// Milliseconds of a steady clock, wrapping as an unsigned 32-bit value (about 49.7 days).
// Differences of two readings are taken in unsigned 32-bit arithmetic, so they stay right
// across a wrap.
std::uint32_t TickCount();

}  // namespace snipwell
