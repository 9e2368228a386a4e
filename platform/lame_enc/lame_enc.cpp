// lame_enc.so: the encoder library behind blade_enc.h, written over libmp3lame.
//
// What a caller can rely on:
//
// beInitStream reads the first four arguments only. It accepts a record with dwConfig
// BE_CONFIG_LAME, dwStructVersion 1 and dwStructSize 331, and configures a constant-bit-rate
// stream from it:
//   - dwSampleRate is the input and the output rate; it must be one of the nine MPEG audio
//     rates (8000 to 48000 Hz). dwReSampleRate must be 0 or equal to it. dwMpegVersion is not
//     read: the rate decides the MPEG version.
//   - nMode 3 is mono (one input channel); 0 stereo, 1 joint stereo, 2 dual channel (encoded
//     as stereo): two input channels. Any other mode is refused.
//   - dwBitrate must be one of the MPEG layer III bit rates (8, 16, 24, 32, 40, 48, 56, 64, 80,
//     96, 112, 128, 144, 160, 192, 224, 256 or 320 kbit/s). A listed bit rate that the rate's
//     MPEG version cannot carry (128 at 8000 Hz, 8 at 44100 Hz) is encoded at the nearest one it
//     can (64 and 32 for these); that is how the program's free choice of rate and bit rate
//     always gives a file. Any other value, 0 included, is refused.
//   - nQuality: its low byte is the quality (0 best .. 9 fastest; 10 counts as 9) when its high
//     byte is the complement of the low byte; otherwise the encoder's default quality.
//   - bNoRes turns the bit reservoir off, so that every frame decodes on its own.
//   - bWriteVBRHeader puts the place of an Info header frame at the start of the stream (the
//     first bytes it returns), which beWriteInfoTag / beWriteVBRHeader fill in once the stream
//     is finished: it holds the frame count, the encoder delay and the padding, so that gapless
//     decoders return exactly the samples that were encoded. The library makes this frame
//     itself (info_frame.h), so that low bit rates, whose frames are too small for it, get one
//     too.
//   - bCRC, bCopyright, bOriginal, bPrivate, bStrictIso and dwEmphasis set the bit-stream
//     flags of the same names. bEnableVBR must be 0. nPreset, dwMaxBitrate, dwPsyModel and the
//     other VBR fields are not read.
//   A refused record returns BE_ERR_INVALID_FORMAT (dwConfig) or
//   BE_ERR_INVALID_FORMAT_PARAMETERS (anything else) and no handle (0).
//   On success: *samples = chunk size = frame size (1152 at 32000 Hz and above, else 576) times
//   channels; *bufferSize = bytes that hold the output of any chunk and of the flush.
//
// beEncodeChunkFloatS16NI takes up to one chunk (chunk size / channels samples per channel) of
// floats on the 16-bit scale (±32768), non-interleaved; fewer are fine, more are refused.
// Values beyond the scale are clipped and NaNs count as silence.
//
// Calls in order: init, encode..., deinit (flush), close, then beWriteInfoTag(handle, path) or
// beWriteVBRHeader(path). The Info frame is made when the stream is flushed, so it outlives
// beCloseStream (which releases lame); the tag call opens the finished file for reading and
// writing, checks that it starts (after an ID3v2 tag, if any) with this stream's header frame,
// writes the frame over it and releases what was left of the stream. beWriteVBRHeader does that for the stream the
// calling thread closed last. Any other order is answered with an error code and leaks nothing:
//   - zero, unknown or released handles: BE_ERR_INVALID_HANDLE;
//   - encode or deinit after deinit, a second close: BE_ERR_INVALID_HANDLE;
//   - beWriteInfoTag before the stream is flushed: BE_ERR_INVALID_HANDLE, the stream stays;
//   - beWriteInfoTag after deinit but before close writes the tag; close then releases;
//   - a stream closed without deinit has no Info frame: the tag call returns
//     BE_ERR_INVALID_HANDLE and releases it;
//   - for a stream without bWriteVBRHeader the tag call writes nothing and succeeds;
//   - a second tag call for a stream: BE_ERR_INVALID_HANDLE;
//   - a file that cannot be opened or written: BE_ERR_INVALID_HANDLE; a file that does not start
//     with this stream's header frame is left untouched: BE_ERR_INVALID_FORMAT. Both release the
//     stream: a tag call is made once.
//   Closed streams whose tag call never comes are kept (one frame's bytes each) for the 64
//   most recent; older ones are dropped.
//
// Threads: each stream has its own lock and streams on separate threads run in parallel. Calls
// on one stream from several threads are serialised; a stream closed by one thread is gone for
// the others (BE_ERR_INVALID_HANDLE), never freed under them.

