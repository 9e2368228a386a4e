#pragma once

#include <cstdint>
#include <string>

#include "engine/file_record.h"
#include "platform/file_system.h"

typedef struct mpg123_handle_struct mpg123_handle;

namespace snipwell {

// Probing a listed file: can it be read as MPEG audio, and at what rate, channel count and
// length? The library part of the file list's probe, without windows: the list writes the
// cells and shows the message; the command-line front end prints it.

// Whether the file at path (UTF-8) can be opened for reading: CanOpenForReading of
// platform/file_system.h. Only regular files count: a folder, a pipe or a device is not a file
// to probe (opening a pipe would wait for a writer).

// Probes path with the given libmpg123 handle (the one kept for probing; null when it could
// not be created). Sets record.rate, channels, samples (all channels together) and seconds,
// or, when libmpg123 cannot open the file or tell its format, record.invalid = 1 and returns
// "Trouble with mpg123: <the library's text>" for the caller to show. Returns "" otherwise.
// The four figures are zeroed first, so a file that fails keeps none from an earlier probe.
//
// The length is the exact count libmpg123 decodes (gapless, like the engine's decoder): the
// file is scanned, because without a Xing/Info header the library's length is only an estimate
// from the file size. The handle is closed again in every case and gets MPG123_QUIET.
std::string ProbeMp3(mpg123_handle* decoder, const std::string& path, FileRecord& record);

// The true length of the file at path, in frames (samples per channel), as a scan of all its
// audio frames counts it, whatever a length header says (two MP3 files joined state the first
// one's length): the frames a cut reads (SourceFile::OpenFrames, damaged stretches left out).
// With exact, counted as the runner counts them for a whole-file task (StreamLength: a stream
// with a stretch left out is decoded once); without, the library's count after the scan, which
// for such a stream may be larger by the encoder delay (enough where the run counts again).
// -1 when the file cannot be opened or scanned. The handle is closed again.
std::int64_t ScanMp3Frames(mpg123_handle* decoder, const std::string& path, bool exact);

// The whole probe of a listed file: a file that cannot be opened for reading is invalid with
// no message; otherwise ProbeMp3, and a file that yields no channels, no rate or no samples
// is invalid too (without a message). Returns ProbeMp3's message, if any. The caller adds
// record.seconds to its total for every file, as it stands (0 for a file never probed).
std::string ProbeFile(mpg123_handle* decoder, const std::string& path, FileRecord& record);

}  // namespace snipwell
