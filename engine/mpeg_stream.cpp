#include "engine/mpeg_stream.h"

#include <mpg123.h>

#include <sys/types.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>

#include "engine/source_file.h"
#include "platform/file_system.h"

namespace snipwell {

namespace {

std::uint32_t LittleEndian(const unsigned char* bytes, int count) {
    std::uint32_t value = 0;
    for (int i = count - 1; i >= 0; --i) value = (value << 8) | bytes[i];
    return value;
}

// The format tag of a RIFF/WAVE file's "fmt " chunk; -1 when the file is no WAVE file or has
// no such chunk near its start.
int WaveFormatTag(const std::string& path) {
    std::ifstream in(FsPath(path), std::ios::binary);
    unsigned char header[12];
    if (!in.read(reinterpret_cast<char*>(header), sizeof header)) return -1;
    if (std::string(reinterpret_cast<char*>(header), 4) != "RIFF" ||
        std::string(reinterpret_cast<char*>(header) + 8, 4) != "WAVE")
        return -1;
    std::uint64_t offset = 12;
    for (int chunks = 0; chunks < 64; ++chunks) {
        unsigned char chunk[10];
        in.seekg(static_cast<std::streamoff>(offset));
        if (!in.read(reinterpret_cast<char*>(chunk), sizeof chunk)) return -1;
        if (std::string(reinterpret_cast<char*>(chunk), 4) == "fmt ")
            return static_cast<int>(LittleEndian(chunk + 8, 2));
        offset += 8 + LittleEndian(chunk + 4, 4) + (LittleEndian(chunk + 4, 4) & 1);
    }
    return -1;
}

// The library's own file reader makes one read call for a frame's header and another for its
// body: two system calls for every 26 ms of audio, and its frame scan (which skips the bodies)
// seeks over each one. Read through a buffer of 64 KiB instead, the calls become one per
// 64 KiB; the library sees the same bytes at the same offsets. The reader is the library's to
// call on the thread that uses the handle; it is freed by mpg123_close. The source's reads
// are positional, so readers on other threads do not disturb this one's place.
class StreamReader {
public:
    static constexpr std::size_t kBytes = 64 * 1024;

    explicit StreamReader(std::shared_ptr<const SourceFile> source)
        : m_source(std::move(source)), m_buffer(new unsigned char[kBytes]) {}

    mpg123_ssize_t Read(void* destination, std::size_t count) {
        auto* out = static_cast<unsigned char*>(destination);
        std::size_t done = 0;
        while (done < count) {
            const std::uint64_t at = m_pos + done;
            if (at < m_start || at >= m_start + m_fill) {
                if (count - done >= kBytes) {  // a large read goes straight to the caller
                    const std::int64_t got = m_source->ReadStream(at, out + done, count - done);
                    if (got < 0) return done > 0 ? Advance(done) : -1;
                    done += static_cast<std::size_t>(got);
                    break;
                }
                const std::int64_t got = m_source->ReadStream(at, m_buffer.get(), kBytes);
                // A read error with something read already: the next call reports it.
                if (got < 0) return done > 0 ? Advance(done) : -1;
                m_start = at;
                m_fill = static_cast<std::size_t>(got);
                if (m_fill == 0) break;
            }
            const std::size_t from = static_cast<std::size_t>(at - m_start);
            const std::size_t n = std::min(m_fill - from, count - done);
            std::memcpy(out + done, m_buffer.get() + from, n);
            done += n;
        }
        return Advance(done);
    }

    off_t Seek(off_t offset, int whence) {
        std::int64_t target = offset;
        if (whence == SEEK_CUR)
            target += static_cast<std::int64_t>(m_pos);
        else if (whence == SEEK_END)
            target += static_cast<std::int64_t>(m_source->StreamSize());
        else if (whence != SEEK_SET)
            return -1;
        if (target < 0) return -1;
        m_pos = static_cast<std::uint64_t>(target);
        return static_cast<off_t>(target);
    }

    static mpg123_ssize_t ReadCallback(void* self, void* destination, std::size_t count) {
        return static_cast<StreamReader*>(self)->Read(destination, count);
    }
    static off_t SeekCallback(void* self, off_t offset, int whence) {
        return static_cast<StreamReader*>(self)->Seek(offset, whence);
    }
    static void Cleanup(void* self) { delete static_cast<StreamReader*>(self); }

private:
    mpg123_ssize_t Advance(std::size_t done) {
        m_pos += done;
        return static_cast<mpg123_ssize_t>(done);
    }

