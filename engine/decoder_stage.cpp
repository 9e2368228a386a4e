#include "engine/decoder_stage.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <thread>

#include "engine/text_format.h"

namespace snipwell {

mpg123_handle* g_hCutDecoder = nullptr;

mpg123_handle* NewCutDecoder() {
    if (mpg123_init() != MPG123_OK) return nullptr;  // a no-op on current releases
    int error = MPG123_OK;
    mpg123_handle* handle = mpg123_new(nullptr, &error);
    if (handle == nullptr) return nullptr;
    mpg123_param(handle, MPG123_ADD_FLAGS, MPG123_QUIET, 0.0);
    return handle;
}

bool EnsureCutDecoder() {
    if (g_hCutDecoder != nullptr) return true;
    g_hCutDecoder = NewCutDecoder();
    return g_hCutDecoder != nullptr;
}

void ReleaseCutDecoder() {
    if (g_hCutDecoder == nullptr) return;
    mpg123_delete(g_hCutDecoder);
    g_hCutDecoder = nullptr;
}

namespace {

// Closes the stream whichever way the stage ends.
struct StreamCloser {
    mpg123_handle* handle;
    ~StreamCloser() { mpg123_close(handle); }
};

}  // namespace

bool OpenSource(RunState& run, mpg123_handle* mh, const CConversionTask& task) {
    mpg123_format_none(mh);
    if (task.m_nSrcRate <= 0 || task.m_nSrcChannels <= 0 ||
        mpg123_format(mh, task.m_nSrcRate, task.m_nSrcChannels, MPG123_ENC_SIGNED_32) != MPG123_OK ||
        mpg123_format_support(mh, task.m_nSrcRate, MPG123_ENC_SIGNED_32) == 0) {
        run.PostLog("Invalid Format!", LOG_ERROR);
        return false;
    }

    if (mpg123_open(mh, task.m_strSource.c_str()) != MPG123_OK) {
        run.PostLog(Format("Trouble with mpg123: %s", mpg123_strerror(mh)), LOG_ERROR);
        mpg123_close(mh);
        return false;
    }

    // A file that opens but has no MPEG frame (a text file named .mp3, an empty file) fails
    // here; decoding it would end at once and report an empty success.
    long rate = 0;
    int channels = 0;
    int encoding = 0;
    const int format = mpg123_getformat(mh, &rate, &channels, &encoding);
    if (format != MPG123_OK) {
        // Only MPG123_ERR leaves a fresh error text on the handle; the end of the stream
        // before any frame means the file could not be read as MPEG audio.
        const char* reason = format == MPG123_ERR ? mpg123_strerror(mh)
                                                  : mpg123_plain_strerror(MPG123_ERR_READER);
        run.PostLog(Format("Trouble with mpg123: %s", reason), LOG_ERROR);
        mpg123_close(mh);
        return false;
    }
    return true;
}

bool DecodeTask(RunState& run, CConversionTask& task) {
    if (!EnsureCutDecoder()) {
        run.PostLog("Trouble with mpg123: unable to create a decoder", LOG_ERROR);
        return false;
    }
    mpg123_handle* mh = g_hCutDecoder;
    if (!OpenSource(run, mh, task)) return false;
    StreamCloser closer{mh};

    const std::size_t blockBytes = mpg123_outblock(mh);
    const std::size_t blockSamples = blockBytes / sizeof(std::int32_t);
    auto block = std::make_unique<std::int32_t[]>(blockSamples);

    const bool section = task.m_nSectionSamples != 0;
    std::int64_t remaining = INT64_MAX;
    if (section) {
        const std::uint64_t frame =
            task.m_nStartSample / static_cast<std::uint64_t>(task.m_nSrcChannels);
        mpg123_seek(mh, static_cast<off_t>(frame), SEEK_SET);
        remaining = task.m_nSectionSamples;
    }

    SampleBuffer& out = *g_pDecodedBuffer;
    while (run.Running()) {
        if (section && remaining <= 0) break;
        if (out.FreeSpace() < blockSamples) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            continue;
        }
        std::size_t done = 0;
        const int result = mpg123_read(mh, block.get(), blockBytes, &done);
        const auto k = static_cast<std::uint32_t>(done / sizeof(std::int32_t));
        out.Write(block.get(), k);
        if (section) remaining -= static_cast<std::int64_t>(k);
        if (result != MPG123_OK) break;  // end of stream, an error or a notice
    }
    return true;
}

}  // namespace snipwell
