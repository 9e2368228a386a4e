#pragma once

#include <mpg123.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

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

// How OpenSource opens a source's stream on a decoder: OpenMpegStream, or for a test a reader
// of its own (one that fails part-way through the file, which no file on a sound disk does).
// Set it only while no run goes on; null restores OpenMpegStream.
using StreamOpener = int (*)(mpg123_handle* decoder, std::shared_ptr<const SourceFile> source);
void SetStreamOpener(StreamOpener opener);

// Opens the source's stream on mh for signed 32-bit samples at the source rate and channel
// count and reads its format; posts "Invalid Format!" or "Trouble with mpg123: <reason>" (or
// the source's change) and returns false (the stream closed) when that fails. Openers of one
// source that share reported post its read failure only once, as ReadSource does.
bool OpenSource(RunState& run, mpg123_handle* mh, const CConversionTask& task,
                const std::shared_ptr<const SourceFile>& source, std::atomic<bool>* reported = nullptr);

// How a read of the source ended.
enum class SourceRead {
    More,     // samples came, more may follow
    End,      // the end of the stream
    Damaged,  // the library reported an error: the stream ends here, what came before stays
              // (posted as "Trouble with mpg123: <reason>", or as the source's change)
    Refused,  // the stream changed to a format the task cannot take ("Invalid Format!"
              // posted): the task fails
};
// Reads up to count samples (whole frames of the task's source format) from a source opened
// by OpenSource into samples; *got receives the count, possibly 0 at the end. A format
// announced again mid-stream (a damaged stretch or a joined file) is taken when it is the
// task's; the library converts to the one format allowed. The one place where what
// mpg123_read returns is judged, for the one-pass decoder stage and the section jobs alike.
// Readers of one source that share reported post its damage only once.
SourceRead ReadSource(RunState& run, mpg123_handle* mh, const CConversionTask& task, const SourceFile& source,
                      std::int32_t* samples, std::size_t count, std::size_t* got,
                      std::atomic<bool>* reported = nullptr);

// The decoder stage: decodes the task's source (or its one section) into g_pDecodedBuffer as
// signed 32-bit interleaved samples at the source rate and channel count, at the full
// precision the library delivers. Runs on the
// runner thread, the only writer of g_pDecodedBuffer while the task runs; polls the run flag
// at every turn. Errors are posted as LOG_ERROR lines; false means the task failed. A read
// error in mid-stream ends the stage normally with what was decoded (its line posted).
bool DecodeTask(RunState& run, CConversionTask& task);

}  // namespace snipwell