#include <lame/lame.h>

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#endif

#include "platform/lame_enc/blade_enc.h"
#include "platform/lame_enc/info_frame.h"

#ifdef _WIN32
#define LAME_ENC_EXPORT extern "C" __declspec(dllexport)
#else
#define LAME_ENC_EXPORT extern "C" __attribute__((visibility("default")))
#endif

LAME_ENC_EXPORT BE_ERR BE_CDECL beInitStream(BE_CONFIG* config, uint32_t* samples, uint32_t* bufferSize,
                                    HBE_STREAM* stream, ...);
LAME_ENC_EXPORT BE_ERR BE_CDECL beEncodeChunkFloatS16NI(HBE_STREAM stream, uint32_t samplesPerChannel,
                                               float* left, float* right, uint8_t* output,
                                               uint32_t* outputBytes);
LAME_ENC_EXPORT BE_ERR BE_CDECL beDeinitStream(HBE_STREAM stream, uint8_t* output, uint32_t* outputBytes);
LAME_ENC_EXPORT BE_ERR BE_CDECL beCloseStream(HBE_STREAM stream);
LAME_ENC_EXPORT BE_ERR BE_CDECL beWriteInfoTag(HBE_STREAM stream, const char* path);
LAME_ENC_EXPORT BE_ERR BE_CDECL beWriteVBRHeader(const char* path);

namespace {

constexpr size_t kMaxPendingTags = 64;

enum class State { Open, Flushed, Closed };

struct Stream {
    std::mutex lock;
    lame_global_flags* lame = nullptr;  // null once closed
    State state = State::Open;
    int channels = 0;
    uint32_t frameSize = 0;   // samples per channel in one chunk
    uint32_t bufferSize = 0;  // bytes announced to the caller
    std::unique_ptr<lame_enc::InfoFrame> info;  // when an Info frame was asked for
    bool placeholderSent = false;  // the Info frame's place has gone out with the first bytes
    bool flushed = false;     // beDeinitStream has run
    bool tagTaken = false;    // a tag call has been made for this stream
    std::vector<unsigned char> tag;  // the finished Info frame, made at the flush
    std::vector<float> left, right;  // clipped copies of the caller's samples

