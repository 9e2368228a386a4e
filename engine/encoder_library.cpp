#include "engine/encoder_library.h"

#include <map>
#include <mutex>

#include "platform/shared_library.h"

namespace snipwell {

namespace {

std::mutex g_libraryMutex;
std::string g_libraryPath;                 // empty: the default
std::map<std::string, void*> g_loaded;     // libraries loaded so far, by path; never unloaded

template <typename Fn>
Fn Lookup(void* handle, const char* name) {
    return reinterpret_cast<Fn>(FindSymbol(handle, name));
}

}  // namespace

std::string ExecutableFolder() { return ProgramFolder(); }

std::string EncoderLibraryPath() {
    std::lock_guard lock(g_libraryMutex);
    return g_libraryPath.empty() ? ExecutableFolder() + kEncoderLibraryName : g_libraryPath;
}

void SetEncoderLibraryPath(const std::string& path) {
    std::lock_guard lock(g_libraryMutex);
    g_libraryPath = path;
}

EncoderLoad LoadEncoderLibrary(EncoderLibrary& entryPoints) {
    const std::string path = EncoderLibraryPath();
    void* handle = nullptr;
    {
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
    if (!found.beInitStream || !found.beEncodeChunkFloatS16NI || !found.beDeinitStream ||
        !found.beCloseStream || !found.beWriteVBRHeader)
        return EncoderLoad::NoInterfaces;
    entryPoints = found;
    return EncoderLoad::Ok;
}

}  // namespace snipwell
