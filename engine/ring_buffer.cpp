/*
 * The shared sample buffers stay null until the host creates them.
 */
#include "engine/ring_buffer.h"

namespace snipwell {

SampleBuffer* g_pDecodedBuffer = nullptr;
SampleBuffer* g_pProcessedBuffer = nullptr;

}  // namespace snipwell