    ~Stream() {
        if (lame) lame_close(lame);
    }
};

using StreamPtr = std::shared_ptr<Stream>;

// The handles. Handles are never reused, so a stale one cannot reach a newer stream.
std::mutex g_registryLock;
std::map<HBE_STREAM, StreamPtr> g_streams;
std::deque<HBE_STREAM> g_awaitingTag;  // closed streams still waiting for their tag call
HBE_STREAM g_nextHandle = 0x1000;
thread_local HBE_STREAM t_lastClosed = 0;

// lame's set-up touches shared tables; set-ups and tear-downs take turns.
std::mutex g_lameSetupLock;

void Quiet(const char*, va_list) {}

StreamPtr Find(HBE_STREAM handle) {
    std::lock_guard<std::mutex> guard(g_registryLock);
    const auto it = g_streams.find(handle);
    return it == g_streams.end() ? nullptr : it->second;
}

void Forget(HBE_STREAM handle) {
    StreamPtr doomed;  // released after the registry lock
    std::lock_guard<std::mutex> guard(g_registryLock);
    const auto it = g_streams.find(handle);
    if (it == g_streams.end()) return;
    doomed = std::move(it->second);
    g_streams.erase(it);
    std::erase(g_awaitingTag, handle);
}

void CloseLame(Stream& s) {
    if (!s.lame) return;
    std::lock_guard<std::mutex> guard(g_lameSetupLock);
    lame_close(s.lame);
    s.lame = nullptr;
}

BE_ERR FromLame(int code) {
    switch (code) {
    case -1: return BE_ERR_BUFFER_TOO_SMALL;
    case -2: return BE_ERR_NO_MORE_HANDLES;  // out of memory
    default: return BE_ERR_INVALID_FORMAT_PARAMETERS;
    }
}

bool IsMpegRate(uint32_t rate) {
    static constexpr uint32_t kRates[] = {8000, 11025, 12000, 16000, 22050, 24000, 32000, 44100, 48000};
    return std::find(std::begin(kRates), std::end(kRates), rate) != std::end(kRates);
}

bool IsMpegBitrate(uint32_t kbps) {
    static constexpr uint32_t kRates[] = {8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 192, 224, 256, 320};
    return std::find(std::begin(kRates), std::end(kRates), kbps) != std::end(kRates);
}

// Copies n samples, clipped to the 16-bit scale, NaN as 0.
void Clip(const float* from, float* to, uint32_t n) {
    for (uint32_t i = 0; i < n; ++i) {
        const float v = from[i];
        to[i] = v >= -32768.0f ? (v <= 32767.0f ? v : 32767.0f) : (v < -32768.0f ? -32768.0f : 0.0f);
    }
}

// Skips an ID3v2 tag at the start of the file; returns the offset of the audio, -1 on error.
long AudioStart(FILE* file) {
    unsigned char h[10];
    if (std::fseek(file, 0, SEEK_SET) != 0) return -1;
    if (std::fread(h, 1, sizeof h, file) != sizeof h) return 0;
    if (h[0] != 'I' || h[1] != 'D' || h[2] != '3') return 0;
    if ((h[6] | h[7] | h[8] | h[9]) & 0x80) return 0;  // not a valid size: no tag
    long size = (long(h[6]) << 21) | (long(h[7]) << 14) | (long(h[8]) << 7) | long(h[9]);
    size += 10;
    if (h[5] & 0x10) size += 10;  // footer
    return size;
}

// Whether two frame headers agree on version, layer, protection, bit rate, rate and channel
// mode (the mode extension and the padding bit may differ).
bool SameFrameKind(const unsigned char* a, const unsigned char* b) {
    return a[0] == b[0] && a[1] == b[1] && (a[2] & 0xFC) == (b[2] & 0xFC) && (a[3] & 0xC0) == (b[3] & 0xC0);
}

// Opens the finished MP3 file for reading and writing. The path is UTF-8 (on Windows turned
// into UTF-16 for the call: the ANSI code page cannot name every file).
FILE* OpenForUpdate(const char* path) {
#ifdef _WIN32
    const int n = ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path, -1, nullptr, 0);
    if (n <= 0) return nullptr;
    std::wstring wide(static_cast<std::size_t>(n), L'\0');
    ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path, -1, wide.data(), n);
    return ::_wfopen(wide.c_str(), L"r+b");
#else
    return std::fopen(path, "r+b");
#endif
}

// Writes the stream's finished Info frame over its placeholder at the start of the file.
BE_ERR WriteTag(const std::vector<unsigned char>& tag, const char* path) {
    if (!path) return BE_ERR_INVALID_HANDLE;
    if (tag.empty()) return BE_ERR_SUCCESSFUL;  // no Info frame was asked for
    FILE* file = OpenForUpdate(path);
    if (!file) return BE_ERR_INVALID_HANDLE;
    BE_ERR result = BE_ERR_SUCCESSFUL;
    const long start = AudioStart(file);
    std::vector<unsigned char> placeholder(tag.size());
    if (start < 0 || std::fseek(file, start, SEEK_SET) != 0) {
        result = BE_ERR_INVALID_HANDLE;
    } else if (std::fread(placeholder.data(), 1, placeholder.size(), file) != placeholder.size() ||
               !SameFrameKind(placeholder.data(), tag.data())) {
        result = BE_ERR_INVALID_FORMAT;  // not the file this stream wrote
    } else if (std::fseek(file, start, SEEK_SET) != 0 ||
               std::fwrite(tag.data(), 1, tag.size(), file) != tag.size()) {
        result = BE_ERR_INVALID_HANDLE;
    }
    if (std::fclose(file) != 0 && result == BE_ERR_SUCCESSFUL) result = BE_ERR_INVALID_HANDLE;
    return result;
}

