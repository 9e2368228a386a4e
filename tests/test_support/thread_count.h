#pragma once

namespace snipwell::test {

// Threads of this process other than the GUI toolkit's own: the main thread and every thread
// the program started (the engine's, the waveform's). On Linux, Qt's threads are told apart
// by the names Qt gives them; Windows keeps no such names here, so every thread counts there
// (compare counts with test::SettledCount, which waits for threads that are ending).
int ThreadCount();

}  // namespace snipwell::test
