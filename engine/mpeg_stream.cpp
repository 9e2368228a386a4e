#include "engine/mpeg_stream.h"

#include <mpg123.h>

#include <sys/types.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>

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
// 64 KiB; the library sees the same bytes at the same offsets, so what it decodes and the
// frame index it builds do not change. The reader is the library's to call on the thread
// that uses the handle; it is freed by mpg123_close.
class BufferedFile {
public:
    static constexpr std::size_t kBytes = 64 * 1024;

    explicit BufferedFile(std::FILE* file) : m_file(file), m_buffer(new unsigned char[kBytes]) {}
    ~BufferedFile() { std::fclose(m_file); }
    BufferedFile(const BufferedFile&) = delete;
    BufferedFile& operator=(const BufferedFile&) = delete;

    mpg123_ssize_t Read(void* destination, std::size_t count) {
        auto* out = static_cast<unsigned char*>(destination);
        std::size_t done = 0;
        while (done < count) {
            if (m_pos == m_fill) {
                m_start += static_cast<std::int64_t>(m_fill);
                m_pos = m_fill = 0;
                if (count - done >= kBytes) {  // a large read goes straight to the caller
                    const std::size_t got = std::fread(out + done, 1, count - done, m_file);
                    m_start += static_cast<std::int64_t>(got);
                    done += got;
                    if (got == 0) break;
                    continue;
                }
                m_fill = std::fread(m_buffer.get(), 1, kBytes, m_file);
                if (m_fill == 0) break;
            }
            const std::size_t n = std::min(m_fill - m_pos, count - done);
            std::memcpy(out + done, m_buffer.get() + m_pos, n);
            m_pos += n;
            done += n;
        }
        // A read error with nothing read is the library's error; with something read, the
        // next call reports it.
        if (done == 0 && std::ferror(m_file)) return -1;
        return static_cast<mpg123_ssize_t>(done);
    }

    off_t Seek(off_t offset, int whence) {
        std::int64_t target = 0;
        if (whence == SEEK_SET) {
            target = offset;
        } else if (whence == SEEK_CUR) {
            target = m_start + static_cast<std::int64_t>(m_pos) + offset;
        } else {
            if (fseeko(m_file, offset, SEEK_END) != 0) return -1;
            return Reset();
        }
        if (target < 0) return -1;
        // Within what is buffered: no system call.
        if (target >= m_start && target <= m_start + static_cast<std::int64_t>(m_fill)) {
            m_pos = static_cast<std::size_t>(target - m_start);
            return static_cast<off_t>(target);
        }
        if (fseeko(m_file, static_cast<off_t>(target), SEEK_SET) != 0) return -1;
        return Reset();
    }

    static mpg123_ssize_t ReadCallback(void* self, void* destination, std::size_t count) {
        return static_cast<BufferedFile*>(self)->Read(destination, count);
    }
    static off_t SeekCallback(void* self, off_t offset, int whence) {
        return static_cast<BufferedFile*>(self)->Seek(offset, whence);
    }
    static void Cleanup(void* self) { delete static_cast<BufferedFile*>(self); }

private:
    // After a seek of the file itself: the buffer is empty and starts where the file is.
    off_t Reset() {
        const off_t at = ftello(m_file);
        if (at < 0) return -1;
        m_start = at;
        m_pos = m_fill = 0;
        return at;
    }

    std::FILE* m_file;
    std::unique_ptr<unsigned char[]> m_buffer;
    std::size_t m_pos = 0;     // next byte to hand out
    std::size_t m_fill = 0;    // bytes in the buffer
    std::int64_t m_start = 0;  // the file offset of the buffer's first byte
};

}  // namespace

int OpenMpegFile(mpg123_handle* decoder, const std::string& path) {
#ifdef _WIN32
    std::FILE* file = OpenFile(path, "rb");
#else
    std::FILE* file = OpenFile(path, "rbe");  // not inherited by programs the window starts
#endif
    if (file == nullptr) return mpg123_open(decoder, path.c_str());
    std::setvbuf(file, nullptr, _IONBF, 0);  // the reader buffers
    auto* reader = new BufferedFile(file);
    if (mpg123_replace_reader_handle(decoder, &BufferedFile::ReadCallback, &BufferedFile::SeekCallback,
                                     &BufferedFile::Cleanup) != MPG123_OK) {
        delete reader;
        return mpg123_open(decoder, path.c_str());
    }
    // From here on the library owns the reader: mpg123_close frees it, even after a failed open.
    return mpg123_open_handle(decoder, reader);
}

void ConfigureDecoder(mpg123_handle* decoder) {
    mpg123_param(decoder, MPG123_ADD_FLAGS, MPG123_QUIET, 0);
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

std::string CheckMpegStream(mpg123_handle* decoder, const std::string& path) {
    if (std::string reason = WaveRefusal(path); !reason.empty()) return reason;
    // Frame by frame: where each one starts and how long it is. A stream of anything else gives
    // false frames here and there; real frames follow one another without a gap (junk or tags
    // in front of them, or a damaged stretch, only delay the first run).
    constexpr int kMaxFrames = 4096;
    off_t expected = -1;
    int run = 0, frames = 0;
    bool ended = false;
    for (int turn = 0; turn < kMaxFrames; ++turn) {
        const int result = mpg123_framebyframe_next(decoder);
        if (result != MPG123_OK && result != MPG123_NEW_FORMAT) {
            ended = true;
            break;
        }
        mpg123_frameinfo info{};
        const off_t position = mpg123_framepos(decoder);
        if (mpg123_info(decoder, &info) != MPG123_OK || position < 0) continue;
        run = position == expected ? run + 1 : 1;
        expected = position + info.framesize;
        ++frames;
        if (run >= kMpegRunFrames) return {};
    }
    // A very short stream: every frame it has lies in one run.
    if (ended && frames >= 2 && run == frames) return {};
    return "Not an MP3 file: no MPEG audio frames found.";
}

}  // namespace snipwell
