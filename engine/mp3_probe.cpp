#include "engine/mp3_probe.h"

#include <mpg123.h>

#include <cstdint>
#include <memory>

#include "engine/mpeg_stream.h"
#include "engine/source_file.h"

namespace snipwell {

std::string ProbeMp3(mpg123_handle* decoder, const std::string& path, FileRecord& record) {
    record.rate = 0;
    record.channels = 0;
    record.samples = 0;
    record.seconds = 0.0;
    if (!decoder) {
        record.invalid = 1;
        return std::string("Trouble with mpg123: ") + mpg123_plain_strerror(MPG123_OK);
    }
    ConfigureDecoder(decoder);

    long rate = 0;
    int channels = 0, encoding = 0;
    // The decoder reads the file's audio frames as the cut will (source_file.h): what is no
    // MPEG audio (an empty file, a text file named .mp3) is refused by the frame scan before
    // the library could resynchronise into false frames, and damaged stretches do not count.
    std::string message = WaveRefusal(path);
    std::shared_ptr<const SourceFile> source;
    if (message.empty()) source = SourceFile::OpenFrames(path, &message);
    if (source && (OpenMpegStream(decoder, source) != MPG123_OK ||
                   mpg123_getformat(decoder, &rate, &channels, &encoding) != MPG123_OK))
        message = std::string("Trouble with mpg123: ") + mpg123_strerror(decoder);
    if (message.empty()) {
        // Without a length header mpg123_length only estimates from the file size (far off for
        // a VBR file), so such a stream is scanned: the scan counts its frames without decoding.
        // A stream whose encoder wrote the Info/LAME header (the encoder delay is known) already
        // states its exact length and is not scanned.
        long encoderDelay = -1;
        double unused = 0.0;
        const bool hasLengthHeader =
            mpg123_getstate(decoder, MPG123_ENC_DELAY, &encoderDelay, &unused) == MPG123_OK &&
            encoderDelay >= 0;
        if (!hasLengthHeader) mpg123_scan(decoder);
        const std::int64_t frames = mpg123_length(decoder);
        record.samples = frames > 0 && channels > 0 ? frames * channels : 0;
        record.channels = channels > 0 ? std::uint32_t(channels) : 0;
        record.rate = std::int32_t(rate);
        const double perSecond = double(record.rate) * record.channels;
        record.seconds = perSecond > 0 ? double(record.samples) / perSecond : 0.0;
    } else {
        record.invalid = 1;
    }
    mpg123_close(decoder);
    return message;
}

std::int64_t ScanMp3Frames(mpg123_handle* decoder, const std::string& path, bool exact) {
    if (!decoder) return -1;
    ConfigureDecoder(decoder);
    // The stream the cut reads: the file's checked frames (what the library would make of a
    // damaged stretch is not counted), scanned whole as the runner's frame index is.
    const std::shared_ptr<const SourceFile> source = SourceFile::OpenFrames(path, nullptr);
    if (!source) return -1;
    std::int64_t frames = -1;
    long rate = 0;
    int channels = 0, encoding = 0;
    if (OpenMpegStream(decoder, source) == MPG123_OK &&
        mpg123_getformat(decoder, &rate, &channels, &encoding) == MPG123_OK && mpg123_scan(decoder) == MPG123_OK)
        frames = exact ? StreamLength(decoder, source) : mpg123_length(decoder);
    mpg123_close(decoder);
    return frames;
}

std::string ProbeFile(mpg123_handle* decoder, const std::string& path, FileRecord& record) {
    if (!CanOpenForReading(path)) {
        record.invalid = 1;
        return {};
    }
    std::string message = ProbeMp3(decoder, path, record);
    if (record.channels == 0 || record.rate == 0 || record.samples == 0) record.invalid = 1;
    return message;
}

}  // namespace snipwell