BE_ERR CheckRecord(const BE_CONFIG& config) {
    if (config.dwConfig != BE_CONFIG_LAME) return BE_ERR_INVALID_FORMAT;
    const auto& c = config.format.LHV1;
    if (c.dwStructVersion != CURRENT_STRUCT_VERSION || c.dwStructSize != CURRENT_STRUCT_SIZE)
        return BE_ERR_INVALID_FORMAT_PARAMETERS;
    if (!IsMpegRate(c.dwSampleRate)) return BE_ERR_INVALID_FORMAT_PARAMETERS;
    if (c.dwReSampleRate != 0 && c.dwReSampleRate != c.dwSampleRate)
        return BE_ERR_INVALID_FORMAT_PARAMETERS;
    if (c.nMode < BE_MP3_MODE_STEREO || c.nMode > BE_MP3_MODE_MONO)
        return BE_ERR_INVALID_FORMAT_PARAMETERS;
    if (!IsMpegBitrate(c.dwBitrate)) return BE_ERR_INVALID_FORMAT_PARAMETERS;
    if (c.bEnableVBR) return BE_ERR_INVALID_FORMAT_PARAMETERS;
    if (c.dwEmphasis > 3 || c.dwEmphasis == 2) return BE_ERR_INVALID_FORMAT_PARAMETERS;
    return BE_ERR_SUCCESSFUL;
}

// Makes and configures the lame encoder of a checked record; null when lame refuses.
lame_global_flags* MakeEncoder(const BE_CONFIG& config, BE_ERR& error) {
    const auto& c = config.format.LHV1;
    std::lock_guard<std::mutex> guard(g_lameSetupLock);
    lame_global_flags* gf = lame_init();
    if (!gf) {
        error = BE_ERR_NO_MORE_HANDLES;
        return nullptr;
    }
    lame_set_errorf(gf, Quiet);
    lame_set_debugf(gf, Quiet);
    lame_set_msgf(gf, Quiet);
    const bool mono = c.nMode == BE_MP3_MODE_MONO;
    lame_set_num_channels(gf, mono ? 1 : 2);
    lame_set_in_samplerate(gf, int(c.dwSampleRate));
    lame_set_out_samplerate(gf, int(c.dwSampleRate));
    lame_set_mode(gf, mono ? MONO : c.nMode == BE_MP3_MODE_JSTEREO ? JOINT_STEREO : STEREO);
    lame_set_VBR(gf, vbr_off);
    lame_set_brate(gf, int(c.dwBitrate));
    const unsigned low = c.nQuality & 0xFFu, high = c.nQuality >> 8;
    if (high == (~low & 0xFFu)) lame_set_quality(gf, int(std::min(low, 9u)));
    lame_set_disable_reservoir(gf, c.bNoRes ? 1 : 0);
    lame_set_bWriteVbrTag(gf, 0);  // the library writes the Info frame itself (info_frame.h)
    lame_set_write_id3tag_automatic(gf, 0);
    lame_set_error_protection(gf, c.bCRC ? 1 : 0);
    lame_set_copyright(gf, c.bCopyright ? 1 : 0);
    lame_set_original(gf, c.bOriginal ? 1 : 0);
    lame_set_extension(gf, c.bPrivate ? 1 : 0);
    lame_set_strict_ISO(gf, c.bStrictIso ? 1 : 0);
    lame_set_emphasis(gf, int(c.dwEmphasis));
    const int code = lame_init_params(gf);
    if (code < 0 || lame_get_out_samplerate(gf) != int(c.dwSampleRate) ||
        lame_get_framesize(gf) <= 0 || lame_get_num_channels(gf) != (mono ? 1 : 2)) {
        error = code < 0 ? FromLame(code) : BE_ERR_INVALID_FORMAT_PARAMETERS;
        lame_close(gf);
        return nullptr;
    }
    return gf;
}

