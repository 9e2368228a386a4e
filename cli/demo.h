#pragma once

#include <string>

namespace snipwell::cli {

// Writes a demonstration MP3: `seconds` of synthesised, music-like stereo sound at 44100 Hz
// (chords with overtones over a bass line, a beat of noise bursts, slow swells), encoded at
// 192 kbit/s through the encoder library. Returns an error text, empty on success.
std::string WriteDemoMp3(const std::string& path, int seconds);

}  // namespace snipwell::cli
