/*
 * Decodes a task's MPEG source into 32-bit samples through libmpg123. One shared decoder handle
 * serves the tasks, and DecodeTask drives the steps in order: EnsureCutDecoder, then
 * OpenTaskSource, then OpenSource, then a loop of ReadSource that writes into g_pDecodedBuffer.
 * ReadSource is where each mpg123_read result is classified as more data, end, damage or a refused
 * format. A caller that shares one reported flag gets each read failure posted once. The stream
 * opener can be swapped for a test reader.
 */
#include "engine/decoder_stage.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <thread>

#include "engine/mpeg_stream.h"
#include "engine/source_file.h"
#include "engine/text_format.h"

namespace snipwell {

mpg123_handle* g_hCutDecoder = nullptr;

// The handle is made with the library's default decoder choice, and then ConfigureDecoder gives it
// the settings every cutting decoder shares.
mpg123_handle* NewCutDecoder() {
    if (mpg123_init() != MPG123_OK) return nullptr;  // a no-op on current releases
    int error = MPG123_OK;
    mpg123_handle* handle = mpg123_new(nullptr, &error);
    if (handle == nullptr) return nullptr;
    ConfigureDecoder(handle);
    return handle;
}

bool EnsureCutDecoder() {
    if (g_hCutDecoder != nullptr) return true;
    g_hCutDecoder = NewCutDecoder();
    return g_hCutDecoder != nullptr;
}

// The handle pointer is reset to null so that a later EnsureCutDecoder creates a fresh handle.
void ReleaseCutDecoder() {
    if (g_hCutDecoder == nullptr) return;
    mpg123_delete(g_hCutDecoder);
    g_hCutDecoder = nullptr;
}

namespace {

StreamOpener g_openStream = &OpenMpegStream;

// Closes the stream whichever way the stage ends.
struct StreamCloser {
    mpg123_handle* handle;
    // Constructed only after OpenSource succeeds, because OpenSource closes the stream itself when
    // it fails.
    ~StreamCloser() { mpg123_close(handle); }
};

}  // namespace

std::shared_ptr<const SourceFile> OpenTaskSource(RunState& run, const CConversionTask& task) {
    // A RIFF/WAVE file that holds no MPEG audio says so in its header.
    if (const std::string refusal = WaveRefusal(task.m_strSource); !refusal.empty()) {
        run.PostLog(refusal, LOG_ERROR);
        return nullptr;
    }
    std::string error;
    std::shared_ptr<const SourceFile> source = SourceFile::OpenFrames(task.m_strSource, &error);
    if (!source) {
        run.PostLog(error, LOG_ERROR);
        return nullptr;
    }
    // Stretches the scan skipped are reported as information; the file is still cut.
    for (const std::string& note : source->SkipNotes()) run.PostLog(note, LOG_INFO);
    return source;
}

// A null opener restores the real one.
void SetStreamOpener(StreamOpener opener) { g_openStream = opener != nullptr ? opener : &OpenMpegStream; }

bool OpenSource(RunState& run, mpg123_handle* mh, const CConversionTask& task,
                const std::shared_ptr<const SourceFile>& source, std::atomic<bool>* reported) {
    // The settings are applied again on every open, so a handle reused from an earlier task starts
    // from the same setup.
    ConfigureDecoder(mh);
    // Clearing every output format first leaves the one added next as the only format allowed. The
    // library then converts its output to that format.
    mpg123_format_none(mh);
    if (task.m_nSrcRate <= 0 || task.m_nSrcChannels <= 0 ||
        mpg123_format(mh, task.m_nSrcRate, task.m_nSrcChannels, MPG123_ENC_SIGNED_32) != MPG123_OK ||
        mpg123_format_support(mh, task.m_nSrcRate, MPG123_ENC_SIGNED_32) == 0) {
        run.PostLog("Invalid Format!", LOG_ERROR);
        return false;
    }
    long rate = 0;
    int channels = 0;
    int encoding = 0;
    if (g_openStream(mh, source) != MPG123_OK || mpg123_getformat(mh, &rate, &channels, &encoding) != MPG123_OK) {
        // exchange returns the flag's earlier value, so only the first opener that fails among
        // those sharing the flag posts the failure.
        if (reported == nullptr || !reported->exchange(true))
            run.PostLog(source->ReadFailure(mpg123_strerror(mh)), LOG_ERROR);
        // Closing on failure leaves the handle ready for the next open.
        mpg123_close(mh);
        return false;
    }
    return true;
}

SourceRead ReadSource(RunState& run, mpg123_handle* mh, const CConversionTask& task, const SourceFile& source,
                      std::int32_t* samples, std::size_t count, std::size_t* got, std::atomic<bool>* reported) {
    const auto channels = static_cast<std::size_t>(task.m_nSrcChannels);
    // Counts are trimmed to whole frames, so the buffer never ends in the middle of a frame. For
    // example, 1153 samples in stereo becomes 1152.
    count -= count % channels;
    for (;;) {
        std::size_t done = 0;
        const int result = mpg123_read(mh, samples, count * sizeof(std::int32_t), &done);
        *got = done / sizeof(std::int32_t);
        switch (result) {
            case MPG123_OK:
                if (*got > 0) return SourceRead::More;
                // A successful read that produced no samples is retried rather than reported as 0
                // samples.
                continue;
            case MPG123_DONE:
                return SourceRead::End;
            case MPG123_NEW_FORMAT: {
                long rate = 0;
                int now = 0;
                int encoding = 0;
                // Only the rate and channel count are compared here. The encoding was restricted
                // to 32-bit by OpenSource.
                if (mpg123_getformat(mh, &rate, &now, &encoding) != MPG123_OK || rate != task.m_nSrcRate ||
                    now != task.m_nSrcChannels) {
                    run.PostLog("Invalid Format!", LOG_ERROR);
                    return SourceRead::Refused;
                }
                // Samples may arrive together with the format notice, and those are kept.
                if (*got > 0) return SourceRead::More;
                continue;
            }
            default:
                // The file could no longer be read, or the library gave up on it: the audio
                // decoded so far is kept, as for a file that simply ends early.
                if (reported == nullptr || !reported->exchange(true))
                    run.PostLog(source.ReadFailure(mpg123_strerror(mh)), LOG_ERROR);
                return SourceRead::Damaged;
        }
    }
}

bool DecodeTask(RunState& run, CConversionTask& task) {
    if (!EnsureCutDecoder()) {
        run.PostLog("Trouble with mpg123: unable to create a decoder", LOG_ERROR);
        return false;
    }
    // Every task uses the one shared handle, which is opened again for this task's source.
    mpg123_handle* mh = g_hCutDecoder;
    const std::shared_ptr<const SourceFile> source = OpenTaskSource(run, task);
    if (!source || !OpenSource(run, mh, task, source)) return false;
    StreamCloser closer{mh};

    // Blocks are sized to what the library delivers in one read.
    const std::size_t blockBytes = mpg123_outblock(mh);
    const std::size_t blockSamples = blockBytes / sizeof(std::int32_t);
    auto block = std::make_unique<std::int32_t[]>(blockSamples);

    // A section job is marked by a nonzero sample count. Otherwise remaining stays at INT64_MAX
    // and the source is decoded to its end.
    const bool section = task.m_nSectionSamples != 0;
    std::int64_t remaining = INT64_MAX;
    if (section) {
        // m_nStartSample counts interleaved samples, so dividing by the channel count gives the
        // frame that mpg123_seek expects. For example, 88200 samples in stereo gives frame 44100.
        const std::uint64_t frame =
            task.m_nStartSample / static_cast<std::uint64_t>(task.m_nSrcChannels);
        // A fresh stream is at its start already: a seek to 0 would restart the decoder on
        // another footing than a continuous pass from the start has.
        if (frame > 0) mpg123_seek(mh, static_cast<off_t>(frame), SEEK_SET);
        remaining = task.m_nSectionSamples;
    }

    SampleBuffer& out = *g_pDecodedBuffer;
    while (run.Running()) {
        if (section && remaining <= 0) break;
        // When the buffer cannot take a full block, the stage waits 1 ms and polls the run flag
        // again. This lets the consumer drain the buffer.
        if (out.FreeSpace() < blockSamples) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            continue;
        }
        std::size_t got = 0;
        const SourceRead read = ReadSource(run, mh, task, *source, block.get(), blockSamples, &got);
        // Samples are written before the result is judged, so the last samples before End or
        // Damaged are kept.
        out.Write(block.get(), static_cast<std::uint32_t>(got));
        if (section) remaining -= static_cast<std::int64_t>(got);
        if (read == SourceRead::Refused) return false;
        // End and Damaged both end the stage with success.
        if (read != SourceRead::More) break;
    }
    return true;
}

}  // namespace snipwell