BE_ERR InitStream(BE_CONFIG* config, uint32_t* samples, uint32_t* bufferSize, HBE_STREAM* handle) {
    if (handle) *handle = 0;
    if (!config || !samples || !bufferSize || !handle) return BE_ERR_INVALID_FORMAT_PARAMETERS;
    BE_CONFIG record;
    std::memcpy(&record, config, sizeof record);
    if (const BE_ERR e = CheckRecord(record)) return e;

    auto stream = std::make_shared<Stream>();
    BE_ERR error = BE_ERR_SUCCESSFUL;
    stream->lame = MakeEncoder(record, error);
    if (!stream->lame) return error;
    stream->channels = record.format.LHV1.nMode == BE_MP3_MODE_MONO ? 1 : 2;
    stream->frameSize = uint32_t(lame_get_framesize(stream->lame));
    // lame's own bound for one call: 1.25 x samples per channel + 7200; the flush needs 7200.
    // The first bytes of a stream also carry the Info frame's place.
    stream->bufferSize = stream->frameSize * 5 / 4 + 7200;
    if (record.format.LHV1.bWriteVBRHeader) {
        const auto& c = record.format.LHV1;
        const int mode = c.nMode == BE_MP3_MODE_MONO ? 3 : c.nMode == BE_MP3_MODE_JSTEREO ? 1 : 0;
        stream->info = std::make_unique<lame_enc::InfoFrame>(int(c.dwSampleRate), mode, lame_get_brate(stream->lame),
                                                             c.bCopyright != 0, c.bOriginal != 0, c.bPrivate != 0,
                                                             int(c.dwEmphasis));
        stream->bufferSize += uint32_t(stream->info->Placeholder().size());
    }
    stream->left.resize(stream->frameSize);
    if (stream->channels == 2) stream->right.resize(stream->frameSize);

    *samples = stream->frameSize * uint32_t(stream->channels);
    *bufferSize = stream->bufferSize;
    std::lock_guard<std::mutex> guard(g_registryLock);
    const HBE_STREAM h = g_nextHandle++;
    g_streams.emplace(h, std::move(stream));
    *handle = h;
    return BE_ERR_SUCCESSFUL;
}

// Puts the Info frame's place at the start of the stream's first bytes; returns its size, or 0
// when there is none to put.
uint32_t PutPlaceholder(const Stream& s, uint8_t* output) {
    if (!s.info || s.placeholderSent) return 0;
    const auto& frame = s.info->Placeholder();
    std::memcpy(output, frame.data(), frame.size());
    return uint32_t(frame.size());
}

// Books n bytes lame produced after `lead` bytes of placeholder; returns the bytes in output.
uint32_t Produced(Stream& s, const uint8_t* output, uint32_t lead, int n) {
    if (lead) s.placeholderSent = true;
    if (s.info) s.info->CountAudio(output + lead, size_t(n));
    return lead + uint32_t(n);
}

template <class F>
BE_ERR Guarded(F&& body) {
    try {
        return body();
    } catch (const std::bad_alloc&) {
        return BE_ERR_NO_MORE_HANDLES;
    } catch (...) {
        return BE_ERR_INVALID_FORMAT_PARAMETERS;
    }
}

// Runs body(stream) for a stream that is still open (not flushed), under its lock.
template <class F>
BE_ERR OnOpenStream(HBE_STREAM handle, uint32_t* outputBytes, F&& body) {
    return Guarded([&]() -> BE_ERR {
        if (outputBytes) *outputBytes = 0;
        const StreamPtr s = Find(handle);
        if (!s) return BE_ERR_INVALID_HANDLE;
        std::lock_guard<std::mutex> guard(s->lock);
        if (s->state != State::Open) return BE_ERR_INVALID_HANDLE;
        return body(*s);
    });
}

}  // namespace

BE_ERR BE_CDECL beInitStream(BE_CONFIG* config, uint32_t* samples, uint32_t* bufferSize, HBE_STREAM* stream, ...) {
    return Guarded([&] { return InitStream(config, samples, bufferSize, stream); });
}

BE_ERR BE_CDECL beEncodeChunkFloatS16NI(HBE_STREAM handle, uint32_t samplesPerChannel, float* left, float* right,
                               uint8_t* output, uint32_t* outputBytes) {
    return OnOpenStream(handle, outputBytes, [&](Stream& s) -> BE_ERR {
        if (!output || !outputBytes || samplesPerChannel > s.frameSize) return BE_ERR_INVALID_FORMAT_PARAMETERS;
        if (samplesPerChannel == 0) return BE_ERR_SUCCESSFUL;
        if (!left || (s.channels == 2 && !right)) return BE_ERR_INVALID_FORMAT_PARAMETERS;
        Clip(left, s.left.data(), samplesPerChannel);
        if (s.channels == 2) Clip(right, s.right.data(), samplesPerChannel);
        const uint32_t lead = PutPlaceholder(s, output);
        const int n = lame_encode_buffer_float(s.lame, s.left.data(), s.channels == 2 ? s.right.data() : nullptr,
                                               int(samplesPerChannel), output + lead, int(s.bufferSize - lead));
        if (n < 0) return FromLame(n);
        *outputBytes = Produced(s, output, lead, n);
        return BE_ERR_SUCCESSFUL;
    });
}

