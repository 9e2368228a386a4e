#pragma once

#include <mpg123.h>

#include <cstdint>
#include <memory>

#include "engine/run_state.h"
#include "engine/task.h"

namespace snipwell {

// The libmpg123 handle that serves every cutting task, one task at a time. The host creates it
// at start-up (EnsureCutDecoder does so when it does not exist yet) and releases it when it
// closes.
extern mpg123_handle* g_hCutDecoder;

// Creates g_hCutDecoder (quiet: the library prints nothing) if there is none; false when the
// library cannot make one.
bool EnsureCutDecoder();
// A new decoder handle set up as the cutting decoder is (a section job has its own); null
// when the library cannot make one. The caller deletes it.
mpg123_handle* NewCutDecoder();
void ReleaseCutDecoder();

class SourceFile;

// Opens the task's source file once and scans it for its audio frames (SourceFile::OpenFrames):
// every decoder of the task reads this one open file. Logs what the scan skipped (damaged
// stretches, an incomplete last frame); posts why the file cannot be cut and returns null
// when it cannot.
std::shared_ptr<const SourceFile> OpenTaskSource(RunState& run, const CConversionTask& task);

// Opens the source's stream on mh for signed 32-bit samples at the source rate and channel
// count and reads its format; posts "Invalid Format!" or "Trouble with mpg123: <reason>" and
// returns false (the stream closed) when that fails.
bool OpenSource(RunState& run, mpg123_handle* mh, const CConversionTask& task,
                const std::shared_ptr<const SourceFile>& source);

// The decoder stage: decodes the task's source (or its one section) into g_pDecodedBuffer as
// signed 32-bit interleaved samples at the source rate and channel count, at the full
// precision the library delivers. Runs on the
// runner thread, the only writer of g_pDecodedBuffer while the task runs; polls the run flag
// at every turn. Errors are posted as LOG_ERROR lines; false means the task failed. A read
// error in mid-stream ends the stage normally with what was decoded.
bool DecodeTask(RunState& run, CConversionTask& task);

}  // namespace snipwell
