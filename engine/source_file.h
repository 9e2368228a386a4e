#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/mpeg_frames.h"
#include "platform/file_system.h"

namespace snipwell {

// A source file opened once, and the stream of bytes its decoders read: the whole file, or
// only its audio frames (FrameScan of mpeg_frames.h), one after another, as if nothing else
// were in the file. Every decoder of a task reads this one open file, from any thread, so all
// of them see the same bytes: a file renamed over the source's path in the meantime is not
// read, and a file changed in place is noticed at the next read (Changed()).
class SourceFile {
public:
    // The file at path with the whole file as its stream. Null with the text to show in
    // *error when it cannot be opened.
    static std::shared_ptr<SourceFile> OpenWhole(const std::string& path, std::string* error);
    // The file at path, scanned once, with its audio frames as the stream; the ID3v2 tags in
    // front of them, damaged stretches and what follows the last frame are left out. Null with
    // the text to show in *error when it cannot be opened or read, is empty ("The file is
    // empty."), or holds no MPEG audio.
    static std::shared_ptr<SourceFile> OpenFrames(const std::string& path, std::string* error);

    const std::string& Path() const { return m_path; }
    const FrameScan& Scan() const { return m_scan; }
    std::uint64_t StreamSize() const { return m_streamSize; }

    // Reads up to count bytes of the stream from offset; fewer only at its end. -1 when the
    // file cannot be read, or has changed since it was opened. Frames the scan silenced are
    // read with their silent side info (FrameScan::silenced).
    std::int64_t ReadStream(std::uint64_t offset, void* buffer, std::size_t count) const;

    // Whether a read found the file changed (its size or time of change) since it was opened.
    bool Changed() const { return m_changed.load(); }
    // The error to report when a read of the stream failed: the change, or the decoder's
    // own text (given).
    std::string ReadFailure(const std::string& decoderText) const;

    // The log lines that tell what the scan left out of the stream ("" when nothing).
    std::vector<std::string> SkipNotes() const;

private:
    struct Piece {
        std::uint64_t stream = 0;  // where it starts in the stream
        std::uint64_t file = 0;    // where it starts in the file
        std::uint64_t bytes = 0;
    };

    SourceFile(std::string path, std::unique_ptr<ReadOnlyFile> file, FileStamp stamp)
        : m_path(std::move(path)), m_file(std::move(file)), m_stamp(stamp) {}
    static std::shared_ptr<SourceFile> Open(const std::string& path, std::string* error);
    void AddPiece(std::uint64_t file, std::uint64_t bytes);
    // Puts what the scan silenced over count bytes read from the file at offset file.
    void Overlay(std::uint64_t file, unsigned char* out, std::size_t count) const;

    std::string m_path;
    std::unique_ptr<ReadOnlyFile> m_file;
    FileStamp m_stamp;
    FrameScan m_scan;
    std::vector<Piece> m_pieces;
    std::uint64_t m_streamSize = 0;
    mutable std::atomic<bool> m_changed{false};
};

}  // namespace snipwell