    std::shared_ptr<const SourceFile> m_source;
    std::unique_ptr<unsigned char[]> m_buffer;
    std::uint64_t m_pos = 0;    // the stream offset of the next byte to hand out
    std::uint64_t m_start = 0;  // the stream offset of the buffer's first byte
    std::size_t m_fill = 0;     // bytes in the buffer
};

}  // namespace

int OpenMpegStream(mpg123_handle* decoder, std::shared_ptr<const SourceFile> source) {
    mpg123_param(decoder, source->Scan().Found() ? MPG123_ADD_FLAGS : MPG123_REMOVE_FLAGS, MPG123_NO_READAHEAD, 0);
    auto* reader = new StreamReader(std::move(source));
    if (mpg123_replace_reader_handle(decoder, &StreamReader::ReadCallback, &StreamReader::SeekCallback,
                                     &StreamReader::Cleanup) != MPG123_OK) {
        delete reader;
        return MPG123_ERR;
    }
    // From here on the library owns the reader: mpg123_close frees it, even after a failed open.
    return mpg123_open_handle(decoder, reader);
}

int OpenMpegFile(mpg123_handle* decoder, const std::string& path) {
    std::shared_ptr<SourceFile> source = SourceFile::OpenWhole(path, nullptr);
    if (!source) return mpg123_open(decoder, path.c_str());
    return OpenMpegStream(decoder, std::move(source));
}

void ConfigureDecoder(mpg123_handle* decoder) {
    mpg123_param(decoder, MPG123_ADD_FLAGS, MPG123_QUIET | MPG123_SKIP_ID3V2, 0);
    mpg123_param(decoder, MPG123_RESYNC_LIMIT, -1, 0);
}

std::string WaveRefusal(const std::string& path) {
    constexpr int kWaveMpegLayer3 = 0x55, kWaveMpeg = 0x50;
    const int tag = WaveFormatTag(path);
    if (tag < 0 || tag == kWaveMpegLayer3 || tag == kWaveMpeg) return {};
    char text[96];
    std::snprintf(text, sizeof text, "Not an MP3 file: a WAVE file of audio format 0x%04X.", tag);
    return text;
}

bool FrameIndex::Build(mpg123_handle* decoder) {
    if (mpg123_scan(decoder) != MPG123_OK) return false;
    off_t* at = nullptr;
    off_t s = 0;
    size_t fill = 0;
    if (mpg123_index(decoder, &at, &s, &fill) == MPG123_OK && at != nullptr && fill > 0) {
        offsets.assign(at, at + fill);
        step = s;
    }
    return true;
}

void FrameIndex::Restore(mpg123_handle* decoder) const {
    if (!offsets.empty()) mpg123_set_index(decoder, const_cast<off_t*>(offsets.data()), step, offsets.size());
}

std::int64_t StreamLength(mpg123_handle* decoder, const std::shared_ptr<const SourceFile>& source) {
    if (source->Scan().skipped.empty()) return mpg123_length(decoder);
    // After a scan the library counts such a stream without its encoder delay and padding,
    // while a pass from its start drops the delay: the pass is made, on the stream opened
    // afresh.
    mpg123_close(decoder);
    long rate = 0;
    int channels = 0, encoding = 0;
    if (OpenMpegStream(decoder, source) != MPG123_OK ||
        mpg123_getformat(decoder, &rate, &channels, &encoding) != MPG123_OK || channels <= 0)
        return -1;
    const auto frameBytes = static_cast<std::uint64_t>(mpg123_encsize(encoding)) * static_cast<std::uint64_t>(channels);
    if (frameBytes == 0) return -1;
    std::vector<unsigned char> block(std::max<std::size_t>(mpg123_outblock(decoder), 4096));
    std::uint64_t bytes = 0;
    for (;;) {
        std::size_t done = 0;
        const int result = mpg123_read(decoder, block.data(), block.size(), &done);
        bytes += done;
        if (result != MPG123_OK && result != MPG123_NEW_FORMAT) break;
    }
    return static_cast<std::int64_t>(bytes / frameBytes);
}

std::int64_t IndexStream(mpg123_handle* decoder, const std::shared_ptr<const SourceFile>& source, FrameIndex& index) {
    return index.Build(decoder) ? StreamLength(decoder, source) : -1;
}

}  // namespace snipwell
