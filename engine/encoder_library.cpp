/*
 * Finds the encoder's shared library, loads it, and looks up its entry points. The path comes from
 * SetEncoderLibraryPath when one was set; otherwise the library is looked for beside the program
 * and then in the installed library folder. Each path is loaded once, and its handle is cached for
 * the life of the process, so later loads reuse it. One mutex guards the set path and the cache.
 */
#include "engine/encoder_library.h"

#include <filesystem>
#include <map>
#include <mutex>
#include <system_error>

#include "platform/file_system.h"
#include "platform/shared_library.h"

namespace snipwell {

namespace {

// Installed, the library lives in the private library folder; the build sets the path from
// the programs' folder to it.
#ifndef SNIPWELL_ENCODER_FROM_BIN
#define SNIPWELL_ENCODER_FROM_BIN "../lib/snipwell/"
#endif
// This is relative to the program's folder and is appended to it together with the library's name.
constexpr const char* kEncoderLibraryFromBin = SNIPWELL_ENCODER_FROM_BIN;

std::mutex g_libraryMutex;
std::string g_libraryPath;                 // empty: the default
std::map<std::string, void*> g_loaded;     // libraries loaded so far, by path; never unloaded

// Casts the found symbol to the entry point's function type. The checks in LoadEncoderLibrary
// treat a null result as a missing entry point.
template <typename Fn>
Fn Lookup(void* handle, const char* name) {
    return reinterpret_cast<Fn>(FindSymbol(handle, name));
}

// The error_code overload does not throw: a path that cannot be checked counts as absent.
bool Exists(const std::string& path) {
    std::error_code ec;
    return std::filesystem::exists(FsPath(path), ec);
}

}  // namespace

std::string ExecutableFolder() { return ProgramFolder(); }

// The lock is held only while the set path is read, and it is released before any file system
// check.
std::string EncoderLibraryPath() {
    {
        std::lock_guard lock(g_libraryMutex);
        if (!g_libraryPath.empty()) return g_libraryPath;
    }
    const std::string folder = ExecutableFolder();
    const std::string beside = folder + kEncoderLibraryName;
    if (Exists(beside)) return beside;
    const std::string installed = folder + kEncoderLibraryFromBin + kEncoderLibraryName;
    if (Exists(installed)) return installed;
    // When neither location exists, the path beside the program is returned, and loading from it
    // then fails.
    return beside;
}

void SetEncoderLibraryPath(const std::string& path) {
    std::lock_guard lock(g_libraryMutex);
    g_libraryPath = path;
}

EncoderLoad LoadEncoderLibrary(EncoderLibrary& entryPoints) {
    const std::string path = EncoderLibraryPath();
    void* handle = nullptr;
    {
        // Lookup and load happen under one lock, so two threads never load the same path twice.
        std::lock_guard lock(g_libraryMutex);
        auto it = g_loaded.find(path);
        if (it != g_loaded.end()) {
            handle = it->second;
        } else {
            handle = LoadSharedLibrary(path);
            if (handle != nullptr) g_loaded.emplace(path, handle);
        }
    }
    if (handle == nullptr) return EncoderLoad::NotLoaded;

    EncoderLibrary found;
    found.beInitStream = Lookup<BEINITSTREAM>(handle, TEXT_BEINITSTREAM);
    found.beEncodeChunkFloatS16NI =
        Lookup<BEENCODECHUNKFLOATS16NI>(handle, TEXT_BEENCODECHUNKFLOATS16NI);
    found.beDeinitStream = Lookup<BEDEINITSTREAM>(handle, TEXT_BEDEINITSTREAM);
    found.beCloseStream = Lookup<BECLOSESTREAM>(handle, TEXT_BECLOSESTREAM);
    found.beWriteVBRHeader = Lookup<BEWRITEVBRHEADER>(handle, TEXT_BEWRITEVBRHEADER);
    found.beWriteInfoTag = Lookup<BEWRITEINFOTAG>(handle, TEXT_BEWRITEINFOTAG);
    // beWriteInfoTag is not required. It may be null in a successful result, so callers must check
    // it before use.
    if (!found.beInitStream || !found.beEncodeChunkFloatS16NI || !found.beDeinitStream ||
        !found.beCloseStream || !found.beWriteVBRHeader)
        return EncoderLoad::NoInterfaces;
    // entryPoints is changed only on success. After a failure it keeps what it held before.
    entryPoints = found;
    return EncoderLoad::Ok;
}

}  // namespace snipwell
