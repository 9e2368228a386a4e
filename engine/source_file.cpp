/*
 * Opens a source file once, keeps its size and change stamp, and serves a stream of bytes made of
 * pieces of the file laid end to end. OpenWhole maps the whole file as one piece. OpenFrames scans
 * the file for MPEG audio frames and adds one piece per run the scan found, and it rejects the
 * file if the file changed during the scan. ReadStream checks the stamp before each read, finds
 * the piece holding the offset, reads the mapped file bytes and lays the scan's silenced frames
 * over them. SkipNotes turns the scan's skipped stretches into log lines.
 */
#include "engine/source_file.h"

#include <algorithm>
#include <cstring>

#include "engine/text_format.h"

namespace snipwell {

namespace {

// A position in the source as a time text, to a tenth of a second.
std::string TimeText(double seconds) {
    // Rounded to the nearest tenth. For example, 3725.46 s gives 37255 tenths, whole 3725, and the
    // text "01:02:05.5".
    const auto tenths = static_cast<long long>(seconds * 10.0 + 0.5);
    const long long whole = tenths / 10;
    return Format("%02lld:%02lld:%02lld.%lld", whole / 3600, whole % 3600 / 60, whole % 60, tenths % 10);
}

}  // namespace

std::shared_ptr<SourceFile> SourceFile::Open(const std::string& path, std::string* error) {
    std::string reason;
    std::unique_ptr<ReadOnlyFile> file = ReadOnlyFile::Open(path, &reason);
    FileStamp stamp;
    // A file whose stamp cannot be read is treated as one that could not be opened, so every
    // SourceFile has a valid m_stamp.
    if (file != nullptr && !file->Stamp(stamp)) {
        file.reset();
        reason = "its size cannot be read";
    }
    if (file == nullptr) {
        if (error) *error = Format("File Error: %s", reason.c_str());
        return nullptr;
    }
    return std::shared_ptr<SourceFile>(new SourceFile(path, std::move(file), stamp));
}

std::shared_ptr<SourceFile> SourceFile::OpenWhole(const std::string& path, std::string* error) {
    std::shared_ptr<SourceFile> source = Open(path, error);
    // An empty file gives one piece of zero bytes and a stream size of 0.
    if (source) source->AddPiece(0, source->m_stamp.size);
    return source;
}

std::shared_ptr<SourceFile> SourceFile::OpenFrames(const std::string& path, std::string* error) {
    std::shared_ptr<SourceFile> source = Open(path, error);
    if (!source) return nullptr;
    if (source->m_stamp.size == 0) {
        if (error) *error = "The file is empty.";
        return nullptr;
    }
    const ReadOnlyFile& file = *source->m_file;
    // The scan reads through this same open file, so it sees the bytes that later stream reads
    // will see.
    source->m_scan = ScanMpegFrames(
        [&file](std::uint64_t offset, void* buffer, std::size_t count) { return file.ReadAt(offset, buffer, count); },
        source->m_stamp.size);
    FileStamp now;
    // The stamp is compared after the scan, so a file changed while it was scanned is refused
    // rather than mapped from stale runs.
    if (source->m_scan.readError || !file.Stamp(now) || now != source->m_stamp) {
        if (error) *error = Format("File Error: %s could not be read (or changed while it was read).", path.c_str());
        return nullptr;
    }
    if (!source->m_scan.Found()) {
        if (error) *error = "Not an MP3 file: no MPEG audio frames found.";
        return nullptr;
    }
    for (const FrameRun& run : source->m_scan.runs) source->AddPiece(run.offset, run.bytes);
    return source;
}

void SourceFile::AddPiece(std::uint64_t file, std::uint64_t bytes) {
    // Each piece starts where the previous one ended, so m_pieces stays sorted by stream offset
    // with no gaps, which the upper_bound in ReadStream relies on.
    m_pieces.push_back({m_streamSize, file, bytes});
    m_streamSize += bytes;
}

std::int64_t SourceFile::ReadStream(std::uint64_t offset, void* buffer, std::size_t count) const {
    // A change shows in the size or the time of change; checked once for every read, which
    // the decoders make in blocks of many frames.
    FileStamp now;
    // A failed stamp read returns -1 without marking the file changed, so ReadFailure then reports
    // the decoder's text.
    if (!m_file->Stamp(now)) return -1;
    if (now != m_stamp) {
        m_changed.store(true);
        return -1;
    }
    auto* out = static_cast<unsigned char*>(buffer);
    std::size_t done = 0;
    // The piece holding offset: the last one that starts at or before it.
    auto piece = std::upper_bound(m_pieces.begin(), m_pieces.end(), offset,
                                  [](std::uint64_t at, const Piece& p) { return at < p.stream; });
    // Example: with pieces at stream 0 (100 bytes) and 100 (50 bytes), offset 120 gives end(),
    // stepped back to the second piece with into = 20.
    if (piece != m_pieces.begin()) --piece;
    while (done < count && piece != m_pieces.end()) {
        const std::uint64_t at = offset + done;
        // This skips zero-byte pieces. An offset at or past the stream's end runs off the last
        // piece and returns 0.
        if (at >= piece->stream + piece->bytes) {
            ++piece;
            continue;
        }
        const std::uint64_t into = at - piece->stream;
        // The read stops at the end of the piece, so a read spanning pieces continues from the
        // next piece on the next pass.
        const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(count - done, piece->bytes - into));
        const std::int64_t got = m_file->ReadAt(piece->file + into, out + done, n);
        if (got < 0) return -1;
        // Only the bytes actually read are overlaid, addressed by file offset, so a silenced frame
        // is patched wherever it falls in the stream.
        Overlay(piece->file + into, out + done, static_cast<std::size_t>(got));
        done += static_cast<std::size_t>(got);
        if (static_cast<std::size_t>(got) < n) break;  // the file is shorter than it was
    }
    return static_cast<std::int64_t>(done);
}