BE_ERR BE_CDECL beDeinitStream(HBE_STREAM handle, uint8_t* output, uint32_t* outputBytes) {
    return OnOpenStream(handle, outputBytes, [&](Stream& s) -> BE_ERR {
        if (!output || !outputBytes) return BE_ERR_INVALID_FORMAT_PARAMETERS;
        const uint32_t lead = PutPlaceholder(s, output);
        const int n = lame_encode_flush(s.lame, output + lead, int(s.bufferSize - lead));
        if (n < 0) return FromLame(n);
        s.state = State::Flushed;
        s.flushed = true;
        *outputBytes = Produced(s, output, lead, n);
        if (s.info) {
            lame_enc::InfoFrameFigures figures;
            figures.audioFrames = uint32_t(std::max(0, lame_get_frameNum(s.lame)));
            figures.encoderDelay = lame_get_encoder_delay(s.lame);
            figures.padding = lame_get_encoder_padding(s.lame);
            figures.lowpassHz = lame_get_lowpassfreq(s.lame);
            figures.quality = 100 - 10 * lame_get_VBR_q(s.lame) - lame_get_quality(s.lame);
            figures.bitrateKbps = lame_get_brate(s.lame);
            s.tag = s.info->Finish(figures);
        }
        return BE_ERR_SUCCESSFUL;
    });
}

BE_ERR BE_CDECL beCloseStream(HBE_STREAM handle) {
    return Guarded([&]() -> BE_ERR {
        const StreamPtr s = Find(handle);
        if (!s) return BE_ERR_INVALID_HANDLE;
        bool keep = false;
        {
            std::lock_guard<std::mutex> guard(s->lock);
            if (s->state == State::Closed) return BE_ERR_INVALID_HANDLE;
            keep = !s->tagTaken;
            s->state = State::Closed;
            CloseLame(*s);
            s->left = {};
            s->right = {};
        }
        if (!keep) {
            Forget(handle);
            return BE_ERR_SUCCESSFUL;
        }
        // The stream waits for its tag call; only the most recent ones are kept.
        std::vector<StreamPtr> dropped;
        std::lock_guard<std::mutex> guard(g_registryLock);
        g_awaitingTag.push_back(handle);
        while (g_awaitingTag.size() > kMaxPendingTags) {
            const auto it = g_streams.find(g_awaitingTag.front());
            if (it != g_streams.end()) {
                dropped.push_back(std::move(it->second));
                g_streams.erase(it);
            }
            g_awaitingTag.pop_front();
        }
        t_lastClosed = handle;
        return BE_ERR_SUCCESSFUL;
    });
}

BE_ERR BE_CDECL beWriteInfoTag(HBE_STREAM handle, const char* path) {
    return Guarded([&]() -> BE_ERR {
        const StreamPtr s = Find(handle);
        if (!s) return BE_ERR_INVALID_HANDLE;
        std::vector<unsigned char> tag;
        bool flushed = false, closed = false;
        {
            std::lock_guard<std::mutex> guard(s->lock);
            if (s->state == State::Open || s->tagTaken) return BE_ERR_INVALID_HANDLE;
            s->tagTaken = true;
            flushed = s->flushed;
            closed = s->state == State::Closed;
            tag.swap(s->tag);
        }
        if (closed) Forget(handle);
        // Closed without a flush: the stream's totals never became final.
        if (!flushed) return BE_ERR_INVALID_HANDLE;
        return WriteTag(tag, path);
    });
}

BE_ERR BE_CDECL beWriteVBRHeader(const char* path) {
    const HBE_STREAM last = t_lastClosed;
    t_lastClosed = 0;
    if (last == 0) return BE_ERR_INVALID_HANDLE;
    return beWriteInfoTag(last, path);
}
