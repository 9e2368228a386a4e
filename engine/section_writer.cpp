#include "engine/section_writer.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "engine/encoder_stage.h"
#include "engine/section_tags.h"
#include "engine/text_format.h"
#include "platform/file_system.h"
#include "settings/settings.h"

namespace snipwell {

namespace {

constexpr float kToS16Scale = 1.0f / 65536.0f;  // 32-bit samples to floats on the 16-bit scale

int BitRateKbps() {
    const std::int16_t index = g_Settings.LameBits;
    if (index < 0 || static_cast<std::size_t>(index) >= BitRateTable.size())
        return BitRateTable[Settings{}.LameBits];  // a value only an edited file can hold
    return BitRateTable[static_cast<std::size_t>(index)];
}

std::string FileName(const std::string& path) { return Utf8Path(FsPath(path).filename()); }

}  // namespace

int EncoderBitRate(int outRate, int kbps) {
    // The encoder's tables by MPEG version: 1 (32000 Hz and up), 2 (16000 to 24000 Hz) and
    // 2.5 (below 16000 Hz); of equally near rates the lower one is taken.
    static constexpr int kMpeg1[] = {32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320};
    static constexpr int kMpeg2[] = {8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160};
    static constexpr int kMpeg25[] = {8, 16, 24, 32, 40, 48, 56, 64};
    const auto nearest = [kbps](const auto& table) {
        int best = table[0];
        for (const int rate : table) {
            if (std::abs(rate - kbps) < std::abs(best - kbps)) best = rate;
        }
        return best;
    };
    if (outRate >= 32000) return nearest(kMpeg1);
    if (outRate >= 16000) return nearest(kMpeg2);
    return nearest(kMpeg25);
}

BE_CONFIG MakeEncoderConfig(const CConversionTask& task, int bitRateKbps) {
    BE_CONFIG config;
    std::memset(&config, 0, sizeof config);
    config.dwConfig = BE_CONFIG_LAME;
    auto& lhv1 = config.format.LHV1;
    lhv1.dwStructVersion = CURRENT_STRUCT_VERSION;
    lhv1.dwStructSize = CURRENT_STRUCT_SIZE;
    lhv1.dwSampleRate = static_cast<std::uint32_t>(task.m_nOutRate);
    lhv1.dwReSampleRate = 0;
    lhv1.nMode = task.m_nOutChannels == 1 ? BE_MP3_MODE_MONO : BE_MP3_MODE_STEREO;
    lhv1.dwBitrate = static_cast<std::uint32_t>(bitRateKbps);
    lhv1.dwMaxBitrate = 0;
    lhv1.nPreset = -1;
    lhv1.dwMpegVersion = MPEG1;
    lhv1.bWriteVBRHeader = 1;
    lhv1.bNoRes = 1;
    lhv1.nQuality = 0xF50A;  // quality 10, its complement in the high byte
    return config;
}

std::shared_ptr<SectionTagging> MakeSectionTagging(const CConversionTask& task) {
    if (g_Settings.Tags == 0) return nullptr;
    return std::make_shared<SectionTagging>(task.m_strSource);
}

void PostBitRateNote(RunState& run, const CConversionTask& task) {
    // The encoder takes the nearest bit rate the output rate allows; say so once per task.
    const int wanted = BitRateKbps();
    if (const int used = EncoderBitRate(task.m_nOutRate, wanted); used != wanted) {
        run.PostLog(Format("%d kbps cannot be encoded at %d Hz: the sections use %d kbps.", wanted,
                           task.m_nOutRate, used),
                    LOG_INFO);
    }
}

SectionWriter::SectionWriter(RunState& run, const CConversionTask& task) : m_run(run), m_task(task) {}

SectionWriter::~SectionWriter() { Discard(); }

bool SectionWriter::Fail(const std::string& text, const char* box) {
    m_ok = false;
    if (m_discarding) return false;
    m_run.Stop();
    if (m_reported != nullptr && m_reported->exchange(true)) return false;
    m_run.PostLog(text, LOG_ERROR);
    if (box != nullptr) m_run.ShowMessage(box, MessageIcon::Error);
    return false;
}

bool SectionWriter::OpenCopy(int n) {
    m_copy = true;
    if (!OpenName(n)) return false;
    std::string why;
    m_file = CreateTemporaryFile(Utf8Path(FsPath(m_path).parent_path()), &m_temporary, &why);
    if (m_file == nullptr) return Fail(Format("Error creating file %s: %s", m_path.c_str(), why.c_str()));
    return true;
}

bool SectionWriter::WriteBytes(const void* data, std::size_t bytes, std::uint64_t samples) {
    if (m_file == nullptr || !m_ok) return false;
    if (bytes > 0 && std::fwrite(data, 1, bytes, m_file) != bytes)
        return Fail(Format("Output file write error: %s", ErrnoText(errno).c_str()));
    m_taken += samples;
    return true;
}

bool SectionWriter::RewriteHead(const void* data, std::size_t bytes) {
    if (m_file == nullptr || !m_ok) return false;
    if (std::fseek(m_file, 0, SEEK_SET) != 0 || std::fwrite(data, 1, bytes, m_file) != bytes ||
        std::fseek(m_file, 0, SEEK_END) != 0)
        return Fail(Format("Output file write error: %s", ErrnoText(errno).c_str()));
    return true;
}

bool SectionWriter::OpenName(int n) {
    m_number = n;
    m_ok = true;
    m_taken = 0;
    m_fill = 0;
    const std::string wanted = SectionFileName(m_task, n);
    m_path = NameExists(wanted) ? MakeUniquePath(wanted) : wanted;
    if (m_path.empty()) {
        m_path = wanted;
        return Fail(Format("Error creating file %s: the names up to \"(%lu)\" are taken too", wanted.c_str(),
                           kMaxUniqueNumber));
    }
    // A name the system refuses (too long, say) is said now, not after the section is encoded.
    if (const std::string why = NewNameProblem(m_path); !why.empty())
        return Fail(Format("Error creating file %s: %s", m_path.c_str(), why.c_str()));
    m_run.SetDestinationText(m_path);
    return true;
}

bool SectionWriter::Open(int n) {
    m_copy = false;
    if (!OpenName(n)) return false;

    switch (LoadEncoderLibrary(m_lame)) {
        case EncoderLoad::NotLoaded:
            return Fail("Error loading lame_enc.dll", "Error Loading Lame_enc.dll");
        case EncoderLoad::NoInterfaces:
            return Fail("Unable to get LAME interfaces", "Unable to Get LAME Interfaces");
        case EncoderLoad::Ok:
            break;
    }

    BE_CONFIG config = MakeEncoderConfig(m_task, BitRateKbps());

    std::string why;
    m_file = CreateTemporaryFile(Utf8Path(FsPath(m_path).parent_path()), &m_temporary, &why);
    if (m_file == nullptr) return Fail(Format("Error creating file %s: %s", m_path.c_str(), why.c_str()));

    std::uint32_t bufferSize = 0;
    m_stream = 0;
    m_chunk = 0;
    // The published interface's callers pass fifteen further arguments; ours reads four.
    static const char kEmpty[] = "";
    const BE_ERR initResult =
        m_lame.beInitStream(&config, &m_chunk, &bufferSize, &m_stream, 0, 0, kEmpty, kEmpty, kEmpty,
                            kEmpty, kEmpty, kEmpty, kEmpty, 0, 0, 30, 5, 16000, 2400);
    m_channels = m_task.m_nOutChannels == 1 ? 1u : 2u;
    if (initResult != BE_ERR_SUCCESSFUL || m_chunk == 0 || m_chunk % m_channels != 0) {
        if (m_stream != 0) m_lame.beCloseStream(m_stream);
        std::fclose(m_file);
        m_file = nullptr;
        RemoveFile(m_temporary);  // nothing was written: leave nothing behind
        return Fail(Format("Error opening encoding stream (%lu)", static_cast<unsigned long>(initResult)));
    }
    m_streamOpen = true;
    try {
        m_output = std::make_unique<std::uint8_t[]>(std::max<std::uint32_t>(bufferSize, 1));
        m_samples = std::make_unique<std::int32_t[]>(m_chunk);
        m_left = std::make_unique<float[]>(m_chunk / m_channels);
        m_right = std::make_unique<float[]>(m_channels == 2 ? m_chunk / 2 : 1);
    } catch (...) {
        Discard();
        throw;
    }
    return true;
}

bool SectionWriter::EncodeChunk(const std::int32_t* samples, std::uint32_t count) {
    // Stereo: even samples left, odd ones right. A lone sample at the end of a stereo stream
    // would have no partner; the producers only deliver whole frames.
    const std::uint32_t frames = count / m_channels;
    if (frames == 0) return true;
    if (m_channels == 1) {
        for (std::uint32_t i = 0; i < frames; ++i) m_left[i] = static_cast<float>(samples[i]) * kToS16Scale;
    } else {
        for (std::uint32_t i = 0; i < frames; ++i) {
            m_left[i] = static_cast<float>(samples[2 * i]) * kToS16Scale;
            m_right[i] = static_cast<float>(samples[2 * i + 1]) * kToS16Scale;
        }
    }
    std::uint32_t produced = 0;
    const BE_ERR result = m_lame.beEncodeChunkFloatS16NI(
        m_stream, frames, m_left.get(), m_channels == 2 ? m_right.get() : nullptr, m_output.get(), &produced);
    if (result != BE_ERR_SUCCESSFUL)
        return Fail(Format("beEncodeChunk() failed (%lu)", static_cast<unsigned long>(result)));
    if (produced > 0 && std::fwrite(m_output.get(), 1, produced, m_file) != produced)
        return Fail(Format("Output file write error: %s", ErrnoText(errno).c_str()));
    return true;
}

bool SectionWriter::Write(const std::int32_t* samples, std::uint64_t count) {
    if (m_file == nullptr || !m_ok) return false;
    m_taken += count;
    // Whole chunks go to the encoder as they are; a rest waits in m_samples for more.
    while (count > 0) {
        if (m_fill == 0 && count >= m_chunk) {
            if (!EncodeChunk(samples, m_chunk)) return false;
            samples += m_chunk;
            count -= m_chunk;
            continue;
        }
        const auto n = static_cast<std::uint32_t>(std::min<std::uint64_t>(count, m_chunk - m_fill));
        std::memcpy(m_samples.get() + m_fill, samples, n * sizeof(std::int32_t));
        m_fill += n;
        samples += n;
        count -= n;
        if (m_fill == m_chunk) {
            m_fill = 0;
            if (!EncodeChunk(m_samples.get(), m_chunk)) return false;
        }
    }
    return true;
}

void SectionWriter::Close() {
    if (m_copy) {
        if (std::fclose(m_file) != 0 && m_ok) Fail(Format("Output file write error: %s", ErrnoText(errno).c_str()));
        m_file = nullptr;
        return;
    }
    if (m_fill > 0 && m_ok) EncodeChunk(m_samples.get(), m_fill);  // a final shorter chunk
    m_fill = 0;
    if (m_output != nullptr) {
        std::uint32_t flushed = 0;
        const BE_ERR flushResult = m_lame.beDeinitStream(m_stream, m_output.get(), &flushed);
        if (flushResult != BE_ERR_SUCCESSFUL)
            Fail(Format("beExitStream failed (%lu)", static_cast<unsigned long>(flushResult)));
        else if (flushed > 0 && std::fwrite(m_output.get(), 1, flushed, m_file) != flushed)
            Fail(Format("Output file write error: %s", ErrnoText(errno).c_str()));
    }
    m_lame.beCloseStream(m_stream);
    // Buffered bytes reach the file here: a full disk may only show now.
    if (std::fclose(m_file) != 0 && m_ok) Fail(Format("Output file write error: %s", ErrnoText(errno).c_str()));
    m_file = nullptr;
    // The header frame goes in after the encoder has closed the stream and the file; the tag
    // call also releases the stream, so it is made whatever became of the file.
    if (m_streamOpen) {
        if (m_lame.beWriteInfoTag != nullptr)
            m_lame.beWriteInfoTag(m_stream, m_temporary.c_str());
        else
            m_lame.beWriteVBRHeader(m_temporary.c_str());
    }
    m_streamOpen = false;
    m_output.reset();
}

bool SectionWriter::Finish() {
    if (m_file == nullptr) return m_ok;
    Close();
    // Writing or encoding failed (a full disk, say): the file stops somewhere in a frame and
    // its Info frame would describe audio that is not there. It is no section; the log
    // already says why. Stopped before a single sample arrived: a file without audio is no
    // section either.
    if (!m_ok || m_taken == 0) {
        RemoveFile(m_temporary);
        return m_ok;
    }
    // With the Tags setting on the section gets the source's tags, numbered, from the task's
    // tagging (read once for all its sections; a writer used on its own reads the tag itself).
    // A source tag that cannot be copied leaves every section untagged and is said once for
    // the task; a section whose own tag cannot be written is named. The run goes on.
    std::string untagged;
    const std::shared_ptr<SectionTagging> tagging = m_task.m_pTagging ? m_task.m_pTagging : MakeSectionTagging(m_task);
    if (tagging != nullptr) {
        untagged = tagging->tag.Write(m_temporary, LabelSection(m_task, m_number, g_Settings.Length));
        if (!untagged.empty() && untagged == tagging->tag.Problem()) {
            if (!tagging->problemPosted.exchange(true))
                m_run.PostLog(Format("The sections have no tags: %s", untagged.c_str()), LOG_INFO);
            untagged.clear();
        }
    }
    if (!TakeName()) {
        RemoveFile(m_temporary);
        return false;
    }
    m_run.m_nTaskSections.fetch_add(1);
    if (!untagged.empty())
        m_run.PostLog(Format("%s has no tags: %s", FileName(m_path).c_str(), untagged.c_str()), LOG_INFO);
    return true;
}

bool SectionWriter::TakeName() {
    const std::string shown = m_path;
    // Bounded: a file system that claims every name cannot keep the writer here.
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string why;
        switch (RenameNoReplace(m_temporary, m_path, &why)) {
            case RenameResult::Done:
                if (m_path != shown) m_run.SetDestinationText(m_path);
                return true;
            case RenameResult::Exists: {
                // Another run took the name since Open: the next free one.
                const std::string wanted = SectionFileName(m_task, m_number);
                const std::string next = MakeUniquePath(wanted);
                if (next.empty())
                    return Fail(Format("Error creating file %s: the names up to \"(%lu)\" are taken too",
                                       wanted.c_str(), kMaxUniqueNumber));
                m_path = next;
                break;
            }
            case RenameResult::Failed:
                return Fail(Format("Error creating file %s: %s", m_path.c_str(), why.c_str()));
        }
    }
    return Fail(Format("Error creating file %s: %s", m_path.c_str(), ErrnoText(EEXIST).c_str()));
}

void SectionWriter::Discard() {
    if (m_file == nullptr) return;
    // Nothing of this section is kept, so nothing of it can fail any more.
    m_fill = 0;
    m_ok = false;
    m_discarding = true;
    Close();
    m_discarding = false;
    RemoveFile(m_temporary);
}

}  // namespace snipwell
