#include "engine/mp3_probe.h"

#include <fcntl.h>
#include <mpg123.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>

namespace snipwell {

bool CanOpenForReading(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return false;
    ::close(fd);
    return true;
}

namespace {

// The sample frames a fresh decode of the scanned stream delivers. When the scan finds fewer
// frames than the Info header promised (a file cut short), libmpg123 drops the header's gapless
// figures from its length, while a decode from the start still skips the encoder and decoder
// delay: take that delay off as the decode will.
std::int64_t DecodedLength(mpg123_handle* decoder) {
    const off_t length = mpg123_length(decoder);
    if (length <= 0) return 0;
    long encoderDelay = -1, decoderDelay = -1;
    double unused = 0.0;
    const off_t raw = mpg123_framelength(decoder) * off_t(mpg123_spf(decoder));
    if (length == raw && mpg123_getstate(decoder, MPG123_ENC_DELAY, &encoderDelay, &unused) == MPG123_OK &&
        encoderDelay > 0 && mpg123_getstate(decoder, MPG123_DEC_DELAY, &decoderDelay, &unused) == MPG123_OK &&
        decoderDelay >= 0)
        return std::max<std::int64_t>(0, std::int64_t(length) - encoderDelay - decoderDelay);
    return length;
}

}  // namespace

std::string ProbeMp3(mpg123_handle* decoder, const std::string& path, FileRecord& record) {
    record.rate = 0;
    record.channels = 0;
    record.samples = 0;
    record.seconds = 0.0;
    if (!decoder) {
        record.invalid = 1;
        return std::string("Trouble with mpg123: ") + mpg123_plain_strerror(MPG123_OK);
    }
    mpg123_param(decoder, MPG123_ADD_FLAGS, MPG123_QUIET, 0);

    long rate = 0;
    int channels = 0, encoding = 0;
    std::string message;
    if (mpg123_open(decoder, path.c_str()) == MPG123_OK &&
        mpg123_getformat(decoder, &rate, &channels, &encoding) == MPG123_OK) {
        // Without a Xing/Info header mpg123_length estimates from the file size (far off for a
        // VBR file); the scan counts the frames and keeps the header's gapless figures.
        mpg123_scan(decoder);
        const std::int64_t frames = DecodedLength(decoder);
        record.samples = frames > 0 && channels > 0 ? frames * channels : 0;
        record.channels = channels > 0 ? std::uint32_t(channels) : 0;
        record.rate = std::int32_t(rate);
        const double perSecond = double(record.rate) * record.channels;
        record.seconds = perSecond > 0 ? double(record.samples) / perSecond : 0.0;
    } else {
        message = std::string("Trouble with mpg123: ") + mpg123_strerror(decoder);
        record.invalid = 1;
    }
    mpg123_close(decoder);
    return message;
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