void SourceFile::Overlay(std::uint64_t file, unsigned char* out, std::size_t count) const {
    const std::vector<SilencedFrame>& silenced = m_scan.silenced;
    // This finds the first silenced frame that ends after file, which requires m_scan.silenced to
    // be ordered by offset.
    auto it = std::lower_bound(silenced.begin(), silenced.end(), file, [](const SilencedFrame& s, std::uint64_t at) {
        return s.offset + s.bytes.size() <= at;
    });
    for (; it != silenced.end() && it->offset < file + count; ++it) {
        // This copies only the overlap. For example, a 400-byte frame at 1000 and a read of 500
        // bytes at 1200 copy frame bytes 200..399 into out[0..199].
        const std::uint64_t from = std::max(it->offset, file);
        const std::uint64_t to = std::min<std::uint64_t>(it->offset + it->bytes.size(), file + count);
        std::memcpy(out + (from - file), it->bytes.data() + (from - it->offset), static_cast<std::size_t>(to - from));
    }
}

std::string SourceFile::ReadFailure(const std::string& decoderText) const {
    // A detected change takes precedence over the decoder's message.
    if (Changed()) return Format("The file %s was changed while it was being cut.", m_path.c_str());
    return Format("Trouble with mpg123: %s", decoderText.c_str());
}

std::vector<std::string> SourceFile::SkipNotes() const {
    std::vector<std::string> notes;
    // Seconds per frame, samples per frame over rate: 1152 / 44100 ≈ 0.026 s. With no rate every
    // time shows as 00:00:00.0.
    const double frameSeconds =
        m_scan.stream.rate > 0 ? static_cast<double>(m_scan.stream.samples) / m_scan.stream.rate : 0.0;
    constexpr std::size_t kShown = 3;
    std::uint64_t moreBytes = 0;
    for (std::size_t i = 0; i < m_scan.skipped.size(); ++i) {
        const SkippedStretch& s = m_scan.skipped[i];
        const std::string at = TimeText(static_cast<double>(s.framesBefore) * frameSeconds);
        const auto bytes = static_cast<unsigned long long>(s.bytes);
        // Only the first kShown stretches get a line each; the rest are counted and summed into
        // one closing line.
        if (i >= kShown) {
            moreBytes += s.bytes;
        } else if (s.offset + s.bytes == m_stamp.size && i + 1 == m_scan.skipped.size()) {
            notes.push_back(Format("The last %llu bytes of the file, after %s, are no whole MPEG audio frame: "
                                   "skipped.", bytes, at.c_str()));
        } else {
            notes.push_back(Format("Skipped %llu bytes of damaged data at %s of the source: no MPEG audio frames "
                                   "there.", bytes, at.c_str()));
        }
    }
    if (m_scan.skipped.size() > kShown)
        notes.push_back(Format("Skipped %llu more damaged stretches of the source (%llu bytes in all).",
                               static_cast<unsigned long long>(m_scan.skipped.size() - kShown),
                               static_cast<unsigned long long>(moreBytes)));
    return notes;
}

}  // namespace snipwell
