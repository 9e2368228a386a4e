#pragma once

#include <string>

typedef struct mpg123_handle_struct mpg123_handle;

namespace snipwell {

// Whether the stream just opened on decoder (its format already read) is MPEG audio as
// libmpg123 sees it: a RIFF/WAVE file must carry MPEG audio (format tag 0x55 or 0x50), and the
// library must find a run of kMpegRunFrames frames lying back to back (or, in a stream of fewer
// frames, all of them). A stream of anything else resynchronises into scattered false frames
// that never line up. Returns "" for MPEG audio, else the reason to show. Reads ahead a few
// frames: a caller that goes on decoding opens the stream again (a seek back to the start
// would not decode the first frames bit for bit as a fresh stream does).
inline constexpr int kMpegRunFrames = 8;
std::string CheckMpegStream(mpg123_handle* decoder, const std::string& path);

// The reason to refuse a RIFF/WAVE file that carries no MPEG audio ("" for any other file):
// the probe and the decoder say it before the library's own view, which in such a file is
// mostly that it cannot find a frame.
std::string WaveRefusal(const std::string& path);

// Opens the file at path on decoder, read through a buffer of its own (see mpeg_stream.cpp);
// the result is mpg123_open's. A file that cannot be opened is left to mpg123_open, so that its
// error text is the library's own. The caller closes the stream with mpg123_close, as always.
int OpenMpegFile(mpg123_handle* decoder, const std::string& path);

// Sets what every handle of the program needs: quiet, and resynchronising over damaged
// stretches of any length (the library gives up after 1024 bytes by default).
void ConfigureDecoder(mpg123_handle* decoder);

}  // namespace snipwell
