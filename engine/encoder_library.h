#pragma once

#include <string>

#include "platform/lame_enc/blade_enc.h"

namespace snipwell {

// The encoder library's entry points. The first five are required; beWriteInfoTag may be
// missing, and then beWriteVBRHeader writes the header frame.
struct EncoderLibrary {
    BEINITSTREAM beInitStream = nullptr;
    BEENCODECHUNKFLOATS16NI beEncodeChunkFloatS16NI = nullptr;
    BEDEINITSTREAM beDeinitStream = nullptr;
    BECLOSESTREAM beCloseStream = nullptr;
    BEWRITEVBRHEADER beWriteVBRHeader = nullptr;
    BEWRITEINFOTAG beWriteInfoTag = nullptr;  // optional
};

enum class EncoderLoad { Ok, NotLoaded, NoInterfaces };

// The file name of the encoder library, found in the folder of the running executable (the
// build tree, or beside the program on Windows) or, installed on Linux, in the private library
// folder relative to it.
#ifdef _WIN32
inline constexpr const char* kEncoderLibraryName = "lame_enc.dll";
#else
inline constexpr const char* kEncoderLibraryName = "lame_enc.so";
#endif

// Loads the encoder library (once: it stays loaded) and looks up its entry points. Safe from
// any thread.
EncoderLoad LoadEncoderLibrary(EncoderLibrary& entryPoints);

// The folder of the running executable, with a trailing separator ("" if unknown).
std::string ExecutableFolder();
// Where the library is loaded from: the executable's folder + kEncoderLibraryName when it is
// there, else the executable's folder + the private library folder + kEncoderLibraryName when
// that is there, unless SetEncoderLibraryPath chose another file. With neither there, the
// first (for the error message).
std::string EncoderLibraryPath();
// Chooses the library file for the loads that follow (tests load stand-in libraries this
// way); an empty path returns to the default. Only between runs.
void SetEncoderLibraryPath(const std::string& path);

}  // namespace snipwell
