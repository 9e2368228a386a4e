// A stand-in for the encoder library, for the engine's tests: it takes the same calls as
// lame_enc.so but "encodes" by writing the float samples it is given, interleaved, as raw
// bytes, so a test can read back exactly what the encoder stage handed over. Behaviour is
// chosen through environment variables read when a stream is opened:
//   FAKE_LAME_LOG           file to which every call appends one line
//   FAKE_LAME_INIT_ERROR    beInitStream returns this code (and a handle, to be closed)
//   FAKE_LAME_CHUNK_ERROR   the n-th beEncodeChunkFloatS16NI call (from 1) returns error 7
//   FAKE_LAME_DEINIT_ERROR  beDeinitStream returns this code
// Built without FAKE_LAME_INFO_TAG it lacks beWriteInfoTag, as old libraries do. Built with
// FAKE_LAME_NO_ENTRY_POINTS it exports none of the interface at all.
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/lame_enc/blade_enc.h"

#ifdef FAKE_LAME_NO_ENTRY_POINTS

extern "C" int fake_lame_unrelated_symbol() { return 42; }

#else

namespace {

struct Stream {
    unsigned channels = 2;
    unsigned chunk = 2304;
    unsigned calls = 0;
    unsigned chunkError = 0;
    BE_ERR deinitError = 0;
    bool closed = false;
};

unsigned EnvNumber(const char* name) {
    const char* value = std::getenv(name);
    return value ? static_cast<unsigned>(std::strtoul(value, nullptr, 10)) : 0u;
}

void Log(const char* format, ...) __attribute__((format(printf, 1, 2)));
void Log(const char* format, ...) {
    const char* path = std::getenv("FAKE_LAME_LOG");
    if (!path) return;
    std::FILE* file = std::fopen(path, "a");
    if (!file) return;
    va_list args;
    va_start(args, format);
    std::vfprintf(file, format, args);
    va_end(args);
    std::fputc('\n', file);
    std::fclose(file);
}

}  // namespace

#ifdef _WIN32
#define FAKE_EXPORT __declspec(dllexport)
#else
#define FAKE_EXPORT __attribute__((visibility("default")))
#endif

extern "C" {

FAKE_EXPORT BE_ERR beInitStream(BE_CONFIG* config, uint32_t* samples,
                                                           uint32_t* bufferSize, HBE_STREAM* stream,
                                                           ...) {
    if (config->dwConfig != BE_CONFIG_LAME || config->format.LHV1.dwStructSize != CURRENT_STRUCT_SIZE)
        return BE_ERR_INVALID_FORMAT_PARAMETERS;
    const auto& c = config->format.LHV1;
    Log("init rate=%u mode=%d bitrate=%u quality=%04X nores=%d vbrheader=%d preset=%d mpeg=%u",
        c.dwSampleRate, c.nMode, c.dwBitrate, c.nQuality, c.bNoRes, c.bWriteVBRHeader, c.nPreset,
        c.dwMpegVersion);
    auto* s = new Stream;
    s->channels = c.nMode == BE_MP3_MODE_MONO ? 1 : 2;
    s->chunk = (c.dwSampleRate >= 32000 ? 1152u : 576u) * s->channels;
    s->chunkError = EnvNumber("FAKE_LAME_CHUNK_ERROR");
    s->deinitError = EnvNumber("FAKE_LAME_DEINIT_ERROR");
    *samples = s->chunk;
    *bufferSize = s->chunk * 4;
    *stream = reinterpret_cast<HBE_STREAM>(s);
    if (const unsigned error = EnvNumber("FAKE_LAME_INIT_ERROR")) return error;
    return BE_ERR_SUCCESSFUL;
}

FAKE_EXPORT BE_ERR beEncodeChunkFloatS16NI(HBE_STREAM stream,
                                                                      uint32_t samplesPerChannel,
                                                                      float* left, float* right,
                                                                      uint8_t* output,
                                                                      uint32_t* outputBytes) {
    auto* s = reinterpret_cast<Stream*>(stream);
    *outputBytes = 0;
    if (++s->calls == s->chunkError) return 7;
    if (samplesPerChannel * s->channels > s->chunk) return BE_ERR_BUFFER_TOO_SMALL;
    if ((s->channels == 2) != (right != nullptr)) return BE_ERR_INVALID_FORMAT_PARAMETERS;
    auto* out = reinterpret_cast<float*>(output);
    for (uint32_t i = 0; i < samplesPerChannel; ++i) {
        *out++ = left[i];
        if (right) *out++ = right[i];
    }
    *outputBytes = samplesPerChannel * s->channels * 4;
    return BE_ERR_SUCCESSFUL;
}

FAKE_EXPORT BE_ERR beDeinitStream(HBE_STREAM stream, uint8_t*,
                                                             uint32_t* outputBytes) {
    *outputBytes = 0;
    return reinterpret_cast<Stream*>(stream)->deinitError;
}

FAKE_EXPORT BE_ERR beCloseStream(HBE_STREAM stream) {
    auto* s = reinterpret_cast<Stream*>(stream);
    Log("close calls=%u", s->calls);
#ifdef FAKE_LAME_INFO_TAG
    // The header frame is written after the close: the stream lives until then.
    s->closed = true;
    if (std::getenv("FAKE_LAME_INIT_ERROR")) delete s;  // no tag follows a failed open
#else
    delete s;
#endif
    return BE_ERR_SUCCESSFUL;
}

#ifdef FAKE_LAME_INFO_TAG
FAKE_EXPORT BE_ERR beWriteInfoTag(HBE_STREAM stream, const char* path) {
    auto* s = reinterpret_cast<Stream*>(stream);
    Log("infotag closed=%d %s", s->closed ? 1 : 0, path);
    delete s;
    return BE_ERR_SUCCESSFUL;
}
#endif

FAKE_EXPORT BE_ERR beWriteVBRHeader(const char* path) {
    Log("vbrheader %s", path);
    return BE_ERR_SUCCESSFUL;
}

}  // extern "C"

#endif
