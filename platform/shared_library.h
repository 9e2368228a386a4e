#pragma once

#include <string>

namespace snipwell {

// Libraries loaded at run time (the encoder library), by absolute path.

// The file name ending of such a library on this platform.
#ifdef _WIN32
inline constexpr char kSharedLibrarySuffix[] = ".dll";
#else
inline constexpr char kSharedLibrarySuffix[] = ".so";
#endif

// Loads the library at the UTF-8 path; null when it cannot be loaded. Only that file is
// tried: never a library of the same name elsewhere on the search path.
void* LoadSharedLibrary(const std::string& path);
// An exported symbol of a loaded library; null when it has none of that name.
void* FindSymbol(void* library, const char* name);

// The folder of the running executable as UTF-8, with a trailing separator ("" if unknown).
std::string ProgramFolder();

}  // namespace snipwell
