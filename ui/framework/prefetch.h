#pragma once

namespace snipwell {

// Asks the processor to bring the memory at address into its caches, because it will be read
// soon; a hint that changes no result. Passes over rows that follow pointers all over the heap
// use it a few rows ahead, so that those reads overlap instead of waiting for each in turn.
// (An asm statement, because the optimiser may drop the builtin where its address is loaded.)
inline void PrefetchHint(const void* address) {
    if (!address) return;
#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
    asm volatile("prefetcht0 %0" : : "m"(*static_cast<const char*>(address)));
#else
    __builtin_prefetch(address);
#endif
}

}  // namespace snipwell
