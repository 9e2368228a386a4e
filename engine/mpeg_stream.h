#pragma once

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

typedef struct mpg123_handle_struct mpg123_handle;

namespace snipwell {

class SourceFile;

// The reason to refuse a RIFF/WAVE file that carries no MPEG audio ("" for any other file):
// the probe and the decoder say it before the library's own view, which in such a file is
// mostly that it cannot find a frame.
std::string WaveRefusal(const std::string& path);

// Opens source's stream on decoder; the result is mpg123_open_handle's. The decoder reads it
// through a buffer of its own, by positional reads of the one open file, so decoders on
// several threads can read one source at once. A stream of checked frames (OpenFrames) is
// decoded from its first frame on, without the library's look at the next header first (which
// would leave a one-frame stream undecoded). The caller closes the stream with
// mpg123_close, as always; the decoder holds the source until then.
int OpenMpegStream(mpg123_handle* decoder, std::shared_ptr<const SourceFile> source);

// Opens the whole file at path on decoder, read as OpenMpegStream reads; the result is
// mpg123_open's. A file that cannot be opened is left to mpg123_open, so that its error text
// is the library's own.
int OpenMpegFile(mpg123_handle* decoder, const std::string& path);

// Sets what every handle of the program needs: quiet, no ID3v2 parsing (tags are read on
// their own, once), and resynchronising over damaged stretches of any length (the library
// gives up after 1024 bytes by default).
void ConfigureDecoder(mpg123_handle* decoder);

// The frame index of a source's whole stream, made once per task and handed to every
// decoder that reads it, so that a seek goes straight to its frame instead of reading the
// stream from its start. (An index a decoder built while reading only part of the stream
// leads a later seek astray: only a whole one is used.)
struct FrameIndex {
    std::vector<off_t> offsets;
    off_t step = 0;

    // Reads the whole stream open on decoder (just opened) for its frame positions; true when
    // the scan went through the whole stream.
    bool Build(mpg123_handle* decoder);
    // Hands the index to decoder, just opened on the same stream.
    void Restore(mpg123_handle* decoder) const;
};

// The length in frames (samples per channel) of source's stream, open on decoder and scanned
// whole (FrameIndex::Build or mpg123_scan), as a pass from its start decodes it: the library's
// count after the scan; but for a stream the source's scan left a stretch out of (damage, an
// incomplete last frame), whose Info frame no longer fits it, the library's count after a
// scan leaves the encoder delay in while a pass drops it, so such a stream is opened again on
// decoder and decoded whole to count it. A read error ends the count as it ends a pass. -1
// when the stream cannot be read. The caller closes the stream.
std::int64_t StreamLength(mpg123_handle* decoder, const std::shared_ptr<const SourceFile>& source);

// Scans source's stream, just opened on decoder, into index and counts it (StreamLength): its
// length in frames, or -1 when the scan could not go through the whole stream. The caller
// closes the stream.
std::int64_t IndexStream(mpg123_handle* decoder, const std::shared_ptr<const SourceFile>& source, FrameIndex& index);

}  // namespace snipwell
